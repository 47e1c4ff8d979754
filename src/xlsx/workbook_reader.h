// Reading a workbook's contents: its sheet names in workbook order and, per
// sheet, every cell with its text and formula. The workbook part is found
// through the package's office-document relationship, the worksheets and the
// shared-string table through the workbook's relationships.
#pragma once

#include <cstdint>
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

class WorkbookReader {
 public:
  // Opens the package and reads the workbook part and the shared strings.
  // Failures: the ZIP reader's text, the entry index's, "xlsx part %s not
  // found", "decode %s: %w" for a part that is not XML.
  static Result<WorkbookReader> open(const std::string& path);
  static Result<WorkbookReader> fromPackage(Package pkg);

  const std::vector<std::string>& sheetNames() const { return sheetNames_; }

  // The cells of the sheet (its name compared without regard to letter
  // case), in document order; "sheet %s does not exist" for an unknown name.
  Result<std::vector<CellValue>> cells(std::string_view sheet) const;

 private:
  WorkbookReader(Package pkg) : pkg_(std::move(pkg)) {}

  Package pkg_;
  EntryIndex index_;
  std::vector<std::string> sheetNames_;
  std::vector<std::string> sheetParts_;  // part name per sheet ("" when the relationship is missing)
  std::vector<std::string> sharedStrings_;
};

}  // namespace tv::xlsx
