// What the round-trip tests of checked-out pages read back: the page
// record of a package, the changes diff and preview list, and the
// comparison of a packed or uploaded page with the page the server stored.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "support/zip_probe.h"

namespace tv::e2e {

inline constexpr const char* kEmptyChangeSummary = "{\n  \"changeSummary\": []\n}\n";

// The page record of page `id` in a package's descriptor; null when the
// package holds none.
inline json::Value packagePage(const std::string& zipBytes, const std::string& id) {
  testsupport::PyZipListing py = testsupport::readZipWithPython(zipBytes);
  if (py.entries.size() < 2) return json::Value();
  auto desc = json::parse(py.entries[1].content);
  if (!desc || !desc->isArray()) return json::Value();
  for (const json::Value& res : desc->asArray()) {
    const json::Value* meta = res.get("meta");
    const json::Value* p = meta != nullptr ? meta->get("page") : nullptr;
    if (p != nullptr && p->get("pgId")->asString() == id) return *p;
  }
  return json::Value();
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

}  // namespace tv::e2e
