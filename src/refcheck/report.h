// What the two switch checks (check-dataset-switch, check-metric-switch)
// share: their options, the scope of a check (the changed resources and,
// in linked mode, their one-hop neighbours), the issue record, and the
// ordered report in its text and JSON forms.
#pragma once

#include <initializer_list>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "refcheck/context.h"

namespace tv::refcheck {

struct lintOptions {
  std::string dir;
  std::string from;
  std::string to;
  std::string mode;
  std::vector<std::string> cards;
  std::vector<std::string> selectors;
  std::vector<std::string> metrics;
  std::vector<std::string> changedCards;
  std::vector<std::string> changedSelectors;
  std::vector<std::string> changedMetrics;
  std::string format;
  bool strict = false;
};

inline constexpr std::string_view kLintModeFull = "full";
inline constexpr std::string_view kLintModeSelected = "selected";
inline constexpr std::string_view kLintModeLinked = "linked";

inline constexpr std::string_view kSeverityHigh = "HIGH";
inline constexpr std::string_view kSeverityMedium = "MEDIUM";
inline constexpr std::string_view kSeverityInfo = "INFO";

// Scope reasons.
inline constexpr std::string_view kReasonChanged = "changed";
inline constexpr std::string_view kReasonLinkedBySelector = "linkedBySelector";
inline constexpr std::string_view kReasonLinkedByCardAction = "linkedByCardAction";

// A scope: resource ID to the reason it is examined.
using lintScope = std::map<std::string, std::string>;

// The changed set of a check and, in linked mode, the neighbour set.
struct lintScopes {
  lintScope changed;
  lintScope neighbors;
};

// One finding. Empty fields other than severity, code and message are left
// out of the JSON form.
struct lintIssue {
  std::string Severity;
  std::string Code;
  std::string ResourceID;
  std::string ResourceName;
  std::string Path;
  std::string Message;
  std::string Suggestion;
  std::string ScopeReason;
  std::string Edge;
  std::string ActualValue;
  std::string ExpectedValue;
  std::string Confidence;

  json::Value toJSON() const;
};

struct lintSummary {
  int High = 0;
  int Medium = 0;
  int Info = 0;
};

struct lintReport {
  lintSummary Summary;
  std::vector<lintIssue> Issues;

  json::Value toJSON() const;
};

// Normalises and checks the options before the build: the mode trimmed and
// lower-cased, from and to trimmed. Errors: "--mode is required",
// "unsupported --mode %q; use full, selected, or linked", "--from and --to
// are required".
Error hydrateLintOptions(lintOptions& options);

// Every ID of the lists, trimmed, blank ones skipped, with the reason.
lintScope idsWithReason(std::string_view reason, std::initializer_list<const std::vector<std::string>*> lists);

// Error "resource %s was not found in generated payload" for the first ID
// of the scope (in byte order) that names no resource.
Error validateResourceIDs(const lintContext& ctx, const lintScope& scope);

// The resources one link away from the changed set: what a changed
// resource acts on, what acts on a changed resource, and the other targets
// of the latter; with the reason of the edge that brought them in.
lintScope oneHopNeighbors(const lintContext& ctx, const lintScope& changed);

// The issues ordered (severity, then resource ID, then path; stable) and
// counted.
lintReport finalizeLintReport(std::vector<lintIssue> issues);

// The report on `out`: JSON when the format is exactly "json", else the
// text form. Then, with --strict and at least one HIGH issue, the error
// "check found %d HIGH issue(s)".
Error writeLintReport(const lintReport& report, const lintOptions& options, std::ostream& out);

// The text form: the counts line (or "OK no blocking issues"), then an
// empty line and one "%-6s %s" line per issue.
void printLintReport(const lintReport& report, std::ostream& out);

// JSON indented by two blanks, < > & escaped, and a line feed.
void writeLintJSON(std::ostream& out, const json::Value& value);

// The issues about the payload texts of a resource in scope that cannot be
// read (only those at `paths`), so that a report never passes over them in
// silence: one MEDIUM "CARD_TEXT_UNREADABLE" issue each.
std::vector<lintIssue> unreadableTextIssues(const lintResource& resource, const std::string& scopeReason,
                                            std::initializer_list<std::string_view> paths);

}  // namespace tv::refcheck
