// What the round-trip tests of checked-out pages read back: the page
// record of a package, the changes diff and preview list, and the
// comparison of a packed or uploaded page with the page the server stored.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/checkout_example.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"
#include "support/zip_probe.h"

namespace tv::e2e {

inline constexpr const char* kEmptyChangeSummary = "{\n  \"changeSummary\": []\n}\n";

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

// The page record of page `id` in a package's descriptor; null when the
// package holds none.
inline json::Value packagePage(const std::string& zipBytes, const std::string& id) {
  PackageResources found = packageResources(zipBytes);
  auto it = found.pages.find(id);
  return it == found.pages.end() ? json::Value() : it->second.clone();
}

// The changes of a change summary document (diff's output, or the
// "changeSummary" of preview's) as "op path [before] [after]" lines.
inline std::vector<std::string> changeLines(const json::Value& document) {
  std::vector<std::string> out;
  const json::Value* summary = document.get("changeSummary");
  if (summary == nullptr || !summary->isArray()) return {"<no changeSummary>"};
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

inline std::vector<std::string> changeLines(const std::string& documentText) {
  auto document = json::parse(documentText);
  if (!document) return {"<invalid: " + documentText + ">"};
  return changeLines(*document);
}

// The page of a page answer {"result": ..., "response": {page}}.
inline json::Value storedPageOf(const std::string& answer) {
  auto v = json::parse(answer);
  return v ? *v->get("response") : json::Value();
}

inline std::string canonicalOrAbsent(const json::Value* v) {
  return v == nullptr ? "<absent>" : json::writeCompact(*v);
}

// A JSON text member (the page's meta, settings) as compact JSON.
inline std::string canonicalTextMember(const json::Value* v) {
  if (v == nullptr) return "<absent>";
  auto parsed = json::parse(v->asString());
  return parsed ? json::writeCompact(*parsed) : "<invalid: " + v->asString() + ">";
}

// The packed or uploaded page record is the stored page: name,
// description, directory members, meta and settings, numbers in their
// stored text.
inline void expectSamePage(const json::Value& stored, const json::Value& packed, const std::string& what) {
  ASSERT_TRUE(packed.isObject()) << what;
  for (const char* key : {"name", "description", "parentDirId", "dirPath"}) {
    EXPECT_EQ(canonicalOrAbsent(packed.get(key)), canonicalOrAbsent(stored.get(key))) << what << " " << key;
  }
  EXPECT_EQ(canonicalTextMember(packed.get("meta")), canonicalOrAbsent(stored.get("meta"))) << what;
  EXPECT_EQ(canonicalTextMember(packed.get("settings")), canonicalOrAbsent(stored.get("settings"))) << what;
}

// diff's changes for the project in `dir`, after checking that diff and
// preview pass and list the very same summary.
inline std::vector<std::string> diffMatchingPreview(const testsupport::FakeServer& fake, const std::string& dir) {
  RunOutput d = runTarnvue({"diff", dir}, fake.env());
  EXPECT_EQ(d.exitCode, 0) << dir << ": " << d.err;
  RunOutput p = runTarnvue({"preview", dir}, fake.env());
  EXPECT_EQ(p.exitCode, 0) << dir << ": " << p.err;
  auto diffDoc = json::parse(d.out);
  auto previewDoc = json::parse(p.out);
  if (!diffDoc || !previewDoc) return {"<invalid: " + d.out + " / " + p.out + ">"};
  EXPECT_EQ(json::writeCompact(*previewDoc->get("changeSummary")), json::writeCompact(*diffDoc->get("changeSummary")))
      << dir;
  return changeLines(*diffDoc);
}

// The page `id` of the package that a publish of the project in `dir`
// uploads through the stand-in; null when there was none.
inline json::Value publishedPage(const testsupport::FakeServer& fake, const std::string& dir, const std::string& id) {
  fake.clearLog();
  RunOutput r = runTarnvue({"publish", dir, "--allow-overwrite"}, fake.env());
  EXPECT_EQ(r.exitCode, 0) << dir << ": " << r.err;
  const std::string zipBytes = lastUploadedPackage(fake);
  return zipBytes.empty() ? json::Value() : packagePage(zipBytes, id);
}

}  // namespace tv::e2e
