// The printer behind the verbs of format.h, as the printer of a value whose
// type lives above this toolkit (FmtValueType) sees it: the flags of a verb
// and the forms a value is printed through (padding, texts, numbers, the
// markers of a verb that does not fit).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/format.h"

namespace tv {

// The flags, width and precision of one verb (%-8.2f). For %v the # and +
// flags move to sharpV and plusV.
struct FmtSpec {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  bool sharpV = false, plusV = false;
  bool widPresent = false, precPresent = false;
  int wid = 0, prec = 0;
};

class FmtPrinter {
 public:
  std::string out;

  // Any argument under a verb.
  void printArg(const FmtArg& a, const FmtSpec& sp, char32_t verb);
  // s padded to the width; zeros pad only where allowZero.
  void pad(std::string_view s, const FmtSpec& sp, bool allowZero = true);
  // The marker of a verb that does not fit its argument: %!d(string=x).
  void badVerb(const FmtArg& a, char32_t verb);
  // A text, an integer, a float or a truth value under a verb; `a` is the
  // argument a marker names.
  void fmtString(std::string_view s, const FmtSpec& sp, char32_t verb);
  void fmtIntegerArg(int64_t i, const FmtSpec& sp, char32_t verb, const FmtArg& a);
  void fmtFloat(double v, const FmtSpec& sp, char32_t verb, const FmtArg& a);
  void fmtBool(bool b, const FmtSpec& sp, char32_t verb, const FmtArg& a);

  static bool isNil(const FmtArg& a);

 private:
  void fmtHexBytes(std::string_view s, const FmtSpec& sp, const char* digits, char32_t verb);
  void fmtInteger(uint64_t u, bool negative, const FmtSpec& sp, char32_t verb, const FmtArg& a);
  void fmtIntegerBase(uint64_t u, bool negative, int base, const FmtSpec& sp, const char* digits, char32_t verb);
};

}  // namespace tv
