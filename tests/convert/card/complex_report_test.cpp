// Tests of the complex-report converter: the normalisation of data-source
// relations (views and columns by alias, name or ID, join types, connected
// groups, joined tables) and the checks of the record before its views.
#include "convert/card/complex_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "support/temp_dir.h"

namespace tv::convert {
namespace {

// A data view reduced to what the resolver needs: a card ID and a meta whose zone data lists the
// fields. The zoneData argument must be a complete JSON object.
payload::CardPayload view(const std::string& id, const std::string& zoneData) {
  payload::CardPayload p;
  p.Card.CdID = id;
  p.Card.setText(p.Card.Meta, std::string(R"({"chartMain":{"zoneData":)") + zoneData + "}}");
  return p;
}

// Five views behind the aliases a to e, with one resolver that both looks up views and columns and
// collects the joined tables. Because of the second role it carries state from one normalisation
// to the next.
class RelationsTest : public ::testing::Test {
 protected:
  // The resolver is handed the addresses of the fixture's members, so they must stay in place
  // while it is used. The alias " a " is padded on purpose: the tests refer to it as "a".
  void SetUp() override {
    resolver_.addView(" a ", &a_);
    resolver_.addView("b", &b_);
    resolver_.addView("c", &c_);
    resolver_.addView("d", &d_);
    // Gives e's dataset the column name Berth, which the view's own zone data does not contain. It
    // is set before the view is added, so the resolver has it however early it reads the dataset
    // info.
    e_.Card.DsInfo = std::string(R"({"columns":[{"fdId":"f_berth","name":"Berth","alias":"berth_no"}]})");
    resolver_.addView("e", &e_);
  }
  // The normalised relations of a report, or the error.
  std::string normalized(const std::string& relations) {
    // Only the raw relations are set, as nothing else of the report is needed. The text must be
    // valid JSON because the parse result is dereferenced unchecked. Named groups also leave their
    // joined tables in resolver_.
    runtime::ComplexReportProResult r;
    r.Raw.set("dataSourceRelations", *json::parse(relations));
    Result<json::Array> out = normalizeDataSourceRelations(r, resolver_);
    return out ? json::write(json::Value(*out)) : "error: " + out.error().message();
  }

  // The field can be reached in four ways: by the key ka, the ID f_region, the name Region and the
  // alias Area. Each of them normalises to ka.
  payload::CardPayload a_ = view("A1", R"({"row":[{"key":"ka","fdId":"f_region","name":"Region","alias":"Area"}]})");
  // The second field has an empty key. It can be found by name but cannot be joined on, which
  // gives the error for a column without a zone key.
  payload::CardPayload b_ = view("B1", R"({"row":[{"key":"kb","fdId":"f_region","name":"Region"},)"
                                       R"({"key":"","name":"Keyless"}]})");
  payload::CardPayload c_ = view("C1", R"({"row":[{"key":"kc","name":"Region"}]})");
  payload::CardPayload d_ = view("D1", R"({"row":[{"key":"kd","name":"Region"}]})");
  // A field its dataset calls Berth, held under its alias.
  payload::CardPayload e_ = view("E1", R"({"row":[{"key":"ke","fdId":"f_berth","name":"berth_no","alias":"berth_no"}]})");
  // Declared after the views it points to, so it is destroyed before them.
  relationResolver resolver_;
};

// Each case goes from a list of relations to either its normalised form, with card IDs and zone
// keys in place of aliases and names, or the first error with the position at which it was found.
TEST_F(RelationsTest, RelationListsAndGroups) {
  // The object is left open on purpose: each case appends further members, or only the closing
  // brace.
  const std::string ab = R"({"leftId":"a","rightId":"b","leftColumnKey":"Region","rightColumnKey":"Region")";
  struct Case {
    const char* what;
    std::string input;
    std::string want;
  };
  // Some outcomes that surprise: a joinType that is no string (7) counts as absent and becomes
  // LEFT_OUTER, while the unknown text "cross" is an error. Sales gets no suggestion because no
  // column is near it, but Regoin does. The table name with invisible characters around "a" still
  // collides with the alias a, and the message shows those characters escaped.
  const Case cases[] = {
      {"views by alias or ID, columns by key, name, alias or ID; join type defaults",
       "[[" + ab + R"(}, {"leftId":"B1","rightId":" c ","leftColumnKey":"f_region","rightColumnKey":"kc",)" +
           R"("joinType":7}]])",
       R"([[{"joinType":"LEFT_OUTER","leftColumnKey":"ka","leftId":"A1","rightColumnKey":"kb","rightId":"B1"},)"
       R"({"joinType":"LEFT_OUTER","leftColumnKey":"kb","leftId":"B1","rightColumnKey":"kc","rightId":"C1"}]])"},
      {"a lower-case join type with blanks", "[[" + ab + R"(,"joinType":" inner "}]])",
       R"([[{"joinType":"INNER","leftColumnKey":"ka","leftId":"A1","rightColumnKey":"kb","rightId":"B1"}]])"},
      {"a group with its table and selected columns; extra keys dropped",
       R"([{"tableName":" t ","x":1,"selectedCols":[{"viewId":"a","key":"Area","name":" "}],"relations":[)" + ab +
           R"(,"extra":true}]}])",
       R"([{"relations":[{"joinType":"LEFT_OUTER","leftColumnKey":"ka","leftId":"A1","rightColumnKey":"kb",)"
       R"("rightId":"B1"}],"selectedCols":[{"key":"ka","name":"","viewId":"A1"}],"tableName":"t"}])"},
      {"selectedCols null counts as absent", R"([{"selectedCols":null,"relations":[)" + ab + "}]}]",
       R"([{"relations":[{"joinType":"LEFT_OUTER","leftColumnKey":"ka","leftId":"A1","rightColumnKey":"kb",)"
       R"("rightId":"B1"}]}])"},
      {"two groups need not be joined to each other",
       "[[" + ab + R"(}], [{"leftId":"c","rightId":"d","leftColumnKey":"Region","rightColumnKey":"Region"}]])",
       R"([[{"joinType":"LEFT_OUTER","leftColumnKey":"ka","leftId":"A1","rightColumnKey":"kb","rightId":"B1"}],)"
       R"([{"joinType":"LEFT_OUTER","leftColumnKey":"kc","leftId":"C1","rightColumnKey":"kd","rightId":"D1"}]])"},
      {"a column by the name its dataset gives it, though the view holds it under its alias",
       R"([{"tableName":"berths","selectedCols":[{"viewId":"e","key":"Berth"}],"relations":[{"leftId":"e",)"
       R"("rightId":"b","leftColumnKey":"Berth","rightColumnKey":"Region"}]}])",
       R"([{"relations":[{"joinType":"LEFT_OUTER","leftColumnKey":"ke","leftId":"E1","rightColumnKey":"kb",)"
       R"("rightId":"B1"}],"selectedCols":[{"key":"ke","name":"","viewId":"E1"}],"tableName":"berths"}])"},
      {"one group must be connected",
       "[[" + ab + R"(}, {"leftId":"c","rightId":"d","leftColumnKey":"Region","rightColumnKey":"Region"}]])",
       "error: dataSourceRelations[0]: relations do not connect all joined data views into one graph; the backend "
       "rejects disconnected relation groups"},
      {"neither group nor list", "[[" + ab + "}], null]",
       "error: dataSourceRelations[1] must be a relation group object or a legacy relation array"},
      {"an empty list", "[[]]", "error: dataSourceRelations[0]: relations must not be empty"},
      {"a relation that is no object", "[[1]]", "error: dataSourceRelations[0]: relations[0] must be an object"},
      {"an unknown view", R"([[{"leftId":"x","rightId":"b"}]])",
       R"(error: dataSourceRelations[0]: relations[0].leftId: unknown data view "x")"},
      {"a missing view", R"([[{"leftId":"a"}]])",
       "error: dataSourceRelations[0]: relations[0].rightId: view reference is empty"},
      {"a view joined with itself", R"([[{"leftId":"a","rightId":"A1"}]])",
       "error: dataSourceRelations[0]: relations[0] joins data view A1 with itself"},
      {"an unknown column: the view by its alias", R"([[{"leftId":"A1","rightId":"b","leftColumnKey":"Sales"}]])",
       R"(error: dataSourceRelations[0]: relations[0].leftColumnKey: unknown column "Sales" in data view "a")"},
      {"a misspelt column: the nearest by name or alias",
       R"([[{"leftId":"a","rightId":"b","leftColumnKey":"Region","rightColumnKey":"Regoin"}]])",
       R"(error: dataSourceRelations[0]: relations[0].rightColumnKey: unknown column "Regoin" in data view "b" )"
       R"(— did you mean "Region"?)"},
      {"a column without a key", R"([[{"leftId":"a","rightId":"b","leftColumnKey":"ka","rightColumnKey":"Keyless"}]])",
       R"(error: dataSourceRelations[0]: relations[0].rightColumnKey: column "Keyless" in data view B1 has no )"
       "zone key"},
      {"an unknown join type", "[[" + ab + R"(,"joinType":"cross"}]])",
       R"(error: dataSourceRelations[0]: relations[0].joinType "cross" is not one of INNER, LEFT_OUTER, )"
       "RIGHT_OUTER, OUTER"},
      {"a group without relations", R"([{"tableName":"t"}])",
       "error: dataSourceRelations[0]: relation group requires a relations array"},
      {"selectedCols not a list", R"([{"selectedCols":{},"relations":[)" + ab + "}]}]",
       "error: dataSourceRelations[0]: selectedCols must be an array"},
      {"a selected column of an unknown view", R"([{"selectedCols":[{"viewId":"z"}],"relations":[)" + ab + "}]}]",
       R"(error: dataSourceRelations[0]: selectedCols[0].viewId: unknown data view "z")"},
      {"a table named like an alias", R"([{"tableName":"\u200ba\ufeff","relations":[)" + ab + "}]}]",
       "error: dataSourceRelations[0]: relation group tableName \"\\u200ba\\ufeff\" collides with a data view "
       "alias"},
      {"a table named twice",
       R"([{"tableName":"t","relations":[)" + ab + R"(}]},{"tableName":" t","relations":[)" + ab + "}]}]",
       R"(error: dataSourceRelations[1]: duplicate relation group tableName "t")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this copy and the restore below, names would leak between cases. The table "t" from
    // the group case would still be registered when the last case runs, and its duplicate error
    // would then be reported for group 0 instead of group 1.
    const relationResolver before = resolver_;  // joined tables start empty for each case
    EXPECT_EQ(normalized(c.input), c.want);
    resolver_ = before;
  }
}

// The columns of a joined table: the given names, else the fields' aliases
// or names; a table that selects nothing accepts every column.
TEST_F(RelationsTest, JoinedTables) {
  // Both groups join the same two views. That is allowed, since only the table names have to
  // differ.
  const std::string rel = R"("relations":[{"leftId":"a","rightId":"b","leftColumnKey":"ka","rightColumnKey":"kb"}])";
  // Searching backwards from position 0 can match only at the very start, so npos means that the
  // result does not begin with "error".
  ASSERT_EQ(normalized(R"([{"tableName":"t1",)" + rel +
                       R"(,"selectedCols":[{"viewId":"a","key":"ka"},{"viewId":"b","key":"kb","name":"N"}]},)"
                       R"({"tableName":"t2",)" + rel + "}]")
                .rfind("error", 0),
            std::string::npos);
  // The tables are read from the resolver, where the call above left them; the normalised JSON is
  // not looked at further.
  const report::JoinedTables& joined = resolver_.joinedTables();
  ASSERT_EQ(joined.size(), 2u);
  // Column ka has no given name, so it takes the field's alias Area ahead of its name Region.
  // Column kb uses the given name N.
  EXPECT_EQ(joined.at("t1").Columns, (std::set<std::string>{"Area", "N"}));
  // Each selected column by the view's alias, its zone key and its name; the
  // views the group joins by alias.
  ASSERT_EQ(joined.at("t1").Selected.size(), 2u);
  // The entries follow the order of selectedCols, so index 1 is the column of view b. The view is
  // recorded by its alias and not by its card ID B1.
  EXPECT_EQ(joined.at("t1").Selected[1].View, "b");
  EXPECT_EQ(joined.at("t1").Selected[1].Key, "kb");
  EXPECT_EQ(joined.at("t1").Selected[1].Name, "N");
  EXPECT_EQ(joined.at("t1").Views, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(joined.at("t2").Columns.empty());
}

// Tests the graph check by itself: the first argument lists the views and the second the pairs
// joined by relations.
TEST(RelationGraphTest, Connected) {
  // A group without views does not count as connected.
  EXPECT_FALSE(relationGraphConnected({}, {}));
  // The direction of a pair does not matter: c is reached from a through b, although the second
  // pair is written from c to b.
  EXPECT_TRUE(relationGraphConnected({"a", "b", "c"}, {{"a", "b"}, {"c", "b"}}));
  EXPECT_FALSE(relationGraphConnected({"a", "b", "c", "d"}, {{"a", "b"}, {"c", "d"}}));
  // The pair d to a links the two halves that the case above leaves apart.
  EXPECT_TRUE(relationGraphConnected({"a", "b", "c", "d"}, {{"a", "b"}, {"c", "d"}, {"d", "a"}}));
}

// The record's own checks come first, each ending the conversion.
TEST(ComplexReportPayloadTest, RecordChecks) {
  // A record, the ID passed for the report, and the start of the expected message.
  struct Case {
    const char* record;
    const char* id;
    std::string message;
  };
  // Several records break more than one rule, which fixes the order of the checks. The first four
  // have no data views either, yet they report the card ID, the version, the gcVersion and the
  // template source, so all of these are checked before the views.
  const Case cases[] = {
      {R"({"templatePath":"t.xlsx"})", " ", "complex report requires an explicit card ID"},
      {R"({"templatePath":"t.xlsx","templateVersion":-1})", "r", "templateVersion must be non-negative"},
      {R"({"templatePath":"t.xlsx","gcVersion":"NEW"})", "r", "gcVersion must be new or old"},
      {R"({"templatePath":"  "})", "r", "set exactly one template source: templatePath or workbook"},
      {R"({"templatePath":"t.xlsx","workbook":{"sheets":[]}})", "r",
       "set exactly one template source: templatePath or workbook"},
      {R"({"templatePath":"t.xlsx"})", "r", "complex report requires at least one data view"},
      {R"({"templatePath":"t.xlsx","dataViews":[{"alias":" "}]})", "r", "data view[0] alias is empty"},
      {R"({"templatePath":"t.xlsx","dataViews":[{"alias":"v"}]})", "r",
       R"(data view "v" must contain exactly one card or attachedCard)"},
      {R"({"templatePath":"t.xlsx","dataViews":[{"alias":"v","card":{"chartType":"DATA_GRID","cardId":" "}}]})",
       "r", R"(data view "v" requires an explicit child card ID)"},
      {R"({"templatePath":"t.xlsx","dataViews":[{"alias":"v","card":{"chartType":"NO_SUCH","cardId":"c"}}]})",
       "r", R"(build data view "v": )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    runtime::ComplexReportProResult r;
    // The record must decode without an error, so that the failure tested below comes from the
    // conversion itself.
    ASSERT_FALSE(runtime::decodeJSON(*json::parse(c.record), r));
    Result<ComplexReportPayloadResult> out = ComplexReportProResultToPayload(r, c.id, {}, {});
    ASSERT_FALSE(out.ok());
    // Only the start is compared, because the last case goes on with the error of the child card's
    // own conversion. For the others this means that text after the expected message would not be
    // noticed.
    EXPECT_EQ(out.error().message().substr(0, c.message.size()), c.message);
  }
}

}  // namespace
}  // namespace tv::convert

namespace tv::convert {
namespace {

// A base report is loaded from a file holding a server-style response. The test covers which
// reports are accepted, which members are kept and from where a file may be read.
TEST(ComplexReportBaseTest, LoadsOnlyProReports) {
  testsupport::TempDir dir;
  // The backslashes are part of the raw string: this text is placed inside a JSON string in
  // base(), so its quotes must already be escaped.
  const std::string meta =
      R"({\"subType\":\"COMPLEX_REPORT\",\"props\":{\"version\":\"%s\"}})";
  // Replaces the two characters of %s with the version, then wraps the meta in the response. Both
  // files are thus the same except for the version.
  auto base = [&](const std::string& version) {
    std::string m = meta;
    m.replace(m.find("%s"), 2, version);
    return R"({"response":{"card":{"cdId":"r1","domId":"d","uId":"u","cdType":10,"name":"R","pgId":"p",)"
           R"("displayType":3,"meta":")" + m + R"("}}})";
  };
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is loaded.
  std::ofstream(dir.file("pro.json")) << base("COMPLEX_REPORT_PRO");
  std::ofstream(dir.file("old.json")) << base("V1");
  // The padded name is trimmed and then taken relative to the directory given as the last
  // argument.
  Result<payload::CardPayload> pro = LoadComplexReportProBasePayload(" pro.json ", {}, dir.path());
  ASSERT_TRUE(pro.ok()) << pro.error().message();
  EXPECT_EQ(pro->Card.CdID, "r1");
  // The file does have a pgId and a displayType; loading it as a base drops both, while the card
  // ID is kept.
  EXPECT_FALSE(pro->Card.PgID.present());
  EXPECT_FALSE(pro->Card.DisplayType.present());
  EXPECT_EQ(LoadComplexReportProBasePayload("old.json", {}, dir.path()).error().message(),
            "base card r1 is not COMPLEX_REPORT_PRO");
  EXPECT_EQ(LoadComplexReportProBasePayload("  ", {}, dir.path()).error().message(),
            "complex report basePath is empty");
  // A base outside the script directory is not read.
  std::filesystem::create_directories(dir.file("sub"));
  // The path leads to the very file that loaded above, so neither a missing file nor a wrong
  // version can explain the failure: only its place outside sub can.
  Result<payload::CardPayload> outside = LoadComplexReportProBasePayload("../pro.json", {}, dir.file("sub"));
  ASSERT_FALSE(outside.ok());
  // The error is tested by its kind and not by its text, so callers can tell this refusal from
  // other read errors.
  EXPECT_TRUE(files::isOutsideDir(outside.error())) << outside.error().message();
}

}  // namespace
}  // namespace tv::convert
