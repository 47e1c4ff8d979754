// pugixml parsing without DTDs, and namespace resolution.
#include "xlsx/xml.h"

#include <cstring>

#include "base/format.h"
#include "xlsx/xml_stream.h"

namespace tv::xlsx {

// Turns the bytes of a part into a pugixml tree and answers questions about the names in it.
// Parsing happens in place: the tree's names and values point into the text the document owns, so
// both live in one heap object that keeps its address. The tree is handed out after the doctype
// and depth checks have passed; the lookups then compare local names, and the namespace functions
// climb from an element to the nearest matching declaration. Nothing is cached, so each lookup
// walks the tree again.
Result<XMLDocument> parseXML(std::string&& bytes) {
  auto doc = std::make_unique<ParsedXML>();
  doc->text = std::move(bytes);
  // Keep a text node that is only white space when it is an element's only
  // child (<t> </t> is a blank, not an empty text); ask for the doctype so
  // that its presence can be refused.
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype;
  pugi::xml_parse_result res = doc->load_buffer_inplace(doc->text.data(), doc->text.size(), options);
  if (!res) {
    size_t line = 1;
    const size_t end = std::min<size_t>(size_t(res.offset), doc->text.size());
    for (size_t i = 0; i < end; ++i) {
      if (doc->text[i] == '\n') ++line;
    }
    return errorf("XML syntax error on line %d: %s", line, std::string(res.description()));
  }
  for (pugi::xml_node n = doc->first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_doctype) {
      return Error::New("XML document declares a DTD, which package parts may not carry");
    }
  }
  // The tree is walked recursively in places; it is held to the pull
  // reader's depth, checked here without recursion.
  int depth = 1;
  for (pugi::xml_node n = doc->first_child(); n;) {
    if (n.type() == pugi::node_element && depth > kMaxXMLDepth) {
      return errorf("elements nest deeper than %d levels", kMaxXMLDepth);
    }
    if (n.first_child()) {
      n = n.first_child();
      ++depth;
      continue;
    }
    // Climbs until a node has a following sibling. For a root a with one child b the walk goes a
    // (depth 1), b (2), back to a (1) and to the document (0), whose parent is the empty node;
    // that ends both loops.
    while (n && !n.next_sibling()) {
      n = n.parent();
      --depth;
    }
    if (n) n = n.next_sibling();
  }
  return doc;
}

// The in-place parser writes into its buffer, so a borrowed text is copied first; the temporary
// string selects the other overload.
Result<XMLDocument> parseXML(std::string_view bytes) { return parseXML(std::string(bytes)); }

pugi::xml_node rootElement(const pugi::xml_document& doc) { return doc.document_element(); }

std::string_view localName(const char* qualifiedName) {
  std::string_view name(qualifiedName);
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

namespace {

std::string resolvePrefix(const pugi::xml_node& from, std::string_view prefix) {
  if (prefix == "xml") return std::string(kNamespaceXML);
  const std::string attr = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
  // The innermost declaration wins, and the climb stops at the document node, which is not an
  // element. An xmlns="" met on the way yields the empty namespace.
  for (pugi::xml_node n = from; n && n.type() == pugi::node_element; n = n.parent()) {
    if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
  }
  return std::string(prefix);
}

std::string_view prefixOf(const char* qualifiedName) {
  std::string_view name(qualifiedName);
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

bool isNamespaceDeclaration(const pugi::xml_attribute& a) {
  std::string_view name(a.name());
  return name == "xmlns" || name.rfind("xmlns:", 0) == 0;
}

}  // namespace

std::string namespaceURI(const pugi::xml_node& element) { return resolvePrefix(element, prefixOf(element.name())); }

std::string attributeNamespace(const pugi::xml_node& owner, const pugi::xml_attribute& a) {
  std::string_view prefix = prefixOf(a.name());
  // Returns before the lookup, since a default xmlns covers unprefixed elements but not
  // attributes.
  if (prefix.empty()) return "";
  return resolvePrefix(owner, prefix);
}

std::vector<XMLAttr> attributesOf(const pugi::xml_node& element) {
  std::vector<XMLAttr> out;
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    if (isNamespaceDeclaration(a)) continue;
    out.push_back({attributeNamespace(element, a), std::string(localName(a)), a.value()});
  }
  return out;
}

pugi::xml_attribute attributeByLocal(const pugi::xml_node& element, std::string_view local) {
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    // Without the first test a search for "r" would hit xmlns:r, whose local name is also "r".
    if (!isNamespaceDeclaration(a) && localName(a) == local) return a;
  }
  return {};
}

std::vector<pugi::xml_node> childrenByLocal(const pugi::xml_node& parent, std::string_view local) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    // The type test passes over processing instructions, which carry names too.
    if (c.type() == pugi::node_element && localName(c) == local) out.push_back(c);
  }
  return out;
}

pugi::xml_node childByLocal(const pugi::xml_node& parent, std::string_view local) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && localName(c) == local) return c;
  }
  return {};
}

}  // namespace tv::xlsx
