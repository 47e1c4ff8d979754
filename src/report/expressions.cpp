// Writing and reading template expressions.
#include "report/expressions.h"

#include <vector>

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/value_rules.h"

namespace tv::report {

namespace {

// The values of the option-backed props, in writing order: S first (always),
// then E, G and FM when they differ from the engine's defaults.
void addShapeProps(const json::Object& options, std::vector<std::string>& props) {
  const std::string sort = stringOption(options, "sort");
  props.push_back(sort == "asc" ? "S=Asc" : sort == "desc" ? "S=Desc" : "S=None");

  const std::string expansion = stringOption(options, "expansion");
  if (!expansion.empty() && expansion != "vertical") {
    props.push_back("E=" + (expansion == "horizontal" ? std::string("H") : expansion == "none" ? "N" : expansion));
  }
  const std::string group = stringOption(options, "group");
  if (!group.empty() && group != "merge") {
    std::string g = group == "normal" ? "Normal" : group == "repeat" ? "Repeat" : group == "list" ? "List" : group;
    props.push_back("G=" + g);
  }
  const std::string fill = stringOption(options, "fillMode");
  if (!fill.empty() && fill != "insert") {
    props.push_back("FM=" + (fill == "overwrite" ? std::string("O") : fill == "overwriteWithFormat" ? "OF" : fill));
  }
}

// Adds C=<context> when the option holds one; its check's error is returned.
Error addContextProp(const json::Object& options, std::vector<std::string>& props) {
  const std::string context = normalizeContextExpression(stringOption(options, "context"));
  if (context.empty()) return Error();
  if (Error e = validateContextExpression(context)) return e;
  props.push_back("C=" + context);
  return Error();
}

std::string withProps(std::string_view head, const std::vector<std::string>& props) {
  return "{{" + std::string(head) + "(" + strutil::join(props, ",") + ")}}";
}

}  // namespace

std::string normalizeContextExpression(std::string_view context) {
  const std::string text = trimmed(context);
  if (text.empty()) return "";
  std::vector<std::string> parts;
  for (const std::string& raw : strutil::splitAll(text, '*')) {
    std::string part = trimmed(raw);
    parts.push_back(unicode::toLower(part) == "none" ? std::string("None") : strutil::upper(part));
  }
  return strutil::join(parts, "*");
}

Result<std::string> filterByExpression(const json::Value& value) {
  if (!value.isArray()) return Error::New("filterBy must be an array");
  std::vector<std::string> items;
  const json::Array& list = value.asArray();
  for (size_t i = 0; i < list.size(); ++i) {
    const json::Value& item = list[i];
    if (!item.isObject()) return errorf("filterBy[%d] must be an object", i);
    const json::Value* field = item.asObject().find("field");
    if (field == nullptr || !field->isObject()) return errorf("filterBy[%d] requires field", i);
    const std::string view = stringOption(field->asObject(), "view");
    const std::string name = stringOption(field->asObject(), "name");
    if (view.empty() || name.empty()) return errorf("filterBy[%d] requires reportField(view, field)", i);
    const std::string cell = strutil::upper(stringOption(item.asObject(), "cell"));
    if (Error e = validateCell(cell)) return errorf("filterBy[%d]: %w", i, e);
    items.push_back(view + "." + name + "*" + cell);
  }
  if (items.empty()) return Error::New("filterBy must contain at least one item");
  return strutil::join(items, ";");
}

Result<std::string> bindingExpression(const Operation& op) {
  if (!op.Field) return Error::New("missing field");
  const std::string reference = trimmed(op.Field->View) + "." + trimmed(op.Field->Name);
  std::string head = reference;
  const bool aggregated = op.Op == "bindMetric" || op.Op == "bindSubtotal" || op.Op == "bindGrandTotal";
  if (aggregated) {
    auto agg = normalizeAggregate(stringOption(op.Options, "aggregate"));
    if (!agg.ok()) return agg.error();
    head = "=" + *agg + "(" + reference + ")";
  }
  json::Object options = op.Options;
  if (op.Op == "bindGrandTotal") {
    options.set("context", "None");
    options.set("expansion", "none");
  }
  std::vector<std::string> props;
  addShapeProps(options, props);
  if (Error e = addContextProp(options, props)) return e;
  auto perPage = countPerPageOption(options);
  if (!perPage.ok()) return perPage.error();
  if (!perPage->empty()) props.push_back("CP=" + *perPage);
  if (std::string filter = stringOption(options, "filter"); !filter.empty()) props.push_back("F=" + filter);
  if (const json::Value* by = options.find("filterBy"); by != nullptr && !by->isNull()) {
    auto f = filterByExpression(*by);
    if (!f.ok()) return f.error();
    props.push_back("F=" + *f);
  }
  std::string text = withProps(head, props);
  if (op.Op == "bindImage") return "&=IMAGE(G_TEXT(" + text + "))";
  return text;
}

Result<std::string> contextTextExpression(const Operation& op) {
  const std::string context = normalizeContextExpression(stringOption(op.Options, "context"));
  if (context.empty() || unicode::toLower(context) == "none") {
    return Error::New("context text requires a template parent cell");
  }
  if (Error e = validateContextExpression(context)) return e;
  std::string label;
  if (op.Value && !op.Value->isNull()) label = valueText(*op.Value);
  return label + "{{(C=" + context + ")}}";
}

Result<std::string> dynamicFormulaExpression(const Operation& op) {
  if (Error e = validateDynamicFormula(op.Formula, op.Cell)) return e;
  std::string formula = trimmed(op.Formula);
  if (!formula.empty() && formula[0] == '=') formula.erase(0, 1);
  std::vector<std::string> props = {"S=None"};
  if (Error e = addContextProp(op.Options, props)) return e;
  return withProps("==" + formula, props);
}

std::optional<TemplateProps> parseTemplateProps(std::string_view text) {
  const std::string t = trimmed(text);
  if (t.empty() || t.back() != ')') return std::nullopt;
  int depth = 0;
  size_t open = std::string::npos;
  for (size_t i = t.size(); i-- > 0;) {
    if (t[i] == ')') {
      ++depth;
    } else if (t[i] == '(') {
      if (--depth == 0) {
        open = i;
        break;
      }
    }
  }
  if (open == std::string::npos) return std::nullopt;
  TemplateProps props;
  for (const std::string& raw : strutil::splitAll(std::string_view(t).substr(open + 1, t.size() - open - 2), ',')) {
    const std::string piece = trimmed(raw);
    size_t eq = piece.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    const std::string key = strutil::upper(trimmed(piece.substr(0, eq)));
    if (key.empty() || key.size() > 3) continue;
    bool letters = true;
    for (char c : key) letters = letters && c >= 'A' && c <= 'Z';
    if (!letters) continue;
    props[key] = trimmed(piece.substr(eq + 1));
  }
  if (props.empty()) return std::nullopt;
  return props;
}

}  // namespace tv::report
