// printf-style message formatting with the verbs the tool's messages use:
//   %s text unchanged      %q double-quoted text with backslash escapes; any
//                          other value as its JSON text (2024, 1.5, true, {"a":1})
//   %d decimal integer     %v value in its plain form     %#v literal form
//   %t true/false          %T name of a value's kind      %w wrapped error
//   %%  a percent sign     plus widths/flags: %5d %-10s %05d %0*d %.2f %g %x
// Messages throughout the tool are written with these verbs, so a text can be
// taken over exactly as it is meant to read.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"

namespace tv {

// A duration with nanosecond resolution, printed like 2m0s, 1.5s, 300ms.
using Duration = std::chrono::nanoseconds;

// One argument of a format call.
class FmtArg {
 public:
  enum class Kind { Str, Int, Uint, Double, Bool, Json, Err, Dur, StrList };
  FmtArg(const char* s);
  FmtArg(std::string_view s);
  FmtArg(const std::string& s);
  FmtArg(const json::Key& k);
  FmtArg(int v);
  FmtArg(long v);
  FmtArg(long long v);
  FmtArg(unsigned v);
  FmtArg(unsigned long v);
  FmtArg(unsigned long long v);
  FmtArg(double v);
  FmtArg(bool v);
  FmtArg(const json::Value& v);
  FmtArg(const Error& e);
  FmtArg(Duration d);
  FmtArg(const std::vector<std::string>& list);
  // Any other pointer (a json::Value* from get(), a std::string*) would
  // silently print as a bool; dereference it instead.
  template <class T>
  FmtArg(const T*) = delete;

  Kind kind;
  std::string_view str;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  bool b = false;
  const json::Value* json = nullptr;
  const Error* err = nullptr;
  Duration dur{};
  const std::vector<std::string>* list = nullptr;
};

// Formats `format` with the arguments. Mismatched verbs and arguments give a
// visible marker in the text (like %!d(string=x)) instead of failing.
std::string vformat(std::string_view format, std::initializer_list<FmtArg> args);

template <class... Args>
std::string sprintf(std::string_view format, const Args&... args) {
  return vformat(format, {FmtArg(args)...});
}

// An error whose message is the formatted text; the first %w argument (an
// Error) becomes its cause, so is()/as<T>() still find it.
Error verrorf(std::string_view format, std::initializer_list<FmtArg> args);

template <class... Args>
Error errorf(std::string_view format, const Args&... args) {
  return verrorf(format, {FmtArg(args)...});
}

// %q of a text: double quotes, \" \\ \n \t \r \a \b \f \v, \xNN for invalid
// UTF-8 bytes, \uNNNN / \UNNNNNNNN for non-printable characters.
std::string quote(std::string_view s);

// %v of a decoded JSON value: texts unquoted, objects as map[k:v ...] with
// sorted keys, lists as [a b c], null as <nil>, numbers in shortest form.
std::string formatValue(const json::Value& v);
// %#v of a decoded JSON value: a literal with quoted keys and texts.
std::string formatValueLiteral(const json::Value& v);
// %T of a decoded JSON value: null, bool, number, string, array or object.
std::string typeName(const json::Value& v);

// Shortest general form of a double (%v / %g with shortest precision).
std::string formatFloat(double d);

// Durations: 2m0s, 1h2m3s, 1.5s, 300ms, 2µs, 0s; parsed from the same syntax
// ("300ms", "-1.5h", "1h15m30.918273645s"; units ns us µs ms s m h).
std::string formatDuration(Duration d);
Result<Duration> parseDuration(std::string_view text);

}  // namespace tv
