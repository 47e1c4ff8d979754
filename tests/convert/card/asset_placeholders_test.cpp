// Asset placeholders: text assets as JSON string literals, Base64 assets,
// and every way a placeholder stays unresolved (missing, outside the
// content directory by name or by link, not a regular file), with the
// list and the error that name them.
#include "convert/card/asset_placeholders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "base/files/fsutil.h"
#include "base/strutil.h"

namespace tv::convert {
namespace {

using testsupport::TempDir;

class AssetPlaceholders : public ::testing::Test {
 protected:
  void SetUp() override {
    write("content/shape.svg", "<svg>\n</svg>\xE2\x80\xA8x\xFFy&");
    write("content/three.bin", "\x01\x02\x03");
    write("content/sub/q.txt", "say \"hi\" \\ \t");
    write("content/marker.txt", "__asset_base64(\"three.bin\")__");
    write("secret.txt", "secret");
    ASSERT_EQ(::symlink(tmp_.file("secret.txt").c_str(), tmp_.file("content/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink(tmp_.file("content/sub").c_str(), tmp_.file("content/inner").c_str()), 0);
    ASSERT_EQ(::mkfifo(tmp_.file("content/pipe").c_str(), 0644), 0);
  }
  void write(const std::string& rel, const std::string& text) {
    ASSERT_FALSE(files::makeDirAll(files::dirName(tmp_.file(rel))));
    ASSERT_FALSE(files::writeFile(tmp_.file(rel), text));
  }
  std::string dir() const { return tmp_.file("content"); }
  TempDir tmp_;
};

TEST_F(AssetPlaceholders, Replacements) {
  struct Case {
    const char* content;
    const char* want;
    std::vector<std::string> unresolved;
  };
  const Case cases[] = {
      // Quotes, escapes, line and paragraph separators, HTML characters and
      // a byte that is not UTF-8.
      {"s = __asset_text(\"shape.svg\")__;", R"(s = "\u003csvg\u003e\n\u003c/svg\u003e\u2028x\ufffdy\u0026";)", {}},
      {"__asset_text(\"sub/q.txt\")__", R"("say \"hi\" \\ \t")", {}},
      {"b = __asset_base64(\"three.bin\")__", R"(b = "AQID")", {}},
      {"__asset_text(\"inner/q.txt\")__", R"("say \"hi\" \\ \t")", {}},  // a link that stays inside
      // Text placeholders first, then Base64 ones over the result.
      {"__asset_text(\"marker.txt\")__", R"("__asset_base64(\"three.bin\")__")", {}},
      {"a__asset_base64(\"sub/../three.bin\")__b__asset_text(\"sub/q.txt\")__c",
       R"(a"AQID"b"say \"hi\" \\ \t"c)", {}},
      // Not placeholders: an empty path, a quote inside, a wrong ending.
      {"__asset_text(\"\")__ __asset_text(\"a\"b\")__ __asset_text(\"shape.svg\")_",
       "__asset_text(\"\")__ __asset_text(\"a\"b\")__ __asset_text(\"shape.svg\")_", {}},
      // Unresolved: stay as written, text ones listed first.
      {"x __asset_base64(\"none.bin\")__ y __asset_text(\"none.txt\")__",
       "x __asset_base64(\"none.bin\")__ y __asset_text(\"none.txt\")__",
       {"__asset_text(\"none.txt\")__", "__asset_base64(\"none.bin\")__"}},
      {"__asset_text(\"../secret.txt\")__", "__asset_text(\"../secret.txt\")__", {"__asset_text(\"../secret.txt\")__"}},
      {"__asset_base64(\"link.txt\")__", "__asset_base64(\"link.txt\")__", {"__asset_base64(\"link.txt\")__"}},
      {"__asset_text(\"sub\")__ __asset_text(\"pipe\")__", "__asset_text(\"sub\")__ __asset_text(\"pipe\")__",
       {"__asset_text(\"sub\")__", "__asset_text(\"pipe\")__"}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    AssetReplacement r = replaceAssetPlaceholdersImpl(c.content, dir());
    EXPECT_EQ(r.content, c.want) << c.content;
    EXPECT_EQ(r.unresolved, c.unresolved) << c.content;
  }
}

TEST_F(AssetPlaceholders, UnresolvedPlaceholdersFail) {
  Result<std::string> ok = replaceAssetPlaceholders("__asset_base64(\"three.bin\")__", dir());
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(*ok, "\"AQID\"");
  Result<std::string> bad =
      replaceAssetPlaceholders("__asset_base64(\"a\\b\")__ __asset_text(\"../secret.txt\")__", dir());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(),
            "unresolved asset placeholder(s) __asset_text(\"../secret.txt\")__, __asset_base64(\"a\\\\b\")__: file "
            "missing, unreadable, or escapes the content directory " +
                dir());
}

}  // namespace
}  // namespace tv::convert
