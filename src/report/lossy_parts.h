// The worksheet phrases of the lossy-part scan: parts and settings of a
// worksheet that the workbook model cannot express (feature probes, sheet
// views, thick borders, sheet properties, unknown top-level elements).
// Attribute values are compared with the ECMA-376 schema defaults, skipping
// the ignored attributes of each element.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "report/package_checks.h"
#include "xlsx/xml.h"

namespace tv::report {

struct xmlWorksheetScan;

// The 40 worksheet elements that are known (any other direct child of the
// worksheet root is unknown).
const std::set<std::string>& knownWorksheetElements();

// The defaults of sheetView and sheetPr attributes.
const std::map<std::string, std::string>& sheetViewDefaults();
const std::map<std::string, std::string>& sheetPrDefaults();

// The local names (byte order, one per attribute) of the attributes that are
// not ignored and either have no default or differ from it after
// normalizeXMLBool on both sides.
std::vector<std::string> nonDefaultAttrs(const xmlAnyAttrs& attributes, const std::set<std::string>& ignored,
                                         const std::map<std::string, std::string>& defaults);

// The direct children of the root that are unknown, or known but in a
// foreign namespace ("%s (foreign namespace %s)"); distinct, byte order.
// The first form parses the bytes and returns the parser's error.
Result<std::vector<std::string>> unknownTopLevelElements(std::string_view xml, const std::set<std::string>& known);
std::vector<std::string> unknownTopLevelElements(const pugi::xml_node& root, const std::set<std::string>& known);
// The note of one direct child of the root with this local name and
// namespace; nothing when it is known and in its own namespace.
std::optional<std::string> topLevelElementNote(std::string_view local, std::string_view space,
                                               const std::set<std::string>& known);

// The feature phrases of a worksheet shape: probes, multiple sheet views,
// sheet-view settings, thick borders, sheet properties.
std::vector<std::string> worksheetFeatureProbes(const xmlWorksheetScan& shape);

// The kind of a relationship type when it is known, else the trimmed type
// quoted.
std::string relKindName(std::string_view type);

}  // namespace tv::report
