// XML parts of a package, parsed with pugixml into a tree. Documents that
// declare a DTD are refused (package parts never carry one), and no entity
// beyond the five predefined ones and character references is expanded, so
// nothing in a part can make the parser fetch or multiply content.
// Namespace prefixes are resolved on demand from the xmlns declarations in
// scope.
#pragma once

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tv::xlsx {

inline constexpr std::string_view kNamespaceXML = "http://www.w3.org/XML/1998/namespace";

// A parsed part with the text its tree points into.
struct ParsedXML : pugi::xml_document {
  std::string text;
};
using XMLDocument = std::unique_ptr<ParsedXML>;

// Parses one part. Errors read like "XML syntax error on line 3: Error
// parsing start element tag", "XML document declares a DTD, which package
// parts may not carry" or "elements nest deeper than 256 levels" (the pull
// reader's bound, so no walk over a tree can recurse deeper). The second
// form parses the text in place.
Result<XMLDocument> parseXML(std::string_view bytes);
Result<XMLDocument> parseXML(std::string&& bytes);
inline Result<XMLDocument> parseXML(const char* bytes) { return parseXML(std::string_view(bytes)); }

// The root element of a parsed document (empty when there is none).
pugi::xml_node rootElement(const pugi::xml_document& doc);

// The name without its namespace prefix.
std::string_view localName(const char* qualifiedName);
inline std::string_view localName(const pugi::xml_node& n) { return localName(n.name()); }
inline std::string_view localName(const pugi::xml_attribute& a) { return localName(a.name()); }

// The namespace URI of an element or of an attribute of `owner` (empty for
// no namespace; an unprefixed attribute has none). An undeclared prefix
// resolves to the prefix itself.
std::string namespaceURI(const pugi::xml_node& element);
std::string attributeNamespace(const pugi::xml_node& owner, const pugi::xml_attribute& a);

// One attribute with its namespace resolved, as written.
struct XMLAttr {
  std::string space;
  std::string local;
  std::string value;
};
// Every attribute of the element in document order, namespace declarations
// (xmlns, xmlns:*) left out.
std::vector<XMLAttr> attributesOf(const pugi::xml_node& element);

// The first attribute with this local name, in any namespace; empty when none.
pugi::xml_attribute attributeByLocal(const pugi::xml_node& element, std::string_view local);

// The direct children of `parent` with this local name, in any namespace.
std::vector<pugi::xml_node> childrenByLocal(const pugi::xml_node& parent, std::string_view local);
// The first such child (empty when none).
pugi::xml_node childByLocal(const pugi::xml_node& parent, std::string_view local);

}  // namespace tv::xlsx
