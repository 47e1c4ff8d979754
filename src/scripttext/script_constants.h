// How many constants the interpreter's compiler gives each function of a
// script. One function may hold at most kMaxFunctionConstants of them (its
// strings, property and global names, and numbers that are not small whole
// numbers); a script past that does not compile ("const limit"). The tool
// counts the scripts it writes before writing them, so that it never writes
// one its own next step cannot run.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/json/json.h"

namespace tv::scripttext {

// The most constants one function may hold.
inline constexpr size_t kMaxFunctionConstants = 65536;

// The most constants (or functions defined in it) any one function of the
// script would hold, counted as
// the compiler counts them: a repeated text shares its constant only with
// one among the function's first 256. Numbers other than whole numbers of
// up to nine digits count even where the compiler loads them otherwise, and
// names of local variables count as globals, so the count may be a little
// high, never low. The script is one the tool wrote: line and block
// comments, quoted strings, numbers, names and punctuation; no regular
// expression literals.
size_t scriptConstantPeak(std::string_view script);

// What a value costs the export that reads it back out of the interpreter
// (runtime::ExportLimits): one value for every scalar, element and member,
// and the bytes of its texts and member names as the interpreter holds them
// (a character outside the basic plane takes six, a byte that is not UTF-8
// three, as the replacement character).
struct ExportCost {
  size_t values = 0;
  size_t textBytes = 0;

  void addText(std::string_view utf8);
  // The value and all it holds.
  void add(const json::Value& v);
  // Whether a run's export holds it (ExportLimits) within a part of each
  // bound: 1 all of it, 2 half.
  bool fits(size_t valuesShare, size_t textShare) const;
};

}  // namespace tv::scripttext
