// Temporary paths removed at the end of their scope and when SIGINT or
// SIGTERM ends the process: a deep tree goes, links in it are removed
// without following them, and the signal still ends the process.
#include "base/remove_on_exit.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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
  for (int sig : {SIGTERM, SIGINT}) {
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

}  // namespace
}  // namespace tv::files
