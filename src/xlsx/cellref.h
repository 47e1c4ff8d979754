// A1 cell names and column letters: columns 1 to 16,384 (A to XFD), rows 1
// to 1,048,576. Names are read in either case with optional "$" anchors and
// written in upper case without anchors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::xlsx {

inline constexpr int64_t kMaxColumns = 16384;
inline constexpr int64_t kMaxRows = 1048576;

struct CellCoords {
  int64_t col = 0;
  int64_t row = 0;
};

// The coordinates of a cell name such as B3, $b$3 or xfd1048576; nullopt for
// anything else (no letters, no row, row 0, leading or trailing junk, out of
// range).
std::optional<CellCoords> cellNameToCoordinates(std::string_view name);

// "B3" for (2, 3); "" when either number is out of range.
std::string coordinatesToCellName(int64_t col, int64_t row);

// "A" for 1, "XFD" for 16,384; "" when out of range.
std::string columnNumberToName(int64_t col);

// 1 for "A" (either case); nullopt for anything but 1 to 3 letters within
// range.
std::optional<int64_t> columnNameToNumber(std::string_view name);

}  // namespace tv::xlsx
