// End-to-end tests of page filter panels through the real binary: filter
// selectors and selector groups added and then moved to the canvas end on
// the canvas, and a checked-out page whose base holds a null filter layout
// packs with it as stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/zip_probe.h"
#include "support/xlsx_fixture.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kS1 = "s00000000000000000000001";
constexpr const char* kS2 = "s00000000000000000000002";

class PageFilterMovesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    proj_ = tmp_.path() + "/shop";
    write("schema.js", kOneDatasetSchema);
    write("card_a.js", kOneDatasetCard);
    write("selector_region.js",
          std::string("registerSelector(createSelector('Region').setId('") + kS1 +
              "').bindDataset('ds1').bindField(f('Region')).linkTo(0).build());\n"
              "registerSelector(createSelector('Region 2').setId('" + kS2 +
              "').bindDataset('ds1').bindField(f('Region')).linkTo(0).build());\n");
  }
  void write(const std::string& rel, const std::string& text) { writeUnder(proj_, rel, text); }
  // Packs the project; the page meta of the package, or null with the
  // failure recorded.
  json::Value packedPageMeta(const std::string& label) {
    const std::string zip = tmp_.path() + "/out.zip";
    stdfs::remove(zip);
    RunOutput r = runTarnvue({"pack", proj_, "-o", zip}, {"TZ=UTC"});
    EXPECT_EQ(r.exitCode, 0) << label << "\n" << r.err;
    if (r.exitCode != 0) return json::Value();
    testsupport::PyZipListing py = testsupport::readZipWithPython(testsupport::readBytes(zip));
    auto descriptor = json::parse(py.entries.at(1).content);
    for (const json::Value& res : descriptor->asArray()) {
      if (json::write(*res.get("resourceType")) != "3") continue;
      return *json::parse(res.get("meta")->get("page")->get("meta")->asString());
    }
    return json::Value();
  }
  static std::vector<std::string> ids(const json::Value* list, const char* key = nullptr) {
    std::vector<std::string> out;
    if (list == nullptr || !list->isArray()) return out;
    for (const json::Value& v : list->asArray()) out.push_back(key ? v.get(key)->asString() : v.asString());
    return out;
  }

  TempDir tmp_;
  std::string proj_;
};

TEST_F(PageFilterMovesE2E, AddedThenMovedToTheCanvas) {
  const std::string s1 = std::string("'") + kS1 + "'";
  const std::string s2 = std::string("'") + kS2 + "'";
  struct Case {
    std::string calls;
    std::vector<std::string> filterLayout;
    std::vector<std::string> canvas;  // the root layout's item IDs
  };
  const std::string card = "c00000000000000000000001";
  const std::vector<Case> cases = {
      {".addFilterSelector(" + s1 + ").moveFilterSelectorToCanvas(" + s1 + ", 0, 6, 6, 2)", {kS2}, {card, kS1}},
      {".addFilterSelector(" + s1 + ").addFilterSelector(" + s2 + ").moveFilterSelector(" + s1 +
           ", 1).moveFilterSelectorToCanvas(" + s1 + ", 0, 6, 6, 2)",
       {kS2}, {card, kS1}},
      {".addFilterSelector(' " + std::string(kS1) + " ').moveFilterSelectorToCanvas(" + s1 + ", 0, 6, 6, 2)", {kS2},
       {card, kS1}},
      {".addFilterSelectorGroup(g).moveFilterSelectorGroupToCanvas(g, 0, 6, 12, 2)", {}, {card, "selGroup_a"}},
      {".addFilterSelectorGroup(g).moveSelectorGroupToCanvas(g, 0, 6, 12, 2)", {}, {card, "selGroup_a"}},
      // Back and forth: the group ends where the last move put it.
      {".addFilterSelectorGroup(g).moveFilterSelectorGroupToCanvas(g, 0, 6, 12, 2).moveCanvasSelectorGroupToFilter(g)",
       {"selGroup_a"}, {card}},
  };
  for (const Case& c : cases) {
    write("page.js", "var g = createSelectorGroup('g').setId('selGroup_a').addSelectors([" + s1 + ", " + s2 +
                         "]);\nregisterPage(createPage('Overview').setId('p00000000000000000000001')"
                         ".addFullWidthCard(0)" + c.calls + ".build());\n");
    json::Value meta = packedPageMeta(c.calls);
    EXPECT_EQ(ids(meta.get("filterLayout")), c.filterLayout) << c.calls;
    EXPECT_EQ(ids(meta.get("layout"), "i"), c.canvas) << c.calls;
  }
}

// A checked-out page left as it was: a null filter layout in its base means
// none, and the package carries it as the server stored it.
TEST_F(PageFilterMovesE2E, NullFilterLayoutInABaseIsKept) {
  stdfs::remove(proj_ + "/selector_region.js");
  write("page.js", "registerPage(createPage('Overview').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
  json::Value fresh = packedPageMeta("fresh page");
  ASSERT_TRUE(fresh.isObject());
  for (const char* value : {"null", "[]"}) {
    json::Value meta = fresh;
    meta.asObject().set("filterLayout", *json::parse(value));
    json::Object page;
    page.set("pgId", "p00000000000000000000001");
    page.set("name", "Overview");
    page.set("meta", meta);
    write("base/page.json", json::writeCompact(json::Value(std::move(page))));
    write("page.js", "registerPage(createPage('Overview').setId('p00000000000000000000001')"
                     ".setBasePath('base/page.json').placeCard('c00000000000000000000001', 0, 0, 12, 6).build());\n");
    json::Value packed = packedPageMeta(value);
    ASSERT_NE(packed.get("filterLayout"), nullptr) << value;
    EXPECT_EQ(json::writeCompact(*packed.get("filterLayout")), value) << value;
  }
}

}  // namespace
}  // namespace tv::e2e
