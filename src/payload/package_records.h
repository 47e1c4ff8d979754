// The records that head a resource package: the descriptor entries of its
// resources with their attached files, and the package header.
//
// Members are written in the order declared here; always-written lists and
// objects that were never set are std::nullopt and are written as null,
// optional members are Opt<T> and are written only when present.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "payload/members.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::payload {

// One attached file of a resource, written as the two-element list
// [file description object, entry name inside the package].
struct AppendixItem {
  json::Object File;      // the file's description
  std::string EntryName;  // its entry name in the package

  json::Value toJSON() const;
};

inline constexpr int64_t kResourceTypeCard = 7;
inline constexpr int64_t kResourceTypePage = 3;

// One entry of the package's resource descriptor list.
struct ResourceMeta {
  std::string ResourceID;                  // resourceId
  int64_t ResourceType = 0;                // resourceType: 7 card, 3 page
  std::string Description;                 // description: "card" or "page"
  json::Value Meta;                        // meta: the whole card or page payload
  std::vector<AppendixItem> AppendixList;  // appendixList, omitted when empty

  json::Value toJSON() const;
};

// A pair of texts, written as a two-element list.
using TextPair = std::pair<std::string, std::string>;
// Namespace to its ID pairs (keys written sorted). A null list reads as empty.
using IDNamespaceMap = std::map<std::string, std::vector<TextPair>>;

// The package header file.
struct ExportHeader {
  std::string Version;                               // version
  std::string FromDomID;                             // fromDomId
  std::string FromUID;                               // fromUId
  std::optional<IDNamespaceMap> IDNamespaceMapping;  // idNamespaceMapping
  std::string PackageStartTime;                      // packageStartTime
  std::string PackageEndTime;                        // packageEndTime
  std::string CustomPackageName;                     // customPackageName
  std::string TemplateID;                            // templateId
  std::optional<json::Array> ExportFailureReports;   // exportFailureReports
  std::optional<json::Array> ExportWarningReports;   // exportWarningReports
  Opt<bool> NeedCheckPackage;                        // needCheckPackage
  Opt<std::string> PassWord;                         // passWord, never set by the tool
  Opt<std::string> ServerVersion;                    // serverVersion
  Opt<std::string> MinimumSupportServerVersion;      // minimumSupportServerVersion

  json::Value toJSON() const;
};

Error decodeJSON(const json::Value& v, AppendixItem& out);
Error decodeJSON(const json::Value& v, ResourceMeta& out);
Error decodeJSON(const json::Value& v, ExportHeader& out);

}  // namespace tv::payload
