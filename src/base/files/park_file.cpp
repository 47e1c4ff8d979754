// Texts put away in a temporary file.
#include "base/files/park_file.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include <unistd.h>

#include "base/files/fsutil.h"

namespace tv::files {

ParkFile::ParkFile(uint64_t heldBudget) : budget_(heldBudget) {
  const char* fail = std::getenv(kFailReadsEnv);
  failReads_ = fail != nullptr && *fail != '\0';
}

ParkFile::~ParkFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Refusal is final: with a budget of 100 and 60 held, a text of 50 is refused (110), and so is a
// later one of 10 that would have fit.
bool ParkFile::reserveHeldRoom(uint64_t bytes) {
  if (overBudget_.load(std::memory_order_relaxed)) return false;
  uint64_t held = held_.load(std::memory_order_relaxed);
  while (held + bytes <= budget_) {
    // A failed exchange reloads `held`, so the new sum is tested against the budget again.
    if (held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed)) return true;
  }
  overBudget_.store(true, std::memory_order_relaxed);
  return false;
}

Result<ParkFile::Place> ParkFile::put(std::string_view text) {
  // Only the file's making and the text's place are decided under the
  // lock; the text is written there outside it, beside other puts.
  Place place;
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (fd_ < 0) {
      if (openFailed_) return openFailed_;
      Result<int> made = createUnnamedTempFile(dir_);
      if (!made) {
        openFailed_ = made.error();
        return openFailed_;
      }
      fd_ = *made;
    }
    // Ranges never overlap: with the end at 10, a text of 5 takes 10 to 14 and the next starts at
    // 15. A failed write's range is not reused.
    place = Place{end_, text.size()};
    end_ += text.size();
    fd = fd_;
  }
  if (const int code = writeAt(fd, place.offset, text)) return pathError("write temporary file in", dir_, code);
  return place;
}

Error ParkFile::read(const Place& place, std::string& out) const {
  const int code = failReads_ ? EIO : readAt(fd_, place.offset, size_t(place.size), out);
  // A short read is an error too, reported as EIO; `out` is emptied so that no partial text stays
  // in it.
  if (code == 0 && out.size() == place.size) return Error();
  out.clear();
  return pathError("read temporary file in", dir_, code != 0 ? code : EIO);
}

uint64_t ParkFile::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return end_;
}

}  // namespace tv::files
