// Pivot tables of a template base following its structural edits.
#include "report/compile/pivot_tables.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/compile/base_workbook.h"
#include "report/compile/base_xml.h"
#include "report/compile/reference_shift.h"
#include "report/formula_text.h"
#include "xlsx/cell_text.h"
#include "xlsx/cellref.h"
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

// What a cache's source is read as: a range of a sheet (given as such or
// through a defined name), a table, or a defined name whose text is a
// formula (OFFSET(Data!$A$1,...)); Unknown when the name is not found.
enum class sourceKind { Range, Table, Formula, Unknown };

// A range that a cache reads.
struct pivotSource {
  std::string sheet;  // as the base spells it; "" when it cannot be told
  std::string ref;    // the range on that sheet
  std::string label;  // for messages: Data!A1:C21, or the name and its range
  sourceKind kind = sourceKind::Unknown;
  bool worksheet = false;  // a worksheet source, whose columns are the cache's fields
  std::string formula;     // a Formula's text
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
// range, those that are formulas (their text in ref), and every sheet's
// tables; by name, letter case aside.
struct sourceNames {
  struct named {
    std::string name, sheet, ref;
  };
  std::vector<named> names, formulas, tables;
};

Result<sourceNames> readSourceNames(BaseWorkbook& book) {
  sourceNames out;
  Error e = readPart(book, book.workbookPart(), [&](pugi::xml_node root) {
    for (pugi::xml_node d : xlsx::childrenByLocal(xlsx::childByLocal(root, "definedNames"), "definedName")) {
      if (auto r = sheetRange(d.child_value())) {
        out.names.push_back({d.attribute("name").value(), r->first, r->second});
      } else if (std::string text(unicode::trimSpace(d.child_value())); !text.empty()) {
        if (text.starts_with('=')) text.erase(0, 1);
        out.formulas.push_back({d.attribute("name").value(), "", text});
      }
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
    // The sheet is named as the workbook part names it (escapes decoded);
    // a formula names it as formulas do.
    const std::string ref = n.attribute("ref").value(), sheet = xlsx::unescapeCellText(n.attribute("sheet").value());
    const std::string name = n.attribute("name").value();
    const bool worksheet = xlsx::localName(n) == "worksheetSource";
    if (!ref.empty()) {
      out.push_back({book.findSheet(sheet).value_or(""), ref, sheet + "!" + ref, sourceKind::Range, worksheet, ""});
      continue;
    }
    if (name.empty()) continue;
    pivotSource s{"", "", name, sourceKind::Unknown, worksheet, ""};
    const std::string want = unicode::toLower(name);
    auto find = [&](const std::vector<sourceNames::named>& list) {
      for (const sourceNames::named& x : list) {
        if (unicode::toLower(x.name) == want) return &x;
      }
      return static_cast<const sourceNames::named*>(nullptr);
    };
    if (const auto* x = find(names.names)) {
      s = {book.findSheet(x->sheet).value_or(""), x->ref, sprintf("%s (%s!%s)", name, x->sheet, x->ref),
           sourceKind::Range, worksheet, ""};
    } else if (const auto* t = find(names.tables)) {
      s = {book.findSheet(t->sheet).value_or(""), t->ref, sprintf("%s (%s!%s)", name, t->sheet, t->ref),
           sourceKind::Table, worksheet, ""};
    } else if (const auto* f = find(names.formulas)) {
      s = {"", "", sprintf("%s (%s)", name, f->ref), sourceKind::Formula, worksheet, f->ref};
    }
    out.push_back(std::move(s));
  }
  return out;
}

// The pivot table as messages name it.
std::string tableLabel(const pivotTable& t) {
  return sprintf("the pivot table %q on %s of sheet %s", t.name, t.ref, t.sheet);
}

// "a", "a and b", "a, b and c".
std::string joinedAnd(const std::vector<std::string>& items) {
  if (items.size() < 2) return items.empty() ? std::string() : items.front();
  return strutil::join(std::vector<std::string>(items.begin(), items.end() - 1), ", ") + " and " + items.back();
}

// What messages call the users of a cache: every pivot table that shows
// it, else the cache's part.
std::string cacheUser(const std::vector<pivotTable>& tables, const std::string& cache) {
  std::vector<std::string> users;
  for (const pivotTable& t : tables) {
    if (t.cache == cache) users.push_back(tableLabel(t));
  }
  return users.empty() ? "the pivot cache " + cache : joinedAnd(users);
}

// Whether a field attribute's value is a field's index: the data field's
// place (-2, or 4294967294 written unsigned) and other figures are not.
bool isFieldIndex(pugi::xml_attribute a, int64_t fields) {
  const int64_t x = a ? a.as_llong(-1) : -1;
  return x >= 0 && x < fields;
}

// Every attribute of a pivot table or a cache that holds a field's index:
// the fields of the row, column and filter areas, of the values (and the
// base field of a value shown relative to another field), label and value
// filters, calculated items, and the pivot areas of formats, conditional
// formats, chart formats and sort scopes. fn gets each attribute and
// whether the index counts as a use by itself (the base field of a value
// shown as it is does not).
void fieldIndexAttributes(pugi::xml_node root, const std::function<void(pugi::xml_attribute, bool)>& fn) {
  for (const char* area : {"rowFields", "colFields"}) {
    for (pugi::xml_node f : xlsx::childrenByLocal(xlsx::childByLocal(root, area), "field")) fn(f.attribute("x"), true);
  }
  for (pugi::xml_node f : xlsx::childrenByLocal(xlsx::childByLocal(root, "pageFields"), "pageField")) {
    fn(f.attribute("fld"), true);
  }
  for (pugi::xml_node f : xlsx::childrenByLocal(xlsx::childByLocal(root, "dataFields"), "dataField")) {
    fn(f.attribute("fld"), true);
    const std::string_view shown = f.attribute("showDataAs").value();
    fn(f.attribute("baseField"), !shown.empty() && shown != "normal");
  }
  for (pugi::xml_node f : xlsx::childrenByLocal(xlsx::childByLocal(root, "filters"), "filter")) {
    fn(f.attribute("fld"), true);
  }
  for (pugi::xml_node f : elementsBelow(root, {"calculatedItem"})) fn(f.attribute("field"), true);
  for (pugi::xml_node area : elementsBelow(root, {"pivotArea"})) {
    fn(area.attribute("field"), true);
    for (pugi::xml_node r : elementsBelow(area, {"reference"})) fn(r.attribute("field"), true);
  }
}

// Whether a pivot table uses field j: it stands in an area, its items
// filter the table, or something names it (fieldIndexAttributes).
bool tableUsesField(pugi::xml_node root, int64_t j, int64_t fields) {
  const auto list = xlsx::childrenByLocal(xlsx::childByLocal(root, "pivotFields"), "pivotField");
  if (j < int64_t(list.size())) {
    pugi::xml_node f = list[size_t(j)];
    if (f.attribute("axis") || xlsx::normalizeXMLBool(f.attribute("dataField").value()) == "true") return true;
    for (pugi::xml_node item : xlsx::childrenByLocal(xlsx::childByLocal(f, "items"), "item")) {
      if (xlsx::normalizeXMLBool(item.attribute("h").value()) == "true") return true;
    }
  }
  bool used = false;
  fieldIndexAttributes(root, [&](pugi::xml_attribute a, bool counts) {
    used = used || (counts && isFieldIndex(a, fields) && a.as_llong() == j);
  });
  return used;
}

// Whether the cache's other fields build on field j: a grouping of it, or
// a calculated field whose formula names it.
bool cacheUsesField(pugi::xml_node root, int64_t j, int64_t fields) {
  const auto list = xlsx::childrenByLocal(xlsx::childByLocal(root, "cacheFields"), "cacheField");
  const std::string name = unicode::toLower(list[size_t(j)].attribute("name").value());
  for (size_t k = 0; k < list.size(); ++k) {
    if (int64_t(k) == j) continue;
    pugi::xml_node group = xlsx::childByLocal(list[k], "fieldGroup");
    for (const char* a : {"par", "base"}) {
      if (isFieldIndex(group.attribute(a), fields) && group.attribute(a).as_llong() == j) return true;
    }
    const std::string formula = unicode::toLower(list[k].attribute("formula").value());
    if (!name.empty() && formula.find(name) != std::string::npos) return true;
  }
  bool used = false;
  fieldIndexAttributes(root, [&](pugi::xml_attribute a, bool counts) {
    used = used || (counts && isFieldIndex(a, fields) && a.as_llong() == j);
  });
  return used;
}

// How a cache's fields follow a column edit inside its source: the fields
// of removed columns go, or new fields come before field `at`. Records hold
// one value for each field read from the source, in column order.
struct fieldPlan {
  std::string cache, records;       // the parts
  std::vector<std::string> tables;  // the pivot tables that show the cache
  int64_t fields = 0;               // before the edit
  std::vector<int64_t> gone;        // cache field indexes, ascending
  std::vector<int64_t> goneValues;  // their places in a record
  int64_t at = -1, atValue = -1, added = 0;

  // The new index of field x; -1 when it goes.
  int64_t newIndex(int64_t x) const {
    if (added > 0) return x >= at ? x + added : x;
    int64_t below = 0;
    for (int64_t g : gone) {
      if (g == x) return -1;
      below += g < x ? 1 : 0;
    }
    return x - below;
  }
  void renumber(pugi::xml_node root) const {
    fieldIndexAttributes(root, [&](pugi::xml_attribute a, bool) {
      if (!isFieldIndex(a, fields)) return;
      // Only a base field that no value is shown against can name a field
      // that goes: the first field stands in for it.
      a.set_value(std::max<int64_t>(0, newIndex(a.as_llong())));
    });
  }
};

// The children of `list` named `local`: those of the removed places go,
// and before place `at`, `added` copies of what `make` appends.
void followList(pugi::xml_node list, std::string_view local, const std::vector<int64_t>& gone, int64_t at,
                int64_t added, const std::function<void(pugi::xml_node)>& make) {
  const auto items = xlsx::childrenByLocal(list, local);
  if (added > 0 && at >= 0 && at < int64_t(items.size())) {
    for (int64_t k = 0; k < added; ++k) {
      make(list.insert_child_before((prefixOf(items[size_t(at)]) + std::string(local)).c_str(), items[size_t(at)]));
    }
  }
  for (int64_t g : gone) {
    if (g < int64_t(items.size())) list.remove_child(items[size_t(g)]);
  }
  if (pugi::xml_attribute count = list.attribute("count")) {
    count.set_value(int64_t(xlsx::childrenByLocal(list, local).size()));
  }
}

// The element children of n.
std::vector<pugi::xml_node> elementChildren(pugi::xml_node n) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c : n.children()) {
    if (c.type() == pugi::node_element) out.push_back(c);
  }
  return out;
}

// Whether a cache field holds values read from the source (a calculated
// field or a grouping does not).
bool readFromSource(pugi::xml_node field) {
  return xlsx::normalizeXMLBool(field.attribute("databaseField").value()) != "false";
}

// The most values one column insertion may add to a cache's records.
constexpr int64_t kMaxAddedRecordValues = int64_t(1) << 20;

// The plan for the fields of `cache`, whose source s (r on the edited
// sheet) a column edit changes without removing it whole. Refused, naming
// the pivot table: removing a column that a pivot table or the cache uses,
// and a cache whose fields, records or pivot fields do not match the
// source's columns (the fields could not be told apart).
Result<fieldPlan> planFields(BaseWorkbook& book, const std::string& cache, const std::vector<pivotTable>& tables,
                             const pivotSource& s, const mergeRect& r, int64_t start, int64_t delta,
                             const std::string& edit) {
  fieldPlan p;
  p.cache = cache;
  const int64_t width = r.C2 - r.C1 + 1;
  const std::string user = cacheUser(tables, cache);
  const Error mismatch = errorf("%s would change the columns of %s, the source of %s, but its pivot cache does not "
                                "hold one field for each column; refresh the pivot table in the template first",
                                edit, s.label, user);
  std::vector<int64_t> fromSource;  // cache field indexes, in column order
  std::vector<std::string> names;
  Error e = readPart(book, cache, [&](pugi::xml_node root) {
    const auto list = xlsx::childrenByLocal(xlsx::childByLocal(root, "cacheFields"), "cacheField");
    p.fields = int64_t(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      names.push_back(list[i].attribute("name").value());
      if (readFromSource(list[i])) fromSource.push_back(int64_t(i));
    }
  });
  if (e) return e;
  if (int64_t(fromSource.size()) != width) return mismatch;
  const std::vector<std::string> records = book.relationshipTargets(cache, "pivotCacheRecords");
  bool agrees = true;
  int64_t count = 0;  // records
  if (!records.empty()) {
    p.records = records.front();
    e = readPart(book, p.records, [&](pugi::xml_node root) {
      for (pugi::xml_node rec : xlsx::childrenByLocal(root, "r")) {
        agrees = agrees && int64_t(elementChildren(rec).size()) == width;
        ++count;
      }
    });
    if (e) return e;
  }
  for (const pivotTable& t : tables) {
    if (t.cache != cache) continue;
    p.tables.push_back(t.part);
    e = readPart(book, t.part, [&](pugi::xml_node root) {
      agrees = agrees &&
               int64_t(xlsx::childrenByLocal(xlsx::childByLocal(root, "pivotFields"), "pivotField").size()) == p.fields;
    });
    if (e) return e;
  }
  if (!agrees) return mismatch;
  if (delta > 0) {
    // Every record gets a value for each new field, held in memory.
    if (count > 0 && delta > kMaxAddedRecordValues / count) {
      return errorf("%s would add %d values to each of the %d records kept of %s, the source of %s (at most %d new "
                    "values); edit the pivot table in the template first",
                    edit, delta, count, s.label, user, kMaxAddedRecordValues);
    }
    p.atValue = start - r.C1;
    p.at = fromSource[size_t(p.atValue)];
    p.added = delta;
    return p;
  }
  // A removed column's field goes only when nothing uses it.
  const int64_t last = start - delta - 1;
  for (int64_t place = std::max(start, r.C1) - r.C1; place <= std::min(last, r.C2) - r.C1; ++place) {
    const int64_t field = fromSource[size_t(place)];
    p.gone.push_back(field);
    p.goneValues.push_back(place);
    std::string usedBy;
    e = readPart(book, cache, [&](pugi::xml_node root) {
      if (cacheUsesField(root, field, p.fields)) usedBy = user;
    });
    if (e) return e;
    for (const pivotTable& t : tables) {
      if (!usedBy.empty() || t.cache != cache) continue;
      e = readPart(book, t.part, [&](pugi::xml_node root) {
        if (tableUsesField(root, field, p.fields)) usedBy = tableLabel(t);
      });
      if (e) return e;
    }
    if (!usedBy.empty()) {
      return errorf("%s would delete column %s (%s) of %s, which %s uses; edit the pivot table in the template first",
                    edit, xlsx::columnNumberToName(r.C1 + place), names[size_t(field)], s.label, usedBy);
    }
  }
  return p;
}

// Applies a plan: the cache's fields, its records and every pivot table's
// fields follow, and every index of a field moves with it. A new field has
// no name until the package is saved (nameAddedPivotFields), no items, and
// nothing in any area; its records hold no value.
Error applyFields(BaseWorkbook& book, const fieldPlan& p) {
  auto cache = book.editPartIfChanged(p.cache, [&](pugi::xml_node root) {
    followList(xlsx::childByLocal(root, "cacheFields"), "cacheField", p.gone, p.at, p.added, [&](pugi::xml_node f) {
      f.append_attribute("numFmtId").set_value("0");
      pugi::xml_node items = f.append_child((prefixOf(f) + "sharedItems").c_str());
      items.append_attribute("containsNonDate").set_value("0");
      items.append_attribute("containsString").set_value("0");
      items.append_attribute("containsBlank").set_value("1");
    });
    for (pugi::xml_node f : xlsx::childrenByLocal(xlsx::childByLocal(root, "cacheFields"), "cacheField")) {
      pugi::xml_node group = xlsx::childByLocal(f, "fieldGroup");
      for (const char* a : {"par", "base"}) {
        if (isFieldIndex(group.attribute(a), p.fields)) group.attribute(a).set_value(p.newIndex(group.attribute(a).as_llong()));
      }
    }
    p.renumber(root);
    return true;
  });
  if (!cache) return cache.error();
  if (!p.records.empty()) {
    auto records = book.editPartIfChanged(p.records, [&](pugi::xml_node root) {
      for (pugi::xml_node rec : xlsx::childrenByLocal(root, "r")) {
        const std::vector<pugi::xml_node> values = elementChildren(rec);
        if (p.added > 0 && p.atValue < int64_t(values.size())) {
          for (int64_t k = 0; k < p.added; ++k) {
            rec.insert_child_before((prefixOf(values[size_t(p.atValue)]) + "m").c_str(), values[size_t(p.atValue)]);
          }
        }
        for (int64_t g : p.goneValues) rec.remove_child(values[size_t(g)]);
      }
      return true;
    });
    if (!records) return records.error();
  }
  for (const std::string& part : p.tables) {
    auto table = book.editPartIfChanged(part, [&](pugi::xml_node root) {
      followList(xlsx::childByLocal(root, "pivotFields"), "pivotField", p.gone, p.at, p.added, [&](pugi::xml_node f) {
        for (const char* a : {"compact", "outline"}) {
          if (xlsx::normalizeXMLBool(root.attribute(a).value()) == "false") f.append_attribute(a).set_value("0");
        }
        f.append_attribute("showAll").set_value("0");
      });
      p.renumber(root);
      return true;
    });
    if (!table) return table.error();
  }
  return Error();
}

// A source given by a defined name whose text is a formula: the edit may
// not delete a cell it names, nor fall among the columns it may read, which
// run from the leftmost column it names on the sheet over as many columns
// as the cache holds fields from the source.
Error checkFormulaSource(BaseWorkbook& book, const pivotSource& s, const std::string& cache, const std::string& user,
                         std::string_view sheet, bool byRow, int64_t start, int64_t delta, const std::string& edit) {
  std::vector<std::string> dropped;
  (void)shiftFormulaTokens(s.formula, sheet, byRow, start, delta, dropped, shiftRules{.qualifiedOnly = true});
  if (!dropped.empty()) {
    return errorf("%s would delete %s!%s, which %s names, the source of %s; edit the pivot table in the template "
                  "first",
                  edit, sheet, dropped.front(), s.label, user);
  }
  if (byRow) return Error();
  int64_t left = 0;
  for (const formulaToken& t : scanFormulaTokens(s.formula, sheet)) {
    if (t.start == 0 || s.formula[size_t(t.start - 1)] != '!') continue;  // not named by the sheet
    std::string text = s.formula.substr(size_t(t.start), size_t(t.end - t.start));
    std::erase(text, '$');
    int64_t col = 1;
    if (t.kind == 'C') {
      col = xlsx::columnNameToNumber(text.substr(0, text.find(':'))).value_or(1);
    } else if (t.kind != 'R') {
      auto r = rectOf(text);
      if (!r) continue;
      col = r->C1;
    }
    left = left == 0 ? col : std::min(left, col);
  }
  if (left == 0) return Error();
  int64_t fields = 0;
  Error e = readPart(book, cache, [&](pugi::xml_node root) {
    for (pugi::xml_node f : xlsx::childrenByLocal(xlsx::childByLocal(root, "cacheFields"), "cacheField")) {
      fields += readFromSource(f) ? 1 : 0;
    }
  });
  if (e) return e;
  const int64_t right = fields > 0 ? left + fields - 1 : xlsx::kMaxColumns;
  const int64_t last = start - delta - 1;
  const bool inside = delta > 0 ? start > left && start <= right : start <= right && last >= left;
  if (!inside) return Error();
  return errorf("%s may change the columns of %s, the source of %s, whose fields cannot follow columns that a "
                "formula gives; edit the pivot table in the template first",
                edit, s.label, user);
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
  // A source keeps its header row and some of its cells and data rows; a
  // column edit inside it takes the cache's fields along.
  auto names = readSourceNames(book);
  if (!names) return names.error();
  std::vector<fieldPlan> plans;
  for (const std::string& cache : caches) {
    std::vector<pivotSource> sources;
    if (Error e = readPart(book, cache, [&](pugi::xml_node root) { sources = sourcesOf(book, root, *names); })) return e;
    const std::string user = cacheUser(*tables, cache);
    for (const pivotSource& s : sources) {
      if (s.kind == sourceKind::Formula) {
        if (Error e = checkFormulaSource(book, s, cache, user, sheet, byRow, start, delta, edit)) return e;
        continue;
      }
      auto r = rectOf(s.ref);
      if (s.sheet != sheet || !r) continue;
      const int64_t a = byRow ? r->R1 : r->C1, b = byRow ? r->R2 : r->C2;
      if (removesAll(a, b)) {
        return errorf("%s would delete the whole of %s, the source of %s; edit the pivot table in the template first",
                      edit, s.label, user);
      }
      if (byRow && removesAll(r->R1, r->R1)) {
        return errorf("%s would delete the header row of %s, the source of %s; edit the pivot table in the template "
                      "first",
                      edit, s.label, user);
      }
      if (byRow && r->R2 > r->R1 && removesAll(r->R1 + 1, r->R2)) {
        return errorf("%s would delete every data row of %s, the source of %s; edit the pivot table in the template "
                      "first",
                      edit, s.label, user);
      }
      if (!byRow && s.kind == sourceKind::Range && s.worksheet && cuts(a, b)) {
        auto plan = planFields(book, cache, *tables, s, *r, start, delta, edit);
        if (!plan) return plan.error();
        plans.push_back(std::move(*plan));
      }
    }
  }

  // The ranges follow; a source read through a name follows with it.
  for (const std::string& cache : caches) {
    auto moved = book.editPartIfChanged(cache, [&](pugi::xml_node root) {
      bool changed = false;
      for (pugi::xml_node n : sourceElements(root)) {
        pugi::xml_attribute ref = n.attribute("ref");
        if (!ref || book.findSheet(xlsx::unescapeCellText(n.attribute("sheet").value())) != sheet) continue;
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
  // The fields follow; the caches refresh when the workbook opens.
  for (const fieldPlan& p : plans) {
    if (Error e = applyFields(book, p)) return e;
  }
  if (!plans.empty()) book.noteCellsChanged(std::string(sheet));
  return Error();
}

namespace {

// A cache field read from a column of the source: its name, and for a
// field this edit added, the header it was named by and its column.
struct sourceField {
  std::string name, header;
  int64_t col = 0;
  bool added = false;
  int64_t index = 0;  // in the cache's field list
};

// A spreadsheet program that refreshes a pivot cache names its fields by
// the source's headers, a repeated header taking a number by position
// ("Product", then "Product2"). A new column headed like a field to its
// right therefore takes that field's name, and the field's caption
// changes: each such field with the new column that takes its name.
struct positionRename {
  const sourceField* column;  // the new column
  std::string field, shown;   // the field to its right, and its name after a refresh
  int64_t index = 0;          // that field's, in the cache's field list
};

std::vector<positionRename> renamedByPosition(const std::vector<sourceField>& columns) {
  std::vector<positionRename> out;
  std::set<std::string> taken;
  std::map<std::string, const sourceField*> firstAdded;  // by lower-case header
  for (const sourceField& f : columns) {
    const std::string stem = f.added && !f.header.empty() ? f.header : f.name;
    std::string name = stem;
    for (int64_t k = 2; taken.count(unicode::toLower(name)) != 0; ++k) name = stem + std::to_string(k);
    taken.insert(unicode::toLower(name));
    if (f.added) {
      if (!f.header.empty()) firstAdded.emplace(unicode::toLower(f.header), &f);
      continue;
    }
    if (unicode::toLower(name) == unicode::toLower(f.name)) continue;
    auto by = firstAdded.find(unicode::toLower(f.name));
    if (by == firstAdded.end()) continue;
    out.push_back({by->second, f.name, name, f.index});
  }
  return out;
}

// What a person sees of a cache field that a refresh renames, in each pivot
// table over the cache: a row, column or filter field shows its new name as
// its caption; a data field keeps a caption of its own (which LibreOffice
// ties to the new column, by the old name, once that data field is edited),
// while one without takes the new name into the caption the program gives
// it; a field in no area changes in the field list only. `tables` names the
// pivot tables whose field is in an area (each once, though one shows it in
// several), or, when none does, every table over the cache; `seen` says
// what each of them shows, naming the table when there are several.
struct renameSight {
  std::string tables, seen;
};
Result<renameSight> renamedFieldSight(BaseWorkbook& book, const std::vector<pivotTable>& tables,
                                      const std::string& cache, int64_t index, const std::string& field,
                                      const std::string& shown) {
  struct tableSeen {
    const pivotTable* table;
    std::vector<std::string> axes;      // "row", "column", "filter", each once
    std::vector<std::string> captions;  // of the data fields on it, each once
    bool uncaptioned = false;           // a data field on it without a caption of its own
  };
  auto note = [](std::vector<std::string>& list, const std::string& what) {
    if (std::find(list.begin(), list.end(), what) == list.end()) list.push_back(what);
  };
  std::vector<tableSeen> changed;
  std::vector<std::string> all;  // every table over the cache
  for (const pivotTable& t : tables) {
    if (t.cache != cache) continue;
    all.push_back(tableLabel(t));
    tableSeen s{&t, {}, {}, false};
    Error e = readPart(book, t.part, [&](pugi::xml_node root) {
      const auto fields = xlsx::childrenByLocal(xlsx::childByLocal(root, "pivotFields"), "pivotField");
      if (index < int64_t(fields.size())) {
        const std::string axis = fields[size_t(index)].attribute("axis").value();
        if (axis == "axisRow") note(s.axes, "row");
        if (axis == "axisCol") note(s.axes, "column");
        if (axis == "axisPage") note(s.axes, "filter");
      }
      for (pugi::xml_node d : xlsx::childrenByLocal(xlsx::childByLocal(root, "dataFields"), "dataField")) {
        if (d.attribute("fld").as_llong(-1) != index) continue;
        const std::string caption = d.attribute("name").value();
        if (caption.empty()) {
          s.uncaptioned = true;
        } else {
          note(s.captions, caption);
        }
      }
    });
    if (e) return e;
    if (!s.axes.empty() || !s.captions.empty() || s.uncaptioned) changed.push_back(std::move(s));
  }
  renameSight out;
  if (changed.empty()) {
    out.tables = all.empty() ? "the pivot cache " + cache : joinedAnd(all);
    out.seen = all.size() > 1
                   ? sprintf("it stands in no area of the tables, so only their field lists show %q", shown)
                   : sprintf("it stands in no area of the table, so only the field list shows %q", shown);
    return out;
  }
  std::vector<std::string> labels, seen;
  for (const tableSeen& s : changed) {
    labels.push_back(tableLabel(*s.table));
    const std::string of = changed.size() > 1 ? sprintf(" of %q", s.table->name) : std::string();
    for (const std::string& axis : s.axes) {
      seen.push_back(sprintf("as a %s field%s, the table shows %q where it showed %q", axis, of, shown, field));
    }
    for (const std::string& caption : s.captions) {
      seen.push_back(sprintf("as the data field %q%s it keeps that caption, but LibreOffice ties it to the new "
                             "column once that data field is edited",
                             caption, of));
    }
    if (s.uncaptioned) {
      seen.push_back(sprintf("as a data field%s without a caption of its own, the table names it after %q", of, shown));
    }
  }
  out.tables = joinedAnd(labels);
  out.seen = strutil::join(seen, "; ");
  return out;
}

}  // namespace

Error nameAddedPivotFields(BaseWorkbook& book) {
  auto tables = pivotTables(book);
  if (!tables) return tables.error();
  std::optional<sourceNames> names;
  for (const std::string& cache : pivotCaches(book, *tables)) {
    bool nameless = false;
    std::vector<pivotSource> sources;
    if (Error e = readPart(book, cache, [&](pugi::xml_node root) {
          for (pugi::xml_node f : xlsx::childrenByLocal(xlsx::childByLocal(root, "cacheFields"), "cacheField")) {
            nameless = nameless || !f.attribute("name");
          }
        })) {
      return e;
    }
    if (!nameless) continue;
    if (!names) {
      auto read = readSourceNames(book);
      if (!read) return read.error();
      names = std::move(*read);
    }
    if (Error e = readPart(book, cache, [&](pugi::xml_node root) { sources = sourcesOf(book, root, *names); })) {
      return e;
    }
    // The header row of the source, where the new fields' names stand.
    std::optional<pivotSource> source;
    for (const pivotSource& s : sources) {
      if (!source && s.kind == sourceKind::Range && s.worksheet && !s.sheet.empty() && rectOf(s.ref)) source = s;
    }
    const std::optional<mergeRect> r = source ? rectOf(source->ref) : std::nullopt;
    // A sheet that cannot be read names no field.
    BaseSheet* host = nullptr;
    if (source) {
      if (auto opened = book.sheet(source->sheet)) host = *opened;
    }
    // A rename, and the column that causes it: told once the cache is named.
    struct pendingRename {
      std::string column, header, field, shown;
      int64_t index = 0;
    };
    std::vector<pendingRename> renames;
    std::vector<std::string> warnings;  // of empty headers, told after the renames
    auto named = book.editPartIfChanged(cache, [&](pugi::xml_node root) {
      const auto list = xlsx::childrenByLocal(xlsx::childByLocal(root, "cacheFields"), "cacheField");
      std::set<std::string> taken;
      for (pugi::xml_node f : list) {
        if (f.attribute("name")) taken.insert(unicode::toLower(f.attribute("name").value()));
      }
      int64_t place = 0;
      std::vector<std::string> empty, emptyNames;  // header cells without text, and the fields they name
      std::vector<sourceField> columns;            // the fields read from the source, by column
      int64_t index = 0;
      for (pugi::xml_node f : list) {
        const int64_t at = readFromSource(f) ? place++ : -1;
        const int64_t fieldIndex = index++;
        if (f.attribute("name")) {
          if (at >= 0) columns.push_back({f.attribute("name").value(), "", 0, false, fieldIndex});
          continue;
        }
        const int64_t col = r && at >= 0 ? r->C1 + at : 1;
        const std::string header =
            host != nullptr && at >= 0 ? std::string(unicode::trimSpace(host->text(col, r->R1))) : std::string();
        std::string name = header.empty() ? "Column " + xlsx::columnNumberToName(col) : header;
        const std::string stem = name;
        for (int64_t k = 2; taken.count(unicode::toLower(name)) != 0; ++k) name = stem + std::to_string(k);
        taken.insert(unicode::toLower(name));
        f.prepend_attribute("name").set_value(name.c_str());
        if (header.empty() && host != nullptr) {
          empty.push_back(xlsx::coordinatesToCellName(col, r->R1));
          emptyNames.push_back(sprintf("%q", name));
        }
        if (at >= 0) columns.push_back({name, header, col, true, fieldIndex});
      }
      for (const positionRename& p : renamedByPosition(columns)) {
        renames.push_back({xlsx::columnNumberToName(p.column->col), p.column->header, p.field, p.shown, p.index});
      }
      if (empty.size() == 1) {
        warnings.push_back(sprintf("the header cell %s of %s, the source of %s, is empty: its new pivot field is "
                                   "named %s, and a spreadsheet program may not refresh the pivot table until the "
                                   "column has a header",
                                   empty.front(), source->label, cacheUser(*tables, cache), emptyNames.front()));
      } else if (!empty.empty()) {
        warnings.push_back(sprintf("the header cells %s of %s, the source of %s, are empty: their new pivot fields "
                                   "are named %s, and a spreadsheet program may not refresh the pivot table until "
                                   "the columns have headers",
                                   strutil::join(empty, ", "), source->label, cacheUser(*tables, cache),
                                   strutil::join(emptyNames, ", ")));
      }
      return true;
    });
    if (!named) return named.error();
    // What a refresh does to each renamed field, said as the tables show it.
    for (const pendingRename& r : renames) {
      Result<renameSight> sight = renamedFieldSight(book, *tables, cache, r.index, r.field, r.shown);
      if (!sight) return sight.error();
      book.warn(sprintf("the new column %s of %s, the source of %s, is headed %q like the pivot field %q to its "
                        "right: a spreadsheet program that refreshes the pivot table numbers repeated names by "
                        "position, so the field %q will be renamed %q: %s; give the new column a header of its own",
                        r.column, source->label, sight->tables, r.header, r.field, r.field, r.shown, sight->seen));
    }
    for (const std::string& w : warnings) book.warn(w);
  }
  return Error();
}

Result<std::vector<pivotTableArea>> pivotTableAreas(BaseWorkbook& book, std::string_view sheet) {
  std::vector<pivotTableArea> out;
  const std::string part = book.sheetPart(sheet);
  if (part.empty() || book.relationshipTargets(part, "pivotTable").empty()) return out;
  auto tables = pivotTables(book);
  if (!tables) return tables.error();
  for (const pivotTable& t : *tables) {
    auto r = rectOf(t.ref);
    if (t.sheet != sheet || !r) continue;
    // The filter fields stand above the table, each a label and its value.
    if (t.pageRows > 0) {
      r->R1 = std::max<int64_t>(1, r->R1 - t.pageRows - 1);
      r->C2 = std::max(r->C2, r->C1 + 1);
    }
    out.push_back({*r, tableLabel(t)});
  }
  return out;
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
