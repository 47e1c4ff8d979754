// The switch checks' options, scopes and reports.
#include "refcheck/report.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"

namespace tv::refcheck {

namespace {

// Prepares the options of a switch check, works out which resources it examines, and turns the
// issues found into a report. hydrateLintOptions rewrites the options in place, so it has to run
// before code that compares the mode exactly. idsWithReason builds a scope from ID lists, and
// oneHopNeighbors finds what lies around it by walking the context's edges. Issues then go through
// finalizeLintReport, whose counts decide both the text heading and the strict error of
// writeLintReport.
std::string trimmed(std::string_view s) { return std::string(unicode::trimSpace(s)); }

// Lower ranks sort first. A severity outside the three constants ranks 3, so it lands after INFO,
// and finalizeLintReport adds it to none of the counts.
int severityRank(const std::string& severity) {
  if (severity == kSeverityHigh) return 0;
  if (severity == kSeverityMedium) return 1;
  if (severity == kSeverityInfo) return 2;
  return 3;
}

// An edge of a type other than selector target is reported as a card action.
std::string_view edgeReason(const lintEdge& edge) {
  return edge.Type == kLintEdgeSelectorTarget ? kReasonLinkedBySelector : kReasonLinkedByCardAction;
}

}  // namespace

json::Value lintIssue::toJSON() const {
  json::Object rec = json::Object::record();
  auto optional = [&rec](std::string_view key, const std::string& value) {
    if (!value.empty()) rec.set(key, value);
  };
  rec.set("severity", Severity);
  rec.set("code", Code);
  optional("resourceId", ResourceID);
  optional("resourceName", ResourceName);
  optional("path", Path);
  rec.set("message", Message);
  optional("suggestion", Suggestion);
  optional("scopeReason", ScopeReason);
  optional("edge", Edge);
  optional("actualValue", ActualValue);
  optional("expectedValue", ExpectedValue);
  optional("confidence", Confidence);
  return json::Value(std::move(rec));
}

// The counts are copied from Summary, not recounted from Issues, so they are right only for a
// report that went through finalizeLintReport.
json::Value lintReport::toJSON() const {
  json::Object summary = json::Object::record();
  summary.set("high", Summary.High);
  summary.set("medium", Summary.Medium);
  summary.set("info", Summary.Info);
  json::Array issues;
  for (const lintIssue& issue : Issues) issues.push_back(issue.toJSON());
  json::Object rec = json::Object::record();
  rec.set("summary", json::Value(std::move(summary)));
  rec.set("issues", json::Value(std::move(issues)));
  return json::Value(std::move(rec));
}

Error hydrateLintOptions(lintOptions& options) {
  // Lower-cased before the comparisons below because the mode constants are lower case: " Linked "
  // becomes "linked".
  options.mode = strutil::lower(trimmed(options.mode));
  if (options.mode.empty()) return Error::New("--mode is required");
  if (options.mode != kLintModeFull && options.mode != kLintModeSelected && options.mode != kLintModeLinked) {
    return errorf("unsupported --mode %q; use full, selected, or linked", options.mode);
  }
  options.from = trimmed(options.from);
  options.to = trimmed(options.to);
  if (options.from.empty() || options.to.empty()) return Error::New("--from and --to are required");
  return Error();
}

lintScope idsWithReason(std::string_view reason, std::initializer_list<const std::vector<std::string>*> lists) {
  lintScope scope;
  for (const std::vector<std::string>* list : lists) {
    for (const std::string& raw : *list) {
      std::string id = trimmed(raw);
      // emplace ignores an ID already present, so "a" and " a " from two lists give one entry.
      if (!id.empty()) scope.emplace(std::move(id), std::string(reason));
    }
  }
  return scope;
}

Error validateResourceIDs(const lintContext& ctx, const lintScope& scope) {
  for (const auto& [id, reason] : scope) {
    if (ctx.find(id) == nullptr) return errorf("resource %s was not found in generated payload", id);
  }
  return Error();
}

// With edges S to A, S to B and A to C, and A changed, the first pass adds C and S, and the second
// adds B through S. An edge leaving B would not be followed.
lintScope oneHopNeighbors(const lintContext& ctx, const lintScope& changed) {
  lintScope neighbors;
  auto add = [&](const std::string& id, std::string_view reason) {
    // Keeps the two scopes disjoint: the second pass meets the changed resource again as a target
    // of its own source.
    if (id.empty() || changed.count(id) != 0) return;
    neighbors.emplace(id, std::string(reason));  // the first reason stays
  };
  // The resources that act on a changed one, with the type of their edge,
  // in the order they were met.
  std::vector<std::pair<std::string, std::string>> sources;
  for (const lintEdge& edge : ctx.edges) {
    if (changed.count(edge.From) != 0) add(edge.To, edgeReason(edge));
    if (changed.count(edge.To) != 0) {
      add(edge.From, edgeReason(edge));
      // A source is noted once, with the type of its first edge to a changed resource. The meeting
      // order matters because the first reason given to a neighbour stays.
      bool noted = std::any_of(sources.begin(), sources.end(), [&](const auto& s) { return s.first == edge.From; });
      if (!noted) sources.emplace_back(edge.From, edge.Type);
    }
  }
  // The other targets of those: the other cards of the same selector.
  for (const auto& [source, type] : sources) {
    // The reason comes from the edge that tied the source to the changed resource, not from the
    // edge followed to the other target.
    std::string_view reason = type == kLintEdgeSelectorTarget ? kReasonLinkedBySelector : kReasonLinkedByCardAction;
    for (const lintEdge& edge : ctx.edges) {
      if (edge.From == source) add(edge.To, reason);
    }
  }
  return neighbors;
}

lintReport finalizeLintReport(std::vector<lintIssue> issues) {
  // Issues alike in severity, resource and path keep the order in which they were passed in.
  std::stable_sort(issues.begin(), issues.end(), [](const lintIssue& a, const lintIssue& b) {
    int ra = severityRank(a.Severity), rb = severityRank(b.Severity);
    if (ra != rb) return ra < rb;
    if (a.ResourceID != b.ResourceID) return a.ResourceID < b.ResourceID;
    return a.Path < b.Path;
  });
  lintReport report;
  for (const lintIssue& issue : issues) {
    if (issue.Severity == kSeverityHigh) ++report.Summary.High;
    if (issue.Severity == kSeverityMedium) ++report.Summary.Medium;
    if (issue.Severity == kSeverityInfo) ++report.Summary.Info;
  }
  // Moved only after the loop above has counted them.
  report.Issues = std::move(issues);
  return report;
}

void writeLintJSON(std::ostream& out, const json::Value& value) { out << json::writeIndented(value) << "\n"; }

void printLintReport(const lintReport& report, std::ostream& out) {
  const lintSummary& s = report.Summary;
  // INFO issues alone do not block: with counts 0, 0 and 2 the OK line is printed, followed by the
  // two INFO lines.
  if (s.High + s.Medium != 0) {
    out << sprintf("HIGH %d, MEDIUM %d, INFO %d\n", s.High, s.Medium, s.Info);
  } else {
    out << "OK no blocking issues\n";
  }
  if (report.Issues.empty()) return;
  out << "\n";
  for (const lintIssue& issue : report.Issues) out << sprintf("%-6s %s\n", issue.Severity, issue.Message);
}

Error writeLintReport(const lintReport& report, const lintOptions& options, std::ostream& out) {
  if (options.format == "json") {
    writeLintJSON(out, report.toJSON());
  } else {
    printLintReport(report, out);
  }
  out.flush();
  // Comes after the report is written and flushed, so a failing strict check still leaves its full
  // output. MEDIUM issues do not cause the error.
  if (options.strict && report.Summary.High > 0) return errorf("check found %d HIGH issue(s)", report.Summary.High);
  return Error();
}

std::vector<lintIssue> unreadableTextIssues(const lintResource& resource, const std::string& scopeReason,
                                            std::initializer_list<std::string_view> paths) {
  std::vector<lintIssue> out;
  for (const lintUnreadableText& text : resource.UnreadableTexts) {
    // Paths are compared exactly, so a caller hears only of the texts it names.
    if (std::find(paths.begin(), paths.end(), text.Path) == paths.end()) continue;
    lintIssue issue;
    // MEDIUM is enough to replace the OK line with the counts, yet does not fail a strict run.
    issue.Severity = kSeverityMedium;
    issue.Code = "CARD_TEXT_UNREADABLE";
    issue.ResourceID = resource.ID;
    issue.ResourceName = resource.Name;
    issue.Path = text.Path;
    issue.Message = sprintf("%s %s cannot be read as a JSON object (%s); references in it were not checked",
                            resource.ID, text.Path, text.Problem);
    issue.Suggestion = "inspect this text of the card by hand before switching";
    issue.ScopeReason = scopeReason;
    issue.Confidence = "medium";
    out.push_back(std::move(issue));
  }
  return out;
}

}  // namespace tv::refcheck
