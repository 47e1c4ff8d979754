// The one escaper of generated scripts.
#include "scripttext/script_text.h"

#include <cstdio>
#include <vector>

#include "base/files/fsutil.h"
#include "base/format.h"
#include "base/unicode.h"
#include "scripttext/script_constants.h"

namespace tv::scripttext {

namespace {

void appendUnicodeEscape(std::string& out, char32_t cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(cp >> shift) & 0xF]);
}

bool needsEscape(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029; }

// The digit count is a minimum width padded with zeros. Callers keep the value within it, so the
// longest result is a two-character prefix and four digits, well inside the buffer.
void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, value);
  out += buf;
}

// The constants one function of a split value holds at most: well within
// what the interpreter compiles, whatever else the script's code around it
// holds.
constexpr size_t kPieceConstants = 16384;
// What a split part costs the function around it (the names it calls).
constexpr size_t kSplitPartConstants = 4;

// The constants a value brings as a literal (each text, number and key
// one), counted up to just past `cap`.
void countConstants(const json::Value& v, size_t cap, size_t& n) {
  // Numbers count whatever their size; null and booleans fall to the default and cost nothing.
  switch (v.kind()) {
    case json::Kind::String:
    case json::Kind::Int:
    case json::Kind::Double:
    case json::Kind::Number:
      ++n;
      return;
    case json::Kind::Array:
      for (const json::Value& item : v.asArray()) {
        // Tested before each item, so a huge value is left early. The count never goes down, so a
        // result up to `cap` is exact, and a larger one says only that the value is too large.
        if (n > cap) return;
        countConstants(item, cap, n);
      }
      return;
    case json::Kind::Object:
      for (const auto& [key, member] : v.asObject()) {
        if (n > cap) return;
        ++n;
        countConstants(member, cap, n);
      }
      return;
    default:
      return;
  }
}

size_t literalConstants(const json::Value& v) {
  size_t n = 0;
  countConstants(v, kPieceConstants, n);
  return n;
}

// Where each function's share of the parts ends, given what each part
// costs (a part too large for one function costs what its split form does).
std::vector<size_t> pieceEnds(const std::vector<size_t>& costs) {
  // Fills pieces greedily in order and records where each one ends (exclusive). Costs 10000, 5000
  // and 3000 give ends 2 and 3, since 15000 fits and 18000 does not. No parts give the single end
  // 0, which becomes one empty literal.
  std::vector<size_t> ends;
  size_t held = 0;
  for (size_t i = 0; i < costs.size(); ++i) {
    // The first part is taken whatever it costs: a keyed part of 16384 constants costs 16385, and
    // without the index test it would leave an empty piece before it.
    if (i > 0 && held + costs[i] > kPieceConstants) {
      ends.push_back(i);
      held = 0;
    }
    held += costs[i];
  }
  ends.push_back(costs.size());
  return ends;
}

// The value with every number as a double, as the server's JSON is read.
json::Value withDoubles(const json::Value& v) {
  // A whole number beyond 2^53 is rounded here: 9007199254740993 becomes 9007199254740992.
  if (v.isNumber()) return json::Value(v.asDouble());
  if (v.isArray()) {
    json::Array out;
    for (const json::Value& item : v.asArray()) out.push_back(withDoubles(item));
    return json::Value(std::move(out));
  }
  if (v.isObject()) {
    // The copy takes over whether the source is a record, so that only the numbers change and not
    // the kind of object the writer sees.
    json::Object out = v.asObject().isRecord() ? json::Object::record() : json::Object();
    for (const auto& [k, item] : v.asObject()) out.set(k, withDoubles(item));
    return json::Value(std::move(out));
  }
  return v;
}

// The head of a call that copies the members of each piece into one new object; appendSplitParts
// adds the pieces and closes array, call and parenthesis with "]))". Properties are defined rather
// than assigned, because assigning to a key such as __proto__ would run the inherited setter.
constexpr std::string_view kMergeObjects =
    "(function (o, p) { for (var i = 0; i < p.length; i++) { var k = Object.keys(p[i]); "
    "for (var j = 0; j < k.length; j++) { Object.defineProperty(o, k[j], "
    "{ value: p[i][k[j]], writable: true, enumerable: true, configurable: true }); } } return o; }({}, [";

}  // namespace

namespace {

// The parts of a list (`key` null) or an object, each handed to the visitor
// in order, the same each time the source is called.
using PartVisitor = std::function<void(const std::string* key, const json::Value& part)>;
using PartSource = std::function<void(const PartVisitor& visit)>;

// appendSplitScriptValue of a list or an object given part by part (the
// parts are gone through twice: for their costs, then to write them), and
// with `inFunctions` made by functions of its own even when it fits one.
void appendSplitParts(std::string& out, bool list, const PartSource& parts, const ScriptValueWriter& write,
                      const ScriptSpill* spill, bool inFunctions) {
  // Each part's cost, and whether it is split itself.
  std::vector<size_t> costs;
  std::vector<bool> split;
  parts([&](const std::string* key, const json::Value& part) {
    const size_t n = literalConstants(part);
    split.push_back(n > kPieceConstants);
    // A list item of 300 constants costs 300; a member of 20000 is split, so it costs the function
    // around it 4, and 1 more for its key.
    costs.push_back((key != nullptr ? 1 : 0) + (n > kPieceConstants ? kSplitPartConstants : n));
  });
  const std::vector<size_t> ends = pieceEnds(costs);
  // When everything fits one piece and functions are not asked for, the result is a plain literal
  // with no wrapper.
  const bool one = ends.size() == 1 && !inFunctions;
  const std::string_view open = list ? "[" : "{";
  const std::string_view close = list ? "]" : "}";
  // concat flattens each piece by one level only, so items that are lists themselves stay whole:
  // [a, [b]] and [c] give a, [b], c.
  if (!one) out += list ? std::string_view("[].concat(") : kMergeObjects;
  size_t piece = 0;
  size_t i = 0;
  auto beginPiece = [&] {
    if (piece > 0) out += ", ";
    if (!one) out += "(function () { return ";
    out += open;
  };
  auto endPiece = [&] {
    out += close;
    if (!one) out += "; }())";
    ++piece;
  };
  beginPiece();
  parts([&](const std::string* key, const json::Value& part) {
    // The end is exclusive, so the part at that index opens the next piece, and beginPiece writes
    // the separator in place of the comma. The last end is the number of parts, which is not
    // reached here, so the last piece is closed after the loop. A source that gave more parts the
    // second time would index past `ends` and `split`.
    if (i == ends[piece]) {
      endPiece();
      beginPiece();
    } else if (i > 0) {
      out += ",";
    }
    if (key != nullptr) {
      // The key goes through the same writer as a string value, so it is quoted and escaped in the
      // style of the file.
      write(out, json::Value(*key));
      out += ":";
    }
    // A part marked as split comes back into appendSplitParts one level down, where its own parts
    // are costed afresh.
    appendScriptValue(out, part, split[i], write, spill);
    // The text may be gone after this call, so the code here only appends to `out` and never looks
    // back at it.
    if (spill != nullptr) (*spill)(out);
    ++i;
  });
  endPiece();
  if (!one) out += list ? ")" : "]))";
}

// appendSplitScriptValue, and with `inFunctions` a list or an object made
// by functions of its own even when it fits one.
void appendSplit(std::string& out, const json::Value& v, const ScriptValueWriter& write, const ScriptSpill* spill,
                 bool inFunctions) {
  if (v.isArray()) {
    appendSplitParts(
        out, true,
        [&](const PartVisitor& visit) {
          for (const json::Value& item : v.asArray()) visit(nullptr, item);
        },
        write, spill, inFunctions);
  } else if (v.isObject()) {
    appendSplitParts(
        out, false,
        [&](const PartVisitor& visit) {
          for (const auto& [key, member] : v.asObject()) {
            // The visitor takes a pointer to a string, so the key is copied; the pointer holds
            // only during the visit.
            const std::string name(key);
            visit(&name, member);
          }
        },
        write, spill, inFunctions);
  } else {
    write(out, v);
  }
}

}  // namespace

void appendSplitScriptList(std::string& out, const ScriptListItems& items, const ScriptValueWriter& write,
                           const ScriptSpill* spill) {
  appendSplitParts(
      out, true, [&](const PartVisitor& visit) { items([&](const json::Value& item) { visit(nullptr, item); }); },
      write, spill, false);
}

void appendSplitScriptValue(std::string& out, const json::Value& v, const ScriptValueWriter& write,
                            const ScriptSpill* spill) {
  appendSplit(out, v, write, spill, false);
}

// With the JSON writer, {"a":{"x":1},"b":2} keeps its outer braces and the 2 as they are, while
// the value of "a" becomes a merge call around (function () { return {"x":1}; }()).
void appendScriptMembersInFunctions(std::string& out, const json::Value& v, const ScriptValueWriter& write,
                                    const ScriptSpill* spill) {
  if (!v.isArray() && !v.isObject()) {
    write(out, v);
    return;
  }
  auto member = [&](const json::Value& m) {
    if (m.isArray() || m.isObject()) {
      // The forced form applies to this level alone; lists and objects further in are split only
      // when too large.
      appendSplit(out, m, write, spill, true);
    } else {
      write(out, m);
    }
    if (spill != nullptr) (*spill)(out);
  };
  bool first = true;
  if (v.isArray()) {
    out += "[";
    for (const json::Value& item : v.asArray()) {
      if (!first) out += ",";
      first = false;
      member(item);
    }
    out += "]";
    return;
  }
  out += "{";
  for (const auto& [key, m] : v.asObject()) {
    if (!first) out += ",";
    first = false;
    write(out, json::Value(std::string(key)));
    out += ":";
    member(m);
  }
  out += "}";
}

void appendScriptValue(std::string& out, const json::Value& v, bool split, const ScriptValueWriter& write,
                       const ScriptSpill* spill) {
  if (split) {
    appendSplitScriptValue(out, v, write, spill);
  } else {
    write(out, v);
  }
}

namespace {

Error tooManyConstants(std::string_view name, size_t n) {
  return errorf("%s would hold %d constants in one function, more than the %d the script interpreter compiles; "
                "nothing was written",
                name, n, kMaxFunctionConstants);
}

}  // namespace

Result<std::string> compilableScript(std::string_view name, const ScriptRenderer& render) {
  {
    // The block ends the life of the first text before the second is rendered. A renderer's error
    // is returned at once, without trying the split form.
    Result<std::string> whole = render(false);
    if (!whole || scriptConstantPeak(*whole) <= kMaxFunctionConstants) return whole;
  }
  Result<std::string> split = render(true);
  if (!split) return split;
  // Counted again because splitting moves only large values out: the script's other code and its
  // many small values still stay in their function.
  const size_t n = scriptConstantPeak(*split);
  if (n <= kMaxFunctionConstants) return split;
  return tooManyConstants(name, n);
}

Result<ScriptForm> compilableSnapshotForm(std::string_view name, const StreamedScriptRenderer& render) {
  ScriptForm form;
  size_t n = 0;
  for (ScriptSplit split : {ScriptSplit::None, ScriptSplit::Large, ScriptSplit::Each}) {
    form.split = split;
    Result<size_t> counted = scriptConstantPeak([&](const PieceSink& sink) {
      // The count runs the renderer twice for each form, so the size starts again at zero each
      // time; otherwise a script of 1000 bytes would be reported as 2000.
      form.bytes = 0;
      return render(split, [&](std::string_view piece) {
        form.bytes += piece.size();
        sink(piece);
      });
    });
    if (!counted) return counted.error();
    n = *counted;
    // Leaves `form` at the first form that compiles. When none does, `n` is the count of the last
    // form, which the error names.
    if (n <= kMaxFunctionConstants) break;
  }
  if (n > kMaxFunctionConstants) return tooManyConstants(name, n);
  if (Error e = checkReadableSnapshot(name, form.bytes)) return e;
  return form;
}

Result<std::string> compilableSnapshot(std::string_view name, const ScriptRenderer& render) {
  Result<std::string> text = compilableScript(name, render);
  if (!text) return text.error();
  return readableSnapshot(name, std::move(*text));
}

std::string escapeJS(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const auto c = static_cast<unsigned char>(text[pos]);
    // Plain printable ASCII is copied without decoding; only the quote, the backslash, controls
    // and non-ASCII bytes go further.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
      ++pos;
      continue;
    }
    unicode::Rune r = unicode::decodeRune(text, pos);
    const std::string_view bytes = text.substr(pos, r.len);
    pos += r.len;
    if (!r.valid) {
      out += "\\ufffd";
      continue;
    }
    // Each `continue` goes on with the next character of the outer loop; only the default reaches
    // the tests below.
    switch (r.cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    // NUL becomes \x00 rather than \0, which a following digit could turn into an octal escape; \x
    // always takes exactly two digits.
    if (r.cp < 0x20 || r.cp == 0x7f) {
      appendHex(out, "\\x", static_cast<unsigned>(r.cp), 2);
    } else if (unicode::isPrint(r.cp)) {
      out += bytes;
    } else if (r.cp > 0xFFFF) {
      const char32_t v = r.cp - 0x10000;
      appendHex(out, "\\u", static_cast<unsigned>(0xD800 + (v >> 10)), 4);
      appendHex(out, "\\u", static_cast<unsigned>(0xDC00 + (v & 0x3FF)), 4);
    } else {
      appendHex(out, "\\u", static_cast<unsigned>(r.cp), 4);
    }
  }
  return out;
}

std::string scriptStringLiteral(std::string_view text) { return "\"" + escapeJS(text) + "\""; }

std::string scriptCommentText(std::string_view text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    unicode::Rune r = unicode::decodeRune(text, pos);
    const std::string_view bytes = text.substr(pos, r.len);
    pos += r.len;
    if (!r.valid) {
      unicode::appendRune(out, unicode::kRuneError);
    } else if (r.cp == '\n' || r.cp == '\r' || r.cp == 0x2028 || r.cp == 0x2029) {
      out += ' ';
    } else {
      out += bytes;
    }
  }
  return out;
}

std::string scriptJSON(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  size_t i = 0;
  while (i < json.size()) {
    auto c = static_cast<unsigned char>(json[i]);
    if (c < 0x80) {
      ++i;
      if (c == 0x7F) {
        appendUnicodeEscape(out, c);
      } else {
        out.push_back(static_cast<char>(c));
      }
      continue;
    }
    unicode::Rune r = unicode::decodeRune(json, i);
    if (!r.valid) {
      appendUnicodeEscape(out, unicode::kRuneError);
    } else if (needsEscape(r.cp)) {
      appendUnicodeEscape(out, r.cp);
    } else {
      out.append(json.substr(i, r.len));
    }
    i += r.len;
  }
  return out;
}

void appendScriptJSON(std::string& out, const json::Value& v) { out += scriptJSON(json::writeCompact(v)); }

std::string checkoutCompactJSON(const json::Value& v) { return json::writeCompact(withDoubles(v)); }

void appendCheckoutJSON(std::string& out, const json::Value& v) { out += checkoutCompactJSON(v); }

Error checkReadableSnapshot(std::string_view name, size_t bytes) {
  // A script of exactly the limit is accepted. The size is cast to a signed type for the
  // comparison with the limit.
  if (static_cast<int64_t>(bytes) <= files::kMaxNamedFileBytes) return Error();
  return errorf("%s would be %d bytes, larger than the %d bytes the project reads back from a script; nothing was "
                "written",
                name, bytes, files::kMaxNamedFileBytes);
}

Result<std::string> readableSnapshot(std::string_view name, std::string text) {
  if (Error e = checkReadableSnapshot(name, text.size())) return e;
  return text;
}

}  // namespace tv::scripttext
