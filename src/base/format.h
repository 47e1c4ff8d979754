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
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tv {

// A duration with nanosecond resolution, printed like 2m0s, 1.5s, 300ms.
using Duration = std::chrono::nanoseconds;

class FmtPrinter;
struct FmtSpec;

// How the verbs print a value whose type lives above this toolkit (a JSON
// value): its own printer, which prints through FmtPrinter's forms
// (format_printer.h); the name %T gives it; and whether it is nil.
struct FmtValueType {
  void (*print)(FmtPrinter& p, const void* value, const FmtSpec& sp, char32_t verb);
  std::string (*typeName)(const void* value);
  bool (*isNil)(const void* value);
};

class FmtArg;

// A type that lives above this toolkit becomes an argument of the verbs by a
// specialization beside it, `template <> struct FmtArgOf<T> { static FmtArg
// make(const T&); };` (a JSON key as its text, a JSON value printed by its
// own printer). Only the type itself is taken, never one that converts to
// it: the argument must be the caller's object, not a temporary made on the
// way.
template <class T>
struct FmtArgOf;

// One argument of a format call.
class FmtArg {
 public:
  enum class Kind { Str, Int, Uint, Double, Bool, Value, Err, Dur, StrList };
  FmtArg(const char* s);
  FmtArg(std::string_view s);
  FmtArg(const std::string& s);
  FmtArg(int v);
  FmtArg(long v);
  FmtArg(long long v);
  FmtArg(unsigned v);
  FmtArg(unsigned long v);
  FmtArg(unsigned long long v);
  FmtArg(double v);
  FmtArg(bool v);
  FmtArg(const Error& e);
  FmtArg(Duration d);
  FmtArg(const std::vector<std::string>& list);
  // Any other pointer (a json::Value* from get(), a std::string*) would
  // silently print as a bool; dereference it instead.
  template <class T>
  FmtArg(const T*) = delete;
  // A type that lives above this toolkit, through its FmtArgOf.
  template <class T>
    requires requires(const T& v) {
      { FmtArgOf<T>::make(v) } -> std::same_as<FmtArg>;
    }
  FmtArg(const T& v) : FmtArg(FmtArgOf<T>::make(v)) {}
  // An argument that `type` prints; `value` outlives the format call.
  static FmtArg ofValue(const void* value, const FmtValueType& type);

  Kind kind;
  std::string_view str;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  bool b = false;
  const void* value = nullptr;
  const FmtValueType* valueType = nullptr;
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

// Shortest general form of a double (%v / %g with shortest precision).
std::string formatFloat(double d);

// Durations: 2m0s, 1h2m3s, 1.5s, 300ms, 2µs, 0s; parsed from the same syntax
// ("300ms", "-1.5h", "1h15m30.918273645s"; units ns us µs ms s m h).
std::string formatDuration(Duration d);
Result<Duration> parseDuration(std::string_view text);

}  // namespace tv
