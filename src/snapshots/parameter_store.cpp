// Shared reads of the server's global parameters, their normalisation and
// the local checks of a parameter before it is created or updated.
#include "snapshots/parameter_store.h"

#include <cmath>
#include <cstdlib>
#include <set>

#include "base/format.h"
#include "base/json/json.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "base/unicode.h"

namespace tv::snapshots {

namespace {

std::string trim(const std::string& s) { return std::string(unicode::trimSpace(s)); }

// Works on decoded characters, so white space of more than one byte is found too. An invalid
// sequence does not count as space and is stepped over.
bool containsSpace(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unicode::Rune r = unicode::decodeRune(s, i);
    // A zero length would leave i where it is and loop forever.
    if (r.len == 0) break;
    if (r.valid && unicode::isSpace(r.cp)) return true;
    i += r.len;
  }
  return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A calendar date written YYYY-MM-DD.
bool isCalendarDate(const std::string& s) {
  // The length, dashes and digits are settled first, so the stoi calls below see only digits and
  // cannot throw.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!isDigit(s[i])) return false;
  }
  int year = std::stoi(s.substr(0, 4));
  int month = std::stoi(s.substr(5, 2));
  int day = std::stoi(s.substr(8, 2));
  if (month < 1 || month > 12 || day < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int max = days[month - 1];
  // Years divisible by 100 are leap years only when divisible by 400: 2000-02-29 passes and
  // 1900-02-29 does not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && leap) max = 29;
  return day <= max;
}

// Digits of a decimal (or hexadecimal) mantissa: digits with an optional
// point, at least one digit in all; `i` is left after them.
bool readMantissa(const std::string& s, size_t& i, bool hex) {
  bool sawDigits = false;
  bool sawDot = false;
  for (; i < s.size(); ++i) {
    if (hex ? strutil::hexDigitValue(s[i]) >= 0 : isDigit(s[i])) {
      sawDigits = true;
    } else if (s[i] == '.' && !sawDot) {
      // Only one point is taken: in "1.2.3" reading stops at the second one, and the caller then
      // refuses what is left.
      sawDot = true;
    } else {
      break;
    }
  }
  return sawDigits;
}

// The syntax of a number default: an optional sign, then decimal digits
// with an optional point and an optional exponent ("e"), or "0x" with
// hexadecimal digits, an optional point and the binary exponent ("p") that
// hexadecimal floating point requires (0x1p3 is 8). Names such as "Inf" and
// "NaN" are not numbers here.
bool isNumberSyntax(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const bool hex = s.size() > i + 1 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X');
  if (hex) i += 2;
  if (!readMantissa(s, i, hex)) return false;
  // A decimal number may end after its mantissa, but a hexadecimal one may not: "12" passes,
  // "0x10" is refused and "0x1p4" goes on to its exponent.
  if (i == s.size()) return !hex;
  if (hex ? (s[i] != 'p' && s[i] != 'P') : (s[i] != 'e' && s[i] != 'E')) return false;
  ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t expStart = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  // The exponent needs at least one digit and must end the text, so "1e" and "1e5x" both fail.
  return i > expStart && i == s.size();
}

// The syntax check comes first because strtod alone would also take "inf", "nan" and leading white
// space. The last check catches overflow: "1e999" is well formed but converts to infinity.
bool isFiniteNumber(const std::string& s) {
  if (!isNumberSyntax(s)) return false;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // strtod uses the decimal point of the current locale, so it can stop early on a text that
  // passed the syntax check; such a text is refused rather than cut short.
  if (end != s.c_str() + s.size()) return false;
  return std::isfinite(v);
}

bool isDateMacro(const std::string& s) {
  // The length must exceed six, so the bare braces "{{{}}}" are not a macro. What stands between
  // them is left to validateTimeMacro.
  return s.size() > 6 && s.compare(0, 3, "{{{") == 0 && s.compare(s.size() - 3, 3, "}}}") == 0;
}

}  // namespace

// An unknown type is returned in upper case rather than refused; isSupportedParameterType is the
// check that turns it down. " Text " gives "STRING".
std::string normalizeParameterType(const std::string& valueType) {
  std::string t = trim(valueType);
  std::string lower = unicode::toLower(t);
  if (lower == "date") return "DATE";
  if (lower == "text" || lower == "string") return "STRING";
  if (lower == "number") return "NUMBER";
  return unicode::toUpper(t);
}

// Keeps the first of equal options and their order: " a", "b", "a" and "" become "a" and "b".
std::vector<std::string> normalizeParameterOptions(const std::vector<std::string>& options) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& o : options) {
    std::string v = trim(o);
    if (v.empty() || !seen.insert(v).second) continue;
    out.push_back(std::move(v));
  }
  return out;
}

void normalizeDynamicParameterRecord(DynamicParameter& p) {
  p.ValueType = normalizeParameterType(p.ValueType);
  p.OptionValue = normalizeParameterOptions(p.OptionValue);
}

// The comparison is exact, so the type must have gone through normalizeParameterType first.
bool isSupportedParameterType(const std::string& valueType) {
  return valueType == "STRING" || valueType == "NUMBER" || valueType == "DATE";
}

// The server is the judge: a reply without an error means the macro is valid, and its content is
// not read.
Error validateTimeMacro(const parameterClient& client, const std::string& macro) {
  json::Object body;
  body.set("macro", macro);
  Result<std::string> resp = client.Do("POST", "/api/utils/macro/resolve", json::writeCompact(json::Value(body)));
  if (!resp) return errorf("invalid date macro %q: %w", macro, resp.error());
  return Error();
}

// Normalises the record in place while checking it, so the caller should send p as it stands
// afterwards. After an error p may be partly rewritten. Only a date macro needs a request to the
// server; the other checks are local.
Error validateDynamicParameter(const parameterClient& client, DynamicParameter& p, bool creating) {
  p.Name = trim(p.Name);
  if (p.Name.empty()) return Error::New("parameter name is required");
  if (containsSpace(p.Name)) return Error::New("parameter name cannot contain whitespace");

  p.ValueType = normalizeParameterType(p.ValueType);
  if (!isSupportedParameterType(p.ValueType)) return Error::New("parameter type must be text, number, or date");

  p.DefaultValue = trim(p.DefaultValue);
  p.OptionValue = normalizeParameterOptions(p.OptionValue);

  // Only text parameters choose from options (so a number or date keeps none).
  if (p.ValueType != "STRING" && (p.Multiple || p.Customize || !p.OptionValue.empty())) {
    return Error::New("--multiple, --customize, and --option are only valid for text parameters");
  }

  if (p.ValueType == "DATE") {
    // The macro test comes before the calendar test, which would refuse any text in braces.
    if (isDateMacro(p.DefaultValue)) return validateTimeMacro(client, p.DefaultValue);
    if (!isCalendarDate(p.DefaultValue)) return Error::New("date parameter default must use YYYY-MM-DD or {{{...}}}");
    return Error();
  }
  if (p.ValueType == "NUMBER") {
    if (!isFiniteNumber(p.DefaultValue)) return Error::New("number parameter default must be a finite number");
    return Error();
  }

  std::vector<std::string> defaults;
  if (p.Multiple) {
    // Parts are trimmed and repeats dropped before joining again, so "a, b,a" is stored as "a,b".
    defaults = normalizeParameterOptions(strutil::splitAll(p.DefaultValue, ','));
    p.DefaultValue = strutil::join(defaults, ",");
  } else {
    // A single default is not split. If it holds a comma and joins the options below, the comma
    // check refuses it.
    defaults = {p.DefaultValue};
  }
  if (!p.Customize) {
    // This runs before the defaults are merged in, so on creation a default alone cannot stand in
    // for the options; on an update it can.
    if (creating && p.OptionValue.empty()) return Error::New("non-custom text parameters require at least one --option");
    // Each default must be among the options, so missing ones are added at the end: options a and
    // b with default c become a, b, c. An empty default disappears in the normalisation.
    std::vector<std::string> all = p.OptionValue;
    all.insert(all.end(), defaults.begin(), defaults.end());
    p.OptionValue = normalizeParameterOptions(all);
    if (p.OptionValue.empty()) return Error::New("non-custom text parameters require at least one option");
  } else if (!p.OptionValue.empty()) {
    return Error::New("custom text parameters cannot define --option");
  }
  for (const auto& o : p.OptionValue) {
    // The comma separates values in a multiple default, so an option that held one would be split
    // apart there.
    if (o.find(',') != std::string::npos) return errorf("parameter option %q cannot contain a comma", o);
  }
  // Counted in UTF-16 code units, as the framework counts them when it
  // loads the snapshot (a character beyond U+FFFF counts twice).
  if (unicode::utf16Length(strutil::join(p.OptionValue, ",")) > 2048) {
    return Error::New("parameter options exceed 2048 characters");
  }
  return Error();
}

// Empty filters are left out, and an unset freeze does not filter at all. The id " 7 " with freeze
// false gives "/api/dynamic-parameter/query?dpId=7&freeze=false".
std::string dynamicParameterQueryPath(const std::string& dpId, const std::string& name, std::optional<bool> freeze) {
  std::vector<std::string> pairs;
  std::string id = trim(dpId);
  if (!id.empty()) pairs.push_back("dpId=" + strutil::queryEscape(id));
  if (freeze) pairs.push_back(std::string("freeze=") + (*freeze ? "true" : "false"));
  std::string n = trim(name);
  if (!n.empty()) pairs.push_back("name=" + strutil::queryEscape(n));
  std::string path = "/api/dynamic-parameter/query";
  if (!pairs.empty()) path += "?" + strutil::join(pairs, "&");
  return path;
}

Result<std::vector<DynamicParameter>> decodeDynamicParameters(const std::string& body) {
  Result<json::Value> parsed = json::parse(body);
  if (!parsed) return errorf("decode global parameters: %w", parsed.error());
  // The pointer walks inside the parsed tree without copying, so parsed must outlive it.
  const json::Value* cur = &*parsed;
  // Unwraps nested envelopes, with "response" preferred over "data" at each level:
  // {"data":{"response":[...]}} ends at the list. Each step goes one level deeper, so the loop
  // ends. An object with neither member stops it and is then refused as not being a list.
  while (cur->isObject()) {
    const json::Value* next = cur->asObject().find("response");
    if (next == nullptr) next = cur->asObject().find("data");
    if (next == nullptr) break;
    cur = next;
  }
  std::vector<DynamicParameter> out;
  // A null in place of the list means no parameters, not an error.
  if (cur->isNull()) return out;
  if (!cur->isArray()) {
    return errorf("decode global parameter list: %w",
                  json::kindMismatchError(*cur, "a list of global parameters"));
  }
  for (const auto& item : cur->asArray()) {
    DynamicParameter p;
    // One record that cannot be decoded fails the whole list, so callers do not get a partial
    // result.
    if (Error e = runtime::decodeJSON(item, p)) return errorf("decode global parameter list: %w", e);
    normalizeDynamicParameterRecord(p);
    out.push_back(std::move(p));
  }
  return out;
}

Result<std::vector<DynamicParameter>> queryDynamicParameters(const parameterClient& client, const std::string& dpId,
                                                             const std::string& name,
                                                             std::optional<bool> freeze) {
  Result<std::string> resp = client.Do("GET", dynamicParameterQueryPath(dpId, name, freeze), "");
  if (!resp) return errorf("query global parameters: %w", resp.error());
  return decodeDynamicParameters(*resp);
}

Result<DynamicParameter> getDynamicParameter(const parameterClient& client, const std::string& dpId) {
  std::string id = trim(dpId);
  // An empty id must stop here, since the query path would leave it out and ask for parameters
  // without an id filter.
  if (id.empty()) return Error::New("dpId is required");
  // No freeze filter is sent, so the lookup does not depend on that state.
  Result<std::vector<DynamicParameter>> found = queryDynamicParameters(client, id, "", std::nullopt);
  if (!found) return found.error();
  if (found->empty()) return errorf("global parameter %s not found", id);
  if (found->size() > 1) return errorf("global parameter %s returned %d records", id, found->size());
  return std::move(found->front());
}

// Asks with freeze=false and then compares the names again here, so a looser match by the server
// does no harm. Pass the name trimmed: the query trims it, but the comparison does not.
Result<std::vector<DynamicParameter>> getActiveDynamicParametersByExactName(const parameterClient& client,
                                                                           const std::string& name) {
  Result<std::vector<DynamicParameter>> found = queryDynamicParameters(client, "", name, false);
  if (!found) return found.error();
  std::vector<DynamicParameter> out;
  for (auto& p : *found) {
    if (p.Name == name) out.push_back(std::move(p));
  }
  return out;
}

Result<DynamicParameter> getDynamicParameterByExactName(const parameterClient& client, const std::string& name) {
  Result<std::vector<DynamicParameter>> found = getActiveDynamicParametersByExactName(client, name);
  if (!found) return found.error();
  // None and several fail alike, and the count in the message tells them apart.
  if (found->size() != 1) return errorf("expected one active global parameter named %q, got %d", name, found->size());
  return std::move(found->front());
}

// This only reads: the name is not reserved, so another parameter may still take it before the
// caller creates its own.
Error ensureDynamicParameterNameAvailable(const parameterClient& client, const std::string& name) {
  Result<std::vector<DynamicParameter>> found = getActiveDynamicParametersByExactName(client, name);
  if (!found) return found.error();
  if (found->empty()) return Error();
  // Several active parameters can share the name, so the message lists every dpId found.
  std::vector<std::string> ids;
  for (const auto& p : *found) ids.push_back(p.DPID);
  return errorf(
      "active global parameter named %q already exists (dpId: %s); ask the user to choose whether to update it or "
      "create a different name, and do not update it without explicit confirmation",
      name, strutil::join(ids, ", "));
}

}  // namespace tv::snapshots
