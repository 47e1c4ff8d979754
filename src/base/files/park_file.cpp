// Texts put away in a temporary file.
#include "base/files/park_file.h"

#include <cerrno>
#include <utility>

#include <unistd.h>

#include "base/files/fsutil.h"

namespace tv::files {

ParkFile::~ParkFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ParkFile::holdWithinBudget(uint64_t bytes) {
  if (overBudget_.load(std::memory_order_relaxed)) return false;
  uint64_t held = held_.load(std::memory_order_relaxed);
  while (held + bytes <= budget_) {
    if (held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed)) return true;
  }
  overBudget_.store(true, std::memory_order_relaxed);
  return false;
}

Result<ParkFile::Place> ParkFile::put(std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  if (fd_ < 0) {
    if (openFailed_) return openFailed_;
    Result<int> fd = createUnnamedTempFile(dir_);
    if (!fd) {
      openFailed_ = fd.error();
      return openFailed_;
    }
    fd_ = *fd;
  }
  Place place{end_, text.size()};
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, off_t(end_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return pathError("write temporary file in", dir_, n < 0 ? errno : ENOSPC);
    done += size_t(n);
  }
  end_ += text.size();
  return place;
}

Error ParkFile::read(const Place& place, std::string& out) const {
  out.resize(place.size);
  size_t done = 0;
  while (done < place.size) {
    const ssize_t n = ::pread(fd_, out.data() + done, place.size - done, off_t(place.offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out.clear();
      return pathError("read temporary file in", dir_, n < 0 ? errno : EIO);
    }
    done += size_t(n);
  }
  return Error();
}

uint64_t ParkFile::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return end_;
}

}  // namespace tv::files
