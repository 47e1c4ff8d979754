// Operation value rules.
#include "report/value_rules.h"

#include <algorithm>
#include <charconv>

#include "base/format.h"
#include "base/json/json_format.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/formula_text.h"
#include "xlsx/cellref.h"

namespace tv::report {

namespace {

// Brings loosely written option and reference text to one canonical form, then checks it against
// the shared patterns and tables. Checks return an Error, empty on success, or a Result that
// carries the canonical text, which can differ from what was passed in. The larger rules rest on
// smaller ones: ranges and contexts use the cell rule, and the dynamic formula rule ends with the
// data field search and the parenthesis count. No state is kept between calls.
std::vector<std::string> splitFirst(std::string_view s, char sep) {
  size_t at = s.find(sep);
  if (at == std::string_view::npos) return {std::string(s)};
  return {std::string(s.substr(0, at)), std::string(s.substr(at + 1))};
}

}  // namespace

std::string valueText(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null: return "";
    case json::Kind::String: return v.asString();
    case json::Kind::Bool: return v.asBool() ? "true" : "false";
    // An integer is printed directly, not through a double, which cannot hold every integer above
    // 2^53 exactly.
    case json::Kind::Int: return std::to_string(v.asInt());
    case json::Kind::Double:
    case json::Kind::Number: return formatFloat(v.asDouble());
    default: return formatValue(v);
  }
}

std::string trimmed(std::string_view text) { return std::string(unicode::trimSpace(text)); }

std::string trimmedUpper(std::string_view text) { return strutil::upper(unicode::trimSpace(text)); }

// Blank text and an absent key look the same to the caller. A JSON number 5 arrives as "5", which
// lets countPerPageOption parse numbers and texts alike.
std::string stringOption(const json::Object& options, std::string_view key) {
  const json::Value* v = json::presentMember(options, key);
  if (v == nullptr) return "";
  return trimmed(valueText(*v));
}

std::optional<double> positiveNumberOption(const json::Object& options, std::string_view key) {
  const json::Value* v = json::presentMember(options, key);
  // The test is !(x > 0) and not x <= 0, so that NaN, for which both comparisons are false, is
  // refused too.
  if (v == nullptr || !v->isNumber() || !(v->asDouble() > 0)) return std::nullopt;
  return v->asDouble();
}

namespace {

// Upper-casing comes first because the pattern accepts only A-Z, so " b3 " passes. The pattern
// limits the letters to three but not to the last column of a sheet, so ZZZ1 passes as well.
bool isCellReference(std::string_view ref) { return RE2::FullMatch(trimmedUpper(ref), patterns::cellReference()); }
Error invalidCell(std::string_view quoted) { return errorf("invalid A1 cell reference %q", quoted); }

}  // namespace

Error validateCell(std::string_view ref) {
  if (!isCellReference(ref)) return invalidCell(trimmedUpper(ref));
  return Error();
}

Error validateRange(std::string_view range, std::string_view partsMessage) {
  const std::vector<std::string> parts = strutil::splitAll(trimmedUpper(range), ':');
  // The caller's message is used as a format string, with the range as its one argument. "A1" (one
  // part) and "A1:B2:C3" (three) both end here. The order of the corners is not checked, so
  // "B2:A1" passes.
  if (parts.size() != 2) return Error::New(sprintf(partsMessage, range));
  for (const std::string& p : parts) {
    if (Error e = validateCell(p)) return e;
  }
  return Error();
}

Result<std::pair<std::string, std::string>> columnRangeOf(std::string_view spec) {
  const std::vector<std::string> parts = strutil::splitAll(trimmedUpper(spec), ':');
  if (parts.size() == 1) {
    if (!RE2::FullMatch(parts[0], patterns::column())) return errorf("invalid column %q", spec);
    // A single column is a range that starts and ends at itself, so callers need no separate case
    // for it.
    return std::make_pair(parts[0], parts[0]);
  }
  if (parts.size() != 2 || !RE2::FullMatch(parts[0], patterns::column()) ||
      !RE2::FullMatch(parts[1], patterns::column())) {
    return errorf("invalid column range %q (use \"B\" or \"B:D\")", spec);
  }
  // Three letters reach past XFD; such columns still order by their number.
  auto number = [](const std::string& letters) {
    int64_t n = 0;
    // Letters count in base 26 with A as 1, so AB is 1*26+2 = 28. Comparing the texts would not
    // do: "B" sorts after "AA", yet B is 2 and AA is 27, so "AA:B" comes back as B, AA.
    for (char c : letters) n = n * 26 + (c - 'A' + 1);
    return n;
  };
  if (number(parts[0]) > number(parts[1])) return std::make_pair(parts[1], parts[0]);
  return std::make_pair(parts[0], parts[1]);
}

Error validateOptionKeys(const json::Object& options, const std::set<std::string>* allowed) {
  std::vector<std::string> bad;
  for (const auto& [key, value] : options) {
    if (value.isNull()) continue;
    // The null test on the set must stay first, as it guards the lookup.
    if (allowed == nullptr || allowed->count(key) == 0) bad.push_back(key);
  }
  if (bad.empty()) return Error();
  // Sorting keeps the message the same whatever order the object lists its keys in.
  std::sort(bad.begin(), bad.end());
  return errorf("unsupported option(s): %s", strutil::join(bad, ", "));
}

// Unknown keys are reported before a bad alignment. The canonical alignment found at the end is
// dropped, so code that needs it has to call canonicalEnum again.
Error validateStyleKeys(const json::Object& style) {
  std::vector<std::string> bad;
  for (const auto& [key, value] : style) {
    if (!value.isNull() && styleKeys().count(key) == 0) bad.push_back(key);
  }
  if (!bad.empty()) {
    std::sort(bad.begin(), bad.end());
    // The style key nearest each, where one is near (fontColour, fontColor).
    const std::vector<std::string> keys(styleKeys().begin(), styleKeys().end());
    std::vector<std::string> near;
    for (const std::string& key : bad) {
      const std::string closest = unicode::closestName(key, keys);
      // One bad key gets the bare suggestion; with several, each suggestion names its key, as in
      // "fontColor for fontColour", so the reader can tell them apart.
      if (!closest.empty()) near.push_back(bad.size() == 1 ? closest : closest + " for " + key);
    }
    return errorf("unsupported style attribute(s): %s%s", strutil::join(bad, ", "),
                  near.empty() ? "" : " — did you mean " + strutil::join(near, ", ") + "?");
  }
  if (auto r = canonicalEnum(style, "horizontalAlignment", horizontalAlignments()); !r.ok()) return r.error();
  if (auto r = canonicalEnum(style, "verticalAlignment", verticalAlignments()); !r.ok()) return r.error();
  return Error();
}

// Both sides are lower-cased for the comparison, so "CENTERCONTINUOUS" gives "centerContinuous". A
// blank value succeeds with "", just like an absent one.
Result<std::string> canonicalEnum(const json::Object& obj, std::string_view key,
                                  const std::vector<std::string>& allowed) {
  const json::Value* v = json::presentMember(obj, key);
  if (v == nullptr) return std::string();
  const std::string text(unicode::trimSpace(valueText(*v)));
  if (text.empty()) return std::string();
  const std::string folded = unicode::toLower(text);
  for (const std::string& a : allowed) {
    if (unicode::toLower(a) == folded) return a;
  }
  return errorf("%s must be one of %s, got %q", key, strutil::join(allowed, "/"), text);
}

// Passing the result of one check as `earlier` chains several checks and keeps the first failure.
// Letter case counts here, unlike in canonicalEnum.
Error validateEnum(const json::Object& obj, std::string_view key, const std::vector<std::string>& allowed,
                   Error earlier) {
  if (earlier) return earlier;
  const std::string text = stringOption(obj, key);
  if (text.empty()) return Error();
  if (std::find(allowed.begin(), allowed.end(), text) != allowed.end()) return Error();
  return errorf("%s must be one of %s, got %q", key, strutil::join(allowed, ", "), text);
}

Error validateContextExpression(std::string_view context) {
  // A parent is quoted as written: a reference to another sheet reads back
  // as the person wrote it.
  const std::vector<std::string> parts = strutil::splitAll(unicode::trimSpace(context), '*');
  if (parts.size() > 2) {
    return errorf("context %q has %d parents; at most one left parent and one upper parent are supported", context,
                  parts.size());
  }
  bool hasNone = false;
  for (const std::string& raw : parts) {
    const std::string part(unicode::trimSpace(raw));
    // NONE is matched in any letter case, and before the cell rule, which would refuse it for
    // having no row number.
    if (strutil::upper(part) == "NONE") {
      hasNone = true;
      continue;
    }
    if (!isCellReference(part)) return errorf("invalid context %q: %w", context, invalidCell(part));
  }
  // This runs after the loop, so a bad cell beside None is reported first. "None*None" fails here
  // too, since it has two parts.
  if (hasNone && parts.size() > 1) return errorf("context None cannot be combined with another parent in %q", context);
  return Error();
}

Result<std::string> countPerPageOption(const json::Object& options) {
  const std::string text = stringOption(options, "countPerPage");
  if (text.empty()) return std::string();
  if (text == "*") return text;
  std::string_view digits = text;
  // from_chars does not accept a leading plus, so it is taken off by hand: "+5" gives "5".
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  int64_t n = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The pointer test refuses trailing text such as "10x" or "2.5", the error code catches missing
  // digits and overflow, and n <= 0 refuses "0" and "-3".
  if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size() || n <= 0) {
    return Error::New("countPerPage must be * or a positive integer");
  }
  // Printing the number again drops leading zeros, so "007" becomes "7".
  return std::to_string(n);
}

Result<std::string> normalizeAggregate(std::string_view aggregate) {
  std::string name = trimmedUpper(aggregate);
  if (name.empty()) return std::string("SUM");
  // The alias is replaced before the lookup because the table holds only AVERAGE.
  if (name == "AVG") name = "AVERAGE";
  const auto& all = supportedAggregates();
  if (std::find(all.begin(), all.end(), name) != all.end()) return name;
  return errorf("unsupported aggregate %q; supported aggregates: %s", name, strutil::join(all, ", "));
}

bool dynamicFormulaContainsDataField(std::string_view formula) {
  const std::string masked = maskFormulaText(formula).text;
  const RE2& re = patterns::dataFieldReference();
  size_t pos = 0;
  re2::StringPiece match;
  while (pos < masked.size() && re.Match(masked, pos, masked.size(), RE2::UNANCHORED, &match, 1)) {
    // The match points into the masked text, so pointer subtraction gives its offset there.
    size_t end = size_t(match.data() - masked.data()) + match.size();
    size_t next = end;
    while (next < masked.size() && (masked[next] == ' ' || masked[next] == '\t')) ++next;
    // A dotted name followed by "(" is a function call: STDEV.S(A1) is passed over, while
    // view.amount+1 counts as a data field.
    if (next >= masked.size() || masked[next] != '(') return true;
    // The position moves on by at least one character, so the loop ends even if a match were
    // empty.
    pos = end > pos ? end : pos + 1;
  }
  return false;
}

Error validateBalancedFormula(std::string_view formula) {
  const maskedFormula m = maskFormulaText(formula);
  const bool unterminated = m.unterminatedString;
  const std::string& masked = m.text;
  int64_t depth = 0;
  bool inString = false;
  for (char c : masked) {
    if (c == '"') {
      inString = !inString;  // in the masked copy only real delimiters are left
      continue;
    }
    if (inString) continue;
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // Failing at once catches "A1)+(B1", whose parentheses would add up to zero at the end.
      if (depth == 0) return Error::New("dynamic formula has an unmatched closing parenthesis");
      --depth;
    }
  }
  // This is reported before the depth, since an open string hides the parentheses after it and
  // would make the count misleading.
  if (unterminated) return Error::New("dynamic formula has an unterminated string");
  if (depth != 0) return Error::New("dynamic formula has unbalanced parentheses");
  return Error();
}

Error validateDynamicFormula(std::string_view formula, std::string_view cell) {
  std::string_view f = unicode::trimSpace(formula);
  if (!f.empty() && f[0] == '=') f.remove_prefix(1);
  // Trimming again after the "=" is removed lets "= =A1" be recognized as a second equals sign.
  const std::string_view body = unicode::trimSpace(f);
  if (body.empty()) return Error::New("dynamic formula is empty");
  // The template writes the formula after "{{==" without its one leading
  // "=": another one would make "{{===", which reads back as a formula
  // that begins with "=" and is written again without it.
  if (body[0] == '=') {
    if (cell.empty()) return errorf("dynamic formula %q begins with more than one \"=\"", formula);
    return errorf("dynamic formula %q in cell %s begins with more than one \"=\"; write it with a single leading \"=\"",
                  formula, cell);
  }
  if (f.find("{{") != std::string_view::npos || f.find("}}") != std::string_view::npos) {
    return Error::New("dynamic formula must contain an Excel formula, not a template expression");
  }
  // The pattern ignores case and needs a word boundary, so "lpf (" is caught and "HELP(" is not.
  if (RE2::PartialMatch(re2::StringPiece(f.data(), f.size()), patterns::internalLPCall())) {
    return Error::New("dynamic formula uses internal LP/LPF function; use context and filterBy instead");
  }
  if (dynamicFormulaContainsDataField(f)) {
    return Error::New("dynamic formula cannot reference data fields; use cell references such as B3/C3");
  }
  return validateBalancedFormula(f);
}

std::optional<mergeRect> parseMergeRect(std::string_view range) {
  // Only the first colon splits, so "A1:B2:C3" leaves "B2:C3" as the second part, which is no cell
  // name.
  const std::vector<std::string> parts = splitFirst(trimmedUpper(range), ':');
  if (parts.size() != 2) return std::nullopt;
  auto a = xlsx::cellNameToCoordinates(parts[0]);
  auto b = xlsx::cellNameToCoordinates(parts[1]);
  if (!a || !b) return std::nullopt;
  // Taking the smaller and larger of each coordinate keeps C1 <= C2 and R1 <= R2: "C5:A2" gives
  // columns 1 to 3 and rows 2 to 5.
  return mergeRect{std::min(a->col, b->col), std::min(a->row, b->row), std::max(a->col, b->col),
                   std::max(a->row, b->row)};
}

}  // namespace tv::report
