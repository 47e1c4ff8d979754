// Tests of the park file: its budget of held texts, the file made only when
// a text is put, texts put from many threads at once read back as they were
// put, and a folder that refuses the file.
#include "base/files/park_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tv::files {
namespace {

TEST(ParkFile, TextsAreHeldWithinTheBudgetAndPutAwayOnceItIsSpent) {
  ParkFile file(1000);
  EXPECT_TRUE(file.reserveHeldRoom(600));
  EXPECT_TRUE(file.reserveHeldRoom(400));
  // The budget is spent: even a text that would have fitted before is put
  // away from now on.
  EXPECT_FALSE(file.reserveHeldRoom(1));
  EXPECT_FALSE(file.reserveHeldRoom(0));
  EXPECT_EQ(file.size(), 0u);

  ParkFile none(0);
  EXPECT_FALSE(none.reserveHeldRoom(1));
}

// A folder that cannot be made (a file stands in its way) fails every put
// the same, and a folder not made yet is made with its parents.
TEST(ParkFile, TheTemporaryFolderIsMadeOrNamedWhenItCannotBe) {
  testsupport::TempDir tmp;
  const std::string blocker = tmp.file("a-file");
  std::ofstream(blocker) << "";
  {
    const std::string refused = blocker + "/tmp";
    const testsupport::ScopedEnv env("TMPDIR", refused.c_str());
    ParkFile file(0);
    for (int i = 0; i < 2; ++i) {
      auto place = file.put("text");
      ASSERT_FALSE(place.ok());
      EXPECT_EQ(place.error().message(), "create temp dir " + refused + ": mkdir " + blocker + ": not a directory");
    }
    EXPECT_EQ(file.size(), 0u);
  }
  const std::string notYet = tmp.file("new/sub");
  const testsupport::ScopedEnv env("TMPDIR", notYet.c_str());
  ParkFile file(0);
  auto place = file.put("text");
  ASSERT_TRUE(place.ok()) << place.error().message();
  std::string back;
  ASSERT_FALSE(file.read(*place, back));
  EXPECT_EQ(back, "text");
  EXPECT_TRUE(std::filesystem::is_directory(notYet));
}

TEST(ParkFile, TextsPutFromManyThreadsReadBackAsPut) {
  const auto file = std::make_shared<ParkFile>(0);
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::vector<std::pair<ParkFile::Place, std::string>>> placed(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string text(size_t(i * 37 % 1500), char('a' + t));
        text += std::to_string(i);
        auto place = file->put(text);
        ASSERT_TRUE(place.ok()) << place.error().message();
        placed[t].emplace_back(*place, std::move(text));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  uint64_t total = 0;
  std::string read;
  for (const auto& list : placed) {
    for (const auto& [place, text] : list) {
      ASSERT_FALSE(file->read(place, read));
      EXPECT_EQ(read, text);
      total += text.size();
    }
  }
  EXPECT_EQ(file->size(), total);
}

}  // namespace
}  // namespace tv::files
