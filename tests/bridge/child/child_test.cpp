// Tests of the one road for a child: the program held open whatever becomes
// of its path, the child's death with the process that started it and on an
// interruption before the temporary paths go, the time limit the child holds
// by itself, the stop asked while it runs, the kept tail of a stream, the
// holder of the group where the kernel refuses close_range, and limits
// named from outside that are not taken.
#include "bridge/child/child.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files/fsutil.h"
#include "base/files/remove_on_exit.h"
#include "bridge/child/limits_file.h"
#include "support/refused_calls.h"
#include "support/temp_dir.h"

namespace tv::child {
namespace {

namespace stdfs = std::filesystem;
using testsupport::TempDir;

Spec shell(const std::string& script) {
  Spec s;
  s.program = "/bin/sh";
  s.args = {"-c", script};
  s.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  return s;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// True once `pred` holds, asked every 20 ms for at most a minute.
template <class Pred>
bool waitFor(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Gone: no such process, or one that has ended and waits to be reaped.
bool processGone(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// A process of its own that runs `spec` and then ends; its ID.
pid_t runInHelper(const Spec& spec) {
  const pid_t helper = ::fork();
  if (helper == 0) {
    (void)run(spec);
    ::_exit(0);
  }
  return helper;
}

// The kept tail of standard error does not depend on how the bytes arrive:
// each stream is fed whole, byte by byte, and in pieces around the bound
// and past twice it, and each time keeps the same text.
TEST(StreamTailTest, CutOnceAtALineHoweverTheBytesArrive) {
  const std::string e(3000, 'e');
  const std::string burst(192 * 1024, 'x');
  const std::string accents = [] {
    std::string s;
    for (int i = 0; i < 10; ++i) s += "\xC3\xA9";  // é
    return s;
  }();
  struct Case {
    std::string name;
    std::string stream;
    size_t max;
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"fits exactly", "one\ntwo\n", 8, "one\ntwo\n"},
      {"nothing", "", 8, ""},
      {"the kept part starts a line", "aaaa\nbbbb\ncccc\n", 10, "(earlier output cut)\nbbbb\ncccc\n"},
      {"the kept part starts inside a line", "aaaa\nbbbb\ncccc\n", 12, "(earlier output cut)\nbbbb\ncccc\n"},
      {"a long run, then the cause", e + "\nthe real cause\n", 100, "(earlier output cut)\nthe real cause\n"},
      {"a burst of 192 KiB, then the cause", burst + "\nthe real cause\n", 4096,
       "(earlier output cut)\nthe real cause\n"},
      {"no line break at all", "0123456789abcdef", 10, "(earlier output cut)\n6789abcdef"},
      {"only the last byte breaks a line", "0123456789abcdef\n", 10, "(earlier output cut)\n789abcdef\n"},
      {"no line break, multi-byte text", accents, 5, "(earlier output cut)\n\xC3\xA9\xC3\xA9"},
      {"one byte kept", "ab\ncd", 1, "(earlier output cut)\nd"},
      {"nothing kept", "abc", 0, "(earlier output cut)\n"},
  };
  for (const Case& c : cases) {
    std::vector<size_t> pieces = {c.stream.size() + 1, 1, 3, 7};
    for (size_t around : {c.max, 2 * c.max, 3 * c.max}) {
      for (size_t n : {around - 1, around, around + 1}) {
        if (n > 0 && n < c.stream.size() + 2) pieces.push_back(n);
      }
    }
    for (size_t piece : pieces) {
      StreamTail tail(c.max);
      for (size_t at = 0; at < c.stream.size(); at += piece) tail.append(std::string_view(c.stream).substr(at, piece));
      EXPECT_EQ(tail.text(), c.kept) << c.name << ", pieces of " << piece;
      EXPECT_EQ(tail.cut(), c.stream.size() > c.max) << c.name;
    }
  }
}

// What runs is the file that was opened: replaced on disk by another
// program, then removed, it still runs, under the path it was opened at.
TEST(ChildRun, AHeldProgramRunsWhateverBecameOfItsPath) {
  TempDir dir;
  const std::string path = dir.file("prog");
  stdfs::copy_file(stdfs::canonical("/bin/sh"), path);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  Result<std::shared_ptr<const Program>> held = Program::open(path);
  ASSERT_TRUE(held.ok()) << held.error().message();
  const std::string stranger = dir.file("stranger");
  std::ofstream(stranger) << "#!/bin/sh\necho stranger\n";
  ASSERT_EQ(::chmod(stranger.c_str(), 0755), 0);
  ASSERT_EQ(std::rename(stranger.c_str(), path.c_str()), 0);
  Spec s = shell("echo \"held $0\"");
  s.held = *held;
  Outcome o = run(s);
  ASSERT_TRUE(o.started) << o.startFailure.message();
  EXPECT_EQ(o.out, "held " + path + "\n");
  ASSERT_EQ(::unlink(path.c_str()), 0);
  o = run(s);
  EXPECT_EQ(o.out, "held " + path + "\n");
  EXPECT_EQ(Program::open(path).error().message(), "open " + path + ": no such file or directory");
}

// A child ends when the process that started it ends, however it ends:
// killed with SIGKILL, the death signal ends the child at once, even one
// that left its process group (setsid), and the holder of the group ends
// what the child started in it, which no death signal reaches; ended by an
// interrupting signal, the child's group is killed before the temporary
// paths are removed, while the child still runs. The sleeps outlast the
// wait for them by far, so that none goes by itself.
TEST(ChildRun, TheChildEndsWithTheProcessThatStartedIt) {
  TempDir dir;
  const std::string pids = dir.file("pids");
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"the child and what it started in its group", "/bin/sh",
       {"-c", "sleep 600 & echo $$ $! > " + pids + "; wait"}},
      {"a child that left the group", "/usr/bin/setsid", {"sh", "-c", "echo $$ $$ > " + pids + "; exec sleep 600"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(pids.c_str());
    Spec s = shell("");
    s.program = c.program;
    s.args = c.args;
    const pid_t helper = runInHelper(s);
    ASSERT_GT(helper, 0);
    ASSERT_TRUE(waitFor([&] { return !readFile(pids).empty(); }));
    pid_t child = 0, started = 0;
    std::istringstream(readFile(pids)) >> child >> started;
    ASSERT_EQ(::kill(helper, SIGKILL), 0);
    ASSERT_EQ(::waitpid(helper, nullptr, 0), helper);
    EXPECT_TRUE(waitFor([&] { return processGone(child) && processGone(started); })) << child << " " << started;
    for (pid_t p : {child, started}) {
      if (!processGone(p)) ::kill(p, SIGKILL);
    }
  }

  // The child makes its folder again and again: gone first, it leaves the
  // folder removed.
  const std::string work = dir.file("work");
  ASSERT_EQ(::unlink(pids.c_str()), 0);
  pid_t child = 0;
  const pid_t interrupted = ::fork();
  if (interrupted == 0) {
    files::RemoveOnExit removed(work);
    Spec again = shell("echo $$ > " + pids + "; while :; do mkdir -p " + work + "; done");
    again.onInterrupt = OnInterrupt::End;
    (void)run(again);
    ::_exit(0);
  }
  ASSERT_TRUE(waitFor([&] { return !readFile(pids).empty() && stdfs::exists(work); }));
  std::istringstream(readFile(pids)) >> child;
  ASSERT_EQ(::kill(interrupted, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(interrupted, &status, 0), interrupted);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(processGone(child));
  EXPECT_FALSE(stdfs::exists(work));
}

// The time limit is the child's own: an alarm set before its program runs
// ends it, with nothing asked of the process that started it.
// Where closing a range of descriptors is refused (a kernel before 5.9, the
// filter of a container or sandbox), the holder of the group closes its
// copies of this process's descriptors another way: each one /proc lists,
// or, when that listing fails too, every number below the limit. Kept, they
// would hold the child's output open and every run would wait out its
// grace. Run in a process of its own, which the filter is put on.
TEST(ChildRun, TheHolderLetsGoOfTheOutputWhereCloseRangeIsRefused) {
  struct Case {
    const char* name;
    std::vector<long> refused;
  };
  for (const Case& c : {Case{"close_range refused", {SYS_close_range}},
                        Case{"the listing of /proc refused too", {SYS_close_range, SYS_getdents64}}}) {
    SCOPED_TRACE(c.name);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t helper = ::fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
      ::close(report[0]);
      std::string said;
      if (!testsupport::refuseSystemCalls(c.refused)) {
        said = "no filter put on";
      } else if (::syscall(SYS_close_range, 1000U, 1000U, 0U) != -1 || errno != ENOSYS) {
        said = "close_range not refused";
      } else {
        Spec s;
        s.program = "/bin/echo";
        s.args = {"run", "twice"};
        for (int i = 0; i < 2; ++i) {
          const Outcome o = run(s);
          said += o.out;
          if (o.graceExpired) said += "(grace expired)";
          if (!o.waited || !WIFEXITED(o.status) || WEXITSTATUS(o.status) != 0) said += "(not ended well)";
        }
      }
      (void)!::write(report[1], said.data(), said.size());
      ::_exit(0);
    }
    ::close(report[1]);
    std::string said;
    char buf[256];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(report[0]);
    ASSERT_EQ(::waitpid(helper, nullptr, 0), helper);
    EXPECT_EQ(said, "run twice\nrun twice\n");
  }
}

TEST(ChildRun, TheTimeLimitHoldsByItself) {
  Spec s = shell("exec sleep 30");
  s.limits.time = std::chrono::seconds(1);
  Outcome o = run(s);
  ASSERT_TRUE(o.waited);
  EXPECT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == SIGALRM) << o.status;
  s = shell("exit 0");
  o = run(s);
  EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0);
}

// `stop` is asked with the child's ID while it runs; once it says so the
// child and what it started go.
TEST(ChildRun, StopIsAskedWithTheChildAndEndsItsGroup) {
  TempDir dir;
  const std::string pids = dir.file("pids");
  Spec s = shell("sleep 30 & echo $$ $! > " + pids + "; wait");
  std::vector<pid_t> asked;
  s.tick = std::chrono::milliseconds(5);
  s.stop = [&](pid_t pid) {
    asked.push_back(pid);
    return !readFile(pids).empty();
  };
  Outcome o = run(s);
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == SIGKILL) << o.status;
  pid_t child = 0, sleeper = 0;
  std::istringstream(readFile(pids)) >> child >> sleeper;
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked, std::vector<pid_t>(asked.size(), child));
  EXPECT_TRUE(waitFor([&] { return processGone(sleeper); })) << sleeper;
}

// The processes the child leaves in its group go with the run, whether
// they hold its streams (the run gives up on them after the grace) or not.
TEST(ChildRun, WhatTheChildLeftInItsGroupGoesWithTheRun) {
  TempDir dir;
  const std::string pids = dir.file("pids");
  for (const std::string& leave : {std::string("sleep 600 &"), std::string("sleep 600 >/dev/null 2>&1 &")}) {
    SCOPED_TRACE(leave);
    Spec s = shell(leave + " echo $! > " + pids + "; exit 0");
    s.streamGrace = std::chrono::milliseconds(100);
    Outcome o = run(s);
    ASSERT_TRUE(o.waited);
    EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << o.status;
    pid_t left = 0;
    std::istringstream(readFile(pids)) >> left;
    ASSERT_GT(left, 0);
    EXPECT_TRUE(waitFor([&] { return processGone(left); })) << left;
    if (!processGone(left)) ::kill(left, SIGKILL);
  }
}

// The descriptors this process has open, read from /proc.
std::vector<std::string> openDescriptors() {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator("/proc/self/fd")) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A reader of the output that throws leaves nothing behind: the child and
// its group are killed and waited for, and every descriptor of the run is
// closed, as when the run ends.
TEST(ChildRun, AThrowingReaderLeavesNoChildAndNoDescriptor) {
  TempDir dir;
  const std::string pids = dir.file("pids");
  // The directory listing itself holds one descriptor while it reads.
  const std::vector<std::string> before = openDescriptors();
  Spec s = shell("sleep 600 & echo $$ $! > " + pids + "; echo out; wait");
  s.feedStdin = true;
  s.stdinData = "unread";
  s.takeStdout = [&](std::string_view) -> bool {
    waitFor([&] { return !readFile(pids).empty(); });
    throw std::runtime_error("the reader failed");
  };
  EXPECT_THROW(run(s), std::runtime_error);
  pid_t child = 0, sleeper = 0;
  std::istringstream(readFile(pids)) >> child >> sleeper;
  ASSERT_GT(child, 0);
  // The child was waited for: it is no child of this process any more.
  EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_TRUE(waitFor([&] { return processGone(sleeper); })) << sleeper;
  if (!processGone(sleeper)) ::kill(sleeper, SIGKILL);
  EXPECT_EQ(openDescriptors(), before);
}

// The interrupting signals have one handler, whoever needs it and in
// whatever order they let go: a temporary path registered on another thread
// while a child runs in the foreground, and let go after the child has
// gone, leaves the disposition the process started with.
TEST(ChildRun, TheInterruptHandlerGoesWhenTheLastNeedGoes) {
  struct sigaction start {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &start), 0);
  ASSERT_EQ(start.sa_handler, SIG_DFL);
  TempDir dir;
  const std::string ready = dir.file("ready");
  const std::string go = dir.file("go");
  std::thread foreground([&] {
    Spec s = shell("echo > " + ready + "; while [ ! -e " + go + " ]; do sleep 0.01; done");
    (void)run(s);
  });
  ASSERT_TRUE(waitFor([&] { return stdfs::exists(ready); }));
  auto removed = std::make_unique<files::RemoveOnExit>(dir.file("temporary"));
  std::ofstream(go).put('\n');
  foreground.join();
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &now), 0);
  EXPECT_NE(now.sa_handler, SIG_DFL);  // the path is still registered
  removed.reset();
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// Several children in the foreground at once each get the interruption,
// and it ends the process once they have gone.
TEST(ChildRun, AnInterruptionReachesEveryForegroundChild) {
  TempDir dir;
  const pid_t helper = ::fork();
  if (helper == 0) {
    std::vector<std::thread> runs;
    for (int i = 0; i < 2; ++i) {
      runs.emplace_back([&, i] {
        const std::string n = std::to_string(i);
        Spec s = shell("trap 'echo > " + dir.file("interrupted" + n) + "; exit 0' INT; echo > " +
                       dir.file("ready" + n) + "; while :; do sleep 0.01; done");
        (void)run(s);
      });
    }
    while (!stdfs::exists(dir.file("ready0")) || !stdfs::exists(dir.file("ready1"))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(::getpid(), SIGINT);
    for (std::thread& t : runs) t.join();
    ::_exit(0);
  }
  ASSERT_GT(helper, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(helper, &status, 0), helper);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(stdfs::exists(dir.file("interrupted0")));
  EXPECT_TRUE(stdfs::exists(dir.file("interrupted1")));
}

// The variable that names a child's limits is taken only when it names a
// sealed memory file, made for this process by its parent: from outside
// (a number, a text, an open descriptor of another kind, a file unsealed or
// naming another parent) it is removed and changes nothing. A file of the
// parent's without a bound is taken: a file it could not write is still
// told apart from the build's own failure.
TEST(GivenLimits, ASettingFromOutsideIsNotTaken) {
  auto memoryFile = [](const std::string& text, bool seal) {
    const int fd = ::memfd_create("limits", MFD_ALLOW_SEALING);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    if (seal) {
      EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE), 0);
    }
    return fd;
  };
  const std::string parent = std::to_string(::getppid());
  const int unsealed = memoryFile("tarnvue child limits\nparent " + parent + "\nresident 1\n", false);
  const int otherParent = memoryFile("tarnvue child limits\nparent 1\nresident 1\n", true);
  const int malformed = memoryFile("tarnvue child limits\nparent " + parent + "\nresident 1 \n", true);
  const int none = memoryFile("tarnvue child limits\nparent " + parent + "\nresident 0\n", true);
  for (const std::string& value : {std::string("1"), std::string("abc"), std::string(""), std::string("2"),
                                   std::to_string(unsealed), std::to_string(otherParent),
                                   std::to_string(malformed)}) {
    ASSERT_EQ(::setenv(kLimitsEnv, value.c_str(), 1), 0);
    holdGivenLimits();
    EXPECT_EQ(std::getenv(kLimitsEnv), nullptr) << value;
    EXPECT_EQ(endStatus(files::pathError("write", "/t/x", ENOSPC)), 1) << value;
    EXPECT_EQ(endStatus(Error()), 0) << value;
  }
  EXPECT_EQ(::fcntl(unsealed, F_GETFD), 0);  // not taken, so left open
  ::close(unsealed);
  ASSERT_EQ(::setenv(kLimitsEnv, std::to_string(none).c_str(), 1), 0);
  holdGivenLimits();
  EXPECT_EQ(std::getenv(kLimitsEnv), nullptr);
  EXPECT_EQ(endStatus(files::pathError("write", "/t/x", ENOSPC)), kFilesFailedStatus);
  EXPECT_EQ(endStatus(Error::New("a script failed")), 1);
  EXPECT_EQ(endStatus(Error()), 0);
}

// Nor is a path to a parent's sealed file, however true its contents are
// for the process that reads it: only a descriptor it was given counts.
TEST(GivenLimits, APathFromOutsideIsNotTaken) {
  const int fd = makeLimitsFile(1);  // this process as the parent, a bound of one byte
  ASSERT_GE(fd, 3);
  for (const std::string& value : {"/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd),
                                   "/dev/fd/" + std::to_string(fd)}) {
    SCOPED_TRACE(value);
    const pid_t reader = ::fork();
    if (reader == 0) {
      ::setenv(kLimitsEnv, value.c_str(), 1);
      holdGivenLimits();
      ::usleep(50 * 1000);
      ::_exit(endStatus(Error()));
    }
    ASSERT_GT(reader, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ::close(fd);
}

}  // namespace
}  // namespace tv::child
