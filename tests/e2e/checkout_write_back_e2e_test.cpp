// End-to-end round trips through the binary and the stand-in over stored
// values that a script cannot carry as they are: members of a page's
// layout setting under a key the page setting refuses (__proto__,
// prototype, constructor) and texts holding the escape of a lone surrogate,
// which read as U+FFFD. Each page checks out into a project that builds,
// diff and preview find nothing changed, and a publish of the unchanged
// checkout sends the page and its card as the server stored them; an edit
// sends exactly that edit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/checkout_example.h"
#include "e2e/checkout_round_trip.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;

constexpr const char* kLayout = R"({"h":4,"i":"c1","w":12,"x":0,"y":0})";

// A page of one bar chart c1 placed full width, with this layout setting
// and the card's props.
std::string pageAnswer(const std::string& id, const std::string& layoutSetting) {
  return R"({"result":"ok","response":{"pgId":")" + id + R"(","name":"存量页","pgType":0,"meta":{"layout":[)" +
         kLayout + R"(],"layoutSetting":)" + layoutSetting + R"(},"cards":[{"cdId":"c1","name":"销售"}]}})";
}
std::string cardAnswer(const std::string& props) {
  return R"({"result":"ok","response":{"cdId":"c1","name":"销售","cdType":0,"dsId":"ds_sales","content":)"
         R"({"chartType":"BASIC_BAR","dsId":"ds_sales","meta":{"chartMain":{"props":)" +
         props + R"(,"zoneData":{}}}}}})";
}

class CheckoutWriteBackE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeCheckoutFixtures();
    fake_.routeImport();
    fake_.writeCheckoutFixture("datasets", "ds_sales", kSalesDataset);
    dir_ = fake_.workDir() + "/proj";
  }
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }

  // The page and card records that a publish of the project uploads.
  PackageResources published() {
    fake_.clearLog();
    RunOutput r = run({"publish", dir_, "--allow-overwrite"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return packageResources(lastUploadedPackage(fake_));
  }

  FakeServer fake_;
  std::string dir_;
};

// The meta text of a published record, or why there is none.
std::string metaText(const PackageResources& published, bool page) {
  const auto& records = page ? published.pages : published.cards;
  auto it = records.find(page ? "pW" : "c1");
  if (it == records.end()) return "<not published>";
  const json::Value* meta = it->second.get("meta");
  return meta != nullptr && meta->isString() ? std::string(meta->asString()) : "<no meta text>";
}

// Each page checks out, builds, changes nothing and publishes as stored:
// page.js leaves a member under a refused key to the base page and says
// so, and a text read as U+FFFD goes back with its escape, in the page's
// meta (member names and values) and the card's.
TEST_F(CheckoutWriteBackE2E, WhatCheckoutReadsItPublishesAsStored) {
  const std::string said =
      "// layoutSetting: what a script cannot carry (a number no double holds, a member named __proto__, prototype "
      "or constructor) is left out below and kept as stored in .tarnvue/base/page.json\n";
  const struct {
    const char* name;
    std::string layoutSetting;  // as stored, and as the publish sends it back
    std::string cardProps;      // likewise
    std::string pageJS;         // whole
  } cases[] = {
      {"keys the page setting refuses",
       R"({"__proto__":{"a":1},"card":{"constructor":"x","radius":4},"list":[{"prototype":1}],"m":8})",
       R"({"constructor":{"x":1}})",
       said +
           "var page = createPage(\"存量页\")\n"
           "    .setId(\"pW\")\n"
           "    .setBasePath(\".tarnvue/base/page.json\")\n"
           "    .setLayoutSetting({\"card\":{\"radius\":4},\"m\":8})\n"
           "    .placeCard(\"c1\", 0, 0, 12, 4);\n"
           "\n"
           "registerPage(page.build());\n"},
      {"texts holding a lone surrogate's escape", R"({"title":"a\ud800b","\udc00k":["\uDBFF",1.50]})",
       R"({"t":"x\ud800","u":"\udc00\ud800"})",
       "var page = createPage(\"存量页\")\n"
       "    .setId(\"pW\")\n"
       "    .setBasePath(\".tarnvue/base/page.json\")\n"
       "    .setLayoutSetting({\"title\":\"a\xEF\xBF\xBD" "b\",\"\xEF\xBF\xBD" "k\":[\"\xEF\xBF\xBD\",1.5]})\n"
       "    .placeCard(\"c1\", 0, 0, 12, 4);\n"
       "\n"
       "registerPage(page.build());\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.writeCheckoutFixture("pages", "pW", pageAnswer("pW", c.layoutSetting));
    fake_.writeCheckoutFixture("cards", "c1", cardAnswer(c.cardProps));
    RunOutput r = run({"checkout", "pW", "-d", dir_, "--overwrite"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FakeServer::readFile(dir_ + "/page.js"), c.pageJS);
    EXPECT_EQ(diffMatchingPreview(fake_, dir_), std::vector<std::string>{});
    const PackageResources sent = published();
    EXPECT_EQ(metaText(sent, true), std::string(R"({"layout":[)") + kLayout + R"(],"layoutSetting":)" +
                                        c.layoutSetting + "}");
    EXPECT_EQ(metaText(sent, false), R"({"chartMain":{"props":)" + c.cardProps + R"(,"zoneData":{}}})");
  }
}

// A text the script changes is sent as changed, and the texts it leaves
// keep their escapes.
TEST_F(CheckoutWriteBackE2E, AnEditedTextIsSentAsEdited) {
  fake_.writeCheckoutFixture("pages", "pW", pageAnswer("pW", R"({"title":"a\ud800b","\udc00k":"\udc00"})"));
  fake_.writeCheckoutFixture("cards", "c1", cardAnswer(R"({"t":"x\ud800"})"));
  ASSERT_EQ(run({"checkout", "pW", "-d", dir_}).exitCode, 0);
  const std::string pageJS = FakeServer::readFile(dir_ + "/page.js");
  FakeServer::writeFile(dir_ + "/page.js", replaceOnce(pageJS, "\"a\xEF\xBF\xBD" "b\"", "\"new\""));
  EXPECT_EQ(diffMatchingPreview(fake_, dir_),
            std::vector<std::string>{"replace page.meta.layoutSetting.title \"a\xEF\xBF\xBD" "b\" \"new\""});
  const PackageResources sent = published();
  EXPECT_EQ(metaText(sent, true),
            std::string(R"({"layout":[)") + kLayout + R"(],"layoutSetting":{"title":"new","\udc00k":"\udc00"}})");
  EXPECT_EQ(metaText(sent, false), R"({"chartMain":{"props":{"t":"x\ud800"},"zoneData":{}}})");
}

}  // namespace
}  // namespace tv::e2e
