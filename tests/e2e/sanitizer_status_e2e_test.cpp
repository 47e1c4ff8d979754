// The harness that starts the tool: every child gets the sanitizer options
// of the test process with a status of their own for a report, and a child
// that ends with that status fails the test, so that a sanitizer's report
// never passes for the tool's ordinary failure (status 1).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "e2e/run_binary.h"

namespace tv::e2e {
namespace {

// Sets an environment variable of this process for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SanitizerStatusE2E, ChildrenKeepTheOptionsWithAStatusOfTheirOwn) {
  ScopedEnv asan("ASAN_OPTIONS", "detect_leaks=1:exitcode=1");
  ScopedEnv ubsan("UBSAN_OPTIONS", "print_stacktrace=1");
  ::unsetenv("TSAN_OPTIONS");
  const std::string tail = "exitcode=" + std::to_string(kSanitizerExitCode) + ":halt_on_error=1\n";
  RunOutput r = runProgram("/usr/bin/env", {});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string lines = "\n" + r.out;
  // The parent's own settings first; the status set last wins.
  EXPECT_NE(lines.find("\nASAN_OPTIONS=detect_leaks=1:exitcode=1:" + tail), std::string::npos) << r.out;
  EXPECT_NE(lines.find("\nUBSAN_OPTIONS=print_stacktrace=1:" + tail), std::string::npos) << r.out;
  EXPECT_NE(lines.find("\nTSAN_OPTIONS=" + tail), std::string::npos) << r.out;
}

TEST(SanitizerStatusE2E, AChildEndingWithTheReportStatusFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(runProgram("/bin/sh", {"-c", "echo 'runtime error: load of null pointer' >&2; exit 86"}),
                          "a sanitizer reported on /bin/sh (exit status 86):\nruntime error: load of null pointer");
  // Any other status is the test's to judge.
  EXPECT_EQ(runProgram("/bin/sh", {"-c", "exit 1"}).exitCode, 1);
}

}  // namespace
}  // namespace tv::e2e
