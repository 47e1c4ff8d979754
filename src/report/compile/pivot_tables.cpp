// Pivot tables of a template base following its structural edits.
#include "report/compile/pivot_tables.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "base/format.h"
#include "base/unicode.h"
#include "report/compile/base_workbook.h"
#include "report/compile/base_xml.h"
#include "report/formula_text.h"
#include "xlsx/opc.h"

namespace tv::report {

using namespace basexml;

namespace {

// A pivot table: its definition's part, its name, the sheet it stands on,
// its location there and the cache it shows; the rows of its filter fields
// stand above the location, then one empty row.
struct pivotTable {
  std::string part, name, sheet, ref, cache;
  int64_t pageRows = 0;
};

// A range that a cache reads.
struct pivotSource {
  std::string sheet;  // as the base spells it; "" when it cannot be told
  std::string ref;    // the range on that sheet
  std::string label;  // for messages: Data!A1:C21, or the name and its range
};

// Reads a part without taking it for editing; an absent part reads as
// nothing.
Error readPart(BaseWorkbook& book, const std::string& part, const std::function<void(pugi::xml_node)>& fn) {
  auto read = book.editPartIfChanged(part, [&](pugi::xml_node root) {
    fn(root);
    return false;
  });
  return read ? Error() : read.error();
}

// Every sheet's pivot tables, in workbook order.
Result<std::vector<pivotTable>> pivotTables(BaseWorkbook& book) {
  std::vector<pivotTable> out;
  for (const std::string& sheet : book.sheetNames()) {
    const std::string part = book.sheetPart(sheet);
    if (part.empty()) continue;
    for (const std::string& target : book.relationshipTargets(part, "pivotTable")) {
      pivotTable t{target, "", sheet, "", ""};
      Error e = readPart(book, target, [&](pugi::xml_node root) {
        t.name = root.attribute("name").value();
        pugi::xml_node location = xlsx::childByLocal(root, "location");
        t.ref = location.attribute("ref").value();
        t.pageRows = std::max<int64_t>(0, location.attribute("rowPageCount").as_llong());
      });
      if (e) return e;
      const std::vector<std::string> caches = book.relationshipTargets(target, "pivotCacheDefinition");
      if (!caches.empty()) t.cache = caches.front();
      out.push_back(std::move(t));
    }
  }
  return out;
}

// The caches: those the workbook lists, then any other that a pivot table
// reads.
std::vector<std::string> pivotCaches(BaseWorkbook& book, const std::vector<pivotTable>& tables) {
  std::vector<std::string> out = book.relationshipTargets(book.workbookPart(), "pivotCacheDefinition");
  for (const pivotTable& t : tables) {
    if (!t.cache.empty() && std::find(out.begin(), out.end(), t.cache) == out.end()) out.push_back(t.cache);
  }
  return out;
}

// The elements of a cache's source that name a range of this workbook: its
// worksheet source, or the range sets of a consolidation. A source in
// another workbook (it carries a relationship to it) is left out.
std::vector<pugi::xml_node> sourceElements(pugi::xml_node cache) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node n : elementsBelow(xlsx::childByLocal(cache, "cacheSource"), {"worksheetSource", "rangeSet"})) {
    if (!xlsx::attributeByLocal(n, "id")) out.push_back(n);
  }
  return out;
}

// The sheet and range of a defined name's text when it is one range of one
// sheet (Data!$A$1:$C$21, 'Q1 Sales'!A1:C9).
std::optional<std::pair<std::string, std::string>> sheetRange(std::string_view text) {
  std::string t(unicode::trimSpace(text));
  if (t.starts_with('=')) t.erase(0, 1);
  const size_t bang = t.rfind('!');
  if (bang == std::string::npos) return std::nullopt;
  const sheetQualifier q = readSheetQualifier(t, bang);
  if (q.kind != qualifierKind::Sheet || q.begin != 0) return std::nullopt;
  std::string range = t.substr(bang + 1);
  std::erase(range, '$');
  if (!rectOf(range)) return std::nullopt;
  return std::make_pair(q.name, range);
}

// What a named source can name: the workbook's defined names that are one
// range, and every sheet's tables; by name, letter case aside.
struct sourceNames {
  struct named {
    std::string name, sheet, ref;
  };
  std::vector<named> names, tables;
};

Result<sourceNames> readSourceNames(BaseWorkbook& book) {
  sourceNames out;
  Error e = readPart(book, book.workbookPart(), [&](pugi::xml_node root) {
    for (pugi::xml_node d : xlsx::childrenByLocal(xlsx::childByLocal(root, "definedNames"), "definedName")) {
      if (auto r = sheetRange(d.child_value())) out.names.push_back({d.attribute("name").value(), r->first, r->second});
    }
  });
  if (e) return e;
  for (const std::string& sheet : book.sheetNames()) {
    const std::string part = book.sheetPart(sheet);
    if (part.empty()) continue;
    for (const std::string& target : book.relationshipTargets(part, "table")) {
      e = readPart(book, target, [&](pugi::xml_node root) {
        const std::string ref = root.attribute("ref").value();
        for (const char* key : {"displayName", "name"}) {
          if (*root.attribute(key).value() != '\0') out.tables.push_back({root.attribute(key).value(), sheet, ref});
        }
      });
      if (e) return e;
    }
  }
  return out;
}

// The ranges a cache reads (see sourceElements).
std::vector<pivotSource> sourcesOf(BaseWorkbook& book, pugi::xml_node cache, const sourceNames& names) {
  std::vector<pivotSource> out;
  for (pugi::xml_node n : sourceElements(cache)) {
    const std::string ref = n.attribute("ref").value(), sheet = n.attribute("sheet").value();
    const std::string name = n.attribute("name").value();
    if (!ref.empty()) {
      out.push_back({book.findSheet(sheet).value_or(""), ref, sheet + "!" + ref});
      continue;
    }
    if (name.empty()) continue;
    pivotSource s{"", "", name};
    const std::string want = unicode::toLower(name);
    for (const auto* list : {&names.names, &names.tables}) {
      for (const sourceNames::named& x : *list) {
        if (!s.sheet.empty() || unicode::toLower(x.name) != want) continue;
        s = {book.findSheet(x.sheet).value_or(""), x.ref, sprintf("%s (%s!%s)", name, x.sheet, x.ref)};
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

// What messages call the user of a cache: the first pivot table that shows
// it, else the cache's part.
std::string cacheUser(const std::vector<pivotTable>& tables, const std::string& cache) {
  for (const pivotTable& t : tables) {
    if (t.cache == cache) return sprintf("the pivot table %q on %s of sheet %s", t.name, t.ref, t.sheet);
  }
  return "the pivot cache " + cache;
}

}  // namespace

Error followPivotTables(BaseWorkbook& book, std::string_view sheet, bool byRow, int64_t start, int64_t delta) {
  auto tables = pivotTables(book);
  if (!tables) return tables.error();
  const std::vector<std::string> caches = pivotCaches(book, *tables);
  if (caches.empty() && tables->empty()) return Error();
  const std::string edit = structuralEditText(byRow, start, delta);
  const int64_t last = start - delta - 1;  // a removal's last line
  // Lines a..b lose lines, or get some, between them.
  auto cuts = [&](int64_t a, int64_t b) { return delta > 0 ? start > a && start <= b : start <= b && last >= a; };
  auto removesAll = [&](int64_t a, int64_t b) { return delta < 0 && start <= a && last >= b; };

  // A pivot table moves whole or not at all, with its filter fields.
  for (const pivotTable& t : *tables) {
    auto r = rectOf(t.ref);
    if (t.sheet != sheet || !r) continue;
    const int64_t top = t.pageRows > 0 ? std::max<int64_t>(1, r->R1 - t.pageRows - 1) : r->R1;
    const int64_t a = byRow ? top : r->C1, b = byRow ? r->R2 : r->C2;
    if (!cuts(a, b)) continue;
    return errorf("%s would %s the pivot table %q on %s of sheet %s; edit the pivot table in the template first", edit,
                  removesAll(a, b) ? "delete" : "cut", t.name, t.ref, t.sheet);
  }
  // A source keeps its header row and some of its cells.
  auto names = readSourceNames(book);
  if (!names) return names.error();
  for (const std::string& cache : caches) {
    std::vector<pivotSource> sources;
    if (Error e = readPart(book, cache, [&](pugi::xml_node root) { sources = sourcesOf(book, root, *names); })) return e;
    for (const pivotSource& s : sources) {
      auto r = rectOf(s.ref);
      if (s.sheet != sheet || !r) continue;
      const int64_t a = byRow ? r->R1 : r->C1, b = byRow ? r->R2 : r->C2;
      if (removesAll(a, b)) {
        return errorf("%s would delete the whole of %s, the source of %s; edit the pivot table in the template first",
                      edit, s.label, cacheUser(*tables, cache));
      }
      if (byRow && removesAll(r->R1, r->R1)) {
        return errorf("%s would delete the header row of %s, the source of %s; edit the pivot table in the template "
                      "first",
                      edit, s.label, cacheUser(*tables, cache));
      }
    }
  }

  // The ranges follow; a source read through a name follows with it.
  for (const std::string& cache : caches) {
    auto moved = book.editPartIfChanged(cache, [&](pugi::xml_node root) {
      bool changed = false;
      for (pugi::xml_node n : sourceElements(root)) {
        pugi::xml_attribute ref = n.attribute("ref");
        if (!ref || book.findSheet(n.attribute("sheet").value()) != sheet) continue;
        auto s = shiftRef(ref.value(), byRow, start, delta);
        if (!s || *s == ref.value()) continue;
        ref.set_value(s->c_str());
        changed = true;
      }
      return changed;
    });
    if (!moved) return moved.error();
  }
  for (const pivotTable& t : *tables) {
    if (t.sheet != sheet) continue;
    auto moved = book.editPartIfChanged(t.part, [&](pugi::xml_node root) {
      pugi::xml_attribute ref = xlsx::childByLocal(root, "location").attribute("ref");
      if (!ref) return false;
      auto s = shiftRef(ref.value(), byRow, start, delta);
      if (!s || *s == ref.value()) return false;
      ref.set_value(s->c_str());
      return true;
    });
    if (!moved) return moved.error();
  }
  return Error();
}

Error refreshChangedPivotCaches(BaseWorkbook& book, const std::set<std::string>& changed) {
  if (changed.empty()) return Error();
  auto tables = pivotTables(book);
  if (!tables) return tables.error();
  const std::vector<std::string> caches = pivotCaches(book, *tables);
  if (caches.empty()) return Error();
  auto names = readSourceNames(book);
  if (!names) return names.error();
  for (const std::string& cache : caches) {
    auto marked = book.editPartIfChanged(cache, [&](pugi::xml_node root) {
      bool stale = false;
      for (const pivotSource& s : sourcesOf(book, root, *names)) stale = stale || s.sheet.empty() || changed.count(s.sheet);
      pugi::xml_attribute refresh = root.attribute("refreshOnLoad");
      if (!stale || (refresh && xlsx::normalizeXMLBool(refresh.value()) == "true")) return false;
      attrOf(root, "refreshOnLoad").set_value("1");
      return true;
    });
    if (!marked) return marked.error();
  }
  return Error();
}

}  // namespace tv::report
