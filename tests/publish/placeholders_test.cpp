// Tests of the placeholder refusal: which files are scanned, how matches are
// found and listed, and the cut after six entries.
#include "publish/placeholders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace tv::publish {
namespace {

using testsupport::TempDir;

// Creates the parent directories first, because an ofstream does not create them and a failed open
// raises nothing by default. Binary mode keeps the bytes as given.
void write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Wraps the entries in the whole refusal text, so the tests compare the full message. The first
// entry gets its indent here; callers put "\n  " before each later one.
std::string refusal(const std::string& entries) {
  return "工程里还有未被替换的生成占位符，发布会得到一个「能打开但功能是坏的」页面：\n  " + entries +
         "\n这类 id 由编排器在发布前填入（brixmv 用 `rigbay brixmv-apply -mode online -publish`）。\n"
         "请走编排器发布，不要手工把 id 填进去。";
}

TEST(Placeholders, WhichFilesAndWhichMatches) {
  TempDir dir;
  // __CARD_ID__ occurs twice but is listed once, __A__B__ counts as a single match, and the
  // lower-case and digit-first names give none.
  write(dir.file("card_01.js"), "setId('__CARD_ID__'); setId('__CARD_ID__'); x = '__A__B__'; y = '__lower__' + '__9X__';");
  write(dir.file(".tarnvue/base/page.json"), R"({"pgId":"__PAGE_ID__"})");
  write(dir.file("charts/C.JSON"), "__CARD_ID__");
  // std::filesystem sees no extension in ".json", so a scan relying on path::extension() would
  // miss this file.
  write(dir.file(".json"), "__DOT_ONLY__");
  write(dir.file("theme.css"), "/* __CSS_1__ */");
  write(dir.file("README.md"), "__NOT_SCANNED__");
  write(dir.file("notes.txt"), "__NOT_SCANNED__");
  write(dir.file("page.jsx"), "__NOT_SCANNED__");
  TempDir outside;
  write(outside.file("x.js"), "__OUTSIDE__");
  // Both links lead to __OUTSIDE__, which is absent from the expected list: links are not
  // followed.
  std::filesystem::create_directory_symlink(outside.path(), dir.file("linked"));
  std::filesystem::create_symlink(outside.file("x.js"), dir.file("link.js"));

  Error e = refuseUnsubstitutedPlaceholders(dir.path());
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), refusal(".json: __DOT_ONLY__\n  .tarnvue/base/page.json: __PAGE_ID__\n  card_01.js: __A__B__\n"
                                 "  card_01.js: __CARD_ID__\n  charts/C.JSON: __CARD_ID__\n  theme.css: __CSS_1__"));
}

TEST(Placeholders, MoreThanSixEntriesAreCut) {
  TempDir dir;
  // Eight files give one entry each: six are listed and the last line counts 8 - 6 = 2.
  for (int i = 1; i <= 8; ++i) write(dir.file("s" + std::to_string(i) + ".js"), "__X__");
  Error e = refuseUnsubstitutedPlaceholders(dir.path());
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), refusal("s1.js: __X__\n  s2.js: __X__\n  s3.js: __X__\n  s4.js: __X__\n  s5.js: __X__\n"
                                 "  s6.js: __X__\n  …（另有 2 处）"));
}

TEST(Placeholders, CleanProjectsAndMissingDirectories) {
  TempDir dir;
  write(dir.file("card.js"), "createCard('__')\n var __proto__ = 1; // _A_ __a__");
  EXPECT_FALSE(refuseUnsubstitutedPlaceholders(dir.path()));
  EXPECT_FALSE(refuseUnsubstitutedPlaceholders(dir.file("missing")));
}

}  // namespace
}  // namespace tv::publish
