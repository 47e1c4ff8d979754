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
#include "xlsx/cell_text.h"
#include "xlsx/cellref.h"
#include "xlsx/opc.h"
#include "xlsx/xml_stream.h"

namespace tv::report {

namespace {

// Streams a worksheet part through an XML reader and gathers its sizes, styles, merges, cells,
// links and the features to be reported as unsupported. worksheetDirectory::read maps sheet names
// to relationships once; scan then finds a sheet's part, has decodeWorksheetShape read it and
// turns the raw shape into the final lists. Rows, cells and merges go into the scan during the
// decode, while columns, conditional formats and links wait in the shape for later checks or for
// the sheet's own relationships. The directory only points to the package and its index, so both
// must outlive it.
constexpr size_t kMaxExpandedCells = 4096;

// On failure `out` may already be changed: "12x" stores 12 before the end test fails. Callers
// should therefore parse into a local variable, as TypedAttrs does.
bool parseInteger(std::string_view s, int64_t& out) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    // from_chars accepts a minus, so without this test "+-5" would be read as -5 once the plus is
    // gone.
    if (!s.empty() && s[0] == '-') return false;
  }
  if (s.empty()) return false;
  auto res = std::from_chars(s.data(), s.data() + s.size(), out);
  return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

// Decimal text with an optional sign and exponent.
bool parseNumber(std::string_view s, double& out) {
  // The grammar is checked by hand because strtod alone would also accept hexadecimal numbers,
  // "inf", "nan" and leading blanks.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Digits on both sides of the point count together, so "5." and ".5" pass while "." alone fails.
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
  // strtod needs a terminating zero, which a string_view does not promise, hence the copy. A value
  // too large for a double comes back as infinity and still counts as read.
  out = std::strtod(std::string(s).c_str(), nullptr);
  return true;
}


// Reads the typed attributes of the start tag a reader stands on, keeping
// the first failure.
class TypedAttrs {
 public:
  // Both arguments are kept by reference. The attributes must be read before the reader moves on
  // from the start tag, and sharing `err` makes later reads do nothing after a failure.
  TypedAttrs(const xlsx::XMLReader& el, Error& err) : el_(el), err_(err) {}

  // An absent attribute leaves `out` alone, so the caller's starting value serves as the default.
  void integer(std::string_view name, int64_t& out) {
    std::optional<int64_t> v;
    optInteger(name, v);
    if (v) out = *v;
  }
  void optInteger(std::string_view name, std::optional<int64_t>& out) {
    read(name, "integer", [&](std::string_view s) {
      int64_t v = 0;
      // An attribute that is present but blank reads as 0 here and in optNumber, and as false in
      // boolean. It is not an error, and it does override the caller's default.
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
    bool found = false;
    // The flag tells an absent attribute from an empty one, which the returned text alone could
    // not.
    const std::string_view value = el_.attr(name, &found);
    if (!found) return;
    std::string_view text = unicode::trimSpace(value);
    if (!parse(text)) {
      err_ = errorf("attribute %s of <%s>: cannot read %q as %s", name, std::string(el_.local()), std::string(text),
                    kind);
    }
  }
  const xlsx::XMLReader& el_;
  Error& err_;
};

// Walks the child elements of the element the reader stands on: `visit`
// is called on each child's start tag and must leave the reader after the
// child's end. False on an XML error or when `visit` returns false.
template <class Visit>
bool eachChild(xlsx::XMLReader& r, Visit visit) {
  // The depth at entry identifies the closing tag of the parent. If `visit` stopped inside a
  // child, the child's own children would be visited as if they belonged to this element.
  const int depth = r.depth();
  while (true) {
    const xlsx::XMLReader::Kind k = r.next();
    // Input that ends before the closing tag is a failure as well, so a truncated element is not
    // taken for a complete one.
    if (k == xlsx::XMLReader::Failed || k == xlsx::XMLReader::Done) return false;
    if (k == xlsx::XMLReader::End && r.depth() == depth) return true;
    if (k == xlsx::XMLReader::Start && !visit(r)) return false;
  }
}

// Whether the item element the reader stands on (an <is>) has an r or rPh
// child; the reader ends after it.
bool readRichItem(xlsx::XMLReader& r, bool& rich) {
  // The walk goes on after a match, because the reader has to end up after the whole item. The
  // flag is only ever set to true, so the caller must start it at false.
  return eachChild(r, [&](xlsx::XMLReader& c) {
    if (c.local() == "r" || c.local() == "rPh") rich = true;
    return c.skipElement();
  });
}

// This limits distinct names, not elements: a thousand conditionalFormatting elements count once.
constexpr size_t kMaxTopLevelNames = 1000;

}  // namespace

// Handles the top-level elements one by one. Each branch must leave the reader after its element,
// because the loop takes the next start tag for another top-level element. Limits and bad
// attributes set `err`, while broken XML shows as a false `ok`. The scan is filled in place, so
// after a failure it holds partial data and should be dropped.
Result<xmlWorksheetScan> decodeWorksheetShape(std::string_view xml, worksheetScan& scan, bool keepCells) {
  xmlWorksheetScan shape;
  Error err;
  size_t cfRules = 0;
  size_t merges = 0;
  std::string text;
  auto bound = [&](size_t count, size_t limit, std::string_view what) {
    // The test runs before an item is added, so exactly `limit` items are accepted: with a limit
    // of 3, counts 0, 1 and 2 pass and the fourth item fails.
    if (count < limit) return true;
    if (!err) err = errorf("the worksheet lists more than %d %s; the part cannot be read safely", limit, what);
    return false;
  };
  size_t keptAttributes = 0;
  // The attribute set of the element, counted against the bound.
  auto keepAttrs = [&](const xlsx::XMLReader& el, xmlAnyAttrs& out) {
    out = anyAttrsOf(el);
    // The total runs over the whole sheet, so many links with a few attributes each reach the
    // bound just as one element with many does.
    keptAttributes += out.attrs.size();
    if (keptAttributes <= kMaxScanAttributes) return true;
    if (!err) {
      err = errorf("the worksheet lists more than %d attributes of hyperlinks, sheet views and sheet properties; the "
                   "part cannot be read safely",
                   kMaxScanAttributes);
    }
    return false;
  };

  xlsx::XMLReader r(xml);
  while (!err) {
    const xlsx::XMLReader::Kind k = r.next();
    if (k == xlsx::XMLReader::Failed) return r.error();
    if (k == xlsx::XMLReader::Done) break;
    // The root's start tag is passed over so that the loop goes on to its children; end tags and
    // text between them are ignored.
    if (k != xlsx::XMLReader::Start || r.depth() == 1) continue;
    const std::string local(r.local());
    // insert reports true only for a new name, so the size is tested just when the set has grown.
    if (shape.present.insert(local).second && shape.present.size() > kMaxTopLevelNames) {
      return errorf("the worksheet holds more than %d kinds of elements; the part cannot be read safely",
                    kMaxTopLevelNames);
    }
    // A noted element is not skipped here: it still goes through the branches below, which move
    // the reader past it.
    if (auto note = topLevelElementNote(local, r.namespaceURI(), knownWorksheetElements())) {
      if (shape.unknownElements.insert(std::move(*note)).second && shape.unknownElements.size() > kMaxTopLevelNames) {
        return errorf("the worksheet holds more than %d kinds of elements; the part cannot be read safely",
                      kMaxTopLevelNames);
      }
    }
    bool ok = true;
    if (local == "sheetFormatPr") {
      xmlWorksheetScan::FormatPr f;
      TypedAttrs a(r, err);
      a.optNumber("defaultColWidth", f.defaultColWidth);
      a.optNumber("baseColWidth", f.baseColWidth);
      a.optNumber("defaultRowHeight", f.defaultRowHeight);
      a.boolean("zeroHeight", f.zeroHeight);
      a.boolean("thickTop", f.thickTop);
      a.boolean("thickBottom", f.thickBottom);
      // If the element occurs again, the later one replaces the earlier.
      shape.sheetFormatPr = f;
      ok = r.skipElement();
    } else if (local == "cols") {
      ok = eachChild(r, [&](xlsx::XMLReader& el) {
        if (el.local() != "col") return el.skipElement();
        if (!bound(shape.cols.size(), kMaxScanListed, "column definitions")) return false;
        xmlWorksheetScan::Col c;
        TypedAttrs a(el, err);
        // The bounds are stored unchecked. worksheetDirectory::scan tests them later and lists bad
        // ones without failing the sheet.
        a.integer("min", c.min);
        a.integer("max", c.max);
        a.optNumber("width", c.width);
        a.boolean("customWidth", c.customWidth);
        a.optInteger("style", c.style);
        a.boolean("hidden", c.hidden);
        a.boolean("collapsed", c.collapsed);
        a.integer("outlineLevel", c.outlineLevel);
        shape.cols.push_back(c);
        // `err` is tested first, so the walk stops at once after an unreadable attribute.
        return !err && el.skipElement();
      });
    } else if (local == "sheetData") {
      // A row or cell without its optional r lies right after the one
      // before it.
      int64_t lastRow = 0;
      ok = eachChild(r, [&](xlsx::XMLReader& el) {
        if (el.local() != "row") return el.skipElement();
        // The default is set before r is read, because integer() leaves it alone when r is absent:
        // after row 5 it is 6, and the first row is 1.
        int64_t rowNumber = lastRow + 1;
        std::optional<double> ht;
        std::optional<int64_t> style;
        bool customFormat = false, hidden = false, collapsed = false, thickTop = false, thickBot = false;
        int64_t outlineLevel = 0;
        TypedAttrs a(el, err);
        a.integer("r", rowNumber);
        a.optNumber("ht", ht);
        a.optInteger("s", style);
        a.boolean("customFormat", customFormat);
        a.boolean("hidden", hidden);
        a.boolean("collapsed", collapsed);
        a.boolean("thickTop", thickTop);
        a.boolean("thickBot", thickBot);
        a.integer("outlineLevel", outlineLevel);
        // Nothing of the row is recorded before this test, so a row with an unreadable attribute
        // leaves no entries behind.
        if (err) return false;
        lastRow = rowNumber;
        int64_t lastCol = 0;
        // A height of zero or less counts as no height.
        if (ht && *ht > 0) scan.RowHeights[rowNumber] = *ht;
        if (hidden) scan.HiddenRows.push_back(rowNumber);
        if (outlineLevel > 0 || collapsed) scan.HasOutline = true;
        // The style index of a row counts only together with customFormat. With the flag set but
        // the index missing or 0, the row is listed as a reset to the default style.
        if (customFormat) {
          if (style && *style > 0) {
            scan.RowStyles[rowNumber] = *style;
          } else {
            scan.RowStyleResets.push_back(rowNumber);
          }
        }
        if (thickTop || thickBot) shape.rowThickBorders = true;
        return eachChild(el, [&](xlsx::XMLReader& c) {
          if (c.local() != "c") return c.skipElement();
          // Cells are counted before anything else about them is looked at, so the count does not
          // depend on keepCells.
          ++scan.CellCount;
          std::optional<int64_t> cellStyle;
          TypedAttrs(c, err).optInteger("s", cellStyle);
          if (err) return false;
          bool hasRef = false;
          // The flag is kept because a cell with an empty r differs from one without r: only the
          // latter gets a name from its position.
          std::string ref = trimmedUpper(c.attr("r", &hasRef));
          if (!hasRef) {
            // After C4, a cell without r becomes D4.
            ref = xlsx::coordinatesToCellName(lastCol + 1, rowNumber);
          }
          if (auto at = xlsx::cellNameToCoordinates(ref)) {
            // A readable reference moves the position, so the next cell without r follows it. An
            // unreadable one leaves the position where it was.
            lastCol = at->col;
          } else if (!hasRef) {
            // A position whose generated name cannot be read back still takes up a column, so the
            // count moves on.
            ++lastCol;
          }
          const std::string type(c.attr("t"));
          bool haveValue = false, haveItem = false, rich = false;
          std::string value;
          const bool kept = keepCells && !ref.empty();
          if (kept && !bound(scan.Cells.size(), kMaxScanCells, "cells")) return false;
          const bool walked = eachChild(c, [&](xlsx::XMLReader& child) {
            // Only the first v and the first is element are read. For a cell that is not kept both
            // tests fail and the content is skipped without copying its text.
            if (kept && child.local() == "v" && !haveValue) {
              haveValue = true;
              return child.readElementText(value);
            }
            if (kept && child.local() == "is" && !haveItem) {
              haveItem = true;
              return readRichItem(child, rich);
            }
            return child.skipElement();
          });
          if (!walked) return false;
          // This return comes after the walk because the reader must be past the cell's end tag
          // even when nothing is stored.
          if (!kept) return true;
          scanCell cell;
          cell.Ref = std::move(ref);
          cell.HasStyle = cellStyle.has_value();
          cell.StyleID = cellStyle.value_or(0);
          // The value is kept only for type "s", where it is an index into the shared strings;
          // values of other types are dropped.
          if (type == "s") cell.StrRef = std::string(unicode::trimSpace(value));
          cell.InlineRich = type == "inlineStr" && rich;
          scan.Cells.push_back(std::move(cell));
          return true;
        });
      });
    } else if (local == "mergeCells") {
      ok = eachChild(r, [&](xlsx::XMLReader& el) {
        if (el.local() != "mergeCell") return el.skipElement();
        // The counter covers valid and invalid ranges together, so a long list of unreadable ones
        // reaches the limit too.
        if (!bound(merges++, kMaxScanMerges, "merged ranges")) return false;
        const std::string_view raw = el.attr("ref");
        if (auto rect = parseMergeRect(raw)) {
          scan.Merges.push_back(*rect);
        } else {
          // An unreadable range does not fail the sheet; its trimmed, upper-cased text is kept
          // instead.
          scan.InvalidMerges.push_back(trimmedUpper(raw));
        }
        return el.skipElement();
      });
    } else if (local == "conditionalFormatting") {
      // `err` is already set when this leaves the loop, and it is returned after it.
      if (!bound(shape.condFmts.size(), kMaxScanListed, "conditional formats")) break;
      xmlWorksheetScan::CondFmt cf;
      // The attribute is read before the walk, since the reader leaves this start tag as soon as
      // the children are visited.
      cf.sqref = r.attr("sqref");
      ok = eachChild(r, [&](xlsx::XMLReader& rule) {
        if (rule.local() != "cfRule") return rule.skipElement();
        // The rule counter runs across all conditional formats of the sheet and does not start
        // again for each one.
        if (!bound(cfRules++, kMaxScanListed, "conditional-format rules")) return false;
        int64_t priority = 0;
        TypedAttrs(rule, err).integer("priority", priority);
        // A rule without a priority is stored with 0, so the list keeps one entry per cfRule in
        // document order.
        cf.priorities.push_back(priority);
        return !err && rule.skipElement();
      });
      shape.condFmts.push_back(std::move(cf));
    } else if (local == "hyperlinks") {
      ok = eachChild(r, [&](xlsx::XMLReader& el) {
        if (el.local() != "hyperlink") return el.skipElement();
        if (!bound(shape.hyperlinks.size(), kMaxScanListed, "hyperlinks")) return false;
        // The entry is added first so that keepAttrs can fill it in place; a failed bound ends the
        // whole decode.
        shape.hyperlinks.emplace_back();
        return keepAttrs(el, shape.hyperlinks.back()) && el.skipElement();
      });
    } else if (local == "sheetViews") {
      ok = eachChild(r, [&](xlsx::XMLReader& el) {
        if (el.local() != "sheetView") return el.skipElement();
        if (!bound(shape.sheetViews.size(), kMaxScanListed, "sheet views")) return false;
        shape.sheetViews.emplace_back();
        return keepAttrs(el, shape.sheetViews.back()) && el.skipElement();
      });
    } else if (local == "sheetPr") {
      // The optional is set even when the element has no attributes, which keeps an empty sheetPr
      // apart from an absent one.
      shape.sheetPr.emplace();
      if (!keepAttrs(r, *shape.sheetPr)) break;
      ok = eachChild(r, [&](xlsx::XMLReader& el) {
        if (el.local() == "tabColor") shape.sheetPrTabColor = true;
        if (el.local() == "pageSetUpPr") {
          shape.pageSetUpPr.emplace();
          if (!keepAttrs(el, *shape.pageSetUpPr)) return false;
        }
        return el.skipElement();
      });
    } else {
      const bool setting = local == "pageMargins" || local == "pageSetup" || local == "printOptions" ||
                           local == "sheetProtection";
      // Indexing creates the entry even when the element has no attributes. HasPageMargins relies
      // on this, as it only asks whether the key exists.
      if (setting && !keepAttrs(r, shape.settings[std::string(local)])) break;
      // The first emptiness test avoids building a set for elements without attributes; the set
      // from anyAttrsOf then decides whether there is something to report.
      const bool attributes = !setting && !r.attributes().empty() && !anyAttrsOf(r).attrs.empty();
      bool children = false;
      ok = eachChild(r, [&](xlsx::XMLReader& el) {
        children = true;
        return el.skipElement();
      });
      // An element with neither attributes nor children stays in `present` only. For the four
      // settings elements only children lead here, as their attributes are already kept.
      if (attributes || children) shape.holding.insert(local);
    }
    // When `err` is set, that more precise error is returned below. Otherwise the walk failed in
    // the XML itself, and without an error from the reader the input ended too early.
    if (!ok && !err) return r.error() ? r.error() : Error::New("XML syntax error: unexpected end of document");
  }
  if (err) return err;
  return shape;
}

// Lists the cells row by row: "A1:B2" gives A1, B1, A2, B2. Unreadable text gives an empty list,
// and so does a reversed pair, which parseMergeRect would accept.
std::vector<std::string> expandCellRange(std::string_view ref) {
  const std::string text = trimmedUpper(ref);
  if (text.empty()) return {};
  const size_t colon = text.find(':');
  // Without a colon the position is npos, and substr then takes the whole text.
  auto first = xlsx::cellNameToCoordinates(std::string_view(text).substr(0, colon));
  if (!first) return {};
  if (colon == std::string::npos) return {xlsx::coordinatesToCellName(first->col, first->row)};
  auto second = xlsx::cellNameToCoordinates(std::string_view(text).substr(colon + 1));
  if (!second || second->col < first->col || second->row < first->row) return {};
  const uint64_t cols = uint64_t(second->col - first->col + 1);
  const uint64_t rows = uint64_t(second->row - first->row + 1);
  // A range is listed completely or not at all: A1:D1024 has 4*1024 = 4096 cells and is listed,
  // while A1:D1025 has 4100 and gives an empty list.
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

// The index and the directory are built anew on each call. To read several sheets of one package,
// build one worksheetDirectory and call its scan for each.
Result<worksheetScan> scanWorksheetZip(const xlsx::Package& pkg, const std::string& sheetName) {
  auto index = xlsx::indexZipEntries(pkg);
  if (!index.ok()) return index.error();
  auto dir = worksheetDirectory::read(pkg, *index);
  if (!dir.ok()) return dir.error();
  return dir->scan(sheetName);
}

Result<worksheetDirectory> worksheetDirectory::read(const xlsx::Package& pkg, const xlsx::EntryIndex& index) {
  worksheetDirectory dir;
  dir.pkg_ = &pkg;
  dir.index_ = &index;
  // 1. The sheets of the workbook.
  auto workbookBytes = xlsx::readPart(pkg, index, "xl/workbook.xml");
  if (!workbookBytes.ok()) return workbookBytes.error();
  xlsx::XMLReader r(*workbookBytes);
  uint64_t sheets = 0;
  while (true) {
    const xlsx::XMLReader::Kind k = r.next();
    if (k == xlsx::XMLReader::Failed) return errorf("decode workbook.xml: %w", r.error());
    if (k == xlsx::XMLReader::Done) break;
    if (k != xlsx::XMLReader::Start) continue;
    // Only the root and the sheets element at depth 2 are entered. Everything else is skipped
    // whole, so a sheet element in another place is not taken for a worksheet.
    if (r.depth() == 1 || (r.depth() == 2 && r.local() == "sheets")) continue;
    if (r.depth() == 3 && r.local() == "sheet") {
      // The first sheet of a name counts; its relationship id is the first
      // attribute with the local name id.
      if (++sheets > xlsx::kMaxEntries) {
        return errorf("decode workbook.xml: the workbook lists more than %d sheets; the package cannot be read safely",
                      xlsx::kMaxEntries);
      }
      // emplace leaves an existing entry alone, which is what makes the first sheet of a name win.
      // The name is unescaped so that it can match the one a caller passes in.
      dir.relIDs_.emplace(xlsx::unescapeCellText(r.attr("name")), std::string(r.attr("id")));
    }
    if (!r.skipElement()) return errorf("decode workbook.xml: %w", r.error());
  }
  // The workbook relationships; their failures count only for a sheet
  // that is found.
  auto relsBytes = xlsx::readPart(pkg, index, "xl/_rels/workbook.xml.rels");
  if (!relsBytes.ok()) {
    // The error is stored, not returned, so that scan can still report an unknown sheet name as
    // such.
    dir.relsError_ = relsBytes.error();
  } else if (auto rels = xlsx::decodeRelationships(*relsBytes); !rels.ok()) {
    dir.relsError_ = errorf("decode workbook rels: %w", rels.error());
  } else {
    dir.rels_ = std::move(*rels);
    // The map holds positions in rels_ and not pointers, so it stays right when the directory is
    // moved or copied. For a repeated id the first relationship counts.
    for (size_t i = 0; i < dir.rels_.size(); ++i) dir.relByID_.emplace(dir.rels_[i].Id, i);
  }
  return dir;
}

Result<worksheetScan> worksheetDirectory::scan(const std::string& sheetName, bool keepCells) const {
  const xlsx::Package& pkg = *pkg_;
  const xlsx::EntryIndex& index = *index_;

  // 2. The sheet's relationship id in the workbook.
  auto found = relIDs_.find(sheetName);
  // A sheet listed without a relationship id is reported like one that is not listed, since no
  // part can be found for it.
  if (found == relIDs_.end() || found->second.empty()) {
    return errorf("sheet %q not found in workbook.xml", sheetName);
  }
  const std::string& relID = found->second;

  // 3-4. The worksheet part.
  if (relsError_) return relsError_;
  std::string target;
  if (auto at = relByID_.find(relID); at != relByID_.end()) {
    const xlsx::Relationship& r = rels_[at->second];
    // An external target is no part of the package, so it is refused before its name is resolved.
    if (xlsx::targetModeOf(r.TargetMode) != xlsx::TargetMode::Internal) {
      return errorf("worksheet relationship %s has target mode %q and cannot be read from the package", relID,
                    r.TargetMode);
    }
    target = r.Target;
  }
  // This covers both an id without a relationship and a relationship with an empty target.
  if (target.empty()) return errorf("worksheet relationship %s not found", relID);
  // Targets are relative to the folder of workbook.xml, so "worksheets/sheet1.xml" becomes
  // "xl/worksheets/sheet1.xml".
  const std::string part = xlsx::resolvePartName("xl", target);
  worksheetScan scan;
  xmlWorksheetScan shape;
  {
    // The inner scope releases the bytes of the part right after the decode, so `shape` and `scan`
    // must hold copies and not views into them.
    auto partBytes = xlsx::readPart(pkg, index, part);
    if (!partBytes.ok()) return partBytes.error();
    auto decoded = decodeWorksheetShape(*partBytes, scan, keepCells);
    if (!decoded.ok()) return errorf("decode worksheet %s: %w", part, decoded.error());
    shape = std::move(*decoded);
  }

  // 5. The worksheet's own relationships.
  std::unordered_map<std::string, std::string> hyperlinkTargets;
  const std::string sheetRels = xlsx::relationshipsPartOf(part);
  if (index.count(sheetRels) != 0) {
    auto bytes = xlsx::readPart(pkg, index, sheetRels);
    // A failed read and a failed decode end up in the same Result, so one branch below handles
    // both.
    Result<std::vector<xlsx::Relationship>> sheetRelList =
        bytes.ok() ? xlsx::decodeRelationships(*bytes) : Result<std::vector<xlsx::Relationship>>(bytes.error());
    if (!sheetRelList.ok()) {
      // Unreadable relationships do not fail the scan. They are noted as an unsupported part, and
      // links that depend on them keep an empty URL.
      scan.UnsupportedParts.push_back(sprintf("unreadable worksheet relationships (%v)", sheetRelList.error()));
    } else {
      // A set gives one phrase for each kind, however many relationships of that kind the sheet
      // has.
      std::set<std::string> kinds;
      for (const xlsx::Relationship& r : *sheetRelList) {
        if (xlsx::hasRelType(r.Type, "hyperlink")) {
          if (xlsx::targetModeOf(r.TargetMode) == xlsx::TargetMode::External) {
            // Targets are collected by id here and joined to the hyperlinks near the end of the
            // scan.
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
  for (const std::string& element : shape.unknownElements) {
    scan.UnsupportedParts.push_back(sprintf("an unrecognized worksheet element <%s>", element));
  }
  for (const xmlAnyAttrs& view : shape.sheetViews) {
    auto [value, has] = view.attr("tabSelected");
    // One selected view is enough, whatever the other views say.
    if (has && xlsx::normalizeXMLBool(value) == "true") scan.TabSelected = true;
  }
  // Sorting waits until the relationships, the feature probes and the unknown elements have all
  // added their phrases, so the order does not depend on the source.
  std::sort(scan.UnsupportedParts.begin(), scan.UnsupportedParts.end());
  scan.HasPageMargins = shape.settings.count("pageMargins") != 0;

  // 9. Sheet format.
  if (shape.sheetFormatPr) {
    scan.DefaultColWidth = shape.sheetFormatPr->defaultColWidth;
    scan.BaseColWidth = shape.sheetFormatPr->baseColWidth;
    scan.DefaultRowHeight = shape.sheetFormatPr->defaultRowHeight;
    scan.ZeroHeight = shape.sheetFormatPr->zeroHeight;
  }

  // 10. Columns.
  for (const auto& c : shape.cols) {
    // A definition that starts before column 1, runs backwards such as min=3 max=2, or passes the
    // last column is only listed, and adds no width, style or hidden range.
    if (c.min < 1 || c.max < c.min || c.max > xlsx::kMaxColumns) {
      scan.InvalidColDefs.push_back(sprintf("min=%d max=%d", c.min, c.max));
      continue;
    }
    // Both ends are included, so min=2 max=4 adds 3. Overlapping definitions are counted each
    // time.
    scan.ColDefCols += c.max - c.min + 1;
    if (c.width && *c.width > 0) scan.ColWidths.push_back({c.min, c.max, *c.width, c.customWidth});
    if (c.style && *c.style > 0) scan.ColStyles.push_back({c.min, c.max, *c.style});
    if (c.hidden) scan.HiddenCols.push_back({c.min, c.max});
    if (c.outlineLevel > 0 || c.collapsed) scan.HasOutline = true;
  }

  // 11-12. Rows, cells and merges came with the decode.

  // 13. Conditional formats.
  for (const auto& cf : shape.condFmts) {
    scan.CondFmts.push_back({std::string(unicode::trimSpace(cf.sqref)), cf.priorities});
  }

  // 14. Hyperlinks.
  for (const xmlAnyAttrs& link : shape.hyperlinks) {
    std::string ref = trimmedUpper(link.attr("ref").first);
    // A link without a cell reference belongs to no cell and is left out.
    if (ref.empty()) continue;
    scanHyperlink h;
    // The cells must be listed before `ref` is moved from on the next line. For a range beyond the
    // limit the list is empty, but Ref still holds the range.
    h.Cells = expandCellRange(ref);
    h.Ref = std::move(ref);
    h.Tooltip = link.attr("tooltip").first;
    h.Display = link.attr("display").first;
    const std::string id = link.attr("id").first;
    if (!id.empty()) {
      // An id without an external target leaves the URL empty; the location is read either way.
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
