// End-to-end tests, through the real binary against the stand-in, of values
// of another kind than expected wherever the tool reads outside input: the
// server's page and card answers of a checkout, the checked-out base files
// a build reads, the project's design-rule.json and the theme cache. Each
// is refused or passed over with a message naming the place, never an
// internal error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/json/json.h"
#include "e2e/checkout_example.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;

const char* const kPageID = kExamplePageID;
const char* const kCardID = kExampleCardID;

// The JSON text with the value at `path` (member names; a number names an
// item of a list) replaced by `replacement`.
std::string replacedAt(const std::string& text, const std::vector<std::string>& path, const std::string& replacement) {
  Result<json::Value> whole = json::parse(text);
  EXPECT_TRUE(whole.ok()) << text.substr(0, 200);
  json::Value* at = &*whole;
  for (const std::string& step : path) {
    if (at->isArray()) {
      at = &at->asArray()[std::stoul(step)];
    } else {
      at = at->get(step);
    }
    EXPECT_NE(at, nullptr) << step;
    if (at == nullptr) return text;
  }
  *at = json::parse(replacement).value();
  return json::writeCompact(*whole);
}

class OutsideKindsE2E : public ExampleCheckoutTest {
 protected:
  std::string pageAnswer() const { return FakeServer::readFile(kCheckoutExample + "pages/" + kPageID + ".json"); }
  std::string cardAnswer() const { return FakeServer::readFile(kCheckoutExample + "cards/" + kCardID + ".json"); }
  // A checked-out file replaced, its manifest record following, as a
  // project from elsewhere may come.
  void replaceCheckedOut(const std::string& rel, const std::string& text) {
    const std::string path = dir_ + "/" + rel;
    ::chmod(path.c_str(), 0644);
    FakeServer::writeFile(path, text);
    const std::string manifestPath = dir_ + "/.tarnvue/manifest.json";
    Result<json::Value> manifest = json::parse(FakeServer::readFile(manifestPath));
    ASSERT_TRUE(manifest.ok());
    json::Value* record = manifest->get("files") != nullptr ? manifest->get("files")->get(rel) : nullptr;
    ASSERT_NE(record, nullptr) << rel;
    record->asObject().set("sha256", sha256Hex(text));
    ::chmod(manifestPath.c_str(), 0644);
    FakeServer::writeFile(manifestPath, json::writeIndented(*manifest));
  }
};

// Answers of a checkout whose members are of another kind: refused before
// anything is written, naming the member.
TEST_F(OutsideKindsE2E, CheckoutAnswersOfAnotherKindAreRefusedByPlace) {
  const std::string page = "Error: decode page response: decode checkoutPageResponse: field \"response\": decode "
                           "checkoutPage: ";
  struct Case {
    std::vector<std::string> path;
    std::string replacement;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{"response", "cards"}, "{}", page + "field \"cards\": expected array, got object\n"},
           {{"response", "meta"}, "[]", page + "field \"meta\": decode checkoutPageMeta: expected object, got array\n"},
           {{"response", "meta", "layout"}, "{\"i\":1}",
            page + "field \"meta\": decode checkoutPageMeta: field \"layout\": expected array, got object\n"},
           {{"response", "meta", "layout", "0"}, "[[]]",
            page + "field \"meta\": decode checkoutPageMeta: field \"layout[0]\": decode checkoutLayoutItem: expected "
                   "object, got array\n"},
           {{"response", "settings"}, "[true]", page + "field \"settings\": expected object, got array\n"},
       }) {
    fake_.writeCheckoutFixture("pages", kPageID, replacedAt(pageAnswer(), c.path, c.replacement));
    RunOutput r = run({"checkout", kPageID, "-d", dir_});
    EXPECT_EQ(r.exitCode, 1) << c.path.back();
    EXPECT_EQ(r.err, c.err) << c.path.back();
    EXPECT_FALSE(std::filesystem::exists(dir_)) << c.path.back();
  }
}

// A card answer whose content or meta is a list is checked out as it came,
// and its self-check, like every later build, names the base file.
TEST_F(OutsideKindsE2E, ACardBaseOfAnotherKindIsNamedByEveryBuild) {
  for (const std::vector<std::string>& path :
       {std::vector<std::string>{"response", "content"}, std::vector<std::string>{"response", "content", "meta"}}) {
    std::filesystem::remove_all(dir_);
    fake_.writeCheckoutFixture("cards", kCardID, replacedAt(cardAnswer(), path, "[1]"));
    const std::string named = "card_01_" + std::string(kCardID) + ".js: convert attached card 0 (" + kCardID +
                              "): normalize base JSON " + dir_ + "/.tarnvue/base/cards/" + kCardID +
                              ".json: decode attached card meta/content: cannot decode a JSON array into an object\n";
    RunOutput c = run({"checkout", kPageID, "-d", dir_});
    EXPECT_EQ(c.exitCode, 1) << path.back();
    EXPECT_NE(c.err.find("\nError: checkout 工程已写入 " + dir_ + "，但自检未通过（修复后才能 preview/publish）: " + named),
              std::string::npos)
        << path.back() << ": " << c.err;
    RunOutput p = run({"preview", dir_});
    EXPECT_EQ(p.exitCode, 1) << path.back();
    EXPECT_EQ(p.err, "Error: " + named) << path.back();
  }
}

// Project files of another kind, at the top or deep inside: the build
// refuses or passes over each, saying which file and where.
TEST_F(OutsideKindsE2E, ProjectFilesOfAnotherKindAreNamedByPlace) {
  ASSERT_EQ(run({"checkout", kPageID, "-d", dir_}).exitCode, 0);
  fake_.writeData("theme_settings",
                  FakeServer::readFile(std::string(TARNVUE_SOURCE_DIR) + "/tests/e2e/fixtures/theme_settings.json"));
  ASSERT_EQ(run({"theme", "sync", dir_}).exitCode, 0);
  const std::string basePage = dir_ + "/.tarnvue/base/page.json";
  const std::string storedPage = FakeServer::readFile(basePage);
  // The preferred theme's file with these items.
  auto blueWith = [this](const std::string& settings) {
    return [this, settings] {
      FakeServer::writeFile(dir_ + "/themes/.preference.json", R"({"themeId":"blue_biz"})");
      FakeServer::writeFile(dir_ + "/themes/blue_biz.json",
                            R"({"themeId":"blue_biz","themeName":"b","themeSettings":)" + settings + "}");
    };
  };
  const std::string fallback = "⚠ theme: preference themeId \"blue_biz\" not available, falling back to keywords\n";
  struct Case {
    std::string what;
    std::function<void()> spoil;
    int exitCode;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {"base page meta", [&] { replaceCheckedOut(".tarnvue/base/page.json",
                                                      replacedAt(storedPage, {"response", "meta"}, "[]")); },
            1,
            "Error: page 销售概览: resolve checkout base theme: normalize base page JSON " + basePage +
                ": base page JSON is neither PagePayload nor page API response\n"},
           {"base filter panel", [&] { replaceCheckedOut(".tarnvue/base/page.json",
                                                         replacedAt(storedPage, {"response", "meta", "filterLayout"},
                                                                    "{}")); },
            1, "Error: page.js: page 销售概览 base filterLayout: filterLayout must be an array\n"},
           {"design rule", [&] { FakeServer::writeFile(dir_ + "/design-rule.json", R"({"schemaVer":1,"themePatch":[]})"); },
            1,
            "Error: apply design rules: parse design-rule.json: decode ruleFile: field \"themePatch\": expected object, "
            "got array\n"},
           {"design rule list", [&] { FakeServer::writeFile(dir_ + "/design-rule.json", "[{}]"); }, 1,
            "Error: apply design rules: parse design-rule.json: decode ruleFile: expected object, got array\n"},
           {"preference", [&] { FakeServer::writeFile(dir_ + "/themes/.preference.json", "[]"); }, 0,
            "⚠ theme: parse .preference.json: decode object: expected object, got array\n"},
           {"theme items", blueWith("{}"), 0,
            "⚠ theme: read blue_biz: parse theme blue_biz: decode theme: field \"themeSettings\": expected array, got "
            "object\n" + fallback},
           {"theme item", blueWith(R"([{"key":"meta","value":{}},[1]])"), 0,
            "⚠ theme: read blue_biz: parse theme blue_biz: decode theme: field \"themeSettings[1]\": expected "
            "object, got array\n" + fallback},
       }) {
    c.spoil();
    RunOutput r = run({"preview", dir_});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.what;
    replaceCheckedOut(".tarnvue/base/page.json", storedPage);
    std::filesystem::remove(dir_ + "/design-rule.json");
    std::filesystem::remove(dir_ + "/themes/.preference.json");
  }
}

}  // namespace
}  // namespace tv::e2e
