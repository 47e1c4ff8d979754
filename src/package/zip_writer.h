// A ZIP archive written in memory: entries are added in order, each
// compressed with Deflate and stamped with a zero DOS date and time, and the
// finished archive comes back as bytes. No folder entries and no archive
// comment are ever written.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "base/error.h"

struct zip;
struct zip_source;

namespace tv::package {

class zipWriter {
 public:
  // A new empty archive; fails with the ZIP library's text.
  static Result<zipWriter> create();

  zipWriter(zipWriter&&) noexcept;
  zipWriter& operator=(zipWriter&&) noexcept;
  ~zipWriter();

  // Adds one entry holding `content`. Errors: "create zip entry %s: %w" and
  // "write zip entry %s: %w" (the entry name, then the cause).
  Error add(const std::string& name, std::string content);

  // Writes the archive out and gives its bytes; the writer is spent
  // afterwards. Error: "close zip: %w".
  Result<std::string> close();

 private:
  zipWriter() = default;
  void discard();

  zip* archive_ = nullptr;
  zip_source* target_ = nullptr;
  // Contents stay alive until the archive is written.
  std::deque<std::string> contents_;
};

// Adds one Deflate entry with the given name and content to the archive.
inline Error addZipEntry(zipWriter& archive, const std::string& name, std::string content) {
  return archive.add(name, std::move(content));
}

}  // namespace tv::package
