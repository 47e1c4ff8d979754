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
  // held (see reserveHeldRoom).
  explicit ParkFile(uint64_t heldBudget);
  ParkFile(const ParkFile&) = delete;
  ParkFile& operator=(const ParkFile&) = delete;
  ~ParkFile();

  // Reserves room in the budget of texts held for a text of `bytes`: true
  // when it still fits (it is then counted, and stays held by its owner),
  // false once one does not, and from then on (it is to be put away).
  bool reserveHeldRoom(uint64_t bytes);

  // Appends the text (several puts write at once, each at its own place), making the file in the folder of temporary files
  // ($TMPDIR, else /tmp; made with its parents when it is not there yet) at
  // the first. Errors: those of createUnnamedTempFile (given again at every
  // later put), "write temporary file in <folder>: <cause>"; a failed put
  // leaves the texts already in the file as they were.
  Result<Place> put(std::string_view text);
  // The text put at `place`. Error: "read temporary file in <folder>: <cause>".
  Error read(const Place& place, std::string& out) const;

  // Test seam: set (to anything not empty) when a park file is made, every
  // read of that file fails as an input/output error would.
  static constexpr const char* kFailReadsEnv = "TARNVUE_TEST_PARK_READS_FAIL";

  // The bytes given places so far.
  uint64_t size() const;

 private:
  const uint64_t budget_;
  bool failReads_ = false;
  std::atomic<uint64_t> held_{0};
  std::atomic<bool> overBudget_{false};
  mutable std::mutex mu_;  // over the members below
  int fd_ = -1;            // set once, before the first place is given
  Error openFailed_;
  std::string dir_;
  uint64_t end_ = 0;  // the end of the places given (writes may be under way)
};

}  // namespace tv::files
