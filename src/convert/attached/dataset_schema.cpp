// Attached-card edit family: the card's dataset schema among the
// run's schemas, for the calculated fields of the later stages. The dataset
// ID is the card's dsId, else the dsId of its dataset info.
#include "convert/attached/family.h"

#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"

namespace tv::convert {

Error lookUpAttachedDatasetSchema(payload::CardPayload& payload, AttachedEdit& edit) {
  edit.Schema = nullptr;
  if (edit.schemas().empty()) return Error();
  std::string dsID = strutil::trimAsciiSpace(payload.Card.DsID.valueOr(""));
  if (dsID.empty() && payload.Card.DsInfo.hasValue()) {
    Result<std::optional<json::Object>> info = json::decodeAttachedJSONMap(payload.Card.DsInfo->whole().view());
    if (info && *info) {
      if (const json::Value* id = (*info)->find("dsId"); id != nullptr && id->isString()) {
        dsID = strutil::trimAsciiSpace(id->asString());
      }
    }
  }
  auto found = edit.schemas().find(dsID);
  if (found != edit.schemas().end()) edit.Schema = found->second.get();
  return Error();
}

}  // namespace tv::convert
