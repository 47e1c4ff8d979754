// Tests of what guards a project's files: the project lock (held by one
// process, granted again inside it), the record of the files a run has
// read, and where a write through a symbolic link lands.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "base/files/dir_lock.h"
#include "base/files/fsutil.h"
#include "support/dir_lock_probe.h"
#include "support/temp_dir.h"

namespace tv::files {
namespace {

using testsupport::freeForAnotherProcess;
using testsupport::OtherHolder;
using testsupport::TempDir;

TEST(DirLockTest, HeldAgainstOtherProcessesAndGrantedAgainWithinThisOne) {
  TempDir tmp;
  const std::string dir = tmp.path();
  {
    Result<DirLock> lock = lockDir(dir, false);
    ASSERT_TRUE(lock.ok()) << lock.error().message();
    EXPECT_FALSE(freeForAnotherProcess(dir));
    {
      // A check made while the run holds the lock takes it again: granted,
      // and giving it back keeps the outer lock.
      Result<DirLock> nested = lockDir(dir + "/.", false);
      ASSERT_TRUE(nested.ok()) << nested.error().message();
    }
    EXPECT_FALSE(freeForAnotherProcess(dir));
    DirLock moved = std::move(*lock);
    EXPECT_FALSE(freeForAnotherProcess(dir));
  }
  EXPECT_TRUE(freeForAnotherProcess(dir));

  // Held by another process: refused at once with the busy message.
  {
    OtherHolder holder(dir);
    Result<DirLock> busy = lockDir(dir, false);
    ASSERT_FALSE(busy.ok());
    EXPECT_TRUE(isDirLockBusy(busy.error()));
    EXPECT_EQ(busy.error().message(),
              "another tarnvue run is changing " + dir +
                  " (a checkout, the template-version bump of publish or a command writing snapshot files into it); "
                  "wait for it to finish and run this again");
  }
  EXPECT_TRUE(lockDir(dir, false).ok());
}

TEST(FilesReadTest, EveryReaderRecordsTheFileByItsIdentity) {
  TempDir tmp;
  const std::string a = tmp.file("a.js"), b = tmp.file("b.js"), c = tmp.file("c.js");
  for (const std::string& p : {a, b, c}) ASSERT_FALSE(writeFile(p, "x"));
  ASSERT_EQ(::link(a.c_str(), tmp.file("a-hard.js").c_str()), 0);
  ASSERT_EQ(::symlink(b.c_str(), tmp.file("b-link.js").c_str()), 0);
  EXPECT_FALSE(wasReadThisRun(a));
  ASSERT_TRUE(readFile(a).ok());
  ASSERT_TRUE(readRegularFileWithin(tmp.path(), tmp.file("b-link.js")).ok());
  for (const std::string& p : {a, tmp.file("a-hard.js"), tmp.path() + "/./a.js", b, tmp.file("b-link.js")}) {
    EXPECT_TRUE(wasReadThisRun(p)) << p;
  }
  EXPECT_FALSE(wasReadThisRun(c));
  EXPECT_FALSE(wasReadThisRun(tmp.file("none.js")));
  // A refused read is no read.
  ASSERT_EQ(::mkfifo(tmp.file("pipe").c_str(), 0644), 0);
  EXPECT_EQ(readFileNoFollow(tmp.file("pipe")).error().message(), "read " + tmp.file("pipe") + ": not a regular file");
  EXPECT_FALSE(wasReadThisRun(tmp.file("pipe")));
}

TEST(LinkDestinationTest, FollowsEveryLinkOfTheLastElement) {
  TempDir tmp;
  const std::string root = *resolveLinks(tmp.path());
  ASSERT_FALSE(makeDirAll(tmp.file("sub/deeper")));
  ASSERT_FALSE(writeFile(tmp.file("sub/real.js"), "x"));
  const struct {
    const char* link;    // made in the folder, unless empty
    const char* target;
    const char* path;    // asked about
    std::string want;    // the destination or the error
  } cases[] = {
      {"", "", "sub/real.js", root + "/sub/real.js"},
      {"", "", "sub/new.js", root + "/sub/new.js"},
      {"rel.js", "sub/real.js", "rel.js", root + "/sub/real.js"},
      {"chain.js", "rel.js", "chain.js", root + "/sub/real.js"},
      {"sub/deeper/up.js", "../real.js", "sub/deeper/up.js", root + "/sub/real.js"},
      {"dangling.js", "sub/later.js", "dangling.js", root + "/sub/later.js"},
      {"dirlink", "sub/deeper", "dirlink/x.js", root + "/sub/deeper/x.js"},
      {"abs.js", "/etc/hostname", "abs.js", "/etc/hostname"},
      {"loop.js", "loop.js", "loop.js", "lstat " + tmp.file("loop.js") + ": too many levels of symbolic links"},
      {"", "", "missing/x.js", "lstat " + tmp.file("missing") + ": no such file or directory"},
  };
  for (const auto& c : cases) {
    if (*c.link) {
      ASSERT_EQ(::symlink(c.target, tmp.file(c.link).c_str()), 0) << c.link;
    }
  }
  for (const auto& c : cases) {
    Result<std::string> got = linkDestination(tmp.file(c.path));
    EXPECT_EQ(got ? *got : got.error().message(), c.want) << c.path;
  }
}

}  // namespace
}  // namespace tv::files
