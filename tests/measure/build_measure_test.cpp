// Tests of the measure of a snapshot's build: what the command and the
// build hold together is bounded, the command's own growth while the build
// runs included. The memory is read here from /proc, not with the
// measure's own reading.
#include "measure/build_measure.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/child/program.h"

namespace tv::measure {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// This process's resident memory, in bytes, from its status file.
size_t ownResidentBytes() {
  std::istringstream status(readFile("/proc/self/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return size_t(std::strtoull(line.c_str() + 6, nullptr, 10)) << 10;
  }
  return 0;
}

// Whether a child of this process runs `pack`, from the children files of
// its threads and the child's command line.
bool buildRunning() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  bool found = false;
  while (const dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    std::istringstream children(readFile(std::string("/proc/self/task/") + e->d_name + "/children"));
    long pid = 0;
    while (children >> pid) {
      const std::string cmdline = readFile("/proc/" + std::to_string(pid) + "/cmdline");
      if (cmdline.find(std::string("\0pack\0", 6)) != std::string::npos) found = true;
    }
  }
  ::closedir(tasks);
  return found;
}

bool memoryBounded() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

// The command grows while its build runs (the build itself stays small,
// busy in its script): the two together pass the 512 MB bound and the build
// is stopped as past the shared bound, though the build alone is far
// within its own.
TEST(MeasuredBuild, TheCommandsGrowthCountsWithTheBuild) {
  if (!memoryBounded()) GTEST_SKIP() << "a sanitizer build holds the build to its time limit alone";
  Result<std::shared_ptr<const child::Program>> tool = child::Program::open(TARNVUE_BIN);
  ASSERT_TRUE(tool.ok());
  Result<std::unique_ptr<MeasuredProject>> project = MeasuredProject::make(*tool);
  ASSERT_TRUE(project.ok()) << project.error().message();
  // Busy long past the moment the command grows; it ends by itself, so that
  // a measure that missed the growth sees the build pass.
  ASSERT_FALSE((*project)->write("schema.js",
                                 "defineDataset('ds1', [{fdId: 'f1', name: 'a', fdType: 'STRING'}]);\n"
                                 "var end = Date.now() + 20000;\nwhile (Date.now() < end) {}\n"));

  std::atomic<bool> done{false};
  size_t grownTo = 0;
  std::thread grow([&] {
    while (!done && !buildRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (done) return;
    const size_t bytes = kMemoryBoundBytes + (size_t(24) << 20) - std::min(ownResidentBytes(), kMemoryBoundBytes);
    void* held = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (held == MAP_FAILED) return;
    std::memset(held, 1, bytes);
    grownTo = ownResidentBytes();
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::munmap(held, bytes);
  });
  Result<BuildMeasure> measure = (*project)->build(kMaxSnapshotBuildBytes);
  done = true;
  grow.join();
  ASSERT_TRUE(measure.ok()) << measure.error().message();
  ASSERT_GT(grownTo, kMemoryBoundBytes);
  EXPECT_EQ(measure->end, BuildMeasure::End::PastSharedBound);
  EXPECT_GT(measure->togetherBytes, kMemoryBoundBytes);
  EXPECT_LT(measure->peakBytes, measure->boundBytes);
}

}  // namespace
}  // namespace tv::measure
