// The workbook, its sheets and their cells.
#include "xlsx/workbook_reader.h"

#include <charconv>
#include <map>

#include "base/format.h"
#include "base/unicode.h"
#include "xlsx/cellref.h"
#include "xlsx/opc.h"
#include "xlsx/xml.h"

namespace tv::xlsx {

namespace {

Result<XMLDocument> readXMLPart(const Package& pkg, const EntryIndex& index, const std::string& name) {
  auto bytes = readPart(pkg, index, name);
  if (!bytes.ok()) return bytes.error();
  auto doc = parseXML(std::move(*bytes));
  if (!doc.ok()) return errorf("decode %s: %w", name, doc.error());
  return doc;
}

// The relationships of a part; a missing .rels part gives none.
Result<std::vector<Relationship>> relationshipsOf(const Package& pkg, const EntryIndex& index,
                                                  const std::string& part) {
  const std::string rels = relationshipsPartOf(part);
  if (index.find(rels) == index.end()) return std::vector<Relationship>{};
  auto bytes = readPart(pkg, index, rels);
  if (!bytes.ok()) return bytes.error();
  auto decoded = decodeRelationships(*bytes);
  if (!decoded.ok()) return errorf("decode %s: %w", rels, decoded.error());
  return decoded;
}

// The text of a string item (<si> or <is>): its own <t>, then the <t> of
// each rich run; phonetic runs are not part of the text.
std::string stringItemText(const pugi::xml_node& item) {
  std::string out;
  for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view name = localName(c);
    if (name == "t") {
      out += c.text().get();
    } else if (name == "r") {
      for (const pugi::xml_node& t : childrenByLocal(c, "t")) out += t.text().get();
    }
  }
  return out;
}

std::optional<int64_t> parseIndex(std::string_view text) {
  text = unicode::trimSpace(text);
  int64_t v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

Result<WorkbookReader> WorkbookReader::open(const std::string& path) {
  auto pkg = Package::open(path);
  if (!pkg.ok()) return pkg.error();
  return fromPackage(std::move(*pkg));
}

Result<WorkbookReader> WorkbookReader::fromPackage(Package pkg) {
  WorkbookReader wb(std::move(pkg));
  auto index = indexZipEntries(wb.pkg_);
  if (!index.ok()) return index.error();
  wb.index_ = std::move(*index);

  std::string workbookPart = "xl/workbook.xml";
  auto packageRels = relationshipsOf(wb.pkg_, wb.index_, "");
  if (!packageRels.ok()) return packageRels.error();
  for (const Relationship& r : *packageRels) {
    if (hasRelType(r.Type, "officeDocument") && targetModeOf(r.TargetMode) == TargetMode::Internal) {
      workbookPart = resolvePartName("", r.Target);
      break;
    }
  }
  auto doc = readXMLPart(wb.pkg_, wb.index_, workbookPart);
  if (!doc.ok()) return doc.error();
  auto rels = relationshipsOf(wb.pkg_, wb.index_, workbookPart);
  if (!rels.ok()) return rels.error();
  const std::string base = partDirectory(workbookPart);
  std::map<std::string, std::string> targets;
  std::string sharedStringsPart;
  for (const Relationship& r : *rels) {
    if (targetModeOf(r.TargetMode) != TargetMode::Internal) continue;
    targets.emplace(r.Id, resolvePartName(base, r.Target));
    if (sharedStringsPart.empty() && hasRelType(r.Type, "sharedStrings")) {
      sharedStringsPart = resolvePartName(base, r.Target);
    }
  }
  pugi::xml_node root = rootElement(**doc);
  for (const pugi::xml_node& sheets : childrenByLocal(root, "sheets")) {
    for (const pugi::xml_node& sheet : childrenByLocal(sheets, "sheet")) {
      wb.sheetNames_.push_back(attributeByLocal(sheet, "name").value());
      auto it = targets.find(attributeByLocal(sheet, "id").value());
      wb.sheetParts_.push_back(it == targets.end() ? std::string() : it->second);
    }
  }
  if (!sharedStringsPart.empty() && wb.index_.count(sharedStringsPart) != 0) {
    auto sst = readXMLPart(wb.pkg_, wb.index_, sharedStringsPart);
    if (!sst.ok()) return sst.error();
    for (const pugi::xml_node& si : childrenByLocal(rootElement(**sst), "si")) {
      wb.sharedStrings_.push_back(stringItemText(si));
    }
  }
  return wb;
}

Result<std::vector<CellValue>> WorkbookReader::cells(std::string_view sheet) const {
  size_t which = sheetNames_.size();
  const std::string wanted = unicode::toLower(sheet);
  for (size_t i = 0; i < sheetNames_.size(); ++i) {
    if (unicode::toLower(sheetNames_[i]) == wanted) {
      which = i;
      break;
    }
  }
  if (which == sheetNames_.size()) return errorf("sheet %s does not exist", sheet);
  if (sheetParts_[which].empty()) return errorf("sheet %s has no worksheet part", sheet);
  auto doc = readXMLPart(pkg_, index_, sheetParts_[which]);
  if (!doc.ok()) return doc.error();

  std::vector<CellValue> out;
  std::map<std::string, std::string> sharedFormulas;  // si -> master formula text
  int64_t lastRow = 0;
  for (const pugi::xml_node& data : childrenByLocal(rootElement(**doc), "sheetData")) {
    for (const pugi::xml_node& row : childrenByLocal(data, "row")) {
      int64_t rowNumber = lastRow + 1;
      if (pugi::xml_attribute r = attributeByLocal(row, "r")) {
        if (auto v = parseIndex(r.value()); v && *v > 0) rowNumber = *v;
      }
      lastRow = rowNumber;
      int64_t lastCol = 0;
      for (const pugi::xml_node& c : childrenByLocal(row, "c")) {
        CellValue cell;
        cell.row = rowNumber;
        cell.col = lastCol + 1;
        if (pugi::xml_attribute r = attributeByLocal(c, "r")) {
          auto coords = cellNameToCoordinates(unicode::trimSpace(r.value()));
          if (!coords) continue;
          cell.col = coords->col;
          cell.row = coords->row;
        } else if (cell.col > kMaxColumns || cell.row > kMaxRows) {
          // A position past the sheet's last column or row names no cell.
          lastCol = cell.col;
          continue;
        }
        lastCol = cell.col;
        const std::string_view type = attributeByLocal(c, "t").value();
        if (type == "inlineStr") {
          cell.text = stringItemText(childByLocal(c, "is"));
        } else {
          std::string v = childByLocal(c, "v").text().get();
          if (type == "s") {
            auto idx = parseIndex(v);
            if (idx && *idx >= 0 && size_t(*idx) < sharedStrings_.size()) cell.text = sharedStrings_[size_t(*idx)];
          } else {
            cell.text = std::move(v);
          }
        }
        if (pugi::xml_node f = childByLocal(c, "f")) {
          cell.formula = f.text().get();
          if (std::string_view(attributeByLocal(f, "t").value()) == "shared") {
            const std::string si = attributeByLocal(f, "si").value();
            if (!cell.formula.empty()) {
              sharedFormulas[si] = cell.formula;
            } else if (auto it = sharedFormulas.find(si); it != sharedFormulas.end()) {
              cell.formula = it->second;
            }
          }
        }
        out.push_back(std::move(cell));
      }
    }
  }
  return out;
}

}  // namespace tv::xlsx
