// The operations both workbook writers apply alike.
#include "report/compile/cell_operations.h"

#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "report/compile/compile.h"
#include "report/validate/edit_rules.h"

namespace tv::report {

Result<std::string> formulaOf(const Operation& op) {
  std::string formula = trimmed(op.Formula);
  // Just one "=" is removed and the rest is not trimmed again: "==A1" leaves "=A1". A lone "="
  // leaves nothing and is refused below.
  if (!formula.empty() && formula[0] == '=') formula.erase(0, 1);
  if (formula.empty()) return Error::New("formula is empty");
  return formula;
}

json::Object bindingStyle(const Operation& op) {
  const json::Value* nf = json::presentMember(op.Options, "numberFormat");
  if (nf == nullptr || !nf->isString() || nf->asString().empty()) return op.Style;
  json::Object style;
  for (const auto& [k, v] : op.Style) style.set(k, v);
  // Set after the copy, so it takes the place of a numberFormat that the style brought along. The
  // operation's own style is not touched.
  style.set("numberFormat", *nf);
  return style;
}

Result<pictureOperation> pictureOf(const Operation& op, const std::string& cell, const std::string& baseDir) {
  const std::string path = op.Value ? trimmed(valueText(*op.Value)) : "";
  auto bytes = readWorkbookImage(baseDir, path);
  if (!bytes) return errorf("setImage %s: %w", cell, bytes.error());
  pictureOperation out;
  out.bytes = std::move(*bytes);
  out.scaleX = positiveNumberOption(op.Options, "scaleX").value_or(1);
  out.scaleY = positiveNumberOption(op.Options, "scaleY").value_or(1);
  return out;
}

std::string printTitleRowsOf(const Operation& op, std::string_view sheetName) {
  std::string quoted = "'";
  for (char c : sheetName) {
    quoted += c;
    // An apostrophe would end the quoted name unless it is doubled, so a sheet named Bob's is
    // written as 'Bob''s'.
    if (c == '\'') quoted += '\'';
  }
  return sprintf("%s'!$%d:$%d", quoted, lenientIntOption(op.Options, "from"), lenientIntOption(op.Options, "to"));
}

Result<xlsx::Pane> freezePaneOf(const Operation& op) {
  xlsx::Pane pane;
  pane.xSplit = lenientIntOption(op.Options, "cols");
  pane.ySplit = lenientIntOption(op.Options, "rows");
  pane.topLeftCell = strutil::upper(stringOption(op.Options, "topLeftCell"));
  // With one column and two rows frozen, the first free cell is column 2, row 3, which is "B3".
  // The check below covers this computed name as well as a given one.
  if (pane.topLeftCell.empty()) pane.topLeftCell = xlsx::coordinatesToCellName(pane.xSplit + 1, pane.ySplit + 1);
  if (!xlsx::cellNameToCoordinates(pane.topLeftCell)) return errorf("invalid cell name %q", pane.topLeftCell);
  // Without frozen columns the pane is bottomLeft, whatever the rows are; columns alone give
  // topRight, and both together give bottomRight.
  pane.activePane = pane.xSplit < 1 ? "bottomLeft" : pane.ySplit == 0 ? "topRight" : "bottomRight";
  return pane;
}

}  // namespace tv::report
