// The workbook model's JSON form: decoding with type errors, what is left
// out when writing, edit sheets.
#include <gtest/gtest.h>

#include "base/json/json.h"
#include "report/workbook.h"

namespace tv::report {
namespace {

// A failed parse is recorded with EXPECT_TRUE, because ASSERT_TRUE cannot be used in a function
// that returns a value. The caller then goes on with a default json::Value, so a decode failure
// reported after it may be no more than a consequence of bad test text.
json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << v.error().message();
  return v.ok() ? *v : json::Value();
}

TEST(WorkbookModelTest, DecodesEveryFieldAndWritesItBack) {
  const std::string text =
      R"({"templatePath":"base.xlsx","sheets":[{"name":"S","mode":"edit","operations":[)"
      R"({"op":"bindMetric","cell":"B3","field":{"view":"sales","name":"amount","kind":"metric"},)"
      R"("options":{"aggregate":"avg","sort":null},"style":{"bold":true},"block":"A3"},)"
      R"({"op":"setValue","cell":"A1","value":0},)"
      R"({"op":"setColumnWidth","column":"B:D","size":12.5},)"
      R"({"op":"setRowHidden","row":4,"formula":"","unknownKey":1}]}]})";
  auto wb = decodeWorkbook(parse(text));
  ASSERT_TRUE(wb.ok()) << wb.error().message();
  ASSERT_EQ(wb->Sheets.size(), 1u);
  const Sheet& s = wb->Sheets[0];
  ASSERT_EQ(s.Operations.size(), 4u);
  const Operation& bind = s.Operations[0];
  ASSERT_TRUE(bind.Field.has_value());
  EXPECT_EQ(bind.Field->View, "sales");
  EXPECT_EQ(bind.Field->Kind, "metric");
  EXPECT_EQ(bind.Block, "A3");
  // 12.5 has an exact binary form, so plain equality is enough for a double here.
  EXPECT_EQ(s.Operations[2].Size, 12.5);
  EXPECT_EQ(s.Operations[3].Row, 4);
  EXPECT_TRUE(wb->BaseDir.empty());

  // Empty fields are left out; a value of 0 is kept; null options stay as read.
  EXPECT_EQ(json::writeCompact(wb->toJSON()),
            R"({"templatePath":"base.xlsx","sheets":[{"name":"S","mode":"edit","operations":[)"
            R"({"op":"bindMetric","cell":"B3","field":{"view":"sales","name":"amount","kind":"metric"},)"
            R"("options":{"aggregate":"avg","sort":null},"style":{"bold":true},"block":"A3"},)"
            R"({"op":"setValue","cell":"A1","value":0},)"
            R"({"op":"setColumnWidth","column":"B:D","size":12.5},)"
            R"({"op":"setRowHidden","row":4}]}]})");
}

TEST(WorkbookModelTest, EmptyWorkbookWritesItsLists) {
  Workbook wb;
  // An empty Mode drops out of the output, while an operation list with nothing in it is still
  // written as []. The same holds one level up for a workbook without sheets.
  wb.Sheets.push_back(Sheet{"S", "", {}});
  EXPECT_EQ(json::writeCompact(wb.toJSON()), R"({"sheets":[{"name":"S","operations":[]}]})");
  EXPECT_EQ(json::writeCompact(Workbook{}.toJSON()), R"({"sheets":[]})");
}

TEST(WorkbookModelTest, WrongTypesFailTheDecode) {
  struct Case {
    const char* op;
    const char* want;
  };
  // Each message is matched as a substring, which leaves the text around the field's name free.
  // The value 1.5 fails for row, which takes integers, though size accepts 12.5 in the first test.
  for (const Case& c : {
           Case{R"({"op":"setRowHeight","row":"3"})", R"(field "row": expected integer, got string)"},
           Case{R"({"op":"setRowHeight","row":1.5})", R"(field "row")"},
           Case{R"({"op":"setRowHeight","size":"3"})", R"(field "size": expected number, got string)"},
           Case{R"({"op":"setValue","cell":3})", R"(field "cell": expected string, got number)"},
           Case{R"({"op":"bindDimension","field":"sales.region"})", R"(field "field")"},
           Case{R"({"op":"setValue","options":[1]})", R"(field "options")"},
       }) {
    // The std::string has to come first: + cannot join two raw character pointers.
    auto wb = decodeWorkbook(parse(std::string(R"({"sheets":[{"name":"S","operations":[)") + c.op + "]}]}"));
    ASSERT_FALSE(wb.ok()) << c.op;
    EXPECT_NE(wb.error().message().find(c.want), std::string::npos) << wb.error().message();
  }
}

TEST(WorkbookModelTest, NullMembersReadAsAbsent) {
  auto wb = decodeWorkbook(
      parse(R"({"sheets":[{"name":"S","operations":[{"op":"setValue","value":null,"field":null,"row":null}]}]})"));
  ASSERT_TRUE(wb.ok()) << wb.error().message();
  const Operation& op = wb->Sheets[0].Operations[0];
  EXPECT_FALSE(op.Value.has_value());
  EXPECT_FALSE(op.Field.has_value());
  // Null members are gone on writing, unlike a null inside options, which the first test expects
  // back.
  EXPECT_EQ(json::writeCompact(op.toJSON()), R"({"op":"setValue"})");
}

TEST(WorkbookModelTest, EditSheets) {
  // The mode matches after trimming and without regard to case, but as a whole: "edits" fails
  // although it begins with "edit".
  for (auto [mode, edit] : {std::pair{" Edit ", true}, std::pair{"EDIT", true}, std::pair{"edit", true},
                            std::pair{"add", false}, std::pair{"", false}, std::pair{"edits", false}}) {
    Sheet s;
    s.Mode = mode;
    EXPECT_EQ(s.editsExistingSheet(), edit) << "mode " << mode;
  }
}

// The sizes are pinned so that a key added or dropped by accident shows up; a deliberate change
// has to update the number here too.
TEST(WorkbookModelTest, ConstantTables) {
  EXPECT_EQ(styleKeys().size(), 21u);
  EXPECT_EQ(supportedAggregates().size(), 10u);
  EXPECT_EQ(borderStyleNames().at(6), "double");
  EXPECT_EQ(comparisonOperators().at("="), "==");
  EXPECT_EQ(expectedWorkbookRelTypes().size(), 6u);
  // FullMatch needs the pattern to cover the whole text, so Chinese names on both sides of the dot
  // have to be accepted.
  EXPECT_TRUE(RE2::FullMatch("销售.金额", patterns::dataFieldReference()));
}

}  // namespace
}  // namespace tv::report
