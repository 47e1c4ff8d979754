// How many constants the interpreter's compiler gives each function of a
// script. One function may hold at most kMaxFunctionConstants of them (its
// strings, property and global names, and numbers that are not small whole
// numbers); a script past that does not compile ("const limit"). The tool
// counts the scripts it writes before writing them, so that it never writes
// one its own next step cannot run.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "base/json/json.h"
#include "base/piece_writer.h"

namespace tv::scripttext {

// The most constants one function may hold.
inline constexpr size_t kMaxFunctionConstants = 65536;

// The most constants (or functions defined in it) any one function of the
// script would hold, counted as the compiler counts them: a constant is
// shared by an equal value (a name, a property name or a key and a string
// of the same text alike; a number and its negation apart) only when that
// value holds one among the function's first 256; past them every use
// takes a constant of its own. The count may be high, never low: a text is
// shared only with the same text (so an escape and the character it stands
// for, or 1.50 and 1.5, count apart); numbers other than whole numbers of
// up to nine digits count even where the compiler loads them otherwise; a
// name inside a function, other than a property name or a key, counts as a
// global but shares with nothing (it may be a variable, which takes none);
// and the names that the script's own
// code declares further on are taken to hold their constants first, as the
// compiler gives them. The script is one the tool wrote: line and block
// comments, quoted strings, numbers, names and punctuation; no regular
// expression literals; a minus right before a number is its sign unless it
// follows an operand, and no number is the operand of a call or a member.
size_t scriptConstantPeak(std::string_view script);

// The same count for a script written as it is made, never held whole:
// `write` is called twice (the names the script's code declares, then the
// count) and its error returned.
Result<size_t> scriptConstantPeak(const PieceWriter& write);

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
  // Past what one read of a build takes: "<subject> that a build reads back
  // as <n> values and <m> bytes of text, more than the <N> values and <M>
  // bytes one read of a build takes; nothing was written". No error when it
  // fits.
  Error pastOneRead(std::string_view subject) const;
};

}  // namespace tv::scripttext
