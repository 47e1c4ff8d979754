// Owners that let something go at the end of a scope, beside RemoveOnExit
// (remove_on_exit.h): RunAtEnd runs a cleanup, files::Fd closes a file
// descriptor.
#pragma once

#include <unistd.h>

#include <functional>
#include <utility>

namespace tv {

// Runs a cleanup when it goes out of scope.
class RunAtEnd {
 public:
  explicit RunAtEnd(std::function<void()> run) : run_(std::move(run)) {}
  ~RunAtEnd() {
    if (run_) run_();
  }
  RunAtEnd(const RunAtEnd&) = delete;
  RunAtEnd& operator=(const RunAtEnd&) = delete;

 private:
  std::function<void()> run_;
};

namespace files {

// An open file descriptor (or -1), closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  int get() const { return fd_; }
  // Gives up the descriptor without closing it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace files
}  // namespace tv
