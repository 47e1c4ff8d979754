// Colours of a workbook's styles through the real binary: a colour given by
// name, or in a form no style reads, is not dropped in silence. Preview and
// pack warn of each, from scratch and on a template base, giving the
// "#RRGGBB" of a named colour; written back, the colour is in the template
// and the warning is gone. Whole standard error compared.
#include <gtest/gtest.h>

#include <string>

#include "e2e/report_template_project.h"

namespace tv::e2e {
namespace {

// Python: the font colours, the fill colours and the border colours of the
// styles of the workbook at sys.argv[1], in order.
constexpr const char* kStyleColors = R"PY(
import sys, zipfile, re
x = zipfile.ZipFile(sys.argv[1]).read('xl/styles.xml').decode()
for tag in ('fonts', 'fills', 'borders'):
    part = re.search('<%s[^>]*>(.*)</%s>' % (tag, tag), x, re.S).group(1)
    print(tag, ' '.join(re.findall(r'rgb="([^"]*)"', part)))
)PY";

class ReportStyleColorsE2E : public ReportTemplateProject {};

TEST_F(ReportStyleColorsE2E, AColourNoStyleReadsIsWarnedOfWithTheColourToWrite) {
  const std::string warn = "⚠ card r00000000000000000000001 (RT): ";
  const std::string named =
      "var workbook = createReportWorkbook().addSheet('S', function (s) {\n"
      "  s.setValue('A1', 'x', {fontColor: 'red', backgroundColor: ' LightGray '});\n"
      "  s.bindDimension('A2', reportField('sales', 'Region'), {style: {border: {style: 'thin', color: 'navy'}}});\n"
      "  s.setValue('A3', 'y', {borderColor: '#FFF', diagonalDown: true, diagonalColor: '#00AA00'});\n"
      "});\n";
  const std::string warnings =
      warn + "sheet S operation[0]: fontColor \"red\" names a colour, which a style does not read; write \"#FF0000\"\n" +
      warn + "sheet S operation[0]: backgroundColor \" LightGray \" names a colour, which a style does not read; "
             "write \"#D3D3D3\"\n" +
      warn + "sheet S operation[1]: border.color \"navy\" names a colour, which a style does not read; write "
             "\"#000080\"\n" +
      warn + "sheet S operation[2]: borderColor \"#FFF\" is not a colour a style reads; write it as \"#RRGGBB\"\n";
  writeReport(named);
  RunOutput preview = run({"preview", proj_});
  EXPECT_EQ(preview.exitCode, 0) << preview.err;
  EXPECT_EQ(preview.err, warnings);
  RunOutput packed;
  EXPECT_NE(packedTemplate("named", &packed), "");
  auto saved = [&](const std::string& name) {
    return "Package saved to " + tmp_.path() + "/" + name + ".zip (2 cards, 1 page(s))\n";
  };
  EXPECT_EQ(packed.err, "Theme: 简约 (source=built-in simple.json)\n" + warnings + saved("named"));

  // The colours given back as written: no warning, and each in the
  // template.
  writeReport("var workbook = createReportWorkbook().addSheet('S', function (s) {\n"
              "  s.setValue('A1', 'x', {fontColor: '#FF0000', backgroundColor: '#D3D3D3'});\n"
              "  s.bindDimension('A2', reportField('sales', 'Region'), {style: {border: {style: 'thin', color: "
              "'#000080'}}});\n"
              "  s.setValue('A3', 'y', {borderColor: '#FFFFFF'});\n"
              "});\n");
  RunOutput fixed;
  const std::string xlsx = packedTemplate("fixed", &fixed);
  ASSERT_NE(xlsx, "");
  EXPECT_EQ(fixed.err, "Theme: 简约 (source=built-in simple.json)\n" + saved("fixed"));
  EXPECT_EQ(readWith(kStyleColors, xlsx),
            "fonts FFFF0000\nfills FFD3D3D3\nborders FF000080 FF000080 FF000080 FF000080 FFFFFFFF FFFFFFFF FFFFFFFF "
            "FFFFFFFF\n");

  // On a template base, the style merged into a cell's is warned of alike.
  openpyxlTemplate("x.xlsx", "ws['A1'] = 'kept'\n");
  editSheet("S", ".setCellStyle('A1', {fontColor: 'Teal'})");
  RunOutput base = run({"preview", proj_});
  EXPECT_EQ(base.exitCode, 0) << base.err;
  EXPECT_EQ(base.err,
            warn + "sheet S operation[0]: fontColor \"Teal\" names a colour, which a style does not read; write "
                   "\"#008080\"\n");
}

}  // namespace
}  // namespace tv::e2e
