// Rendering a decompiled workbook as a workbook script: from scratch, or as
// an edit scaffold over the template when parts of it are lossy. Every text
// taken from the template is written as an escaped literal, so none can end
// a string or a comment of the script.
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/decompile/decompile.h"

namespace tv::report {

namespace {

void appendHex4(std::string& out, unsigned v) {
  static const char* digits = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(v >> shift) & 0xF];
}

// The escaped body of a text; `quoteChar` is escaped too when set, and
// the backslash unless `keepBackslash`.
std::string escapeBody(std::string_view s, bool quoteChar, bool keepBackslash = false) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const unicode::Rune r = unicode::decodeRune(s, i);
    // A byte that does not decode is written as its own two-digit hex escape, and the scan moves
    // on by one byte only, so a valid character right after it is still recognised. The byte 0xFF
    // gives \xff.
    if (!r.valid) {
      out += sprintf("\\x%02x", int(static_cast<unsigned char>(s[i])));
      i += 1;
      continue;
    }
    const char32_t c = r.cp;
    switch (c) {
      case '"': out += quoteChar ? "\\\"" : "\""; break;
      case '\\': out += keepBackslash ? "\\" : "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          // \a and the like are no escapes in ECMAScript: hex for all others.
          out += sprintf("\\x%02x", int(c));
        } else if (c < 0x80 || unicode::isPrint(c)) {
          // Copies the original UTF-8 bytes rather than re-encoding the code point, so printable
          // non-ASCII text stays readable in the script.
          out.append(s.substr(i, r.len));
        } else if (c > 0xFFFF) {
          // A surrogate pair: the script's strings are UTF-16.
          const unsigned v = unsigned(c) - 0x10000;
          appendHex4(out, 0xD800 + (v >> 10));
          appendHex4(out, 0xDC00 + (v & 0x3FF));
        } else {
          appendHex4(out, unsigned(c));
        }
    }
    i += r.len;
  }
  return out;
}

// The delimiters are double quotes, so both the quote and the backslash must be escaped here;
// single quotes pass through unchanged.
std::string Q(std::string_view s) { return "\"" + escapeBody(s, true) + "\""; }

std::string J(const json::Value* v) { return jsValue(v); }
std::string J(const json::Value& v) { return jsValue(&v); }
std::string J(const json::Object& o) { return jsValue(&static_cast<const json::Value&>(json::Value(o))); }

// Gives a null pointer for an absent key, which J prints as null, so a positional argument keeps
// its place in the rendered call.
const json::Value* opt(const Operation& op, std::string_view key) { return op.Options.find(key); }

// ", J(x)" when the object has a key.
std::string optionalObject(const json::Object& o) {
  // An empty object adds nothing, not even the comma, so the optional last argument is left out of
  // the call entirely.
  if (o.empty()) return "";
  return ", " + jsValue(&static_cast<const json::Value&>(json::Value(o)));
}

// Script calls for bindings take the style inside their options, so a non-empty Style is folded in
// under "style". The work is done on a copy and the operation stays unchanged. Block calls pass
// dropContext to leave out the "context" entry.
json::Object bindingOptions(const Operation& op, bool dropContext) {
  json::Object o;
  for (const auto& [k, v] : op.Options) {
    if (dropContext && k == "context") continue;
    o.set(k, v);
  }
  if (!op.Style.empty()) o.set("style", json::Value(op.Style));
  return o;
}

std::string valueOrEmpty(const Operation& op) {
  if (!op.Value) return "null";
  return J(*op.Value);
}

// Ignores letter case, so "b2" and "B2" are one cell. The map in renderSheetOperationsJS
// upper-cases its keys for the same reason; the two must stay in step.
bool sameCell(const std::string& a, const std::string& b) { return strutil::upper(a) == strutil::upper(b); }

// Writes one block as a single chained statement: the anchor opens it, each member adds a call in
// the order given, and end() closes it. Entries are marked in `written`, which the caller's loop
// checks before rendering an operation.
void renderBlockJS(std::string& out, const std::vector<Operation>& ops, size_t anchor,
                   const std::vector<size_t>& members, std::vector<bool>& written) {
  const Operation& a = ops[anchor];
  out += "        sheet.beginBlock(" + Q(a.Cell) + ", " + renderReportFieldJS(a.Field) +
         optionalObject(bindingOptions(a, true)) + ")\n";
  written[anchor] = true;
  for (size_t m : members) {
    const Operation& op = ops[m];
    written[m] = true;
    if (op.Op == "bindImage" || op.Op == "bindMetric" || op.Op == "bindDimension") {
      const char* method = op.Op == "bindImage" ? "image" : op.Op == "bindMetric" ? "metric" : "dimension";
      out += std::string("            .") + method + "(" + Q(op.Cell) + ", " + renderReportFieldJS(op.Field) +
             optionalObject(bindingOptions(op, true)) + ")\n";
    } else if (op.Op == "setContextText") {
      // Text made only of white space becomes a spacer, which takes just the cell. A missing value
      // is not a string, so it goes to the text call below and prints as null.
      if (op.Value && op.Value->isString() && unicode::trimSpace(op.Value->asString()).empty()) {
        out += "            .spacer(" + Q(op.Cell) + ")\n";
      } else {
        out += "            .text(" + Q(op.Cell) + ", " + valueOrEmpty(op) + optionalObject(op.Style) + ")\n";
      }
    } else if (op.Op == "setDynamicFormula") {
      out += "            .formula(" + Q(op.Cell) + ", " + Q(op.Formula) + optionalObject(op.Style) + ")\n";
    }
  }
  // The only semicolon of the block comes here. The lines between are indented deeper than a
  // statement, which is how appendSheetLines avoids cutting a block in two.
  out += "            .end();\n";
}

}  // namespace

std::string quoteJS(std::string_view text) { return Q(text); }
// Line breaks come out as \n, so the text cannot leave a one-line comment. Quotes stay as they
// are, while backslashes are doubled, which keeps a real line break distinct from a written \n.
std::string commentSafe(std::string_view text) { return escapeBody(text, false); }

std::string sheetLabel(std::string_view name) { return Q(name); }

// Like commentSafe but with backslashes left single, so text that already holds escapes is not
// escaped twice. The result is for reading only: a real line break and a written \n look the same.
std::string lineSafe(std::string_view text) { return escapeBody(text, false, true); }

std::string formatJSNumber(double number) {
  if (!std::isfinite(number)) return Q(sprintf("%v", number));
  char buf[512];
  // Even the smallest doubles need fewer than 350 characters in this form, so the buffer is large
  // enough; the error branch after it is a fallback.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::fixed);
  if (ec != std::errc()) return json::formatDouble(number);
  std::string s(buf, end);
  if (s == "-0") s = "0";
  return s;
}

namespace {

// Negative zero, which a script's numbers cannot carry into the workbook
// (ECMAScript writes it "0"), anywhere in the value.
bool holdsNegativeZero(const json::Value& v) {
  // Negative zero compares equal to 0, so the sign bit has to be tested as well.
  if (v.isNumber()) return v.asDouble() == 0 && std::signbit(v.asDouble());
  if (v.isArray()) {
    for (const json::Value& item : v.asArray()) {
      if (holdsNegativeZero(item)) return true;
    }
  } else if (v.isObject()) {
    for (const auto& [_, member] : v.asObject()) {
      if (holdsNegativeZero(member)) return true;
    }
  }
  return false;
}
// Rebuilds arrays and objects recursively with each negative zero replaced by 0; other values are
// returned as they are.
json::Value withPlainZero(const json::Value& v) {
  if (v.isNumber() && v.asDouble() == 0 && std::signbit(v.asDouble())) return json::Value(0);
  if (v.isArray()) {
    json::Array out;
    for (const json::Value& item : v.asArray()) out.push_back(withPlainZero(item));
    return json::Value(std::move(out));
  }
  if (v.isObject()) {
    json::Object out;
    for (const auto& [key, member] : v.asObject()) out.set(key, withPlainZero(member));
    return json::Value(std::move(out));
  }
  return v;
}

}  // namespace

// Accepts a null pointer, so results of an option lookup can be passed straight in. The search for
// negative zero runs first so that the rebuilt copy is made only when it is needed.
std::string jsValue(const json::Value* value) {
  if (value == nullptr || value->isNull()) return "null";
  if (value->isNumber() && !std::isfinite(value->asDouble())) {
    return Q(sprintf("%v", value->asDouble()));
  }
  // Numbers as ECMAScript writes them: negative zero is 0.
  if (holdsNegativeZero(*value)) return json::write(withPlainZero(*value));
  return json::write(*value);
}

// A missing field still produces a complete call with two empty names, which keeps the arguments
// after it in position.
std::string renderReportFieldJS(const std::optional<report::Field>& field) {
  if (!field) return "reportField(\"\", \"\")";
  return "reportField(" + Q(field->View) + ", " + Q(field->Name) + ")";
}

// Returns only the method call, such as .merge("A1:C1"), without receiver or semicolon;
// renderSheetOperationsJS adds both. An operation name not handled here gives nullopt, and the
// caller then writes no line.
std::optional<std::string> renderOperationJS(const Operation& op) {
  const std::string& o = op.Op;
  if (o == "merge" || o == "unmerge") return "." + o + "(" + Q(op.Range) + ")";
  if (o == "setValue") return ".setValue(" + Q(op.Cell) + ", " + valueOrEmpty(op) + optionalObject(op.Style) + ")";
  if (o == "setRow" || o == "setColumn") {
    return "." + o + "(" + Q(op.Cell) + ", " + valueOrEmpty(op) + optionalObject(op.Style) + ")";
  }
  if (o == "setFormula") return ".setFormula(" + Q(op.Cell) + ", " + Q(op.Formula) + optionalObject(op.Style) + ")";
  if (o == "setDynamicFormula") {
    // The options are written even when empty, because the style follows them by position;
    // dropping them would turn the style into the options.
    return ".setDynamicFormula(" + Q(op.Cell) + ", " + Q(op.Formula) + ", " + J(op.Options) +
           optionalObject(op.Style) + ")";
  }
  if (o == "setContextText") {
    return ".setContextText(" + Q(op.Cell) + ", " + valueOrEmpty(op) + ", " + J(op.Options) +
           optionalObject(op.Style) + ")";
  }
  if (o == "bindDimension" || o == "bindMetric" || o == "bindImage" || o == "bindSubtotal" || o == "bindGrandTotal") {
    return "." + o + "(" + Q(op.Cell) + ", " + renderReportFieldJS(op.Field) +
           optionalObject(bindingOptions(op, false)) + ")";
  }
  if (o == "setFreeze") {
    const json::Value* tl = opt(op, "topLeftCell");
    // The third argument appears only for a non-empty string; otherwise the shorter two-argument
    // form below is used.
    if (tl != nullptr && tl->isString() && !tl->asString().empty()) {
      return ".setFreeze(" + J(opt(op, "rows")) + ", " + J(opt(op, "cols")) + ", { topLeftCell: " +
             Q(tl->asString()) + " })";
    }
    return ".setFreeze(" + J(opt(op, "rows")) + ", " + J(opt(op, "cols")) + ")";
  }
  if (o == "clearCell") return ".clearCell(" + Q(op.Cell) + ")";
  if (o == "insertRows" || o == "removeRows" || o == "insertCols" || o == "removeCols") {
    return "." + o + "(" + J(opt(op, "start")) + ", " + J(opt(op, "count")) + ")";
  }
  if (o == "setRowStyle") return ".setRowStyle(" + std::to_string(op.Row) + ", " + J(op.Style) + ")";
  if (o == "setRowHeight") return ".setRowHeight(" + std::to_string(op.Row) + ", " + formatJSNumber(op.Size) + ")";
  if (o == "setRowHidden") return ".setRowHidden(" + std::to_string(op.Row) + ")";
  // A range takes precedence; the single cell is used only when the range is empty.
  if (o == "setCellStyle") return ".setCellStyle(" + Q(op.Range.empty() ? op.Cell : op.Range) + ", " + J(op.Style) + ")";
  if (o == "setHyperlink") return ".setHyperlink(" + Q(op.Cell) + ", " + valueOrEmpty(op) + optionalObject(op.Options) + ")";
  if (o == "setColumnStyle") return ".setColumnStyle(" + Q(op.Column) + ", " + J(op.Style) + ")";
  if (o == "setColumnWidth") return ".setColumnWidth(" + Q(op.Column) + ", " + formatJSNumber(op.Size) + ")";
  if (o == "setColumnHidden") return ".setColumnHidden(" + Q(op.Column) + ")";
  if (o == "setHeaderFooter") return ".setHeaderFooter(" + J(op.Options) + ")";
  if (o == "setSheetDefaults") return ".setSheetDefaults(" + J(op.Options) + ")";
  if (o == "setPrintTitleRows") return ".setPrintTitleRows(" + J(opt(op, "from")) + ", " + J(opt(op, "to")) + ")";
  if (o == "setConditionalFormat") return ".setConditionalFormat(" + Q(op.Range) + ", " + J(opt(op, "rules")) + ")";
  return std::nullopt;
}

void renderSheetOperationsJS(std::string& out, const std::string& sheet, const std::string& mode,
                             const std::vector<Operation>& ops) {
  (void)sheet;
  (void)mode;
  // Members are gathered before anything is written, so a block holds its members even if they
  // stand before its anchor in the list. They are rendered at the anchor's place, in their
  // original relative order.
  std::map<std::string, std::vector<size_t>> members;
  std::vector<bool> isMember(ops.size(), false);
  for (size_t i = 0; i < ops.size(); ++i) {
    // An operation whose Block names another cell is a member; one whose Block is its own cell is
    // the anchor. With Block "B2", cell "C2" is a member and "b2" the anchor.
    if (!ops[i].Block.empty() && !sameCell(ops[i].Cell, ops[i].Block)) {
      members[strutil::upper(ops[i].Block)].push_back(i);
      isMember[i] = true;
    }
  }
  std::vector<bool> written(ops.size(), false);
  for (size_t i = 0; i < ops.size(); ++i) {
    if (written[i] || isMember[i]) continue;
    const Operation& op = ops[i];
    if (!op.Block.empty() && sameCell(op.Cell, op.Block)) {
      // An anchor without members gets an empty list here, so its block is still opened and
      // closed.
      renderBlockJS(out, ops, i, members[strutil::upper(op.Block)], written);
      continue;
    }
    if (auto call = renderOperationJS(op)) out += "        sheet" + *call + ";\n";
    written[i] = true;
  }
}

namespace {

// The most statement lines one function of a rendered script holds: the
// engine numbers the constants of a function (cell names, values) in a
// table of bounded size, so a large sheet's lines are split into functions
// of this many lines at most, each called in turn.
constexpr size_t kLinesPerFunction = 2000;

// The sheet's operation lines, as they are when few, else split into
// immediately called functions between statements.
void appendSheetLines(std::string& out, const std::string& lines) {
  size_t count = 0;
  for (char c : lines) count += c == '\n';
  if (count <= kLinesPerFunction) {
    out += lines;
    return;
  }
  // The start of a line that begins a new statement. Cuts are made only at such lines, since a
  // function boundary inside a chained block would break the script's syntax.
  constexpr std::string_view statement = "        sheet";
  size_t pos = 0, inChunk = 0;
  bool open = false;
  while (pos < lines.size()) {
    size_t end = lines.find('\n', pos);
    // Includes the line break in the piece, so lines are copied over unchanged.
    end = end == std::string::npos ? lines.size() : end + 1;
    const std::string_view line(lines.data() + pos, end - pos);
    // The limit is checked only where a statement starts: 4500 one-line statements give functions
    // of 2000, 2000 and 500 lines, while a 50-line block starting after 1990 lines stays whole and
    // makes 2040.
    if (line.starts_with(statement) && (!open || inChunk >= kLinesPerFunction)) {
      if (open) out += "        })();\n";
      // The inner function takes no parameter; `sheet` is reached through the enclosing callback's
      // scope.
      out += "        (function () {\n";
      open = true;
      inChunk = 0;
    }
    out += line;
    ++inChunk;
    pos = end;
  }
  if (open) out += "        })();\n";
}

}  // namespace

// The whole script is one chained statement, so the semicolon is added only after the last sheet.
// A workbook without sheets still gives a valid declaration.
std::string renderWorkbookJS(const report::Workbook& workbook) {
  std::string out = "// Decompiled by `tarnvue report decompile`; review before use.\n";
  out += "var workbook = createReportWorkbook()";
  for (const Sheet& s : workbook.Sheets) {
    out += "\n    .addSheet(" + Q(s.Name) + ", function (sheet) {\n";
    std::string lines;
    renderSheetOperationsJS(lines, s.Name, s.Mode, s.Operations);
    appendSheetLines(out, lines);
    out += "    })";
  }
  out += ";\n";
  return out;
}

std::string renderEditScaffoldJS(const report::Workbook& workbook, const std::vector<std::string>& lossy,
                                 const std::string& templatePath) {
  std::string out =
      "// Edit scaffold generated by `tarnvue report decompile`.\n"
      "// The template contains parts the Workbook DSL cannot express; editing on\n"
      "// the template base keeps them intact and only applies the operations you\n"
      "// write below.\n";
  // Each entry must stay on its comment line, so line breaks in it are escaped; otherwise the rest
  // would become script code.
  for (const std::string& l : lossy) out += "//   kept as-is: " + lineSafe(l) + "\n";
  out +=
      "//\n"
      "// Existing template cells are listed as comments for reference. Uncomment\n"
      "// and edit the ones you want to change — add { overwrite: true } to the\n"
      "// options when replacing a cell that already holds a template expression.\n"
      "// edit-only primitives: sheet.clearCell(\"A1\") / sheet.unmerge(\"A1:C1\").\n"
      "// Use with: report.setWorkbook(workbook)  // instead of .setTemplate(...)\n";
  out += "var workbook = createReportWorkbook(" + Q(templatePath) + ")";
  for (const Sheet& s : workbook.Sheets) {
    out += "\n    .editSheet(" + Q(s.Name) + ", function (sheet) {\n";
    std::string lines;
    renderSheetOperationsJS(lines, s.Name, s.Mode, s.Operations);
    while (!lines.empty() && lines.back() == '\n') lines.pop_back();
    // Every operation line is commented out, including each line of a block, so the scaffold
    // applies nothing until lines are uncommented. Trimming removes the differing indents before
    // the common one is added.
    for (const std::string& line : strutil::splitAll(lines, '\n')) {
      const std::string t = strutil::trimAsciiSpace(line);
      if (!t.empty()) out += "        // " + t + "\n";
    }
    out += "    })";
  }
  out += ";\n";
  return out;
}

// Gives a path relative to the output script's folder when the template lies in or below it, else
// an absolute one. With output t/s.js, t/a.xlsx becomes a.xlsx; with output t/out/s.js the
// relative form would start with "..", so the absolute path is used.
std::string scaffoldTemplatePath(const std::string& argument, const std::string& output) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path abs = fs::absolute(argument, ec);
  if (ec) return argument;
  abs = abs.lexically_normal();
  if (!strutil::trimAsciiSpace(output).empty()) {
    fs::path out = fs::absolute(output, ec);
    if (!ec) {
      // Works on the path text alone: neither file has to exist and symbolic links are not
      // resolved. The result is empty when no relative path can be formed, for instance across
      // different drives.
      fs::path rel = abs.lexically_relative(out.lexically_normal().parent_path());
      if (!rel.empty() && *rel.begin() != "..") return rel.generic_string();
    }
  }
  return abs.generic_string();
}

}  // namespace tv::report
