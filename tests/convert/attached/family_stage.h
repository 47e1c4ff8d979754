// Runs one attached-card family on its own, as the family tests do.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/json/json.h"
#include "convert/attached/family.h"

namespace tv::convert::testing {

// The recorded attached-card result of a JSON record.
inline runtime::AttachedCardResult attached(const std::string& record) {
  runtime::AttachedCardResult r;
  Result<json::Value> v = json::parse(record);
  EXPECT_TRUE(v.ok()) << record;
  EXPECT_FALSE(runtime::decodeJSON(*v, r));
  return r;
}

// The stage on `p` with the edits of the record (content files below
// `scriptDir`, no dataset schemas).
inline Error runStage(AttachedFamilyStage stage, const std::string& record, payload::CardPayload& p,
                      const std::string& scriptDir = "") {
  runtime::AttachedCardResult r = attached(record);
  SchemaMap schemas;
  AttachedEdit edit(r, scriptDir, schemas);
  return stage(p, edit);
}

}  // namespace tv::convert::testing
