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

// Holds the program this process runs (/proc/self/exe, or, when the
// process was started through the dynamic loader, the program the loader
// runs); the entry calls it before anything else. The file is held at a
// descriptor above the standard streams, so that a process started with
// one of them closed still runs it, and opened for running only, so that a
// program that may be run but not read is held too.
void holdRunningProgram();

class Program {
 public:
  // Opens the file at `path` (taken as it is, never looked up) to run it
  // later.
  static Result<std::shared_ptr<const Program>> open(const std::string& path);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The open file (close-on-exec, above the standard streams).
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
// Why holdRunningProgram() held none: "open /proc/self/exe: permission
// denied", say; empty when it held one or was not called.
const std::string& runningProgramFailure();

}  // namespace tv::child
