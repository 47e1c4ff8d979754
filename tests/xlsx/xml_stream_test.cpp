// The pull reader of XML parts: tokens with depths and attributes, the
// replaced references and line breaks, namespaces in scope, skipping and
// element texts, and the malformed documents it refuses.
#include <gtest/gtest.h>

#include "xlsx/xml_stream.h"

namespace tv::xlsx {
namespace {

// The tokens of a document, one line each: "<name depth attr=value ...",
// ">name depth" for an end, "'text'" for a text, or the error.
std::string tokens(std::string_view doc) {
  XMLReader r(doc);
  std::string out;
  while (true) {
    switch (r.next()) {
      case XMLReader::Start:
        out += "<" + std::string(r.name()) + " " + std::to_string(r.depth());
        for (const auto& a : r.attributes()) out += " " + std::string(a.name) + "=" + std::string(a.value);
        out += "\n";
        break;
      case XMLReader::End:
        out += ">" + std::string(r.name()) + " " + std::to_string(r.depth()) + "\n";
        break;
      case XMLReader::Text:
        out += "'" + std::string(r.text()) + "'\n";
        break;
      case XMLReader::Done:
        return out;
      case XMLReader::Failed:
        return out + "! " + r.error().message();
    }
  }
}

TEST(XMLReaderTest, Tokens) {
  EXPECT_EQ(tokens("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c --><a x='1' y = \"a&amp;b&#x4E2D;&#20013;&bogus;\">"
                   "t&lt;1<b/><![CDATA[<raw>&amp;]]>\r\nend</a>\n<!-- after -->"),
            "<a 1 x=1 y=a&b中中&bogus;\n'" "t<1" "'\n<b 2\n>b 2\n'<raw>&amp;'\n'\nend'\n>a 1\n");
  // White space in attribute values reads as blanks, a CR LF pair as one.
  EXPECT_EQ(tokens("<a v=\"1\r\n2\t3\n4\"/>"), "<a 1 v=1 2 3 4\n>a 1\n");
}

TEST(XMLReaderTest, RefusesMalformedDocuments) {
  struct Case {
    std::string doc;
    std::string error;
  };
  for (const Case& c : {
           Case{"<a><b></a>", "XML syntax error on line 1: Start-end tags mismatch"},
           Case{"<a>\n<b>", "XML syntax error on line 2: unexpected end of document: element <b> is not closed"},
           Case{"", "XML syntax error on line 1: no document element"},
           Case{"<a x=1/>", "XML syntax error on line 1: Error parsing attribute value"},
           Case{"<a x/>", "XML syntax error on line 1: Attribute value not followed by ="},
           Case{"<a><!-- x</a>", "XML syntax error on line 1: unterminated comment"},
           Case{"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
                "XML document declares a DTD, which package parts may not carry"},
       }) {
    const std::string got = tokens(c.doc);
    EXPECT_EQ(got.substr(got.find("! ") == std::string::npos ? 0 : got.find("! ") + 2), c.error) << c.doc;
  }
  std::string wide = "<a";
  for (size_t i = 0; i <= kMaxXMLAttributes; ++i) wide += " a" + std::to_string(i) + "=''";
  const std::string many = tokens(wide + "/>");
  EXPECT_NE(many.find("! XML syntax error on line 1: an element carries more than 1024 attributes"), std::string::npos);
  std::string deep;
  for (int i = 0; i < kMaxXMLDepth + 1; ++i) deep += "<a>";
  const std::string got = tokens(deep);
  EXPECT_NE(got.find("! XML syntax error on line 1: elements nest deeper than 256 levels"), std::string::npos);
}

TEST(XMLReaderTest, NamespacesSkippingAndTexts) {
  XMLReader r("<w:root xmlns:w=\"urn:w\" xmlns=\"urn:d\"><w:x a:k=\"v\" k=\"plain\"><deep><t>one</t>two</deep></w:x>"
              "<y xmlns=\"urn:y\"><z/></y><q/><si><t>a</t><r><t>b</t></r></si></w:root>");
  ASSERT_EQ(r.next(), XMLReader::Start);
  EXPECT_EQ(r.local(), "root");
  EXPECT_EQ(r.namespaceURI(), "urn:w");
  ASSERT_EQ(r.next(), XMLReader::Start);
  EXPECT_EQ(r.namespaceURI(), "urn:w");
  bool found = false;
  EXPECT_EQ(r.attr("k", &found), "v");  // the first with that local name
  EXPECT_TRUE(found);
  EXPECT_EQ(r.attr("missing", &found), "");
  EXPECT_FALSE(found);
  EXPECT_EQ(r.resolvePrefix("a"), "a");  // undeclared
  ASSERT_TRUE(r.skipElement());
  ASSERT_EQ(r.next(), XMLReader::Start);
  EXPECT_EQ(r.name(), "y");
  EXPECT_EQ(r.namespaceURI(), "urn:y");
  ASSERT_EQ(r.next(), XMLReader::Start);
  EXPECT_EQ(r.namespaceURI(), "urn:y");
  ASSERT_EQ(r.next(), XMLReader::End);
  ASSERT_EQ(r.next(), XMLReader::End);
  ASSERT_EQ(r.next(), XMLReader::Start);
  EXPECT_EQ(r.name(), "q");
  EXPECT_EQ(r.namespaceURI(), "urn:d");  // the declaration of <y> went out of scope
  ASSERT_EQ(r.next(), XMLReader::End);
  ASSERT_EQ(r.next(), XMLReader::Start);
  std::string text;
  ASSERT_TRUE(r.readElementText(text));
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(r.next(), XMLReader::End);
  EXPECT_EQ(r.depth(), 1);
  EXPECT_EQ(r.next(), XMLReader::Done);
}

}  // namespace
}  // namespace tv::xlsx
