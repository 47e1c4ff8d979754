// Template checks and attachments of complex reports.
#include "report/attach/template_checks.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "base/files/run_folder.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/compile/compile.h"
#include "report/compile/style_build.h"
#include "report/decompile/decompile.h"
#include "runtime/result_kinds.h"
#include "runtime/runner.h"
#include "runtime/script_paths.h"
#include "report/validate/workbook_validation.h"
#include "report/value_rules.h"

namespace tv::report {

namespace {

bool equalFold(std::string_view a, std::string_view b) { return unicode::toLower(a) == unicode::toLower(b); }

bool isBindingOperation(std::string_view op) {
  return op == "bindDimension" || op == "bindMetric" || op == "bindImage" || op == "bindSubtotal" ||
         op == "bindGrandTotal";
}

// Zones that narrow, order or annotate the view's rows without grouping or
// listing them.
bool asideZone(std::string_view zone) {
  return zone == "filters" || zone == "ignoreFilters" || zone == "sorting" || zone == "tooltip";
}

// An option counts as set when it is present, not null and, for a text,
// not blank.
bool optionSet(const json::Object& options, std::string_view key) {
  const json::Value* v = options.find(key);
  if (v == nullptr || v->isNull()) return false;
  if (v->isString()) return !unicode::trimSpace(v->asString()).empty();
  return true;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : ", ") + items[i];
  return out;
}

std::string propOf(const std::optional<TemplateProps>& props, const std::string& key) {
  if (!props) return "";
  auto it = props->find(key);
  return it == props->end() ? "" : trimmed(it->second);
}

// The bindings of a structured workbook, in sheet and operation order, each
// standing at its operation's sheet and cell.
TemplateReferences workbookReferences(const Workbook& workbook) {
  TemplateReferences out;
  out.Bindings = workbookBindings(workbook);
  for (const ScriptBinding& b : out.Bindings) {
    out.References.push_back(b.Ref);
    out.Sites.First.emplace(std::pair{b.Ref.View, b.Ref.Field}, b.Site);
  }
  return out;
}

// The first template cell of a template file that reads each view and
// field, in the inspection's sheet, row and column order.
TemplateSites fileReferenceSites(const Inspection& inspection, const std::string& label) {
  TemplateSites out{label, {}};
  ReferenceSeen seen;
  for (const TemplateCell& cell : inspection.TemplateCells) {
    std::vector<Reference> found;
    collectReferences(cell.Expression, seen, found);
    for (Reference& ref : found) {
      out.First.emplace(std::pair{std::move(ref.View), std::move(ref.Field)}, TemplateSite{cell.Sheet, cell.Cell});
    }
  }
  return out;
}

// " at templates/x.xlsx, sheet "S", cell A1": where the reference stands,
// as far as the sites know; empty when they know nothing of it.
std::string siteText(const TemplateSites& sites, const Reference& ref) {
  std::vector<std::string> parts;
  if (!sites.Template.empty()) parts.push_back(strutil::escapeControls(sites.Template));
  if (auto it = sites.First.find(std::pair{ref.View, ref.Field}); it != sites.First.end()) {
    parts.push_back(sprintf("sheet %q", it->second.Sheet));
    parts.push_back("cell " + strutil::escapeControls(it->second.Cell));
  }
  return parts.empty() ? std::string() : " at " + joined(parts);
}

// The six text members of a zone field; a member of another kind (null
// aside) makes the field unreadable.
bool readFieldInfo(const json::Value& v, reportFieldInfo& out) {
  if (v.isNull()) return true;
  if (!v.isObject()) return false;
  const json::Object& o = v.asObject();
  const std::pair<std::string_view, std::string*> members[] = {
      {"key", &out.Key},   {"fdId", &out.FdID},       {"name", &out.Name},
      {"alias", &out.Alias}, {"fdType", &out.FdType}, {"metaType", &out.MetaType},
      {"parentFdName", &out.ParentFdName}, {"formula", &out.Formula},
  };
  for (const auto& [key, into] : members) {
    const json::Value* m = o.find(key);
    if (m == nullptr || m->isNull()) continue;
    if (!m->isString()) return false;
    *into = m->asString();
  }
  // Read only as a hint of metric use: another kind does not make the
  // field unreadable.
  if (const json::Value* a = o.find("aggrType"); a != nullptr && a->isString()) out.AggrType = a->asString();
  return true;
}

// A column of the dataset a data view reads, as its payload's dsInfo lists
// it.
struct datasetColumn {
  std::string FdID;
  std::string Name;
  std::string Alias;
};

std::vector<datasetColumn> payloadDatasetColumns(const payload::CardPayload* view) {
  std::vector<datasetColumn> out;
  if (view == nullptr || !view->Card.DsInfo.hasValue()) return out;
  Result<json::Value> info = json::parse(view->Card.DsInfo->whole().view());
  if (!info || !info->isObject()) return out;
  const json::Value* columns = info->asObject().find("columns");
  if (columns == nullptr || !columns->isArray()) return out;
  for (const json::Value& c : columns->asArray()) {
    if (!c.isObject()) continue;
    auto text = [&](std::string_view key) {
      const json::Value* v = c.asObject().find(key);
      return v != nullptr && v->isString() ? v->asString() : std::string();
    };
    out.push_back({text("fdId"), text("name"), text("alias")});
  }
  return out;
}

const datasetColumn* columnNamed(const std::vector<datasetColumn>& columns, std::string_view name) {
  for (const datasetColumn& c : columns) {
    if (!name.empty() && (c.Name == name || c.Alias == name)) return &c;
  }
  return nullptr;
}

// The dataset's name of the date field that a granularity zone field
// splits, for the calculated field that replaces it.
std::string splitDateFieldName(const reportFieldInfo& zone, const std::vector<datasetColumn>& columns) {
  if (const datasetColumn* c = columnNamed(columns, zone.ParentFdName)) return c->Name;
  if (!zone.ParentFdName.empty()) return zone.ParentFdName;
  return zone.Alias.empty() ? zone.Name : zone.Alias;
}

// The name by which f() takes the dataset column of a zone field: its
// column's name, else the zone field's own name (a calculated field's).
std::string datasetFieldName(const reportFieldInfo& zone, const std::vector<datasetColumn>& columns) {
  for (const datasetColumn& c : columns) {
    if (!zone.FdID.empty() && c.FdID == zone.FdID && !c.Name.empty()) return c.Name;
  }
  return zone.Name;
}

// The calcField options that make a row-level text dimension: without
// fdType a calculated field is a number, so a metric.
constexpr const char* kTextCalcOptions = "{calculationType: 'normal', fdType: FieldType.STRING}";

Error dateGranularityError(const Reference& ref, const std::string& datasetField, const TemplateSites& sites) {
  return errorf(
      "data view %q field %q%s is a date-granularity zone field, which the Pro backend cannot query; add a "
      "DATE_FORMAT calc field to the view as a text dimension (e.g. .addRow(calcField('月份', "
      "\"DATE_FORMAT([%s], 'yyyy-MM')\", %s))) and bind that instead (%s.月份)",
      ref.View, ref.Field, siteText(sites, ref), datasetField, kTextCalcOptions, ref.View);
}

// A field the view does not hold under the reference's name, though the
// reference names it as its dataset does: the date field that a
// granularity splits (refused as the zone field is), or a field the view
// holds under its alias.
Error unknownFieldError(const Reference& ref, const payload::CardPayload* view, const TemplateSites& sites) {
  const std::vector<datasetColumn> columns = payloadDatasetColumns(view);
  const datasetColumn* column = columnNamed(columns, ref.Field);
  const std::vector<reportFieldInfo> zones = payloadZoneFields(view);
  for (const reportFieldInfo& z : zones) {
    if (!equalFold(z.FdType, "SUB_DATE") || z.ParentFdName.empty()) continue;
    if (z.ParentFdName == ref.Field || (column != nullptr && (z.ParentFdName == column->Name ||
                                                              z.ParentFdName == column->Alias))) {
      return dateGranularityError(ref, splitDateFieldName(z, columns), sites);
    }
  }
  if (column != nullptr && !column->FdID.empty()) {
    for (const reportFieldInfo& z : zones) {
      if (z.FdID != column->FdID) continue;
      const std::string& held = z.Alias.empty() ? z.Name : z.Alias;
      return errorf("template references unknown field %q in data view %q%s; the view holds that field as %q: "
                    "write %s.%s",
                    ref.Field, ref.View, siteText(sites, ref), held, ref.View, held);
    }
  }
  return errorf("template references unknown field %q in data view %q%s%s", ref.Field, ref.View,
                siteText(sites, ref), nearestFieldText(view, ref.Field));
}

// The name under which the view aggregates the field that a metric binding
// names by a dimension's name ("区域数" for 区域), when it does.
std::optional<std::string> aggregatedAs(const payload::CardPayload* view, const Reference& ref,
                                        const reportFieldInfo& meant) {
  for (const reportFieldInfo& f : payloadZoneFields(view)) {
    if (!isViewMetric(f) || f.Alias.empty() || f.Alias == ref.Field) continue;
    if ((!meant.FdID.empty() && f.FdID == meant.FdID) || f.Name == meant.Name) return f.Alias;
  }
  return std::nullopt;
}

}  // namespace

std::vector<ScriptBinding> workbookBindings(const Workbook& workbook) {
  std::vector<ScriptBinding> out;
  for (const Sheet& sheet : workbook.Sheets) {
    for (const Operation& op : sheet.Operations) {
      if (!isBindingOperation(op.Op) || !op.Field) continue;
      const std::string block = trimmed(op.Block);
      const bool anchor = !block.empty() && equalFold(block, trimmed(op.Cell));
      out.push_back({{op.Field->View, op.Field->Name, anchor ? "blockAnchor" : op.Op},
                     {sheet.Name, trimmed(op.Cell)},
                     !block.empty() && !anchor,
                     op.Options});
    }
  }
  return out;
}

bool isViewMetric(const reportFieldInfo& field) {
  if (field.MetaType == "METRIC") return true;
  static const std::set<std::string_view> kAggregatingZones = {"metric", "metricAdditional", "metric_additional",
                                                               "compare", "target"};
  const std::string aggregate = unicode::toUpper(trimmed(field.AggrType));
  return kAggregatingZones.count(field.Zone) != 0 && !aggregate.empty() && aggregate != "NONE";
}

std::optional<viewFieldUse> viewFieldNamed(const payload::CardPayload* view, std::string_view name) {
  std::optional<viewFieldUse> metric, other;
  for (reportFieldInfo& f : payloadZoneFields(view)) {
    if (f.Name != name && f.Alias != name) continue;
    const bool aggregated = isViewMetric(f);
    if (!aggregated && !asideZone(f.Zone)) return viewFieldUse{std::move(f), false};
    if (aggregated && !metric) {
      metric = viewFieldUse{std::move(f), true};
    } else if (!aggregated && !other) {
      other = viewFieldUse{std::move(f), false};
    }
  }
  return metric ? metric : other;
}

// " — did you mean "销售额"?" naming the field (by name or alias) of the data
// view nearest to `field`; empty when none is near.
std::string nearestFieldText(const payload::CardPayload* view, const std::string& field) {
  std::vector<std::string> names;
  for (const reportFieldInfo& f : payloadZoneFields(view)) {
    for (const std::string* name : {&f.Name, &f.Alias}) {
      if (!name->empty()) names.push_back(*name);
    }
  }
  const std::string nearest = unicode::closestName(field, names);
  return nearest.empty() ? std::string() : sprintf(" — did you mean %q?", nearest);
}

Result<std::optional<Workbook>> reportWorkbook(const runtime::ComplexReportProResult& result) {
  if (result.Workbook.isNull()) return std::optional<Workbook>();
  Result<Workbook> workbook = decodeWorkbook(result.Workbook);
  if (!workbook) {
    return runtime::decodeRegisteredError(std::string(runtime::kComplexReportLabel) + " workbook", workbook.error());
  }
  workbook->BaseDir = result.SourceDir;
  return std::optional<Workbook>(std::move(*workbook));
}

Result<TemplateReferences> inspectComplexReportTemplate(runtime::ComplexReportProResult& result) {
  Result<std::optional<Workbook>> workbook = reportWorkbook(result);
  if (!workbook) return workbook.error();
  std::string path, label;
  if (*workbook && unicode::trimSpace((*workbook)->TemplatePath).empty()) {
    if (Error e = validateWorkbook(&**workbook, false)) return errorf("validate structured workbook: %w", e);
    if (Error e = validateStructuredWorkbookReportOptions(result, **workbook)) return e;
    result.TemplateWarnings = styleColorWarnings(**workbook);
    return workbookReferences(**workbook);
  }
  if (*workbook) {
    Result<std::string> compiled = materializeWorkbookTemplate(result);
    if (!compiled) return compiled.error();
    path = *compiled;
    label = (*workbook)->TemplatePath + " (edited)";
  } else {
    Result<std::string> resolved = resolveTemplateSourcePath(result.SourceDir, result.TemplatePath, result.ProjectDir);
    if (!resolved) return resolved.error();
    path = *resolved;
    label = result.TemplatePath;
  }
  Result<Inspection> inspection = Inspect(path);
  if (!inspection) return errorf("inspect complex report template: %w", inspection.error());
  if (Error e = fatalExpressionIssues(label, inspection->ExpressionIssues)) return e;
  // The colours its styles give that no style reads, then the template
  // cells whose expressions the engine would not read whole.
  result.TemplateWarnings = *workbook ? styleColorWarnings(**workbook) : std::vector<std::string>();
  for (const ExpressionIssue& issue : inspection->ExpressionIssues) {
    result.TemplateWarnings.push_back(describeExpressionIssue(label, issue));
  }
  if (Error e = ValidateParentGraph(&*inspection)) return errorf("template %s: %w", label, e);
  if (Error e = validateExternalTemplateReportOptions(result, *inspection)) return e;
  TemplateReferences out{std::move(inspection->References), fileReferenceSites(*inspection, label), {}};
  // The cells the base holds are read as the file has them; the bindings
  // the script makes have a kind, as they have from scratch.
  if (*workbook) out.Bindings = workbookBindings(**workbook);
  return out;
}

Result<std::string> materializeWorkbookTemplate(runtime::ComplexReportProResult& result) {
  if (!result.CompiledTemplatePath.empty()) return result.CompiledTemplatePath;
  Result<std::optional<Workbook>> workbook = reportWorkbook(result);
  if (!workbook) return workbook.error();
  if (!*workbook) return errorf("complex report %s has no workbook", result.Name);
  Result<std::unique_ptr<files::RunFolder>> dir = files::makeTempRunFolder("tarnvue-complex-report-");
  if (!dir) return dir.error();
  // Held from here on: a failed compile removes it when this returns.
  std::shared_ptr<files::RunFolder> holder = std::move(*dir);
  const std::string path = files::joinPath(holder->path(), "template.xlsx");
  if (Error e = Compile(**workbook, path, &result.CompileWarnings)) {
    return errorf("compile complex report %s workbook: %w", result.Name, e);
  }
  result.CompiledTemplatePath = path;
  result.CompiledTemplateDir = std::move(holder);
  return path;
}

Error validateStructuredWorkbookReportOptions(const runtime::ComplexReportProResult& result,
                                              const Workbook& workbook) {
  if (!result.Pagination) return Error();
  if (workbook.Sheets.size() != 1) {
    return errorf("pagination requires exactly one worksheet; got %d", workbook.Sheets.size());
  }
  std::vector<std::string> cells;
  for (const Sheet& sheet : workbook.Sheets) {
    for (const Operation& op : sheet.Operations) {
      if (op.Options.empty()) continue;
      if (optionSet(op.Options, "countPerPage")) {
        cells.push_back(op.Cell);
        if (op.Op != "bindDimension") {
          return errorf("pagination countPerPage on cell %s must be set on a top-level bindDimension cell", op.Cell);
        }
        if (optionSet(op.Options, "context") && !equalFold(stringOption(op.Options, "context"), "none")) {
          return errorf(
              "pagination countPerPage on cell %s must use a top-level dimension without context; nested "
              "pagination can leave the ancestor merge incomplete in the Pro renderer",
              op.Cell);
        }
      }
      if (optionSet(op.Options, "filter")) {
        return errorf("pagination cannot be combined with filter on cell %s; the Pro renderer skips F processing "
                      "in pagination mode",
                      op.Cell);
      }
      if (const json::Value* v = op.Options.find("filterBy"); v != nullptr && !v->isNull()) {
        return errorf("pagination cannot be combined with filterBy on cell %s; use same-view context hierarchy "
                      "instead",
                      op.Cell);
      }
    }
  }
  if (cells.size() > 1) return errorf("pagination supports at most one countPerPage cell; got %s", joined(cells));
  return Error();
}

Error validateExternalTemplateReportOptions(const runtime::ComplexReportProResult& result,
                                            const Inspection& inspection) {
  if (!result.Pagination) return Error();
  if (inspection.Sheets.size() != 1) {
    return errorf("pagination requires exactly one worksheet; template has %d", inspection.Sheets.size());
  }
  std::vector<std::string> cells;
  for (const TemplateCell& cell : inspection.TemplateCells) {
    if (!propOf(cell.Props, "CP").empty()) {
      cells.push_back(cell.Cell);
      const std::string context = propOf(cell.Props, "C");
      if (!context.empty() && !equalFold(context, "none")) {
        return errorf(
            "pagination CP on template cell %s must use a top-level cell without a context parent; nested "
            "pagination can leave the ancestor merge incomplete in the Pro renderer",
            cell.Cell);
      }
    }
    if (!propOf(cell.Props, "F").empty()) {
      return errorf("pagination cannot be combined with the F filter on template cell %s; the Pro renderer skips "
                    "F processing in pagination mode",
                    cell.Cell);
    }
  }
  if (cells.size() > 1) return errorf("pagination supports at most one CP cell; template has %s", joined(cells));
  return Error();
}

namespace {

// What the view's aggregation does with a field: "counts it".
std::string aggregationVerb(const reportFieldInfo& field) {
  const std::string aggregate = unicode::toUpper(trimmed(field.AggrType));
  if (aggregate == "CNT") return "counts it";
  if (aggregate == "CNT_DISTINCT") return "counts its distinct values";
  if (aggregate == "SUM") return "sums it";
  if (aggregate == "AVG") return "averages it";
  if (aggregate == "MAX") return "takes its largest value";
  if (aggregate == "MIN") return "takes its smallest value";
  return "aggregates it";
}

// Why a field that a binding takes for a dimension is a metric of the view:
// its dataset type, or what the view does with it.
std::string metricReason(const reportFieldInfo& field) {
  if (field.MetaType == "METRIC") return ", got metaType=METRIC";
  return sprintf("; the view %s (aggrType %s in its %s zone), which makes it a metric", aggregationVerb(field),
                 trimmed(field.AggrType), field.Zone);
}

std::string fieldCallJS(const Reference& ref) {
  return "reportField(" + quoteJS(ref.View) + ", " + quoteJS(ref.Field) + ")";
}

// The cell a binding stands at, as a script literal; `cell` when unknown.
std::string cellJS(const ScriptBinding* binding) {
  return binding != nullptr && !binding->Site.Cell.empty() ? quoteJS(binding->Site.Cell) : "cell";
}

// The call that binds `field` of the reference's view with `method` where
// the binding stands, with those of its options that `method` takes: a
// block member's as the block's method, "in the block" (whose anchor is the
// member's context).
std::string callJS(std::string_view method, const Reference& ref, const std::string& field,
                   const ScriptBinding* binding) {
  std::string args = cellJS(binding) + ", " + fieldCallJS({ref.View, field, ""});
  if (binding != nullptr) {
    const std::set<std::string> takes = bindingOptionKeys(method);
    json::Object kept;
    for (const auto& [key, value] : binding->Options) {
      if (takes.count(key) != 0 && !(binding->Member && key == "context")) kept.set(key, value);
    }
    if (!kept.empty()) {
      const json::Value options(std::move(kept));
      args += ", " + jsValue(&options);
    }
    if (binding->Member) {
      const std::string_view member = method == "bindMetric" ? "metric" : method == "bindImage" ? "image" : "dimension";
      return "." + std::string(member) + "(" + args + ") in the block";
    }
  }
  return std::string(method) + "(" + args + ")";
}

// What to write for a block anchored on a metric: a block repeats per value
// of a dimension, so it is anchored on one of the view's, and the metric is
// a member of it.
std::string anchorAdvice(const payload::CardPayload* view, const Reference& ref, const ScriptBinding* binding) {
  for (const reportFieldInfo& f : payloadZoneFields(view)) {
    if (isViewMetric(f) || asideZone(f.Zone) || equalFold(f.FdType, "SUB_DATE")) continue;
    const std::string& name = f.Alias.empty() ? f.Name : f.Alias;
    if (name.empty()) continue;
    return sprintf(": a block repeats per value of a dimension; anchor it on one, as beginBlock(%s, %s), and bind "
                   "this field in the block with .metric(cell, %s)",
                   cellJS(binding), fieldCallJS({ref.View, name, ""}), fieldCallJS(ref));
  }
  return sprintf(": a block repeats per value of a dimension and the view has none; write bindMetric(%s, %s) in "
                 "place of the block",
                 cellJS(binding), fieldCallJS(ref));
}

Error checkReference(const Reference& ref, const ScriptBinding* binding, const ChildrenByAlias& children,
                     const JoinedTables& joined, const TemplateSites& sites) {
  if (auto child = children.find(ref.View); child != children.end()) {
    std::optional<reportFieldInfo> info = payloadFieldInfo(child->second, ref.Field);
    if (!info) return unknownFieldError(ref, child->second, sites);
    if (equalFold(info->FdType, "SUB_DATE")) {
      return dateGranularityError(ref, splitDateFieldName(*info, payloadDatasetColumns(child->second)), sites);
    }
    const std::string site = siteText(sites, ref);
    // A binding of a dimension (an image's text among them) and one of a
    // metric take the field the name means to the view by one rule.
    const std::optional<viewFieldUse> meant = viewFieldNamed(child->second, ref.Field);
    const reportFieldInfo& f = meant ? meant->field : *info;
    const bool metric = meant ? meant->metric : isViewMetric(*info);
    if (ref.Usage == "bindImage") {
      if (metric) {
        return errorf("image binding %q in data view %q%s must be a STRING dimension%s: to show its number write %s",
                      ref.Field, ref.View, site,
                      f.MetaType == "METRIC" ? sprintf(", got fdType=%s metaType=%s", f.FdType, f.MetaType)
                                             : metricReason(f),
                      callJS("bindMetric", ref, ref.Field, binding));
      }
      if (!equalFold(f.FdType, "STRING") || !equalFold(f.MetaType, "DIM")) {
        return errorf("image binding %q in data view %q%s must be a STRING dimension, got fdType=%s metaType=%s: to "
                      "show its values write %s",
                      ref.Field, ref.View, site, f.FdType, f.MetaType, callJS("bindDimension", ref, ref.Field, binding));
      }
    } else if (ref.Usage == "bindDimension" || ref.Usage == "blockAnchor") {
      if (metric) {
        const bool anchor = ref.Usage == "blockAnchor";
        const std::string what = anchor ? "block anchor" : "dimension binding";
        const std::string head = sprintf("%s %q in data view %q%s must reference a dimension%s", what, ref.Field,
                                         ref.View, site, metricReason(f));
        if (anchor) return Error::New(head + anchorAdvice(child->second, ref, binding));
        // A calculated field is a number unless its options say otherwise.
        if (!f.Formula.empty() && f.MetaType == "METRIC") {
          return errorf("%s; %q is a calculated field: give it fdType in its calcField options to make it a "
                        "dimension, e.g. calcField(name, formula, %s), or to show its number write %s",
                        head, ref.Field, kTextCalcOptions, callJS("bindMetric", ref, ref.Field, binding));
        }
        return errorf("%s: write %s", head, callJS("bindMetric", ref, ref.Field, binding));
      }
    } else if (ref.Usage == "bindMetric" || ref.Usage == "bindSubtotal" || ref.Usage == "bindGrandTotal") {
      if (!metric && !f.MetaType.empty()) {
        const bool metricBinding = ref.Usage == "bindMetric";
        const std::string kind = metricBinding                  ? "metric binding"
                                 : ref.Usage == "bindSubtotal" ? "subtotal binding"
                                                               : "grand total binding";
        const std::string head = sprintf("%s %q in data view %q%s must reference a metric, got metaType=%s", kind,
                                         ref.Field, ref.View, site, f.MetaType);
        // The view's own count (or other aggregate) of the field, else what
        // shows the field's values, or a count of it to total.
        if (std::optional<std::string> twin = aggregatedAs(child->second, ref, f)) {
          return errorf("%s; the view also aggregates that field as %q: write %s", head, *twin,
                        callJS(ref.Usage, ref, *twin, binding));
        }
        if (metricBinding) {
          return errorf("%s: to show its values write %s", head, callJS("bindDimension", ref, ref.Field, binding));
        }
        const std::string counted = ref.Field + "_count";
        return errorf("%s; %s totals a metric of the view: count the field there, as .addMetric(f(%s, {alias: %s, "
                      "aggrType: AggrType.COUNT})), and write %s",
                      head, ref.Usage == "bindSubtotal" ? "a subtotal" : "a grand total",
                      quoteJS(datasetFieldName(f, payloadDatasetColumns(child->second))), quoteJS(counted),
                      callJS(ref.Usage, ref, counted, binding));
      }
    }
    return Error();
  }
  auto table = joined.find(normalizeViewName(ref.View));
  if (table == joined.end()) {
    std::vector<std::string> views;
    for (const auto& [alias, child] : children) views.push_back(alias);
    const std::string closest = unicode::closestName(ref.View, views);
    return errorf("template references unknown data view %q (field %q)%s%s", ref.View, ref.Field, siteText(sites, ref),
                  closest.empty() ? std::string() : sprintf(" — did you mean %q?", closest));
  }
  const JoinedTable& t = table->second;
  if (t.Columns.empty() || t.Columns.count(ref.Field) != 0) return Error();
  const std::string head = sprintf("template references unknown column %q in joined view %q%s", ref.Field, ref.View,
                                   siteText(sites, ref));
  // A field of a joined view: the name the table gives it when the group
  // selects it, else the selected column to declare, named as the
  // reference names it.
  for (const std::string& alias : t.Views) {
    auto view = children.find(alias);
    if (view == children.end()) continue;
    std::optional<reportFieldInfo> field = columnField(view->second, ref.Field);
    if (!field) continue;
    for (const JoinedColumn& c : t.Selected) {
      if (c.View == alias && c.Key == field->Key && !c.Name.empty()) {
        return errorf("%s; the joined view names that column %q: write %s.%s", head, c.Name, ref.View, c.Name);
      }
    }
    const std::string& shown = unicode::trimSpace(field->Alias).empty() ? field->Name : field->Alias;
    return errorf("%s; declare it in the relation group selectedCols: {viewId: %s, key: %s%s}", head,
                  quoteJS(alias), quoteJS(ref.Field), shown == ref.Field ? "" : ", name: " + quoteJS(ref.Field));
  }
  return errorf("%s; declare it in the relation group selectedCols", head);
}

}  // namespace

Error validateTemplateReferences(const std::vector<Reference>& references, const ChildrenByAlias& children,
                                 const JoinedTables& joined, const TemplateSites& sites) {
  for (const Reference& ref : references) {
    if (Error e = checkReference(ref, nullptr, children, joined, sites)) return e;
  }
  return Error();
}

Error validateTemplateReferences(const TemplateReferences& references, const ChildrenByAlias& children,
                                 const JoinedTables& joined) {
  for (const ScriptBinding& binding : references.Bindings) {
    const TemplateSites site{"", {{{binding.Ref.View, binding.Ref.Field}, binding.Site}}};
    if (Error e = checkReference(binding.Ref, &binding, children, joined, site)) return e;
  }
  return validateTemplateReferences(references.References, children, joined, references.Sites);
}

Result<std::string> resolveTemplateSourcePath(const std::string& scriptDir, const std::string& templatePath,
                                              const std::string& projectDir) {
  std::string path = trimmed(templatePath);
  if (path.empty()) return Error::New("template path is empty");
  const std::string base = scriptDir.empty() ? "." : scriptDir;
  if (path[0] != '/') path = files::joinPath(base, path);
  Result<std::string> absPath = files::absolutePath(path);
  if (!absPath) return absPath.error();
  Result<std::string> absRoot = files::absolutePath(runtime::projectFileRoot(projectDir, scriptDir));
  if (!absRoot) return absRoot.error();
  // Lexically first, then with the links of both followed where they exist:
  // a link inside the project that leads out of it is refused like the
  // path it leads to.
  auto inside = [](const std::string& root, const std::string& p) { return p == root || files::isWithin(root, p); };
  bool within = inside(*absRoot, *absPath);
  if (within) {
    Result<std::string> realRoot = files::resolveLinks(*absRoot);
    Result<std::string> realPath = files::resolveLinks(*absPath);
    if (realRoot && realPath) within = inside(*realRoot, *realPath);
  }
  if (!within) return errorf("complex report template path escapes script directory: %s", templatePath);
  const std::string& p = *absPath;
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return errorf("read template %s: %w", p, files::pathError("stat", p, errno));
  if (S_ISDIR(st.st_mode)) return errorf("template path is a directory: %s", templatePath);
  return p;
}

std::string normalizeViewName(std::string_view name) {
  std::string_view t = unicode::trimSpace(name);
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size();) {
    // U+FEFF is EF BB BF, U+200B is E2 80 8B.
    if (t.compare(i, 3, "\xEF\xBB\xBF") == 0 || t.compare(i, 3, "\xE2\x80\x8B") == 0) {
      i += 3;
      continue;
    }
    out += t[i++];
  }
  return out;
}

std::vector<reportFieldInfo> payloadZoneFields(const payload::CardPayload* payload) {
  std::vector<reportFieldInfo> out;
  if (payload == nullptr || !payload->Card.Meta.hasValue()) return out;
  Result<json::Value> meta = json::parse(payload->Card.Meta->whole().view());
  if (!meta || meta->isNull()) return out;
  if (!meta->isObject()) return {};
  const json::Value* main = meta->asObject().find("chartMain");
  if (main == nullptr || main->isNull()) return out;
  if (!main->isObject()) return {};
  const json::Value* zones = main->asObject().find("zoneData");
  if (zones == nullptr || zones->isNull()) return out;
  if (!zones->isObject()) return {};
  // Free-form objects iterate in key byte order.
  for (const auto& [zone, fields] : zones->asObject()) {
    if (fields.isNull()) continue;
    if (!fields.isArray()) return {};
    for (const json::Value& f : fields.asArray()) {
      reportFieldInfo info;
      if (!readFieldInfo(f, info)) return {};
      info.Zone = zone;
      out.push_back(std::move(info));
    }
  }
  return out;
}

std::optional<reportFieldInfo> columnField(const payload::CardPayload* view, std::string_view column) {
  const std::vector<reportFieldInfo> fields = payloadZoneFields(view);
  for (const reportFieldInfo& f : fields) {
    if (!f.Key.empty() && f.Key == column) return f;
  }
  for (const reportFieldInfo& f : fields) {
    if (f.Name == column || f.Alias == column || (!f.FdID.empty() && f.FdID == column)) return f;
  }
  const std::vector<datasetColumn> columns = payloadDatasetColumns(view);
  if (const datasetColumn* c = columnNamed(columns, column); c != nullptr && !c->FdID.empty()) {
    for (const reportFieldInfo& f : fields) {
      if (f.FdID == c->FdID) return f;
    }
  }
  return std::nullopt;
}

std::optional<reportFieldInfo> payloadFieldInfo(const payload::CardPayload* payload, std::string_view name) {
  for (reportFieldInfo& f : payloadZoneFields(payload)) {
    if (f.Name == name || f.Alias == name) return std::move(f);
  }
  return std::nullopt;
}

payload::AppendixEntry complexReportAppendix(const runtime::ComplexReportProResult& result,
                                             const std::string& filePath) {
  payload::AppendixEntry entry;
  entry.ResourceType = 7;
  entry.ResourceID = result.CardID;
  entry.FilePath = filePath;
  entry.SourcePath =
      sprintf("%s/:domId/:cdId/%d/template.xlsx", kComplexReportStorePrefix, result.TemplateVersion);
  entry.TargetPath = entry.SourcePath;
  return entry;
}

void releaseCompiledTemplates(const std::vector<std::shared_ptr<runtime::ComplexReportProResult>>& results) {
  for (const auto& rec : results) {
    if (!rec) continue;
    rec->CompiledTemplateDir.reset();
    rec->CompiledTemplatePath.clear();
  }
}

Result<ComplexReportAttachments> BuildComplexReportAttachments(
    const std::vector<std::shared_ptr<runtime::ComplexReportProResult>>& results) {
  // The records whose compiled directories the cleanup lets go of.
  auto compiled = std::make_shared<std::vector<std::shared_ptr<runtime::ComplexReportProResult>>>();
  auto cleanup = [compiled] {
    releaseCompiledTemplates(*compiled);
    compiled->clear();
  };
  ComplexReportAttachments out;
  for (const auto& rec : results) {
    if (!rec) {
      cleanup();
      return Error::New("complex report result is nil");
    }
    Result<std::string> path = rec->Workbook.isNull()
                                   ? resolveTemplateSourcePath(rec->SourceDir, rec->TemplatePath, rec->ProjectDir)
                                   : materializeWorkbookTemplate(*rec);
    if (rec->CompiledTemplateDir) compiled->push_back(rec);
    if (!path) {
      cleanup();
      return path.error();
    }
    out.Entries.push_back(complexReportAppendix(*rec, *path));
  }
  out.Cleanup = cleanup;
  return out;
}

}  // namespace tv::report
