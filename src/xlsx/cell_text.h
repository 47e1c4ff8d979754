// Texts as spreadsheet parts store them (cell texts, and the names of
// sheets in the workbook part and in a pivot cache's source): a character
// that XML cannot carry, and a carriage return (which XML readers turn into
// a line feed), is written as _xHHHH_, its UTF-16 code unit in hexadecimal;
// an underscore that would otherwise begin such an escape is written
// _x005F_. Readers undo both. Formulas are read and written as they stand.
#pragma once

#include <string>
#include <string_view>

namespace tv::xlsx {

// The stored form of a text (before the XML escapes of &, < and >). Bytes
// that are not UTF-8 are left as they are.
std::string escapeCellText(std::string_view text);
// The text of a stored form. An escape of a lone surrogate half stays as
// written.
std::string unescapeCellText(std::string_view stored);

}  // namespace tv::xlsx
