// The program a child runs, held open: what starts is the file that was
// opened, whatever has happened at its path since (renamed, replaced,
// removed). The tool holds its own program from the start of the process
// (holdRunningProgram), so that a child it starts of itself is always the
// very program that is running, whatever its name.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"

namespace tv::child {

// Holds the program this process runs (/proc/self/exe); the entry calls it
// before anything else.
void holdRunningProgram();

class Program {
 public:
  // Opens the file at `path` (taken as it is, never looked up) to run it
  // later.
  static Result<std::shared_ptr<const Program>> open(const std::string& path);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The open file (close-on-exec).
  int fd() const { return fd_; }
  // The path it was opened at, or that the running program had when it was
  // held: for messages and as the child's first argument.
  const std::string& path() const { return path_; }

 private:
  friend void holdRunningProgram();
  Program(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// The program held by holdRunningProgram(); null when none was held (a
// test program that calls a command's run function gives its own).
std::shared_ptr<const Program> runningProgram();

}  // namespace tv::child
