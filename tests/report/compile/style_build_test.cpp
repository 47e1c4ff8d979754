// Style objects into writer styles: the key readers and the registered
// cell formats as the styles part lists them.
#include <gtest/gtest.h>

#include "base/json/json.h"
#include "report/compile/style_build.h"
#include "support/report_workbook.h"
#include "xlsx/package.h"

namespace tv::report {
namespace {

using testsupport::reportObject;

// Flattens the border entries into one string of side:number:colour, with a space after each, in
// the order styleBorders gives them. A side entered twice therefore shows twice, a non-empty
// expectation ends in a space, and an empty string means that no entry was made.
std::string borders(const std::string& style) {
  std::string out;
  for (const xlsx::BorderSpec& b : styleBorders(reportObject(style))) {
    out += b.side + ":" + std::to_string(b.style) + ":" + b.color + " ";
  }
  return out;
}

// The styles part of a one-sheet workbook whose A1 carries the style.
std::string stylesPart(const std::string& style, std::string* error = nullptr) {
  xlsx::WorkbookWriter book;
  xlsx::SheetWriter* sheet = *book.addSheet("S");
  // A failure here does not stop the helper: the message goes to the caller's string, which gets
  // an empty text on success, and the book is still written and read back. A caller that passes no
  // string is not told of the error.
  Error e = applyStyle(book, *sheet, "A1", reportObject(style));
  if (error != nullptr) *error = e ? e.message() : "";
  auto pkg = xlsx::Package::openBytes(*book.bytes());
  for (const xlsx::Entry& entry : pkg->entries()) {
    if (entry.name == "xl/styles.xml") return *pkg->read(entry);
  }
  return "";
}

// Returns the first stretch from open to close with both markers kept: between("xaby", "a", "b")
// gives "ab". Without open the result is empty; without close it is the rest of the text.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
  size_t a = text.find(open);
  if (a == std::string::npos) return "";
  size_t b = text.find(close, a);
  return text.substr(a, b == std::string::npos ? std::string::npos : b + close.size() - a);
}

TEST(StyleBuildTest, Borders) {
  // A borderColor alone draws four thin sides. The borderTop object then adds a second top entry
  // that does not inherit the red: without a colour of its own it is black.
  EXPECT_EQ(borders(R"({"borderColor":"#ff0000","borderTop":{"style":"dashed"}})"),
            "left:1:FF0000 right:1:FF0000 top:1:FF0000 bottom:1:FF0000 top:3:000000 ");
  EXPECT_EQ(borders(R"({"border":{"style":"Thick","color":"#00ff00"}})"),
            "left:5:00FF00 right:5:00FF00 top:5:00FF00 bottom:5:00FF00 ");
  // An unknown style name drops the border rather than falling back to thin.
  EXPECT_EQ(borders(R"({"border":{"style":"wavy"}})"), "");
  EXPECT_EQ(borders(R"({"diagonalDown":true})"), "diagonalDown:1:000000 ");
  // The text "thin" where an object is expected adds nothing, while an empty object still asks for
  // a thin black side.
  EXPECT_EQ(borders(R"({"border":"thin","borderLeft":{}})"), "left:1:000000 ");
  // The last entry for a side counts in the written border.
  const std::string part = stylesPart(R"({"borderColor":"#ff0000","borderTop":{"style":"dashed"}})");
  EXPECT_NE(part.find("<border><left style=\"thin\"><color rgb=\"FFFF0000\"/></left><right style=\"thin\"><color "
                      "rgb=\"FFFF0000\"/></right><top style=\"dashed\"><color rgb=\"FF000000\"/></top><bottom "
                      "style=\"thin\"><color rgb=\"FFFF0000\"/></bottom><diagonal/></border>"),
            std::string::npos)
      << part;
}

// The readers take loosely typed JSON and answer with an empty text for what they cannot use. A
// colour may have spaces around it, a leading # or none, and six or eight digits in either case;
// five digits or a number are refused.
TEST(StyleBuildTest, KeyReaders) {
  json::Value t(true), f(false), dbl("DOUBLE"), wavy("wavy");
  EXPECT_EQ(underlineValue(&t), "single");
  EXPECT_EQ(underlineValue(&f), "");
  EXPECT_EQ(underlineValue(&dbl), "double");
  EXPECT_EQ(underlineValue(&wavy), "");
  json::Value c6(" #ff00aa "), c8("80ff00aa"), c5("#fffff"), n(5);
  EXPECT_EQ(colorValue(&c6), "FF00AA");
  EXPECT_EQ(colorValue(&c8), "80FF00AA");
  EXPECT_EQ(colorValue(&c5), "");
  EXPECT_EQ(colorValue(&n), "");
  // A key that is present and readable makes a font, even when it says false; an unreadable colour
  // or a blank family alone makes none.
  EXPECT_TRUE(styleFont(reportObject(R"({"bold":false})")).has_value());
  EXPECT_FALSE(styleFont(reportObject(R"({"fontColor":"#fffff"})")).has_value());
  EXPECT_FALSE(styleFont(reportObject(R"({"fontFamily":"  "})")).has_value());
  auto font = styleFont(reportObject(R"({"fontFamily":" 宋体 ","underline":"Double","strikeout":true,"fontSize":14})"));
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->family, "宋体");
  EXPECT_EQ(font->underline, "double");
  EXPECT_TRUE(font->strike);
  EXPECT_EQ(font->size, std::optional<double>(14));
}

TEST(StyleBuildTest, RegisteredFormats) {
  // indent 2.7 gives indent 2 and an alignment; indent 0 alone gives none.
  EXPECT_NE(stylesPart(R"({"indent":2.7})").find("applyAlignment=\"1\"><alignment indent=\"2\"/></xf>"),
            std::string::npos);
  // The single default entry shows that indent 0 registered no format of its own.
  EXPECT_EQ(between(stylesPart(R"({"indent":0})"), "<cellXfs", "</cellXfs>"),
            "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>");
  // A custom number format; an empty one is ignored.
  EXPECT_NE(stylesPart(R"({"numberFormat":"0.00%"})").find("<numFmt numFmtId=\"164\" formatCode=\"0.00%\"/>"),
            std::string::npos);
  EXPECT_EQ(stylesPart(R"({"numberFormat":""})").find("<numFmts"), std::string::npos);
  // Alignments in their canonical form; an unknown one is an error.
  EXPECT_NE(stylesPart(R"({"horizontalAlignment":"CENTER","verticalAlignment":"Top","wrapText":true})")
                .find("<alignment horizontal=\"center\" vertical=\"top\" wrapText=\"1\"/>"),
            std::string::npos);
  std::string error;
  // The styles part is of no interest here, so the result is dropped and the message alone is
  // checked.
  stylesPart(R"({"horizontalAlignment":"middle"})", &error);
  EXPECT_EQ(error,
            "horizontalAlignment must be one of left/center/right/fill/justify/centerContinuous/distributed/general, "
            "got \"middle\"");
  // A fill and a font of its own.
  const std::string part = stylesPart(R"({"backgroundColor":"#ffcc00","bold":true,"fontColor":"#123456"})");
  EXPECT_NE(part.find("<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFCC00\"/>"), std::string::npos);
  EXPECT_NE(part.find("<font><b/><sz val=\"11\"/><color rgb=\"FF123456\"/><name val=\"Calibri\"/>"), std::string::npos);
}

TEST(StyleBuildTest, EqualStylesShareANumber) {
  // Two styles are equal by what their keys read as: the key order and the # before the colour
  // make no difference between a and b, while c lacks the colour and gets another number.
  xlsx::WorkbookWriter book;
  auto a = newStyleID(book, reportObject(R"({"bold":true,"fontColor":"#ff0000"})"));
  auto b = newStyleID(book, reportObject(R"({"fontColor":"FF0000","bold":true})"));
  auto c = newStyleID(book, reportObject(R"({"bold":true})"));
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *c);
  // An object whose keys read as nothing still registers (the default format).
  auto empty = newStyleID(book, reportObject(R"({"fontColor":"#fffff"})"));
  EXPECT_EQ(*empty, 0);
}

}  // namespace
}  // namespace tv::report
