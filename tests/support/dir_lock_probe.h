// The project lock seen from another process: whether one could take it
// now, and a process that holds it until it is let go.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tv::testsupport {

// Whether a process other than this one can take the lock of `dir` now.
inline bool freeForAnotherProcess(const std::string& dir) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    _exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another process holding the lock of `dir` from construction (once it
// holds it) until destruction.
class OtherHolder {
 public:
  explicit OtherHolder(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::flock(fd, LOCK_EX);
      ::pause();
      _exit(0);
    }
    if (fd >= 0) ::close(fd);
    while (freeForAnotherProcess(dir)) ::usleep(1000);
  }
  ~OtherHolder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  OtherHolder(const OtherHolder&) = delete;
  OtherHolder& operator=(const OtherHolder&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace tv::testsupport
