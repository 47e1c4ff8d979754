// Decompiling a template: the package is opened once; each sheet is read
// from its worksheet scan and its parsed part, then the workbook-level lossy
// parts are collected, subtotals and blocks inferred, and the result
// validated.
#include "report/decompile/decompile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <set>

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/compile/compile.h"
#include "report/decompile/package_model.h"
#include "report/inspect.h"
#include "report/merge_geometry.h"
#include "report/package_checks.h"
#include "report/validate/workbook_validation.h"
#include "report/value_rules.h"
#include "report/worksheet_scan.h"
#include "xlsx/cellref.h"
#include "xlsx/workbook_writer.h"

namespace tv::report {

namespace {

constexpr double kLibDefaultColWidth = 9.140625;
// Compared with a sheet's default row height under the same 0.01 tolerance: 15.005 emits nothing,
// 15.75 is written out.
constexpr double kLibDefaultRowHeight = 15;
// The base column width of a sheet that gives none.
constexpr double kDefaultBaseColWidth = 8;
constexpr int64_t kFatalMerges = 32768;
constexpr int64_t kMaxMerges = 8192;
// Limits the area of a sheet's merges added together. Past it none of them is emitted, while a
// single merge past kMaxCellsPerMerge is left out alone.
constexpr int64_t kMaxMergedCells = 262144;
constexpr int64_t kMaxCellsPerMerge = 65536;
// Applies to one hidden column span at a time. Passing it adds a lossy line, but the span is still
// hidden and its pieces still count towards the cost.
constexpr int64_t kMaxPins = 64;
// Bounds the sum of squared merge counts over the sheets. It equals 32768 squared, so one sheet at
// kFatalMerges just fits, and one more merge on another sheet goes over.
constexpr int64_t kTotalMergeBudget = int64_t(1) << 30;
constexpr int64_t kSessionBudget = int64_t(1) << 32;
// What all reads of one template may inflate together.
constexpr uint64_t kMaxDecompiledBytes = uint64_t(1) << 30;

// Sticks at INT64_MAX instead of wrapping, so a huge count still compares as over its limit.
// Expects b not to be negative, since INT64_MAX - b would itself overflow then.
int64_t satAdd(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }
// Saturates like satAdd and expects operands that are not negative. The zero test has to come
// first because b is the divisor below.
int64_t satMul(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > INT64_MAX / b ? INT64_MAX : a * b;
}

struct sheetContext {
  const xlsx::WorkbookReader& book;
  const packageStyles& styles;
  const workbookFacts& facts;
  const std::optional<sharedStringsInfo>& shared;
  DecompileResult& result;
  int64_t& textBytes;  // the text the cells read so far hold
  std::map<int64_t, std::optional<json::Object>>& styleCache;  // styles read whole, by ID
  // The places whose font names no typeface, by sheet in the order met.
  std::vector<std::pair<std::string, std::vector<std::string>>>& namelessFonts;
};

// What becomes of a font that names no typeface, after what has it.
constexpr std::string_view kNamelessFontRebuilt =
    " names no typeface; the rebuilt template names Calibri, where a spreadsheet program showed a typeface of its "
    "own choosing";

// The line of a sheet's places whose font names no typeface: the first few
// of them, and how many more.
std::string namelessFontLine(const std::string& sheet, const std::vector<std::string>& places) {
  // With eight places the line names the first six and ends in "and 2 more".
  constexpr size_t kNamed = 6;
  std::vector<std::string> named(places.begin(), places.begin() + std::min(places.size(), kNamed));
  std::string list = strutil::join(named, ", ");
  if (places.size() > kNamed) list += sprintf(" and %d more", places.size() - kNamed);
  return sprintf("sheet %s: the font of %s", sheetLabel(sheet), list) + std::string(kNamelessFontRebuilt);
}

// Turns a style ID into a style object for a column, a row or a cell. No value means the caller
// writes no style: that is the answer for ID 0 as well as for an ID outside the table, but only
// the latter leaves a lossy line.
std::optional<json::Object> decompileStyleID(const sheetContext& ctx, const std::string& sheet,
                                             const std::string& location, int64_t id) {
  if (id == 0) return std::nullopt;
  if (id < 0 || size_t(id) >= ctx.styles.cellXfs.size()) {
    ctx.result.Lossy.push_back(sprintf("sheet %s at %s: style ID %d cannot be read (%v)", sheetLabel(sheet), location, id,
                                       "no such cell style"));
    return std::nullopt;
  }
  // Stands before the cache lookup so that each place using the style is listed, not just the
  // first one. Looking only at the last entry is enough because the sheets are read one after
  // another.
  if (fontWithoutName(ctx.styles.cellXfs[size_t(id)])) {
    if (ctx.namelessFonts.empty() || ctx.namelessFonts.back().first != sheet) ctx.namelessFonts.push_back({sheet, {}});
    ctx.namelessFonts.back().second.push_back(location);
  }
  // A style the model expresses whole is read once and shared by the cells
  // that use it (their copies share its nested values); one with lossy
  // settings is read for each cell, whose place the lossy text names.
  if (auto it = ctx.styleCache.find(id); it != ctx.styleCache.end()) return it->second;
  // The growth of the list shows whether reading the style lost anything. If a lossy style were
  // cached, later cells using it would return early and their places would go unreported.
  const size_t lossyBefore = ctx.result.Lossy.size();
  std::optional<json::Object> style =
      decompileStyleObject(ctx.styles.cellXfs[size_t(id)], sheetLabel(sheet), location, ctx.result.Lossy);
  if (ctx.result.Lossy.size() == lossyBefore) ctx.styleCache.emplace(id, style);
  return style;
}

// Names a column or a column range: 3 and 3 give "C", 3 and 5 give "C:E".
std::string columnText(int64_t first, int64_t last) {
  std::string t = xlsx::columnNumberToName(first);
  if (last != first) t += ":" + xlsx::columnNumberToName(last);
  return t;
}

// Checks each end against the sheet's limits, but not that a comes before b.
bool validCols(int64_t a, int64_t b) { return a >= 1 && a <= xlsx::kMaxColumns && b >= 1 && b <= xlsx::kMaxColumns; }

}  // namespace

// Tells whether a cell would take a style from its row or column if it had none of its own. The
// row is looked up by number, then the column ranges are tried, both ends included. A reference
// that cannot be read counts as unstyled.
bool cellInStyledRowOrColumn(const worksheetScan& scan, const std::string& cell) {
  auto at = xlsx::cellNameToCoordinates(cell);
  if (!at) return false;
  if (scan.RowStyles.count(at->row) != 0) return true;
  for (const scanColStyleDef& c : scan.ColStyles) {
    if (at->col >= c.Min && at->col <= c.Max) return true;
  }
  return false;
}

namespace {

// ---- sheet extras ----

void decompileFreezePanes(const sheetContext& ctx, const std::string& name, const sheetModel& model, Sheet& sheet) {
  // Emits at most one setFreeze. Any trait of the pane that cannot be expressed drops the whole
  // operation and leaves one lossy line, so a pane is not rebuilt in part.
  if (!model.pane) return;
  const std::string label = sheetLabel(name);
  const paneRecord& p = *model.pane;
  auto& lossy = ctx.result.Lossy;
  if (!p.frozen) {
    lossy.push_back(sprintf("sheet %s uses split (non-freeze) panes", label));
    return;
  }
  // Nothing is frozen here, so nothing is reported. A negative split therefore reaches the bounds
  // test below only if the other one is positive, as with xSplit 2 and ySplit -1.
  if (p.xSplit <= 0 && p.ySplit <= 0) return;
  // The first cell that scrolls: one frozen column and three frozen rows give column 2, row 4,
  // which is B4. An empty name means the splits leave no cell within the sheet.
  const std::string first = xlsx::coordinatesToCellName(p.xSplit + 1, p.ySplit + 1);
  if (p.xSplit < 0 || p.ySplit < 0 || first.empty()) {
    lossy.push_back(sprintf("sheet %s: freeze pane splits are out of bounds (%v)", label,
                            sprintf("xSplit %d, ySplit %d", p.xSplit, p.ySplit)));
    return;
  }
  Operation op;
  op.Op = "setFreeze";
  op.Options.set("rows", p.ySplit);
  op.Options.set("cols", p.xSplit);
  const std::string tl = strutil::upper(strutil::trimAsciiSpace(p.topLeftCell));
  // A top-left cell equal to the first scrolling cell is the usual state and needs no option. Any
  // other must not lie in the frozen part: with B4 as the first cell, C10 is kept, while A10 is
  // reported.
  if (!tl.empty() && tl != first) {
    auto at = xlsx::cellNameToCoordinates(tl);
    if (!at || validateCell(tl) || at->col < p.xSplit + 1 || at->row < p.ySplit + 1) {
      lossy.push_back(
          sprintf("sheet %s freeze pane has a top-left anchor %q the DSL cannot express", label, p.topLeftCell));
      return;
    }
    op.Options.set("topLeftCell", tl);
  }
  if (!p.activePane.empty()) {
    // The pane that is active in a plain freeze follows from which sides are frozen. A missing
    // activePane is accepted, and a different one is reported, since setFreeze is given no option
    // for it.
    const std::string want = p.xSplit > 0 && p.ySplit > 0 ? "bottomRight" : p.xSplit > 0 ? "topRight" : "bottomLeft";
    if (p.activePane != want) {
      lossy.push_back(sprintf("sheet %s freeze pane uses active pane %q the DSL cannot express", label, p.activePane));
      return;
    }
  }
  sheet.Operations.push_back(std::move(op));
}

// Looks at the first and last byte only, and an empty string has no blank edge. The cast is needed
// because std::isspace is undefined for negative char values, which bytes of UTF-8 text can be.
bool edgeBlank(const std::string& s) {
  return !s.empty() && (std::isspace(static_cast<unsigned char>(s.front())) ||
                        std::isspace(static_cast<unsigned char>(s.back())));
}

// Writes the odd-page header and footer as one operation. Everything else the record can hold is
// tested first, and the first obstacle found is the only one reported, with no operation written.
void decompileHeaderFooter(const sheetContext& ctx, const std::string& name, const sheetModel& model, Sheet& sheet) {
  if (!model.headerFooter) return;
  const std::string label = sheetLabel(name);
  const headerFooterRecord& h = *model.headerFooter;
  auto& lossy = ctx.result.Lossy;
  if (h.differentFirst || h.differentOddEven || !h.firstHeader.empty() || !h.firstFooter.empty() ||
      !h.evenHeader.empty() || !h.evenFooter.empty()) {
    lossy.push_back(sprintf("sheet %s uses first/even-page headers or footers the DSL cannot express", label));
    return;
  }
  // Both flags count as on when absent, so only an explicit false is a departure from the standard
  // layout.
  if ((h.alignWithMargins && !*h.alignWithMargins) || (h.scaleWithDoc && !*h.scaleWithDoc)) {
    lossy.push_back(sprintf("sheet %s uses header/footer layout flags the DSL cannot express", label));
    return;
  }
  if (edgeBlank(h.oddHeader) || edgeBlank(h.oddFooter)) {
    lossy.push_back(sprintf("sheet %s has header/footer text with surrounding whitespace the DSL cannot express", label));
    return;
  }
  if (h.oddHeader.empty() && h.oddFooter.empty()) return;
  Operation op;
  op.Op = "setHeaderFooter";
  if (!h.oddHeader.empty()) op.Options.set("header", h.oddHeader);
  if (!h.oddFooter.empty()) op.Options.set("footer", h.oddFooter);
  sheet.Operations.push_back(std::move(op));
}

// Reads one end of a whole-row range such as "$12", allowing a single leading dollar sign. "$A$1"
// fails at the letter. "0" comes back as 0, which parsePrintTitleRows refuses.
std::optional<int64_t> parseWholeRowRef(std::string_view text) {
  std::string t = strutil::trimAsciiSpace(text);
  if (!t.empty() && t[0] == '$') t.erase(0, 1);
  if (t.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Testing after each digit also keeps v far from overflow, however long the digit string is.
    if (v > xlsx::kMaxRows) return std::nullopt;
  }
  return v;
}

// Compares the sheet part of a formula with a sheet name. Enclosing quotes are removed and doubled
// quotes inside them become one, so 'It''s' matches It's. The comparison is exact, including case.
bool definedNameSheetMatches(std::string_view prefix, const std::string& sheet) {
  std::string t = strutil::trimAsciiSpace(prefix);
  if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') {
    std::string inner = t.substr(1, t.size() - 2), out;
    for (size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      // Skips the second quote of a doubled pair, whose first has just been copied.
      if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
    t = out;
  }
  return t == sheet;
}

// Reads a formula such as 'Q1'!$1:$3 for sheet Q1 as rows 1 to 3. Column titles fail in
// parseWholeRowRef, because their references are letters.
std::optional<std::pair<int64_t, int64_t>> parsePrintTitleRows(std::string_view formula, const std::string& sheet) {
  const std::string f = strutil::trimAsciiSpace(formula);
  // The last exclamation mark is used because a quoted sheet name may contain one. It also refuses
  // a list of areas: in S!$A:$A,S!$1:$2 the text before the last mark is not the name S.
  const size_t bang = f.rfind('!');
  if (bang == std::string::npos || !definedNameSheetMatches(f.substr(0, bang), sheet)) return std::nullopt;
  const std::string rest = f.substr(bang + 1);
  const size_t colon = rest.find(':');
  if (colon == std::string::npos) return std::nullopt;
  auto a = parseWholeRowRef(rest.substr(0, colon));
  auto b = parseWholeRowRef(rest.substr(colon + 1));
  // A single row, $1:$1, is allowed. Row 0 and a range running backwards are not.
  if (!a || !b || *a < 1 || *b < *a) return std::nullopt;
  return std::make_pair(*a, *b);
}

// Handles the print titles scoped to this sheet: each record gives either an operation or a lossy
// line. collectWorkbookLossyParts skips the records scoped to a sheet for that reason, so the two
// conditions must stay in step.
void decompilePrintTitles(const sheetContext& ctx, const std::string& name, Sheet& sheet) {
  const std::string label = sheetLabel(name);
  for (const definedNameRecord& d : ctx.facts.definedNames) {
    if (d.name != "_xlnm.Print_Titles" || d.scope != name) continue;
    auto rows = parsePrintTitleRows(d.formula, name);
    if (!rows) {
      ctx.result.Lossy.push_back(sprintf(
          "sheet %s has print titles %q the DSL cannot express (only whole-row ranges are supported)", label, d.formula));
      continue;
    }
    Operation op;
    op.Op = "setPrintTitleRows";
    op.Options.set("from", rows->first);
    op.Options.set("to", rows->second);
    sheet.Operations.push_back(std::move(op));
  }
}

bool conditionalStyleExpressible(const styleRecord& r) {
  if (!r.uncarried.empty() || !r.borders.empty() || r.alignment || r.protection || r.numFmtID != 0 ||
      (r.customNumFmt && !r.customNumFmt->empty())) {
    return false;
  }
  if (r.fill) {
    const styleRecord::Fill& f = *r.fill;
    if (f.type != "pattern" || f.shading || f.colors.size() > 1) return false;
    // A colour that resolves to none cannot be named.
    if (f.pattern == 1 && !f.colors.empty() && f.colors[0].empty()) return false;
    if (f.pattern == 0 && !f.colors.empty() && !f.colors[0].empty()) return false;
    if (f.pattern != 1 && f.pattern != -1 && f.pattern != 0) return false;
  }
  if (r.font) {
    const styleRecord::Font& f = *r.font;
    // A font record must name its colour as RGB and set nothing else. Theme, indexed and tinted
    // colours are refused, as is a font without a colour.
    if (f.bold || f.italic || f.strike || !f.underline.empty() || !f.family.empty() || f.size != 0 ||
        !f.vertAlign.empty() || f.indexed != 0 || f.theme || f.tint != 0 || f.charset || f.rgb.empty()) {
      return false;
    }
  }
  return true;
}

// Converts one rule, or returns nothing if any part of it cannot be expressed. The caller then
// gives up the whole range, so no lossy line is written here.
std::optional<json::Object> decompileConditionalRule(const sheetContext& ctx, const condRuleRecord& rule) {
  json::Object out;
  if (rule.type == "cellIs") {
    // A comparison without its one value (no formula, an empty one, or the
    // two of a range) says nothing the DSL can.
    const std::string_view comparison = xlsx::cellIsComparison(rule.op);
    const std::string value = strutil::trimAsciiSpace(rule.value);
    if (comparison.empty() || value.empty()) return std::nullopt;
    out.set("op", std::string(comparison));
    out.set("value", value);
  } else if (rule.type == "expression") {
    const std::string f = strutil::trimAsciiSpace(rule.formula);
    if (f.empty()) return std::nullopt;
    out.set("formula", f);
  } else {
    return std::nullopt;
  }
  if (rule.stopIfTrue) out.set("stopIfTrue", true);
  // The negative test must come before the cast to size_t. A rule without a differential style is
  // refused too, because it would set neither colour.
  if (!rule.dxf || *rule.dxf < 0 || size_t(*rule.dxf) >= ctx.styles.dxfs.size()) return std::nullopt;
  const styleRecord& dxf = ctx.styles.dxfs[size_t(*rule.dxf)];
  if (!conditionalStyleExpressible(dxf)) return std::nullopt;
  // A style with neither fill nor font passes conditionalStyleExpressible, so this flag catches a
  // rule that would change nothing visible.
  bool colour = false;
  if (dxf.fill && dxf.fill->type == "pattern" && !dxf.fill->colors.empty()) {
    const std::string c = normalizeColor(dxf.fill->colors[0]);
    if (!c.empty()) {
      out.set("backgroundColor", "#" + c);
      colour = true;
    }
  }
  if (dxf.font) {
    const std::string c = normalizeColor(dxf.font->rgb);
    if (!c.empty()) {
      out.set("fontColor", "#" + c);
      colour = true;
    }
  }
  if (!colour) return std::nullopt;
  return out;
}

// Joins two readings of the same formats by their range: the scan supplies the nodes and their
// priorities, the model supplies the rules. Each range is emitted whole or reported as lossy, and
// the operations follow the order of the lowest priority in each range.
void decompileConditionalFormats(const sheetContext& ctx, const std::string& name, const sheetModel& model,
                                 const worksheetScan& scan, Sheet& sheet) {
  auto& lossy = ctx.result.Lossy;
  if (scan.CondFmts.empty() && model.condRules.empty()) return;
  const std::string label = sheetLabel(name);
  // Keys are trimmed and upper-cased, so "a1:b2 " and "A1:B2" count as the same range.
  std::map<std::string, int> keyCount;
  for (const scanCondFmt& c : scan.CondFmts) ++keyCount[strutil::upper(strutil::trimAsciiSpace(c.SQRef))];
  // Priorities must be unique across the whole sheet, not just within a range. On the first repeat
  // one line is written and no conditional format of the sheet is emitted, because the numbers no
  // longer settle the order.
  std::set<int64_t> seen;
  for (const scanCondFmt& c : scan.CondFmts) {
    for (int64_t p : c.Priorities) {
      if (!seen.insert(p).second) {
        lossy.push_back(sprintf("sheet %s has conditional formats with conflicting rule priorities the DSL cannot "
                                "express",
                                label));
        return;
      }
    }
  }
  struct condNode {
    std::string sqref;
    std::vector<int64_t> priorities;
    int64_t minP = 0, maxP = 0;
    bool interleaved = false;
  };
  std::vector<condNode> nodes;
  std::set<std::string> reported;
  for (const scanCondFmt& c : scan.CondFmts) {
    const std::string key = strutil::upper(strutil::trimAsciiSpace(c.SQRef));
    // Every node on a repeated range is left out, including the last. The reported set keeps this
    // to one line per range.
    if (keyCount[key] > 1) {
      if (reported.insert(key).second) {
        lossy.push_back(sprintf("sheet %s has multiple conditional format nodes on %s; only the last would survive a "
                                "rebuild",
                                label, c.SQRef));
      }
      continue;
    }
    // A node without priorities keeps 0 for both bounds and so sorts with the lowest.
    condNode n{strutil::trimAsciiSpace(c.SQRef), c.Priorities};
    if (!c.Priorities.empty()) {
      n.minP = *std::min_element(c.Priorities.begin(), c.Priorities.end());
      n.maxP = *std::max_element(c.Priorities.begin(), c.Priorities.end());
    }
    nodes.push_back(std::move(n));
  }
  {
    std::vector<std::string> extra;
    // Formats that the parsed part has but the scan did not see have no known priorities, so they
    // can only be reported. Sorting makes the order of the lines depend on the ranges alone.
    for (const auto& [sqref, _] : model.condRules) {
      if (keyCount.count(strutil::upper(strutil::trimAsciiSpace(sqref))) == 0) extra.push_back(sqref);
    }
    std::sort(extra.begin(), extra.end());
    for (const std::string& s : extra) {
      lossy.push_back(sprintf("sheet %s has a conditional format on %s the DSL cannot express", label, s));
    }
  }
  std::stable_sort(nodes.begin(), nodes.end(), [](const condNode& a, const condNode& b) { return a.minP < b.minP; });
  for (size_t i = 1; i < nodes.size(); ++i) {
    if (nodes[i].minP < nodes[i - 1].maxP) nodes[i].interleaved = nodes[i - 1].interleaved = true;
  }
  for (const condNode& n : nodes) {
    if (n.interleaved) {
      lossy.push_back(sprintf("sheet %s conditional format on %s interleaves rule priorities with another range; the "
                              "DSL cannot express that evaluation order",
                              label, n.sqref));
      continue;
    }
    auto fail = [&] {
      lossy.push_back(sprintf("sheet %s has a conditional format on %s the DSL cannot express", label, n.sqref));
    };
    // The rules and priorities are matched by position, so their counts must agree: the index list
    // built below is used on both. A range the model does not have is reported in the same way.
    auto it = model.condRules.find(n.sqref);
    if (it == model.condRules.end() || it->second.size() != n.priorities.size()) {
      fail();
      continue;
    }
    const std::string range = strutil::upper(n.sqref);
    // Only one two-ended range passes. "A1:B5" gives two valid parts; a lone "A1" gives one part,
    // and "A1:B2 D4:D5" gives three.
    std::vector<std::string> parts = strutil::splitAll(range, ':');
    if (parts.size() != 2 || validateCell(parts[0]) || validateCell(parts[1])) {
      fail();
      continue;
    }
    // Sorts positions instead of the rules, since two parallel lists must stay matched: priorities
    // 5 and 2 give the order 1, 0. Ties cannot occur, as repeated priorities have already ended
    // the method.
    std::vector<size_t> order(it->second.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return n.priorities[a] < n.priorities[b]; });
    json::Array rules;
    // One rule that cannot be expressed gives up the whole range, since the remaining rules alone
    // would format cells differently.
    bool ok = true;
    for (size_t k : order) {
      auto rule = decompileConditionalRule(ctx, it->second[k]);
      if (!rule) {
        ok = false;
        break;
      }
      rules.push_back(json::Value(std::move(*rule)));
    }
    if (!ok || rules.empty()) {
      fail();
      continue;
    }
    Operation op;
    op.Op = "setConditionalFormat";
    op.Range = range;
    op.Options.set("rules", json::Value(std::move(rules)));
    // Rules the workbook would refuse (a formula calling the engine's
    // internal functions) are left out like any other the DSL cannot say.
    if (!conditionalFormatRules(op.Options).ok()) {
      fail();
      continue;
    }
    sheet.Operations.push_back(std::move(op));
  }
}

// ---- one sheet ----

struct sheetOutcome {
  Sheet sheet;
  // Counts all the merges the scan listed, including those too large to be emitted, since the
  // total budget is about the source file.
  int64_t merges = 0;
  int64_t hiddenCost = 0;
  bool hasHidden = false;
  bool tabSelected = false;
  sheetModel model;  // without its cells once read
};

Result<sheetOutcome> decompileSheet(const sheetContext& ctx, const worksheetScan& scan, size_t which) {
  const std::string& name = ctx.book.sheetNames()[which];
  // Every line that names the sheet names it quoted, as the script does.
  const std::string label = sheetLabel(name);
  auto& lossy = ctx.result.Lossy;
  for (const std::string& p : scan.UnsupportedParts) {
    lossy.push_back(sprintf("sheet %s carries %s the DSL cannot express", label, p));
  }
  // A sheet that names no margins is shown with margins of the program's
  // own, which a rebuild's would replace.
  if (!scan.HasPageMargins) {
    lossy.push_back(sprintf("sheet %s has no page margins; a rebuild would add standard page margins the source "
                            "never had",
                            label));
  }
  auto modelRead = readSheetModel(ctx.book, which, ctx.textBytes);
  if (!modelRead.ok()) return modelRead.error();
  sheetOutcome out;
  out.model = std::move(*modelRead);
  const sheetModel& model = out.model;
  out.sheet.Name = name;
  out.tabSelected = scan.TabSelected;
  auto& ops = out.sheet.Operations;

  // Sheet defaults.
  double W = kLibDefaultColWidth;
  // An explicit default width wins over a base width. W then stays in use below: column
  // definitions are compared with it, and it decides whether hidden columns need pins.
  if (scan.DefaultColWidth && *scan.DefaultColWidth > 0) {
    W = *scan.DefaultColWidth;
  } else if (scan.BaseColWidth && *scan.BaseColWidth > 0 && *scan.BaseColWidth != kDefaultBaseColWidth) {
    // A base width of 8 is what a sheet without one has, so the rebuild's
    // columns are as wide. Any other is widened by each program's own rule,
    // which no default column width reproduces everywhere.
    W = std::floor(((*scan.BaseColWidth * 7 + 5) / 7) * 256) / 256;
    // W is now the base width plus padding, cut down to a 256th. A base width of 10 gives 75 / 7 =
    // 10.714, then 2742 / 256 = 10.7109375. This approximation is also what setSheetDefaults
    // receives below.
    lossy.push_back(sprintf("sheet %s sets its default column width as a base width (baseColWidth=\"%s\", without "
                            "defaultColWidth), which programs widen by rules of their own; the DSL cannot express it "
                            "(setSheetDefaults({defaultColumnWidth: %s}) comes near it)",
                            label, json::formatDouble(*scan.BaseColWidth), formatJSNumber(W)));
  }
  {
    Operation d;
    d.Op = "setSheetDefaults";
    // The tolerance absorbs rounding in the file: a stored 9.14 counts as 9.140625. If no option
    // is set, the operation is not written at all.
    if (std::fabs(W - kLibDefaultColWidth) >= 0.01) d.Options.set("defaultColumnWidth", W);
    if (scan.DefaultRowHeight && *scan.DefaultRowHeight > 0 &&
        std::fabs(*scan.DefaultRowHeight - kLibDefaultRowHeight) >= 0.01) {
      d.Options.set("defaultRowHeight", *scan.DefaultRowHeight);
    }
    if (scan.ZeroHeight) d.Options.set("defaultRowHidden", true);
    if (!d.Options.empty()) ops.push_back(std::move(d));
  }
  for (const scanColStyleDef& c : scan.ColStyles) {
    if (!validCols(c.Min, c.Max)) continue;
    const std::string col = columnText(c.Min, c.Max);
    if (auto style = decompileStyleID(ctx, name, "column " + col, c.StyleID)) {
      Operation op;
      op.Op = "setColumnStyle";
      op.Column = col;
      op.Style = std::move(*style);
      ops.push_back(std::move(op));
    }
  }
  for (const auto& [row, id] : scan.RowStyles) {
    if (auto style = decompileStyleID(ctx, name, sprintf("row %d", row), id)) {
      Operation op;
      op.Op = "setRowStyle";
      op.Row = row;
      op.Style = std::move(*style);
      ops.push_back(std::move(op));
    }
  }
  // A reset to style 0 only shows where a column style would otherwise apply. Without column
  // styles the row looks the same either way and nothing is lost.
  if (!scan.ColStyles.empty()) {
    for (int64_t row : scan.RowStyleResets) {
      lossy.push_back(sprintf("sheet %s row %d declares an explicit default-style reset (customFormat with style 0) "
                              "overriding column styles; the DSL cannot express it",
                              label, row));
    }
  }
  if (!scan.InvalidMerges.empty()) {
    return errorf("sheet %s has invalid merge refs (%s): the DSL toolchain cannot rebuild or edit such a file — repair "
                  "it directly in Excel",
                  name, strutil::join(scan.InvalidMerges, ", "));
  }
  if (!scan.InvalidColDefs.empty()) {
    return errorf("sheet %s has column definitions outside 1..16384 (%s): the DSL toolchain cannot rebuild or edit "
                  "such a file — repair it directly in Excel",
                  name, strutil::join(scan.InvalidColDefs, ", "));
  }
  // With more merges than this the sheet is refused further down anyway, so the search for
  // overlaps is not spent on them.
  if (int64_t(scan.Merges.size()) <= kFatalMerges) {
    mergeOverlap overlap = findOverlappingMergePair(scan.Merges);
    if (!overlap.description.empty()) {
      return errorf("sheet %s has overlapping merges (%s): saving through the DSL toolchain would silently absorb them "
                    "into one range — repair the template directly in Excel",
                    name, overlap.description);
    }
  }
  if (scan.HasOutline) {
    lossy.push_back(sprintf("sheet %s uses row/column grouping (outlineLevel/collapsed) the DSL cannot express", label));
  }
  for (const std::string& p : model.placementLossy) lossy.push_back(p);

  // One reference per cell, in the order of the cells, because the flags that come back are read
  // by the same index in the loop below.
  std::vector<std::string> refs;
  refs.reserve(model.cells.size());
  for (const sheetCell& c : model.cells) refs.push_back(c.ref);
  const std::vector<bool> covered = mergedInteriorFlags(scan.Merges, refs);
  std::vector<std::string> rich, unstyled;
  for (size_t i = 0; i < model.cells.size(); ++i) {
    const sheetCell& c = model.cells[i];
    std::optional<json::Object> style = c.hasStyle ? decompileStyleID(ctx, name, c.ref, c.style) : std::nullopt;
    // A cell without a style of its own shows the default look, not its
    // row's or column's; a compiled cell would take theirs.
    if (!c.hasStyle && !covered[i] && cellInStyledRowOrColumn(scan, c.ref)) unstyled.push_back(c.ref);
    if (c.hasStyle && c.style == 0 && cellInStyledRowOrColumn(scan, c.ref)) {
      lossy.push_back(sprintf("sheet %s cell %s explicitly resets to the default style (s=0) inside a styled "
                              "row/column; the DSL cannot express it",
                              label, c.ref));
    }
    // A cell with a bad index yields no operation, not even for its style. Rich text is only noted
    // here and the cell goes on, so its value can still be kept while the formatting of its runs
    // is reported once for the sheet.
    if (c.type == cellType::SharedString) {
      if (c.sharedIndexBad) {
        lossy.push_back(sprintf("sheet %s cell %s references shared string %q outside the table (%d entries); the "
                                "cell cannot be read faithfully",
                                label, c.ref, c.sharedIndexText, int64_t(ctx.book.sharedStringCount())));
        continue;
      }
      if (ctx.shared && c.sharedIndex >= 0 && ctx.shared->Rich.count(c.sharedIndex) != 0) rich.push_back(c.ref);
    }
    if (c.inlineRich) rich.push_back(c.ref);
    if (!c.formulaKind.empty()) {
      const std::string kind = c.formulaKind == "array"       ? "an array formula"
                               : c.formulaKind == "dataTable" ? "a data-table formula"
                                                              : sprintf("a formula of type %q", c.formulaKind);
      lossy.push_back(sprintf("sheet %s cell %s holds %s over %s the DSL cannot express", label, c.ref, kind,
                              c.formulaRef.empty() ? c.ref : c.formulaRef));
    }
    // The cells of an array formula's range (a data table's, whose first
    // cell stores no formula text) show its results, as the cells a merge
    // covers show nothing of their own: only their style is kept.
    const bool formula = !strutil::trimAsciiSpace(c.formula).empty();
    // A cell that has both a formula kind and formula text is not excluded by the second test, so
    // an array formula's text can still be written although its kind was reported above.
    const bool results = c.inFormulaRange || (!c.formulaKind.empty() && !formula);
    // holdsText lets a cell through whose raw value is empty but which still counts as text.
    // Covered cells and formula results skip the value and can only reach the style branch below.
    if ((formula || !c.raw.empty() || c.holdsText) && !covered[i] && !results) {
      auto op = decompileCellValue(label, c.ref, c.raw, c.type, c.formula, ctx.facts.date1904, lossy);
      if (!op.ok()) return errorf("cell %s: %w", c.ref, op.error());
      if (!op->Op.empty()) {
        // The style is moved out only on the path that continues to the next cell, so the branch
        // below does not meet an emptied one.
        if (style) op->Style = std::move(*style);
        ops.push_back(std::move(*op));
        continue;
      }
    }
    // A styled cell without a value: its style alone.
    if (style) {
      Operation op;
      op.Op = "setValue";
      op.Cell = c.ref;
      op.Style = std::move(*style);
      ops.push_back(std::move(op));
    }
  }
  // The first eight cells of a list, and how many more.
  auto listed = [](const std::vector<std::string>& cells) {
    std::vector<std::string> first(cells.begin(), cells.begin() + std::min<size_t>(8, cells.size()));
    std::string more = cells.size() > 8 ? sprintf(" and %d more", int64_t(cells.size() - 8)) : "";
    return strutil::join(first, ", ") + more;
  };
  if (!unstyled.empty()) {
    lossy.push_back(sprintf("sheet %s has cells without a style of their own inside styled rows/columns at %s (they "
                            "show the default style); the DSL cannot express them",
                            label, listed(unstyled)));
  }
  if (!rich.empty()) {
    lossy.push_back(sprintf("sheet %s has rich-text (per-run formatted) cells at %s the DSL cannot express", label,
                            listed(rich)));
  }
  for (const scanHyperlink& h : scan.Hyperlinks) {
    if (h.Cells.empty()) {
      lossy.push_back(sprintf("sheet %s hyperlink ref %q is invalid or covers more than %d cells; the DSL cannot "
                              "express it",
                              label, h.Ref, 4096));
      continue;
    }
    // The prefix test is case-sensitive. Other targets, such as mail addresses and places within
    // the workbook, fall to the line at the end of the loop, which shows the location if there is
    // no address.
    if (h.URL.starts_with("http://") || h.URL.starts_with("https://")) {
      if (edgeBlank(h.Tooltip) || edgeBlank(h.Display)) {
        lossy.push_back(sprintf("sheet %s cell %s hyperlink has tooltip/display text with surrounding whitespace the "
                                "DSL cannot express",
                                label, strutil::join(h.Cells, ",")));
        continue;
      }
      // A location beside an address is the place within it that the link
      // opens: the address's fragment. An address that has a fragment of
      // its own would get two.
      std::string url = h.URL;
      if (!h.Location.empty()) {
        if (url.find('#') != std::string::npos) {
          lossy.push_back(sprintf("sheet %s cell %s hyperlink carries a fragment both in its address and in its "
                                  "location (%s) the DSL cannot express",
                                  label, strutil::join(h.Cells, ","), h.Location));
          continue;
        }
        // A location "part2" is appended as "#part2". The test above has made sure that the
        // address has no fragment yet.
        url += "#" + h.Location;
      }
      // A link over several cells becomes one operation per cell, all with the same address,
      // tooltip and display text.
      for (const std::string& cell : h.Cells) {
        Operation op;
        op.Op = "setHyperlink";
        op.Cell = cell;
        op.Value = json::Value(url);
        if (!h.Tooltip.empty()) op.Options.set("tooltip", h.Tooltip);
        if (!h.Display.empty()) op.Options.set("display", h.Display);
        ops.push_back(std::move(op));
      }
      continue;
    }
    lossy.push_back(sprintf("sheet %s cell %s has a non-URL hyperlink (%s) the DSL cannot express", label,
                            strutil::join(h.Cells, ","), h.URL.empty() ? h.Location : h.URL));
  }
  // Merges.
  {
    const int64_t M = int64_t(scan.Merges.size());
    int64_t C = 0;
    // Adds up the areas with both ends counted: B2:D4 is 3 by 3, so 9 cells. The sum saturates, so
    // many large merges cannot wrap round to a small total.
    for (const mergeRect& r : scan.Merges) C = satAdd(C, satMul(r.C2 - r.C1 + 1, r.R2 - r.R1 + 1));
    // The limits are tried from the hardest down: too many merges to handle at all, too many to
    // rebuild, too many cells together. Each test is strict, so exactly 32768 merges are still
    // only lossy.
    if (M > kFatalMerges) {
      return errorf("sheet %s carries %d merges, beyond the DSL toolchain's editable limit (%d): the xlsx library "
                    "normalizes merges pairwise (O(M²)) on every save, so neither a from-scratch rebuild nor base "
                    "editing can process this file — maintain it directly in Excel",
                    name, M, kFatalMerges);
    }
    if (M > kMaxMerges) {
      lossy.push_back(sprintf("sheet %s has %d merges (limit %d); rebuilding them from scratch is unsupported", label, M,
                              kMaxMerges));
    } else if (C > kMaxMergedCells) {
      lossy.push_back(sprintf("sheet %s merges cover %d cells in total (limit %d); rebuilding them from scratch is "
                              "unsupported",
                              label, C, kMaxMergedCells));
    } else {
      std::vector<std::string> ranges;
      for (const mergeRect& r : scan.Merges) {
        const int64_t cells = (r.C2 - r.C1 + 1) * (r.R2 - r.R1 + 1);
        const std::string a = xlsx::coordinatesToCellName(r.C1, r.R1), b = xlsx::coordinatesToCellName(r.C2, r.R2);
        // A merge of A1:A100000 is left out on its own, while the sheet's other merges are still
        // emitted as long as the total area stays within its limit.
        if (cells > kMaxCellsPerMerge) {
          lossy.push_back(sprintf("sheet %s merge %s:%s covers %d cells; rebuilding it from scratch is unsupported",
                                  label, a, b, cells));
          continue;
        }
        ranges.push_back(a + ":" + b);
      }
      // This is text order, so A10:B10 comes before A2:B2. It makes the order of the operations
      // independent of the order in the file.
      std::sort(ranges.begin(), ranges.end());
      for (std::string& r : ranges) {
        Operation op;
        op.Op = "merge";
        op.Range = std::move(r);
        ops.push_back(std::move(op));
      }
    }
    out.merges = M;
  }
  // Column widths.
  std::vector<scanColSpan> widthSpans;
  int64_t D = 0;
  for (const scanColDef& c : scan.ColWidths) {
    if (!validCols(c.Min, c.Max)) continue;
    // Recorded before the width is compared: a definition as wide as the default emits nothing,
    // but its columns are covered and need no pin when hidden.
    widthSpans.push_back({c.Min, c.Max});
    // A definition as wide as the sheet's default carries only the
    // column's style or its hiding, which are written on their own.
    if (std::fabs(c.Width - W) < 0.01) continue;
    Operation op;
    op.Op = "setColumnWidth";
    op.Column = columnText(c.Min, c.Max);
    op.Size = c.Width;
    ops.push_back(std::move(op));
  }
  D = scan.ColDefCols;
  for (const auto& [row, height] : scan.RowHeights) {
    Operation op;
    op.Op = "setRowHeight";
    op.Row = row;
    op.Size = height;
    ops.push_back(std::move(op));
  }
  // The scan is read-only here, so a copy is sorted to give the operations in row order.
  std::vector<int64_t> hiddenRows = scan.HiddenRows;
  std::sort(hiddenRows.begin(), hiddenRows.end());
  for (int64_t row : hiddenRows) {
    Operation op;
    op.Op = "setRowHidden";
    op.Row = row;
    ops.push_back(std::move(op));
  }
  // P counts the default-width pins, H the hidden columns and K the hidden spans. Together with D
  // they make up the cost worked out at the end.
  int64_t P = 0, H = 0, K = 0;
  for (const scanColSpan& span : mergeColSpans(scan.HiddenCols)) {
    if (!validCols(span.Min, span.Max)) continue;
    // Pins are only needed if the sheet's default width is not the library's. With columns 3 to 10
    // hidden and a width defined for 5 to 6, the uncovered pieces are 3 to 4 and 7 to 10, so P
    // grows by 2.
    if (std::fabs(W - kLibDefaultColWidth) >= 0.01) {
      // Passing a copy keeps widthSpans whole for the next hidden span, whatever subtractSpans
      // does with its argument.
      std::vector<scanColSpan> spans = widthSpans;
      const int64_t pieces = int64_t(subtractSpans(span.Min, span.Max, spans).size());
      if (pieces > kMaxPins) {
        lossy.push_back(sprintf("sheet %s hidden columns %s need the sheet default width pinned across %d disjoint "
                                "uncovered spans (limit %d); rebuilding from scratch is unsupported",
                                label, columnText(span.Min, span.Max), pieces, kMaxPins));
      }
      P += pieces;
    }
    Operation op;
    op.Op = "setColumnHidden";
    op.Column = columnText(span.Min, span.Max);
    ops.push_back(std::move(op));
    H += span.Max - span.Min + 1;
    ++K;
  }
  decompileFreezePanes(ctx, name, model, out.sheet);
  decompileHeaderFooter(ctx, name, model, out.sheet);
  decompilePrintTitles(ctx, name, out.sheet);
  decompileConditionalFormats(ctx, name, model, scan, out.sheet);
  // The model is kept until all sheets are read, so its cells are released here to avoid holding
  // those of every sheet at once. clear alone would keep the capacity. The local name model refers
  // to this same object, so nothing after this point may read its cells.
  out.model.cells.clear();
  out.model.cells.shrink_to_fit();
  if (K > 0) {
    // The cost is (P + K) times the square of (P + H + D). With P 2, H 8, D 2 and K 1 the base is
    // 12 and the cost 3 * 144 = 432. The arithmetic saturates, so an extreme sheet still compares
    // as over the budget.
    const int64_t base = satAdd(satAdd(P, H), D);
    out.hiddenCost = satMul(satAdd(P, K), satMul(base, base));
    out.hasHidden = true;
    if (out.hiddenCost > kSessionBudget) {
      lossy.push_back(sprintf("sheet %s hidden columns need %d spans (%d default-width pins) over %d column-definition "
                              "entries; rebuilding from scratch is unsupported",
                              label, K, P, D));
    }
  }
  return out;
}

// Reports the parts that were read with each sheet but have no operation, then the defined names.
// models must have one entry per sheet in workbook order, since labels are taken by index. A part
// that could not be read becomes a lossy line, not an error, and must be tested with ok() before
// its value is used.
void collectWorkbookLossyParts(const xlsx::WorkbookReader& book, const std::vector<sheetModel>& models,
                               const workbookFacts& facts, std::vector<std::string>& lossy) {
  for (size_t i = 0; i < models.size(); ++i) {
    const std::string label = sheetLabel(book.sheetNames()[i]);
    const sheetModel& m = models[i];
    if (!m.pictureCells.ok()) {
      lossy.push_back(sprintf("sheet %s: embedded pictures could not be read (%v)", label, m.pictureCells.error()));
    } else if (!m.pictureCells->empty()) {
      lossy.push_back(sprintf("sheet %s contains embedded pictures at %s", label, strutil::join(*m.pictureCells, ", ")));
    }
    if (m.dataValidations > 0) lossy.push_back(sprintf("sheet %s contains %d data validation(s)", label, m.dataValidations));
    if (!m.tables.ok()) {
      lossy.push_back(sprintf("sheet %s: Excel tables could not be read (%v)", label, m.tables.error()));
    } else if (!m.tables->empty()) {
      lossy.push_back(sprintf("sheet %s contains Excel table(s) %s", label, strutil::join(*m.tables, ", ")));
    }
    if (!m.pivotTables.ok()) {
      lossy.push_back(sprintf("sheet %s: pivot tables could not be read (%v)", label, m.pivotTables.error()));
    } else if (*m.pivotTables > 0) {
      lossy.push_back(sprintf("sheet %s contains %d pivot table(s)", label, *m.pivotTables));
    }
    if (!m.comments.ok()) {
      lossy.push_back(sprintf("sheet %s: comments could not be read (%v)", label, m.comments.error()));
    } else if (*m.comments > 0) {
      lossy.push_back(sprintf("sheet %s contains %d cell comment(s)", label, *m.comments));
    }
  }
  const std::set<std::string> names(book.sheetNames().begin(), book.sheetNames().end());
  for (const definedNameRecord& d : facts.definedNames) {
    if (d.name == "_xlnm.Print_Titles" && names.count(d.scope) != 0) continue;
    // A scope that is a sheet is named as the sheet is.
    const std::string scope = names.count(d.scope) != 0 ? sheetLabel(d.scope) : d.scope;
    lossy.push_back(sprintf("workbook defines name %q (scope %s) the DSL cannot express", d.name, scope));
  }
}

// The lossy line of a sheet whose name a script's sheet would not keep:
// blanks at either end (addSheet trims a typed name) or a name a new
// sheet cannot take. The template base keeps such a name, and the scaffold
// edits the sheet under it. Empty for a name a rebuild keeps.
std::string sheetNameLossy(const std::string& name) {
  // The fault is tested before the blanks, so a name with both problems gets a single line.
  if (const std::string fault = xlsx::sheetNameFault(name); !fault.empty()) {
    return sprintf("sheet %s has a name a new sheet cannot take (%s): a build from scratch refuses it, while the "
                   "template base keeps it and editSheet edits the sheet under that name",
                   sheetLabel(name), fault);
  }
  if (trimmed(name) != name) {
    return sprintf("sheet %s has a name beginning or ending with a blank, which a sheet built from scratch loses "
                   "(addSheet trims it, and formulas naming the sheet break): the template base keeps it and "
                   "editSheet edits the sheet under that name",
                   sheetLabel(name));
  }
  return "";
}

// The workbook with a stand-in for every sheet name that a from-scratch
// script would not keep, for the check of what the operations would build;
// such sheets go to the scaffold, which edits them under their own names.
Workbook withStandInNames(const Workbook& workbook) {
  // Works on a copy, so the sheets in the result keep their own names.
  Workbook out = workbook;
  std::set<std::string> used;
  for (const Sheet& s : workbook.Sheets) used.insert(unicode::toLower(s.Name));
  int n = 0;
  for (Sheet& s : out.Sheets) {
    if (sheetNameLossy(s.Name).empty()) continue;
    std::string standIn;
    do {
      standIn = sprintf("Sheet (%d)", ++n);
    } while (used.count(unicode::toLower(standIn)) != 0);
    used.insert(unicode::toLower(standIn));
    s.Name = standIn;
  }
  return out;
}

}  // namespace

// Sets up the shared state and runs the steps in order: checks on the package, workbook-wide
// facts, a scan of all sheets, each sheet in turn, then what needs all sheets together. Validation
// comes last because it depends on whether anything lossy was found.
Result<DecompileResult> Decompile(const std::string& path) {
  if (Error e = validateZIP(path)) return e;
  auto pkg = xlsx::Package::open(path);
  if (!pkg.ok()) return errorf("open xlsx %s: %w", path, pkg.error());
  // A package naming one large part many times cannot make the reading
  // go on without end.
  pkg->limitTotalRead(kMaxDecompiledBytes);
  auto index = xlsx::indexZipEntries(*pkg);
  if (!index.ok()) return index.error();
  if (Error e = verifyOfficeDocumentPath(*pkg, *index)) return e;
  // The package and index are moved into the reader, so the references taken below point into the
  // reader and not at the emptied locals.
  auto book = xlsx::WorkbookReader::fromIndexed(std::move(*pkg), std::move(*index));
  if (!book.ok()) return errorf("open xlsx %s: %w", path, book.error());
  const xlsx::Package& package = book->package();
  const xlsx::EntryIndex& entries = book->entryIndex();

  DecompileResult result;
  auto styles = readPackageStyles(package, entries);
  if (!styles.ok()) return errorf("open xlsx %s: %w", path, styles.error());
  // What every cell without a style of its own shows, and the named styles
  // beside Normal, are the workbook's: a rebuilt workbook has the plain
  // default and Normal alone.
  if (!styles->cellXfs.empty()) decompileDefaultFormat(styles->cellXfs[0], "default cell format", result.Lossy);
  if (styles->normalStyle) decompileDefaultFormat(*styles->normalStyle, "Normal cell style", result.Lossy);
  if (!styles->namedStyles.empty()) {
    std::vector<std::string> quoted;
    for (const std::string& n : styles->namedStyles) quoted.push_back(sprintf("%q", n));
    result.Lossy.push_back(
        sprintf("workbook defines named cell styles (%s) the DSL cannot express", strutil::join(quoted, ", ")));
  }
  auto facts = readWorkbookFacts(*book);
  if (!facts.ok()) return errorf("open xlsx %s: %w", path, facts.error());
  std::optional<sharedStringsInfo> shared;
  // A failure here is only lossy. shared then stays empty, and cells using shared strings are no
  // longer checked for rich text.
  if (auto s = scanSharedStringsInfo(package, entries); s.ok()) {
    shared = std::move(*s);
  } else {
    result.Lossy.push_back(sprintf("shared strings could not be read (%v)", s.error()));
  }
  auto dir = worksheetDirectory::read(package, entries);
  if (!dir.ok()) return dir.error();

  // Every cell is held while the workbook is read back: the cells of all
  // sheets are counted by a streaming scan before any sheet is parsed.
  std::vector<worksheetScan> scans;
  int64_t cells = 0;
  for (const std::string& name : book->sheetNames()) {
    auto scan = dir->scan(name, false);
    if (!scan.ok()) return errorf("sheet %s: %w", name, scan.error());
    // The limit is checked after each scan, so a workbook that is too large is refused at the
    // sheet that takes the total past it, before any cells are parsed. The scans stay in sheet
    // order, because the loop below takes them by index.
    cells = satAdd(cells, scan->CellCount);
    if (cells > kMaxDecompileCells) {
      return errorf("the workbook holds more than %d cells (sheet %s reaches %d); the template is too large to "
                    "decompile",
                    kMaxDecompileCells, name, cells);
    }
    scans.push_back(std::move(*scan));
  }

  int64_t textBytes = 0;
  std::map<int64_t, std::optional<json::Object>> styleCache;
  std::vector<std::pair<std::string, std::vector<std::string>>> namelessFonts;
  if (!styles->cellXfs.empty() && fontWithoutName(styles->cellXfs[0])) {
    result.Rebuilt.push_back("the default cell format's font" + std::string(kNamelessFontRebuilt));
  }
  sheetContext ctx{*book, *styles, *facts, shared, result, textBytes, styleCache, namelessFonts};
  std::vector<std::string> selected;
  size_t selectedAt = 0;
  int64_t T = 0, S = 0;
  bool sessionReported = false;
  std::vector<sheetModel> models;
  for (size_t k = 0; k < book->sheetNames().size(); ++k) {
    const std::string& name = book->sheetNames()[k];
    auto sheet = decompileSheet(ctx, scans[k], k);
    // Frees the scan as soon as its sheet is done, so that memory falls as the models accumulate.
    scans[k] = worksheetScan();
    if (!sheet.ok()) return errorf("sheet %s: %w", name, sheet.error());
    if (sheet->tabSelected) {
      selected.push_back(name);
      selectedAt = k;
    }
    // Adds the square of the sheet's merge count: sheets with 100 and 200 merges bring T to 10000
    // + 40000 = 50000.
    T = satAdd(T, satMul(sheet->merges, sheet->merges));
    if (T > kTotalMergeBudget) {
      return Error::New("the workbook's sheets carry too many merges in total for the DSL toolchain (pairwise save "
                        "normalization cost exceeds the budget): neither a from-scratch rebuild nor base editing can "
                        "process this file — maintain it directly in Excel");
    }
    if (sheet->hasHidden) {
      // T is the running total, so each sheet with hidden columns counts the merges of all sheets
      // so far again. Two sheets with a cost of 432 and 10 merges each give 432 + 100 = 532, then
      // 532 + 432 + 200 = 1164.
      S = satAdd(S, satAdd(sheet->hiddenCost, T));
      if (S > kSessionBudget && !sessionReported) {
        sessionReported = true;
        result.Lossy.push_back(sprintf("sheet %s: rebuilding the workbook's hidden columns would re-normalize too many "
                                       "merges during compilation (triangular snapshot cost exceeds the session "
                                       "budget); rebuilding from scratch is unsupported",
                                       sheetLabel(name)));
      }
    }
    if (std::string lossy = sheetNameLossy(name); !lossy.empty()) result.Lossy.push_back(std::move(lossy));
    result.Workbook.Sheets.push_back(std::move(sheet->sheet));
    // Every sheet that gets this far adds one model, which keeps the indices level with the sheet
    // names for collectWorkbookLossyParts.
    models.push_back(std::move(sheet->model));
  }
  // No line is written if no tab is marked as selected or if only the first one is.
  if (selected.size() > 1) {
    result.Lossy.push_back("workbook saves a grouped sheet selection (multiple tabs selected) the DSL cannot express");
  } else if (selected.size() == 1 && selectedAt != 0) {
    result.Lossy.push_back(sprintf(
        "workbook saves its sheet selection on %s (not the first sheet); the DSL cannot express sheet selection",
        sheetLabel(selected[0])));
  }
  collectWorkbookLossyParts(*book, models, *facts, result.Lossy);
  if (auto parts = scanWorkbookUnsupportedParts(package, entries); parts.ok()) {
    for (std::string& p : *parts) result.Lossy.push_back(std::move(p));
  } else {
    result.Lossy.push_back(sprintf("workbook parts could not be read (%v)", parts.error()));
  }
  // These go to Rebuilt and not to Lossy, so a font without a name does not by itself count as a
  // loss in the validation below.
  for (const auto& [sheet, places] : namelessFonts) result.Rebuilt.push_back(namelessFontLine(sheet, places));
  // Both steps run once all sheets are in the workbook and before the copy is made, so that the
  // check sees their outcome.
  reclassifySubtotals(result.Workbook);
  assignBlocks(result.Workbook);
  const Workbook checked = withStandInNames(result.Workbook);
  if (Error e = validateWorkbook(&checked, !result.Lossy.empty())) {
    return errorf("decompiled workbook failed validation: %w", e);
  }
  return result;
}

}  // namespace tv::report
