// RunAtEnd runs its cleanup once at the end of the scope; Fd closes its
// descriptor there unless it was moved away or released.
#include "base/files/scope_guards.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace tv {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(ScopeGuards, RunAtEndRunsOnceAtTheEndOfItsScope) {
  int runs = 0;
  {
    RunAtEnd guard([&] { ++runs; });
    EXPECT_EQ(runs, 0);
  }
  EXPECT_EQ(runs, 1);
  { RunAtEnd empty(nullptr); }  // nothing to run
}

TEST(ScopeGuards, FdClosesUnlessMovedOrReleased) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    files::Fd outer;
    {
      files::Fd inner(raw);
      outer = std::move(inner);
    }
    EXPECT_TRUE(isOpen(raw)) << "the moved-from owner closed it";
    EXPECT_EQ(outer.get(), raw);
  }
  EXPECT_FALSE(isOpen(raw));

  int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(kept, 0);
  {
    files::Fd owner(kept);
    EXPECT_EQ(owner.release(), kept);
  }
  EXPECT_TRUE(isOpen(kept));
  ::close(kept);
}

}  // namespace
}  // namespace tv
