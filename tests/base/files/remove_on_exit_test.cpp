// Temporary paths removed at the end of their scope and when an
// interrupting signal ends the process: a deep tree goes, links in it are
// removed without following them, and the signal still ends the process.
// The removal before the process ends runs once, whoever starts it (two
// threads, a thread and a signal), and never leaves its folder.
#include "base/files/remove_on_exit.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace tv::files {
namespace {

namespace stdfs = std::filesystem;
using testsupport::TempDir;

// A tree with files at several depths (deeper than a handful of levels),
// an empty directory and links to a file and a directory outside it.
void makeTree(const std::string& root, const std::string& outside) {
  std::string dir = root;
  for (int i = 0; i < 40; ++i) {
    dir += "/d" + std::to_string(i);
    stdfs::create_directories(dir);
    std::ofstream(dir + "/f.txt") << i;
  }
  stdfs::create_directories(root + "/empty");
  stdfs::create_symlink(outside + "/keep.txt", root + "/link-file");
  stdfs::create_directory_symlink(outside, root + "/d0/link-dir");
}

TEST(RemoveOnExit, ScopeEndRemovesTheTreeAndNotWhatLinksPointAt) {
  TempDir tmp;
  const std::string outside = tmp.file("outside");
  stdfs::create_directories(outside);
  std::ofstream(outside + "/keep.txt") << "keep";
  const std::string root = tmp.file("tree");
  makeTree(root, outside);
  { RemoveOnExit guard(root); }
  EXPECT_FALSE(stdfs::exists(root));
  EXPECT_TRUE(stdfs::exists(outside + "/keep.txt"));
  // A single file, and a path that is gone already.
  std::ofstream(tmp.file("one.zip")) << "x";
  { RemoveOnExit guard(tmp.file("one.zip")); }
  EXPECT_FALSE(stdfs::exists(tmp.file("one.zip")));
  { RemoveOnExit guard(tmp.file("missing")); }
}

TEST(RemoveOnExit, SignalRemovesEveryRegisteredPathAndEndsTheProcess) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir tmp;
    const std::string outside = tmp.file("outside");
    stdfs::create_directories(outside);
    std::ofstream(outside + "/keep.txt") << "keep";
    const std::string tree = tmp.file("tree");
    makeTree(tree, outside);
    const std::string file = tmp.file("pkg.zip");
    std::ofstream(file) << "zip";
    const std::string later = tmp.file("later");
    stdfs::create_directories(later);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      { RemoveOnExit gone(later); }  // ended before the signal: its slot is free again
      RemoveOnExit a(tree);
      RemoveOnExit b(file);
      ::raise(sig);
      ::_exit(3);  // not reached when the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(stdfs::exists(tree));
    EXPECT_FALSE(stdfs::exists(file));
    EXPECT_TRUE(stdfs::exists(outside + "/keep.txt"));
  }
}

// A step that must not stop half way holds every interrupting signal off
// until it is done; then the signal removes the paths and ends the process.
TEST(RemoveOnExit, ADeferredStepFinishesBeforeTheSignalEndsTheProcess) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir tmp;
    const std::string staging = tmp.file("staging");
    stdfs::create_directories(staging);
    const std::string done = tmp.file("step-done");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RemoveOnExit guard(staging);
      {
        InterruptsDeferred step;
        ::raise(sig);
        std::ofstream(done) << "done";
      }
      ::_exit(3);  // not reached: the signal comes when the step ends
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(stdfs::exists(done));
    EXPECT_FALSE(stdfs::exists(staging));
  }
}

TEST(RemoveOnExit, AnIgnoredSignalStaysIgnored) {
  TempDir tmp;
  const std::string dir = tmp.file("kept-while-ignored");
  stdfs::create_directories(dir);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGTERM, SIG_IGN);
    {
      RemoveOnExit guard(dir);
      ::raise(SIGTERM);
      if (!stdfs::exists(dir)) ::_exit(4);
    }
    ::_exit(stdfs::exists(dir) ? 5 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A folder with a one-letter name beside files of its parent, holding a
// tree with links up to the parent and to outside; `rounds` of what the
// child process does with it, each in a fresh process (the removal before
// exit happens once per process). The folder must be gone and everything
// else kept.
template <class Child>
void expectOnlyTheFolderGoes(int rounds, Child child, bool (*ended)(int status)) {
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    TempDir tmp;
    const std::string parent = tmp.file("p");
    const std::string outside = tmp.file("outside");
    stdfs::create_directories(outside);
    std::ofstream(outside + "/keep.txt") << "keep";
    const std::string folder = parent + "/a";
    makeTree(folder, outside);
    for (int i = 0; i < 30; ++i) {
      stdfs::create_directories(folder + "/w" + std::to_string(i) + "/x");
      std::ofstream(folder + "/w" + std::to_string(i) + "/x/f") << i;
      stdfs::create_directory_symlink("../..", folder + "/w" + std::to_string(i) + "/up");
    }
    std::ofstream(parent + "/b") << "b";
    std::ofstream(parent + "/keep.txt") << "keep";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      RemoveOnExit guard(folder);
      child();
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(ended(status)) << status;
    EXPECT_FALSE(stdfs::exists(folder));
    EXPECT_TRUE(stdfs::exists(parent + "/b"));
    EXPECT_TRUE(stdfs::exists(parent + "/keep.txt"));
    EXPECT_TRUE(stdfs::exists(outside + "/keep.txt"));
  }
}

// Two threads start the removal at once: one removes, the other waits until
// that is done, and neither walk climbs out of the folder.
TEST(RemoveOnExit, TwoThreadsRemoveOnceAndStayInTheFolder) {
  expectOnlyTheFolderGoes(
      8,
      [] {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        auto remover = [&] {
          ready.fetch_add(1);
          while (!go.load()) {
          }
          RemoveOnExit::removeAllBeforeExit();
        };
        std::thread a(remover), b(remover);
        while (ready.load() < 2) {
        }
        go = true;
        a.join();
        b.join();
        ::_exit(0);
      },
      [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; });
}

// A signal while another thread removes the paths (as the watchdog of the
// time limit does before it ends the process): the handler waits for that
// removal, and the process ends once it is done, by the signal or by the
// thread's own exit.
TEST(RemoveOnExit, ASignalDuringAnotherThreadsRemovalWaitsForIt) {
  expectOnlyTheFolderGoes(
      8,
      [] {
        std::atomic<bool> started{false};
        std::thread watchdog([&] {
          InterruptsDeferred forGood;
          started = true;
          RemoveOnExit::removeAllBeforeExit();
          ::_exit(7);
        });
        while (!started.load()) {
        }
        ::raise(SIGTERM);
        watchdog.join();
      },
      [](int status) {
        return (WIFEXITED(status) && WEXITSTATUS(status) == 7) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
      });
}

}  // namespace
}  // namespace tv::files
