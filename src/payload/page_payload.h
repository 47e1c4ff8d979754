// The page payload: one page resource as the server's import takes it, with
// its page record and its page-card relations.
//
// Members are written in the order declared here; always-written objects and
// lists that were never set are std::nullopt and are written as null,
// optional members are Opt<T> and are written only when present.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "payload/members.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::payload {

// page: the page record of a page payload.
struct PageMetaPayload {
  std::string PgID;                    // pgId
  std::string DomID;                   // domId
  Opt<std::string> ParentDirID;        // parentDirId
  std::optional<json::Value> DirPath;  // dirPath, raw JSON written as is; omitted when absent
  Opt<std::string> PtID;               // ptId
  std::string UID;                     // uId
  std::string Name;                    // name
  Opt<std::string> Description;        // description
  int64_t PgType = 0;                  // pgType
  Opt<std::string> Meta;               // meta, JSON text
  Opt<std::string> Settings;           // settings, JSON text
  Opt<std::string> Ordering;           // ordering
  Opt<std::string> Ctime;              // ctime
  Opt<std::string> Utime;              // utime
  std::optional<TextMap> ImageMap;     // imageMap, null when never set

  json::Value toJSON() const;
};

// One element of pageCardRels.
struct PageCardRelationPayload {
  Opt<std::string> DomID;  // domId
  std::string PgID;        // pgId
  std::string CdID;        // cdId
  Opt<std::string> Ctime;  // ctime
  Opt<std::string> Utime;  // utime

  json::Value toJSON() const;
};

inline constexpr std::string_view kPagePayloadType = "PagePayload";

struct PagePayload {
  std::string PayLoadType{kPagePayloadType};                         // payLoadType
  PageMetaPayload Page;                                              // page
  std::optional<std::vector<PageCardRelationPayload>> PageCardRels;  // pageCardRels, null when never set
  std::vector<std::string> CdIDs;                                    // cdIds, omitted when empty
  std::optional<TextMap> FontFamilyIDNameMap;                        // fontFamilyIdNameMap
  Opt<std::string> ResourceVersion;                                  // resourceVersion

  json::Value toJSON() const;
};

Error decodeJSON(const json::Value& v, PageMetaPayload& out);
Error decodeJSON(const json::Value& v, PageCardRelationPayload& out);
Error decodeJSON(const json::Value& v, PagePayload& out);

}  // namespace tv::payload
