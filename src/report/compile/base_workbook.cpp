// Editing a template base in place.
#include "report/compile/base_workbook.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "base/format.h"
#include "base/json.h"
#include "base/json_helpers.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/compile/reference_shift.h"
#include "report/compile/style_build.h"
#include "report/validate/edit_rules.h"
#include "report/value_rules.h"
#include "xlsx/cell_text.h"
#include "xlsx/cellref.h"
#include "xlsx/opc.h"
#include "xlsx/package.h"
#include "xlsx/package_writer.h"
#include "xlsx/workbook_writer.h"

namespace tv::report {

namespace {

constexpr const char* kWorksheetType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr const char* kWorksheetContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

// The children of a worksheet in schema order.
const std::vector<std::string_view>& worksheetOrder() {
  static const std::vector<std::string_view> order = {
      "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr", "sheetProtection",
      "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate", "customSheetViews",
      "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions",
      "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches",
      "ignoredErrors", "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF", "picture",
      "oleObjects", "controls", "webPublishItems", "tableParts", "extLst"};
  return order;
}

// The children of a style sheet in schema order.
const std::vector<std::string_view>& stylesOrder() {
  static const std::vector<std::string_view> order = {"numFmts", "fonts", "fills", "borders", "cellStyleXfs",
                                                      "cellXfs", "cellStyles", "dxfs", "tableStyles", "colors",
                                                      "extLst"};
  return order;
}

// Sets the relationship id on `element` under the prefix that `root`
// declares for relationships; where it declares none, the element declares
// "r" itself.
void setRelationshipID(pugi::xml_node root, pugi::xml_node element, const std::string& id) {
  std::string relPrefix;
  for (pugi::xml_attribute a : root.attributes()) {
    const std::string_view n = a.name();
    if (n.starts_with("xmlns:") && std::string_view(a.value()) == xlsx::kOfficeRelNS) relPrefix = std::string(n.substr(6));
  }
  if (relPrefix.empty()) {
    relPrefix = "r";
    element.append_attribute("xmlns:r").set_value(xlsx::kOfficeRelNS);
  }
  element.append_attribute((relPrefix + ":id").c_str()).set_value(id.c_str());
}

std::string prefixOf(pugi::xml_node n) {
  std::string_view name = n.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? "" : std::string(name.substr(0, colon + 1));
}

// The child with this local name, created before the first later sibling
// of the schema order when absent.
pugi::xml_node orderedChild(pugi::xml_node parent, std::string_view local,
                            const std::vector<std::string_view>& order) {
  if (pugi::xml_node c = xlsx::childByLocal(parent, local)) return c;
  const std::string name = prefixOf(parent) + std::string(local);
  auto at = std::find(order.begin(), order.end(), local);
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    auto pos = std::find(order.begin(), order.end(), xlsx::localName(c));
    if (at != order.end() && pos != order.end() && pos > at) return parent.insert_child_before(name.c_str(), c);
  }
  return parent.append_child(name.c_str());
}

void removeChildren(pugi::xml_node n, std::string_view local) {
  for (pugi::xml_node c : xlsx::childrenByLocal(n, local)) n.remove_child(c);
}

pugi::xml_attribute attrOf(pugi::xml_node n, const char* name) {
  pugi::xml_attribute a = n.attribute(name);
  return a ? a : n.append_attribute(name);
}

std::string nodeText(pugi::xml_node n) { return n ? std::string(n.child_value()) : std::string(); }

// Text of a string item (<is> or <si>): its t, else its runs' t, phonetic
// runs left out.
std::string itemText(pugi::xml_node item) {
  if (pugi::xml_node t = xlsx::childByLocal(item, "t")) return xlsx::unescapeCellText(nodeText(t));
  std::string out;
  for (pugi::xml_node r : xlsx::childrenByLocal(item, "r")) {
    out += xlsx::unescapeCellText(nodeText(xlsx::childByLocal(r, "t")));
  }
  return out;
}

std::string serialise(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::string(xlsx::kXMLDeclaration) + out.str();
}

Result<std::pair<int64_t, int64_t>> coords(std::string_view cell) {
  auto c = xlsx::cellNameToCoordinates(unicode::trimSpace(cell));
  if (!c) return errorf("invalid cell name %q", cell);
  return std::make_pair(c->col, c->row);
}

std::string rectText(const mergeRect& r) {
  return xlsx::coordinatesToCellName(r.C1, r.R1) + ":" + xlsx::coordinatesToCellName(r.C2, r.R2);
}

std::optional<mergeRect> rectOf(std::string_view ref) {
  const std::string t = strutil::upper(unicode::trimSpace(ref));
  const size_t colon = t.find(':');
  auto a = xlsx::cellNameToCoordinates(t.substr(0, colon));
  auto b = colon == std::string::npos ? a : xlsx::cellNameToCoordinates(t.substr(colon + 1));
  if (!a || !b) return std::nullopt;
  return mergeRect{std::min(a->col, b->col), std::min(a->row, b->row), std::max(a->col, b->col),
                   std::max(a->row, b->row)};
}

// A reference (cell or range) shifted; nullopt when its cells were removed.
std::optional<std::string> shiftRef(std::string_view ref, bool byRow, int64_t start, int64_t delta) {
  shiftedRef r = ref.find(':') == std::string_view::npos ? shiftCellRef(ref, byRow, start, delta)
                                                         : shiftCellRangeToken(ref, byRow, start, delta);
  if (!r.kept) return std::nullopt;
  return r.text;
}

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
void nameSpanning(sheetSpans& spans, size_t from, const std::string& where) {
  for (size_t i = from; i < spans.found.size(); ++i) spans.found[i] = sprintf("%s (in %s)", spans.found[i], where);
}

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

// The elements below n whose local name is one of `locals`, in document
// order; the walk does not go inside them.
std::vector<pugi::xml_node> elementsBelow(pugi::xml_node n, const std::vector<std::string_view>& locals) {
  std::vector<pugi::xml_node> out;
  std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node at) {
    for (pugi::xml_node c : at.children()) {
      if (c.type() != pugi::node_element) continue;
      if (std::find(locals.begin(), locals.end(), xlsx::localName(c)) != locals.end()) {
        out.push_back(c);
      } else {
        walk(c);
      }
    }
  };
  walk(n);
  return out;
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

// ---- BaseSheet ----

BaseSheet::BaseSheet(BaseWorkbook* book, std::string name, pugi::xml_node root)
    : book_(book), name_(std::move(name)), root_(root) {
  indexRows();
}

std::string BaseSheet::qualified(std::string_view local) const { return prefixOf(root_) + std::string(local); }

pugi::xml_node BaseSheet::child(std::string_view local) { return orderedChild(root_, local, worksheetOrder()); }

// Files every row by number; rows and cells without their optional r
// attribute get it written, counting on from the one before.
void BaseSheet::indexRows() {
  rows_.clear();
  pugi::xml_node data = child("sheetData");
  int64_t last = 0;
  for (pugi::xml_node row : xlsx::childrenByLocal(data, "row")) {
    int64_t r = row.attribute("r").as_llong();
    if (r <= 0) {
      r = last + 1;
      attrOf(row, "r").set_value(r);
    }
    last = r;
    rows_[r] = row;
    int64_t col = 0;
    for (pugi::xml_node c : xlsx::childrenByLocal(row, "c")) {
      auto at = xlsx::cellNameToCoordinates(c.attribute("r").value());
      if (at) {
        col = at->col;
      } else {
        ++col;
        attrOf(c, "r").set_value(xlsx::coordinatesToCellName(col, r).c_str());
      }
    }
  }
}

pugi::xml_node BaseSheet::rowNode(int64_t row, bool create) {
  auto it = rows_.find(row);
  if (it != rows_.end()) return it->second;
  if (!create) return pugi::xml_node();
  pugi::xml_node data = child("sheetData");
  auto next = rows_.upper_bound(row);
  pugi::xml_node n = next == rows_.end() ? data.append_child(qualified("row").c_str())
                                         : data.insert_child_before(qualified("row").c_str(), next->second);
  n.append_attribute("r").set_value(row);
  rows_[row] = n;
  return n;
}

pugi::xml_node BaseSheet::cellNode(int64_t col, int64_t row, bool create) {
  pugi::xml_node r = rowNode(row, create);
  if (!r) return r;
  pugi::xml_node after;
  for (pugi::xml_node c : xlsx::childrenByLocal(r, "c")) {
    auto at = xlsx::cellNameToCoordinates(c.attribute("r").value());
    if (!at) continue;
    if (at->col == col) return c;
    if (at->col > col) {
      after = c;
      break;
    }
  }
  if (!create) return pugi::xml_node();
  pugi::xml_node c = after ? r.insert_child_before(qualified("c").c_str(), after) : pugi::xml_node();
  if (!c) {
    // Before a row's extension list, if it has one.
    pugi::xml_node ext = xlsx::childByLocal(r, "extLst");
    c = ext ? r.insert_child_before(qualified("c").c_str(), ext) : r.append_child(qualified("c").c_str());
  }
  c.append_attribute("r").set_value(xlsx::coordinatesToCellName(col, row).c_str());
  r.remove_attribute("spans");
  return c;
}

Result<pugi::xml_node> BaseSheet::cellFor(std::string_view cell) {
  auto at = coords(cell);
  if (!at) return at.error();
  return cellNode(at->first, at->second, true);
}

std::optional<std::string> BaseSheet::cellText(pugi::xml_node c) const {
  const std::string_view t = c.attribute("t").value();
  if (t == "inlineStr") return itemText(xlsx::childByLocal(c, "is"));
  const std::string v = nodeText(xlsx::childByLocal(c, "v"));
  if (t == "s") {
    // A shared-string reference that names no item cannot be read.
    char* end = nullptr;
    const long long i = std::strtoll(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || !book_->hasSharedString(i)) return std::nullopt;
    return book_->sharedString(i);
  }
  return v;
}

std::optional<std::string> BaseSheet::readText(int64_t col, int64_t row) const {
  pugi::xml_node c = const_cast<BaseSheet*>(this)->cellNode(col, row, false);
  if (!c) return std::string();
  return cellText(c);
}

std::string BaseSheet::text(int64_t col, int64_t row) const { return readText(col, row).value_or(""); }

Result<std::string> BaseSheet::text(std::string_view cell) const {
  auto at = coords(cell);
  if (!at) return at.error();
  auto got = readText(at->first, at->second);
  if (!got) return errorf("the value of cell %s cannot be read (a shared string that is not there)", cell);
  return *got;
}

Result<int64_t> BaseSheet::styleOf(std::string_view cell) const {
  auto at = coords(cell);
  if (!at) return at.error();
  pugi::xml_node c = const_cast<BaseSheet*>(this)->cellNode(at->first, at->second, false);
  if (!c) {
    // A cell without a record takes its row's style, if the row has one.
    auto it = rows_.find(at->second);
    if (it != rows_.end() && it->second.attribute("customFormat").as_bool()) return it->second.attribute("s").as_llong();
    return int64_t(0);
  }
  return int64_t(c.attribute("s").as_llong());
}

namespace {

// Drops the content of a cell record (formula, value, inline string, type).
void dropContent(pugi::xml_node c) {
  removeChildren(c, "f");
  removeChildren(c, "v");
  removeChildren(c, "is");
  c.remove_attribute("t");
}

pugi::xml_node addContent(pugi::xml_node c, const std::string& local) {
  const std::string name = prefixOf(c) + local;
  pugi::xml_node ext = xlsx::childByLocal(c, "extLst");
  return ext ? c.insert_child_before(name.c_str(), ext) : c.append_child(name.c_str());
}

}  // namespace

Error BaseSheet::setString(std::string_view cell, const std::string& text) {
  auto c = cellFor(cell);
  if (!c) return c.error();
  dropContent(*c);
  attrOf(*c, "t").set_value("inlineStr");
  pugi::xml_node is = addContent(*c, "is");
  pugi::xml_node t = is.append_child(qualified("t").c_str());
  if (!text.empty() && (unicode::isSpace(static_cast<unsigned char>(text.front())) ||
                        unicode::isSpace(static_cast<unsigned char>(text.back())) || text.find('\n') != std::string::npos)) {
    t.append_attribute("xml:space").set_value("preserve");
  }
  t.text().set(xlsx::escapeCellText(text).c_str());
  return Error();
}

Error BaseSheet::setNumber(std::string_view cell, double value) {
  auto c = cellFor(cell);
  if (!c) return c.error();
  dropContent(*c);
  addContent(*c, "v").text().set(json::formatDouble(value).c_str());
  return Error();
}

Error BaseSheet::setBool(std::string_view cell, bool value) {
  auto c = cellFor(cell);
  if (!c) return c.error();
  dropContent(*c);
  attrOf(*c, "t").set_value("b");
  addContent(*c, "v").text().set(value ? "1" : "0");
  return Error();
}

Error BaseSheet::setFormula(std::string_view cell, const std::string& formula) {
  auto c = cellFor(cell);
  if (!c) return c.error();
  dropContent(*c);
  addContent(*c, "f").text().set(formula.c_str());
  return Error();
}

std::optional<std::string> BaseSheet::formulaAt(int64_t col, int64_t row) const {
  pugi::xml_node f = xlsx::childByLocal(const_cast<BaseSheet*>(this)->cellNode(col, row, false), "f");
  if (!f) return std::nullopt;
  if (*f.child_value() != '\0' || std::string_view(f.attribute("t").value()) != "shared") return f.child_value();
  const std::string_view si = f.attribute("si").value();
  for (const auto& [r, rowNode] : rows_) {
    for (pugi::xml_node c : xlsx::childrenByLocal(rowNode, "c")) {
      pugi::xml_node head = xlsx::childByLocal(c, "f");
      if (!head || *head.child_value() == '\0' || std::string_view(head.attribute("t").value()) != "shared" ||
          si != head.attribute("si").value()) {
        continue;
      }
      auto at = xlsx::cellNameToCoordinates(c.attribute("r").value());
      if (at) return offsetFormula(head.child_value(), col - at->col, row - r);
    }
  }
  return std::nullopt;
}

Error BaseSheet::setStyle(std::string_view cell, int64_t style) {
  auto c = cellFor(cell);
  if (!c) return c.error();
  attrOf(*c, "s").set_value(style);
  return Error();
}

Error BaseSheet::clear(std::string_view cell) {
  auto at = coords(cell);
  if (!at) return at.error();
  if (pugi::xml_node c = cellNode(at->first, at->second, false)) dropContent(c);
  return Error();
}

void BaseSheet::setPane(int64_t xSplit, int64_t ySplit, const std::string& topLeftCell,
                        const std::string& activePane) {
  pugi::xml_node views = child("sheetViews");
  pugi::xml_node view = xlsx::childByLocal(views, "sheetView");
  if (!view) {
    view = views.append_child(qualified("sheetView").c_str());
    view.append_attribute("workbookViewId").set_value("0");
  }
  removeChildren(view, "pane");
  removeChildren(view, "selection");
  pugi::xml_node pane = view.prepend_child(qualified("pane").c_str());
  if (xSplit > 0) pane.append_attribute("xSplit").set_value(xSplit);
  if (ySplit > 0) pane.append_attribute("ySplit").set_value(ySplit);
  pane.append_attribute("topLeftCell").set_value(topLeftCell.c_str());
  pane.append_attribute("activePane").set_value(activePane.c_str());
  pane.append_attribute("state").set_value("frozen");
  view.insert_child_after(qualified("selection").c_str(), pane).append_attribute("pane").set_value(activePane.c_str());
}

void BaseSheet::addConditionalFormat(const std::string& sqref, const std::vector<xlsx::ConditionalRule>& rules) {
  int64_t priority = 0;
  std::vector<pugi::xml_node> blocks = xlsx::childrenByLocal(root_, "conditionalFormatting");
  for (pugi::xml_node cf : blocks) {
    for (pugi::xml_node r : xlsx::childrenByLocal(cf, "cfRule")) priority = std::max<int64_t>(priority, r.attribute("priority").as_llong());
  }
  pugi::xml_node cf = blocks.empty() ? child("conditionalFormatting")
                                     : root_.insert_child_after(qualified("conditionalFormatting").c_str(), blocks.back());
  cf.append_attribute("sqref").set_value(sqref.c_str());
  for (const xlsx::ConditionalRule& rule : rules) {
    pugi::xml_node r = cf.append_child(qualified("cfRule").c_str());
    r.append_attribute("type").set_value(rule.type.c_str());
    r.append_attribute("dxfId").set_value(rule.dxf);
    r.append_attribute("priority").set_value(++priority);
    if (rule.stopIfTrue) r.append_attribute("stopIfTrue").set_value("1");
    if (!rule.op.empty()) {
      const std::string_view word = xlsx::cellIsOperator(rule.op);
      r.append_attribute("operator").set_value(word.empty() ? rule.op.c_str() : std::string(word).c_str());
    }
    r.append_child(qualified("formula").c_str()).text().set(rule.formula.c_str());
  }
}

Error BaseSheet::addHyperlink(std::string_view cell, const std::string& target, const std::string& display,
                              const std::string& tooltip) {
  auto at = coords(cell);
  if (!at) return at.error();
  const std::string ref = xlsx::coordinatesToCellName(at->first, at->second);
  auto id = book_->addRelationship(part_, std::string(xlsx::kOfficeRelNS) + "/hyperlink", target, true);
  if (!id) return id.error();
  pugi::xml_node links = child("hyperlinks");
  for (pugi::xml_node h : xlsx::childrenByLocal(links, "hyperlink")) {
    if (strutil::upper(h.attribute("ref").value()) == ref) links.remove_child(h);
  }
  pugi::xml_node h = links.append_child(qualified("hyperlink").c_str());
  h.append_attribute("ref").set_value(ref.c_str());
  setRelationshipID(root_, h, *id);
  if (!display.empty()) h.append_attribute("display").set_value(display.c_str());
  if (!tooltip.empty()) h.append_attribute("tooltip").set_value(tooltip.c_str());
  return Error();
}

Error BaseSheet::addPicture(std::string_view cell, std::string bytes, const std::string& extension,
                            const std::string& contentType, int64_t cx, int64_t cy) {
  auto at = coords(cell);
  if (!at) return at.error();
  // The sheet's drawing, or a new one.
  std::string drawing;
  if (pugi::xml_node d = xlsx::childByLocal(root_, "drawing")) {
    drawing = book_->relationshipTarget(part_, xlsx::attributeByLocal(d, "id").value());
    if (drawing.empty()) return Error::New("the sheet's drawing cannot be found in the template base");
  } else {
    drawing = book_->addPart("xl/drawings/drawing", ".xml",
                             std::string(xlsx::kXMLDeclaration) + "<xdr:wsDr xmlns:xdr=\"" + xlsx::kDrawingNS + "\" xmlns:a=\"" +
                                 xlsx::kDrawingMainNS + "\"/>",
                             "application/vnd.openxmlformats-officedocument.drawing+xml", false);
    auto id = book_->addRelationship(part_, std::string(xlsx::kOfficeRelNS) + "/drawing", "../" + drawing.substr(3), false);
    if (!id) return id.error();
    pugi::xml_node element = child("drawing");
    setRelationshipID(root_, element, *id);
  }
  auto ddoc = book_->partDocument(drawing);
  if (!ddoc) return ddoc.error();
  pugi::xml_node wsDr = xlsx::rootElement(**ddoc);
  if (xlsx::localName(wsDr) != "wsDr") return errorf("part %s is no drawing", drawing);

  const std::string media = book_->addPart("xl/media/image", "." + extension, std::move(bytes), contentType, true);
  auto imageID = book_->addRelationship(drawing, std::string(xlsx::kOfficeRelNS) + "/image", "../" + media.substr(3), false);
  if (!imageID) return imageID.error();
  int64_t shapeID = 0;
  std::vector<pugi::xml_node> stack = {wsDr};
  while (!stack.empty()) {
    pugi::xml_node n = stack.back();
    stack.pop_back();
    if (xlsx::localName(n) == "cNvPr") shapeID = std::max<int64_t>(shapeID, n.attribute("id").as_llong());
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_element) stack.push_back(c);
    }
  }
  const std::string anchor = xlsx::pictureAnchorXML(at->first, at->second, cx, cy, shapeID + 1,
                                                     "Picture " + std::to_string(shapeID + 1), *imageID, true);
  pugi::xml_document scratch;
  if (!scratch.load_string(anchor.c_str())) return Error::New("drawing anchor does not parse");
  wsDr.append_copy(scratch.first_child());
  return Error();
}

std::vector<mergeRect> BaseSheet::merges() const {
  std::vector<mergeRect> out;
  for (pugi::xml_node m : xlsx::childrenByLocal(xlsx::childByLocal(root_, "mergeCells"), "mergeCell")) {
    if (auto r = rectOf(m.attribute("ref").value())) out.push_back(*r);
  }
  return out;
}

void BaseSheet::setMerges(const std::vector<mergeRect>& merges) {
  pugi::xml_node mc = xlsx::childByLocal(root_, "mergeCells");
  if (merges.empty()) {
    if (mc) root_.remove_child(mc);
    return;
  }
  if (!mc) mc = child("mergeCells");
  removeChildren(mc, "mergeCell");
  for (const mergeRect& r : merges) {
    mc.append_child(qualified("mergeCell").c_str()).append_attribute("ref").set_value(rectText(r).c_str());
  }
  attrOf(mc, "count").set_value(int64_t(merges.size()));
}

Error BaseSheet::merge(const mergeRect& r) {
  if (r.C1 == r.C2 && r.R1 == r.R2) return Error();
  pugi::xml_node mc = child("mergeCells");
  mc.append_child(qualified("mergeCell").c_str()).append_attribute("ref").set_value(rectText(r).c_str());
  attrOf(mc, "count").set_value(int64_t(xlsx::childrenByLocal(mc, "mergeCell").size()));
  return Error();
}

void BaseSheet::unmerge(const mergeRect& r) {
  pugi::xml_node mc = xlsx::childByLocal(root_, "mergeCells");
  if (!mc) return;
  for (pugi::xml_node m : xlsx::childrenByLocal(mc, "mergeCell")) {
    auto o = rectOf(m.attribute("ref").value());
    if (o && r.C1 <= o->C2 && o->C1 <= r.C2 && r.R1 <= o->R2 && o->R1 <= r.R2) mc.remove_child(m);
  }
  const int64_t n = int64_t(xlsx::childrenByLocal(mc, "mergeCell").size());
  if (n == 0) {
    root_.remove_child(mc);
  } else {
    attrOf(mc, "count").set_value(n);
  }
}

std::vector<std::pair<int64_t, int64_t>> BaseSheet::columnSpans() const {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (pugi::xml_node c : xlsx::childrenByLocal(xlsx::childByLocal(root_, "cols"), "col")) {
    out.push_back({c.attribute("min").as_llong(), c.attribute("max").as_llong()});
  }
  return out;
}

double BaseSheet::defaultColumnWidth() const {
  pugi::xml_node f = xlsx::childByLocal(root_, "sheetFormatPr");
  if (const double w = f.attribute("defaultColWidth").as_double(); w > 0) return w;
  if (const double b = f.attribute("baseColWidth").as_double(); b > 0) {
    return std::trunc(((7 * b + 5) / 7) * 256) / 256;
  }
  return xlsx::kDefaultColumnWidth;
}

Error BaseSheet::setRowHeight(int64_t row, double height) {
  if (row < 1 || row > xlsx::kMaxRows) return errorf("invalid row %d", row);
  pugi::xml_node r = rowNode(row, true);
  attrOf(r, "ht").set_value(json::formatDouble(height).c_str());
  attrOf(r, "customHeight").set_value("1");
  return Error();
}

Error BaseSheet::setRowHidden(int64_t row) {
  if (row < 1 || row > xlsx::kMaxRows) return errorf("invalid row %d", row);
  attrOf(rowNode(row, true), "hidden").set_value("1");
  return Error();
}

Error BaseSheet::setRowStyle(int64_t row, int64_t style) {
  if (row < 1 || row > xlsx::kMaxRows) return errorf("invalid row %d", row);
  pugi::xml_node r = rowNode(row, true);
  attrOf(r, "s").set_value(style);
  attrOf(r, "customFormat").set_value("1");
  return Error();
}

bool BaseSheet::dropStoredResults() {
  bool changed = false;
  auto drop = [&](pugi::xml_node c) {
    for (const char* local : {"v", "is"}) {
      for (pugi::xml_node n : xlsx::childrenByLocal(c, local)) changed = c.remove_child(n) || changed;
    }
    for (const char* name : {"t", "vm"}) changed = c.remove_attribute(name) || changed;
  };
  std::vector<mergeRect> ranges;
  for (const auto& [r, row] : rows_) {
    for (pugi::xml_node c : xlsx::childrenByLocal(row, "c")) {
      pugi::xml_node f = xlsx::childByLocal(c, "f");
      if (!f) continue;
      drop(c);
      const std::string_view kind = f.attribute("t").value();
      if (kind != "array" && kind != "dataTable") continue;
      if (auto range = rectOf(f.attribute("ref").value()); range && (range->C1 != range->C2 || range->R1 != range->R2)) {
        ranges.push_back(*range);
      }
    }
  }
  for (const mergeRect& range : ranges) {
    for (auto it = rows_.lower_bound(range.R1); it != rows_.end() && it->first <= range.R2; ++it) {
      for (pugi::xml_node c : xlsx::childrenByLocal(it->second, "c")) {
        auto at = xlsx::cellNameToCoordinates(c.attribute("r").value());
        if (at && at->col >= range.C1 && at->col <= range.C2) drop(c);
      }
    }
  }
  return changed;
}

std::vector<BaseSheet::textCell> BaseSheet::templateCells() const {
  std::vector<textCell> out;
  for (const auto& [r, row] : rows_) {
    for (pugi::xml_node c : xlsx::childrenByLocal(row, "c")) {
      auto at = xlsx::cellNameToCoordinates(c.attribute("r").value());
      if (!at) continue;
      std::string t = cellText(c).value_or("");
      if (t.find("{{") != std::string::npos) out.push_back({at->col, r, std::move(t)});
    }
  }
  return out;
}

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
      return errorf("inserting %d %s at %d would push cells past the last %s (%d)", delta, byRow ? "rows" : "columns",
                    start, byRow ? "row" : "column", limit);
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
  for (pugi::xml_node row : xlsx::childrenByLocal(data, "row")) {
    const int64_t r = row.attribute("r").as_llong();
    const int64_t nr = byRow ? moved(r) : r;
    if (nr == 0) {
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
        continue;
      }
      attrOf(c, "r").set_value(xlsx::coordinatesToCellName(nc, nr).c_str());
      shiftFormulaRange(xlsx::childByLocal(c, "f"));
    }
  }
  indexRows();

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
              if (spans.found.size() > from) nameSpanning(spans, from, formulaHolder(holder) + " of sheet " + name_);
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

// ---- BaseWorkbook ----

Result<bool> BaseWorkbook::editPartIfChanged(const std::string& name, const std::function<bool(pugi::xml_node)>& fn) {
  Part* p = part(name);
  if (p == nullptr) return false;
  if (p->doc) return fn(xlsx::rootElement(*p->doc));
  // Tried on a copy, which becomes the part only when fn changes it: a
  // part that does not change stays as it was.
  auto trial = xlsx::parseXML(std::string_view(p->data));
  if (!trial) return errorf("%s: %w", name, trial.error());
  if (!fn(xlsx::rootElement(**trial))) return false;
  p->doc = std::move(*trial);
  return true;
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
  const char* lines = byRow ? "rows" : "columns";
  const std::string edit = delta < 0 ? sprintf("removing %s %d..%d", lines, start, last)
                                     : sprintf("inserting %d %s at %d", delta, lines, start);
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
  return Error();
}

Result<std::unique_ptr<BaseWorkbook>> BaseWorkbook::open(const std::string& path) {
  auto pkg = xlsx::Package::open(path);
  if (!pkg) return pkg.error();
  if (auto index = xlsx::indexZipEntries(*pkg); !index) return index.error();
  std::unique_ptr<BaseWorkbook> book(new BaseWorkbook());
  uint64_t total = 0;
  for (const xlsx::Entry& e : pkg->entries()) {
    if (!e.name.empty() && e.name.back() == '/') continue;  // a directory record
    auto bytes = pkg->read(e);
    if (!bytes) return bytes.error();
    total += bytes->size();
    if (total > kMaxBaseBytes) {
      return errorf("the template's parts hold more than %d bytes in total", int64_t(kMaxBaseBytes));
    }
    book->parts_.push_back({xlsx::canonicalZipEntryName(e.name), std::move(*bytes), nullptr});
  }
  book->baseParts_ = book->parts_.size();

  // The sheets in workbook order with their parts.
  auto wb = book->doc(book->workbookPart_);
  if (!wb) return wb.error();
  std::map<std::string, std::string> targets;
  if (Part* rels = book->part(xlsx::relationshipsPartOf(book->workbookPart_))) {
    auto list = xlsx::decodeRelationships(rels->data);
    if (!list) return errorf("decode workbook rels: %w", list.error());
    for (const xlsx::Relationship& r : *list) {
      if (xlsx::targetModeOf(r.TargetMode) != xlsx::TargetMode::Internal) continue;
      targets[r.Id] = xlsx::resolvePartName("xl", r.Target);
      if (xlsx::hasRelType(r.Type, "sharedStrings")) {
        auto ss = book->doc(targets[r.Id]);
        if (!ss) return ss.error();
        for (pugi::xml_node si : xlsx::childrenByLocal(xlsx::rootElement(**ss), "si")) {
          book->shared_.push_back(itemText(si));
        }
        // Read only: the shared strings stay as they were.
        book->part(targets[r.Id])->doc.reset();
      }
    }
  }
  for (pugi::xml_node sheet : xlsx::childrenByLocal(xlsx::childByLocal(xlsx::rootElement(**wb), "sheets"), "sheet")) {
    const std::string id(xlsx::attributeByLocal(sheet, "id").value());
    auto it = targets.find(id);
    book->sheetList_.push_back({sheet.attribute("name").value(), it == targets.end() ? "" : it->second});
  }
  book->part(book->workbookPart_)->doc.reset();
  return book;
}

BaseWorkbook::Part* BaseWorkbook::part(std::string_view name) {
  for (Part& p : parts_) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

Result<pugi::xml_document*> BaseWorkbook::doc(std::string_view name) {
  Part* p = part(name);
  if (p == nullptr) return errorf("xlsx part %s not found", name);
  if (!p->doc) {
    auto parsed = xlsx::parseXML(std::string_view(p->data));
    if (!parsed) return errorf("decode %s: %w", name, parsed.error());
    p->doc = std::move(*parsed);
  }
  return static_cast<pugi::xml_document*>(p->doc.get());
}

Result<int64_t> BaseWorkbook::addDiffStyle(const std::string& fontColor, const std::string& fillColor) {
  auto root = stylesRoot();
  if (!root) return root.error();
  const std::string px = prefixOf(*root);
  pugi::xml_node dxfs = orderedChild(*root, "dxfs", stylesOrder());
  pugi::xml_document scratch;
  pugi::xml_node dxf = scratch.append_child((px + "dxf").c_str());
  if (!fontColor.empty()) {
    dxf.append_child((px + "font").c_str()).append_child((px + "color").c_str()).append_attribute("rgb").set_value(
        (fontColor.size() == 6 ? "FF" + fontColor : fontColor).c_str());
  }
  if (!fillColor.empty()) {
    const std::string c = fillColor.size() == 6 ? "FF" + fillColor : fillColor;
    pugi::xml_node pf = dxf.append_child((px + "fill").c_str()).append_child((px + "patternFill").c_str());
    pf.append_attribute("patternType").set_value("solid");
    pf.append_child((px + "fgColor").c_str()).append_attribute("rgb").set_value(c.c_str());
    pf.append_child((px + "bgColor").c_str()).append_attribute("rgb").set_value(c.c_str());
  }
  return appendOnce(dxfs, dxf);
}

Error BaseWorkbook::setSheetDefinedName(std::string_view sheet, const std::string& name, const std::string& value) {
  int64_t index = -1;
  for (size_t i = 0; i < sheetList_.size(); ++i) {
    if (sheetList_[i].name == sheet) index = int64_t(i);
  }
  if (index < 0) return errorf("sheet %s does not exist", sheet);
  auto wb = doc(workbookPart_);
  if (!wb) return wb.error();
  static const std::vector<std::string_view> order = {
      "fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews", "sheets", "functionGroups",
      "externalReferences", "definedNames", "calcPr", "oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr",
      "smartTagTypes", "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"};
  pugi::xml_node names = orderedChild(xlsx::rootElement(**wb), "definedNames", order);
  for (pugi::xml_node d : xlsx::childrenByLocal(names, "definedName")) {
    if (name == d.attribute("name").value() && d.attribute("localSheetId") && d.attribute("localSheetId").as_llong() == index) {
      names.remove_child(d);
    }
  }
  pugi::xml_node d = names.append_child((prefixOf(names) + "definedName").c_str());
  d.append_attribute("name").set_value(name.c_str());
  d.append_attribute("localSheetId").set_value(index);
  d.text().set(value.c_str());
  return Error();
}

bool BaseWorkbook::hasSharedString(int64_t i) const { return i >= 0 && i < int64_t(shared_.size()); }

const std::string& BaseWorkbook::sharedString(int64_t i) const {
  static const std::string empty;
  return i >= 0 && i < int64_t(shared_.size()) ? shared_[size_t(i)] : empty;
}

std::optional<std::string> BaseWorkbook::findSheet(std::string_view name) const {
  if (xlsx::checkSheetName(name)) return std::nullopt;
  const std::string want = unicode::toLower(name);
  for (const SheetEntry& s : sheetList_) {
    if (unicode::toLower(s.name) == want) return s.name;
  }
  return std::nullopt;
}

Result<BaseSheet*> BaseWorkbook::sheet(std::string_view name) {
  auto found = findSheet(name);
  if (!found) return errorf("sheet %s does not exist", name);
  auto it = open_.find(*found);
  if (it != open_.end()) return it->second.get();
  std::string partName;
  for (const SheetEntry& s : sheetList_) {
    if (s.name == *found) partName = s.part;
  }
  if (partName.empty()) return errorf("sheet %s has no worksheet part", *found);
  auto d = doc(partName);
  if (!d) return d.error();
  pugi::xml_node root = xlsx::rootElement(**d);
  if (xlsx::localName(root) != "worksheet") return errorf("part %s of sheet %s is no worksheet", partName, *found);
  std::unique_ptr<BaseSheet> s(new BaseSheet(this, *found, root));
  s->part_ = partName;
  BaseSheet* out = s.get();
  open_.emplace(*found, std::move(s));
  return out;
}

std::string BaseWorkbook::addPart(const std::string& prefix, const std::string& suffix, std::string data,
                                  const std::string& contentType, bool byExtension) {
  std::string name;
  for (int64_t k = 1;; ++k) {
    name = prefix + std::to_string(k) + suffix;
    if (part(name) == nullptr) break;
  }
  parts_.push_back({name, std::move(data), nullptr});
  auto types = doc("[Content_Types].xml");
  if (!types) return name;
  pugi::xml_node root = xlsx::rootElement(**types);
  const std::string px = prefixOf(root);
  if (byExtension) {
    const std::string ext = suffix.substr(1);
    for (pugi::xml_node d : xlsx::childrenByLocal(root, "Default")) {
      if (strutil::lower(d.attribute("Extension").value()) == ext) return name;
    }
    pugi::xml_node d = root.prepend_child((px + "Default").c_str());
    d.append_attribute("Extension").set_value(ext.c_str());
    d.append_attribute("ContentType").set_value(contentType.c_str());
    return name;
  }
  pugi::xml_node o = root.append_child((px + "Override").c_str());
  o.append_attribute("PartName").set_value(("/" + name).c_str());
  o.append_attribute("ContentType").set_value(contentType.c_str());
  return name;
}

std::string BaseWorkbook::relationshipTarget(const std::string& partName, const std::string& id) {
  Part* rels = part(xlsx::relationshipsPartOf(partName));
  if (rels == nullptr) return "";
  auto list = xlsx::decodeRelationships(rels->doc ? serialise(*rels->doc) : rels->data);
  if (!list) return "";
  for (const xlsx::Relationship& r : *list) {
    if (r.Id == id && xlsx::targetModeOf(r.TargetMode) == xlsx::TargetMode::Internal) {
      return xlsx::resolvePartName(xlsx::partDirectory(partName), r.Target);
    }
  }
  return "";
}

Result<std::string> BaseWorkbook::addRelationship(const std::string& partName, const std::string& type,
                                                  const std::string& target, bool external) {
  const std::string relsName = xlsx::relationshipsPartOf(partName);
  if (part(relsName) == nullptr) {
    parts_.push_back({relsName,
                      std::string(xlsx::kXMLDeclaration) +
                          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>",
                      nullptr});
    // Packages declare the type of .rels parts once; a base without it
    // gets it.
    auto types = doc("[Content_Types].xml");
    if (!types) return types.error();
    pugi::xml_node root = xlsx::rootElement(**types);
    bool declared = false;
    for (pugi::xml_node d : xlsx::childrenByLocal(root, "Default")) {
      declared = declared || strutil::lower(d.attribute("Extension").value()) == "rels";
    }
    if (!declared) {
      pugi::xml_node d = root.prepend_child((prefixOf(root) + "Default").c_str());
      d.append_attribute("Extension").set_value("rels");
      d.append_attribute("ContentType").set_value("application/vnd.openxmlformats-package.relationships+xml");
    }
  }
  auto rels = doc(relsName);
  if (!rels) return rels.error();
  pugi::xml_node root = xlsx::rootElement(**rels);
  std::set<std::string> ids;
  for (pugi::xml_node r : xlsx::childrenByLocal(root, "Relationship")) ids.insert(r.attribute("Id").value());
  std::string id;
  for (int64_t k = 1;; ++k) {
    id = sprintf("rId%d", k);
    if (ids.count(id) == 0) break;
  }
  pugi::xml_node rel = root.append_child((prefixOf(root) + "Relationship").c_str());
  rel.append_attribute("Id").set_value(id.c_str());
  rel.append_attribute("Type").set_value(type.c_str());
  rel.append_attribute("Target").set_value(target.c_str());
  if (external) rel.append_attribute("TargetMode").set_value("External");
  return id;
}

Result<BaseSheet*> BaseWorkbook::addSheet(std::string_view name) {
  if (Error e = xlsx::checkSheetName(name)) return e;
  if (findSheet(name)) return errorf("sheet %s already exists", name);
  // A free part name and relationship id.
  std::string partName;
  for (int64_t k = 1;; ++k) {
    partName = sprintf("xl/worksheets/sheet%d.xml", k);
    if (part(partName) == nullptr) break;
  }
  auto relID = addRelationship(workbookPart_, kWorksheetType, partName.substr(3), false);
  if (!relID) return relID.error();

  auto types = doc("[Content_Types].xml");
  if (!types) return types.error();
  pugi::xml_node typesRoot = xlsx::rootElement(**types);
  pugi::xml_node over = typesRoot.append_child((prefixOf(typesRoot) + "Override").c_str());
  over.append_attribute("PartName").set_value(("/" + partName).c_str());
  over.append_attribute("ContentType").set_value(kWorksheetContentType);

  auto wb = doc(workbookPart_);
  if (!wb) return wb.error();
  pugi::xml_node wbRoot = xlsx::rootElement(**wb);
  pugi::xml_node sheets = xlsx::childByLocal(wbRoot, "sheets");
  if (!sheets) return Error::New("workbook.xml lists no sheets");
  int64_t maxID = 0;
  for (pugi::xml_node s : xlsx::childrenByLocal(sheets, "sheet")) maxID = std::max<int64_t>(maxID, s.attribute("sheetId").as_llong());
  pugi::xml_node s = sheets.append_child((prefixOf(sheets) + "sheet").c_str());
  s.append_attribute("name").set_value(std::string(name).c_str());
  s.append_attribute("sheetId").set_value(maxID + 1);
  setRelationshipID(wbRoot, s, *relID);

  parts_.push_back({partName,
                    std::string(xlsx::kXMLDeclaration) + "<worksheet xmlns=\"" + xlsx::kSpreadsheetNS + "\" xmlns:r=\"" + xlsx::kOfficeRelNS +
                        "\"><sheetData/></worksheet>",
                    nullptr});
  sheetList_.push_back({std::string(name), partName});
  return sheet(name);
}

Result<pugi::xml_node> BaseWorkbook::stylesRoot() {
  const std::string name = "xl/styles.xml";
  if (part(name) == nullptr) return Error::New("the template base has no style sheet (xl/styles.xml)");
  auto d = doc(name);
  if (!d) return d.error();
  return xlsx::rootElement(**d);
}

namespace {

// The n-th element child with this local name.
pugi::xml_node nth(pugi::xml_node parent, std::string_view local, int64_t n) {
  if (n < 0) return pugi::xml_node();
  std::vector<pugi::xml_node> all = xlsx::childrenByLocal(parent, local);
  return n < int64_t(all.size()) ? all[size_t(n)] : pugi::xml_node();
}

std::string xmlText(pugi::xml_node n) {
  std::ostringstream out;
  n.print(out, "", pugi::format_raw);
  return out.str();
}

int64_t appendCounted(pugi::xml_node list, pugi::xml_node item) {
  const int64_t n = int64_t(xlsx::childrenByLocal(list, xlsx::localName(item)).size());
  list.append_copy(item);
  attrOf(list, "count").set_value(n + 1);
  return n;
}

void setFlag(pugi::xml_node font, std::string_view local, bool on) {
  removeChildren(font, local);
  if (on) font.append_child((prefixOf(font) + std::string(local)).c_str());
}

pugi::xml_node valChild(pugi::xml_node font, std::string_view local) {
  if (pugi::xml_node c = xlsx::childByLocal(font, local)) return c;
  return font.append_child((prefixOf(font) + std::string(local)).c_str());
}

}  // namespace

Result<int64_t> BaseWorkbook::styleFor(int64_t base, const json::Object& style, bool merge) {
  // Cells of one range mostly share their style: each distinct start is
  // built once.
  const std::string memoKey = sprintf("%d|%t|", merge ? base : -1, merge) + json::writeCompact(json::Value(style));
  if (auto it = memo_.find(memoKey); it != memo_.end()) return it->second;
  auto built = buildStyle(base, style, merge);
  if (built) memo_.emplace(memoKey, *built);
  return built;
}

Result<int64_t> BaseWorkbook::buildStyle(int64_t base, const json::Object& style, bool merge) {
  auto root = stylesRoot();
  if (!root) return root.error();
  const std::string px = prefixOf(*root);
  pugi::xml_node xfs = orderedChild(*root, "cellXfs", stylesOrder());
  pugi::xml_document scratch;
  pugi::xml_node xf;
  if (pugi::xml_node from = merge ? nth(xfs, "xf", base) : pugi::xml_node()) {
    xf = scratch.append_copy(from);
  } else {
    xf = scratch.append_child((px + "xf").c_str());
    for (const char* a : {"numFmtId", "fontId", "fillId", "borderId", "xfId"}) xf.append_attribute(a).set_value("0");
  }

  // Font.
  const std::optional<xlsx::FontSpec> f = styleFont(style);
  if (f) {
    pugi::xml_node fonts = orderedChild(*root, "fonts", stylesOrder());
    pugi::xml_node from = nth(fonts, "font", merge ? xf.attribute("fontId").as_llong() : 0);
    pugi::xml_document fd;
    pugi::xml_node font = from ? fd.append_copy(from) : fd.append_child((px + "font").c_str());
    if (f->bold) setFlag(font, "b", *f->bold);
    if (f->italic) setFlag(font, "i", *f->italic);
    if (f->strike) setFlag(font, "strike", true);
    if (!f->underline.empty()) {
      removeChildren(font, "u");
      pugi::xml_node u = font.append_child((px + "u").c_str());
      if (f->underline == "double") u.append_attribute("val").set_value("double");
    }
    if (f->size) attrOf(valChild(font, "sz"), "val").set_value(json::formatDouble(*f->size).c_str());
    if (!f->color.empty()) {
      removeChildren(font, "color");
      font.append_child((px + "color").c_str()).append_attribute("rgb").set_value(xlsx::argbColor(f->color).c_str());
    }
    if (!f->family.empty()) {
      attrOf(valChild(font, "name"), "val").set_value(f->family.c_str());
      removeChildren(font, "scheme");
    }
    attrOf(xf, "fontId").set_value(appendOnce(fonts, font));
    attrOf(xf, "applyFont").set_value("1");
  }

  // Fill.
  if (const std::string c = colorValue(json::presentMember(style, "backgroundColor")); !c.empty()) {
    pugi::xml_node fills = orderedChild(*root, "fills", stylesOrder());
    pugi::xml_document fd;
    pugi::xml_node fill = fd.append_child((px + "fill").c_str());
    pugi::xml_node pf = fill.append_child((px + "patternFill").c_str());
    pf.append_attribute("patternType").set_value("solid");
    pf.append_child((px + "fgColor").c_str()).append_attribute("rgb").set_value(xlsx::argbColor(c).c_str());
    pf.append_child((px + "bgColor").c_str()).append_attribute("indexed").set_value("64");
    attrOf(xf, "fillId").set_value(appendOnce(fills, fill));
    attrOf(xf, "applyFill").set_value("1");
  }

  // Alignment.
  auto horizontal = canonicalEnum(style, "horizontalAlignment", horizontalAlignments());
  if (!horizontal) return horizontal.error();
  auto vertical = canonicalEnum(style, "verticalAlignment", verticalAlignments());
  if (!vertical) return vertical.error();
  const json::Value* wrap = json::presentMember(style, "wrapText");
  const int64_t indent = lenientIntOption(style, "indent");
  if (!horizontal->empty() || !vertical->empty() || (wrap != nullptr && wrap->isBool()) || indent > 0) {
    pugi::xml_node al = xlsx::childByLocal(xf, "alignment");
    if (!al) al = xf.prepend_child((px + "alignment").c_str());
    if (!horizontal->empty()) attrOf(al, "horizontal").set_value(horizontal->c_str());
    if (!vertical->empty()) attrOf(al, "vertical").set_value(vertical->c_str());
    if (wrap != nullptr && wrap->isBool()) attrOf(al, "wrapText").set_value(wrap->asBool() ? "1" : "0");
    if (indent > 0) attrOf(al, "indent").set_value(indent);
    attrOf(xf, "applyAlignment").set_value("1");
  }

  // Number format.
  if (const json::Value* v = json::presentMember(style, "numberFormat"); v != nullptr && v->isString() && !v->asString().empty()) {
    const std::string& code = v->asString();
    pugi::xml_node fmts = orderedChild(*root, "numFmts", stylesOrder());
    int64_t id = -1, top = 163;
    for (pugi::xml_node n : xlsx::childrenByLocal(fmts, "numFmt")) {
      top = std::max<int64_t>(top, n.attribute("numFmtId").as_llong());
      if (code == n.attribute("formatCode").value()) id = n.attribute("numFmtId").as_llong();
    }
    if (id < 0) {
      id = top + 1;
      pugi::xml_node n = fmts.append_child((px + "numFmt").c_str());
      n.append_attribute("numFmtId").set_value(id);
      n.append_attribute("formatCode").set_value(code.c_str());
      attrOf(fmts, "count").set_value(int64_t(xlsx::childrenByLocal(fmts, "numFmt").size()));
    }
    attrOf(xf, "numFmtId").set_value(id);
    attrOf(xf, "applyNumberFormat").set_value("1");
  }

  // Borders, merged by side.
  const std::vector<xlsx::BorderSpec> sides = styleBorders(style);
  if (!sides.empty()) {
    pugi::xml_node borders = orderedChild(*root, "borders", stylesOrder());
    pugi::xml_node from = merge ? nth(borders, "border", xf.attribute("borderId").as_llong()) : pugi::xml_node();
    pugi::xml_document bd;
    pugi::xml_node border = from ? bd.append_copy(from) : bd.append_child((px + "border").c_str());
    static const std::vector<std::string_view> order = {"start", "left", "end", "right", "top", "bottom",
                                                        "diagonal", "vertical", "horizontal"};
    for (const xlsx::BorderSpec& b : sides) {
      std::string local = b.side == "diagonalDown" ? "diagonal" : b.side;
      if (local == "left" && xlsx::childByLocal(border, "start")) local = "start";
      if (local == "right" && xlsx::childByLocal(border, "end")) local = "end";
      pugi::xml_node side = orderedChild(border, local, order);
      while (side.first_child()) side.remove_child(side.first_child());
      while (side.first_attribute()) side.remove_attribute(side.first_attribute());
      side.append_attribute("style").set_value(
          borderStyleNames().count(b.style) ? borderStyleNames().at(b.style).c_str() : "thin");
      side.append_child((px + "color").c_str()).append_attribute("rgb").set_value(xlsx::argbColor(b.color).c_str());
      if (b.side == "diagonalDown") attrOf(border, "diagonalDown").set_value("1");
    }
    for (std::string_view local : {"left", "right", "top", "bottom", "diagonal"}) {
      if (local == "left" && xlsx::childByLocal(border, "start")) continue;
      if (local == "right" && xlsx::childByLocal(border, "end")) continue;
      orderedChild(border, local, order);
    }
    attrOf(xf, "borderId").set_value(appendOnce(borders, border));
    attrOf(xf, "applyBorder").set_value("1");
  }

  const std::string key = xmlText(xf);
  auto it = xfIndex_.find(key);
  if (it != xfIndex_.end()) return it->second;
  if (int64_t(xlsx::childrenByLocal(xfs, "xf").size()) >= kMaxCellStyles) {
    return errorf("the workbook holds too many distinct cell styles (limit %d)", kMaxCellStyles);
  }
  const int64_t id = appendCounted(xfs, xf);
  xfIndex_.emplace(key, id);
  return id;
}

int64_t BaseWorkbook::appendOnce(pugi::xml_node list, pugi::xml_node item) {
  const std::string key = std::string(xlsx::localName(item)) + "|" + xmlText(item);
  if (auto it = partIndex_.find(key); it != partIndex_.end()) return it->second;
  const int64_t id = appendCounted(list, item);
  partIndex_.emplace(key, id);
  return id;
}

Error BaseWorkbook::settleCalculation() {
  for (const SheetEntry& s : sheetList_) {
    if (auto open = open_.find(s.name); open != open_.end()) {
      open->second->dropStoredResults();
      continue;
    }
    auto read = editPartIfChanged(s.part, [&](pugi::xml_node root) {
      if (xlsx::localName(root) != "worksheet") return false;  // a chart sheet
      BaseSheet host(this, s.name, root);
      return host.dropStoredResults();
    });
    if (!read) return errorf("sheet %s: %w", s.name, read.error());
  }

  // The chain: the parts the workbook's calcChain relationships name, and
  // those the content types declare a chain.
  std::set<std::string> chains;
  auto lowered = [](std::string_view name) { return strutil::lower(name); };
  auto rels = editPartIfChanged(xlsx::relationshipsPartOf(workbookPart_), [&](pugi::xml_node root) {
    bool changed = false;
    for (pugi::xml_node r : xlsx::childrenByLocal(root, "Relationship")) {
      if (!xlsx::hasRelType(r.attribute("Type").value(), "calcChain")) continue;
      if (xlsx::targetModeOf(r.attribute("TargetMode").value()) == xlsx::TargetMode::Internal) {
        chains.insert(lowered(xlsx::resolvePartName(xlsx::partDirectory(workbookPart_), r.attribute("Target").value())));
      }
      changed = root.remove_child(r) || changed;
    }
    return changed;
  });
  if (!rels) return rels.error();
  auto types = editPartIfChanged("[Content_Types].xml", [&](pugi::xml_node root) {
    bool changed = false;
    for (pugi::xml_node o : xlsx::childrenByLocal(root, "Override")) {
      std::string_view name = unicode::trimSpace(o.attribute("PartName").value());
      if (name.starts_with('/')) name.remove_prefix(1);
      const bool chain =
          std::string_view(unicode::trimSpace(o.attribute("ContentType").value())).ends_with(".calcChain+xml");
      if (!chain && chains.count(lowered(name)) == 0) continue;
      chains.insert(lowered(name));
      changed = root.remove_child(o) || changed;
    }
    return changed;
  });
  if (!types) return types.error();
  std::erase_if(parts_, [&](const Part& p) { return chains.count(lowered(p.name)) != 0; });
  return Error();
}

Result<std::string> BaseWorkbook::bytes() {
  const bool changed =
      parts_.size() != baseParts_ || std::any_of(parts_.begin(), parts_.end(), [](const Part& p) { return p.doc != nullptr; });
  if (changed) {
    if (Error e = settleCalculation()) return e;
  }
  xlsx::PackageWriter out;
  for (const Part& p : parts_) out.add(p.name, p.doc ? serialise(*p.doc) : p.data);
  return out.bytes();
}

}  // namespace tv::report
