// Tests of the one project lock of the runs that write into a project: a
// folder not there yet, another holder, and what each writer does with an
// interrupted checkout (the other writers refuse it, a checkout settles it
// its own way), all under the lock.
#include "runtime/project_lock.h"

#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "runtime/project_swap.h"
#include "support/dir_lock_probe.h"
#include "support/temp_dir.h"

namespace tv::runtime {
namespace {

using testsupport::freeForAnotherProcess;
using testsupport::OtherHolder;
using testsupport::TempDir;

TEST(ProjectLockTest, EveryWriterTakesOneLockAndSettlesInterruptedCheckoutsUnderIt) {
  TempDir tmp;
  const std::string dir = tmp.path();
  std::ostringstream err;
  int settled = 0;
  bool heldWhileSettling = false;
  auto checkoutSettle = [&](Error outcome) {
    return [&, outcome]() -> Error {
      ++settled;
      heldWhileSettling = !freeForAnotherProcess(dir);
      return outcome;
    };
  };

  // A folder not there yet holds no lock and has nothing to settle.
  Result<files::DirLock> none = lockProjectForWriting(dir + "/new", err, checkoutSettle(Error()));
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_FALSE(none->held());
  EXPECT_EQ(settled, 0);

  // A half-replaced project: the writers refuse it, naming the checkout
  // that brings it back; a checkout settles it its own way, holding the
  // lock, and what it says is the lock's outcome.
  const std::string staging = dir + "/.tarnvue-checkout-a1b2c3";
  std::filesystem::create_directories(staging + "/.previous");
  Result<files::DirLock> refused = lockProjectForWriting(dir, err);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), unfinishedCheckoutSwapError(dir, staging, false).message());
  EXPECT_TRUE(freeForAnotherProcess(dir));
  Result<files::DirLock> settledOk = lockProjectForWriting(dir, err, checkoutSettle(Error()));
  ASSERT_TRUE(settledOk.ok()) << settledOk.error().message();
  EXPECT_TRUE(settledOk->held());
  EXPECT_EQ(settled, 1);
  EXPECT_TRUE(heldWhileSettling);
  *settledOk = files::DirLock();
  Result<files::DirLock> settleFailed = lockProjectForWriting(dir, err, checkoutSettle(Error::New("put back: no")));
  ASSERT_FALSE(settleFailed.ok());
  EXPECT_EQ(settleFailed.error().message(), "put back: no");
  EXPECT_TRUE(freeForAnotherProcess(dir));
  std::filesystem::remove_all(staging);

  // Held by another run: refused at once, nothing settled.
  {
    OtherHolder holder(dir);
    settled = 0;
    for (bool checkout : {false, true}) {
      Result<files::DirLock> busy = checkout ? lockProjectForWriting(dir, err, checkoutSettle(Error()))
                                             : lockProjectForWriting(dir, err);
      ASSERT_FALSE(busy.ok());
      EXPECT_EQ(busy.error().message(),
                "lock " + dir + ": another tarnvue run is changing " + dir +
                    " (a checkout, the template-version bump of publish or a command writing snapshot files into "
                    "it); wait for it to finish and run this again");
    }
    EXPECT_EQ(settled, 0);
  }
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace tv::runtime
