// The template-version bump after a publish: each published complex report
// on an XLSX template has its project script's `.setTemplateVersion(N)`
// rewritten to N+1, so that the next publish does not meet the server's
// cache of templates under a version it has already seen. Only code counts:
// calls and IDs inside comments and string literals are left alone.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/run_results.h"

namespace tv::publish {

// One comment or string literal of a script: bytes [from, to).
struct nonCodeSpan {
  size_t from = 0;
  size_t to = 0;
  char kind = 'c';  // 'c' comment, 's' string literal
};

// The comments ("//" to the line end, "/*" to "*/") and string literals
// (double, single or back quotes, backslash escapes, running over lines) in
// text order; one left open reaches the end of the text.
std::vector<nonCodeSpan> scanNonCodeSpans(std::string_view text);
// A test of whether a byte offset lies inside a comment or string literal.
std::function<bool(size_t)> nonCodeSpansOf(std::string_view text);
// The text with every byte of a comment (and of a string literal when
// `blankStrings`) replaced by a blank, newlines kept.
std::string maskNonCodeSpans(std::string_view text, bool blankStrings);

// Whether the script calls `.setId("<cardID>")` (any of the three quotes) in code.
bool fileSetsCardID(std::string_view text, std::string_view cardID);

struct templateVersionReplacement {
  std::string text;
  bool replaced = false;
};
// The first `.setTemplateVersion(N)` in code replaced by
// `.setTemplateVersion(N+1)`; the rest of the text stays byte for byte.
templateVersionReplacement replaceTemplateVersionCall(std::string_view text, int64_t version);

// Edits the top-level scripts of the project directory for each report
// (never fails; every problem is a "⚠" line on `err`).
void bumpComplexReportTemplateVersions(const std::string& projectDir,
                                       const std::vector<std::shared_ptr<runtime::ComplexReportProResult>>& reports,
                                       std::ostream& err);

}  // namespace tv::publish
