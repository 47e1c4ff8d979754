// The JSON texts of a card (meta, settings, raw data), which can be large:
// held, or put away in a park file once the card is converted, so that a
// build of many cards holds where each card's texts lie, not the texts.
// Readers take the text through whole(), one card's at a time; nothing
// converts a CardText to a string unseen.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/files/park_file.h"
#include "base/json/opt.h"
#include "base/shared_text.h"

namespace tv::payload {

// A card text put away that could not be read back.
struct UnreadableCardText : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class CardText {
 public:
  // Texts shorter than this stay held when parked: where a text lies costs
  // about as much as a short text.
  static constexpr size_t kParkFrom = 512;

  CardText() = default;
  // A held text. Made only on purpose: a card's members are set through
  // CardMetaPayload::setText, which puts the text away where the card's
  // texts go.
  explicit CardText(std::string text) : held_(std::move(text)) {}

  // Puts the text away in `file` when it is long enough and the file's
  // budget of held texts is spent; one that cannot be put away (the file
  // refuses it) stays held.
  void park(const std::shared_ptr<files::ParkFile>& file);
  bool parked() const { return file_ != nullptr; }

  // The whole text for as long as the value lives: the held text itself,
  // else read back for this reader alone. A text that cannot be read back
  // throws UnreadableCardText ("read parked card text: <cause>", the cause
  // naming the temporary folder): the file is the command's own, so that is
  // a failure of the machine.
  using Whole = WholeText;
  Whole whole() const;
  // The text as a string of its own.
  std::string str() const { return std::string(whole().view()); }

  size_t size() const { return file_ ? size_t(place_.size) : held_.size(); }
  bool empty() const { return size() == 0; }

  friend bool operator==(const CardText& a, const CardText& b) { return a.whole().view() == b.whole().view(); }
  friend bool operator==(const CardText& a, std::string_view b) { return a.whole().view() == b; }
  friend bool operator==(const CardText& a, const std::string& b) { return a.whole().view() == b; }
  friend bool operator==(const CardText& a, const char* b) { return a.whole().view() == b; }

 private:
  std::string held_;
  std::shared_ptr<const files::ParkFile> file_;
  files::ParkFile::Place place_;
};

// An optional text as an optional held card text (absent, null or the
// text), as a record read back holds it before its card is converted.
json::Opt<CardText> asCardText(json::Opt<std::string> text);

// The text of an optional card text, empty when it has none.
inline CardText::Whole textOr(const json::Opt<CardText>& o) {
  static const CardText kNone;
  return o.hasValue() ? o->whole() : kNone.whole();
}

}  // namespace tv::payload
