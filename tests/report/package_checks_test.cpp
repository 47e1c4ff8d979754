// The office-document path check and the shared-string facts.
#include <gtest/gtest.h>

#include "report/package_checks.h"
#include "support/xlsx_fixture.h"

namespace tv::report {
namespace {

using namespace testsupport;

// Gives each test a fresh one-sheet workbook that passes the path check. The tests then replace,
// remove or add one part of their own copy, so an error can be put down to that single change.
std::vector<ZipPart> basic() {
  return workbookParts({{"Sheet1", "<sheetData/>"}});
}

// Takes the parts through a real file: they are packed as t.xlsx in dir, and the check then opens
// that path. An empty string means that no error came back. The file stays in dir under a name the
// test knows.
std::string verify(const TempDir& dir, const std::vector<ZipPart>& parts) {
  writeZip(dir.file("t.xlsx"), parts);
  Error e = verifyOfficeDocumentPath(dir.file("t.xlsx"));
  return e ? e.message() : "";
}

TEST(PackageChecksTest, OfficeDocumentPath) {
  TempDir dir;
  EXPECT_EQ(verify(dir, basic()), "");

  // A target with a leading slash counts from the package root, so /xl/workbook.xml names the same
  // part as the relative xl/workbook.xml and is accepted.
  auto rooted = basic();
  setPart(rooted, "_rels/.rels", packageRelsXML("/xl/workbook.xml"));
  EXPECT_EQ(verify(dir, rooted), "");

  struct Case {
    std::string rels;
    std::string want;
  };
  // The part name is compared with its letter case: xl/Workbook.xml is refused although only the W
  // differs. An external target is refused even when its path is the expected one.
  for (const Case& c : {
           Case{packageRelsXML("xl/Workbook.xml"),
                "package office document lives at non-default part xl/Workbook.xml; the toolchain's scanners cannot "
                "follow it — repackage the workbook at xl/workbook.xml"},
           Case{packageRelsXML("workbook.xml"),
                "package office document lives at non-default part workbook.xml; the toolchain's scanners cannot "
                "follow it — repackage the workbook at xl/workbook.xml"},
           Case{packageRelsXML("xl/workbook.xml", " TargetMode=\"External\""),
                "package office document relationship has target mode \"External\"; the workbook cannot be read "
                "faithfully"},
           Case{"<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>",
                "package has no office document relationship; the workbook cannot be located"},
           Case{"<Relationships><Relationship", "decode package relationships: XML syntax error on line 1: "},
       }) {
    auto parts = basic();
    setPart(parts, "_rels/.rels", c.rels);
    std::string got = verify(dir, parts);
    EXPECT_EQ(got.substr(0, c.want.size()), c.want);
    EXPECT_FALSE(got.empty());
  }

  auto noRels = basic();
  removePart(noRels, "_rels/.rels");
  EXPECT_EQ(verify(dir, noRels), "package has no _rels/.rels; the workbook cannot be located");

  // The added name differs from [Content_Types].xml only in letter case, yet it counts as a second
  // entry for the same part. The message gives the standard spelling.
  auto dup = basic();
  dup.push_back({"[content_types].XML", "x"});
  EXPECT_EQ(verify(dir, dup),
            "xlsx contains duplicate entries for [Content_Types].xml (aliases included); the package cannot be read "
            "faithfully");

  writeBytes(dir.file("plain.xlsx"), "plain text");
  // rfind with position 0 can match only at the start, so the result 0 means the message begins
  // with this prefix. What follows the path is left open.
  EXPECT_EQ(verifyOfficeDocumentPath(dir.file("plain.xlsx")).message().rfind("open xlsx " + dir.file("plain.xlsx") + ": ", 0),
            0u);
}

TEST(PackageChecksTest, PackageRelationshipsAreBounded) {
  TempDir dir;
  // Exactly 1 MiB is read; padding is white space after the root element.
  std::string rels = packageRelsXML();
  auto parts = basic();
  setPart(parts, "_rels/.rels", rels + std::string(1048576 - rels.size(), ' '));
  EXPECT_EQ(verify(dir, parts), "");

  // One byte over the limit. The message quotes the declared size, so this refusal rests on the
  // size in the archive's own records.
  setPart(parts, "_rels/.rels", rels + std::string(1048577 - rels.size(), ' '));
  EXPECT_EQ(verify(dir, parts),
            "package relationships part declares 1048577 bytes (limit 1048576); the package cannot be read safely");

  // Declares exactly 1 MiB but inflates past it.
  setPart(parts, "_rels/.rels", rels + std::string(2000000 - rels.size(), ' '));
  // Written without verify, because the declared size has to be patched between writing the file
  // and checking it. The declared 1048576 is within the limit, so the refusal must come from the
  // 2000000 bytes actually held.
  writeZip(dir.file("t.xlsx"), parts);
  patchDeclaredSize(dir.file("t.xlsx"), "_rels/.rels", 1048576);
  EXPECT_EQ(verifyOfficeDocumentPath(dir.file("t.xlsx")).message(),
            "package relationships part exceeds 1048576 bytes; the package cannot be read safely");

  // Declares less than it holds.
  patchDeclaredSize(dir.file("t.xlsx"), "_rels/.rels", 5000);
  // The same archive, patched a second time. It now declares 5000 bytes, well under the limit, and
  // the mismatch is reported as damage instead of as a part that is too large.
  EXPECT_EQ(verifyOfficeDocumentPath(dir.file("t.xlsx")).message(),
            "read package relationships: xlsx part _rels/.rels of " + dir.file("t.xlsx") +
                " is damaged (it holds more than the 5000 bytes it declares); the workbook is corrupt");
}

TEST(PackageChecksTest, SharedStringFacts) {
  TempDir dir;
  writeZip(dir.file("s.xlsx"),
           workbookParts({{"S", "<sheetData/>"}},
                         {"plain", "<si><r><t>a</t></r></si>", "<si><t>b</t><rPh><t>B</t></rPh></si>", "last"}));
  auto info = scanSharedStringsInfo(dir.file("s.xlsx"));
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(info->Count, 4);
  // The numbers are positions in the table, counted from 0. Item 1 has a formatted run; item 2 has
  // plain text with a phonetic run and is listed too.
  EXPECT_EQ(info->Rich, (std::set<int64_t>{1, 2}));

  // No table, or no workbook relationships at all: the empty record.
  writeZip(dir.file("none.xlsx"), basic());
  EXPECT_EQ(scanSharedStringsInfo(dir.file("none.xlsx"))->Count, 0);
  auto noRels = basic();
  removePart(noRels, "xl/_rels/workbook.xml.rels");
  writeZip(dir.file("norels.xlsx"), noRels);
  auto empty = scanSharedStringsInfo(dir.file("norels.xlsx"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->Count, 0);
  EXPECT_TRUE(empty->Rich.empty());

  struct Case {
    std::string rel;
    std::string want;
  };
  // Each case replaces the workbook's relationships with a single shared-strings one. Relative
  // targets are resolved against xl/, so strings.xml is reported as xl/strings.xml. The last case
  // names the default part, which basic() does not contain.
  const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
  for (const Case& c : {
           Case{"Target=\"strings.xml\"",
                "shared strings live at non-default part xl/strings.xml, which the xlsx library cannot read "
                "faithfully"},
           Case{"Target=\"sharedStrings.xml\" TargetMode=\"External\"",
                "shared strings relationship has target mode \"External\" and cannot be read from the package"},
           Case{"Target=\"sharedStrings.xml\"", "shared strings part xl/sharedStrings.xml is referenced but missing"},
       }) {
    auto parts = basic();
    setPart(parts, "xl/_rels/workbook.xml.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
            "Id=\"r9\" Type=\"" + type + "\" " + c.rel + "/></Relationships>");
    writeZip(dir.file("bad.xlsx"), parts);
    auto got = scanSharedStringsInfo(dir.file("bad.xlsx"));
    // The assertion stops the test before error() is read from a result that has none.
    ASSERT_FALSE(got.ok()) << c.want;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

}  // namespace
}  // namespace tv::report
