// Programs held open for their children.
#include "bridge/child/program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "base/files/fsutil.h"

namespace tv::child {

namespace {

std::shared_ptr<const Program>& heldRunning() {
  static std::shared_ptr<const Program> held;
  return held;
}

std::string& heldFailure() {
  static std::string failure;
  return failure;
}

// `fd` moved above the standard streams (a process started with one of
// them closed gets it at 0, 1 or 2, which a child's streams replace);
// -1 with errno set when it cannot be.
int aboveStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int code = errno;
  ::close(fd);
  errno = code;
  return moved;
}

// A file opened to run it: for running only (O_PATH), so that a program
// that may be run but not read is held too.
int openToRun(const std::string& path) { return aboveStreams(::open(path.c_str(), O_PATH | O_CLOEXEC)); }

// The file that holds this process's code, as the memory map names it:
// its device, inode and path; false when it cannot be read.
struct MappedFile {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string path;
};
bool codeFile(MappedFile& out) {
  const auto here = reinterpret_cast<uintptr_t>(&heldRunning);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long long from = 0, to = 0, offset = 0, ino = 0;
    unsigned major = 0, minor = 0;
    char perms[8] = {};
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %x:%x %llu %n", &from, &to, perms, &offset, &major, &minor, &ino,
                    &pathAt) < 7) {
      continue;
    }
    if (here < from || here >= to) continue;
    out.dev = makedev(major, minor);
    out.ino = static_cast<ino_t>(ino);
    out.path = pathAt > 0 ? line.substr(static_cast<size_t>(pathAt)) : std::string();
    return ino != 0 && !out.path.empty() && out.path[0] == '/';
  }
  return false;
}

bool sameFile(int fd, dev_t dev, ino_t ino) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

}  // namespace

Result<std::shared_ptr<const Program>> Program::open(const std::string& path) {
  const int fd = openToRun(path);
  if (fd < 0) return files::pathError("open", path, errno);
  return std::shared_ptr<const Program>(new Program(fd, path));
}

Program::~Program() { ::close(fd_); }

void holdRunningProgram() {
  if (heldRunning()) return;
  heldFailure().clear();
  // The link names the file as it was at the start, for messages; the file
  // opened through it is the one running, whatever becomes of that name.
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string name = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("/proc/self/exe");
  int fd = openToRun("/proc/self/exe");
  if (fd < 0) {
    const int code = errno;
    heldFailure() = "open /proc/self/exe: " + files::systemMessage(code);
    if (::access("/proc/self", F_OK) != 0) {
      heldFailure() += " (/proc is not there: neither this program's file nor the memory a build holds can be read)";
    }
    return;
  }
  // Started through the dynamic loader (ld-linux ... tarnvue), the process
  // runs the loader; the program is the file that holds this code.
  MappedFile code;
  if (codeFile(code) && !sameFile(fd, code.dev, code.ino)) {
    ::close(fd);
    fd = openToRun(code.path);
    if (fd < 0 || !sameFile(fd, code.dev, code.ino)) {
      const int why = errno;
      if (fd >= 0) ::close(fd);
      heldFailure() = "it was started through " + name + ", and its own file " + code.path +
                      (fd < 0 ? " cannot be opened: " + files::systemMessage(why) : std::string(" was replaced since")) +
                      "; run the program itself";
      return;
    }
    name = code.path;
  }
  heldRunning().reset(new Program(fd, name));
}

std::shared_ptr<const Program> runningProgram() { return heldRunning(); }

const std::string& runningProgramFailure() { return heldFailure(); }

}  // namespace tv::child
