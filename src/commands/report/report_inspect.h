// report inspect: a Markdown report of a complex-report template's structure
// (sheets, data references, template cells with parent and props, merged
// ranges) and the result of the parent-cycle check.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "commands/common/streams.h"
#include "report/expressions.h"
#include "report/inspect.h"

namespace tv::commands {

struct ReportInspectOptions {
  std::string path;  // <template.xlsx>
};

// Writes the report to streams.out; fails with the file system's error, "%s
// is a directory; pass one xlsx template", the inspection's error, or (after
// the whole report) "template parent graph validation failed".
Error runReportInspect(const ReportInspectOptions& opts, const Streams& streams);

// The helpers of the report.
std::string describeTemplateParent(const report::TemplateCell& cell, const report::TemplateCellIndex& sheetCells);
std::string describeTemplateProps(const std::optional<report::TemplateProps>& props);
std::string escapeTableCell(const std::string& text);
std::string templateCellSortKey(const std::string& cell);

}  // namespace tv::commands
