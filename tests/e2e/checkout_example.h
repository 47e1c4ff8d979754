// The checkout answers of the example server's data (examples/fake-server)
// that the checkout, diff and board tests serve through the stand-in.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/json.h"
#include "support/fake_server.h"
#include "support/zip_probe.h"

namespace tv::e2e {

// The folder of the example's page and card answers.
inline const std::string kCheckoutExample = std::string(TARNVUE_SOURCE_DIR) + "/examples/fake-server/data/checkout/";

// The answer for a page "Sales" (p1) of one card, c1 "Sales Trend", placed
// full width: the smallest checkout, which keeps kill sweeps short.
inline constexpr const char* kOneCardPage =
    R"({"result":"ok","response":{"pgId":"p1","name":"Sales","pgType":"PAGE",)"
    R"("meta":{"layout":[{"i":"c1","x":0,"y":0,"w":12,"h":4}]},"cards":[{"cdId":"c1","name":"Sales Trend"}]}})";

// The answer for the example's sales dataset ds_sales (区域, 销售额).
inline constexpr const char* kSalesDataset =
    R"({"result":"ok","response":{"dsId":"ds_sales","name":"销售明细","displayType":"MYSQL",)"
    R"("columns":[{"fdId":"fd_region","name":"区域","fdType":"STRING","metaType":"DIMENSION"},)"
    R"({"fdId":"fd_amount","name":"销售额","fdType":"DOUBLE","metaType":"METRIC"}]}})";

// Routes checkout through the stand-in and serves the example's page, these
// cards of it and the sales dataset.
inline void serveCheckoutExample(testsupport::FakeServer& fake, const std::string& pageID,
                                 const std::vector<std::string>& cards) {
  using testsupport::FakeServer;
  fake.routeCheckoutFixtures();
  fake.writeCheckoutFixture("pages", pageID, FakeServer::readFile(kCheckoutExample + "pages/" + pageID + ".json"));
  for (const std::string& card : cards) {
    fake.writeCheckoutFixture("cards", card, FakeServer::readFile(kCheckoutExample + "cards/" + card + ".json"));
  }
  fake.writeCheckoutFixture("datasets", "ds_sales", kSalesDataset);
}

// The bytes of the package the last upload through the stand-in carried;
// empty when there was none.
inline std::string lastUploadedPackage(const testsupport::FakeServer& fake) {
  std::string zipBytes;
  for (const json::Value& entry : fake.log()) {
    const json::Value* path = entry.get("path");
    if (path == nullptr || path->asString() != "/api/manual/template/transfer") continue;
    Result<std::string> bytes = base64::decode(entry.get("uploads")->get("new-file")->get("base64")->asString());
    if (bytes) zipBytes = std::move(*bytes);
  }
  return zipBytes;
}

// The text with its first occurrence of `from` replaced by `to`.
inline std::string replaceOnce(std::string text, const std::string& from, const std::string& to) {
  const size_t pos = text.find(from);
  if (pos != std::string::npos) text.replace(pos, from.size(), to);
  return text;
}

// The answer for a bar chart `id` named "图 <id>" on ds_sales, its meta
// holding only an empty zoneData: a card with findings of its own.
inline std::string storedBarChart(const std::string& id) {
  return R"({"result":"ok","response":{"cdId":")" + id + R"(","name":"图 )" + id +
         R"(","cdType":0,"dsId":"ds_sales","content":{"chartType":"BASIC_BAR","dsId":"ds_sales","meta":{"chartMain":{"zoneData":{}}}}}})";
}

// The page and card records of a resource package, by their IDs.
struct PackageResources {
  std::map<std::string, json::Value> pages;
  std::map<std::string, json::Value> cards;
};
inline PackageResources packageResources(const std::string& zipBytes) {
  PackageResources out;
  if (zipBytes.empty()) return out;
  testsupport::PyZipListing py = testsupport::readZipWithPython(zipBytes);
  if (py.entries.size() < 2) return out;
  auto desc = json::parse(py.entries[1].content);
  if (!desc || !desc->isArray()) return out;
  for (const json::Value& res : desc->asArray()) {
    const json::Value* meta = res.get("meta");
    if (meta == nullptr) continue;
    if (const json::Value* p = meta->get("page")) out.pages[p->get("pgId")->asString()] = p->clone();
    if (const json::Value* c = meta->get("card")) out.cards[c->get("cdId")->asString()] = c->clone();
  }
  return out;
}

// The changes of a change summary ("changeSummary" of diff or preview) as
// "op path [before] [after]" lines.
inline std::vector<std::string> changeLines(const json::Value* summary) {
  std::vector<std::string> out;
  if (summary == nullptr || !summary->isArray()) return {"<no summary>"};
  for (const json::Value& resource : summary->asArray()) {
    for (const json::Value& c : resource.get("changes")->asArray()) {
      std::string line = c.get("op")->asString() + " " + c.get("path")->asString();
      for (const char* k : {"before", "after"}) {
        if (const json::Value* v = c.get(k)) line += " " + v->asString();
      }
      out.push_back(line);
    }
  }
  return out;
}

// A member as compact JSON, "<absent>" when missing; a member holding a JSON
// text (a payload's meta or settings) read as JSON first.
inline std::string canonical(const json::Value* v) { return v == nullptr ? "<absent>" : json::writeCompact(*v); }
inline std::string canonicalText(const json::Value* v) {
  if (v == nullptr) return "<absent>";
  auto parsed = json::parse(v->asString());
  return parsed ? json::writeCompact(*parsed) : "<invalid: " + v->asString() + ">";
}

// The packed page record is the stored page: name, description, directory
// members, meta and settings.
inline void expectSamePage(const json::Value& stored, const json::Value& packed, const std::string& what) {
  ASSERT_TRUE(packed.isObject()) << what;
  for (const char* key : {"name", "description", "parentDirId", "dirPath"}) {
    EXPECT_EQ(canonical(packed.get(key)), canonical(stored.get(key))) << what << " " << key;
  }
  EXPECT_EQ(canonicalText(packed.get("meta")), canonical(stored.get("meta"))) << what;
  EXPECT_EQ(canonicalText(packed.get("settings")), canonical(stored.get("settings"))) << what;
}

}  // namespace tv::e2e
