// The ZIP resource package: the archive as standard tools read it (entry
// order, Deflate, zero DOS times, no folders or comments), the header and
// descriptor members, attachment items and entry names, the ID namespace
// mapping, and the failures that leave no package.
#include "package/resource_package.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/xlsx_fixture.h"
#include "support/zip_probe.h"

namespace tv::package {
namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// An absent dsID leaves DsID unset, while an empty string sets it to an empty value. The mapping
// test passes both forms, so the parameter has to stay optional. The meta text goes in through
// setText and need not be valid JSON.
payload::CardPayload card(const std::string& id, const std::string& name, std::optional<std::string> dsID = {},
                          std::optional<std::string> meta = {}) {
  payload::CardPayload c;
  c.Card.CdID = id;
  c.Card.Name = name;
  if (dsID) c.Card.DsID = *dsID;
  if (meta) c.Card.setText(c.Card.Meta, *meta);
  return c;
}

// The card IDs go into CdIDs, which sits beside the Page record and not inside it. That list is
// what the page check reads to decide whether a card is placed, so an empty list leaves the cards
// of the build unplaced.
payload::PagePayload page(const std::string& id, const std::string& name, std::vector<std::string> cdIDs) {
  payload::PagePayload p;
  p.Page.PgID = id;
  p.Page.Name = name;
  p.CdIDs = std::move(cdIDs);
  return p;
}

// Only the user ID is set here. The other values the tests expect in meta.json, such as the server
// versions, come from elsewhere than this helper, so a change of defaults shows up in the
// meta.json comparison below.
payload::PackagerConfig config() {
  payload::PackagerConfig c;
  c.FromUID = "u0000000000000000000000a";
  return c;
}

using testsupport::memberNames;

// The package's bytes, built into its file in the temporary folder.
Result<std::string> packageBytes(const std::vector<payload::CardPayload>& cards,
                                 const std::vector<payload::PagePayload>& pages,
                                 const std::vector<payload::AppendixEntry>& attachments,
                                 const payload::PackagerConfig& config) {
  // The ArchiveFile stays in scope until its path has been read. A build error is passed on as it
  // is, because the failure test compares the whole message and added context would break it.
  Result<ArchiveFile> file = BuildResourcePackageFile(cards, pages, attachments, config);
  if (!file) return file.error();
  return files::readRegularFile(file->path, int64_t(1) << 30);
}


// A card and a page, each with an attachment, read back by python's zipfile
// and by libzip.
TEST(ResourcePackageTest, ArchiveAsStandardToolsReadIt) {
  // POSIX TZ strings count offsets west of Greenwich, so CST-8 means eight hours ahead of UTC.
  // Second 1767225600 is midnight UTC, which becomes 08:00:00 local time in the start and end
  // times of meta.json.
  ScopedEnv tz("TZ", "CST-8");
  // The fraction has a purpose: .3 seconds ends up as the last three digits of customPackageName,
  // tarnvue-1767225600300, while the formatted times drop it. With a fixed clock the start and end
  // times are equal.
  ScopedEnv clock("TARNVUE_TEST_FIXED_CLOCK", "1767225600.3");  // 2026-01-01 08:00:00 at UTC+8
  TempDir dir;
  // The contents are plain marker bytes, not real images or workbooks, so the build must carry
  // them over without interpreting them. The first one starts with a byte above 0x7F to show that
  // the content is not treated as ASCII text.
  testsupport::writeBytes(dir.file("logo.png"), "\x89PNG-card-image");
  testsupport::writeBytes(dir.file("bg.JPG"), "page-background");
  testsupport::writeBytes(dir.file("template.xlsx"), "xlsx-bytes");

  // The first card's meta holds a repeated f1, an empty fdId, a list element that is no object,
  // and a field outside chartMain. Only f1, f2 and f3 may come out, each once. The second card's
  // meta is no JSON at all: it adds no field IDs and must not stop the build. Both cards share
  // ds1, which is listed once.
  std::vector<payload::CardPayload> cards = {
      card("c1", "Sales <by> region & more", "ds1",
           R"({"chartMain":{"zoneData":{"row":[{"fdId":"f1"},{"fdId":""},"x"],"metric":[{"fdId":"f2"},{"fdId":"f1"}]}},)"
           R"("source":{"field":{"fdId":"f3"}}})"),
      card("c2", "Second", "ds1", "not json"),
  };
  std::vector<payload::PagePayload> pages = {page("p1", "Page", {"c1", "c2"})};
  // The page's attachment stands between those of the two cards on purpose. The archive must order
  // the files by descriptor instead, so c2's template comes before p1's image. Type 7 owners are
  // looked up among the cards and type 3 owners among the pages.
  std::vector<payload::AppendixEntry> attachments = {
      {7, "c1", dir.file("logo.png"), "/tarnwerk-store/images/c1.png/", "", ""},
      {3, "p1", dir.file("bg.JPG"), "/tarnwerk-store/images/abc.jpg", "", ""},
      {7, "c2", dir.file("template.xlsx"), "", "", "/tarnwerk-store/complexReport_folder/:domId/:cdId/1/template.xlsx"},
  };
  auto bytes = packageBytes(cards, pages, attachments, config());
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();

  testsupport::PyZipListing py = testsupport::readZipWithPython(*bytes);
  ASSERT_TRUE(py.ok) << py.error;
  // Two JSON members plus three attachments. The count is asserted, not just expected, because the
  // code below indexes the entries directly.
  ASSERT_EQ(py.entries.size(), 5u);
  // The returned root is the folder prefix with its closing slash. Entry names are compared as
  // root plus name, and the root without its last character must equal templateId in meta.json.
  const std::string root = testsupport::expectResourcePackageLayout(py);

  std::vector<testsupport::LibzipEntry> lz = testsupport::readZipWithLibzip(*bytes);
  ASSERT_EQ(lz.size(), py.entries.size());
  for (size_t i = 0; i < lz.size(); ++i) {
    EXPECT_EQ(lz[i].name, py.entries[i].name);
    EXPECT_EQ(lz[i].method, ZIP_CM_DEFLATE);
    EXPECT_EQ(lz[i].content, py.entries[i].content);
  }

  // meta.json: members in order, two-space indent, no final line break.
  const std::string& metaText = py.entries[0].content;
  EXPECT_NE(metaText.back(), '\n');
  // The 24 characters are two for the brace and its line break and 22 for the indented version
  // line with its comma and line break.
  EXPECT_EQ(metaText.substr(0, 24), "{\n  \"version\": \"1.0.0\",\n");
  json::Value meta = testsupport::parseOrderedJSON(metaText);
  EXPECT_EQ(memberNames(meta), (std::vector<std::string>{"version", "fromDomId", "fromUId", "idNamespaceMapping",
                                                    "packageStartTime", "packageEndTime", "customPackageName",
                                                    "templateId", "exportFailureReports", "exportWarningReports",
                                                    "needCheckPackage", "serverVersion",
                                                    "minimumSupportServerVersion"}));
  // Compact writing removes the indentation but keeps the member order, so one comparison covers
  // values and order together. Each ID is paired with an empty string in the mapping.
  EXPECT_EQ(json::writeCompact(meta),
            R"({"version":"1.0.0","fromDomId":"tarnvue","fromUId":"u0000000000000000000000a",)"
            R"("idNamespaceMapping":{"cdIds":[["c1",""],["c2",""]],"dsIds":[["ds1",""]],)"
            R"("fdIds":[["f1",""],["f2",""],["f3",""]],"pgIds":[["p1",""]]},)"
            R"("packageStartTime":"2026-01-01 08:00:00","packageEndTime":"2026-01-01 08:00:00",)"
            R"("customPackageName":"tarnvue-1767225600300","templateId":")" +
                root.substr(0, root.size() - 1) +
                R"(","exportFailureReports":[],"exportWarningReports":[],"needCheckPackage":true,)"
                R"("serverVersion":"8.1.1_00","minimumSupportServerVersion":"6.0.0_00"})");

  // descriptor.json: cards then pages, whole payloads, attachment items.
  const std::string& descText = py.entries[1].content;
  EXPECT_NE(descText.back(), '\n');
  EXPECT_NE(descText.find("Sales \\u003cby\\u003e region \\u0026 more"), std::string::npos);
  json::Value desc = testsupport::parseOrderedJSON(descText);
  ASSERT_EQ(desc.asArray().size(), 3u);
  const json::Value& d0 = desc.asArray()[0];
  EXPECT_EQ(memberNames(d0), (std::vector<std::string>{"resourceId", "resourceType", "description", "meta", "appendixList"}));
  EXPECT_EQ(json::writeCompact(*d0.get("meta")), json::writeCompact(cards[0].toJSON()));
  EXPECT_EQ(d0.get("resourceType")->asDouble(), 7);
  EXPECT_EQ(d0.get("description")->asString(), "card");

  // The deduced return type makes this lambda return the item by value. An item is a pair: the
  // object describing the store location, then the entry name. It takes the first attachment, so
  // it needs a resource that has one.
  auto item = [](const json::Value& resource) { return resource.get("appendixList")->asArray()[0].asArray(); };
  // Image: store path and its last element; entry name = resource ID + the file's extension.
  json::Array cardItem = item(d0);
  // The trailing slash stays in resourcePath but is ignored when saveName is taken:
  // /tarnwerk-store/images/c1.png/ gives c1.png, not an empty name.
  EXPECT_EQ(json::writeCompact(cardItem[0]),
            R"({"resourcePath":"/tarnwerk-store/images/c1.png/","saveName":"c1.png"})");
  const std::string cardEntry = cardItem[1].asString();
  // An entry name is a 24-character ID followed by the extension, here four characters with the
  // dot.
  EXPECT_EQ(cardEntry.size(), 24u + 4u);
  EXPECT_EQ(cardEntry.substr(24), ".png");
  // Template: SourcePath empty, so TargetPath twice.
  const json::Value& d1 = desc.asArray()[1];
  json::Array tmplItem = item(d1);
  EXPECT_EQ(json::writeCompact(tmplItem[0]),
            R"({"sourcePath":"/tarnwerk-store/complexReport_folder/:domId/:cdId/1/template.xlsx",)"
            R"("targetPath":"/tarnwerk-store/complexReport_folder/:domId/:cdId/1/template.xlsx"})");
  EXPECT_EQ(tmplItem[1].asString().substr(24), ".xlsx");
  const json::Value& d2 = desc.asArray()[2];
  EXPECT_EQ(d2.get("resourceId")->asString(), "p1");
  EXPECT_EQ(d2.get("resourceType")->asDouble(), 3);
  EXPECT_EQ(d2.get("description")->asString(), "page");
  // The extension comes from the local file bg.JPG with its case kept, not from the store path,
  // which ends in abc.jpg.
  EXPECT_EQ(item(d2)[1].asString().substr(24), ".JPG");

  // Attachments follow in descriptor order: card c1, card c2, page p1.
  EXPECT_EQ(py.entries[2].name, root + cardEntry);
  EXPECT_EQ(py.entries[2].content, "\x89PNG-card-image");
  EXPECT_EQ(py.entries[3].name, root + tmplItem[1].asString());
  EXPECT_EQ(py.entries[3].content, "xlsx-bytes");
  EXPECT_EQ(py.entries[4].name, root + item(d2)[1].asString());
  EXPECT_EQ(py.entries[4].content, "page-background");
}

// Without cards there is nothing to place, so the rule that demands a Page does not fire. The
// mapping is then an empty object, not an object with four empty lists, and the descriptor is
// still written as an empty array.
TEST(ResourcePackageTest, EmptyBuildHasAnEmptyDescriptorAndMapping) {
  auto bytes = packageBytes({}, {}, {}, config());
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  auto lz = testsupport::readZipWithLibzip(*bytes);
  ASSERT_EQ(lz.size(), 2u);
  EXPECT_EQ(lz[1].content, "[]");
  EXPECT_NE(lz[0].content.find("\"idNamespaceMapping\": {},"), std::string::npos) << lz[0].content;
}

// The inputs of both builds are identical, so a difference in names can only come from IDs drawn
// for each build.
TEST(ResourcePackageTest, EveryBuildDrawsItsOwnPackageIDAndEntryNames) {
  TempDir dir;
  testsupport::writeBytes(dir.file("a.png"), "png");
  std::vector<payload::CardPayload> cards = {card("c1", "A")};
  std::vector<payload::PagePayload> pages = {page("p1", "P", {"c1"})};
  std::vector<payload::AppendixEntry> att = {{7, "c1", dir.file("a.png"), "/s/a.png", "", ""}};
  auto a = packageBytes(cards, pages, att, config());
  auto b = packageBytes(cards, pages, att, config());
  ASSERT_TRUE(a.ok() && b.ok());
  auto la = testsupport::readZipWithLibzip(*a), lb = testsupport::readZipWithLibzip(*b);
  ASSERT_EQ(la.size(), 3u);
  ASSERT_EQ(lb.size(), 3u);
  EXPECT_NE(la[0].name, lb[0].name);
  // The first 28 characters are the root folder and its slash. They are cut off because the
  // differing package IDs would otherwise make the names unequal even if the attachment IDs were
  // the same.
  EXPECT_NE(la[2].name.substr(28), lb[2].name.substr(28));
}

// Two resources with one type and ID both get the group's attachments, each
// with entry names of their own.
TEST(ResourcePackageTest, RepeatedOwnerGetsTheAttachmentsTwice) {
  TempDir dir;
  testsupport::writeBytes(dir.file("a.png"), "png");
  std::vector<payload::CardPayload> cards = {card("c1", "A"), card("c1", "A again")};
  std::vector<payload::PagePayload> pages = {page("p1", "P", {"c1"})};
  auto bytes = packageBytes(cards, pages, {{7, "c1", dir.file("a.png"), "/s/a.png", "", ""}}, config());
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  auto lz = testsupport::readZipWithLibzip(*bytes);
  // One attachment in the input gives four entries: meta.json, descriptor.json and one copy of the
  // file for each of the two cards named c1.
  ASSERT_EQ(lz.size(), 4u);
  EXPECT_NE(lz[2].name, lz[3].name);
  EXPECT_EQ(lz[2].content, "png");
  EXPECT_EQ(lz[3].content, "png");
}

TEST(ResourcePackageTest, FailuresReturnNoPackage) {
  TempDir dir;
  testsupport::writeBytes(dir.file("a.png"), "png");
  const std::string png = dir.file("a.png");
  // The second card has an empty name, which makes its message use the unnamed card tag.
  const std::vector<payload::CardPayload> two = {card("c1", "A"), card("c2", "")};
  struct Case {
    const char* label;
    std::vector<payload::PagePayload> pages;
    std::vector<payload::AppendixEntry> attachments;
    std::string message;
  };
  // From the third case on, the page lists both cards, so the placement check passes and the
  // attachment's own error is reached. An owner of only blanks counts as empty, but a lookup uses
  // the ID untrimmed: " c1" does not match c1, and its message therefore shows two spaces after
  // "ID".
  const std::vector<Case> cases = {
      {"no page", {}, {},
       "invalid resource package: resource package contains 2 Card/Selector resource(s) but no Page; add page.js, "
       "place every Card/Selector on a Page, then publish the Page and Card/Selector in the same package"},
      {"cards off the page", {page("p1", "P", {""})}, {},
       "invalid resource package: [A] Card/Selector c1 is not referenced by any Page; place it in page.js, then "
       "publish the Page and Card/Selector in the same package; [unnamed card] Card/Selector c2 is not referenced by "
       "any Page; place it in page.js, then publish the Page and Card/Selector in the same package"},
      {"unsupported type", {page("p1", "P", {"c1", "c2"})}, {{9, "c1", png, "/s/a.png", "", ""}},
       "attachment " + png + " has unsupported resource type 9"},
      {"blank owner", {page("p1", "P", {"c1", "c2"})}, {{7, " \t", png, "/s/a.png", "", ""}},
       "attachment " + png + " has empty resource ID"},
      {"page type naming a card", {page("p1", "P", {"c1", "c2"})}, {{3, "c1", png, "/s/a.png", "", ""}},
       "attachment owner resource type 3 ID c1 is not present in the package"},
      {"owner ID not trimmed", {page("p1", "P", {"c1", "c2"})}, {{7, " c1", png, "/s/a.png", "", ""}},
       "attachment owner resource type 7 ID  c1 is not present in the package"},
      {"missing file", {page("p1", "P", {"c1", "c2"})}, {{7, "c1", dir.file("gone.png"), "/s/a.png", "", ""}},
       "read attachment " + dir.file("gone.png") + ": open " + dir.file("gone.png") +
           ": no such file or directory"},
  };
  for (const Case& c : cases) {
    auto bytes = packageBytes(two, c.pages, c.attachments, config());
    ASSERT_FALSE(bytes.ok()) << c.label;
    EXPECT_EQ(bytes.error().message(), c.message) << c.label;
  }
}

TEST(ResourcePackageTest, IDNamespaceMapping) {
  std::vector<payload::CardPayload> cards = {
      card("c1", "A", std::nullopt, R"({"source":{"field":{"fdId":"s1"}}})"),
      card("", "B", "", "[1]"),
      card("c1", "C", "ds2", R"({"chartMain":{"zoneData":{"metric":[{"fdId":"m1"}],"dim":[{"fdId":"s1"},{"fdId":7}]}}})"),
      card("c4", "D", "ds2"),
  };
  std::vector<payload::PagePayload> pages = {page("p2", "X", {}), page("p1", "Y", {})};
  // The map is not const because operator[] needs to insert. A missing key would thus read as an
  // empty list, which is why the absence of pgIds is checked with count below.
  payload::IDNamespaceMap m = buildIDNamespaceMapping(cards, pages);
  // Card IDs are listed one for each card, with empty and repeated ones kept. Dataset and field
  // IDs are filtered instead: unset, empty and non-string values drop out, and repeats keep their
  // first position, so s1 from the first card stands before m1. Pages keep their input order, p2
  // before p1.
  std::vector<payload::TextPair> cd = {{"c1", ""}, {"", ""}, {"c1", ""}, {"c4", ""}};
  EXPECT_EQ(m["cdIds"], cd);
  EXPECT_EQ(m["dsIds"], (std::vector<payload::TextPair>{{"ds2", ""}}));
  EXPECT_EQ(m["fdIds"], (std::vector<payload::TextPair>{{"s1", ""}, {"m1", ""}}));  // zones in the order the meta lists them
  EXPECT_EQ(m["pgIds"], (std::vector<payload::TextPair>{{"p2", ""}, {"p1", ""}}));

  EXPECT_TRUE(buildIDNamespaceMapping({card("c1", "A")}, {}).count("pgIds") == 0);
  EXPECT_TRUE(buildIDNamespaceMapping({}, {}).empty());
}

TEST(ResourcePackageTest, EntryExtensionKeepsOnlyPlainExtensions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/p/logo.png", ".png"},
      {"/p/photo.JPEG", ".JPEG"},
      {"/p/archive.tar.gz", ".gz"},
      {"/p/x.abcdefghij", ".abcdefghij"},   // ten characters
      {"/p/x.abcdefghijk", ""},             // eleven
      {"/p/noext", ""},
      {"/p.d/noext", ""},                   // the dot of a folder does not count
      {"/p/trailing.", ""},
      {"/p/odd.p g", ""},
      {"/p/odd.\\..\\evil", ""},
      {"/p/uni.图片", ""},
      {"relative.gif", ".gif"},
      {"", ""},
  };
  // Only the text after the last dot of the file name counts, and it must be one to ten characters
  // without blanks, backslashes or non-ASCII letters. A path that does not qualify gives an empty
  // extension and no error.
  for (const auto& [path, ext] : cases) EXPECT_EQ(attachmentEntryExtension(path), ext) << path;
}

TEST(ResourcePackageTest, AttachmentWithoutExtensionIsNamedByTheIDAlone) {
  TempDir dir;
  testsupport::writeBytes(dir.file("image"), "raw");
  auto bytes = packageBytes({card("c1", "A")}, {page("p1", "P", {"c1"})}, {{7, "c1", dir.file("image"), "/s/image", "", ""}}, config());
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  auto lz = testsupport::readZipWithLibzip(*bytes);
  ASSERT_EQ(lz.size(), 3u);
  // 28 characters of root folder and slash plus the 24-character ID, with no dot left at the end.
  EXPECT_EQ(lz[2].name.size(), 28u + 24u);
  EXPECT_EQ(lz[2].content, "raw");
}

}  // namespace
}  // namespace tv::package
