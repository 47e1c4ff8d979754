// Tests of the resource package reader: the descriptor lookup, the bounds
// for foreign packages, the customSort normalisation and its in-memory
// rewrite (other entries untouched, exact number texts kept), and the
// resources, payloads and page targets read from the descriptor.
#include "package/package_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "package/zip_writer.h"
#include "support/temp_dir.h"
#include "support/written_archive.h"
#include "support/xlsx_fixture.h"
#include "support/zip_probe.h"

namespace tv::package {
namespace {

using testsupport::ZipPart;

// A ZIP archive of the parts, in order (deflated).
std::string makeZip(const std::vector<ZipPart>& parts) {
  // The archive is read back into memory before the temporary directory goes out of scope, so the
  // caller gets bytes that do not depend on any file.
  testsupport::TempDir dir;
  testsupport::writeZip(dir.file("p.zip"), parts);
  return testsupport::readBytes(dir.file("p.zip"));
}

// Three kinds of sorting entry: customSort as a bare array, which needs the rewrite; customSort
// already an object and switched off, which must stay so; and a plain string, which has to be
// passed over. The big number is above the signed 64-bit range and would lose digits as a double.
const std::string kCardMeta =
    R"({"chartMain":{"zoneData":{"sorting":[{"fdId":"f1","customSort":["b","a"]},)"
    R"({"customSort":{"sortOrder":["x"],"turnedOn":false}},"plain"]}},"big":12345678901234567890})";

// The card's meta is JSON stored as a string inside the outer JSON, so it is quoted here and has
// to be parsed separately. The text 1.50 would become 1.5 if numbers were read and written again.
std::string descriptorWith(const std::string& cardMeta) {
  return R"([{"resourceId":"c1","resourceType":7,"description":"card","meta":{"payLoadType":"CardPayload",)"
         R"("card":{"cdId":"c1","name":"卡<1>","meta":)" +
         json::quoteString(cardMeta, false) + R"(},"extra":1.50}},)"
         R"({"resourceId":"p1","resourceType":3,"description":"page","meta":{"page":{"pgId":"p1","name":"页",)"
         R"("parentDirId":"d9"}},"appendixList":[[{"resourcePath":"/s/a.png","saveName":"a.png"},"e1.png"]]}])";
}

// The descriptor stands between two other entries, so a rewrite has to carry over both what comes
// before it and what comes after it.
std::vector<ZipPart> package(const std::string& descriptor) {
  return {{"PK-1/meta.json", R"({"version":"1.0.0","n":99999999999999999999})"},
          {"PK-1/descriptor.json", descriptor},
          {"PK-1/e1.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, 'x')}};
}

TEST(PackageNormalisation, RewritesOnlyTheDescriptor) {
  const std::string before = makeZip(package(descriptorWith(kCardMeta)));
  auto n = normalizePackagePayloadsFromZip(before);
  ASSERT_TRUE(n.ok()) << n.error().message();
  ASSERT_TRUE(n->changed);
  // Both archives are read with Python's ZIP reader, so the check does not rely on the package's
  // own reading code.
  testsupport::PyZipListing was = testsupport::readZipWithPython(before);
  testsupport::PyZipListing now = testsupport::readZipWithPython(n->bytes);
  ASSERT_TRUE(now.ok) << now.error;
  ASSERT_EQ(now.entries.size(), 3u);
  // Indexes 0 and 2 are the neighbours of the descriptor. Name, content and time have to survive
  // the rewrite of the entry between them.
  for (size_t i : {0u, 2u}) {
    EXPECT_EQ(now.entries[i].name, was.entries[i].name);
    EXPECT_EQ(now.entries[i].content, was.entries[i].content);
    EXPECT_EQ(now.entries[i].dateTime, was.entries[i].dateTime);
  }
  EXPECT_EQ(now.entries[1].name, "PK-1/descriptor.json");
  // The rewritten entry keeps its compression method and its time, so only its content differs
  // from the old archive. The bare array ["b","a"] becomes an object with that array as sortOrder
  // and turnedOn set to true.
  EXPECT_EQ(now.entries[1].compressType, was.entries[1].compressType);
  EXPECT_EQ(now.entries[1].dateTime, was.entries[1].dateTime);
  // Keys in byte order, < > & escaped, every number kept as written.
  EXPECT_EQ(now.entries[1].content,
            "[\n"
            "  {\n"
            "    \"description\": \"card\",\n"
            "    \"meta\": {\n"
            "      \"card\": {\n"
            "        \"cdId\": \"c1\",\n"
            "        \"meta\": \"{\\\"big\\\":12345678901234567890,\\\"chartMain\\\":{\\\"zoneData\\\":{\\\"sorting\\\":"
            "[{\\\"customSort\\\":{\\\"sortOrder\\\":[\\\"b\\\",\\\"a\\\"],\\\"turnedOn\\\":true},\\\"fdId\\\":\\\"f1\\\"},"
            "{\\\"customSort\\\":{\\\"sortOrder\\\":[\\\"x\\\"],\\\"turnedOn\\\":false}},\\\"plain\\\"]}}}\",\n"
            "        \"name\": \"卡\\u003c1\\u003e\"\n"
            "      },\n"
            "      \"extra\": 1.50,\n"
            "      \"payLoadType\": \"CardPayload\"\n"
            "    },\n"
            "    \"resourceId\": \"c1\",\n"
            "    \"resourceType\": 7\n"
            "  },\n"
            "  {\n"
            "    \"appendixList\": [\n"
            "      [\n"
            "        {\n"
            "          \"resourcePath\": \"/s/a.png\",\n"
            "          \"saveName\": \"a.png\"\n"
            "        },\n"
            "        \"e1.png\"\n"
            "      ]\n"
            "    ],\n"
            "    \"description\": \"page\",\n"
            "    \"meta\": {\n"
            "      \"page\": {\n"
            "        \"name\": \"页\",\n"
            "        \"parentDirId\": \"d9\",\n"
            "        \"pgId\": \"p1\"\n"
            "      }\n"
            "    },\n"
            "    \"resourceId\": \"p1\",\n"
            "    \"resourceType\": 3\n"
            "  }\n"
            "]");

  // Normalising again changes nothing, and nothing-to-do gives the very same bytes.
  auto again = normalizePackagePayloadsFromZip(n->bytes);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->changed);
  // Unchanged input comes back byte for byte. Packing the same entries again could give different
  // compressed bytes even with equal content.
  EXPECT_EQ(again->bytes, n->bytes);
}

TEST(PackageNormalisation, KeepsTheZeroTimesOfOurOwnPackages) {
  auto bytes = testsupport::writtenArchive([](ZipArchiveWriter& writer) {
    // An Error that converts to true is a failure and ends the writing at once. The empty Error at
    // the end reports success.
    for (const auto& part : package(descriptorWith(kCardMeta))) {
      if (Error e = writer.add(part.name, part.data)) return e;
    }
    return Error();
  });
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  auto n = normalizePackagePayloadsFromZip(*bytes);
  ASSERT_TRUE(n.ok()) << n.error().message();
  ASSERT_TRUE(n->changed);
  testsupport::PyZipListing now = testsupport::readZipWithPython(n->bytes);
  ASSERT_TRUE(now.ok) << now.error;
  for (const auto& e : now.entries) {
    // A ZIP date field of zero reads as year 1980 with month 0 and day 0, which is no real date.
    // Code that builds a proper date on the way would turn it into something else and change the
    // entry.
    EXPECT_EQ(e.dateTime, "1980,0,0,0,0,0") << e.name;
    // Method 8 is deflate, for the rewritten descriptor as well as for the entries carried over.
    EXPECT_EQ(e.compressType, 8) << e.name;
  }
}

// The rewrite keeps the unchanged start of the archive (here a large entry
// that does not compress) from the old one; the caller's bytes stay the
// caller's: untouched, and freed by nobody else.
TEST(PackageNormalisation, LeavesTheCallersBytesAlone) {
  // The fixed seed gives the same noise on each run. Each cast keeps one byte of the draw, and
  // such data hardly compresses, so the first entry stays large in the archive.
  std::mt19937 draw(7);
  std::string noise(6000, '\0');
  for (char& c : noise) c = static_cast<char>(draw());
  // The noise comes first and the descriptor second, so the long unchanged start ends where the
  // rewritten entry begins. The small last entry has to move if the descriptor changes size.
  const std::vector<ZipPart> parts = {{"PK-1/meta.json", noise},
                                      {"PK-1/descriptor.json", descriptorWith(kCardMeta)},
                                      {"PK-1/e0.png", noise.substr(0, 300)}};
  // Several rounds with fresh buffers give a wrongly freed or overwritten block more chances to
  // show.
  for (int round = 0; round < 3; ++round) {
    const std::string before = makeZip(parts);
    // This is a separate copy with its own storage, so a write into the caller's buffer would make
    // the two differ.
    const std::string kept = before;
    auto n = normalizePackagePayloadsFromZip(before);
    ASSERT_TRUE(n.ok()) << n.error().message();
    ASSERT_TRUE(n->changed);
    EXPECT_EQ(before, kept);
    testsupport::PyZipListing now = testsupport::readZipWithPython(n->bytes);
    ASSERT_TRUE(now.ok) << now.error;
    ASSERT_EQ(now.entries.size(), 3u);
    EXPECT_EQ(now.entries[0].content, noise);
  }
}

TEST(PackageNormalisation, CardsThatNeedNothing) {
  // In turn: an empty meta text, a card without meta, a payload without card, a resource without
  // payload, and a sorting that is an object instead of an array. Then comes a page whose card
  // text is not JSON and is never parsed because its type is 3, and last an empty list.
  for (const std::string& descriptor : std::vector<std::string>{
           R"([{"resourceId":"c1","resourceType":7,"meta":{"card":{"meta":""}}}])",
           R"([{"resourceId":"c1","resourceType":7,"meta":{"card":{"name":"x"}}}])",
           R"([{"resourceId":"c1","resourceType":7,"meta":{"payLoadType":"CardPayload"}}])",
           R"([{"resourceId":"c1","resourceType":7}])",
           R"([{"resourceId":"c1","resourceType":7,"meta":{"card":{"meta":"{\"chartMain\":{\"zoneData\":{\"sorting\":{}}}}"}}}])",
           R"([{"resourceId":"p1","resourceType":3,"meta":{"card":{"meta":"not json"}}}])",
           R"([])",
       }) {
    auto n = normalizeDescriptorPayloads(descriptor);
    ASSERT_TRUE(n.ok()) << descriptor << ": " << n.error().message();
    EXPECT_FALSE(n->changed) << descriptor;
    // The descriptor is returned as it was given, not written again with sorted keys and
    // indentation.
    EXPECT_EQ(n->bytes, descriptor);
  }
}

TEST(PackageReading, Failures) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  std::vector<ZipPart> many;
  // The loop includes 10000, which makes 10001 entries, one more than the limit.
  for (int i = 0; i <= 10000; ++i) many.push_back({"PK-1/f" + std::to_string(i), ""});
  // In the second case a descriptor at the top level of the archive does not count, and neither
  // does a name that is merely similar. The archive with too many entries has no descriptor
  // either, yet the count is what gets reported, so that limit is checked first. The later cases
  // fail at deeper levels: the card's meta, the descriptor list and the card payload.
  const std::vector<Case> cases = {
      {"not a zip", "read package zip: "},
      {makeZip({{"descriptor.json", "[]"}, {"a/descriptor.jso", "[]"}}), "descriptor.json not found in package zip"},
      {makeZip(many), "read package zip: resource package holds 10001 entries (limit 10000); the package cannot be read safely"},
      {makeZip(package(descriptorWith("{broken"))), "parse card meta: "},
      {makeZip(package(descriptorWith("[1]"))), "parse card meta: "},
      {makeZip(package(R"({"resourceId":"c1"})")), "parse descriptor.json: "},
      {makeZip(package(R"([{"resourceId":"c1","resourceType":"7"}])")), "parse descriptor.json: "},
      {makeZip(package(R"([{"resourceId":"c1","resourceType":7,"meta":"x"}])")), "parse card payload: "},
  };
  for (const auto& c : cases) {
    auto n = normalizePackagePayloadsFromZip(c.bytes);
    ASSERT_FALSE(n.ok()) << c.error;
    // Only the beginning is compared, since the parser's own wording may follow it.
    EXPECT_EQ(n.error().message().rfind(c.error, 0), 0u) << n.error().message();
  }
}

TEST(PackageReading, DescriptorSizeIsBoundedBeforeReading) {
  // The descriptor declares 256 MiB: refused before anything is inflated.
  testsupport::TempDir dir;
  testsupport::writeZip(dir.file("p.zip"), package("[]"));
  // The shift gives 256 * 1048576 = 268435456 bytes, twice the limit of 134217728. The entry
  // really holds the two characters "[]", so only the declared size can cause the refusal.
  testsupport::patchDeclaredSize(dir.file("p.zip"), "PK-1/descriptor.json", uint32_t(256) << 20);
  auto d = readPackageDescriptor(testsupport::readBytes(dir.file("p.zip")));
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message(),
            "read descriptor.json: resource part PK-1/descriptor.json declares 268435456 bytes (limit "
            "134217728); the package cannot be read safely");
}

TEST(PackageReading, ResourcesPayloadsAndPageTargets) {
  const std::string bytes = makeZip(package(
      R"([{"resourceId":"c1","resourceType":7,"meta":{"card":{"cdId":"c1","name":"卡一","cdType":0}}},
          {"resourceId":"","resourceType":3,"meta":{"page":{"pgId":"pX","name":"无ID"}}},
          {"resourceType":3,"meta":{"page":{"pgId":"pY","name":"也无ID"}}},
          {"resourceId":"p1","resourceType":3,"meta":{"page":{"pgId":"p1","name":"页一","parentDirId":"d1"}}},
          {"resourceId":"p2","resourceType":3,"meta":{"page":{"pgId":"p2","name":"页二","parentDirId":""}}},
          {"resourceId":"x1","resourceType":5,"meta":{"card":{"name":"别的"}}},
          {"resourceId":"c2","resourceType":7,"meta":"undecodable as an object"}])"));
  auto resources = packageResourcesFromZip(bytes);
  ASSERT_TRUE(resources.ok()) << resources.error().message();
  std::vector<std::string> seen;
  for (const auto& r : *resources) seen.push_back(r.ID + "/" + std::to_string(r.Type) + "/" + r.Name);
  // Resources with an empty or absent ID are left out. Type 5 is listed but gets no name although
  // its card has one, and c2 is listed with an empty name because its meta is no object. The
  // listing is thus more lenient than the payload readers.
  EXPECT_EQ(seen, (std::vector<std::string>{"c1/7/卡一", "p1/3/页一", "p2/3/页二", "x1/5/", "c2/7/"}));

  // The payload readers refuse the undecodable card; without it the pages
  // and their targets come back in descriptor order.
  auto payloads = packagePayloadsFromZip(bytes);
  // One card that cannot be decoded fails the whole read, so a caller gets either all the payloads
  // or an error.
  ASSERT_FALSE(payloads.ok());
  EXPECT_EQ(payloads.error().message().rfind("parse card payload: ", 0), 0u) << payloads.error().message();
  const std::string good = makeZip(package(
      R"([{"resourceId":"c1","resourceType":7,"meta":{"card":{"cdId":"c1","name":"卡一","cdType":0}}},
          {"resourceId":"p1","resourceType":3,"meta":{"page":{"pgId":"p1","name":"页一","parentDirId":"d1"}}},
          {"resourceId":"p2","resourceType":3,"meta":{"page":{"pgId":"p2","name":"页二"}}}])"));
  payloads = packagePayloadsFromZip(good);
  ASSERT_TRUE(payloads.ok()) << payloads.error().message();
  ASSERT_EQ(payloads->Cards.size(), 1u);
  EXPECT_EQ(payloads->Cards[0].Card.Name, "卡一");
  ASSERT_EQ(payloads->Pages.size(), 2u);
  EXPECT_EQ(payloads->Pages[1].Page.PgID, "p2");
  auto targets = pageTargetDirsFromZip(good);
  ASSERT_TRUE(targets.ok());
  // The page p2 has no parentDirId here and is missing from the map, so a caller has to treat an
  // absent key as a page without a target.
  EXPECT_EQ(*targets, (std::map<std::string, std::string>{{"p1", "d1"}}));
}

}  // namespace
}  // namespace tv::package
