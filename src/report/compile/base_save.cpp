// Saving an edited template base: the package written back part by part,
// with what the base stored about its calculation dropped once anything
// changed.
#include "report/compile/base_workbook.h"

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/compile/base_xml.h"
#include "report/compile/chart_caches.h"
#include "report/compile/pivot_tables.h"
#include "xlsx/opc.h"
#include "xlsx/package.h"
#include "xlsx/package_writer.h"

namespace tv::report {

using namespace basexml;

// Sheets already open are cleaned through their BaseSheet, whose row index points into the live
// document. The others are loaded just for this, and the callback's return value says whether the
// part was altered. The calculation chain goes last, because it lists formula cells in an order
// that edits may have broken.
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
  if (Error e = dropStaleChartCaches(*this)) return e;

  // The chain: the parts the workbook's calcChain relationships name, and
  // those the content types declare a chain.
  std::set<std::string> chains;
  // Part names are compared in lower case, since package part names do not differ by case.
  auto lowered = [](std::string_view name) { return strutil::lower(name); };
  auto rels = editPartIfChanged(xlsx::relationshipsPartOf(workbookPart_), [&](pugi::xml_node root) {
    bool changed = false;
    for (pugi::xml_node r : xlsx::childrenByLocal(root, "Relationship")) {
      if (!xlsx::hasRelType(r.attribute("Type").value(), "calcChain")) continue;
      // An external target names no part in the package, so it adds nothing to the set, though its
      // relationship is removed too.
      if (xlsx::targetModeOf(r.attribute("TargetMode").value()) == xlsx::TargetMode::Internal) {
        chains.insert(lowered(xlsx::resolvePartName(xlsx::partDirectory(workbookPart_), r.attribute("Target").value())));
      }
      // The removal stands before the || so that it still runs once changed is true.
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
      // An override counts by its content type or by a name the relationships gave, so a chain
      // known from one place alone is found as well.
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
  // A part added or removed, or one with a parsed document, counts as a change. Otherwise the
  // stored data goes out as it came. This is decided before settleCalculation, which may itself
  // erase parts.
  const bool changed =
      parts_.size() != baseParts_ || std::any_of(parts_.begin(), parts_.end(), [](const Part& p) { return p.doc != nullptr; });
  if (changed) {
    if (Error e = nameAddedPivotFields(*this)) return e;
    if (Error e = refreshChangedPivotCaches(*this, changedSheets_)) return e;
    if (Error e = settleCalculation()) return e;
  }
  xlsx::PackageWriter out;
  for (const Part& p : parts_) out.add(p.name, p.doc ? serialise(*p.doc) : p.data);
  return out.bytes();
}

}  // namespace tv::report
