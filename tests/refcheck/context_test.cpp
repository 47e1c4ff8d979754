// The reference index of card payloads: dataset, metric and linkage
// references found in the payload texts, texts that cannot be read, edges
// between resources, and the metric IDs of metrics.js snapshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "refcheck/context.h"
#include "snapshots/metrics.h"
#include "support/temp_dir.h"

namespace tv::refcheck {
namespace {

namespace stdfs = std::filesystem;

// An omitted text stays absent, which is a different state from an explicit null; the tests below
// rely on that difference. Note the order of the arguments: dsInfo comes after settings.
payload::CardPayload card(const std::string& id, int64_t cdType, json::Opt<std::string> dsId = {},
                          json::Opt<std::string> meta = {}, json::Opt<std::string> settings = {},
                          json::Opt<SharedText> dsInfo = {}) {
  payload::CardPayload p;
  p.Card.CdID = id;
  p.Card.Name = "name of " + id;
  p.Card.CdType = cdType;
  p.Card.DsID = std::move(dsId);
  p.Card.Meta = payload::asCardText(std::move(meta));
  p.Card.Settings = payload::asCardText(std::move(settings));
  p.Card.DsInfo = std::move(dsInfo);
  return p;
}

// Keeps the order of the references, so the comparisons below check the order as well as the paths
// and values.
std::vector<std::string> paths(const std::vector<lintValueRef>& refs) {
  std::vector<std::string> out;
  for (const auto& r : refs) out.push_back(r.Path + "=" + r.Value);
  return out;
}

TEST(LintResourceTest, DatasetReferences) {
  // The texts mix in an empty dsId and the similar key "dsIdx", neither of which may give a
  // reference.
  payload::CardPayload p =
      card("c1", 0, "  ds_a  ", R"({"source":{"dsId":"ds_m"},"list":[{"dsId":""},{"dsId":"ds_l"}],"dsIdx":"no"})",
           R"({"nested":{"dsId":"ds_s"}})",
           R"({"dsId":"ds_a","columns":[{"dsId":"ds_a"},{"dsId":"ds_col"}],"config":{"dsId":"ds_cfg"}})");
  // The leading space stays in the expected value, whereas the card's own dsId is trimmed.
  p.CardToDataSourceAPI = payload::CardToDataSourcePayload{"c1", " ds_api", "t"};
  lintResource r = lintResourceFromPayload(p);
  EXPECT_EQ(r.ID, "c1");
  EXPECT_EQ(r.Name, "name of c1");
  EXPECT_EQ(r.Kind, "card");
  EXPECT_EQ(r.PrimaryDsID, "ds_a");
  // The card's own dsId comes first, then the API payload, then meta, settings and dsInfo. Within
  // a text the keys go in sorted order, so "list" precedes "source" although it is written later.
  // list[0] is empty and gives nothing, yet the next entry keeps index 1. The dsId values under
  // dsInfo.columns are left out, while config.dsId is taken. ds_a appears twice because each place
  // is a reference of its own.
  EXPECT_EQ(paths(r.DsRefs), (std::vector<std::string>{
                                 "card.dsId=ds_a",
                                 "cardToDataSourceAPI.dsId= ds_api",
                                 "card.meta.list[1].dsId=ds_l",
                                 "card.meta.source.dsId=ds_m",
                                 "card.settings.nested.dsId=ds_s",
                                 "card.dsInfo.config.dsId=ds_cfg",
                                 "card.dsInfo.dsId=ds_a",
                             }));
  EXPECT_TRUE(r.UnreadableTexts.empty());

  // Only spaces: no primary dataset and no card.dsId reference.
  lintResource blank = lintResourceFromPayload(card("c2", 0, "   "));
  EXPECT_EQ(blank.PrimaryDsID, "");
  EXPECT_TRUE(blank.DsRefs.empty());
}

TEST(LintResourceTest, KindsByCardType) {
  struct Case {
    int64_t cdType;
    const char* kind;
  };
  // Only 6 and 13 have a kind of their own; the other types tried here, 0 included, become "card".
  for (const Case& c : {Case{6, "selector"}, Case{13, "metricCard"}, Case{8, "card"}, Case{12, "card"},
                        Case{16, "card"}, Case{0, "card"}, Case{1, "card"}}) {
    EXPECT_EQ(lintResourceFromPayload(card("x", c.cdType)).Kind, c.kind) << c.cdType;
  }
}

TEST(LintResourceTest, UnreadableTextsAreNamedNotIgnored) {
  struct Case {
    json::Opt<std::string> text;
    const char* problem;  // "" for a text that reads, is blank or is absent
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {json::Opt<std::string>::null(), ""},
      {std::string("{}"), ""},
      // A blank or empty text holds no references.
      {std::string(""), ""},
      {std::string(" \n\t"), ""},
      {std::string("{\"dsId\":"), "not valid JSON"},
      {std::string("null"), "JSON null"},
      {std::string("[{\"dsId\":\"ds_a\"}]"), "a JSON array"},
      {std::string("\"ds_a\""), "a JSON string"},
      {std::string("42"), "a JSON number"},
  };
  for (const Case& c : cases) {
    // The same text is built in two wrapper types, because dsInfo is held differently from meta
    // and settings. Absent, null and present are carried over separately, as dereferencing an
    // absent or null value would not be valid.
    const json::Opt<SharedText> dsInfo =
        !c.text.present() ? json::Opt<SharedText>()
        : c.text.isNull() ? json::Opt<SharedText>::null()
                          : json::Opt<SharedText>(*c.text);
    const json::Opt<payload::CardText> cardText =
        !c.text.present() ? json::Opt<payload::CardText>()
        : c.text.isNull() ? json::Opt<payload::CardText>::null()
                          : json::Opt<payload::CardText>(payload::CardText(*c.text));

    // Starts from a value no case expects, so the check also proves that the parser writes the
    // problem, clearing it to "" for a text that is fine.
    std::string problem = "unset";
    // The object comes back empty in every case, so only the problem string tells an unreadable
    // text from one without content.
    json::Object obj = parseLintJSONText(cardText, &problem);
    EXPECT_TRUE(obj.empty());
    EXPECT_EQ(problem, c.problem) << (c.text.hasValue() ? *c.text : "absent");
    // Puts the same text in all three positions, so a bad one must be named three times.
    lintResource r = lintResourceFromPayload(card("c1", 0, "ds_a", c.text, c.text, dsInfo));
    // The card's own dsId is still a reference; the texts give none.
    EXPECT_EQ(paths(r.DsRefs), std::vector<std::string>{"card.dsId=ds_a"});
    // Looks at the first character because problem is a C string, and comparing it with "" would
    // compare pointers.
    if (*c.problem == '\0') {
      EXPECT_TRUE(r.UnreadableTexts.empty());
    } else {
      EXPECT_EQ(r.UnreadableTexts, (std::vector<lintUnreadableText>{{"card.meta", c.problem},
                                                                    {"card.settings", c.problem},
                                                                    {"card.dsInfo", c.problem}}));
    }
  }
}

TEST(LintResourceTest, MetricReferences) {
  // metaType is compared after trimming and without regard to case, so " metric " counts and "DIM"
  // does not. id and fdId are read separately: entry 0 gives both although they are equal once
  // trimmed, and entry 2 gives only fdId because its id is blank.
  lintResource r = lintResourceFromPayload(card(
      "m1", 13, {},
      R"({"chartMain":{"zoneData":{"metric":[{"id":" m_old ","fdId":"m_old","metaType":" metric "},)"
      R"({"id":"d1","metaType":"DIM"},{"id":"  ","fdId":"m_x","metaType":"METRIC"}]},)"
      R"("again":{"id":"m_old","metaType":"METRIC"}}})",
      {}, R"({"metricIds":["m_old","",3,"m_new"],"columns":[]})"));
  // "again" sorts before "zoneData", so it comes first. In metricIds the empty string and the
  // number 3 are skipped without renumbering, which leaves m_new at index 3.
  EXPECT_EQ(paths(r.MetricRefs), (std::vector<std::string>{
                                     "card.meta.chartMain.again.id=m_old",
                                     "card.meta.chartMain.zoneData.metric[0].id=m_old",
                                     "card.meta.chartMain.zoneData.metric[0].fdId=m_old",
                                     "card.meta.chartMain.zoneData.metric[2].fdId=m_x",
                                     "card.dsInfo.metricIds[0]=m_old",
                                     "card.dsInfo.metricIds[3]=m_new",
                                 }));
}

TEST(LintResourceTest, LinkageReferences) {
  // The bare strings "x" and "not a mapping" stand where objects belong. They are skipped but
  // still use up an index, so the paths after them point at the real positions.
  lintResource r = lintResourceFromPayload(card(
      "s1", 6, "ds_a", {},
      R"({"asFilter":{"columnMappings":[)"
      R"({"sourceField":{"dsId":" ds_a "},"targetFields":[{"cdId":"c1","dsId":"ds_a"},{"dsId":"ds_b"},"x",)"
      R"({"cdId":"c1","dsId":"ds_c"}]},)"
      R"("not a mapping",)"
      R"({"sourceField":{"dsId":""},"targetFields":[{"cdId":" c2 "}]}]}})"));
  // Each entry is card, dataset, path. A target lacking one of the two is kept with that part
  // empty, and the path ends in dsId even where only the card is given, as for c2.
  EXPECT_EQ(r.TargetRefs, (std::vector<lintTargetRef>{
                              {"c1", "ds_a", "card.settings.asFilter.columnMappings[0].targetFields[0].dsId"},
                              {"", "ds_b", "card.settings.asFilter.columnMappings[0].targetFields[1].dsId"},
                              {"c1", "ds_c", "card.settings.asFilter.columnMappings[0].targetFields[3].dsId"},
                              {"c2", "", "card.settings.asFilter.columnMappings[2].targetFields[0].dsId"},
                          }));
  // The second sourceField has an empty dsId and gives no reference.
  EXPECT_EQ(paths(r.SourceFieldRefs),
            std::vector<std::string>{"card.settings.asFilter.columnMappings[0].sourceField.dsId=ds_a"});

  // An array in place of the object, or an object in place of the list, gives no references and
  // does not fail.
  for (const char* settings : {R"({"asFilter":[]})", R"({"asFilter":{"columnMappings":{}}})"}) {
    lintResource none = lintResourceFromPayload(card("s1", 6, {}, {}, std::string(settings)));
    EXPECT_TRUE(none.TargetRefs.empty() && none.SourceFieldRefs.empty()) << settings;
  }
}

TEST(LintIndexTest, EdgesOncePerTargetTypedByKindAndOrderSorted) {
  // Four targets in all: c1 in both mappings, c2 once, and one that names only a dataset.
  const std::string twice =
      R"({"asFilter":{"columnMappings":[{"targetFields":[{"cdId":"c1"},{"dsId":"d"}]},)"
      R"({"targetFields":[{"cdId":"c1"},{"cdId":"c2"}]}]}})";
  // The linking cards are passed in ahead of c1 and c2, so the expected order shows sorting by ID.
  // Type 8 is an ordinary card, so its edges are cardLink where those of the type 6 selector are
  // selectorTarget.
  lintContext ctx = indexLintPayloads({card("s9", 6, {}, {}, twice), card("t8", 8, {}, {}, twice), card("c1", 0),
                                       card("c2", 0)});
  EXPECT_EQ(ctx.resourceOrder, (std::vector<std::string>{"c1", "c2", "s9", "t8"}));
  // Four targets shrink to two edges per source: the repeated c1 counts once, and the target with
  // no card makes no edge.
  EXPECT_EQ(ctx.edges, (std::vector<lintEdge>{{"s9", "c1", "selectorTarget"},
                                              {"s9", "c2", "selectorTarget"},
                                              {"t8", "c1", "cardLink"},
                                              {"t8", "c2", "cardLink"}}));
  ASSERT_NE(ctx.find("t8"), nullptr);
  EXPECT_EQ(ctx.find("t8")->TargetRefs.size(), 4u);  // the target without a card keeps its reference
  // An unknown ID gives a null pointer, so a caller has to test the result before using it.
  EXPECT_EQ(ctx.find("nope"), nullptr);
}

TEST(MetricSnapshotTest, IDsOfDefineMetricCalls) {
  struct Case {
    const char* text;
    std::set<std::string> ids;
  };
  // IDs are found by pattern in the text of the call, not by evaluating it. Keys may be bare or in
  // either quote and values are trimmed, but an id nested in another object, such as "inner", is
  // picked up too. Names that merely end in defineMetric or id do not match.
  const std::vector<Case> cases = {
      {"defineMetric({\n  \"id\": \"m_a\",\n  \"name\": \"A\"\n});\ndefineMetric({'id': ' m_b '});", {"m_a", "m_b"}},
      {"defineMetric({id: \"m_c\", format: {id: 'inner'}})", {"m_c", "inner"}},
      // The call's text ends at its first closing parenthesis.
      {"defineMetric({formula: 'sum(x)', id: 'm_late'});", {}},
      {"defineMetric({id: 'm_first', formula: 'sum(x)'});", {"m_first"}},
      {"xdefineMetric({id: 'm_no'}); defineMetric ( {id:'m_sp'} ) ;", {"m_sp"}},
      {"defineMetric({myid: 'm_no', id: ''});", {}},
      // "^" is the start of the call's text only, not where a match ended.
      {"defineMetric({\"id\": \"m_a\" \"id\": \"m_b\"});", {"m_a"}},
      {"defineMetric(\"id\": \"m_start\");", {"m_start"}},
      {"// nothing here", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(extractMetricSnapshotIDs(c.text), c.ids) << c.text;
}

// A metrics.js too large for one function of the interpreter, whose lists
// are split over functions, still names each metric in its call's text.
TEST(MetricSnapshotTest, IDsOfASplitSnapshot) {
  snapshots::metricDefinition small;
  small.ID = "m_small";
  small.Name = "S";
  snapshots::metricDefinition large;
  large.ID = "m_large";
  large.Name = "L";
  json::Array dims;
  // The list must be long enough to be split over functions; the check on the generated text below
  // confirms that it was.
  for (int i = 0; i < 70000; ++i) {
    json::Value dim = json::Value::object();
    dim.asObject().set("id", "dim" + std::to_string(i));
    dims.push_back(std::move(dim));
  }
  large.ApplicableDims = json::Value(std::move(dims));
  Result<std::string> text = snapshots::generateMetricsJS({small, large});
  ASSERT_TRUE(text) << text.error().message();
  // Without this check the test would still pass on a snapshot written in one piece, and the split
  // form would go untested.
  ASSERT_NE(text->find("(function () { return"), std::string::npos);
  // None of the 70000 dim IDs may appear, although each of them sits under an "id" key as well.
  EXPECT_EQ(extractMetricSnapshotIDs(*text), (std::set<std::string>{"m_small", "m_large"}));
}

class MetricSnapshotFilesTest : public ::testing::Test {
 protected:
  // Creates the subproject directory on the way, because opening the stream would not.
  void write(const std::string& rel, const std::string& text) {
    stdfs::create_directories(stdfs::path(tmp_.path() + "/" + rel).parent_path());
    std::ofstream(tmp_.path() + "/" + rel) << text;
  }
  testsupport::TempDir tmp_;
};

TEST_F(MetricSnapshotFilesTest, SingleProjectWithAndWithoutSnapshot) {
  // With a card script but no metrics.js the load succeeds with an empty list.
  write("card_a.js", "");
  auto none = loadMetricSnapshots(tmp_.path());
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_TRUE(none->empty());

  write("metrics.js", "defineMetric({id: 'm1'});");
  // The trailing slash must not end up doubled in the reported path.
  auto one = loadMetricSnapshots(tmp_.path() + "/");
  ASSERT_TRUE(one.ok()) << one.error().message();
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].Path, tmp_.path() + "/metrics.js");
  EXPECT_EQ((*one)[0].IDs, std::set<std::string>{"m1"});
}

TEST_F(MetricSnapshotFilesTest, MultiSubdirectoryProjectReadsEachSubproject) {
  // This top-level snapshot is not in the result: with subprojects present, only theirs are read.
  write("metrics.js", "defineMetric({id: 'm_top'});");
  write("b/metrics.js", "defineMetric({id: 'm_b'});");
  write("a/metrics.js", "defineMetric({id: 'm_a'});");
  // A subproject without metrics.js adds no entry, hence two snapshots from three subdirectories.
  write("c/card_x.js", "");
  auto snaps = loadMetricSnapshots(tmp_.path());
  ASSERT_TRUE(snaps.ok()) << snaps.error().message();
  ASSERT_EQ(snaps->size(), 2u);
  // a comes before b although b was written first, so the result does not follow the order of
  // creation.
  EXPECT_EQ((*snaps)[0].Path, tmp_.path() + "/a/metrics.js");
  EXPECT_EQ((*snaps)[0].IDs, std::set<std::string>{"m_a"});
  EXPECT_EQ((*snaps)[1].Path, tmp_.path() + "/b/metrics.js");
}

TEST_F(MetricSnapshotFilesTest, Failures) {
  // A directory takes the place of metrics.js. The name exists but cannot be read as a file, which
  // is a failure and not the same as having no snapshot.
  stdfs::create_directories(tmp_.path() + "/p/metrics.js");
  write("p/card_a.js", "");
  auto dir = loadMetricSnapshots(tmp_.path() + "/p");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().message(), "read metric snapshot " + tmp_.path() + "/p/metrics.js: read " + tmp_.path() +
                                       "/p/metrics.js: not a regular file");

  // A missing input path is an error, while a missing metrics.js inside an existing project is
  // not.
  auto missing = loadMetricSnapshots(tmp_.path() + "/gone");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "stat input path for metrics.js scan: stat " + tmp_.path() + "/gone: no such file or directory");
}

}  // namespace
}  // namespace tv::refcheck
