// Tests of the park file: texts put from many threads at once read back as
// they were put.
#include "base/files/park_file.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tv::files {
namespace {

TEST(ParkFile, TextsPutFromManyThreadsReadBackAsPut) {
  auto created = ParkFile::create();
  ASSERT_TRUE(created.ok()) << created.error().message();
  const std::shared_ptr<ParkFile> file = *created;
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
