// A pull reader over the bytes of one XML part: start tags with their
// attributes, end tags and texts, one at a time, with no tree kept, so a
// large part (a dense worksheet, a big shared-string table) is walked in
// memory proportional to the deepest element, not to the part. It follows
// the rules of parseXML: a document that declares a DTD is refused, only the
// five predefined entities and character references are replaced, line
// breaks in texts read as "\n" and white space in attribute values as
// blanks. Namespace prefixes are resolved on demand from the declarations in
// scope.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tv::xlsx {

// Elements nest at most this deep and carry at most this many attributes;
// other parts are refused.
inline constexpr int kMaxXMLDepth = 256;
inline constexpr size_t kMaxXMLAttributes = 1024;

class XMLReader {
 public:
  enum Kind { Start, End, Text, Done, Failed };

  // The bytes must outlive the reader.
  explicit XMLReader(std::string_view doc);

  // The next token. A self-closing element gives Start and then End. Done
  // after the root element closed (and only comments or processing
  // instructions followed); Failed with error() on malformed XML.
  Kind next();
  const Error& error() const { return err_; }

  // Start and End: the qualified and the local name of the element, and its
  // depth (the root is 1).
  std::string_view name() const { return name_; }
  std::string_view local() const;
  int depth() const { return depth_; }

  // Start: the attributes as written, namespace declarations included; the
  // values have their references replaced.
  struct Attr {
    std::string_view name;
    std::string_view value;
  };
  const std::vector<Attr>& attributes() const { return attrs_; }
  // The first attribute (namespace declarations aside) with this local name;
  // `found` tells an absent attribute from an empty one.
  std::string_view attr(std::string_view local, bool* found = nullptr) const;
  // The namespace URI of the current element ("" for none; an undeclared
  // prefix resolves to the prefix itself).
  std::string_view namespaceURI() const;
  // The namespace URI that a prefix stands for at the current element (""
  // for no prefix and no default namespace; an undeclared prefix resolves
  // to itself).
  std::string_view resolvePrefix(std::string_view prefix) const;

  // Text: the text with references replaced (a CDATA section as written).
  std::string_view text() const { return text_; }

  // After Start: skips the element's content; the next token is the one
  // after its End. Returns false (with error()) on malformed XML.
  bool skipElement();
  // After Start: the element's texts joined, its child elements' texts
  // included; the reader stands after its End. False on malformed XML.
  bool readElementText(std::string& out);

 private:
  Kind fail(std::string_view what);
  // fail() with the position set to `at` (the line the error names); false.
  bool failAt(size_t at, std::string_view what);
  // After Start: reads on to the element's End, adding its texts to `out`
  // when it is given.
  bool readToEnd(std::string* out);
  bool parseStartTag();
  bool parseEndTag();
  bool skipMarkup();  // comment, processing instruction, CDATA, DOCTYPE
  bool readText();

  struct Decl {
    int depth;
    std::string_view prefix;
    std::string uri;
  };

  std::string_view doc_;
  size_t pos_ = 0;
  Error err_;
  std::string_view name_;
  int depth_ = 0;
  bool pendingEnd_ = false;  // a self-closing element still owes its End
  bool rootSeen_ = false;
  bool done_ = false;
  std::vector<std::string_view> open_;  // names of the open elements
  std::vector<Attr> attrs_;
  std::vector<std::string> attrBuf_;  // decoded values that differ from the source
  std::vector<Decl> decls_;
  std::string_view text_;
  std::string textBuf_;
};

}  // namespace tv::xlsx
