// The workbook, its sheets and their cells.
#include "xlsx/workbook_reader.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "base/format.h"
#include "base/unicode.h"
#include "xlsx/cell_text.h"
#include "xlsx/cellref.h"
#include "xlsx/opc.h"
#include "xlsx/xml_stream.h"

namespace tv::xlsx {

namespace {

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

// Appends the text of the string item (<si> or <is>) the reader stands on:
// its own <t>, then the <t> of each rich run, each with its _xHHHH_ escapes
// undone; phonetic runs are not part of the text. The reader ends after the
// item.
bool appendStringItem(XMLReader& r, std::string& out, std::string& scratch) {
  // The depth of the item's start tag, which its end tag reports again; that match is what ends
  // the loop.
  const int depth = r.depth();
  while (true) {
    switch (r.next()) {
      case XMLReader::Failed:
      case XMLReader::Done:
        // False stands for a syntax error and for a document that ends inside the item. Callers
        // pass the reader to readerError, which tells the two apart.
        return false;
      case XMLReader::End:
        if (r.depth() == depth) return true;
        break;
      case XMLReader::Text:
        break;
      case XMLReader::Start:
        // A <t> two levels down can only belong to a run, because <r> is the one child that is
        // entered and the others are skipped whole. So
        // <si><r><t>ab</t></r><rPh><t>x</t></rPh><r><t>c</t></r></si> gives "abc".
        if ((r.depth() == depth + 1 || r.depth() == depth + 2) && r.local() == "t") {
          if (!r.readElementText(scratch)) return false;
          out += unescapeCellText(scratch);
        } else if (r.depth() == depth + 1 && r.local() == "r") {
          break;  // its <t> children come next
        } else if (!r.skipElement()) {
          return false;
        }
        break;
    }
  }
}

// Meant for a reader that has just failed or run out: without an error of its own, the document
// must have ended too early.
Error readerError(const XMLReader& r, const std::string& part) {
  if (r.error()) return errorf("decode %s: %w", part, r.error());
  return errorf("decode %s: XML syntax error: unexpected end of document", part);
}

// The whole trimmed text must be one decimal integer: " 12 " gives 12, while "", "12a", "+5" and a
// number beyond 64 bits give nullopt. "-1" is accepted, so callers check the range themselves.
std::optional<int64_t> parseIndex(std::string_view text) {
  text = unicode::trimSpace(text);
  int64_t v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// Orders places by row, then column, as a sheet is written. The last column, XFD, is 16384 and
// needs 15 bits, so the column never runs into the row: XFD1 is 32768 + 16384 = 49152, and A2 is
// 65536 + 1 = 65537.
uint64_t positionKey(int64_t col, int64_t row) { return (uint64_t(row) << 15) | uint64_t(col); }

// Walks the <c> elements of <sheetData>/<row> (by local name, in any
// namespace) with the place each names: `onCell(reader, col, row, ref)`
// is called with the reader on the cell's start tag and must read or skip
// the element; col and row are 0 when the cell names no place on the sheet,
// and `ref` is its reference as written (nullopt when it has none).
template <class OnCell>
bool walkCells(XMLReader& r, OnCell onCell) {
  // The place last reached, from which rows and cells without an "r" attribute are counted. In
  // <row r="5"><c/><c r="D5"/><c/></row> the cells are A5, D5 and E5.
  int64_t lastRow = 0;
  int64_t lastCol = 0;
  while (true) {
    const XMLReader::Kind k = r.next();
    if (k == XMLReader::Failed) return false;
    if (k == XMLReader::Done) return true;
    if (k != XMLReader::Start) continue;
    const int depth = r.depth();
    const std::string_view local = r.local();
    // Going on without a skip is what enters an element. Since others are skipped whole, depth 3
    // is reached only inside <sheetData> and depth 4 only inside <row>.
    if (depth == 1 || (depth == 2 && local == "sheetData")) continue;
    if (depth == 3 && local == "row") {
      bool has = false;
      const std::string_view rowRef = r.attr("r", &has);
      int64_t rowNumber = lastRow + 1;
      if (has) {
        // A row number that is unreadable, zero or negative counts as absent, and the row follows
        // the one before it.
        if (auto v = parseIndex(rowRef); v && *v > 0) rowNumber = *v;
      }
      lastRow = rowNumber;
      lastCol = 0;
      continue;
    }
    if (depth == 4 && local == "c") {
      bool has = false;
      const std::string_view ref = r.attr("r", &has);
      int64_t col = lastCol + 1;
      int64_t row = lastRow;
      std::optional<std::string_view> written;
      if (has) {
        written = ref;
        auto coords = cellNameToCoordinates(unicode::trimSpace(ref));
        if (coords) {
          // The cell's own reference wins over the number of its row. lastRow keeps the row's
          // number, so a later cell without a reference is placed in that row again.
          col = coords->col;
          row = coords->row;
          lastCol = col;
        } else {
          // lastCol stays as it was: a cell without a place does not move the ones counted after
          // it.
          col = row = 0;
        }
      } else {
        lastCol = col;
        // Counting goes on past the last column, so the further cells of an overlong row are also
        // reported with 0 and 0.
        if (col > kMaxColumns || row > kMaxRows || row < 1) col = row = 0;
      }
      // False from the callback ends the walk just as a syntax error does. A caller that stops on
      // purpose has to remember that itself, as visitCells does with `stop`.
      if (!onCell(r, col, row, written)) return false;
      continue;
    }
    if (!r.skipElement()) return false;
  }
}

}  // namespace

Result<WorkbookReader> WorkbookReader::open(const std::string& path) {
  auto pkg = Package::open(path);
  if (!pkg.ok()) return pkg.error();
  return fromPackage(std::move(*pkg));
}

Result<WorkbookReader> WorkbookReader::fromPackage(Package pkg) {
  auto index = indexZipEntries(pkg);
  if (!index.ok()) return index.error();
  // The index holds its own strings and positions in the entry list, not pointers into the
  // package, so it stays right when the package moves.
  return fromIndexed(std::move(pkg), std::move(*index));
}

// Follows the package's links: the package relationships name the workbook part, and that part's
// relationships name the sheets' parts and the shared strings. Shared strings are loaded here, but
// a worksheet part is only looked up by name and is not read until visitCells asks for it.
Result<WorkbookReader> WorkbookReader::fromIndexed(Package pkg, EntryIndex index) {
  WorkbookReader wb(std::move(pkg));
  wb.index_ = std::move(index);

  // Kept when no internal officeDocument relationship is found; otherwise the first such
  // relationship decides.
  std::string workbookPart = "xl/workbook.xml";
  auto packageRels = relationshipsOf(wb.pkg_, wb.index_, "");
  if (!packageRels.ok()) return packageRels.error();
  for (const Relationship& r : *packageRels) {
    if (hasRelType(r.Type, "officeDocument") && targetModeOf(r.TargetMode) == TargetMode::Internal) {
      workbookPart = resolvePartName("", r.Target);
      break;
    }
  }
  auto workbookBytes = readPart(wb.pkg_, wb.index_, workbookPart);
  if (!workbookBytes.ok()) return workbookBytes.error();
  auto rels = relationshipsOf(wb.pkg_, wb.index_, workbookPart);
  if (!rels.ok()) return rels.error();
  const std::string base = partDirectory(workbookPart);
  std::map<std::string, std::string> targets;
  std::string sharedStringsPart;
  for (const Relationship& r : *rels) {
    if (targetModeOf(r.TargetMode) != TargetMode::Internal) continue;
    // emplace keeps the first target when an Id is repeated.
    targets.emplace(r.Id, resolvePartName(base, r.Target));
    if (sharedStringsPart.empty() && hasRelType(r.Type, "sharedStrings")) {
      sharedStringsPart = resolvePartName(base, r.Target);
    }
  }
  {
    XMLReader r(*workbookBytes);
    while (true) {
      const XMLReader::Kind k = r.next();
      if (k == XMLReader::Failed) return readerError(r, workbookPart);
      if (k == XMLReader::Done) break;
      if (k != XMLReader::Start) continue;
      if (r.depth() == 1 || (r.depth() == 2 && r.local() == "sheets")) continue;
      if (r.depth() == 3 && r.local() == "sheet") {
        // Sheets are held to the same bound as archive entries: the 10000th is taken, the next one
        // fails.
        if (wb.sheetNames_.size() == kMaxEntries) {
          return errorf("decode %s: the workbook lists more than %d sheets; the package cannot be read safely",
                        workbookPart, kMaxEntries);
        }
        wb.sheetNames_.push_back(unescapeCellText(r.attr("name")));
        auto it = targets.find(std::string(r.attr("id")));
        // Both lists grow together, so one position serves for a sheet's name and its part. A
        // sheet whose relationship is absent or external stays listed with an empty part, which
        // visitCells reports when that sheet is read.
        wb.sheetParts_.push_back(it == targets.end() ? std::string() : it->second);
      }
      if (!r.skipElement()) return readerError(r, workbookPart);
    }
  }
  // The workbook XML is no longer needed, and is given up before the shared strings, which can be
  // large, are loaded. clear() alone would keep the capacity.
  workbookBytes->clear();
  workbookBytes->shrink_to_fit();
  // A relationship to a part the package lacks is treated as no shared strings at all; cells that
  // refer to one then have empty text.
  if (!sharedStringsPart.empty() && wb.index_.count(sharedStringsPart) != 0) {
    auto sst = readPart(wb.pkg_, wb.index_, sharedStringsPart);
    if (!sst.ok()) return sst.error();
    XMLReader r(*sst);
    std::string scratch;
    while (true) {
      const XMLReader::Kind k = r.next();
      if (k == XMLReader::Failed) return readerError(r, sharedStringsPart);
      if (k == XMLReader::Done) break;
      if (k != XMLReader::Start || r.depth() == 1) continue;
      if (r.depth() == 2 && r.local() == "si") {
        if (!appendStringItem(r, wb.sharedText_, scratch)) return readerError(r, sharedStringsPart);
        // All strings lie end to end in sharedText_, and only the end of each is kept. "ab", ""
        // and "c" give the text "abc" and the ends 2, 2, 3. An empty item still needs its entry,
        // or the later indexes would shift.
        wb.sharedEnds_.push_back(uint32_t(wb.sharedText_.size()));
      } else if (!r.skipElement()) {
        return readerError(r, sharedStringsPart);
      }
    }
    wb.sharedText_.shrink_to_fit();
    wb.sharedEnds_.shrink_to_fit();
  }
  return wb;
}

// The index must be below sharedEnds_.size(). With the ends 2, 2, 3, item 1 starts at 2 with
// length 0 and item 2 starts at 2 with length 1. The view points into sharedText_ and is valid
// only as long as that is.
std::string_view WorkbookReader::sharedString(size_t i) const {
  const size_t start = i == 0 ? 0 : sharedEnds_[i - 1];
  return std::string_view(sharedText_).substr(start, sharedEnds_[i] - start);
}

Result<std::vector<CellValue>> WorkbookReader::cells(std::string_view sheet) const {
  // The list's size stands for "not found yet". An exact match is looked for through the whole
  // list before case is ignored, so with sheets "data" and "Data", asking for "Data" gives the
  // second.
  size_t which = sheetNames_.size();
  for (size_t i = 0; i < sheetNames_.size() && which == sheetNames_.size(); ++i) {
    if (sheetNames_[i] == sheet) which = i;
  }
  const std::string wanted = unicode::toLower(sheet);
  for (size_t i = 0; i < sheetNames_.size() && which == sheetNames_.size(); ++i) {
    if (unicode::toLower(sheetNames_[i]) == wanted) which = i;
  }
  if (which == sheetNames_.size()) return errorf("sheet %s does not exist", sheet);
  std::vector<CellValue> out;
  Error e = visitCells(which, [&](const CellView& c) {
    // The texts are copied because the view's buffers are reused for the next cell.
    out.push_back({c.col, c.row, std::string(c.text), std::string(c.formula)});
    return Error();
  });
  if (e) return e;
  return out;
}

// Reads the worksheet part afresh on each call and walks it at least twice: first to find places
// listed more than once, then to hand each kept cell to `visit` in document order. The views in a
// CellView hold only during that call. An error from `visit` ends the walk and is returned as it
// is.
Error WorkbookReader::visitCells(size_t which, const CellVisitor& visit, std::vector<std::string>* warnings) const {
  if (which >= sheetNames_.size()) return errorf("sheet #%d does not exist", which);
  const std::string& sheet = sheetNames_[which];
  if (sheetParts_[which].empty()) return errorf("sheet %s has no worksheet part", sheet);
  const std::string& part = sheetParts_[which];
  auto bytes = readPart(pkg_, index_, part);
  if (!bytes.ok()) return bytes.error();

  size_t warned = 0;
  auto warn = [&](std::string text) {
    if (warnings == nullptr) return;
    if (warned < kMaxSheetWarnings) warnings->push_back(std::move(text));
    // Counts the warnings that are not kept too, so that the last line can say how many there
    // were.
    ++warned;
  };

  // The places the cells name, to find those listed twice. Cells written in
  // order (as every writer does) cannot repeat, and one walk with nothing
  // kept shows it; otherwise a second walk lists the places, in a list
  // sized by the first.
  std::vector<uint64_t> repeated;
  {
    size_t count = 0;
    uint64_t last = 0;
    bool ascending = true;
    XMLReader r(*bytes);
    const bool ok = walkCells(r, [&](XMLReader& rd, int64_t col, int64_t row, std::optional<std::string_view>) {
      if (col != 0) {
        const uint64_t key = positionKey(col, row);
        // Equal keys count as out of order, which catches a place listed twice in a row.
        if (count != 0 && key <= last) ascending = false;
        last = key;
        ++count;
      }
      return rd.skipElement();
    });
    if (!ok) return readerError(r, part);
    if (!ascending) {
      std::vector<uint64_t> places;
      places.reserve(count);
      XMLReader again(*bytes);
      // The result needs no check: the same bytes have just been walked to the end without an
      // error.
      walkCells(again, [&](XMLReader& rd, int64_t col, int64_t row, std::optional<std::string_view>) {
        if (col != 0) places.push_back(positionKey(col, row));
        return rd.skipElement();
      });
      std::sort(places.begin(), places.end());
      for (size_t i = 1; i < places.size(); ++i) {
        // Equal places are neighbours after sorting. Of 5, 5, 5, 9 both later 5s match the one
        // before, and the test of back() lets 5 in just once. The result stays sorted, as the
        // binary search below needs.
        if (places[i] == places[i - 1] && (repeated.empty() || repeated.back() != places[i])) {
          repeated.push_back(places[i]);
        }
      }
    }
  }
  std::vector<bool> seenRepeated(repeated.size(), false);

  // Second pass: the cells' contents.
  std::map<std::string, std::string> sharedFormulas;  // si -> master formula text
  std::string value, formula, inlineText, scratch;
  Error stop;
  XMLReader r(*bytes);
  const bool ok = walkCells(r, [&](XMLReader& rd, int64_t col, int64_t row, std::optional<std::string_view> ref) {
    if (col == 0) {
      if (ref) {
        warn(sprintf("sheet %s: cell reference %q names no cell of the sheet (A1 to XFD1048576); the cell is left out",
                     sheet, std::string(*ref)));
      } else {
        warn(sprintf("sheet %s: a cell without a reference falls past the sheet's last column or row; it is left out",
                     sheet));
      }
      return rd.skipElement();
    }
    if (!repeated.empty()) {
      auto it = std::lower_bound(repeated.begin(), repeated.end(), positionKey(col, row));
      if (it != repeated.end() && *it == positionKey(col, row)) {
        const size_t at = size_t(it - repeated.begin());
        if (seenRepeated[at]) {
          warn(sprintf("sheet %s: cell %s is listed more than once; only its first entry is read", sheet,
                       coordinatesToCellName(col, row)));
          return rd.skipElement();
        }
        // Set at the first entry, in document order, so each later one is skipped with a warning
        // whatever it holds.
        seenRepeated[at] = true;
      }
    }
    const std::string type(rd.attr("t"));
    const int depth = rd.depth();
    bool haveValue = false, haveInline = false, haveFormula = false;
    std::string formulaType, formulaSI;
    // The buffers are shared by all cells to save allocations. Without the clearing, a cell
    // lacking <v> or <f> would show the content of an earlier one.
    value.clear();
    formula.clear();
    inlineText.clear();
    while (true) {
      const XMLReader::Kind k = rd.next();
      if (k == XMLReader::Failed || k == XMLReader::Done) return false;
      if (k == XMLReader::End && rd.depth() == depth) break;
      if (k != XMLReader::Start) continue;
      const std::string_view local = rd.local();
      // The first <is>, <v> and <f> count; a second one falls through to the skip below. Other
      // elements are skipped whole, so these three are only met as direct children of the cell.
      if (local == "is" && !haveInline) {
        haveInline = true;
        if (!appendStringItem(rd, inlineText, scratch)) return false;
      } else if (local == "v" && !haveValue) {
        haveValue = true;
        if (!rd.readElementText(value)) return false;
      } else if (local == "f" && !haveFormula) {
        haveFormula = true;
        // The attributes are taken before readElementText moves the reader off the start tag.
        formulaType = rd.attr("t");
        formulaSI = rd.attr("si");
        if (!rd.readElementText(formula)) return false;
      } else if (!rd.skipElement()) {
        return false;
      }
    }
    CellView cell;
    cell.col = col;
    cell.row = row;
    if (type == "inlineStr") {
      cell.text = inlineText;
    } else if (type == "s") {
      auto idx = parseIndex(value);
      // An index that is unreadable, negative or past the last string leaves the text empty and is
      // not an error.
      if (idx && *idx >= 0 && size_t(*idx) < sharedEnds_.size()) cell.text = sharedString(size_t(*idx));
    } else {
      // Other types give the text of <v> as written, without conversion.
      cell.text = value;
    }
    if (haveFormula && formulaType == "shared") {
      // The cell that carries the text defines the formula for its si, and later cells with an
      // empty <f> take it over. The text is not shifted to their place: if C1 defines "A1+B1", a
      // C2 sharing it is also given "A1+B1".
      if (!formula.empty()) {
        sharedFormulas[formulaSI] = formula;
      } else if (auto it = sharedFormulas.find(formulaSI); it != sharedFormulas.end()) {
        formula = it->second;
      }
    }
    cell.formula = formula;
    stop = visit(cell);
    return !stop;
  });
  // Tested before `ok`, which is false in this case too; otherwise the visitor's error would be
  // reported as a broken document.
  if (stop) return stop;
  if (!ok) return readerError(r, part);
  // One closing line stands for the warnings past the cap, so the list grows by at most
  // kMaxSheetWarnings + 1 per call.
  if (warnings != nullptr && warned > kMaxSheetWarnings) {
    warnings->push_back(sprintf("sheet %s: %d more cells left out or listed again", sheet, warned - kMaxSheetWarnings));
  }
  return Error();
}

}  // namespace tv::xlsx
