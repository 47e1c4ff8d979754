// A template base opened for editing in place. Every part is kept as the
// bytes it was read as; a part that an edit touches is parsed once into an
// XML tree, changed there and serialised again when the package is packed,
// so what the tool does not understand inside it (unknown elements,
// attributes and extension lists) stays, and every part no edit touches is
// written back byte for byte, but for what the base stored about its
// calculation, which goes with any edit (BaseWorkbook::bytes). Styles are
// appended to the base's style sheet; existing style numbers never change.
//
// Reading is bounded: at most xlsx::kMaxEntries parts, each within
// xlsx::kMaxPartBytes, and kMaxBaseBytes in total.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "report/compile/reference_shift.h"
#include "report/workbook.h"
#include "xlsx/workbook_writer.h"
#include "xlsx/xml.h"

namespace tv::report {

inline constexpr uint64_t kMaxBaseBytes = uint64_t(256) << 20;
// The most cell styles a base may end up with.
inline constexpr int64_t kMaxCellStyles = 64000;

class BaseWorkbook;

// Payload of the error of a part of the base that cannot be read (its
// message names the part): the fault is the base's, not that of the
// operation that came to read it.
struct BasePartUnreadable : ErrorPayload {};

// One worksheet of the base, parsed. Cell names are A1 texts in either
// case; a name outside the sheet fails with "invalid cell name %q".
class BaseSheet {
 public:
  const std::string& name() const { return name_; }
  pugi::xml_node root() const { return root_; }

  // The cell's text: a shared or inline string, else the stored value;
  // "" for an empty or absent cell. The first form reads an unreadable
  // value (a shared string that is not there) as ""; the second fails.
  std::string text(int64_t col, int64_t row) const;
  Result<std::string> text(std::string_view cell) const;
  // The style number of the cell (0 when it has none).
  Result<int64_t> styleOf(std::string_view cell) const;

  Error setString(std::string_view cell, const std::string& text);
  Error setNumber(std::string_view cell, double value);
  Error setBool(std::string_view cell, bool value);
  Error setFormula(std::string_view cell, const std::string& formula);
  // The cell's formula as the cell reads it (a shared formula's other
  // cells read their group's, moved); nullopt when it has none.
  std::optional<std::string> formulaAt(int64_t col, int64_t row) const;
  Error setStyle(std::string_view cell, int64_t style);
  // Drops the content, keeps the style.
  Error clear(std::string_view cell);

  std::vector<mergeRect> merges() const;
  // Freezes the panes: any existing pane and selection of the first view
  // are replaced.
  void setPane(int64_t xSplit, int64_t ySplit, const std::string& topLeftCell, const std::string& activePane);
  // One conditional-formatting block; its rules are (type, operator word,
  // formula, differential style, stop-if-true) and get the priorities after
  // the sheet's highest.
  void addConditionalFormat(const std::string& sqref, const std::vector<xlsx::ConditionalRule>& rules);

  // An external hyperlink on one cell (replacing the cell's own); empty
  // display and tooltip are left out.
  Error addHyperlink(std::string_view cell, const std::string& target, const std::string& display,
                     const std::string& tooltip);

  // A picture anchored at the cell's top-left corner, cx × cy EMU, in the
  // sheet's drawing (created when the sheet has none).
  Error addPicture(std::string_view cell, std::string bytes, const std::string& extension,
                   const std::string& contentType, int64_t cx, int64_t cy);

  // Adds one merged range (a single cell merges nothing).
  Error merge(const mergeRect& r);
  // Removes every merged range that shares a cell with r.
  void unmerge(const mergeRect& r);

  // Column definitions over first..last: split where they stick out, the
  // gaps filled with new definitions, each definition inside passed to fn.
  template <typename Fn>
  void editColumns(int64_t first, int64_t last, Fn fn);
  // The column definitions as (min, max) spans.
  std::vector<std::pair<int64_t, int64_t>> columnSpans() const;
  // The sheet's default column width (from its format record or 9.140625).
  double defaultColumnWidth() const;

  Error setRowHeight(int64_t row, double height);
  Error setRowHidden(int64_t row);
  Error setRowStyle(int64_t row, int64_t style);

  // Inserts (delta > 0) or removes (delta < 0) whole rows or columns in one
  // pass: cells, rows, column definitions, merged ranges, the ranges of
  // shared and array formulas, conditional formats (with their extension
  // twins), data validations, hyperlinks and the dimension follow. What the
  // texts of the sheet name follows before, through
  // BaseWorkbook::shiftReferencesTo.
  Error shiftLines(bool byRow, int64_t start, int64_t delta);

  // Drops what the cells store as the results of formulas (the value, its
  // type and its value metadata): those of the cells that hold a formula and
  // of the other cells of an array formula's or data table's range, which
  // show its results. Whether anything went.
  bool dropStoredResults();

  // Every cell whose text holds "{{": (column, row, text), row by row.
  struct textCell {
    int64_t col = 0, row = 0;
    std::string text;
  };
  std::vector<textCell> templateCells() const;

  // The child of the worksheet root with this local name, created at its
  // place in the schema order when absent.
  pugi::xml_node child(std::string_view local);

 private:
  friend class BaseWorkbook;
  BaseSheet(BaseWorkbook* book, std::string name, pugi::xml_node root);
  std::optional<std::string> readText(int64_t col, int64_t row) const;
  std::optional<std::string> cellText(pugi::xml_node c) const;
  pugi::xml_node rowNode(int64_t row, bool create);
  pugi::xml_node cellNode(int64_t col, int64_t row, bool create);
  Result<pugi::xml_node> cellFor(std::string_view cell);
  // Drops what a cell holds before it is written or cleared; the sheet's
  // cells changed.
  void dropCellContent(pugi::xml_node c);
  void indexRows();
  std::string qualified(std::string_view local) const;
  void setMerges(const std::vector<mergeRect>& merges);
  bool writeOutSharedGroups(std::string_view edited, bool byRow, int64_t start, int64_t delta);
  Result<bool> followEdit(std::string_view edited, bool byRow, int64_t start, int64_t delta,
                          std::vector<std::string>& dropped, sheetSpans& spans);
  void shiftExtensionRanges(bool byRow, int64_t start, int64_t delta, std::set<std::string> goneRules);

  BaseWorkbook* book_;
  std::string name_;
  std::string part_;
  pugi::xml_node root_;
  std::map<int64_t, pugi::xml_node> rows_;
};

class BaseWorkbook {
 public:
  static Result<std::unique_ptr<BaseWorkbook>> open(const std::string& path);

  // The sheet's name as the base spells it, found without regard to letter
  // case; nullopt when absent.
  std::optional<std::string> findSheet(std::string_view name) const;
  // The sheet names in workbook order.
  std::vector<std::string> sheetNames() const {
    std::vector<std::string> out;
    for (const SheetEntry& s : sheetList_) out.push_back(s.name);
    return out;
  }
  // The parts held as parsed trees (written back serialised).
  std::set<std::string> touchedParts() const {
    std::set<std::string> out;
    for (const Part& p : parts_) {
      if (p.doc) out.insert(p.name);
    }
    return out;
  }
  // The sheet for editing (parsed on first use).
  Result<BaseSheet*> sheet(std::string_view name);
  // The worksheet part of a sheet named as the base spells it; "" when none.
  std::string sheetPart(std::string_view name) const {
    for (const SheetEntry& s : sheetList_) {
      if (s.name == name) return s.part;
    }
    return "";
  }
  const std::string& workbookPart() const { return workbookPart_; }
  // The internal target parts of a part's relationships of one kind
  // ("pivotTable", "table", ...), in the order listed, each once.
  std::vector<std::string> relationshipTargets(const std::string& part, std::string_view kind);
  // Runs fn (which reports whether it changed anything) on the part, which
  // counts as edited only when fn changes it; an absent part gives false. A
  // part that cannot be parsed fails, named: "<part>: <why>".
  Result<bool> editPartIfChanged(const std::string& name, const std::function<bool(pugi::xml_node)>& fn);
  // The sheets whose cells this session wrote, cleared or moved.
  const std::set<std::string>& changedSheets() const { return changedSheets_; }
  void noteCellsChanged(const std::string& sheet) { changedSheets_.insert(sheet); }
  // A new relationship of a part (its .rels part created when absent); the
  // relationship's id.
  Result<std::string> addRelationship(const std::string& part, const std::string& type, const std::string& target,
                                      bool external);
  // A new part with a free name "<prefix>N<suffix>" and its content type
  // (an override, or a default for its extension); the part's name.
  std::string addPart(const std::string& prefix, const std::string& suffix, std::string data,
                      const std::string& contentType, bool byExtension);
  Result<pugi::xml_document*> partDocument(const std::string& name) { return doc(name); }
  // The internal target part of a part's relationship; "" when none.
  std::string relationshipTarget(const std::string& part, const std::string& id);
  // A new empty sheet after the others.
  Result<BaseSheet*> addSheet(std::string_view name);

  // A cell style built from a style object: merged into style `base` when
  // merge is set, else a whole new style. Errors: an alignment outside its
  // list, too many cell styles, a base without a style sheet.
  Result<int64_t> styleFor(int64_t base, const json::Object& style, bool merge);

  bool hasSharedString(int64_t i) const;
  const std::string& sharedString(int64_t i) const;

  // Before rows or columns of a sheet move: whatever names its cells
  // follows them, by one rule on every worksheet, the edited one included
  // (where an unqualified reference means its cells): cell formulas, shared
  // groups written out where their cells would no longer agree, template
  // expressions, rules, validation lists, link locations and extension
  // formulas (a rule's or validation's restated for its range's new first
  // cell when the edit removes the old one); then the defined names, the data of every chart and the
  // column formulas of tables. References to removed cells become #REF!,
  // except in template expressions: those fail the edit, naming each. A
  // 3-D reference whose span of sheets includes the edited sheet cannot
  // follow it without changing what it reads on the other sheets: when
  // the edit would move or remove its cells, the edit fails, naming each
  // such reference and what holds it. Parts where nothing changes stay as
  // they were.
  Error shiftReferencesTo(std::string_view sheet, bool byRow, int64_t start, int64_t delta);
  // Before rows or columns of a sheet move: what is anchored to its cells
  // outside the cells themselves follows: tables (range, filter, sort
  // state, and calculated columns restated for a new first data row),
  // drawings (pictures, charts, shapes), comments and the shapes that show
  // them, pivot tables and the sources of pivot caches (pivot_tables.h). An
  // edit that would change part of an array formula, cut a table's columns,
  // delete its header or every data row, delete a drawing object or a
  // comment, break up the sheet's filter, or cut a pivot table or its
  // source is refused, naming the object. A pivot cache's fields follow a
  // column edit inside its source.
  Error moveAnchoredParts(BaseSheet& sheet, bool byRow, int64_t start, int64_t delta);

  // After rows were inserted into a sheet: a table that grew by them gets
  // its calculated columns filled into them, as in its other data rows.
  Error fillCalculatedColumns(BaseSheet& sheet, bool byRow, int64_t start, int64_t delta);

  // A differential style (for conditional formats) with a font colour and
  // a solid fill, each optional; appended to the style sheet.
  Result<int64_t> addDiffStyle(const std::string& fontColor, const std::string& fillColor);
  // A defined name scoped to the sheet, replacing one of the same name and
  // scope.
  Error setSheetDefinedName(std::string_view sheet, const std::string& name, const std::string& value);

  // The package: every part in the base's order, touched ones serialised.
  // A package that differs from the base in anything keeps nothing of what
  // the base stored about its calculation (settleCalculation).
  // A pivot cache whose source sheet's cells changed is marked to refresh
  // when the workbook opens, and the fields that inserted columns gave it
  // are named by their header cells (pivot_tables.h).
  Result<std::string> bytes();

  // What the edits left as they found it and the user should know: the
  // formulas a structural edit could not read, where it could not change
  // what they reference either (one it could change refuses the edit);
  // values written inside a pivot table, which a spreadsheet program
  // replaces when it refreshes the table; a pivot field named for an empty
  // header cell.
  const std::vector<std::string>& warnings() const { return warnings_; }
  // Adds a warning unless it is there already.
  void warn(std::string warning) {
    if (std::find(warnings_.begin(), warnings_.end(), warning) == warnings_.end()) warnings_.push_back(std::move(warning));
  }

 private:
  friend Error dropStaleChartCaches(BaseWorkbook& book);
  BaseWorkbook() = default;
  struct Part {
    std::string name;
    std::string data;
    std::unique_ptr<xlsx::ParsedXML> doc;
  };
  Part* part(std::string_view name);
  Result<pugi::xml_document*> doc(std::string_view name);
  Result<pugi::xml_node> stylesRoot();
  Result<int64_t> buildStyle(int64_t base, const json::Object& style, bool merge);
  // The charts and tables that parts of the package show: (the part that
  // shows it, the chart or table part, "chart" or "table").
  struct relatedPart {
    std::string source, target, kind;
  };
  std::vector<relatedPart> relatedParts();
  // Appends a font, fill or border unless this session appended its equal.
  int64_t appendOnce(pugi::xml_node list, pugi::xml_node item);
  // What the base stored about its calculation goes, since an edit can
  // change the result of any formula (through other sheets, defined names,
  // whole columns and functions that find their cells at run time) and move
  // or rewrite formulas: the stored results of every worksheet's formulas,
  // and the calculation chain (its part, relationship and content type).
  // A spreadsheet program calculates a formula that has no stored result
  // when it opens the file, and builds the chain anew. The calculation
  // settings stay as they were. The copies of their cells that charts keep
  // go where those cells may have changed (dropStaleChartCaches).
  Error settleCalculation();

  std::vector<Part> parts_;
  size_t baseParts_ = 0;  // the number of parts the base held
  std::string workbookPart_ = "xl/workbook.xml";
  struct SheetEntry {
    std::string name;
    std::string part;
  };
  std::vector<SheetEntry> sheetList_;
  std::map<std::string, std::unique_ptr<BaseSheet>> open_;
  std::vector<std::string> shared_;
  std::map<std::string, int64_t> xfIndex_;    // xfs appended in this session
  std::map<std::string, int64_t> partIndex_;  // fonts, fills and borders appended, by their XML
  std::map<std::string, int64_t> memo_;       // (base, merge, style) -> style built
  std::set<std::string> changedSheets_;
  std::vector<std::string> warnings_;
};

// The edit as messages name it: "removing rows 3..4", "inserting 2 columns
// at 5".
std::string structuralEditText(bool byRow, int64_t start, int64_t delta);
// A cell or range (A1 or A1:C9) shifted by the edit as formulas shift it;
// nullopt when the edit removes its cells.
std::optional<std::string> shiftRef(std::string_view ref, bool byRow, int64_t start, int64_t delta);

// ---- template ----

template <typename Fn>
void BaseSheet::editColumns(int64_t first, int64_t last, Fn fn) {
  pugi::xml_node cols = child("cols");
  std::vector<pugi::xml_node> nodes;
  for (pugi::xml_node c : xlsx::childrenByLocal(cols, "col")) nodes.push_back(c);
  auto num = [](pugi::xml_node n, const char* a) { return n.attribute(a).as_llong(); };
  for (pugi::xml_node n : nodes) {
    const int64_t mn = num(n, "min"), mx = num(n, "max");
    if (mx < first || mn > last) continue;
    if (mn < first) {
      pugi::xml_node before = cols.insert_copy_before(n, n);
      before.attribute("max").set_value(first - 1);
      n.attribute("min").set_value(first);
    }
    if (mx > last) {
      pugi::xml_node after = cols.insert_copy_after(n, n);
      after.attribute("min").set_value(last + 1);
      n.attribute("max").set_value(last);
    }
  }
  // Gaps inside [first, last].
  std::vector<std::pair<int64_t, int64_t>> spans = columnSpans();
  int64_t at = first;
  std::vector<std::pair<int64_t, int64_t>> gaps;
  std::sort(spans.begin(), spans.end());
  for (const auto& [mn, mx] : spans) {
    if (mx < at || mn > last) continue;
    if (mn > at) gaps.push_back({at, mn - 1});
    at = std::max(at, mx + 1);
  }
  if (at <= last) gaps.push_back({at, last});
  for (const auto& [mn, mx] : gaps) {
    pugi::xml_node n = cols.append_child(qualified("col").c_str());
    n.append_attribute("min").set_value(mn);
    n.append_attribute("max").set_value(mx);
    n.append_attribute("width").set_value(defaultColumnWidth());
  }
  // Sorted by min again.
  std::vector<pugi::xml_node> all;
  for (pugi::xml_node c : xlsx::childrenByLocal(cols, "col")) all.push_back(c);
  std::stable_sort(all.begin(), all.end(),
                   [&](pugi::xml_node a, pugi::xml_node b) { return num(a, "min") < num(b, "min"); });
  for (pugi::xml_node n : all) cols.append_move(n);
  for (pugi::xml_node n : all) {
    if (num(n, "min") >= first && num(n, "max") <= last) fn(n);
  }
}

}  // namespace tv::report
