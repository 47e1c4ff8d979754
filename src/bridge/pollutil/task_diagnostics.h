// Why a server task failed: reads a task's JSON answer for error reports,
// per-resource items flagged unsuccessful or a bare message, formats the
// reasons for the user, and tells failure status words apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tv::pollutil {

struct taskFailureReason {
  std::string ResourceID;
  std::string ResourceName;
  std::string ResourceType;
  std::string Message;
  std::string Path;  // JSON location the reason came from, e.g. response.errorReports[2]
};

struct taskFailureDiagnostics {
  std::string ErrorReportsPath;  // first non-empty error-report list, or empty
  std::string FailedItemPath;    // first item flagged unsuccessful, or empty
  std::vector<taskFailureReason> Reasons;  // in the order found, without duplicates
};

// Never fails: text that is not a JSON object, or without a "response"
// object, gives empty diagnostics.
taskFailureDiagnostics parseTaskFailureDiagnostics(std::string_view taskJSON);

// One line per reason (at most ten, then "  - ... and %d more failure(s)"),
// joined with line feeds; empty for no reasons.
std::string formatTaskFailureReasons(const std::vector<taskFailureReason>& reasons);

// Whether a task status word (any case, blanks around) means failure.
bool isTaskFailureStatus(std::string_view status);

}  // namespace tv::pollutil
