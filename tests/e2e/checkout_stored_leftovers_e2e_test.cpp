// Stored pages and card answers that checkout used to take half way:
// filter-panel selector groups listed twice or sharing a selector check out
// and republish as stored (the same shapes written by a script are still
// refused); answers the project could not read back (a byte-order mark, a
// refusal inside a successful reply, a layout place beyond what a script
// holds exactly) are refused before anything is written; a custom chart
// whose content holds its meta apart checks out as a plain attached card.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/checkout_example.h"
#include "e2e/checkout_round_trip.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

std::string pageAnswer(const std::string& id, const std::string& meta, const std::vector<std::string>& cards) {
  std::string list;
  for (const std::string& c : cards) list += std::string(list.empty() ? "" : ",") + R"({"cdId":")" + c + R"(","name":"名 )" + c + "\"}";
  return R"({"result":"ok","response":{"pgId":")" + id + R"(","name":"留 )" + id + R"(","pgType":0,"meta":)" + meta +
         R"(,"cards":[)" + list + "]}}";
}

class CheckoutStoredLeftoversE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeCheckoutFixtures();
    fake_.writeCheckoutFixture("datasets", "ds_sales", kSalesDataset);
    for (const char* s : {"sA", "sB", "sC"}) fake_.writeCheckoutFixture("cards", s, storedRegionSelector(s));
    fake_.writeCheckoutFixture("cards", "kBar", storedBarChart("kBar"));
    stdfs::create_directories(fake_.workDir());
  }
  RunOutput run(const std::vector<std::string>& args) { return runTarnvue(args, fake_.env()); }
  std::string dir(const std::string& id) const { return fake_.workDir() + "/" + id; }
  void servePage(const std::string& id, const std::string& answer) { fake_.writeCheckoutFixture("pages", id, answer); }

  FakeServer fake_;
};

// Filter-panel groups as the web editor leaves them: a group listed twice
// in the filter layout, a selector held by two groups, and both at once
// with a selector also listed on its own.
struct GroupPage {
  std::string id;
  std::string meta;
};
const std::vector<GroupPage>& groupPages() {
  static const std::vector<GroupPage> pages = {
      {"gTwice",
       R"({"layout":[{"i":"kBar","x":0,"y":0,"w":12,"h":6}],"filterLayout":["selGroup_f1","sC","selGroup_f1"],)"
       R"("layoutItemMap":{"selGroup_f1":{"name":"组一","cdIds":["sA","sB"],"style":{"fpWidth":180}}}})"},
      {"gShared",
       R"({"layout":[{"i":"kBar","x":0,"y":0,"w":12,"h":6}],"filterLayout":["selGroup_f2","selGroup_f1"],)"
       R"("layoutItemMap":{"selGroup_f1":{"name":"组一","cdIds":["sA","sB"]},)"
       R"("selGroup_f2":{"name":"组二","cdIds":["sB","sC"]}}})"},
      {"gBoth",
       R"({"layout":[{"i":"kBar","x":0,"y":0,"w":12,"h":6}],)"
       R"("filterLayout":["selGroup_f1","selGroup_f2","selGroup_f1","sC"],)"
       R"("layoutItemMap":{"selGroup_f1":{"name":"组一","cdIds":["sA"]},"selGroup_f2":{"name":"组二","cdIds":["sA","sB"]}}})"},
  };
  return pages;
}

TEST_F(CheckoutStoredLeftoversE2E, StoredFilterGroupShapesRepublishAsStored) {
  for (const GroupPage& p : groupPages()) {
    const std::string answer = pageAnswer(p.id, p.meta, {"kBar", "sA", "sB", "sC"});
    servePage(p.id, answer);
    RunOutput r = run({"checkout", p.id, "-d", dir(p.id)});
    ASSERT_EQ(r.exitCode, 0) << p.id << ": " << r.err;
    EXPECT_EQ(r.err.find("✗"), std::string::npos) << p.id << ": " << r.err;
    EXPECT_EQ(diffMatchingPreview(fake_, dir(p.id)), std::vector<std::string>{}) << p.id;
    const std::string zip = dir(p.id) + ".zip";
    RunOutput packed = run({"pack", dir(p.id), "-o", zip});
    ASSERT_EQ(packed.exitCode, 0) << p.id << ": " << packed.err;
    expectSamePage(storedPageOf(answer), packagePage(testsupport::readBytes(zip), p.id), p.id);
  }
}

// The same shapes written by a script are refused.
TEST_F(CheckoutStoredLeftoversE2E, TheSameShapesWrittenByAScriptAreRefused) {
  struct Edit {
    std::string page, from, to, error;
  };
  const std::vector<Edit> edits = {
      // A third place for a selector two groups hold as stored.
      {"gShared", R"(.addSelectors(["sA","sB"]))", R"(.addSelectors(["sA","sB","sC"]))",
       "✗ [page:留 gShared] Selector 'sC' is placed in multiple filter locations: filterSelectorGroup 'selGroup_f2' "
       "cdIds[1] and filterSelectorGroup 'selGroup_f1' cdIds[2]\n"},
      // The doubled group added to the panel a second time.
      {"gTwice", ".addFilterSelectorGroup(", ".addFilterSelectorGroup(selGroup_f1).addFilterSelectorGroup(",
       "is already added to a page"},
  };
  for (const Edit& e : edits) {
    for (const GroupPage& p : groupPages()) {
      if (p.id == e.page) servePage(p.id, pageAnswer(p.id, p.meta, {"kBar", "sA", "sB", "sC"}));
    }
    RunOutput r = run({"checkout", e.page, "-d", dir(e.page)});
    ASSERT_EQ(r.exitCode, 0) << e.page << ": " << r.err;
    const std::string path = dir(e.page) + "/page.js";
    const std::string js = FakeServer::readFile(path);
    ASSERT_NE(js.find(e.from), std::string::npos) << js;
    FakeServer::writeFile(path, replaceOnce(js, e.from, e.to));
    RunOutput d = run({"diff", dir(e.page)});
    EXPECT_NE(d.exitCode, 0) << e.page;
    EXPECT_NE(d.err.find(e.error), std::string::npos) << e.page << ": " << d.err;
  }
}

// Answers the project could not read back are refused before anything is
// written, naming what is wrong.
TEST_F(CheckoutStoredLeftoversE2E, UnreadableAnswersAreRefusedBeforeAnythingIsWritten) {
  const std::string page = pageAnswer("pX", R"({"layout":[{"i":"kBar","x":0,"y":0,"w":12,"h":6}]})", {"kBar"});
  struct Case {
    std::string what, pageAnswer, cardAnswer, error;
  };
  const std::vector<Case> cases = {
      {"page with a byte-order mark", "\xEF\xBB\xBF" + page, storedBarChart("kBar"),
       "Error: page pX: the answer begins with a byte-order mark, which the project cannot read back from its "
       "snapshot; nothing was written\n"},
      {"card with a byte-order mark", page, "\xEF\xBB\xBF" + storedBarChart("kBar"),
       "Error: card kBar: the answer begins with a byte-order mark, which the project cannot read back from its "
       "snapshot; nothing was written\n"},
      {"card refused", page, R"({"result":"fail","message":"无权访问卡片 kBar"})",
       "Error: card kBar: the server refused it: 无权访问卡片 kBar; nothing was written\n"},
      {"card refused without a message", page, R"({"result":"FAIL","response":null})",
       "Error: card kBar: the server refused it: result=FAIL; nothing was written\n"},
      {"page refused", R"({"result":"fail","message":"页面不存在"})", storedBarChart("kBar"),
       "Error: page pX: the server refused it: 页面不存在; nothing was written\n"},
      {"place beyond 2^53", replaceOnce(page, R"("y":0)", R"("y":9007199254740993)"), storedBarChart("kBar"),
       "field \"y\": expected integer within ±9007199254740992, got number 9007199254740993"},
      {"negative place beyond 2^53", replaceOnce(page, R"("x":0)", R"("x":-9007199254740994)"),
       storedBarChart("kBar"), "field \"x\": expected integer within ±9007199254740992, got number -9007199254740994"},
      {"place beyond 2^63", replaceOnce(page, R"("h":6)", R"("h":9223372036854775808)"), storedBarChart("kBar"),
       "field \"h\": expected integer, got number 9223372036854775808"},
  };
  for (const Case& c : cases) {
    servePage("pX", c.pageAnswer);
    fake_.writeCheckoutFixture("cards", "kBar", c.cardAnswer);
    const std::string out = dir("x");
    RunOutput r = run({"checkout", "pX", "-d", out});
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(stdfs::exists(out)) << c.what;
  }
  // A place of exactly 2^53 is held exactly and checks out.
  servePage("pX", replaceOnce(page, R"("y":0)", R"("y":9007199254740992)"));
  fake_.writeCheckoutFixture("cards", "kBar", storedBarChart("kBar"));
  RunOutput r = run({"checkout", "pX", "-d", dir("x")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(FakeServer::readFile(dir("x") + "/page.js").find(R"(.placeCard("kBar", 0, 9007199254740992, 12, 6))"),
            std::string::npos);
}

// A custom chart whose content holds its meta apart (the kind and sources
// beside it) checks out as a plain attached card: its script edits the
// meta the build reads, which holds no sources to decompile.
TEST_F(CheckoutStoredLeftoversE2E, ACustomChartWithItsMetaApartChecksOutPlainly) {
  const std::string card =
      R"({"result":"ok","response":{"cdId":"uMeta","name":"自绘","cdType":10,"dsId":"ds_sales",)"
      R"("content":{"subType":"SDK","script":"draw();","html":"<div></div>",)"
      R"("meta":{"props":{"zoom":2},"libs":[]}}}})";
  fake_.writeCheckoutFixture("cards", "uMeta", card);
  const std::string page = pageAnswer("pU", R"({"layout":[{"i":"uMeta","x":0,"y":0,"w":12,"h":6}]})", {"uMeta"});
  servePage("pU", page);
  RunOutput r = run({"checkout", "pU", "-d", dir("pU")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(stdfs::exists(dir("pU") + "/charts"));
  EXPECT_EQ(diffMatchingPreview(fake_, dir("pU")), std::vector<std::string>{});
  const std::string zip = dir("pU") + ".zip";
  ASSERT_EQ(run({"pack", dir("pU"), "-o", zip}).exitCode, 0);
  const json::Value packed = packageResources(testsupport::readBytes(zip)).cards["uMeta"].clone();
  EXPECT_EQ(canonicalTextMember(packed.get("meta")), R"({"libs":[],"props":{"zoom":2}})");
  EXPECT_EQ(canonicalOrAbsent(packed.get("cdType")), "10");
}

}  // namespace
}  // namespace tv::e2e
