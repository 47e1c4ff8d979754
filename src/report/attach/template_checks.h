// The template of a registered complex report: finding or compiling its
// file, reading the data-view and field references it makes, the report
// options the server's Pro renderer cannot honour (pagination), the check
// of the references against the data views, and the package attachment
// that carries the file.
//
// A report's template comes from one of three sources:
// - a structured workbook built from scratch (a workbook whose template
//   path is blank): validated and read as a workbook, compiled into a
//   temporary file only when the package needs it;
// - a workbook over a template base: compiled once into a temporary file,
//   which is then inspected like any template file;
// - a ready template file (templatePath), inside the script's directory.
//
// Compiled files live in "tarnvue-complex-report-*" directories of the
// system's temporary directory, held by the record (CompiledTemplateDir):
// they go when the command ends (or on SIGINT, SIGTERM or SIGHUP), when a compile
// fails, or when the attachment cleanup runs.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "report/inspect.h"
#include "report/workbook.h"
#include "runtime/run_results.h"

namespace tv::report {

// The store path prefix of report templates on the server.
inline constexpr std::string_view kComplexReportStorePrefix = "/tarnwerk-store/complexReport_folder";

// One zone field of a data view's payload, as its meta lists it under
// chartMain.zoneData.<zone>.
struct reportFieldInfo {
  std::string Key;       // key
  std::string FdID;      // fdId
  std::string Name;      // name
  std::string Alias;     // alias
  std::string FdType;    // fdType
  std::string MetaType;  // metaType
  std::string ParentFdName;  // parentFdName: the date field a granularity splits
  std::string Formula;       // formula: a calculated field's
  std::string AggrType;      // aggrType, when a text
  std::string Zone;          // the zone that lists it
};

// Whether the field is a metric of its view: a field of metric type, or
// one the view aggregates in a zone that aggregates (a date or a text
// counted in the metric zone), whatever its dataset type.
bool isViewMetric(const reportFieldInfo& field);

// The zone field of a view that a binding names, and whether it is a metric
// of the view (isViewMetric). A field the view groups by, or lists as it is,
// under that name (or alias) is a dimension, whatever else the view does with
// the field; otherwise a field it aggregates under that name is a metric.
// Fields the view only filters, sorts by or shows as tooltips decide
// nothing while another has the name. nullopt when no zone field has it.
struct viewFieldUse {
  reportFieldInfo field;
  bool metric = false;
};
std::optional<viewFieldUse> viewFieldNamed(const payload::CardPayload* view, std::string_view name);

// The joined table of a relation group: the names of its selected columns
// (empty: every column), each selected column as the view (by alias), the
// zone key and the name the table gives it, and the aliases of the views the
// group joins, in the order its relations first name them.
struct JoinedColumn {
  std::string View;
  std::string Key;
  std::string Name;
};
struct JoinedTable {
  std::set<std::string> Columns;
  std::vector<JoinedColumn> Selected;
  std::vector<std::string> Views;
};
// Joined tables of relation groups by normalised name.
using JoinedTables = std::map<std::string, JoinedTable>;
// Converted data views by trimmed alias.
using ChildrenByAlias = std::map<std::string, const payload::CardPayload*>;

// Where a template's references stand, for the messages that name one: the
// template file as the script names it (empty for a workbook built in the
// script) and the first sheet and cell that reads each view and field.
struct TemplateSite {
  std::string Sheet;
  std::string Cell;
};
struct TemplateSites {
  std::string Template;
  std::map<std::pair<std::string, std::string>, TemplateSite> First;  // by view and field
};

// A binding that a script's workbook makes, on either road (from scratch or
// on a template base): its reference (usage the operation's name, or
// "blockAnchor"), where it stands as the script writes it, whether it is a
// member of a repeated block, and the options it was given (for the call a
// refusal names in its place).
struct ScriptBinding {
  Reference Ref;
  TemplateSite Site;
  bool Member = false;
  json::Object Options;
};

// A template's references and where they stand, with the bindings the
// script's workbook makes (none for a template file).
struct TemplateReferences {
  std::vector<Reference> References;
  TemplateSites Sites;
  std::vector<ScriptBinding> Bindings;
};

// The bindings of a workbook, in sheet and operation order.
std::vector<ScriptBinding> workbookBindings(const Workbook& workbook);

// The record's workbook in the workbook model, nullopt when it has none.
// A workbook that does not read fails with "decode registered complex
// report workbook: %w (the JS registry emitted an incompatible shape — ...)".
Result<std::optional<Workbook>> reportWorkbook(const runtime::ComplexReportProResult& result);

// The template's references, with where they stand: a structured
// workbook's bindings (validated with the session budget, then the
// pagination options), else those of the template file, compiled first when
// it is a workbook over a template base.
Result<TemplateReferences> inspectComplexReportTemplate(runtime::ComplexReportProResult& result);

// The compiled template of the record's workbook; compiled at most once
// until the cleanup of the attachments runs.
Result<std::string> materializeWorkbookTemplate(runtime::ComplexReportProResult& result);

Error validateStructuredWorkbookReportOptions(const runtime::ComplexReportProResult& result,
                                              const Workbook& workbook);
Error validateExternalTemplateReportOptions(const runtime::ComplexReportProResult& result,
                                            const Inspection& inspection);

// The first reference that names no field of its data view or joined
// table, or binds one of the wrong kind. Its message says where the
// reference stands, as far as `sites` know it; an unknown field's message
// says what the view calls the field when the reference names it as its
// dataset does (by name, or the date field a granularity splits), else the
// nearest field of that data view.
Error validateTemplateReferences(const std::vector<Reference>& references, const ChildrenByAlias& children,
                                 const JoinedTables& joined, const TemplateSites& sites = {});
// The same for a template's references after the bindings the script makes,
// each of which is checked for its kind by the cell it stands at, whichever
// road the workbook takes; a refusal of a binding's kind names the call to
// write instead.
Error validateTemplateReferences(const TemplateReferences& references, const ChildrenByAlias& children,
                                 const JoinedTables& joined);

// The template file named from the script directory ("." when empty), as
// an absolute path. It must lie inside the project's top folder
// (`projectDir`, else the script directory) with its links followed, as
// card bases and content files do; otherwise "complex report template path
// escapes script directory: <path>".
Result<std::string> resolveTemplateSourcePath(const std::string& scriptDir, const std::string& templatePath,
                                              const std::string& projectDir = {});

// Surrounding white space trimmed, then every U+FEFF and U+200B removed.
std::string normalizeViewName(std::string_view name);

// The zone fields of a payload: zones in byte order of their names, each
// zone's fields in order. No payload, meta or readable meta gives none.
std::vector<reportFieldInfo> payloadZoneFields(const payload::CardPayload* payload);
// " — did you mean "销售额"?" naming the zone field (by name or alias) of
// the data view nearest to `field`; empty when none is near.
std::string nearestFieldText(const payload::CardPayload* view, const std::string& field);
// The zone field of a view that a relation or a selected column names: by
// its zone key, else by its name, alias or field ID, else by the name (or
// alias) its dataset gives the field, which a view that holds the field
// under its alias does not list. nullopt when none is named so.
std::optional<reportFieldInfo> columnField(const payload::CardPayload* view, std::string_view column);
// The first zone field whose name or alias is `name`.
std::optional<reportFieldInfo> payloadFieldInfo(const payload::CardPayload* payload, std::string_view name);

// Lets go of the compiled templates of the records: their directories are
// removed (unless another holder still keeps one) and the next use
// compiles again.
void releaseCompiledTemplates(const std::vector<std::shared_ptr<runtime::ComplexReportProResult>>& results);

// The template attachments of the reports, one per report in order, and
// the cleanup that removes the directories compiled for them (run it when
// the command ends). On failure the directories are removed at once.
struct ComplexReportAttachments {
  std::vector<payload::AppendixEntry> Entries;
  std::function<void()> Cleanup;
};
Result<ComplexReportAttachments> BuildComplexReportAttachments(
    const std::vector<std::shared_ptr<runtime::ComplexReportProResult>>& results);

// The attachment entry of a report's template file.
payload::AppendixEntry complexReportAppendix(const runtime::ComplexReportProResult& result,
                                             const std::string& filePath);

}  // namespace tv::report
