// The package layer: entry index and canonical names, bounded reads (zip
// bombs, parts that lie about their size, too many entries), XML parsing
// without DTDs, namespaces, relationship helpers and A1 conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/xlsx_fixture.h"
#include "xlsx/cellref.h"
#include "xlsx/opc.h"
#include "xlsx/package.h"
#include "xlsx/xml.h"

namespace tv::xlsx {
namespace {

using testsupport::TempDir;
using testsupport::writeZip;

// Two names are matched without regard to letter case and with either slash, then filed under one
// fixed spelling, so a lookup need not know how the archive wrote them. The entry
// "XL\\sharedstrings.xml" is found as xl/sharedStrings.xml, and the count of 1 shows that the key
// exists in exactly that spelling.
TEST(PackageTest, IndexFilesEntriesUnderCanonicalNames) {
  TempDir dir;
  writeZip(dir.file("a.zip"), {{"[content_types].XML", "x"}, {"XL\\sharedstrings.xml", "s"}, {"xl/worksheets/Sheet1.xml", "1"},
                               {"xl/worksheets/sheet1.xml", "2"}});
  auto pkg = Package::open(dir.file("a.zip"));
  ASSERT_TRUE(pkg.ok()) << pkg.error().message();
  auto index = indexZipEntries(*pkg);
  ASSERT_TRUE(index.ok()) << index.error().message();
  EXPECT_EQ(index->count("[Content_Types].xml"), 1u);
  EXPECT_EQ(index->count("xl/sharedStrings.xml"), 1u);
  // Other names keep their case: two distinct worksheets.
  auto a = readPart(*pkg, *index, "xl/worksheets/Sheet1.xml");
  auto b = readPart(*pkg, *index, "xl/worksheets/sheet1.xml");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, "1");
  EXPECT_EQ(*b, "2");
  // The lookup takes the name as given: "WORKSHEETS" fits neither of the two worksheet keys, so
  // the result is an error that repeats the name asked for.
  auto missing = readPart(*pkg, *index, "xl/WORKSHEETS/sheet1.xml");
  EXPECT_EQ(missing.error().message(), "xlsx part xl/WORKSHEETS/sheet1.xml not found");
}

// The first pair differs in letter case, the second in case and slash, the third in the slash
// alone. Opening succeeds for each pair; it is the indexing that fails, because two entries claim
// one key and picking either would silently hide the other.
TEST(PackageTest, AliasedEntriesAreDuplicates) {
  TempDir dir;
  for (auto [first, second, canonical] :
       {std::tuple{"[Content_Types].xml", "[content_types].XML", "[Content_Types].xml"},
        std::tuple{"xl/sharedStrings.xml", "XL\\sharedstrings.xml", "xl/sharedStrings.xml"},
        std::tuple{"xl\\a.xml", "xl/a.xml", "xl/a.xml"}}) {
    writeZip(dir.file("d.zip"), {{first, "1"}, {second, "2"}});
    auto pkg = Package::open(dir.file("d.zip"));
    ASSERT_TRUE(pkg.ok());
    auto index = indexZipEntries(*pkg);
    ASSERT_FALSE(index.ok());
    EXPECT_EQ(index.error().message(), std::string("xlsx contains duplicate entries for ") + canonical +
                                           " (aliases included); the package cannot be read faithfully");
  }
}

TEST(PackageTest, ZipBombIsRefusedOnItsDeclaredSize) {
  // A part that claims 3 GiB is refused on that claim, before a byte of it
  // is inflated.
  TempDir dir;
  // The real content is 1 MiB, well below the limit of 67108864 bytes, so the refusal can come
  // from nothing but the patched claim. 3221225472 still fits the 32-bit size field of a zip
  // record.
  writeZip(dir.file("bomb.zip"), {{"xl/worksheets/sheet1.xml", std::string(size_t(1) << 20, ' ')}});
  testsupport::patchDeclaredSize(dir.file("bomb.zip"), "xl/worksheets/sheet1.xml", 3221225472u);
  auto pkg = Package::open(dir.file("bomb.zip"));
  ASSERT_TRUE(pkg.ok());
  auto read = pkg->read(pkg->entries()[0]);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(),
            "xlsx part xl/worksheets/sheet1.xml declares 3221225472 bytes (limit 67108864); the package cannot be "
            "read safely");
  // The error carries a typed detail beside its message. A null pointer means an error of another
  // type, so this check has to come before p is dereferenced.
  const PartTooLarge* p = read.error().as<PartTooLarge>();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->declared);
}

TEST(PackageTest, PartThatInflatesPastItsDeclaredSizeStopsThere) {
  // The directory claims 1,000 bytes; the data inflates to 4 MiB. Reading
  // stops one byte past the claim.
  TempDir dir;
  // 4 MiB lies under the default read limit of 64 MiB, so the failure below comes from passing the
  // declared 1000 bytes and not from the limit.
  writeZip(dir.file("liar.zip"), {{"xl/workbook.xml", std::string(size_t(4) << 20, 'x')}});
  testsupport::patchDeclaredSize(dir.file("liar.zip"), "xl/workbook.xml", 1000);
  auto pkg = Package::open(dir.file("liar.zip"));
  ASSERT_TRUE(pkg.ok()) << pkg.error().message();
  // Confirms that the package sees the patched size. With the true size the part would read
  // without error and the test would say nothing about the claim.
  ASSERT_EQ(pkg->entries()[0].size, 1000u);
  auto read = pkg->read(pkg->entries()[0]);
  ASSERT_FALSE(read.ok());
  // Bytes that hold more than the archive records are damaged, told as
  // bytes that do not inflate are.
  EXPECT_EQ(read.error().message(), "xlsx part xl/workbook.xml of " + dir.file("liar.zip") +
                                        " is damaged (it holds more than the 1000 bytes it declares); the workbook "
                                        "is corrupt");
  ASSERT_NE(read.error().as<PartDamaged>(), nullptr);
  EXPECT_EQ(read.error().as<PartDamaged>()->name, "xl/workbook.xml");
  // The same bytes opened from memory under another kind: the message starts with "resource",
  // drops the "of <path>" part and ends with "package" in place of "workbook".
  auto held = Package::openBytes(testsupport::readBytes(dir.file("liar.zip")), "resource");
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(held->read(held->entries()[0]).error().message(),
            "resource part xl/workbook.xml is damaged (it holds more than the 1000 bytes it declares); the package "
            "is corrupt");
}

// The limit given to read() is inclusive: 100 bytes pass a limit of 100 and 101 bytes fail it. The
// message quotes the limit of this call, not the default.
TEST(PackageTest, ReadLimitBelowTheDefault) {
  TempDir dir;
  writeZip(dir.file("p.zip"), {{"a", std::string(100, 'a')}, {"b", std::string(101, 'b')}});
  auto pkg = Package::open(dir.file("p.zip"));
  ASSERT_TRUE(pkg.ok());
  auto a = pkg->read(pkg->entries()[0], 100);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->size(), 100u);
  auto b = pkg->read(pkg->entries()[1], 100);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().message(), "xlsx part b declares 101 bytes (limit 100); the package cannot be read safely");
}

TEST(PackageTest, TooManyEntriesAreRefusedAtOpen) {
  TempDir dir;
  std::vector<testsupport::ZipPart> parts;
  // The loop runs up to and including kMaxEntries, which makes p0 to p10000: 10001 parts, one more
  // than is allowed. The parts are empty, so the count alone causes the refusal, and it comes from
  // open() before a part is read.
  for (uint64_t i = 0; i <= kMaxEntries; ++i) parts.push_back({"p" + std::to_string(i), ""});
  writeZip(dir.file("many.zip"), parts);
  auto pkg = Package::open(dir.file("many.zip"));
  ASSERT_FALSE(pkg.ok());
  EXPECT_EQ(pkg.error().message(), "xlsx package holds 10001 entries (limit 10000); the package cannot be read safely");
}

// Overwrites `length` bytes of the stored data of entry `name`, from
// `offset` bytes into it, with 0x55 (its directory records stay as they
// are).
void damageStoredData(const std::string& path, const std::string& name, size_t offset, size_t length) {
  std::string bytes = testsupport::readBytes(path);
  // Zip records store numbers low byte first. The cast to uint8_t keeps a byte of 0x80 or more
  // from being sign-extended where char is signed; the bytes 0F 00 give 15.
  auto u16 = [&](size_t at) { return size_t(uint8_t(bytes[at])) | size_t(uint8_t(bytes[at + 1])) << 8; };
  // Walks the local file headers by their signature. The same four bytes may also turn up inside
  // compressed data, so a hit counts only once the name behind it matches, and the search resumes
  // one byte further on.
  for (size_t i = bytes.find("PK\x03\x04"); i != std::string::npos; i = bytes.find("PK\x03\x04", i + 1)) {
    // In a local header the name length stands at offset 26 and the name itself at offset 30.
    // Comparing the length as well keeps a longer name that merely begins with `name` from
    // matching.
    if (u16(i + 26) != name.size() || bytes.compare(i + 30, name.size(), name) != 0) continue;
    // The data follows the 30 fixed bytes, the name and the extra field, whose length stands at
    // offset 28. For xl/workbook.xml, with 15 characters and no extra field, it starts 45 bytes
    // after the signature.
    const size_t data = i + 30 + u16(i + 26) + u16(i + 28);
    // Overwriting in place keeps the file's length, so the offsets in the central directory still
    // hold. The caller must keep offset + length within the entry's stored data.
    for (size_t k = 0; k < length; ++k) bytes[data + offset + k] = char(0x55);
    testsupport::writeBytes(path, bytes);
    return;
  }
  // Reached when no header carries the name. FAIL() returns from this helper alone; the calling
  // test is marked as failed but runs on.
  FAIL() << "no entry " << name;
}

// Stored bytes that do not inflate, or inflate to other bytes than the
// archive records, name the part and the file and call the workbook
// corrupt; bytes held in memory have no file to name, and a package of
// another kind is called a package.
TEST(PackageTest, DamagedPartsAreNamed) {
  TempDir dir;
  const std::string body = "<workbook>" + std::string(4000, 'w') + "</workbook>";
  struct Case {
    bool store;
    size_t offset, length;
    const char* why;
  };
  // In the deflated case the first four bytes of the stream are overwritten, so inflating fails.
  // In the stored case one 'w' at offset 100 turns into 'U': there is nothing to inflate and the
  // length still fits, so the checksum alone tells the difference.
  for (const Case& c : std::vector<Case>{{false, 0, 4, "Zlib error: data error"}, {true, 100, 1, "CRC error"}}) {
    const std::string path = dir.file(c.store ? "stored.xlsx" : "deflated.xlsx");
    writeZip(path, {{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", body}}, c.store);
    damageStoredData(path, "xl/workbook.xml", c.offset, c.length);
    auto pkg = Package::open(path);
    ASSERT_TRUE(pkg.ok()) << pkg.error().message();
    // The damage stays with its own part: the package opens and the entry before it still reads.
    EXPECT_TRUE(pkg->read(pkg->entries()[0]).ok());
    auto read = pkg->read(pkg->entries()[1]);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message(), "xlsx part xl/workbook.xml of " + path + " is damaged (" + c.why +
                                          "); the workbook is corrupt");
    ASSERT_NE(read.error().as<PartDamaged>(), nullptr);
    EXPECT_EQ(read.error().as<PartDamaged>()->name, "xl/workbook.xml");

    for (const char* kind : {"xlsx", "resource"}) {
      auto held = Package::openBytes(testsupport::readBytes(path), kind);
      ASSERT_TRUE(held.ok());
      auto again = held->read(held->entries()[1]);
      ASSERT_FALSE(again.ok());
      EXPECT_EQ(again.error().message(), std::string(kind) + " part xl/workbook.xml is damaged (" + c.why + "); the " +
                                             (std::string(kind) == "xlsx" ? "workbook" : "package") + " is corrupt");
    }
  }
}

// Plain text and a path that does not exist both fail in open(). Only the failure is pinned here,
// not its wording. The same zip format is then read from bytes in memory, without a file behind
// the package.
TEST(PackageTest, NotAZipAndBytesInMemory) {
  TempDir dir;
  testsupport::writeBytes(dir.file("t.xlsx"), "just text");
  EXPECT_FALSE(Package::open(dir.file("t.xlsx")).ok());
  EXPECT_FALSE(Package::open(dir.file("missing.xlsx")).ok());
  writeZip(dir.file("m.zip"), {{"x.xml", "<a/>"}});
  auto pkg = Package::openBytes(testsupport::readBytes(dir.file("m.zip")));
  ASSERT_TRUE(pkg.ok()) << pkg.error().message();
  auto read = pkg->read(pkg->entries()[0]);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, "<a/>");
}

TEST(XMLTest, DTDsAreRefusedAndEntitiesNeverExpanded) {
  // Expanded, b would hold four copies of a, 40 characters in all. The document is refused for its
  // DOCTYPE, so the question of expansion does not arise.
  auto dtd = parseXML(
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><r>&b;</r>");
  ASSERT_FALSE(dtd.ok());
  EXPECT_EQ(dtd.error().message(), "XML document declares a DTD, which package parts may not carry");
  // Without a DTD, &b; has no declaration and stays in the text as written, while the predefined
  // &amp; and the character reference &#x41; are decoded to & and A.
  auto undeclared = parseXML("<r>&b;&amp;&#x41;</r>");
  ASSERT_TRUE(undeclared.ok());
  EXPECT_STREQ(rootElement(**undeclared).text().get(), "&b;&A");
  auto broken = parseXML("<r>\n<a></r>");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message().rfind("XML syntax error on line 2: ", 0), 0u) << broken.error().message();
}

// A tree holds no deeper nesting than the pull reader reads, so no walk
// over it recurses further; the depth is told without recursion, and text
// or comments beside the elements do not count as levels.
TEST(XMLTest, NestingDeeperThanThePullReaderIsRefused) {
  auto nested = [](int depth, const std::string& inner) {
    std::string doc;
    for (int i = 0; i < depth; ++i) doc += "<a>";
    doc += inner;
    for (int i = 0; i < depth; ++i) doc += "</a>";
    return doc;
  };
  struct Case {
    std::string doc;
    bool ok;
  };
  // The limit is 256 levels, inclusive. The second document reaches it as r, 254 times a, and b: 1
  // + 254 + 1. The fourth has 257 with its deep branch behind the sibling x, so a check that
  // followed first children alone would miss it. The last would exhaust the stack of a recursive
  // walk.
  for (const Case& c : std::vector<Case>{
           {nested(256, "text<!-- note -->"), true},
           {"<r>" + nested(254, "<b/>") + "<c/></r>", true},
           {nested(257, ""), false},
           {"<r><x/>" + nested(256, "") + "</r>", false},
           {nested(200000, ""), false},
       }) {
    auto doc = parseXML(c.doc);
    // Prints the size, since the longest document runs to 1,400,000 characters.
    EXPECT_EQ(doc.ok(), c.ok) << c.doc.size();
    if (!c.ok && !doc.ok()) {
      EXPECT_EQ(doc.error().message(), "elements nest deeper than 256 levels");
    }
  }
}

TEST(XMLTest, NamespacesResolveFromTheDeclarationsInScope) {
  // An unprefixed element takes the default namespace from its nearest ancestor that declares one,
  // but an unprefixed attribute has none: child is in urn:default while its attribute plain has an
  // empty space. The prefix y is declared on the very element that uses it.
  auto doc = parseXML(
      "<x:root xmlns:x=\"urn:x\" xmlns=\"urn:default\" xmlns:r=\"urn:r\"><child r:id=\"7\" plain=\"p\"/>"
      "<y:other xmlns:y=\"urn:y\"/></x:root>");
  ASSERT_TRUE(doc.ok());
  pugi::xml_node root = rootElement(**doc);
  EXPECT_EQ(localName(root), "root");
  EXPECT_EQ(namespaceURI(root), "urn:x");
  pugi::xml_node child = childByLocal(root, "child");
  EXPECT_EQ(namespaceURI(child), "urn:default");
  EXPECT_EQ(namespaceURI(childByLocal(root, "other")), "urn:y");
  std::vector<XMLAttr> attrs = attributesOf(child);
  ASSERT_EQ(attrs.size(), 2u);
  EXPECT_EQ(attrs[0].space, "urn:r");
  EXPECT_EQ(attrs[0].local, "id");
  EXPECT_EQ(attrs[1].space, "");
  EXPECT_STREQ(attributeByLocal(child, "id").value(), "7");
}

TEST(XMLTest, WhiteSpaceOnlyTextIsKept) {
  // pugixml drops text made of white space alone unless told to keep it. A cell text of a single
  // blank would then come back empty.
  auto doc = parseXML("<si><t xml:space=\"preserve\"> </t></si>");
  ASSERT_TRUE(doc.ok());
  EXPECT_STREQ(childByLocal(rootElement(**doc), "t").text().get(), " ");
}

TEST(OPCTest, ResolvePartName) {
  struct Case {
    const char* base;
    const char* target;
    const char* want;
  };
  // A leading slash makes the target absolute and the base is ignored; "." and empty segments
  // vanish. Each ".." removes one segment, and one with nothing left to remove is kept: "xl" with
  // "../../x.xml" loses xl to the first and keeps the second, giving "../x.xml".
  for (const Case& c : {Case{"xl", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
                        Case{"xl", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
                        Case{"", "/xl/workbook.xml", "xl/workbook.xml"},
                        Case{"", "xl/./workbook.xml", "xl/workbook.xml"},
                        Case{"xl", "../docProps/app.xml", "docProps/app.xml"},
                        Case{"", "../x.xml", "../x.xml"},
                        Case{"xl", "../../x.xml", "../x.xml"},
                        Case{"xl", "theme//theme1.xml/", "xl/theme/theme1.xml"},
                        Case{"", "/../a", "../a"}}) {
    EXPECT_EQ(resolvePartName(c.base, c.target), c.want) << c.base << " + " << c.target;
  }
}

TEST(OPCTest, RelationshipTypesAndModes) {
  const std::string t = std::string(kRelPrefixTransitional);
  const std::string s = std::string(kRelPrefixStrict);
  // White space around the type is ignored, but the rest must equal prefix plus name in full:
  // "officeDocumentX" fails, and so does the right name behind the package prefix.
  EXPECT_TRUE(hasRelType("  " + t + "officeDocument\n", "officeDocument"));
  EXPECT_TRUE(hasRelType(s + "sharedStrings", "sharedStrings"));
  EXPECT_FALSE(hasRelType(t + "officeDocumentX", "officeDocument"));
  EXPECT_FALSE(hasRelType(std::string(kRelPrefixPackage) + "officeDocument", "officeDocument"));

  RelKind drawing = classifyRelType(t + "drawing");
  EXPECT_EQ(drawing.kind, "drawing");
  EXPECT_TRUE(drawing.known);
  RelKind core = classifyRelType(std::string(kRelPrefixPackage) + "metadata/core-properties");
  EXPECT_EQ(core.kind, "core-properties");
  EXPECT_TRUE(core.known);
  // The kind is what follows the last slash. Here nothing follows it, so the kind becomes
  // "unknown"; a type without a slash, as below, is its own kind.
  RelKind odd = classifyRelType("urn:custom/");
  EXPECT_EQ(odd.kind, "unknown");
  EXPECT_FALSE(odd.known);
  EXPECT_EQ(classifyRelType("plain").kind, "plain");

  // An absent mode counts as Internal. The comparison respects letter case, so "external" is Other
  // and not External.
  EXPECT_EQ(targetModeOf(""), TargetMode::Internal);
  EXPECT_EQ(targetModeOf("Internal"), TargetMode::Internal);
  EXPECT_EQ(targetModeOf("External"), TargetMode::External);
  EXPECT_EQ(targetModeOf("external"), TargetMode::Other);

  EXPECT_EQ(relationshipsPartOf("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(relationshipsPartOf("xl/worksheets/sheet1.xml"), "xl/worksheets/_rels/sheet1.xml.rels");
  // The empty name stands for the package itself, whose relationships lie in _rels/.rels.
  EXPECT_EQ(relationshipsPartOf(""), "_rels/.rels");
}

TEST(OPCTest, NormalizeXMLBool) {
  EXPECT_EQ(normalizeXMLBool(" On "), "true");
  EXPECT_EQ(normalizeXMLBool("1"), "true");
  EXPECT_EQ(normalizeXMLBool("OFF"), "false");
  EXPECT_EQ(normalizeXMLBool("0"), "false");
  // A value outside the recognised words is trimmed but keeps its case, and is not turned into
  // true.
  EXPECT_EQ(normalizeXMLBool(" Yes "), "Yes");
}

TEST(CellRefTest, Conversions) {
  struct Case {
    const char* name;
    int64_t col, row;
  };
  // The last cell is XFD1048576: X, F and D count 24, 6 and 4, so 24 * 676 + 6 * 26 + 4 = 16384.
  // Lower case, dollar signs and leading zeros in the row are accepted.
  for (const Case& c : {Case{"A1", 1, 1}, Case{"b3", 2, 3}, Case{"$C$7", 3, 7}, Case{"XFD1048576", 16384, 1048576},
                        Case{"A01", 1, 1}}) {
    auto got = cellNameToCoordinates(c.name);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->col, c.col) << c.name;
    EXPECT_EQ(got->row, c.row) << c.name;
  }
  // XFE1 and A1048577 lie one column and one row past the last cell. The others lack a part, use
  // row 0 or carry characters that do not belong, such as a leading blank or a second dollar sign.
  for (const char* bad : {"", "A", "1", "A0", "XFE1", "A1048577", "AAAA1", "A1B", " A1", "A-1", "$$A1"}) {
    EXPECT_FALSE(cellNameToCoordinates(bad).has_value()) << bad;
  }
  EXPECT_EQ(coordinatesToCellName(28, 12), "AB12");
  // Columns count from 1, so column 0 yields an empty name. Letters have no zero digit either,
  // which is why 26 is Z and 27 rolls over to AA.
  EXPECT_EQ(coordinatesToCellName(0, 1), "");
  EXPECT_EQ(columnNumberToName(16384), "XFD");
  EXPECT_EQ(columnNumberToName(26), "Z");
  EXPECT_EQ(columnNumberToName(27), "AA");
  EXPECT_EQ(columnNameToNumber("aa"), 27);
  EXPECT_FALSE(columnNameToNumber("XFE").has_value());
}

}  // namespace
}  // namespace tv::xlsx
