// Texts of a JSON input that the tool cannot write back as they were read.
// A text holding the escape of a lone surrogate ("\ud800" without its low
// half, "\udc00" without its high one) reads with U+FFFD in its place, and
// the one writer writes that character, so a value read and written again
// would come back changed. Where something the tool writes from such an
// input still reads as one of those texts, the text's stored form goes
// back in, escape and all.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tv::json {

class StoredTextForms {
 public:
  // The texts (member names and values alike) of the JSON text `stored`
  // that hold the escape of a lone surrogate; none for most inputs, which
  // are found to hold no such escape by a search for "\ud" and "\uD".
  static StoredTextForms of(std::string_view stored);

  bool empty() const { return forms_.empty(); }

  // Puts the stored forms back into `written`, a JSON text: each text of
  // it (a member name or a value) that reads as one of the stored texts
  // becomes that text as it was stored. A reading that two stored texts
  // share ("\ud800", "\udfff" and U+FFFD itself all read as U+FFFD)
  // cannot be told apart and stays as written.
  void restore(std::string& written) const;

 private:
  // What a stored text reads as, to the text as stored (its quotes
  // included); empty for a reading that two stored texts share.
  std::map<std::string, std::string, std::less<>> forms_;
};

}  // namespace tv::json
