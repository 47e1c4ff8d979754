// Reading a workbook's contents: its sheet names in workbook order and, per
// sheet, every cell with its text and formula. The workbook part is found
// through the package's office-document relationship, the worksheets and the
// shared-string table through the workbook's relationships.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "xlsx/package.h"

namespace tv::xlsx {

// One cell of a sheet. `text` is what the cell holds as text: the string of
// a shared or inline string (rich runs joined, phonetic runs left out), else
// the stored value as written (numbers are not formatted). `formula` is the
// formula text as written; a follower of a shared formula carries its
// master's text unshifted.
struct CellValue {
  int64_t col = 0;
  int64_t row = 0;
  std::string text;
  std::string formula;
};

// A cell as the reader walks it: the texts point into the reader's buffers
// and hold only until the visitor returns.
struct CellView {
  int64_t col = 0;
  int64_t row = 0;
  std::string_view text;
  std::string_view formula;
};
// Returning an error stops the walk with that error.
using CellVisitor = std::function<Error(const CellView&)>;

// At most this many warnings are listed per sheet; the rest are counted in a
// last one.
inline constexpr size_t kMaxSheetWarnings = 20;

class WorkbookReader {
 public:
  // Opens the package and reads the workbook part and the shared strings.
  // Failures: the ZIP reader's text, the entry index's, "xlsx part %s not
  // found", "decode %s: %w" for a part that is not XML.
  static Result<WorkbookReader> open(const std::string& path);
  static Result<WorkbookReader> fromPackage(Package pkg);

  // The package is indexed once; `fromIndexed` takes an index already built
  // with indexZipEntries.
  static Result<WorkbookReader> fromIndexed(Package pkg, EntryIndex index);

  const std::vector<std::string>& sheetNames() const { return sheetNames_; }
  const Package& package() const { return pkg_; }
  const EntryIndex& entryIndex() const { return index_; }
  // The worksheet part of the sheet at this position ("" when its
  // relationship is missing).
  const std::string& sheetPart(size_t sheet) const { return sheetParts_[sheet]; }
  // The shared-string items: their number and the text of one (rich runs
  // joined, phonetic runs left out).
  size_t sharedStringCount() const { return sharedEnds_.size(); }
  std::string_view sharedString(size_t i) const;

  // The cells of the sheet (the sheet of exactly that name, else the first
  // whose name matches without regard to letter case), in document order;
  // "sheet %s does not exist" for an unknown name. Cells that name no place
  // on the sheet are left out and a repeated cell is read once, as
  // visitCells does.
  Result<std::vector<CellValue>> cells(std::string_view sheet) const;

  // Walks the cells of the sheet at this position of sheetNames(), in
  // document order, without keeping them. A cell whose reference names no
  // place on the sheet (A0, XFD1048577, a name that does not read) and one
  // whose implied place falls past the sheet's edge are left out; a cell
  // listed again is read at its first entry only. Each of these adds a
  // warning naming the sheet and the cell.
  Error visitCells(size_t sheet, const CellVisitor& visit, std::vector<std::string>* warnings = nullptr) const;

 private:
  WorkbookReader(Package pkg) : pkg_(std::move(pkg)) {}

  Package pkg_;
  EntryIndex index_;
  std::vector<std::string> sheetNames_;
  std::vector<std::string> sheetParts_;  // part name per sheet ("" when the relationship is missing)
  // The shared strings, end to end, and where each ends: one buffer rather
  // than a string per item, so a large table costs little more than its text.
  std::string sharedText_;
  std::vector<uint32_t> sharedEnds_;
};

}  // namespace tv::xlsx
