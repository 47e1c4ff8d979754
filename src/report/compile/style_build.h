// Style building: a style object of the workbook model turned into a cell
// style of the writer, registered once per distinct style, and the readers
// of the single keys (font, colours, underline, borders) that every writer
// of styles shares. Values of another type than a key expects are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "report/workbook.h"
#include "xlsx/workbook_writer.h"

namespace tv::report {

// Styles one cell; nothing for an empty style object.
Error applyStyle(xlsx::WorkbookWriter& book, xlsx::SheetWriter& sheet, std::string_view cell, const json::Object& style);
// Builds and registers the style; errors: an alignment outside its list.
Result<int64_t> newStyleID(xlsx::WorkbookWriter& book, const json::Object& style);

std::optional<xlsx::FontSpec> styleFont(const json::Object& style);
// "single" for true or the text single, "double" for the text double, else "".
std::string underlineValue(const json::Value* value);
// Six or eight characters after an optional "#", upper-cased; "" otherwise.
std::string colorValue(const json::Value* value);
// The line style number and colour of a border object; nullopt when the
// value is no object or names an unknown line style.
std::optional<std::pair<int, std::string>> borderSpecValue(const json::Value* value);
std::vector<xlsx::BorderSpec> styleBorders(const json::Object& style);

// A warning for each colour of an operation's style that is no colour a
// style reads ("red", "#FFF"), giving the "#RRGGBB" to write for a colour
// given by name: "sheet %s operation[%d]: fontColor "red" names a colour,
// which a style does not read; write "#FF0000"".
std::vector<std::string> styleColorWarnings(const Workbook& workbook);

}  // namespace tv::report
