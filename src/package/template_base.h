// Template versions of complex reports on a checked-out template base: the
// version recorded in a report's base snapshot, and the warning printed
// with the validation messages when that snapshot is older than the version
// about to be published (earlier publishes happened without a refresh of
// the base, and the published result of a base edit is the local template
// plus the current script's operations only).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "runtime/run_results.h"

namespace tv::package {

// What a registered report says about its template version: the version to
// publish (templateVersion, 0 when the script sets none), the workbook's
// template path and the report's own source directory.
int64_t reportTemplateVersion(const runtime::ComplexReportProResult& report);
std::string reportWorkbookTemplatePath(const runtime::ComplexReportProResult& report);
std::string reportSourceDir(const runtime::ComplexReportProResult& report);

// The template version of a report's base snapshot: the trimmed base path,
// joined to `dir` unless absolute, must lie inside `dir`. Read from
// content.props.complexReportProConfig.templateVersion, else from the same
// path inside the card's meta JSON text, of the document or of its
// "response"/"result" member. Errors: the read and decoding failures,
// "base %s has no complexReportProConfig.templateVersion".
Result<int64_t> templateBaseVersion(const std::string& basePath, const std::string& dir);
// The same for the bytes of a base; `basePath` names it in the messages.
Result<int64_t> templateBaseVersionOf(std::string_view bytes, const std::string& basePath);

// Prints the four-line "⚠ card %s (%s): 本地模板基底快照已落后于线上..." warning
// for every report on a template base whose base version plus one is less
// than the version to publish; a base that cannot be read says nothing.
void warnStaleTemplateBases(const runtime::RunResults& results, std::ostream& err);

}  // namespace tv::package
