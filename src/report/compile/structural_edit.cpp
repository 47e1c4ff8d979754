// The structural edit of a template base: inserting and removing whole rows
// and columns of a sheet, with whatever names or is anchored to its cells
// following them, on every sheet and part of the package.
#include "report/compile/base_workbook.h"

#include <functional>
#include <set>
#include <sstream>

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/compile/base_xml.h"
#include "report/compile/pivot_tables.h"
#include "report/compile/reference_shift.h"
#include "report/value_rules.h"
#include "xlsx/cellref.h"
#include "xlsx/opc.h"
#include "xlsx/package.h"

namespace tv::report {

using namespace basexml;

std::optional<std::string> shiftRef(std::string_view ref, bool byRow, int64_t start, int64_t delta) {
  shiftedRef r = ref.find(':') == std::string_view::npos ? shiftCellRef(ref, byRow, start, delta)
                                                         : shiftCellRangeToken(ref, byRow, start, delta);
  if (!r.kept) return std::nullopt;
  return r.text;
}

std::string structuralEditText(bool byRow, int64_t start, int64_t delta) {
  const char* lines = byRow ? "rows" : "columns";
  if (delta < 0) return sprintf("removing %s %d..%d", lines, start, start - delta - 1);
  return sprintf("inserting %d %s at %d", delta, delta == 1 ? (byRow ? "row" : "column") : lines, start);
}

namespace {

// A data table's input cells (its row and column input, or the one input
// of a one-variable table), each with the flag that marks it deleted.
constexpr std::pair<const char*, const char*> kDataTableInputs[] = {{"r1", "del1"}, {"r2", "del2"}};

// Where line p (a row or column number) is after the edit; 0 when the edit
// removes it.
int64_t movedLine(int64_t p, int64_t start, int64_t delta) {
  if (p < start) return p;
  if (delta < 0) return p > start - delta - 1 ? p + delta : 0;
  return p + delta;
}

// A space-separated list of references shifted; removed ones are left out.
std::string shiftSqref(std::string_view sqref, bool byRow, int64_t start, int64_t delta) {
  std::vector<std::string> out;
  std::istringstream in{std::string(sqref)};
  std::string ref;
  while (in >> ref) {
    if (auto s = shiftRef(ref, byRow, start, delta)) out.push_back(*s);
  }
  return strutil::join(out, " ");
}

// A formula shifted; references whose cells were removed become #REF! as
// a spreadsheet program writes them. Outside the sheet only references
// that name it move.
std::string shiftSheetFormula(std::string_view formula, std::string_view sheet, bool byRow, int64_t start,
                              int64_t delta, bool qualifiedOnly = false, sheetSpans* spans = nullptr) {
  std::vector<std::string> dropped;
  return shiftFormulaTokens(formula, sheet, byRow, start, delta, dropped,
                            shiftRules{.qualifiedOnly = qualifiedOnly, .removedAsRefError = true, .spans = spans});
}

// The range an element applies to: its sqref, or in the extension list its
// sqref child; "" when it has neither.
std::string sqrefOf(pugi::xml_node n) {
  std::string range = n.attribute("sqref").value();
  if (range.empty()) range = xlsx::childByLocal(n, "sqref").child_value();
  return range;
}

// A formula that belongs to a range (a conditional format's rule, a data
// validation's formulas, a table column's calculated formula) is written
// for the range's first cell, its top-left corner, and every other cell
// reads it moved by its offset from there. An edit that removes the lines
// of that corner leaves the range a new first cell: the formula is then
// restated for that cell as it was before the edit, so that the shift that
// follows moves it as every other text. Ranges the edit removes whole, or
// whose corner stays, keep the formula as it is.
std::string restatedForFirstCell(std::string_view formula, std::string_view range, bool byRow, int64_t start,
                                 int64_t delta) {
  auto corner = [](std::string_view list) -> std::optional<std::pair<int64_t, int64_t>> {
    std::optional<std::pair<int64_t, int64_t>> out;
    std::istringstream in{std::string(list)};
    std::string ref;
    while (in >> ref) {
      auto r = rectOf(ref);
      if (!r) continue;
      out = out ? std::pair{std::min(out->first, r->C1), std::min(out->second, r->R1)} : std::pair{r->C1, r->R1};
    }
    return out;
  };
  const auto before = corner(range), after = corner(shiftSqref(range, byRow, start, delta));
  if (!before || !after) return std::string(formula);
  // Where the new first cell was before the edit (it is one that stays).
  int64_t col = after->first, row = after->second;
  if (int64_t& p = byRow ? row : col; p >= start) p -= delta;
  return offsetFormula(formula, col - before->first, row - before->second);
}

// The range that a formula of a worksheet belongs to: that of the
// conditional format or data validation (plain or in the extension list)
// holding it; "" for the formulas of cells, links and sparklines.
std::string rangeOfFormula(pugi::xml_node n) {
  for (pugi::xml_node a = n; a; a = a.parent()) {
    const std::string_view local = xlsx::localName(a.name());
    if (local == "c" || local == "hyperlink" || local == "sparkline") return "";
    if (local == "conditionalFormatting" || local == "dataValidation") return sqrefOf(a);
  }
  return "";
}

// The 3-D references found since `from`, each named with what holds it.
void nameSpanning(sheetSpans& spans, size_t from, const std::string& where) { spans.name(from, where); }

// What holds a formula of a worksheet, for messages: the cell, or the rule,
// validation, link or extension and the range it applies to.
std::string formulaHolder(pugi::xml_node n) {
  for (pugi::xml_node a = n; a; a = a.parent()) {
    const std::string_view local = xlsx::localName(a.name());
    const std::string range = sqrefOf(a);
    const bool extension = a.attribute("sqref").empty() && !range.empty();
    const char* more = extension ? " (extension)" : "";
    if (local == "c") return a.attribute("r").value();
    if (local == "hyperlink") return sprintf("the hyperlink on %s", a.attribute("ref").value());
    if (range.empty()) continue;
    if (local == "conditionalFormatting") return sprintf("the conditional format on %s%s", range, more);
    if (local == "dataValidation") return sprintf("the data validation on %s%s", range, more);
    if (local == "sparkline") return sprintf("the sparkline on %s", range);
    return sprintf("the extension on %s", range);
  }
  return "the sheet";
}

// A filter range and its sort state moved with the lines.
void shiftFilterRanges(pugi::xml_node filter, bool byRow, int64_t start, int64_t delta) {
  for (pugi::xml_node n : {filter, xlsx::childByLocal(filter, "sortState")}) {
    if (pugi::xml_attribute ref = n.attribute("ref")) {
      if (auto s = shiftRef(ref.value(), byRow, start, delta)) ref.set_value(s->c_str());
    }
  }
  if (pugi::xml_node sort = xlsx::childByLocal(filter, "sortState")) {
    for (pugi::xml_node c : xlsx::childrenByLocal(sort, "sortCondition")) {
      if (pugi::xml_attribute ref = c.attribute("ref")) {
        if (auto s = shiftRef(ref.value(), byRow, start, delta)) ref.set_value(s->c_str());
      }
    }
  }
}

// The formulas of a worksheet that name cells outside its cells' own
// formulas: the rules of conditional formats, the formulas of data
// validations (a list's source), the locations of internal hyperlinks and
// the formulas inside extension lists (newer rules and validations,
// sparklines); with cells, the cells' formulas too. fn gives a text its new
// form; whether anything changed is returned.
bool rewriteSheetFormulas(pugi::xml_node root, bool cells,
                          const std::function<std::string(std::string_view, pugi::xml_node)>& fn) {
  bool changed = false;
  auto text = [&](pugi::xml_node n) {
    const std::string old = n.child_value();
    if (old.empty()) return;
    const std::string now = fn(old, n);
    if (now == old) return;
    n.text().set(now.c_str());
    changed = true;
  };
  if (cells) {
    for (pugi::xml_node row : xlsx::childrenByLocal(xlsx::childByLocal(root, "sheetData"), "row")) {
      for (pugi::xml_node c : xlsx::childrenByLocal(row, "c")) text(xlsx::childByLocal(c, "f"));
    }
  }
  for (pugi::xml_node cf : xlsx::childrenByLocal(root, "conditionalFormatting")) {
    for (pugi::xml_node rule : xlsx::childrenByLocal(cf, "cfRule")) {
      for (pugi::xml_node f : xlsx::childrenByLocal(rule, "formula")) text(f);
    }
  }
  for (pugi::xml_node dv : xlsx::childrenByLocal(xlsx::childByLocal(root, "dataValidations"), "dataValidation")) {
    for (const char* local : {"formula1", "formula2"}) text(xlsx::childByLocal(dv, local));
  }
  for (pugi::xml_node h : xlsx::childrenByLocal(xlsx::childByLocal(root, "hyperlinks"), "hyperlink")) {
    // Beside an outside target the location is a place in that target.
    if (xlsx::attributeByLocal(h, "id")) continue;
    if (pugi::xml_attribute at = h.attribute("location"); at && *at.value() != '\0') {
      const std::string now = fn(at.value(), h);
      if (now != at.value()) {
        at.set_value(now.c_str());
        changed = true;
      }
    }
  }
  for (pugi::xml_node f : elementsBelow(xlsx::childByLocal(root, "extLst"), {"f"})) text(f);
  return changed;
}

// The rule ID by which a rule of a conditional format names its twin in
// the sheet's extension list (a data bar's, an icon set's newer settings).
std::string extensionRuleID(pugi::xml_node rule) {
  for (pugi::xml_node ext : xlsx::childrenByLocal(xlsx::childByLocal(rule, "extLst"), "ext")) {
    if (pugi::xml_node id = xlsx::childByLocal(ext, "id")) return std::string(unicode::trimSpace(id.child_value()));
  }
  return "";
}

// Removes n, then each container left without elements, up to (not
// including) stop.
void removeAndPrune(pugi::xml_node n, pugi::xml_node stop) {
  pugi::xml_node parent = n.parent();
  parent.remove_child(n);
  auto empty = [](pugi::xml_node n) {
    return !n.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; });
  };
  while (parent && parent != stop && empty(parent)) {
    pugi::xml_node up = parent.parent();
    up.remove_child(parent);
    parent = up;
  }
}

}  // namespace

Error BaseSheet::shiftLines(bool byRow, int64_t start, int64_t delta) {
  const int64_t limit = byRow ? xlsx::kMaxRows : xlsx::kMaxColumns;
  const int64_t last = delta < 0 ? start - delta - 1 : start;
  auto moved = [&](int64_t p) { return movedLine(p, start, delta); };
  // Nothing may be pushed past the edge of the sheet.
  if (delta > 0) {
    int64_t far = 0;
    if (byRow) {
      if (!rows_.empty()) far = rows_.rbegin()->first;
    } else {
      for (const auto& [r, row] : rows_) {
        pugi::xml_node c = xlsx::childrenByLocal(row, "c").empty() ? pugi::xml_node() : xlsx::childrenByLocal(row, "c").back();
        if (auto at = xlsx::cellNameToCoordinates(c.attribute("r").value())) far = std::max(far, at->col);
      }
    }
    if (far >= start && far + delta > limit) {
      return errorf("%s would push cells past the last %s (%d)", structuralEditText(byRow, start, delta),
                    byRow ? "row" : "column", limit);
    }
  }
  // The range of a shared or array formula (its text followed the edit
  // before the move, with every sheet's).
  // A data table's input cells move with the cells (an edit that would
  // remove one was refused before).
  auto shiftFormulaRange = [&](pugi::xml_node f) {
    if (pugi::xml_attribute ref = f.attribute("ref")) {
      auto s = shiftRef(ref.value(), byRow, start, delta);
      ref.set_value(s ? s->c_str() : "#REF!");
    }
    if (std::string_view(f.attribute("t").value()) != "dataTable") return;
    for (const auto& [input, deleted] : kDataTableInputs) {
      pugi::xml_attribute cell = f.attribute(input);
      if (!cell || f.attribute(deleted).as_bool()) continue;
      if (auto s = shiftRef(cell.value(), byRow, start, delta)) cell.set_value(s->c_str());
    }
  };

  // Cells and rows, one pass.
  pugi::xml_node data = child("sheetData");
  bool cellsMoved = false;
  for (pugi::xml_node row : xlsx::childrenByLocal(data, "row")) {
    const int64_t r = row.attribute("r").as_llong();
    const int64_t nr = byRow ? moved(r) : r;
    if (nr == 0) {
      cellsMoved = cellsMoved || !xlsx::childrenByLocal(row, "c").empty();
      data.remove_child(row);
      continue;
    }
    if (nr != r) attrOf(row, "r").set_value(nr);
    if (!byRow) row.remove_attribute("spans");
    for (pugi::xml_node c : xlsx::childrenByLocal(row, "c")) {
      auto at = xlsx::cellNameToCoordinates(c.attribute("r").value());
      if (!at) continue;
      const int64_t nc = byRow ? at->col : moved(at->col);
      if (nc == 0) {
        row.remove_child(c);
        cellsMoved = true;
        continue;
      }
      cellsMoved = cellsMoved || nc != at->col || nr != r;
      attrOf(c, "r").set_value(xlsx::coordinatesToCellName(nc, nr).c_str());
      shiftFormulaRange(xlsx::childByLocal(c, "f"));
    }
  }
  indexRows();
  if (cellsMoved) book_->noteCellsChanged(name_);

  // A shared formula lives in its first cell; the others only point at it.
  // A removal that takes the first cell and leaves others would leave them
  // pointing at nothing.
  if (delta < 0) {
    std::set<std::string> masters;
    std::vector<std::pair<std::string, std::string>> followers;
    for (const auto& [r, row] : rows_) {
      for (pugi::xml_node c : xlsx::childrenByLocal(row, "c")) {
        pugi::xml_node f = xlsx::childByLocal(c, "f");
        if (!f || std::string_view(f.attribute("t").value()) != "shared") continue;
        const std::string si = f.attribute("si").value();
        if (f.attribute("ref") || *f.child_value() != '\0') {
          masters.insert(si);
        } else {
          followers.push_back({si, c.attribute("r").value()});
        }
      }
    }
    for (const auto& [si, cell] : followers) {
      if (masters.count(si) == 0) {
        return errorf("the removal takes the cell that holds shared formula %s, which cell %s still uses; write that "
                      "formula into its cells in the template first",
                      si, cell);
      }
    }
  }

  // Column definitions.
  if (!byRow) {
    if (pugi::xml_node cols = xlsx::childByLocal(root_, "cols")) {
      for (pugi::xml_node c : xlsx::childrenByLocal(cols, "col")) {
        int64_t a = c.attribute("min").as_llong(), b = c.attribute("max").as_llong();
        int64_t na = a < start ? a : delta > 0 ? a + delta : a > last ? a + delta : start;
        int64_t nb = b < start ? b : delta > 0 ? b + delta : b > last ? b + delta : start - 1;
        nb = std::min(nb, limit);
        if (nb < na) {
          cols.remove_child(c);
          continue;
        }
        attrOf(c, "min").set_value(na);
        attrOf(c, "max").set_value(nb);
      }
      if (xlsx::childrenByLocal(cols, "col").empty()) root_.remove_child(cols);
    }
  }

  // Merged ranges: a range shrinks to what survives; one left with a single
  // cell, or none, goes.
  std::vector<mergeRect> kept;
  for (const mergeRect& m : merges()) {
    auto s = shiftRef(rectText(m), byRow, start, delta);
    if (!s) continue;
    auto r = rectOf(*s);
    if (r && (r->C1 != r->C2 || r->R1 != r->R2)) kept.push_back(*r);
  }
  if (xlsx::childByLocal(root_, "mergeCells")) setMerges(kept);

  // Ranges of conditional formats, data validations and hyperlinks. The
  // extension twins of the rules that go are named for their removal below.
  std::set<std::string> goneRules;
  for (pugi::xml_node cf : xlsx::childrenByLocal(root_, "conditionalFormatting")) {
    const std::string sq = shiftSqref(cf.attribute("sqref").value(), byRow, start, delta);
    if (sq.empty()) {
      for (pugi::xml_node rule : xlsx::childrenByLocal(cf, "cfRule")) {
        if (const std::string id = extensionRuleID(rule); !id.empty()) goneRules.insert(id);
      }
      root_.remove_child(cf);
      continue;
    }
    attrOf(cf, "sqref").set_value(sq.c_str());
  }
  if (pugi::xml_node dvs = xlsx::childByLocal(root_, "dataValidations")) {
    for (pugi::xml_node dv : xlsx::childrenByLocal(dvs, "dataValidation")) {
      const std::string sq = shiftSqref(dv.attribute("sqref").value(), byRow, start, delta);
      if (sq.empty()) {
        dvs.remove_child(dv);
      } else {
        attrOf(dv, "sqref").set_value(sq.c_str());
      }
    }
    const int64_t n = int64_t(xlsx::childrenByLocal(dvs, "dataValidation").size());
    if (n == 0) {
      root_.remove_child(dvs);
    } else {
      attrOf(dvs, "count").set_value(n);
    }
  }
  if (pugi::xml_node links = xlsx::childByLocal(root_, "hyperlinks")) {
    for (pugi::xml_node h : xlsx::childrenByLocal(links, "hyperlink")) {
      const std::string sq = shiftSqref(h.attribute("ref").value(), byRow, start, delta);
      if (sq.empty()) {
        links.remove_child(h);
      } else {
        attrOf(h, "ref").set_value(sq.c_str());
      }
    }
    if (xlsx::childrenByLocal(links, "hyperlink").empty()) root_.remove_child(links);
  }
  if (pugi::xml_node dim = xlsx::childByLocal(root_, "dimension")) {
    if (auto s = shiftRef(dim.attribute("ref").value(), byRow, start, delta)) attrOf(dim, "ref").set_value(s->c_str());
  }

  // The sheet's filter (its ref was checked before the move).
  if (pugi::xml_node filter = xlsx::childByLocal(root_, "autoFilter")) {
    shiftFilterRanges(filter, byRow, start, delta);
  }
  // Selections: what lay in removed lines moves to the first line after
  // them, what an insertion pushed off the sheet to its last line.
  auto clampCell = [&](std::string_view ref) -> std::string {
    if (auto s = shiftRef(ref, byRow, start, delta)) return *s;
    auto at = xlsx::cellNameToCoordinates(strutil::upper(ref));
    if (!at) return std::string(ref);
    const int64_t p = delta > 0 ? limit : std::min(start, limit + delta);
    return byRow ? xlsx::coordinatesToCellName(at->col, p) : xlsx::coordinatesToCellName(p, at->row);
  };
  for (pugi::xml_node view : xlsx::childrenByLocal(xlsx::childByLocal(root_, "sheetViews"), "sheetView")) {
    for (pugi::xml_node sel : xlsx::childrenByLocal(view, "selection")) {
      std::string active;
      if (pugi::xml_attribute a = sel.attribute("activeCell")) {
        active = clampCell(a.value());
        a.set_value(active.c_str());
      }
      if (pugi::xml_attribute sq = sel.attribute("sqref")) {
        std::string shifted = shiftSqref(sq.value(), byRow, start, delta);
        if (shifted.empty()) shifted = active.empty() ? clampCell(strutil::splitAll(sq.value(), ' ')[0]) : active;
        sq.set_value(shifted.c_str());
      }
    }
  }
  shiftExtensionRanges(byRow, start, delta, goneRules);
  return Error();
}

// The ranges of the objects kept in the sheet's extension list (newer
// conditional formats and validations, sparklines) follow the edit. One
// whose range is removed goes, and with it its twin: an extension rule and
// the rule of the sheet's own conditional formats that carry one ID go
// together, so neither is left naming the other's empty place.
void BaseSheet::shiftExtensionRanges(bool byRow, int64_t start, int64_t delta, std::set<std::string> goneRules) {
  pugi::xml_node extensions = xlsx::childByLocal(root_, "extLst");
  std::vector<pugi::xml_node> gone;
  for (pugi::xml_node r : elementsBelow(extensions, {"sqref"})) {
    const std::string sq = shiftSqref(r.child_value(), byRow, start, delta);
    if (!sq.empty()) {
      r.text().set(sq.c_str());
      continue;
    }
    pugi::xml_node owner = r.parent();
    for (pugi::xml_node rule : xlsx::childrenByLocal(owner, "cfRule")) {
      if (const std::string id = rule.attribute("id").value(); !id.empty()) goneRules.insert(id);
    }
    gone.push_back(owner);
  }
  // The extension rules whose sheet rule went: alone in their object, the
  // object goes.
  for (pugi::xml_node rule : elementsBelow(extensions, {"cfRule"})) {
    if (goneRules.count(rule.attribute("id").value()) == 0) continue;
    pugi::xml_node owner = rule.parent();
    if (std::find(gone.begin(), gone.end(), owner) != gone.end()) continue;
    bool others = false;
    for (pugi::xml_node c : xlsx::childrenByLocal(owner, "cfRule")) {
      others = others || goneRules.count(c.attribute("id").value()) == 0;
    }
    if (others) {
      owner.remove_child(rule);
    } else {
      gone.push_back(owner);
    }
  }
  for (pugi::xml_node owner : gone) {
    pugi::xml_node list = owner.parent();
    // A sparkline group left without sparklines goes whole.
    if (xlsx::localName(owner.name()) == "sparkline" && xlsx::childrenByLocal(list, "sparkline").size() == 1 &&
        xlsx::localName(list.parent().name()) == "sparklineGroup") {
      owner = list.parent();
      list = owner.parent();
    }
    const bool counted = xlsx::localName(list.name()) == "dataValidations" && list.attribute("count");
    const bool last = list.find_child([&](pugi::xml_node c) { return c.type() == pugi::node_element && c != owner; })
                          .empty();
    removeAndPrune(owner, root_);
    if (counted && !last) {
      list.attribute("count").set_value(int64_t(xlsx::childrenByLocal(list, "dataValidation").size()));
    }
  }
  // The sheet's rules whose extension twin went.
  for (pugi::xml_node cf : xlsx::childrenByLocal(root_, "conditionalFormatting")) {
    for (pugi::xml_node rule : xlsx::childrenByLocal(cf, "cfRule")) {
      const std::string id = extensionRuleID(rule);
      if (!id.empty() && goneRules.count(id) != 0) cf.remove_child(rule);
    }
    if (xlsx::childrenByLocal(cf, "cfRule").empty()) root_.remove_child(cf);
  }
}

// A shared formula is written once, in its first cell; the group's other
// cells read it moved by their offset from that cell. Where an edit moves
// the references of some cells of a group differently from the others (it
// falls between them or between what they name), or takes the first cell,
// the offsets and the references no longer agree: such a group is written
// out, each cell getting its own formula. Runs before the edit's cells
// move; on the edited sheet the cells move too.
bool BaseSheet::writeOutSharedGroups(std::string_view edited, bool byRow, int64_t start, int64_t delta) {
  const bool own = edited == name_;
  // Only the edited sheet's cells move.
  auto moved = [&](int64_t p) { return own ? movedLine(p, start, delta) : p; };
  auto shift = [&](std::string_view f) { return shiftSheetFormula(f, edited, byRow, start, delta, !own); };
  struct member {
    pugi::xml_node f;
    int64_t col = 0, row = 0;
  };
  std::map<std::string, member> masters;
  std::map<std::string, std::vector<member>> followers;
  for (const auto& [r, row] : rows_) {
    for (pugi::xml_node c : xlsx::childrenByLocal(row, "c")) {
      pugi::xml_node f = xlsx::childByLocal(c, "f");
      if (!f || std::string_view(f.attribute("t").value()) != "shared") continue;
      auto at = xlsx::cellNameToCoordinates(c.attribute("r").value());
      if (!at) continue;
      const std::string si = f.attribute("si").value();
      if (*f.child_value() != '\0') {
        masters.emplace(si, member{f, at->col, r});
      } else {
        followers[si].push_back({f, at->col, r});
      }
    }
  }
  auto unshare = [](pugi::xml_node f) {
    f.remove_attribute("t");
    f.remove_attribute("si");
    f.remove_attribute("ref");
  };
  bool changed = false;
  for (auto& [si, list] : followers) {
    auto m = masters.find(si);
    if (m == masters.end()) continue;  // refused after the move
    const member& head = m->second;
    const std::string formula = head.f.child_value();
    const int64_t headAt = moved(byRow ? head.row : head.col);
    const std::string headShifted = shift(formula);
    bool keep = headAt != 0;
    std::vector<std::string> mine;
    for (const member& x : list) {
      mine.push_back(offsetFormula(formula, x.col - head.col, x.row - head.row));
      const int64_t at = moved(byRow ? x.row : x.col);
      if (!keep || at == 0) continue;
      const int64_t d = at - headAt;
      const std::string derived =
          byRow ? offsetFormula(headShifted, x.col - head.col, d) : offsetFormula(headShifted, d, x.row - head.row);
      keep = derived == shift(mine.back());
    }
    if (keep) continue;
    changed = true;
    unshare(head.f);
    for (size_t i = 0; i < list.size(); ++i) {
      unshare(list[i].f);
      list[i].f.text().set(mine[i].c_str());
    }
  }
  return changed;
}

// What the sheet says about the cells of the edited sheet follows them,
// before they move: the cells' formulas (shared groups written out first
// where they would no longer agree), the template expressions of its cell
// texts, and the formulas of its rules, validation lists, link locations
// and extensions. On the edited sheet an unqualified reference means its
// cells; elsewhere only references that name it move. A template
// expression whose cells the edit removes is left as it is and recorded.
Result<bool> BaseSheet::followEdit(std::string_view edited, bool byRow, int64_t start, int64_t delta,
                                   std::vector<std::string>& dropped, sheetSpans& spans) {
  const bool own = edited == name_;
  bool changed = writeOutSharedGroups(edited, byRow, start, delta);
  changed = rewriteSheetFormulas(root_, true, [&](std::string_view f, pugi::xml_node holder) {
              const size_t from = spans.found.size();
              // A rule's or validation's range moves only on the edited sheet.
              const std::string range = own ? rangeOfFormula(holder) : "";
              const std::string stated =
                  range.empty() ? std::string(f) : restatedForFirstCell(f, range, byRow, start, delta);
              std::string shifted = shiftSheetFormula(stated, edited, byRow, start, delta, !own, &spans);
              if (spans.unnamed(from)) nameSpanning(spans, from, formulaHolder(holder) + " of sheet " + name_);
              return shifted;
            }) || changed;
  for (const textCell& c : templateCells()) {
    int64_t col = c.col, row = c.row;
    if (own) {
      int64_t& p = byRow ? row : col;
      p = movedLine(p, start, delta);
      if (p == 0) continue;  // goes with its line
    }
    const size_t from = spans.found.size();
    shiftedValue v =
        shiftTemplateValue(c.text, edited, byRow, start, delta, shiftRules{.qualifiedOnly = !own, .spans = &spans});
    nameSpanning(spans, from, sprintf("%s of sheet %s", xlsx::coordinatesToCellName(c.col, c.row), name_));
    // Named where it will be after the edit.
    const std::string name = xlsx::coordinatesToCellName(col, row);
    if (!v.dropped.empty()) {
      for (const std::string& d : v.dropped) {
        dropped.push_back(own ? sprintf("%s (referenced from %s)", d, name)
                              : sprintf("%s (referenced from %s of sheet %s)", d, name, name_));
      }
      continue;
    }
    if (v.text == c.text) continue;
    if (Error e = setString(xlsx::coordinatesToCellName(c.col, c.row), v.text)) return e;
    changed = true;
  }
  return changed;
}

Error BaseWorkbook::shiftReferencesTo(std::string_view sheet, bool byRow, int64_t start, int64_t delta) {
  // Every text below is shifted with `spans`, which collects the 3-D
  // references over the sheet that the edit would have to move.
  sheetSpans spans{sheetNames(), {}};
  auto shift = [&](std::string_view f, bool qualifiedOnly, const std::string& where) {
    const size_t from = spans.found.size();
    std::string shifted = shiftSheetFormula(f, sheet, byRow, start, delta, qualifiedOnly, &spans);
    nameSpanning(spans, from, where);
    return shifted;
  };
  auto names = editPartIfChanged(workbookPart_, [&](pugi::xml_node root) {
    bool changed = false;
    for (pugi::xml_node d : xlsx::childrenByLocal(xlsx::childByLocal(root, "definedNames"), "definedName")) {
      const std::string text = d.child_value();
      if (text.empty()) continue;
      std::string where = sprintf("defined name %s", d.attribute("name").value());
      if (pugi::xml_attribute scope = d.attribute("localSheetId")) {
        const int64_t i = scope.as_llong(-1);
        if (i >= 0 && i < int64_t(sheetList_.size())) where += " of sheet " + sheetList_[size_t(i)].name;
      }
      const std::string shifted = shift(text, true, where);
      if (shifted == text) continue;
      d.text().set(shifted.c_str());
      changed = true;
    }
    return changed;
  });
  if (!names) return names.error();
  // Every worksheet, the edited one included, by the one rule; a sheet
  // where nothing changes stays as it was, but what it holds that refuses
  // the edit counts. A sheet that cannot be read cannot follow: it fails
  // the edit.
  std::vector<std::string> dropped;
  Error failed;
  for (const SheetEntry& s : sheetList_) {
    auto follow = [&](BaseSheet& host) -> bool {
      auto changes = host.followEdit(sheet, byRow, start, delta, dropped, spans);
      if (!changes) failed = changes.error();
      return changes && *changes;
    };
    if (auto open = open_.find(s.name); open != open_.end()) {
      follow(*open->second);
    } else {
      auto read = editPartIfChanged(s.part, [&](pugi::xml_node root) {
        if (xlsx::localName(root) != "worksheet") return false;  // a chart sheet
        BaseSheet host(this, s.name, root);
        return follow(host);
      });
      if (!read) return errorf("sheet %s: %w", s.name, read.error());
    }
    if (failed) return failed;
  }
  // Charts, wherever they are shown, name their data by qualified
  // references; the column formulas of tables name cells of their own
  // sheet unqualified.
  std::string sheetPart;
  for (const SheetEntry& s : sheetList_) {
    if (s.name == sheet) sheetPart = s.part;
  }
  for (const relatedPart& related : relatedParts()) {
    // Named references, not structured bindings: the lambda below captures them.
    const std::string& source = related.source;
    const std::string& target = related.target;
    const std::string& kind = related.kind;
    if (kind != "chart" && kind != "table") continue;
    const bool own = kind == "table" && source == sheetPart;
    const std::vector<std::string_view> formulas =
        kind == "chart" ? std::vector<std::string_view>{"f"}
                        : std::vector<std::string_view>{"calculatedColumnFormula", "totalsRowFormula"};
    auto read = editPartIfChanged(target, [&](pugi::xml_node root) {
      bool changed = false;
      for (pugi::xml_node c : elementsBelow(root, formulas)) {
        const std::string text = c.child_value();
        if (text.empty()) continue;
        const std::string where =
            kind == "chart" ? "the chart " + target
                            : sprintf("column %s of table %s", c.parent().attribute("name").value(),
                                      root.attribute("displayName").value());
        const std::string shifted = shift(text, !own, where);
        if (shifted == text) continue;
        c.text().set(shifted.c_str());
        changed = true;
      }
      return changed;
    });
    if (!read) return read.error();
  }
  if (!spans.found.empty()) {
    // One place can hold the same reference twice.
    std::sort(spans.found.begin(), spans.found.end());
    spans.found.erase(std::unique(spans.found.begin(), spans.found.end()), spans.found.end());
    return errorf("structural edit cannot move 3-D references whose sheets include the edited one: %s (point them "
                  "at single sheets first)",
                  strutil::join(spans.found, "; "));
  }
  if (Error e = spans.unreadableRefusal()) return e;
  for (std::string& w : spans.unreadableWarnings()) warn(std::move(w));
  if (dropped.empty()) return Error();
  std::sort(dropped.begin(), dropped.end());
  return errorf("structural edit removed cells still referenced by template expressions: %s",
                strutil::join(dropped, "; "));
}

Error BaseWorkbook::fillCalculatedColumns(BaseSheet& sheet, bool byRow, int64_t start, int64_t delta) {
  if (!byRow || delta <= 0) return Error();
  const int64_t end = start + delta - 1;  // the inserted rows: start..end
  for (pugi::xml_node t : xlsx::childrenByLocal(xlsx::childByLocal(sheet.root(), "tableParts"), "tablePart")) {
    auto d = doc(relationshipTarget(sheet.part_, xlsx::attributeByLocal(t, "id").value()));
    if (!d) continue;  // no such part, or one that cannot be read
    pugi::xml_node table = xlsx::rootElement(**d);
    auto r = parseMergeRect(table.attribute("ref").value());
    if (!r) continue;
    const int64_t header = table.attribute("headerRowCount") ? table.attribute("headerRowCount").as_llong() : 1;
    const int64_t first = r->R1 + header, lastData = r->R2 - table.attribute("totalsRowCount").as_llong();
    // The table grew by the rows only when they lie among its data rows
    // now; one the insertion moved whole does not hold them.
    if (start < first || end > lastData) continue;
    int64_t col = r->C1;
    for (pugi::xml_node column : xlsx::childrenByLocal(xlsx::childByLocal(table, "tableColumns"), "tableColumn")) {
      const int64_t at = col++;
      const std::string calculated = xlsx::childByLocal(column, "calculatedColumnFormula").child_value();
      if (calculated.empty() || at > r->C2) continue;
      // As the data row next to them reads it (above, else below), else as
      // the table states it for its first data row.
      std::optional<std::string> formula;
      int64_t from = first;
      if (start > first) formula = sheet.formulaAt(at, from = start - 1);
      if ((!formula || formula->empty()) && end < lastData) formula = sheet.formulaAt(at, from = end + 1);
      if (!formula || formula->empty()) {
        formula = calculated;
        from = first;
      }
      for (int64_t row = start; row <= end; ++row) {
        if (Error e = sheet.setFormula(xlsx::coordinatesToCellName(at, row), offsetFormula(*formula, 0, row - from))) {
          return e;
        }
      }
    }
  }
  return Error();
}

std::vector<BaseWorkbook::relatedPart> BaseWorkbook::relatedParts() {
  std::vector<relatedPart> out;
  std::set<std::pair<std::string, std::string>> seen;
  for (const Part& p : parts_) {
    const std::string relsName = xlsx::relationshipsPartOf(p.name);
    Part* rels = part(relsName);
    if (rels == nullptr || relsName == p.name) continue;
    auto list = xlsx::decodeRelationships(rels->doc ? serialise(*rels->doc) : rels->data);
    if (!list) continue;
    for (const xlsx::Relationship& r : *list) {
      const std::string_view type = unicode::trimSpace(r.Type);
      const std::string kind = xlsx::hasRelType(type, "chart") || type.ends_with("/chartEx") ? "chart"
                               : xlsx::hasRelType(type, "table")                             ? "table"
                                                                                             : "";
      if (kind.empty() || xlsx::targetModeOf(r.TargetMode) != xlsx::TargetMode::Internal) continue;
      const std::string name = xlsx::resolvePartName(xlsx::partDirectory(p.name), r.Target);
      if (part(name) != nullptr && seen.insert({p.name, name}).second) out.push_back({p.name, name, kind});
    }
  }
  return out;
}

Error BaseWorkbook::moveAnchoredParts(BaseSheet& sheet, bool byRow, int64_t start, int64_t delta) {
  const int64_t last = delta < 0 ? start - delta - 1 : start - 1;  // removed lines: start..last
  const std::string edit = structuralEditText(byRow, start, delta);
  auto removed = [&](int64_t p) { return delta < 0 && p >= start && p <= last; };
  // Whether the lines c1..c2 of an object change in number (the edit
  // falls inside it or removes some of it).
  auto reshapes = [&](int64_t a, int64_t b) {
    if (delta > 0) return start > a && start <= b;
    return start <= b && last >= a;
  };
  pugi::xml_node root = sheet.root();

  // A multi-cell formula (an array formula, a what-if data table) is one
  // formula over all its cells: it moves whole or goes whole, but no edit
  // may change part of it. A data table that stays reads its input cells
  // (r1, r2, on this sheet) where they move to, so the edit may not remove
  // them.
  struct multiCellKind {
    std::string_view t;
    const char* what;  // in messages
    const char* edit;  // what the template should edit first
  };
  static constexpr multiCellKind kMultiCell[] = {{"array", "array formula", "array"},
                                                 {"dataTable", "data table", "data table"}};
  for (const auto& [r, row] : sheet.rows_) {
    for (pugi::xml_node c : xlsx::childrenByLocal(row, "c")) {
      pugi::xml_node f = xlsx::childByLocal(c, "f");
      const std::string_view t = f.attribute("t").value();
      const multiCellKind* kind = nullptr;
      for (const multiCellKind& k : kMultiCell) {
        if (k.t == t) kind = &k;
      }
      if (kind == nullptr) continue;
      auto range = parseMergeRect(f.attribute("ref").value());
      if (!range) continue;
      const int64_t a = byRow ? range->R1 : range->C1, b = byRow ? range->R2 : range->C2;
      const bool goes = delta < 0 && start <= a && last >= b;
      if (reshapes(a, b) && !goes) {
        return errorf("%s would change part of the %s on %s of sheet %s; edit the %s in the template first", edit,
                      kind->what, f.attribute("ref").value(), sheet.name(), kind->edit);
      }
      if (goes) continue;
      for (const auto& [input, deleted] : kDataTableInputs) {
        const std::string cell = f.attribute(input).value();
        if (t != "dataTable" || cell.empty() || f.attribute(deleted).as_bool()) continue;
        if (auto at = xlsx::cellNameToCoordinates(cell); at && removed(byRow ? at->row : at->col)) {
          return errorf("%s would delete %s, the input cell of the data table on %s of sheet %s; edit the data table "
                        "in the template first",
                        edit, cell, f.attribute("ref").value(), sheet.name());
        }
      }
    }
  }

  // The sheet's filter: its columns are counted from its first column.
  if (pugi::xml_node filter = xlsx::childByLocal(root, "autoFilter")) {
    const std::string ref = filter.attribute("ref").value();
    if (auto r = parseMergeRect(ref)) {
      const int64_t a = byRow ? r->R1 : r->C1, b = byRow ? r->R2 : r->C2;
      if (delta < 0 && start <= a && last >= b) {
        return errorf("%s would delete the whole autoFilter range %s of sheet %s; remove the filter in the template "
                      "first",
                      edit, ref, sheet.name());
      }
      if (!byRow && reshapes(a, b) && xlsx::childByLocal(filter, "filterColumn")) {
        return errorf("%s would change the columns of the autoFilter range %s of sheet %s, which filters by column; "
                      "remove the filter in the template first",
                      edit, ref, sheet.name());
      }
    }
  }

  const std::string relsName = xlsx::relationshipsPartOf(sheet.part_);
  auto target = [&](pugi::xml_node n) {
    return relationshipTarget(sheet.part_, xlsx::attributeByLocal(n, "id").value());
  };
  auto partDoc = [&](const std::string& name, const char* what) -> Result<pugi::xml_node> {
    auto d = doc(name);
    if (!d) {
      return errorf("%s: cannot move the %s of sheet %s (%s): %w", edit, what, sheet.name(), name, d.error());
    }
    return xlsx::rootElement(**d);
  };

  // Internal hyperlinks, on this sheet or another, that go to cells the
  // removal deletes would lead nowhere.
  if (delta < 0) {
    for (const SheetEntry& entry : sheetList_) {
      const bool here = entry.name == sheet.name();
      Part* p = part(entry.part);
      if (p == nullptr) continue;
      std::unique_ptr<xlsx::ParsedXML> trial;
      pugi::xml_node root = here ? sheet.root() : pugi::xml_node();
      if (!here && p->doc) root = xlsx::rootElement(*p->doc);
      if (!here && !p->doc) {
        if (p->data.find("location") == std::string::npos) continue;  // no link to a place
        auto parsed = xlsx::parseXML(std::string_view(p->data));
        if (!parsed) continue;
        trial = std::move(*parsed);
        root = xlsx::rootElement(*trial);
      }
      for (pugi::xml_node h : xlsx::childrenByLocal(xlsx::childByLocal(root, "hyperlinks"), "hyperlink")) {
        const std::string location = h.attribute("location").value();
        if (location.empty() || xlsx::attributeByLocal(h, "id") ||
            (here && shiftSqref(h.attribute("ref").value(), byRow, start, delta).empty())) {
          continue;
        }
        std::vector<std::string> dropped;
        (void)shiftFormulaTokens(location, sheet.name(), byRow, start, delta, dropped,
                                 shiftRules{.qualifiedOnly = !here});
        if (!dropped.empty()) {
          return errorf("%s would delete %s, where the hyperlink on %s of sheet %s leads; change or remove the link "
                        "in the template first",
                        edit, dropped.front(), h.attribute("ref").value(), entry.name);
        }
      }
    }
  }

  // Tables: their range, filter and sort state move; a table whose columns
  // would change, or whose header or every data row would go, is refused.
  for (pugi::xml_node t : xlsx::childrenByLocal(xlsx::childByLocal(root, "tableParts"), "tablePart")) {
    const std::string name = target(t);
    if (name.empty() || part(name) == nullptr) continue;
    auto table = partDoc(name, "table");
    if (!table) return table.error();
    const std::string label = table->attribute("displayName").value()[0] != '\0'
                                  ? table->attribute("displayName").value()
                                  : table->attribute("name").value();
    const std::string ref = table->attribute("ref").value();
    auto r = parseMergeRect(ref);
    if (!r) continue;
    const int64_t a = byRow ? r->R1 : r->C1, b = byRow ? r->R2 : r->C2;
    const int64_t header = table->attribute("headerRowCount") ? table->attribute("headerRowCount").as_llong() : 1;
    const int64_t totals = table->attribute("totalsRowCount").as_llong();
    if (!byRow && reshapes(a, b)) {
      return errorf("%s would change the columns of table %q (%s) on sheet %s; edit the table in the template first",
                    edit, label, ref, sheet.name());
    }
    if (byRow && delta < 0 && start <= b && last >= a) {
      const int64_t kept = (b - a + 1) - (std::min(b, last) - std::max(a, start) + 1);
      const bool headerGone = header > 0 && removed(a);
      if (headerGone || kept <= header + totals) {
        return errorf("%s would delete %s of table %q (%s) on sheet %s; edit the table in the template first", edit,
                      headerGone ? "the header row" : "every data row", label, ref, sheet.name());
      }
    }
    // The calculated columns are written for the first data row; the shift
    // of every sheet's references follows.
    if (r->R1 + header <= r->R2 - totals) {
      const std::string data = rectText({r->C1, r->R1 + header, r->C2, r->R2 - totals});
      for (pugi::xml_node f : elementsBelow(*table, {"calculatedColumnFormula"})) {
        const std::string text = f.child_value();
        if (text.empty()) continue;
        const std::string stated = restatedForFirstCell(text, data, byRow, start, delta);
        if (stated != text) f.text().set(stated.c_str());
      }
    }
    shiftFilterRanges(*table, byRow, start, delta);
    if (pugi::xml_node filter = xlsx::childByLocal(*table, "autoFilter")) {
      shiftFilterRanges(filter, byRow, start, delta);
    }
  }

  // Drawings: every anchor that moves with its cells.
  for (pugi::xml_node d : xlsx::childrenByLocal(root, "drawing")) {
    const std::string name = target(d);
    if (name.empty() || part(name) == nullptr) continue;
    auto drawing = partDoc(name, "drawing");
    if (!drawing) return drawing.error();
    for (pugi::xml_node anchor : drawing->children()) {
      const std::string_view kind = xlsx::localName(anchor);
      if (kind != "twoCellAnchor" && kind != "oneCellAnchor") continue;
      if (std::string_view(anchor.attribute("editAs").value()) == "absolute") continue;
      pugi::xml_node from = xlsx::childByLocal(anchor, "from");
      pugi::xml_node to = kind == "twoCellAnchor" ? xlsx::childByLocal(anchor, "to") : pugi::xml_node();
      const char* axis = byRow ? "row" : "col";
      const char* offset = byRow ? "rowOff" : "colOff";
      auto lineOf = [&](pugi::xml_node end) {
        return std::strtoll(xlsx::childByLocal(end, axis).child_value(), nullptr, 10) + 1;
      };
      if (!from) continue;
      const int64_t a = lineOf(from), b = to ? lineOf(to) : a;
      if (removed(a) && removed(b)) {
        const std::string objectName =
            anchor.find_node([](pugi::xml_node n) { return xlsx::localName(n) == "cNvPr"; }).attribute("name").value();
        const int64_t c = std::strtoll(xlsx::childByLocal(from, "col").child_value(), nullptr, 10) + 1;
        const int64_t rr = std::strtoll(xlsx::childByLocal(from, "row").child_value(), nullptr, 10) + 1;
        return errorf("%s would delete the drawing object %q anchored at %s on sheet %s; delete or move it in the "
                      "template first",
                      edit, objectName, xlsx::coordinatesToCellName(c, rr), sheet.name());
      }
      for (pugi::xml_node end : {from, to}) {
        if (!end) continue;
        const int64_t p = lineOf(end);
        int64_t np = p;
        if (removed(p)) {
          np = start;
          xlsx::childByLocal(end, offset).text().set("0");
        } else if (p >= start) {
          np = p + delta;
        }
        if (np != p) xlsx::childByLocal(end, axis).text().set(std::to_string(np - 1).c_str());
      }
    }
  }

  // Comments: their cells, and the shapes that show them.
  bool comments = false;
  if (Part* rels = part(relsName)) {
    auto list = xlsx::decodeRelationships(rels->doc ? serialise(*rels->doc) : rels->data);
    if (list) {
      for (const xlsx::Relationship& rel : *list) {
        if (!xlsx::hasRelType(rel.Type, "comments") ||
            xlsx::targetModeOf(rel.TargetMode) != xlsx::TargetMode::Internal) {
          continue;
        }
        const std::string name = xlsx::resolvePartName(xlsx::partDirectory(sheet.part_), rel.Target);
        if (part(name) == nullptr) continue;
        auto list = partDoc(name, "comments");
        if (!list) return list.error();
        for (pugi::xml_node c : xlsx::childrenByLocal(xlsx::childByLocal(*list, "commentList"), "comment")) {
          comments = true;
          const std::string ref = c.attribute("ref").value();
          auto moved = shiftRef(ref, byRow, start, delta);
          if (!moved) {
            return errorf("%s would delete the comment on %s of sheet %s; delete or move it in the template first",
                          edit, ref, sheet.name());
          }
          c.attribute("ref").set_value(moved->c_str());
        }
      }
    }
  }
  if (pugi::xml_node legacy = xlsx::childByLocal(root, "legacyDrawing"); legacy && comments) {
    const std::string name = target(legacy);
    if (!name.empty() && part(name) != nullptr) {
      auto vml = partDoc(name, "comment shapes");
      if (!vml) return vml.error();
      auto moveLine = [&](int64_t p) {  // 0-based
        const int64_t l = p + 1;
        return (removed(l) ? start : l >= start ? l + delta : l) - 1;
      };
      for (pugi::xml_node data : elementsBelow(*vml, {"ClientData"})) {
        if (pugi::xml_node n = xlsx::childByLocal(data, byRow ? "Row" : "Column")) {
          n.text().set(std::to_string(moveLine(std::strtoll(n.child_value(), nullptr, 10))).c_str());
        }
        if (pugi::xml_node n = xlsx::childByLocal(data, "Anchor")) {
          // left column, offset, top row, offset, right column, offset,
          // bottom row, offset
          std::vector<std::string> parts = strutil::splitAll(n.child_value(), ',');
          if (parts.size() != 8) continue;
          for (size_t i = byRow ? 2 : 0; i < 8; i += 4) {
            parts[i] = " " + std::to_string(moveLine(std::strtoll(parts[i].c_str(), nullptr, 10)));
          }
          parts[0].erase(0, parts[0].find_first_not_of(' '));
          n.text().set(strutil::join(parts, ",").c_str());
        }
      }
    }
  }
  return followPivotTables(*this, sheet.name(), byRow, start, delta);
}

}  // namespace tv::report
