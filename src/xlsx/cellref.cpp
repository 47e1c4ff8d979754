// A1 conversions.
#include "xlsx/cellref.h"

namespace tv::xlsx {

std::optional<int64_t> columnNameToNumber(std::string_view name) {
  // Three letters are enough for the last column, and the limit keeps the sum small.
  if (name.empty() || name.size() > 3) return std::nullopt;
  int64_t col = 0;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return std::nullopt;
    // Letters count from 1, as there is no zero digit: XFD is 24*676 + 6*26 + 4 = 16384.
    col = col * 26 + (c - 'A' + 1);
  }
  if (col > kMaxColumns) return std::nullopt;
  return col;
}

std::string columnNumberToName(int64_t col) {
  if (col < 1 || col > kMaxColumns) return "";
  std::string out;
  while (col > 0) {
    // Subtracting 1 first makes Z a digit of its own. For 28, 27 % 26 gives B and 27 / 26 leaves
    // 1, which gives A, so the name is AB.
    int64_t rem = (col - 1) % 26;
    out.insert(out.begin(), char('A' + rem));
    col = (col - 1) / 26;
  }
  return out;
}

std::optional<CellCoords> cellNameToCoordinates(std::string_view name) {
  size_t i = 0;
  if (i < name.size() && name[i] == '$') ++i;
  size_t lettersStart = i;
  while (i < name.size() && ((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z'))) ++i;
  std::string_view letters = name.substr(lettersStart, i - lettersStart);
  if (i < name.size() && name[i] == '$') ++i;
  size_t digitsStart = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  std::string_view digits = name.substr(digitsStart, i - digitsStart);
  // Leftover characters mean junk, as in B3x. Missing letters are refused by columnNameToNumber.
  if (i != name.size() || digits.empty()) return std::nullopt;
  auto col = columnNameToNumber(letters);
  if (!col) return std::nullopt;
  int64_t row = 0;
  for (char c : digits) {
    row = row * 10 + (c - '0');
    // Checked after each digit, so a long run of digits cannot overflow. Leading zeros are
    // accepted.
    if (row > kMaxRows) return std::nullopt;
  }
  if (row < 1) return std::nullopt;
  return CellCoords{*col, row};
}

std::string coordinatesToCellName(int64_t col, int64_t row) {
  if (row < 1 || row > kMaxRows) return "";
  std::string letters = columnNumberToName(col);
  if (letters.empty()) return "";
  return letters + std::to_string(row);
}

}  // namespace tv::xlsx
