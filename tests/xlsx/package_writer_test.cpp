// The package writer and the picture sniffing.
#include <gtest/gtest.h>

#include "xlsx/image_info.h"
#include "xlsx/package.h"
#include "xlsx/package_writer.h"
#include "xlsx/workbook_reader.h"
#include "xlsx/workbook_writer.h"

namespace tv::xlsx {
namespace {

TEST(PackageWriterTest, WritesPartsInOrderAndReadsBack) {
  PackageWriter w;
  w.add("b.xml", "<b/>");
  w.add("a/c.txt", std::string(100000, 'x'));
  auto bytes = w.bytes();
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  auto again = w.bytes();
  // Asking for the bytes does not use up the writer, and both calls must agree byte for byte, so
  // nothing that changes between calls may enter the archive.
  EXPECT_EQ(*bytes, *again);
  auto pkg = Package::openBytes(*bytes);
  ASSERT_TRUE(pkg.ok());
  ASSERT_EQ(pkg->entries().size(), 2u);
  EXPECT_EQ(pkg->entries()[0].name, "b.xml");
  EXPECT_EQ(*pkg->read(pkg->entries()[1]), std::string(100000, 'x'));
  EXPECT_LT(bytes->size(), 2000u);  // deflated

  // A repeated name surfaces when the bytes are requested, not at the second add(), so a caller
  // has to check the result of bytes().
  PackageWriter twice;
  twice.add("a", "1");
  twice.add("a", "2");
  EXPECT_EQ(twice.bytes().error().message(), "write package: part a added twice");
}

TEST(PackageWriterTest, SniffsPictures) {
  // The length is given because the literal contains zero bytes. Width and height are big-endian
  // at offsets 16 and 20: 00 00 01 00 is 256 and 00 00 00 20 is 32.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x01\0\0\0\0\x20", 24);
  auto p = sniffImage(png);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->extension, "png");
  EXPECT_EQ(p->width, 256);
  EXPECT_EQ(p->height, 32);
  // GIF stores its sizes low byte first, right after the six-byte signature: 10 00 is 16.
  auto g = sniffImage(std::string("GIF89a\x10\0\x08\0", 10));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->width, 16);
  EXPECT_EQ(g->height, 8);
  // A JPEG with an APP0 segment before its frame header.
  const std::string jpeg("\xFF\xD8\xFF\xE0\0\x04" "ab\xFF\xC0\0\x11\x08\0\x30\0\x40\x03", 18);
  // The APP0 length of 4 includes its own two bytes, so "ab" is skipped and FF C0 comes next. The
  // frame header gives height before width: 00 30 is 48, 00 40 is 64.
  auto j = sniffImage(jpeg);
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(j->extension, "jpeg");
  EXPECT_EQ(j->width, 64);
  EXPECT_EQ(j->height, 48);
  EXPECT_FALSE(sniffImage("BM not a picture").has_value());
  // Twenty bytes end before the PNG height, and ten bytes end right after the JPEG frame marker. A
  // picture whose size cannot be read is not recognised.
  EXPECT_FALSE(sniffImage(png.substr(0, 20)).has_value());
  EXPECT_FALSE(sniffImage(jpeg.substr(0, 10)).has_value());
}

TEST(WorkbookWriterTest, SheetNamesAndCells) {
  WorkbookWriter book;
  EXPECT_EQ(book.bytes().error().message(), "a workbook needs at least one sheet");
  ASSERT_TRUE(book.addSheet("Sales").ok());
  EXPECT_EQ(book.addSheet("SALES").error().message(),
            "sheet name \"SALES\" is already used (sheet names are compared without regard to letter case)");
  // The long name has 32 characters, one above the limit. A quote is refused at either end of a
  // name but allowed inside, as in O'Brien below.
  for (const char* bad : {"", "'quoted'", "ab'", "'ab", "a:b", "1234567890123456789012345678901x", "a\x01" "b",
                          "a\xEF\xBF\xBF"}) {
    EXPECT_FALSE(book.addSheet(bad).ok()) << bad;
  }
  SheetWriter* s = book.sheet("sales");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->setString("XFE1", "x").message(), "invalid cell name \"XFE1\"");
  // An Error tests true when it holds a failure, so EXPECT_FALSE means that the call succeeded.
  EXPECT_FALSE(s->setString("xfd1048576", "corner"));
  EXPECT_FALSE(s->setString("A1", std::string("a\x01" "b <&> ", 8)));
  EXPECT_FALSE(s->merge("B2:B2"));  // a single cell merges nothing
  // U+FFFE and U+FFFF, which XML cannot carry either, wherever text goes.
  EXPECT_FALSE(s->setString("A2", "\xEF\xBF\xBE_x0041_"));
  s->setOddHeader("h\xEF\xBF\xBF\r_x0041_");
  auto pkg = Package::openBytes(*book.bytes());
  ASSERT_TRUE(pkg.ok());
  // Both strings stay empty if their part is absent, and the searches below then fail.
  std::string shared, sheet;
  for (const Entry& e : pkg->entries()) {
    if (e.name == "xl/sharedStrings.xml") shared = *pkg->read(e);
    if (e.name == "xl/worksheets/sheet1.xml") sheet = *pkg->read(e);
  }
  // The trailing blank is what brings xml:space="preserve"; the next text has none and goes
  // without it.
  EXPECT_NE(shared.find("<si><t xml:space=\"preserve\">a_x0001_b &lt;&amp;&gt; </t></si>"), std::string::npos) << shared;
  EXPECT_NE(shared.find("<si><t>_xFFFE__x005F_x0041_</t></si>"), std::string::npos) << shared;
  EXPECT_NE(sheet.find("<oddHeader>h_xFFFF__x000D__x005F_x0041_</oddHeader>"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("<mergeCells"), std::string::npos);
  // The cell was named in lower case above and is stored in upper case.
  EXPECT_NE(sheet.find("<c r=\"XFD1048576\" t=\"s\">"), std::string::npos);
}

// A sheet name is stored as cell texts are: text that reads like an escape
// keeps its underscore escaped, so a reader that decodes escapes gets the
// name as it was written; the text of a formula naming the sheet is left
// as it stands.
TEST(WorkbookWriterTest, SheetNamesThatReadLikeEscapesComeBackAsWritten) {
  // The tab is stored as &#9; because an XML parser turns a raw tab in an attribute value into a
  // blank.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"a_x0041_b", "a_x005F_x0041_b"},
      {"_x00e9__x4E2D_", "_x005F_x00e9__x005F_x4E2D_"},
      {"a_x41_b_xZZZZ_", "a_x41_b_xZZZZ_"},  // no escape: kept
      {"O'Brien & <Co>", "O'Brien &amp; &lt;Co&gt;"},
      {"tab\there", "tab&#9;here"},
  };
  WorkbookWriter book;
  for (const auto& [name, stored] : names) ASSERT_TRUE(book.addSheet(name).ok()) << name;
  book.setDefinedName("_xlnm.Print_Titles", 0, "'a_x0041_b'!$1:$2");
  auto bytes = book.bytes();
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  auto pkg = Package::openBytes(*bytes);
  ASSERT_TRUE(pkg.ok());
  std::string workbook;
  for (const Entry& e : pkg->entries()) {
    if (e.name == "xl/workbook.xml") workbook = *pkg->read(e);
  }
  std::string sheets;
  for (size_t i = 0; i < names.size(); ++i) {
    // sheetId and rId count from 1, while localSheetId below counts from 0: both name the first
    // sheet here.
    sheets += "<sheet name=\"" + names[i].second + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId" +
              std::to_string(i + 1) + "\"/>";
  }
  EXPECT_NE(workbook.find("<sheets>" + sheets + "</sheets><definedNames><definedName name=\"_xlnm.Print_Titles\" "
                          "localSheetId=\"0\">'a_x0041_b'!$1:$2</definedName></definedNames>"),
            std::string::npos)
      << workbook;
  auto index = indexZipEntries(*pkg);
  ASSERT_TRUE(index.ok());
  // The index is built before the package is moved from; neither may be used afterwards.
  auto read = WorkbookReader::fromIndexed(std::move(*pkg), std::move(*index));
  ASSERT_TRUE(read.ok()) << read.error().message();
  std::vector<std::string> want;
  for (const auto& [name, stored] : names) want.push_back(name);
  EXPECT_EQ(read->sheetNames(), want);
}

}  // namespace
}  // namespace tv::xlsx
