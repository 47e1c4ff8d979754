// XML helpers that the files of an edited template base share: its part
// readers, its sheets, its styles, its structural edit and its save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "report/workbook.h"
#include "xlsx/xml.h"

namespace tv::report::basexml {

// The children of a worksheet in schema order.
const std::vector<std::string_view>& worksheetOrder();
// The children of a style sheet in schema order.
const std::vector<std::string_view>& stylesOrder();

// Sets the relationship id on `element` under the prefix that `root`
// declares for relationships; where it declares none, the element declares
// "r" itself.
void setRelationshipID(pugi::xml_node root, pugi::xml_node element, const std::string& id);
// The namespace prefix of an element with its colon ("x:"), "" when none.
std::string prefixOf(pugi::xml_node n);
// The child with this local name, created before the first later sibling
// of the schema order when absent.
pugi::xml_node orderedChild(pugi::xml_node parent, std::string_view local,
                            const std::vector<std::string_view>& order);
void removeChildren(pugi::xml_node n, std::string_view local);
// The attribute, appended when absent.
pugi::xml_attribute attrOf(pugi::xml_node n, const char* name);
std::string nodeText(pugi::xml_node n);
// Text of a string item (<is> or <si>): its t, else its runs' t, phonetic
// runs left out.
std::string itemText(pugi::xml_node item);
// A part's tree as the package stores it: the declaration, then the tree
// unindented.
std::string serialise(const pugi::xml_document& doc);
// (column, row) of an A1 cell name; "invalid cell name %q" otherwise.
Result<std::pair<int64_t, int64_t>> coords(std::string_view cell);
std::string rectText(const mergeRect& r);
// A cell or range as a rectangle, corners in order; nullopt when it does
// not read.
std::optional<mergeRect> rectOf(std::string_view ref);
// The elements below n whose local name is one of `locals`, in document
// order; the walk does not go inside them.
std::vector<pugi::xml_node> elementsBelow(pugi::xml_node n, const std::vector<std::string_view>& locals);

}  // namespace tv::report::basexml
