// The tab-aligned table writer: splits the buffered text into lines and
// cells, then sizes each column block recursively, left to right.
#include "base/tabwriter.h"

#include "base/unicode.h"

namespace tv {

namespace {
constexpr size_t kMinWidth = 0;
constexpr size_t kPadding = 2;
}  // namespace

void TabWriter::write(std::string_view text) { buf_.append(text); }

void TabWriter::format(std::string& out, size_t line0, size_t line1) {
  size_t column = widths_.size();
  for (size_t cur = line0; cur < line1; ++cur) {
    if (column + 1 >= lines_[cur].size()) continue;
    // This line has a cell in the column: print the lines before it, then
    // find the end of the block of lines that have one too.
    writeLines(out, line0, cur);
    line0 = cur;
    size_t width = kMinWidth;
    for (; cur < line1; ++cur) {
      const Line& line = lines_[cur];
      if (column + 1 >= line.size()) break;
      width = std::max(width, line[column].width + kPadding);
    }
    widths_.push_back(width);
    format(out, line0, cur);
    widths_.pop_back();
    line0 = cur;
    if (cur == line1) break;
  }
  writeLines(out, line0, line1);
}

void TabWriter::writeLines(std::string& out, size_t line0, size_t line1) {
  for (size_t i = line0; i < line1; ++i) {
    const Line& line = lines_[i];
    for (size_t j = 0; j < line.size(); ++j) {
      const Cell& c = line[j];
      out += c.text;
      if (j < widths_.size() && widths_[j] > c.width) out.append(widths_[j] - c.width, ' ');
    }
    if (i + 1 < lines_.size()) out.push_back('\n');
  }
}

std::string TabWriter::flush() {
  lines_.clear();
  lines_.emplace_back();
  size_t start = 0;
  for (size_t i = 0; i < buf_.size(); ++i) {
    char c = buf_[i];
    if (c != '\t' && c != '\n') continue;
    std::string text = buf_.substr(start, i - start);
    size_t width = unicode::runeCount(text);
    lines_.back().push_back(Cell{std::move(text), width});
    start = i + 1;
    if (c == '\n') lines_.emplace_back();
  }
  if (start < buf_.size()) {
    std::string text = buf_.substr(start);
    size_t width = unicode::runeCount(text);
    lines_.back().push_back(Cell{std::move(text), width});
  }
  std::string out;
  out.reserve(buf_.size() + buf_.size() / 2);
  widths_.clear();
  format(out, 0, lines_.size());
  buf_.clear();
  lines_.clear();
  return out;
}

void TabWriter::flushTo(std::ostream& out) { out << flush(); }

}  // namespace tv
