// A file of the temporary folder that texts are put away in and read back
// from, so that a run holding many large texts holds only where each lies.
// The file has no name (or loses it at once): it goes with its last handle,
// whatever becomes of the command. Texts are put and read from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tv::files {

class ParkFile {
 public:
  // Where a text lies in the file.
  struct Place {
    uint64_t offset = 0;
    uint64_t size = 0;
  };

  // A new empty file in the folder of temporary files ($TMPDIR, else /tmp).
  // Error: "create temporary file in <folder>: <cause>".
  static Result<std::shared_ptr<ParkFile>> create();

  ParkFile(const ParkFile&) = delete;
  ParkFile& operator=(const ParkFile&) = delete;
  ~ParkFile();

  // Appends the text. Error: "write temporary file in <folder>: <cause>";
  // a failed put leaves the file as it was for the texts already in it.
  Result<Place> put(std::string_view text);
  // The text put at `place`. Error: "read temporary file in <folder>: <cause>".
  Error read(const Place& place, std::string& out) const;

  // The bytes put so far.
  uint64_t size() const;

 private:
  ParkFile(int fd, std::string dir) : fd_(fd), dir_(std::move(dir)) {}
  int fd_ = -1;
  std::string dir_;
  mutable std::mutex mu_;
  uint64_t end_ = 0;
};

}  // namespace tv::files
