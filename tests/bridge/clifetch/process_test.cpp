// Tests of the child process runner: large input and output on all three
// streams at once, exit statuses, start failures, the bounded wait for
// streams held open by a grandchild, and cancellation.
#include "bridge/clifetch/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace tv::clifetch {
namespace {

using Clock = std::chrono::steady_clock;

ProcessSpec shell(const std::string& script) {
  ProcessSpec s;
  s.program = "/bin/sh";
  s.args = {"-c", script};
  s.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  return s;
}

TEST(RunProcess, LargeStreamsBothWaysWithoutDeadlock) {
  // The child echoes its input to stdout and writes 1 MiB to stderr while
  // the parent is still feeding it: only a loop over all pipes survives this.
  ProcessSpec s = shell("head -c 1048576 /dev/zero | tr '\\0' e >&2; cat");
  s.feedStdin = true;
  s.stdinData.assign(3 * 1024 * 1024, 'x');
  ProcessResult r = runProcess(s);
  ASSERT_FALSE(r.failure) << r.failure.message();
  EXPECT_EQ(r.out.size(), s.stdinData.size());
  EXPECT_EQ(r.err.size(), 1048576u);
  EXPECT_EQ(r.exitCode, 0);
}

// Standard output goes to its reader as it comes; once the reader wants no
// more the child is killed and the result says so. Standard error keeps its
// last lines after a note that the rest was cut, and exactly its text when
// it fits.
TEST(RunProcess, OutputGoesToItsReaderAndStderrIsBounded) {
  ProcessSpec endless = shell("yes 0123456789");
  size_t seen = 0;
  endless.takeStdout = [&](std::string_view bytes) {
    seen += bytes.size();
    return seen <= (1 << 20);
  };
  ProcessResult r = runProcess(endless);
  EXPECT_TRUE(r.readerStopped);
  EXPECT_EQ(r.failure.message(), "stopped: its reader wanted no more of its standard output");
  EXPECT_EQ(r.out, "");
  EXPECT_GT(seen, size_t(1) << 20);

  ProcessSpec large = shell("head -c 20000000 /dev/zero");
  std::string taken;
  large.takeStdout = [&](std::string_view bytes) {
    taken.append(bytes);
    return true;
  };
  r = runProcess(large);
  ASSERT_FALSE(r.failure) << r.failure.message();
  EXPECT_FALSE(r.readerStopped);
  EXPECT_EQ(taken.size(), 20000000u);
  EXPECT_EQ(r.out, "");

  ProcessSpec flood = shell("head -c 3000000 /dev/zero | tr '\\0' e >&2; printf '\\nlast line\\n' >&2; exit 4");
  flood.keepStderr = 4096;
  r = runProcess(flood);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.err, "(earlier output cut)\nlast line\n");

  ProcessSpec fits = shell("printf 'one\\ntwo\\n' >&2; echo answer");
  fits.keepStderr = 8;
  r = runProcess(fits);
  EXPECT_FALSE(r.failure) << r.failure.message();
  EXPECT_EQ(r.out, "answer\n");
  EXPECT_EQ(r.err, "one\ntwo\n");
}

// Standard error of a child arrives in whatever pieces the pipe gives: its
// kept tail is the same as of one burst.
TEST(RunProcess, TheKeptTailOfStandardErrorStartsALine) {
  ProcessSpec s = shell("head -c 196608 /dev/zero | tr '\\0' x >&2; printf '\\nthe real cause\\n' >&2; exit 1");
  s.keepStderr = 4096;
  ProcessResult r = runProcess(s);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "(earlier output cut)\nthe real cause\n");
}

TEST(RunProcess, EnvironmentIsExactlyTheGivenOne) {
  ProcessSpec s = shell("env | sort");
  s.env = {"B=2", "A=1"};
  ProcessResult r = runProcess(s);
  ASSERT_FALSE(r.failure);
  EXPECT_NE(r.out.find("A=1\nB=2\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("HOME="), std::string::npos);
}

TEST(RunProcess, ExitStatusesAndStartFailure) {
  ProcessResult r = runProcess(shell("echo out; echo err >&2; exit 3"));
  EXPECT_EQ(r.failure.message(), "exit status 3");
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");

  // A signal is the client's own failure, named with the client.
  for (const auto& [sig, said] : std::vector<std::pair<std::string, std::string>>{
           {"9", "SIGKILL (signal 9)"}, {"TERM", "SIGTERM (signal 15)"}, {"SEGV", "SIGSEGV (signal 11)"}}) {
    r = runProcess(shell("kill -" + sig + " $$"));
    EXPECT_EQ(r.failure.message(), "the client /bin/sh was killed by " + said);
    EXPECT_TRUE(isClientFailure(r.failure));
  }

  ProcessSpec missing;
  missing.program = "/nonexistent/tarnctl";
  r = runProcess(missing);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.failure.message(), "fork/exec /nonexistent/tarnctl: no such file or directory");
}

TEST(RunProcess, ChildThatIgnoresInputAndDiscardedOutput) {
  ProcessSpec s = shell("exit 0");
  s.feedStdin = true;
  s.stdinData.assign(4 * 1024 * 1024, 'x');  // more than a pipe holds
  EXPECT_FALSE(runProcess(s).failure);

  s = shell("echo hidden; echo shown >&2");
  s.captureStdout = false;
  ProcessResult r = runProcess(s);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "shown\n");
}

TEST(RunProcess, GrandchildHoldingTheStreamsIsNotWaitedForLong) {
  ProcessSpec s = shell("echo started; sleep 5 & exit 0");
  s.streamGrace = std::chrono::milliseconds(200);
  auto start = Clock::now();
  ProcessResult r = runProcess(s);
  auto took = Clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_EQ(r.out, "started\n");
  EXPECT_EQ(r.failure.message(),
            "the client /bin/sh ended while a process it started kept its output open (waited 200 ms for it)");
  EXPECT_TRUE(isClientFailure(r.failure));
}

// The child runs in a process group of its own, led by the holder that
// ends the group with the tool (so an interruption of the tool can reach
// it and its children), and the tool's signal handling is as before once
// the child is gone.
TEST(RunProcess, ChildRunsInItsOwnGroupAndHandlersComeBack) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &before), 0);
  ProcessResult r = runProcess(shell("echo $$; cut -d' ' -f5 /proc/$$/stat"));
  ASSERT_FALSE(r.failure) << r.failure.message() << r.err;
  std::istringstream lines(r.out);
  long pid = 0, group = 0;
  lines >> pid >> group;
  EXPECT_GT(pid, 0);
  EXPECT_GT(group, 0);
  EXPECT_NE(group, pid);
  EXPECT_NE(group, static_cast<long>(getpgrp()));
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(RunProcess, CancelKillsTheChild) {
  ProcessSpec s = shell("exec sleep 10");
  s.ctx = Context::withCancel();
  std::thread canceller([ctx = s.ctx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ctx.cancel();
  });
  auto start = Clock::now();
  ProcessResult r = runProcess(s);
  canceller.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(r.failure.message(), "context canceled");
  EXPECT_FALSE(Context().cancelled());
}

// The end of a wait stops a child that is still running, with what it
// started: the grandchild that keeps the streams open goes too, and the
// failure is recognisable as the deadline. A child that ends in time is not
// touched; a wait that has already ended starts nothing.
TEST(RunProcess, TheWaitsEndStopsTheChildAndItsGroup) {
  ProcessSpec s = shell("sleep 30 & echo $!; wait");
  s.deadline = Clock::now() + std::chrono::milliseconds(300);
  auto start = Clock::now();
  ProcessResult r = runProcess(s);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(isDeadlineExceeded(r.failure));
  EXPECT_EQ(r.failure.message(), "context deadline exceeded");
  pid_t sleeper = static_cast<pid_t>(std::stol(r.out));
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
    std::string line;
    gone = !std::getline(stat, line) || line.substr(line.rfind(')') + 2, 1) == "Z";
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone) << "the grandchild " << sleeper << " still runs";

  ProcessSpec quick = shell("echo done");
  quick.deadline = Clock::now() + std::chrono::seconds(30);
  r = runProcess(quick);
  EXPECT_FALSE(r.failure) << r.failure.message();
  EXPECT_EQ(r.out, "done\n");

  ProcessSpec late = shell("echo never");
  late.deadline = Clock::now() - std::chrono::milliseconds(1);
  r = runProcess(late);
  EXPECT_FALSE(r.started);
  EXPECT_TRUE(isDeadlineExceeded(r.failure));
  EXPECT_FALSE(isDeadlineExceeded(runProcess(shell("exit 1")).failure));
}

// The wait's end in force on a thread: none outside a wait, the earlier of
// nested ones, and the outer one again when the inner scope closes.
TEST(WaitDeadlineTest, NestedScopesKeepTheEarlierEnd) {
  EXPECT_FALSE(WaitDeadline::current().has_value());
  const auto now = Clock::now();
  {
    WaitDeadline outer(now + std::chrono::seconds(10));
    {
      WaitDeadline later(now + std::chrono::seconds(20));
      EXPECT_EQ(WaitDeadline::current(), now + std::chrono::seconds(10));
      WaitDeadline earlier(now + std::chrono::seconds(5));
      EXPECT_EQ(WaitDeadline::current(), now + std::chrono::seconds(5));
    }
    EXPECT_EQ(WaitDeadline::current(), now + std::chrono::seconds(10));
    std::thread([] { EXPECT_FALSE(WaitDeadline::current().has_value()); }).join();
  }
  EXPECT_FALSE(WaitDeadline::current().has_value());
}

}  // namespace
}  // namespace tv::clifetch
