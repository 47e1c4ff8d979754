// The operations both workbook writers apply alike.
#include "report/compile/cell_operations.h"

#include "base/json_helpers.h"

namespace tv::report {

Result<std::string> formulaOf(const Operation& op) {
  std::string formula = trimmed(op.Formula);
  if (!formula.empty() && formula[0] == '=') formula.erase(0, 1);
  if (formula.empty()) return Error::New("formula is empty");
  return formula;
}

json::Object bindingStyle(const Operation& op) {
  const json::Value* nf = json::presentMember(op.Options, "numberFormat");
  if (nf == nullptr || !nf->isString() || nf->asString().empty()) return op.Style;
  json::Object style;
  for (const auto& [k, v] : op.Style) style.set(k, v);
  style.set("numberFormat", *nf);
  return style;
}

}  // namespace tv::report
