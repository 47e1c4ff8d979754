// Texts put away in a temporary file.
#include "base/files/park_file.h"

#include <cerrno>
#include <utility>

#include <unistd.h>

#include "base/files/fsutil.h"

namespace tv::files {

Result<std::shared_ptr<ParkFile>> ParkFile::create() {
  std::string dir;
  Result<int> fd = createUnnamedTempFile(dir);
  if (!fd) return fd.error();
  return std::shared_ptr<ParkFile>(new ParkFile(*fd, std::move(dir)));
}

ParkFile::~ParkFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<ParkFile::Place> ParkFile::put(std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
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
