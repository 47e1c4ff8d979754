// The online check of field bindings run before a publish: every field ID
// the card payloads bind must still exist in the dataset the server holds
// now. Plain references are checked against the card's own datasets,
// references under a "dsId" of their own (linkage targets) against that
// dataset.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "bridge/clifetch/client.h"
#include "payload/card_payload.h"

namespace tv::publish {

// One field reference found in a card's JSON (members that are not strings
// read as "").
struct fieldRef {
  std::string FdID;         // "fdId"
  std::string Name;         // "name", else "alias"
  std::string ContextDsID;  // own "dsId", else the enclosing objects' (empty at the top)
  std::string FdType;       // "fdType"
  std::string Granularity;  // "granularity"
  std::string ParentName;   // "parentFdName"

  // The field ID as the server knows it: a SUB_DATE date part
  // "<fdId>_<granularity>" is checked as its date column.
  std::string onlineFdID() const;
  // ParentName when the online ID differs and a parent is named, else Name.
  std::string onlineName() const;
};

// What the server says of one dataset.
struct onlineDatasetFields {
  std::set<std::string> byFdID;
  std::map<std::string, std::string> byName;  // name, alias, display or shown name → fdId
};

// Per check run: dataset ID → its fields, or nullopt when fetching it failed.
using onlineDatasetCache = std::map<std::string, std::optional<onlineDatasetFields>>;

// Checks the bindings; warnings for linkage targets that cannot be read go
// to `err`, blocking problems make up the returned error's text.
Error validateOnlineFieldBindings(const clifetch::Doer& client,
                                  const std::vector<const payload::CardPayload*>& payloads, std::ostream& err);

// The references of a JSON text (none for an absent (empty), blank or
// invalid text).
std::vector<fieldRef> collectFieldRefsFromEmbeddedJSON(std::string_view text);
void collectFieldRefs(const json::Value& v, const std::string& contextDsID, std::vector<fieldRef>& out);

// The fdIds of the card's local calculated fields (columns of its dataset
// info whose "level" is not "dataset").
std::set<std::string> cardLocalCalcFieldIDs(std::string_view dsInfo);

Result<onlineDatasetFields> fetchOnlineDatasetFields(const clifetch::Doer& client, const std::string& dsID);
Result<onlineDatasetFields> fetchOnlineDatasetFieldsCached(const clifetch::Doer& client, const std::string& dsID,
                                                           onlineDatasetCache& cache);

// A failed dataset request that says the dataset does not exist (business
// status 1002, or a message naming the dataset outside the request path
// with 404 or a not-found text).
bool isDatasetNotFoundFetchError(const Error& err, const std::string& dsID);
bool isPermissionFetchError(const Error& err);

// "数据集 <ids> 中不存在 fdId <id>（卡片: <names>）<hint>".
std::string describeMissingFdID(const fieldRef& ref, const std::vector<std::string>& dsIDs,
                                const std::vector<const onlineDatasetFields*>& fields, const std::string& cardNames);

// The distinct non-empty texts, sorted.
std::vector<std::string> uniqueStrings(const std::vector<std::string>& items);

}  // namespace tv::publish
