// The worksheet scan: one worksheet part read directly from the package.
#include "report/worksheet_scan.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <unordered_map>

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/lossy_parts.h"
#include "report/value_rules.h"
#include "xlsx/cellref.h"
#include "xlsx/opc.h"
#include "xlsx/xml.h"

namespace tv::report {

namespace {

constexpr size_t kMaxExpandedCells = 4096;

bool parseInteger(std::string_view s, int64_t& out) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return false;
  }
  if (s.empty()) return false;
  auto res = std::from_chars(s.data(), s.data() + s.size(), out);
  return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

// Decimal text with an optional sign and exponent.
bool parseNumber(std::string_view s, double& out) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  if (i != s.size()) return false;
  out = std::strtod(std::string(s).c_str(), nullptr);
  return true;
}


// Reads the typed attributes of one element, keeping the first failure.
class TypedAttrs {
 public:
  TypedAttrs(const pugi::xml_node& el, Error& err) : el_(el), err_(err) {}

  void integer(std::string_view name, int64_t& out) {
    std::optional<int64_t> v;
    optInteger(name, v);
    if (v) out = *v;
  }
  void optInteger(std::string_view name, std::optional<int64_t>& out) {
    read(name, "integer", [&](std::string_view s) {
      int64_t v = 0;
      if (!s.empty() && !parseInteger(s, v)) return false;
      out = v;
      return true;
    });
  }
  void optNumber(std::string_view name, std::optional<double>& out) {
    read(name, "number", [&](std::string_view s) {
      double v = 0;
      if (!s.empty() && !parseNumber(s, v)) return false;
      out = v;
      return true;
    });
  }
  void boolean(std::string_view name, bool& out) {
    read(name, "boolean", [&](std::string_view s) {
      bool v = false;
      if (!s.empty() && !strutil::parseBool(s, v)) return false;
      out = v;
      return true;
    });
  }

 private:
  template <class Parse>
  void read(std::string_view name, std::string_view kind, Parse parse) {
    if (err_) return;
    pugi::xml_attribute a = xlsx::attributeByLocal(el_, name);
    if (!a) return;
    std::string_view text = unicode::trimSpace(a.value());
    if (!parse(text)) {
      err_ = errorf("attribute %s of <%s>: cannot read %q as %s", name, std::string(xlsx::localName(el_)),
                    std::string(text), kind);
    }
  }
  pugi::xml_node el_;
  Error& err_;
};

bool isRichItem(const pugi::xml_node& item) {
  return item && (xlsx::childByLocal(item, "r") || xlsx::childByLocal(item, "rPh"));
}

}  // namespace

Result<xmlWorksheetScan> decodeWorksheetShape(const pugi::xml_node& root) {
  xmlWorksheetScan shape;
  Error err;
  for (pugi::xml_node child = root.first_child(); child && !err; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string local(xlsx::localName(child));
    shape.present.insert(local);
    if (local == "sheetFormatPr") {
      xmlWorksheetScan::FormatPr f;
      TypedAttrs a(child, err);
      a.optNumber("defaultColWidth", f.defaultColWidth);
      a.optNumber("baseColWidth", f.baseColWidth);
      a.optNumber("defaultRowHeight", f.defaultRowHeight);
      a.boolean("zeroHeight", f.zeroHeight);
      a.boolean("thickTop", f.thickTop);
      a.boolean("thickBottom", f.thickBottom);
      shape.sheetFormatPr = f;
    } else if (local == "cols") {
      for (const pugi::xml_node& el : xlsx::childrenByLocal(child, "col")) {
        xmlWorksheetScan::Col c;
        TypedAttrs a(el, err);
        a.integer("min", c.min);
        a.integer("max", c.max);
        a.optNumber("width", c.width);
        a.boolean("customWidth", c.customWidth);
        a.optInteger("style", c.style);
        a.boolean("hidden", c.hidden);
        a.boolean("collapsed", c.collapsed);
        a.integer("outlineLevel", c.outlineLevel);
        shape.cols.push_back(c);
      }
    } else if (local == "sheetData") {
      for (const pugi::xml_node& el : xlsx::childrenByLocal(child, "row")) {
        xmlWorksheetScan::Row row;
        TypedAttrs a(el, err);
        a.integer("r", row.r);
        a.optNumber("ht", row.ht);
        a.optInteger("s", row.s);
        a.boolean("customFormat", row.customFormat);
        a.boolean("hidden", row.hidden);
        a.boolean("collapsed", row.collapsed);
        a.boolean("thickTop", row.thickTop);
        a.boolean("thickBot", row.thickBot);
        a.integer("outlineLevel", row.outlineLevel);
        for (const pugi::xml_node& c : xlsx::childrenByLocal(el, "c")) {
          xmlWorksheetScan::Cell cell;
          cell.r = xlsx::attributeByLocal(c, "r").value();
          cell.t = xlsx::attributeByLocal(c, "t").value();
          TypedAttrs(c, err).optInteger("s", cell.s);
          cell.v = xlsx::childByLocal(c, "v").text().get();
          cell.inlineRich = isRichItem(xlsx::childByLocal(c, "is"));
          row.cells.push_back(std::move(cell));
        }
        shape.rows.push_back(std::move(row));
      }
    } else if (local == "mergeCells") {
      for (const pugi::xml_node& el : xlsx::childrenByLocal(child, "mergeCell")) {
        shape.mergeRefs.push_back(xlsx::attributeByLocal(el, "ref").value());
      }
    } else if (local == "conditionalFormatting") {
      xmlWorksheetScan::CondFmt cf;
      cf.sqref = xlsx::attributeByLocal(child, "sqref").value();
      for (const pugi::xml_node& rule : xlsx::childrenByLocal(child, "cfRule")) {
        int64_t priority = 0;
        TypedAttrs(rule, err).integer("priority", priority);
        cf.priorities.push_back(priority);
      }
      shape.condFmts.push_back(std::move(cf));
    } else if (local == "hyperlinks") {
      for (const pugi::xml_node& el : xlsx::childrenByLocal(child, "hyperlink")) {
        shape.hyperlinks.push_back(anyAttrsOf(el));
      }
    } else if (local == "sheetViews") {
      for (const pugi::xml_node& el : xlsx::childrenByLocal(child, "sheetView")) {
        shape.sheetViews.push_back(anyAttrsOf(el));
      }
    } else if (local == "sheetPr") {
      shape.sheetPr = anyAttrsOf(child);
      shape.sheetPrTabColor = bool(xlsx::childByLocal(child, "tabColor"));
      shape.sheetPrPageSetUpPr = bool(xlsx::childByLocal(child, "pageSetUpPr"));
    }
  }
  if (err) return err;
  return shape;
}

std::vector<std::string> expandCellRange(std::string_view ref) {
  const std::string text = trimmedUpper(ref);
  if (text.empty()) return {};
  const size_t colon = text.find(':');
  auto first = xlsx::cellNameToCoordinates(std::string_view(text).substr(0, colon));
  if (!first) return {};
  if (colon == std::string::npos) return {xlsx::coordinatesToCellName(first->col, first->row)};
  auto second = xlsx::cellNameToCoordinates(std::string_view(text).substr(colon + 1));
  if (!second || second->col < first->col || second->row < first->row) return {};
  const uint64_t cols = uint64_t(second->col - first->col + 1);
  const uint64_t rows = uint64_t(second->row - first->row + 1);
  if (cols * rows > kMaxExpandedCells) return {};
  std::vector<std::string> out;
  out.reserve(size_t(cols * rows));
  for (int64_t r = first->row; r <= second->row; ++r) {
    for (int64_t c = first->col; c <= second->col; ++c) out.push_back(xlsx::coordinatesToCellName(c, r));
  }
  return out;
}

Result<worksheetScan> scanWorksheetXML(const std::string& path, const std::string& sheetName) {
  auto pkg = xlsx::Package::open(path);
  if (!pkg.ok()) return errorf("open xlsx %s: %w", path, pkg.error());
  return scanWorksheetZip(*pkg, sheetName);
}

Result<worksheetScan> scanWorksheetZip(const xlsx::Package& pkg, const std::string& sheetName) {
  auto index = xlsx::indexZipEntries(pkg);
  if (!index.ok()) return index.error();

  // 1-2. The sheet's relationship id in the workbook.
  auto workbookBytes = xlsx::readPart(pkg, *index, "xl/workbook.xml");
  if (!workbookBytes.ok()) return workbookBytes.error();
  auto workbook = xlsx::parseXML(std::move(*workbookBytes));
  if (!workbook.ok()) return errorf("decode workbook.xml: %w", workbook.error());
  std::string relID;
  bool found = false;
  for (const pugi::xml_node& sheets : xlsx::childrenByLocal(xlsx::rootElement(**workbook), "sheets")) {
    for (const pugi::xml_node& sheet : xlsx::childrenByLocal(sheets, "sheet")) {
      xmlAnyAttrs attrs = anyAttrsOf(sheet);
      if (attrs.attr("name").first != sheetName) continue;
      relID = attrs.attr("id").first;
      found = true;
      break;
    }
    if (found) break;
  }
  if (!found || relID.empty()) return errorf("sheet %q not found in workbook.xml", sheetName);

  // 3-4. The worksheet part.
  auto relsBytes = xlsx::readPart(pkg, *index, "xl/_rels/workbook.xml.rels");
  if (!relsBytes.ok()) return relsBytes.error();
  auto rels = xlsx::decodeRelationships(*relsBytes);
  if (!rels.ok()) return errorf("decode workbook rels: %w", rels.error());
  std::string target;
  for (const xlsx::Relationship& r : *rels) {
    if (r.Id != relID) continue;
    if (xlsx::targetModeOf(r.TargetMode) != xlsx::TargetMode::Internal) {
      return errorf("worksheet relationship %s has target mode %q and cannot be read from the package", relID,
                    r.TargetMode);
    }
    target = r.Target;
    break;
  }
  if (target.empty()) return errorf("worksheet relationship %s not found", relID);
  const std::string part = xlsx::resolvePartName("xl", target);
  auto partBytes = xlsx::readPart(pkg, *index, part);
  if (!partBytes.ok()) return partBytes.error();
  auto doc = xlsx::parseXML(std::move(*partBytes));
  if (!doc.ok()) return errorf("decode worksheet %s: %w", part, doc.error());
  const pugi::xml_node root = xlsx::rootElement(**doc);
  auto decoded = decodeWorksheetShape(root);
  if (!decoded.ok()) return errorf("decode worksheet %s: %w", part, decoded.error());
  const xmlWorksheetScan& shape = *decoded;

  worksheetScan scan;

  // 5. The worksheet's own relationships.
  std::unordered_map<std::string, std::string> hyperlinkTargets;
  const std::string sheetRels = xlsx::relationshipsPartOf(part);
  if (index->count(sheetRels) != 0) {
    auto bytes = xlsx::readPart(pkg, *index, sheetRels);
    Result<std::vector<xlsx::Relationship>> sheetRelList =
        bytes.ok() ? xlsx::decodeRelationships(*bytes) : Result<std::vector<xlsx::Relationship>>(bytes.error());
    if (!sheetRelList.ok()) {
      scan.UnsupportedParts.push_back(sprintf("unreadable worksheet relationships (%v)", sheetRelList.error()));
    } else {
      std::set<std::string> kinds;
      for (const xlsx::Relationship& r : *sheetRelList) {
        if (xlsx::hasRelType(r.Type, "hyperlink")) {
          if (xlsx::targetModeOf(r.TargetMode) == xlsx::TargetMode::External) {
            hyperlinkTargets[r.Id] = r.Target;
          } else {
            kinds.insert("hyperlink relationship without External target mode");
          }
          continue;
        }
        xlsx::RelKind kind = xlsx::classifyRelType(r.Type);
        kinds.insert(kind.known ? kind.kind + " part"
                                : sprintf("part with unrecognized relationship type %q",
                                          std::string(unicode::trimSpace(r.Type))));
      }
      for (const std::string& kind : kinds) scan.UnsupportedParts.push_back("a " + kind);
    }
  }

  // 6-8. Feature phrases, unknown elements, the selected tab.
  for (std::string& phrase : worksheetFeatureProbes(shape)) scan.UnsupportedParts.push_back(std::move(phrase));
  for (const std::string& element : unknownTopLevelElements(root, knownWorksheetElements())) {
    scan.UnsupportedParts.push_back(sprintf("an unrecognized worksheet element <%s>", element));
  }
  for (const xmlAnyAttrs& view : shape.sheetViews) {
    auto [value, has] = view.attr("tabSelected");
    if (has && xlsx::normalizeXMLBool(value) == "true") scan.TabSelected = true;
  }
  std::sort(scan.UnsupportedParts.begin(), scan.UnsupportedParts.end());

  // 9. Sheet format.
  if (shape.sheetFormatPr) {
    scan.DefaultColWidth = shape.sheetFormatPr->defaultColWidth;
    scan.BaseColWidth = shape.sheetFormatPr->baseColWidth;
    scan.DefaultRowHeight = shape.sheetFormatPr->defaultRowHeight;
    scan.ZeroHeight = shape.sheetFormatPr->zeroHeight;
  }

  // 10. Columns.
  for (const auto& c : shape.cols) {
    if (c.min < 1 || c.max < c.min || c.max > xlsx::kMaxColumns) {
      scan.InvalidColDefs.push_back(sprintf("min=%d max=%d", c.min, c.max));
      continue;
    }
    scan.ColDefCols += c.max - c.min + 1;
    if (c.width && *c.width > 0) scan.ColWidths.push_back({c.min, c.max, *c.width, c.customWidth});
    if (c.style && *c.style > 0) scan.ColStyles.push_back({c.min, c.max, *c.style});
    if (c.hidden) scan.HiddenCols.push_back({c.min, c.max});
    if (c.outlineLevel > 0 || c.collapsed) scan.HasOutline = true;
  }

  // 11. Rows and cells.
  for (const auto& row : shape.rows) {
    if (row.ht && *row.ht > 0) scan.RowHeights[row.r] = *row.ht;
    if (row.hidden) scan.HiddenRows.push_back(row.r);
    if (row.outlineLevel > 0 || row.collapsed) scan.HasOutline = true;
    if (row.customFormat) {
      if (row.s && *row.s > 0) {
        scan.RowStyles[row.r] = *row.s;
      } else {
        scan.RowStyleResets.push_back(row.r);
      }
    }
    for (const auto& c : row.cells) {
      std::string ref = trimmedUpper(c.r);
      if (ref.empty()) continue;
      scanCell cell;
      cell.Ref = std::move(ref);
      cell.HasStyle = c.s.has_value();
      cell.StyleID = c.s.value_or(0);
      if (c.t == "s") cell.StrRef = std::string(unicode::trimSpace(c.v));
      cell.InlineRich = c.t == "inlineStr" && c.inlineRich;
      scan.Cells.push_back(std::move(cell));
    }
  }

  // 12. Merges.
  for (const std::string& raw : shape.mergeRefs) {
    if (auto rect = parseMergeRect(raw)) {
      scan.Merges.push_back(*rect);
    } else {
      scan.InvalidMerges.push_back(trimmedUpper(raw));
    }
  }

  // 13. Conditional formats.
  for (const auto& cf : shape.condFmts) {
    scan.CondFmts.push_back({std::string(unicode::trimSpace(cf.sqref)), cf.priorities});
  }

  // 14. Hyperlinks.
  for (const xmlAnyAttrs& link : shape.hyperlinks) {
    std::string ref = trimmedUpper(link.attr("ref").first);
    if (ref.empty()) continue;
    scanHyperlink h;
    h.Cells = expandCellRange(ref);
    h.Ref = std::move(ref);
    h.Tooltip = link.attr("tooltip").first;
    h.Display = link.attr("display").first;
    const std::string id = link.attr("id").first;
    if (!id.empty()) {
      if (auto it = hyperlinkTargets.find(id); it != hyperlinkTargets.end()) {
        h.URL = std::string(unicode::trimSpace(it->second));
      }
    }
    h.Location = std::string(unicode::trimSpace(link.attr("location").first));
    scan.Hyperlinks.push_back(std::move(h));
  }
  return scan;
}

}  // namespace tv::report
