// Tab-aligned text tables: cells end with a tab, lines with a newline; the
// cells of one column are padded with blanks to the widest cell of their
// column block (consecutive lines that have a cell in that column) plus two
// blanks. The text after a line's last tab is not aligned. Widths count
// characters (code points), so Chinese text lines up by character count.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

class TabWriter {
 public:
  // Buffers text; nothing is written until flush.
  void write(std::string_view text);
  TabWriter& operator<<(std::string_view text) {
    write(text);
    return *this;
  }

  // Formats everything written so far, returns it and starts over.
  std::string flush();
  // The same, writing the result to `out`.
  void flushTo(std::ostream& out);

 private:
  struct Cell {
    std::string text;
    size_t width = 0;  // in code points
  };
  using Line = std::vector<Cell>;

  void format(std::string& out, size_t line0, size_t line1);
  void writeLines(std::string& out, size_t line0, size_t line1);

  std::string buf_;
  std::vector<Line> lines_;
  std::vector<size_t> widths_;
};

}  // namespace tv
