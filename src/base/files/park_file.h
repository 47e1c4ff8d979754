// A file of the temporary folder that texts are put away in and read back
// from, so that a run holding many large texts holds only where each lies.
// The file is made at the first text put away; it has no name (or loses it
// at once) and goes with its last handle, whatever becomes of the command.
// The first texts offered stay held, up to a budget of bytes, so that a
// run of few texts makes no file and reads nothing back. Texts are put and
// read from any thread.
#pragma once

#include <atomic>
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

  // Texts offered while fewer than `heldBudget` bytes of them are held stay
  // held (see holdWithinBudget).
  explicit ParkFile(uint64_t heldBudget) : budget_(heldBudget) {}
  ParkFile(const ParkFile&) = delete;
  ParkFile& operator=(const ParkFile&) = delete;
  ~ParkFile();

  // True, counting the bytes, when a text of `bytes` still fits in the
  // budget of texts held; false once it does not, and from then on.
  bool holdWithinBudget(uint64_t bytes);

  // Appends the text, making the file in the folder of temporary files
  // ($TMPDIR, else /tmp) at the first. Errors: "create temporary file in
  // <folder>: <cause>" (given again at every later put), "write temporary
  // file in <folder>: <cause>"; a failed put leaves the texts already in
  // the file as they were.
  Result<Place> put(std::string_view text);
  // The text put at `place`. Error: "read temporary file in <folder>: <cause>".
  Error read(const Place& place, std::string& out) const;

  // The bytes put so far.
  uint64_t size() const;

 private:
  const uint64_t budget_;
  std::atomic<uint64_t> held_{0};
  std::atomic<bool> overBudget_{false};
  mutable std::mutex mu_;
  int fd_ = -1;
  Error openFailed_;
  std::string dir_;
  uint64_t end_ = 0;
};

}  // namespace tv::files
