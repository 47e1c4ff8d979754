// End to end: a project with a selector cascade, linked cards, a two-level
// drill path and click actions goes through preview and pack. Both build
// exactly the card payloads run-project --payloads gives for it (kept as a
// fixture), and the package carries them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/fixture.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"
#include "support/zip_probe.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;

namespace stdfs = std::filesystem;

const std::vector<std::string> kFixed = fixedRunEnv();

json::Value parsed(const std::string& text) {
  Result<json::Value> v = json::parse(text);
  EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error().message());
  return v.ok() ? *v : json::Value();
}

// The expected card payloads by cdId, in their order.
std::vector<std::pair<std::string, std::string>> expectedCards() {
  std::vector<std::pair<std::string, std::string>> out;
  const json::Value payloads = parsed(fixture("interactions_payloads.json"));
  for (const json::Value& card : payloads.get("cards")->asArray()) {
    out.emplace_back(card.get("card")->get("cdId")->asString(), json::writeCompact(card));
  }
  return out;
}

class InteractionsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy, since preview writes .preview.json into the project.
    proj_ = tmp_.file("interactions");
    stdfs::copy(std::string(TARNVUE_SOURCE_DIR) + "/tests/e2e/fixtures/interactions", proj_);
  }
  testsupport::TempDir tmp_;
  std::string proj_;
};

TEST_F(InteractionsE2E, PreviewBuildsTheLinkedDrilledCards) {
  RunOutput r = runTarnvue({"preview", proj_}, kFixed);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  json::Value summary = parsed(r.out);
  ASSERT_NE(summary.get("cards"), nullptr) << r.out;
  ASSERT_NE(summary.get("validationErrors"), nullptr) << r.out;
  EXPECT_EQ(json::writeCompact(*summary.get("validationErrors")), "0");
  std::vector<std::string> kinds;
  for (const json::Value& card : summary.get("cards")->asArray()) {
    kinds.push_back(card.get("cdId")->asString() + ":" + json::writeCompact(*card.get("cdType")));
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"s00000000000000000000001:6", "s00000000000000000000002:6",
                                             "c00000000000000000000001:0", "c00000000000000000000002:0",
                                             "c00000000000000000000003:0", "d00000000000000000000001:3",
                                             "d00000000000000000000002:3"}));

  json::Value full = parsed(FakeServer::readFile(proj_ + "/.preview.json"));
  ASSERT_NE(full.get("cards"), nullptr);
  std::vector<std::pair<std::string, std::string>> got;
  for (const json::Value& card : full.get("cards")->asArray()) {
    got.emplace_back(card.get("card")->get("cdId")->asString(), json::writeCompact(card));
  }
  EXPECT_EQ(got, expectedCards());
}

TEST_F(InteractionsE2E, PackCarriesThemIntoThePackage) {
  const std::string zip = tmp_.file("interactions.zip");
  RunOutput r = runTarnvue({"pack", proj_, "-o", zip}, kFixed);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "Theme: 简约 (source=built-in simple.json)\nPackage saved to " + zip + " (7 cards, 1 page(s))\n");

  std::vector<testsupport::LibzipEntry> entries = testsupport::readZipWithLibzip(FakeServer::readFile(zip));
  const testsupport::LibzipEntry* descriptor = nullptr;
  for (const auto& e : entries) {
    if (e.name.ends_with("/descriptor.json")) descriptor = &e;
  }
  ASSERT_NE(descriptor, nullptr);
  std::vector<std::pair<std::string, std::string>> cards;
  std::vector<std::string> pages;
  const json::Value resources = parsed(descriptor->content);
  ASSERT_TRUE(resources.isArray()) << descriptor->content;
  for (const json::Value& resource : resources.asArray()) {
    const std::string type = json::writeCompact(*resource.get("resourceType"));
    if (type == "7") {
      cards.emplace_back(resource.get("resourceId")->asString(), json::writeCompact(*resource.get("meta")));
    } else {
      pages.push_back(type + ":" + resource.get("resourceId")->asString());
    }
  }
  EXPECT_EQ(cards, expectedCards());
  EXPECT_EQ(pages, (std::vector<std::string>{"3:p00000000000000000000001"}));
}

}  // namespace
}  // namespace tv::e2e
