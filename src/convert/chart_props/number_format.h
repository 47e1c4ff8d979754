// Number formats of chart value axes: the stored definition (`formatDefn`)
// derived from the format description that scripts write (`format`), with
// its spreadsheet-style format code. Pure functions; nothing here fails.
//
// A format description holds formatType ("NUMBER", "PERCENTAGE",
// "CURRENCY" or "ADVANCED", any case, surrounding blanks ignored),
// decimalPlaces, useThousandsSeparator, prefixUnit ("k", "K", "M", "万",
// "亿", "auto" or anything else), showPrefixUnit, customFormat,
// currencySymbol, prefix, suffix, divideDataBy and suffixSizePercent; a key
// of the wrong kind counts as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json/json.h"

namespace tv::convert {

// Gives `formatDefn` to each of props.axes' baseAxis, mainAxis and
// secondaryAxis that has a `format` key and no `formatDefn` key (null when
// the format is not an object). Other axes and stored definitions stay.
void normalizeChartAxisFormats(json::Object& props);

// The definition of a description (the ten keys suffix, divideDataBy,
// decimalPlaces, suffixSizePercent, prefix, specifier, locale, prefixUnit,
// isAuto, excelFormat), or null for an absent description, an unknown type,
// or no type and no suffix.
json::Value convertChartNumberFormat(const json::Object* format);

// A deep copy of the description with the defaults of its type added where
// the key is absent.
json::Object normalizeChartNumberFormatDefaults(const json::Object& format);

// The spreadsheet-style format code of a description (a text), or null for
// an unknown type. Reads the description as given (no defaults added).
json::Value convertChartExcelNumberFormat(const json::Object& format);

// The integer under key when it is present, not null and integral.
std::optional<int64_t> optionalInt(const json::Object& obj, std::string_view key);

}  // namespace tv::convert
