// Every setting of the style parts, read back from a styles part: each one
// either becomes a style key, or its cell is named as lossy. The table of
// cases covers every setting the readers know, so a setting added to the
// readers without a case here fails the coverage check.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "report/decompile/decompile.h"
#include "report/decompile/package_model.h"
#include "report/decompile/style_settings.h"

namespace tv::report {
namespace {

// The parts of a styles part around one cell format (cellXfs[1]) and one
// differential format (dxfs[0]).
struct Parts {
  // When set, this becomes a font entry of its own and isn't merged with the default one. A case
  // that gives only an underline therefore has no size or name in its font.
  std::string font;        // the children of the format's font ("" for the default font)
  std::string fill;        // the children of its fill ("" for none)
  // Whole element rather than children, because diagonalUp, diagonalDown and outline are
  // attributes of the border element itself and a case must be able to set them.
  std::string border;      // its whole border element ("" for none)
  // Pasted into the start tag after numFmtId, fontId, fillId, borderId and xfId, so it must not
  // repeat any of these: a duplicate attribute makes the XML malformed.
  std::string xfAttrs;     // more attributes of the format
  std::string xfChildren;  // its children
  // An id from 164 up is a custom format and needs its numFmt element in numFmts; the cases with
  // 14 and 5 rely on built-in ids and give none.
  int numFmtId = 0;
  std::string numFmts;     // numFmt elements
  // The first xf here lands at cellStyleXfs[1], since Normal's format already holds index 0. The
  // xfId of a cellStyle in cellStyles has to count from there.
  std::string styleXfs;    // formats of named styles after Normal's
  std::string cellStyles;  // named styles after Normal
  // A non-empty value also switches what the test checks: the case is then judged by dxfs[0]
  // alone, and cellXfs[1] is not looked at.
  std::string dxf;         // the children of dxfs[0] ("" for none)
  // May point past the formats that exist: the case with 3 has no such format and expects the
  // style to be named by its position, as cellStyleXfs[3].
  int xfId = 0;            // the format's named style (0 is Normal)
};

// Builds the styles part by pasting the fragments in as they are, with no escaping, so each must
// already be valid XML. Sections that a case leaves empty are either dropped or hold just the
// fixed entries, and the ids in the case's xf are worked out from which fragments are set.
std::string stylesXML(const Parts& p) {
  std::string x = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  if (!p.numFmts.empty()) x += "<numFmts>" + p.numFmts + "</numFmts>";
  // Font 0 is the default that the case's format is measured against. A case's font that repeats
  // Calibri or size 11 yields no fontFamily or fontSize key, while size 14 Arial yields both.
  x += "<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font>";
  if (!p.font.empty()) x += "<font>" + p.font + "</font>";
  // Spreadsheet files reserve the first two fills for none and gray125, so both are written out
  // and a case's own fill gets index 2, not 1.
  x += "</fonts><fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>";
  if (!p.fill.empty()) x += "<fill>" + p.fill + "</fill>";
  x += "</fills><borders><border/>" + p.border + "</borders>";
  x += "<cellStyleXfs><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>" + p.styleXfs + "</cellStyleXfs>";
  // cellXfs[0] is the plain default format. It has to come first so that the format under test is
  // always cellXfs[1], the index the test reads.
  x += "<cellXfs><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
  // Each id follows from the entries written above: with only a border set, the xf gets fontId 0,
  // fillId 0 and borderId 1. Adding a fixed font, fill or border above means changing the matching
  // number here.
  x += "<xf numFmtId=\"" + std::to_string(p.numFmtId) + "\" fontId=\"" + (p.font.empty() ? "0" : "1") +
       "\" fillId=\"" + (p.fill.empty() ? "0" : "2") + "\" borderId=\"" + (p.border.empty() ? "0" : "1") +
       "\" xfId=\"" + std::to_string(p.xfId) + "\" " + p.xfAttrs + ">" + p.xfChildren + "</xf></cellXfs>";
  x += "<cellStyles><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>" + p.cellStyles + "</cellStyles>";
  if (!p.dxf.empty()) x += "<dxfs><dxf>" + p.dxf + "</dxf></dxfs>";
  return x + "</styleSheet>";
}

// What a differential format was read into, and what it leaves uncarried.
std::string describeDxf(const styleRecord& r) {
  // Parts are listed in this fixed order, not in the order of the XML. The full dxf case writes
  // numFmt second, yet its description ends with "numFmt 0.0".
  std::vector<std::string> parts;
  if (r.font) parts.push_back("font");
  if (r.fill) parts.push_back("fill");
  if (!r.borders.empty()) parts.push_back("border");
  if (r.alignment) parts.push_back("alignment");
  if (r.protection) parts.push_back("protection");
  if (r.customNumFmt) parts.push_back("numFmt " + *r.customNumFmt);
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
  // Uncarried settings follow the parts, each after "; ", so they can't be mistaken for a part
  // that was read: "font; font outline; dxf extLst" is one part and two leftovers.
  for (const std::string& u : r.uncarried) out += "; " + u;
  return out;
}

// One row of the table: the XML fragments to read and the exact result they must give. Rows are
// filled by position, and the designated initialisers inside parts must keep the order in which
// Parts declares its fields.
struct Case {
  // These names are taken at their word: the test adds them to the covered set without looking
  // into parts. Whoever edits a row has to keep the list true to the XML beside it.
  std::vector<std::string> covers;  // "element@attribute" or "element>child", as the settings table lists them
  Parts parts;
  // Compared as text, so the JSON must match to the character: no spaces, and keys in alphabetical
  // order, as in horizontalAlignment, indent, verticalAlignment, wrapText.
  std::string keys;                 // the style keys of cellXfs[1] ("none"), or the dxf's description
  // Order counts as well as wording, because the whole vector is compared. Several unlisted
  // settings of one format share a single text, with their names in parentheses.
  std::vector<std::string> lossy;   // the lossy texts of cellXfs[1], sheet S cell A1
};

const char* const kUses = "sheet S cell A1 uses ";

std::vector<Case> cases() {
  // Wraps the usual wording, so "a gradient fill" becomes "sheet S cell A1 uses a gradient fill
  // the DSL cannot express". The font charset text says "pins" instead of "uses" and is therefore
  // spelled out in full in its case.
  auto lossy = [](const std::string& what) { return std::string(kUses) + what + " the DSL cannot express"; };
  // Four equal thin red sides. The expected result is the single key borderColor, whereas a border
  // on one side only is expected as a key for that side, such as borderTop with its style.
  const std::string box =
      "<border><left style=\"thin\"><color rgb=\"FFFF0000\"/></left><right style=\"thin\"><color rgb=\"FFFF0000\"/>"
      "</right><top style=\"thin\"><color rgb=\"FFFF0000\"/></top><bottom style=\"thin\"><color rgb=\"FFFF0000\"/>"
      "</bottom><diagonal/></border>";
  // Many settings have a pair of rows, one switched on and one written out but off, such as
  // quotePrefix 1 and 0. The second kind proves that a setting merely being present is not
  // reported as lossy.
  return {
      // Cell formats.
      {{"xf@numFmtId"}, {.numFmtId = 14}, R"({"numberFormat":"m/d/yy"})", {}},
      {{"xf@numFmtId", "numFmt@numFmtId", "numFmt@formatCode"},
       {.numFmtId = 164, .numFmts = "<numFmt numFmtId=\"164\" formatCode=\"0.0%\"/>"},
       R"({"numberFormat":"0.0%"})",
       {}},
      {{"numFmt@formatCode"},
       {.numFmtId = 164, .numFmts = "<numFmt numFmtId=\"164\" formatCode=\"0.0\" sourceLinked=\"1\"/>"},
       R"({"numberFormat":"0.0"})",
       {lossy("style settings (numFmt sourceLinked)")}},
      {{"xf@numFmtId"}, {.numFmtId = 5}, "none", {lossy("built-in number format id 5")}},
      {{"xf@fontId", "font>b", "font>i", "font>strike", "font>u"},
       {.font = "<b/><i/><strike/><u/><sz val=\"11\"/>"},
       R"({"bold":true,"italic":true,"strikeout":true,"underline":true})",
       {}},
      {{"xf@fillId", "fill>patternFill", "patternFill@patternType", "patternFill>fgColor"},
       {.fill = "<patternFill patternType=\"solid\"><fgColor rgb=\"FF00B050\"/><bgColor indexed=\"64\"/></patternFill>"},
       R"({"backgroundColor":"#00B050"})",
       {}},
      {{"xf@borderId", "border>left", "border>right", "border>top", "border>bottom", "borderLine@style",
        "borderLine>color"},
       {.border = box},
       R"({"borderColor":"#FF0000"})",
       {}},
      {{"xf@xfId"},
       {.styleXfs = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>",
        .cellStyles = "<cellStyle name=\"Good\" xfId=\"1\" builtinId=\"26\"/>"},
       "none",
       {}},
      {{"xf@xfId"},
       {.styleXfs = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>",
        .cellStyles = "<cellStyle name=\"Good\" xfId=\"1\" builtinId=\"26\"/>",
        .xfId = 1},
       "none",
       {lossy("the named cell style \"Good\"")}},
      {{"xf@xfId"}, {.xfId = 3}, "none", {lossy("the named cell style \"cellStyleXfs[3]\"")}},
      {{"xf@applyNumberFormat", "xf@applyFont", "xf@applyFill", "xf@applyBorder", "xf@applyAlignment",
        "xf@applyProtection"},
       {.xfAttrs = "applyNumberFormat=\"1\" applyFont=\"0\" applyFill=\"1\" applyBorder=\"0\" applyAlignment=\"1\" "
                   "applyProtection=\"1\""},
       "none",
       {}},
      {{"xf@quotePrefix", "xf@pivotButton"},
       {.xfAttrs = "quotePrefix=\"1\" pivotButton=\"true\""},
       "none",
       {lossy("style settings (xf quotePrefix, xf pivotButton)")}},
      {{"xf@quotePrefix", "xf@pivotButton"}, {.xfAttrs = "quotePrefix=\"0\" pivotButton=\"false\""}, "none", {}},
      {{"xf>alignment", "alignment@horizontal", "alignment@vertical", "alignment@wrapText", "alignment@indent"},
       {.xfChildren = "<alignment horizontal=\"center\" vertical=\"top\" wrapText=\"1\" indent=\"2\"/>"},
       R"({"horizontalAlignment":"center","indent":2,"verticalAlignment":"top","wrapText":true})",
       {}},
      {{"alignment@textRotation", "alignment@shrinkToFit", "alignment@readingOrder", "alignment@relativeIndent",
        "alignment@justifyLastLine"},
       {.xfChildren = "<alignment textRotation=\"90\" shrinkToFit=\"1\" readingOrder=\"2\" relativeIndent=\"1\" "
                      "justifyLastLine=\"1\"/>"},
       "none",
       {lossy("alignment settings (textRotation, shrinkToFit, readingOrder, relativeIndent, justifyLastLine)")}},
      {{"xf>protection", "protection@locked", "protection@hidden"},
       {.xfChildren = "<protection locked=\"0\" hidden=\"1\"/>"},
       "none",
       {lossy("cell protection settings")}},
      {{"xf>protection", "protection@locked", "protection@hidden"},
       {.xfChildren = "<protection locked=\"1\" hidden=\"0\"/>"},
       "none",
       {}},

      // Fonts.
      {{"font>u"}, {.font = "<u val=\"doubleAccounting\"/>"}, "none", {lossy("underline style \"doubleAccounting\"")}},
      {{"font>u"}, {.font = "<u val=\"double\"/>"}, R"({"underline":"double"})", {}},
      {{"font>vertAlign"}, {.font = "<vertAlign val=\"superscript\"/>"}, "none", {lossy("superscript text")}},
      {{"font>sz", "font>name"},
       {.font = "<sz val=\"14\"/><name val=\"Arial\"/>"},
       R"({"fontFamily":"Arial","fontSize":14})",
       {}},
      {{"font>color", "color@rgb"}, {.font = "<color rgb=\"FF00FF00\"/>"}, R"({"fontColor":"#00FF00"})", {}},
      {{"color@theme"}, {.font = "<color theme=\"4\"/>"}, "none", {lossy("a theme/indexed font color")}},
      {{"color@indexed"}, {.font = "<color indexed=\"10\"/>"}, "none", {lossy("a theme/indexed font color")}},
      {{"color@tint"},
       {.font = "<color rgb=\"FF00FF00\" tint=\"0.4\"/>"},
       "none",
       {lossy("a tint/theme-modified font color")}},
      {{"color@auto"}, {.font = "<color auto=\"1\"/>"}, "none", {}},
      {{"font>charset"},
       {.font = "<charset val=\"134\"/>"},
       "none",
       {"sheet S cell A1 pins a font charset the DSL cannot express"}},
      {{"font>family", "font>scheme"},
       {.font = "<sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/>"},
       "none",
       {}},
      {{"font>condense", "font>extend", "font>outline", "font>shadow"},
       {.font = "<condense/><extend val=\"1\"/><outline val=\"true\"/><shadow/><sz val=\"11\"/>"},
       "none",
       {lossy("style settings (font condense, font extend, font outline, font shadow)")}},
      {{"font>condense", "font>extend", "font>outline", "font>shadow"},
       {.font = "<condense val=\"0\"/><extend val=\"false\"/><outline val=\"0\"/><shadow val=\"0\"/>"},
       "none",
       {}},

      // Fills: a theme colour, an indexed one or a tint is not the RGB text
      // beside it.
      {{"patternFill>fgColor"},
       {.fill = "<patternFill patternType=\"solid\"><fgColor rgb=\"FF4F81BD\" tint=\"0.4\"/></patternFill>"},
       "none",
       {lossy("a theme/indexed fill color")}},
      {{"patternFill>fgColor"},
       {.fill = "<patternFill patternType=\"solid\"><fgColor theme=\"4\" rgb=\"FF4F81BD\"/></patternFill>"},
       "none",
       {lossy("a theme/indexed fill color")}},
      {{"patternFill>bgColor"},
       {.fill = "<patternFill patternType=\"darkGrid\"><fgColor rgb=\"FFFF0000\"/><bgColor rgb=\"FF0000FF\"/>"
                "</patternFill>"},
       "none",
       {lossy("a patterned fill")}},
      {{"fill>gradientFill"},
       {.fill = "<gradientFill degree=\"90\"><stop position=\"0\"><color rgb=\"FFFF0000\"/></stop></gradientFill>"},
       "none",
       {lossy("a gradient fill")}},

      // Borders.
      {{"border@diagonalDown", "border>diagonal"},
       {.border = "<border diagonalDown=\"1\"><diagonal style=\"thin\"><color rgb=\"FF0000FF\"/></diagonal></border>"},
       R"({"diagonalColor":"#0000FF","diagonalDown":true})",
       {}},
      {{"border@diagonalUp"},
       {.border = "<border diagonalUp=\"1\"><diagonal style=\"thin\"/></border>"},
       "none",
       {lossy("a diagonalUp border")}},
      {{"border@outline"},
       {.border = "<border outline=\"0\"><top style=\"medium\"/></border>"},
       R"({"borderTop":{"style":"medium"}})",
       {}},
      {{"border>start", "border>end", "border>vertical", "border>horizontal"},
       {.border = "<border><start style=\"thin\"/><end style=\"thin\"/><vertical style=\"thin\"/>"
                  "<horizontal style=\"dashed\"/></border>"},
       "none",
       {lossy("style settings (border start, border end, border vertical, border horizontal)")}},
      {{"border>start", "border>end", "border>vertical", "border>horizontal"},
       {.border = "<border><start/><end style=\"none\"/><left/><right/><top/><bottom/><diagonal/><vertical/>"
                  "<horizontal/></border>"},
       "none",
       {}},

      // Settings no table lists: named by where they are.
      {{},
       {.font = "<sz val=\"11\"/><glow/><color rgb=\"FF00FF00\" hue=\"1\"/>",
        .border = "<border><left style=\"thin\" weight=\"2\"/></border>",
        .xfAttrs = "xmlns:x=\"urn:x\" x:hint=\"1\"",
        .xfChildren = "<alignment horizontal=\"left\" justify=\"1\"/><extLst/>"},
       R"({"borderLeft":{"style":"thin"},"fontColor":"#00FF00","horizontalAlignment":"left"})",
       {lossy("style settings (xf hint, alignment justify, xf extLst, font glow, color hue, left weight)")}},

      // Differential formats.
      {{"dxf>font", "dxf>fill", "dxf>border", "dxf>alignment", "dxf>protection", "dxf>numFmt"},
       {.dxf = "<font><b/></font><numFmt numFmtId=\"164\" formatCode=\"0.0\"/><fill><patternFill><bgColor "
               "rgb=\"FFFF0000\"/></patternFill></fill><alignment horizontal=\"left\"/><border><left style=\"thin\"/>"
               "</border><protection locked=\"1\"/>"},
       "font fill border alignment protection numFmt 0.0",
       {}},
      {{"dxf>font"},
       {.dxf = "<font><outline/><color rgb=\"FFFF0000\"/></font><extLst/>"},
       "font; font outline; dxf extLst",
       {}},
  };
}

// Runs each row through parsePackageStyles and then compares either the dxf or the cell format.
// The names the rows claim to cover are gathered on the way and checked against the readers' own
// settings table at the end.
TEST(StyleSettingsTest, EverySettingIsCarriedOrNamed) {
  std::set<std::string> covered;
  for (const Case& c : cases()) {
    covered.insert(c.covers.begin(), c.covers.end());
    const std::string xml = stylesXML(c.parts);
    auto styles = parsePackageStyles(xml, {});
    // A part that fails to parse ends the whole test here, since there is nothing to compare. The
    // XML is printed because it is assembled from fragments and appears nowhere else.
    ASSERT_TRUE(styles.ok()) << styles.error().message() << "\n" << xml;
    if (!c.parts.dxf.empty()) {
      // Guards the index into dxfs on the next line.
      ASSERT_EQ(styles->dxfs.size(), 1u) << xml;
      EXPECT_EQ(describeDxf(styles->dxfs[0]), c.keys) << xml;
      // Skips the cell format checks, so the lossy list of a dxf row is not compared; what a dxf
      // leaves behind belongs in its keys text.
      continue;
    }
    ASSERT_EQ(styles->cellXfs.size(), 2u) << xml;
    std::vector<std::string> lossy;
    auto keys = decompileStyleObject(styles->cellXfs[1], "S", "A1", lossy);
    // "none" stands for no style object at all. It says nothing about losses: the gradient fill
    // row expects "none" together with one lossy text.
    EXPECT_EQ(keys ? json::write(json::Value(*keys)) : "none", c.keys) << xml;
    EXPECT_EQ(lossy, c.lossy) << xml;
  }
  // The check runs from the readers' table to the rows, building the same spelling the rows use: a
  // child gives "font>b", an attribute "xf@numFmtId". A failure here doesn't stop the loop, so one
  // run names every setting that has no row.
  for (const styleSetting& s : styleSettings()) {
    const std::string key = std::string(s.element) + (s.child ? ">" : "@") + std::string(s.name);
    // The set holds a name once however many rows list it, so the count is 1 for xf@xfId although
    // three rows cover it.
    EXPECT_EQ(covered.count(key), 1u) << "no case reads the style setting " << key;
  }
}

// The default cell format and the Normal style's format are every rebuilt
// workbook's plain default; named styles beside Normal are the workbook's
// own. Normal is found by its built-in number, wherever the list puts it.
TEST(StyleSettingsTest, DefaultFormatsAndNamedStyles) {
  // Hyperlink stands before Normal in the list, so taking the first named style as Normal would
  // fail. The default font carries a theme colour, family and scheme, and the format an explicit
  // quotePrefix of 0, none of which may be reported.
  const std::string plain =
      "<styleSheet><fonts><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/>"
      "<scheme val=\"minor\"/></font><font><u/><color theme=\"10\"/></font></fonts>"
      "<fills><fill><patternFill/></fill></fills><borders><border/></borders>"
      "<cellStyleXfs><xf fontId=\"0\"/><xf fontId=\"1\"/></cellStyleXfs>"
      "<cellXfs><xf fontId=\"0\" xfId=\"0\" quotePrefix=\"0\"/><xf fontId=\"1\" xfId=\"1\"/></cellXfs>"
      "<cellStyles><cellStyle name=\"Hyperlink\" xfId=\"1\" builtinId=\"8\"/>"
      "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
  auto styles = parsePackageStyles(plain, {});
  ASSERT_TRUE(styles.ok());
  std::vector<std::string> lossy;
  decompileDefaultFormat(styles->cellXfs[0], "default cell format", lossy);
  // normalStyle can be unset, so this must hold before it is dereferenced below.
  ASSERT_TRUE(styles->normalStyle);
  decompileDefaultFormat(*styles->normalStyle, "Normal cell style", lossy);
  // One check serves both calls, as they append to the same list. It also matters further down,
  // where the list is reused without being cleared.
  EXPECT_TRUE(lossy.empty());
  EXPECT_EQ(styles->namedStyles, std::vector<std::string>{"Hyperlink"});
  // The format with xfId 0 points at Normal and so gets no named style, while xfId 1 resolves to
  // Hyperlink.
  EXPECT_FALSE(styles->cellXfs[0].namedStyle);
  EXPECT_EQ(styles->cellXfs[1].namedStyle, "Hyperlink");

  // There is no cellStyles list here and the xf has no xfId, yet Normal is still expected to be
  // found, with cellStyleXfs[0] as its format. quotePrefix is set on the cell format alone, so
  // only that one may report it.
  const std::string arial =
      "<styleSheet><fonts><font><sz val=\"10\"/><name val=\"Arial\"/><outline/></font></fonts>"
      "<cellStyleXfs><xf fontId=\"0\"/></cellStyleXfs><cellXfs><xf fontId=\"0\" quotePrefix=\"1\"/></cellXfs>"
      "</styleSheet>";
  styles = parsePackageStyles(arial, {});
  ASSERT_TRUE(styles.ok());
  EXPECT_TRUE(styles->namedStyles.empty());
  decompileDefaultFormat(styles->cellXfs[0], "default cell format", lossy);
  decompileDefaultFormat(*styles->normalStyle, "Normal cell style", lossy);
  // Texts come in call order, the cell format's two and then Normal's two. Within each pair the
  // style keys precede the uncarried settings. Arial at size 10 is reported for both because both
  // formats use font 0.
  EXPECT_EQ(lossy, (std::vector<std::string>{
                       "workbook default cell format sets style keys (fontFamily, fontSize) the DSL cannot express for "
                       "a default format",
                       "workbook default cell format uses style settings (xf quotePrefix, font outline) the DSL cannot "
                       "express",
                       "workbook Normal cell style sets style keys (fontFamily, fontSize) the DSL cannot express for a "
                       "default format",
                       "workbook Normal cell style uses style settings (font outline) the DSL cannot express",
                   }));
}

}  // namespace
}  // namespace tv::report
