// The switch checks over a hand-made index: the one-hop neighbours of the
// linked mode, the order and forms of a report, and the cards whose texts
// cannot be read, which a report names instead of passing over.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "refcheck/dataset_check.h"
#include "refcheck/report.h"
#include "refcheck/metric_check.h"

namespace tv::refcheck {
namespace {

// s1 (a selector) targets c1 and c2; c2 links to c3; c3 links to c4; t1 (a
// card) links to c1.
lintContext linkedContext() {
  lintContext ctx;
  // Listed in sorted order because resourceOrder is filled straight from this loop; the first
  // letter decides the kind.
  for (const char* id : {"c1", "c2", "c3", "c4", "s1", "t1"}) {
    lintResource r;
    r.ID = id;
    r.Kind = id[0] == 's' ? "selector" : "card";
    ctx.resources[id] = r;
    ctx.resourceOrder.push_back(id);
  }
  // Each edge runs from the acting card to its target. The last one has an empty target, which
  // must not turn up as a neighbour of t1 or of any case below.
  ctx.edges = {{"s1", "c1", "selectorTarget"},
               {"s1", "c2", "selectorTarget"},
               {"c2", "c3", "cardLink"},
               {"c3", "c4", "cardLink"},
               {"t1", "c1", "cardLink"},
               {"t1", "", "cardLink"}};
  return ctx;
}

TEST(OneHopNeighborsTest, Table) {
  struct Case {
    std::vector<std::string> changed;
    lintScope want;
  };
  // The reason follows the edge used: selectorTarget gives linkedBySelector, cardLink gives
  // linkedByCardAction. Cards sharing a selector count as neighbours, so a change of c2 brings in
  // c1 by way of s1. A changed card is not its own neighbour: with c1 and s1 both changed, only c2
  // and t1 remain.
  const std::vector<Case> cases = {
      // The selector acting on c1, and its other target; the card acting on
      // c1 too. c3, two links away through c2, is not examined.
      {{"c1"}, {{"s1", "linkedBySelector"}, {"c2", "linkedBySelector"}, {"t1", "linkedByCardAction"}}},
      // What a changed card acts on, and what acts on it.
      {{"c2"}, {{"c3", "linkedByCardAction"}, {"s1", "linkedBySelector"}, {"c1", "linkedBySelector"}}},
      {{"s1"}, {{"c1", "linkedBySelector"}, {"c2", "linkedBySelector"}}},
      {{"c4"}, {{"c3", "linkedByCardAction"}}},
      {{"c1", "s1"}, {{"c2", "linkedBySelector"}, {"t1", "linkedByCardAction"}}},
      {{"zz"}, {}},
  };
  lintContext ctx = linkedContext();
  for (const Case& c : cases) {
    lintScope changed = idsWithReason("changed", {&c.changed});
    EXPECT_EQ(oneHopNeighbors(ctx, changed), c.want) << c.changed[0];
  }
}

TEST(OneHopNeighborsTest, TargetOutsideTheProjectIsSkipped) {
  lintContext ctx = linkedContext();
  ctx.resources["c4"].PrimaryDsID = "ds_old";
  // The index holds no resource with this ID, so the edge leads to a card that cannot be looked
  // up.
  ctx.edges.push_back({"c4", "elsewhere", "cardLink"});
  lintOptions opts;
  opts.mode = "linked";
  opts.from = "ds_old";
  opts.to = "ds_new";
  opts.changedCards = {"c4"};
  auto report = datasetSwitchReport(ctx, opts);
  ASSERT_TRUE(report.ok()) << report.error().message();
  // The single issue is the changed card itself. Its neighbour c3 has no dataset, and the unknown
  // target gives neither an issue nor a failure.
  ASSERT_EQ(report->Issues.size(), 1u);
  EXPECT_EQ(report->Issues[0].Code, "DATASET_CARD_OLD_DS");
  EXPECT_EQ(report->Issues[0].ResourceID, "c4");
}

TEST(LintOptionsTest, HydrateTable) {
  struct Case {
    std::string mode, from, to;
    std::string error;  // "" when accepted
    std::string wantMode;
  };
  // The mode is trimmed and lower-cased before it is judged, so the message for " Every\t" quotes
  // "every". It is judged before from and to: the second row lacks all three values and is told
  // only about the mode.
  const std::vector<Case> cases = {
      {"", "a", "b", "--mode is required", ""},
      {"  ", "", "", "--mode is required", ""},
      {" LINKED ", " a ", "b", "", "linked"},
      {"Full", "a", "b", "", "full"},
      {"all", "a", "b", "unsupported --mode \"all\"; use full, selected, or linked", ""},
      {" Every\t", "a", "b", "unsupported --mode \"every\"; use full, selected, or linked", ""},
      {"full", "a", " ", "--from and --to are required", ""},
      {"selected", "", "b", "--from and --to are required", ""},
  };
  for (const Case& c : cases) {
    lintOptions o;
    o.mode = c.mode;
    o.from = c.from;
    o.to = c.to;
    Error e = hydrateLintOptions(o);
    // An Error without a failure has an empty message, so one comparison covers both accepted and
    // refused rows.
    EXPECT_EQ(e.message(), c.error) << c.mode;
    if (!e) {
      EXPECT_EQ(o.mode, c.wantMode);
      // Both accepted rows expect "a", one of them from " a ", which shows that the trimmed value
      // is written back to the options.
      EXPECT_EQ(o.from, "a");
    }
  }
}

TEST(LintReportTest, OrderCountsAndForms) {
  // All issues share one code, so the order can depend only on the fields passed in.
  auto issue = [](std::string sev, std::string id, std::string path, std::string msg) {
    lintIssue i;
    i.Severity = std::move(sev);
    i.Code = "X";
    i.ResourceID = std::move(id);
    i.Path = std::move(path);
    i.Message = std::move(msg);
    return i;
  };
  lintReport report = finalizeLintReport({issue("INFO", "", "metrics.js", "i1"), issue("MEDIUM", "b", "p", "m1"),
                                          issue("HIGH", "b", "z", "h1"), issue("ODD", "a", "", "o1"),
                                          issue("HIGH", "a", "y", "h2"), issue("HIGH", "", "metrics.js", "h3"),
                                          issue("HIGH", "b", "z", "h4"), issue("INFO", "a", "", "i2")});
  std::vector<std::string> order;
  for (const lintIssue& i : report.Issues) order.push_back(i.Message);
  // HIGH, MEDIUM and INFO come first and an unknown severity last. Within one severity the
  // resource ID decides, with the empty ID in front: h3 (""), then h2 (a), then h1 and h4 (b).
  // Those two also share their path and appear in the order they were given.
  EXPECT_EQ(order, (std::vector<std::string>{"h3", "h2", "h1", "h4", "m1", "i1", "i2", "o1"}));
  EXPECT_EQ(report.Summary.High, 4);
  EXPECT_EQ(report.Summary.Medium, 1);
  // The ODD issue is listed but not counted: 4 + 1 + 2 makes 7 of the 8 issues.
  EXPECT_EQ(report.Summary.Info, 2);

  std::ostringstream text;
  lintOptions opts;
  opts.format = "JSON";  // only "json" itself selects JSON
  opts.strict = true;
  // In strict mode HIGH issues turn into an error, but the report is still written in full, as the
  // next check shows. Severities are padded to the width of MEDIUM.
  EXPECT_EQ(writeLintReport(report, opts, text).message(), "check found 4 HIGH issue(s)");
  EXPECT_EQ(text.str(),
            "HIGH 4, MEDIUM 1, INFO 2\n\nHIGH   h3\nHIGH   h2\nHIGH   h1\nHIGH   h4\nMEDIUM m1\nINFO   i1\nINFO   i2\n"
            "ODD    o1\n");

  std::ostringstream empty;
  opts.format = "json";
  // strict is still set here; with no HIGH issue there is no error. The JSON keeps its zero counts
  // and an empty list rather than leaving them out.
  EXPECT_FALSE(writeLintReport(finalizeLintReport({}), opts, empty));
  EXPECT_EQ(empty.str(), "{\n  \"summary\": {\n    \"high\": 0,\n    \"medium\": 0,\n    \"info\": 0\n  },\n"
                         "  \"issues\": []\n}\n");
}

// One card on ds_old whose meta cannot be read, one metric chart whose dsInfo
// cannot be read, one readable card.
lintContext unreadableContext() {
  lintContext ctx;
  lintResource broken;
  broken.ID = "c1";
  broken.Name = "Broken";
  broken.Kind = "card";
  broken.UnreadableTexts = {{"card.meta", "not valid JSON"}};
  lintResource metric;
  metric.ID = "m1";
  metric.Name = "Metric";
  metric.Kind = "metricCard";
  // Settings stand before dsInfo here on purpose for the checks: the sorted report turns them
  // round, while the warnings keep this order.
  metric.UnreadableTexts = {{"card.settings", "blank"}, {"card.dsInfo", "JSON null"}};
  lintResource fine;
  fine.ID = "c2";
  fine.Kind = "card";
  for (lintResource* r : {&broken, &metric, &fine}) {
    ctx.resources[r->ID] = *r;
    ctx.resourceOrder.push_back(r->ID);
  }
  // The loop adds c1, m1, c2; sorting restores the ID order that an index has.
  std::sort(ctx.resourceOrder.begin(), ctx.resourceOrder.end());
  // Lets the metric check find the new metric in a snapshot, which gives its one INFO line.
  ctx.metricSnapshots = {{"metrics.js", {"m_new"}}};
  return ctx;
}

TEST(LintReportTest, UnreadableCardTextIsReportedNotPassedOver) {
  lintContext ctx = unreadableContext();
  lintOptions opts;
  opts.mode = "full";
  opts.from = "ds_old";
  opts.to = "ds_new";
  auto report = datasetSwitchReport(ctx, opts);
  ASSERT_TRUE(report.ok()) << report.error().message();
  std::ostringstream text;
  // strict is off and there are only MEDIUM issues, so writing returns no error. The readable c2
  // adds no line.
  ASSERT_FALSE(writeLintReport(*report, opts, text));
  EXPECT_EQ(text.str(),
            "HIGH 0, MEDIUM 3, INFO 0\n\n"
            "MEDIUM c1 card.meta cannot be read as a JSON object (not valid JSON); references in it were not checked\n"
            "MEDIUM m1 card.dsInfo cannot be read as a JSON object (JSON null); references in it were not checked\n"
            "MEDIUM m1 card.settings cannot be read as a JSON object (blank); references in it were not checked\n");
  // Issue 0 is c1 because equal severities are ordered by resource ID.
  EXPECT_EQ(json::writeCompact(report->Issues[0].toJSON()),
            R"({"severity":"MEDIUM","code":"CARD_TEXT_UNREADABLE","resourceId":"c1","resourceName":"Broken",)"
            R"("path":"card.meta","message":"c1 card.meta cannot be read as a JSON object (not valid JSON); )"
            R"(references in it were not checked","suggestion":"inspect this text of the card by hand before )"
            R"(switching","scopeReason":"changed","confidence":"medium"})");

  // The metric check reads only the metric charts' meta and dsInfo.
  opts.from = "m_old";
  // The same options are used again, still in full mode, but from and to now hold metric IDs.
  opts.to = "m_new";
  auto metricReport = metricSwitchReport(ctx, opts);
  ASSERT_TRUE(metricReport.ok()) << metricReport.error().message();
  std::ostringstream metricText;
  ASSERT_FALSE(writeLintReport(*metricReport, opts, metricText));
  // One MEDIUM is left of the three above: c1 is no metric chart, and the settings of m1 are not
  // among the texts this check reads.
  EXPECT_EQ(metricText.str(),
            "HIGH 0, MEDIUM 1, INFO 1\n\n"
            "MEDIUM m1 card.dsInfo cannot be read as a JSON object (JSON null); references in it were not checked\n"
            "INFO   metrics.js contains m_new\n");

  std::ostringstream warnings;
  // Needs no options and names every unreadable text, whatever the kind of card. It follows
  // resourceOrder and then the stored order of the texts, so settings of m1 come before its
  // dsInfo.
  warnUnreadableTexts(ctx, warnings);
  EXPECT_EQ(warnings.str(),
            "⚠ card c1 (Broken): card.meta cannot be read as a JSON object (not valid JSON); the datasets it names "
            "are not listed\n"
            "⚠ metricCard m1 (Metric): card.settings cannot be read as a JSON object (blank); the datasets it names "
            "are not listed\n"
            "⚠ metricCard m1 (Metric): card.dsInfo cannot be read as a JSON object (JSON null); the datasets it "
            "names are not listed\n");
}

}  // namespace
}  // namespace tv::refcheck
