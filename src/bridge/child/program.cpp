// Programs held open for their children.
#include "bridge/child/program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/files/fsutil.h"

namespace tv::child {

namespace {

std::shared_ptr<const Program>& heldRunning() {
  static std::shared_ptr<const Program> held;
  return held;
}

}  // namespace

Result<std::shared_ptr<const Program>> Program::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return files::pathError("open", path, errno);
  return std::shared_ptr<const Program>(new Program(fd, path));
}

Program::~Program() { ::close(fd_); }

void holdRunningProgram() {
  if (heldRunning()) return;
  // The link names the file as it was at the start, for messages; the file
  // opened through it is the one running, whatever becomes of that name.
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  const std::string name = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("/proc/self/exe");
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  heldRunning().reset(new Program(fd, name));
}

std::shared_ptr<const Program> runningProgram() { return heldRunning(); }

}  // namespace tv::child
