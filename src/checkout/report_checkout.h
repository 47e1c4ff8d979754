// Complex reports in a checkout: recognising a card answer as a report,
// its child data views with the bytes each was received as, and the script
// that recreates the report from its downloaded template, its settings and
// its data views attached to their base snapshots.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"

namespace tv::checkout {

struct checkoutComplexReportPro {
  std::string CdID;
  std::string Name;
  std::string Description;
  json::Object Settings;
  std::string Version;                        // content.props.version
  std::optional<json::Value> SpecialValue;    // content.props.specialValue; none when absent or null
  int64_t TemplateVersion = 0;                // content.props.complexReportProConfig...
  bool Pagination = false;
  bool ColumnWidthStretch = false;
  std::string GCVersion;
  bool ReserveFormulaAndHiddenRCS = false;
  std::optional<json::Array> DataSourceRelations;  // none when absent or null
  std::vector<std::string> ViewNames;
  std::string ContentSubType;                 // content.subType
  std::string SubType;                        // subType
  std::vector<std::string> Children;          // each element's JSON text as received
};

struct checkoutComplexReportChild {
  std::string CdID;
  std::string Name;
};

// The report of a card answer, or none when the answer is not a complex
// report. Errors: an answer or report that does not decode, a legacy
// report ("legacy COMPLEX_REPORT card %s is not supported; ..."), a report
// without children ("complex report %s has no child data views").
Result<std::optional<checkoutComplexReportPro>> decodeCheckoutComplexReportPro(std::string_view answer);

// What the decoding failure of a card answer calls the card: "complex
// report" when its card or content sub-type says COMPLEX_REPORT, else
// "card" (an ordinary chart is not called a report).
std::string checkoutCardKindForMessages(std::string_view answer);

// One element of a report's children.
Result<checkoutComplexReportChild> decodeCheckoutComplexReportChild(std::string_view element);

// The report's script; `childBasePathByName` maps each child's name to its
// base snapshot, `templatePath` is the downloaded template.
Result<std::string> renderCheckedOutComplexReportProJS(const std::map<std::string, std::string>& childBasePathByName,
                                                       std::string_view templatePath,
                                                       const checkoutComplexReportPro& report);

// A script identifier for a view name that the registry does not hold yet
// (characters outside ASCII letters, digits, "_" and "$" become "_"; the
// fallback when that does not start like an identifier; then 2, 3, ...
// appended until it is free); added to the registry.
std::string sanitizeJSIdentifier(std::string_view name, std::string_view fallback, std::set<std::string>& registry);

}  // namespace tv::checkout
