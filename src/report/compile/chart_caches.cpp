// The copies of their cells that charts keep, dropped where an edit may
// have changed the cells.
#include "report/compile/chart_caches.h"

#include <set>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "report/compile/base_workbook.h"
#include "report/compile/reference_shift.h"
#include "report/formula_text.h"
#include "xlsx/xml.h"

namespace tv::report {

namespace {

// The children of a data reference that copy what its cells held.
constexpr std::string_view kCopies[] = {"numCache", "strCache", "multiLvlStrCache", "lvl", "dlblRangeCache"};

bool isCopy(pugi::xml_node n) {
  const std::string_view local = xlsx::localName(n);
  // A chartEx text read from a cell keeps its copy as a plain value.
  if (local == "v") return xlsx::localName(n.parent()) == "txData";
  for (std::string_view c : kCopies) {
    if (local == c) return true;
  }
  return false;
}

// Whether the XML text of a worksheet holds a formula element (<f>, in any
// namespace prefix): read without parsing the part, which then stays as it
// was. An element of another kind named f inside an extension list counts
// too, which only makes the rule keep fewer copies.
bool holdsFormula(std::string_view xml) {
  for (size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
    size_t i = at + 1;
    while (i < xml.size() && xml[i] != ':' && xml[i] != '>' && xml[i] != '/' && xml[i] != ' ' && xml[i] != '\t' &&
           xml[i] != '\n' && xml[i] != '\r') {
      ++i;
    }
    const size_t name = i < xml.size() && xml[i] == ':' ? i + 1 : at + 1;
    if (name < xml.size() && xml[name] == 'f' && name + 1 < xml.size()) {
      const char next = xml[name + 1];
      if (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\n' || next == '\r') return true;
    }
  }
  return false;
}

}  // namespace

bool chartReferenceMayRead(std::string_view ref, const std::function<bool(std::string_view)>& sheet) {
  const maskedFormula masked = maskFormulaText(ref);
  if (!masked.unreadable.empty()) return true;
  // What the references leave unexplained: a defined name, #REF!, anything
  // else that names cells in a way the chart does not spell out.
  std::string rest = masked.text;
  bool reads = false;
  for (const formulaToken& t : scanFormulaTokens(ref, "", true)) {
    size_t from = size_t(t.start);
    if (t.start > 0 && ref[size_t(t.start - 1)] == '!') {
      const sheetQualifier q = readSheetQualifier(ref, size_t(t.start - 1));
      if (q.kind == qualifierKind::None) return true;
      if (q.kind == qualifierKind::Sheet) reads = reads || sheet(q.name);
      if (q.kind == qualifierKind::SheetSpan) reads = true;
      from = q.begin;
    } else {
      reads = true;  // a chart does not say whose cells an unqualified reference reads
    }
    for (size_t i = from; i < size_t(t.end); ++i) rest[i] = ' ';
  }
  for (char c : rest) {
    if (c != ' ' && c != ',' && c != '(' && c != ')') return true;
  }
  return reads;
}

Error dropStaleChartCaches(BaseWorkbook& book) {
  std::set<std::string> changed;
  for (const BaseWorkbook::SheetEntry& s : book.sheetList_) {
    const BaseWorkbook::Part* p = book.part(s.part);
    if (p != nullptr && (p->doc || holdsFormula(p->data))) changed.insert(unicode::toLower(s.name));
  }
  if (changed.empty()) return Error();
  auto isChanged = [&](std::string_view name) {
    return changed.count(unicode::toLower(unicode::trimSpace(name))) != 0;
  };
  for (const BaseWorkbook::relatedPart& related : book.relatedParts()) {
    if (related.kind != "chart") continue;
    auto dropped = book.editPartIfChanged(related.target, [&](pugi::xml_node root) {
      bool any = false;
      std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node n) {
        std::vector<pugi::xml_node> copies;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
          if (c.type() != pugi::node_element) continue;
          if (isCopy(c)) {
            copies.push_back(c);
          } else {
            walk(c);
          }
        }
        pugi::xml_node f = xlsx::childByLocal(n, "f");
        if (copies.empty() || !f || !chartReferenceMayRead(f.child_value(), isChanged)) return;
        for (pugi::xml_node c : copies) n.remove_child(c);
        any = true;
      };
      walk(root);
      return any;
    });
    if (!dropped) return dropped.error();
  }
  return Error();
}

}  // namespace tv::report
