// The card payload: one card resource as the server's import takes it, with
// its card record, drill path and card-to-dataset record.
//
// Members are written in the order declared here. Members that are always
// written hold plain values (an object or list that was never set is
// std::nullopt and is written as null); optional members are Opt<T> and are
// written only when present. Texts marked "JSON text" hold a whole JSON
// document encoded as a string.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "payload/card_text.h"
#include "payload/members.h"
#include "base/error.h"
#include "base/json/json.h"
#include "base/json/json_tree.h"

namespace tv::payload {

// cardToDataSourceAPI: never made by a converter, kept when read back.
struct CardToDataSourcePayload {
  std::string CdID;  // cdId
  std::string DsID;  // dsId
  std::string Type;  // type

  json::Value toJSON() const;
};

// drillPaths: the drill path of a card (one object, not a list).
struct DrillPathPayload {
  std::string DomID;          // domId
  std::string CdID;           // cdId
  std::string Path;           // path, JSON text
  std::string Ctime;          // ctime, omitted when empty
  std::string Utime;          // utime, omitted when empty
  std::optional<int64_t> ID;  // id, null when not set

  json::Value toJSON() const;
};

// card: the card record of a card payload.
struct CardMetaPayload {
  std::string CdID;              // cdId
  std::string DomID;             // domId
  Opt<std::string> PID;          // pId
  Opt<std::string> DsID;         // dsId
  std::string UID;               // uId
  int64_t CdType = 0;            // cdType
  Opt<int64_t> ChartType;        // chartType
  std::string Name;              // name
  Opt<std::string> Description;  // description
  Opt<CardText> Meta;            // meta, JSON text
  Opt<CardText> Settings;        // settings, JSON text
  Opt<CardText> RawData;         // rawData, JSON text
  Opt<int64_t> DisplayType;      // displayType
  // dsInfo, JSON text: the cards on one dataset (without calculated fields
  // of their own) hold one text.
  Opt<SharedText> DsInfo;
  Opt<int64_t> DsVersion;        // dsVersion
  Opt<std::string> Ctime;        // ctime
  Opt<std::string> Utime;        // utime
  Opt<std::string> Hint;         // hint
  Opt<std::string> PgID;         // pgId

  // The values of Meta and DsInfo, kept beside the texts by the conversion
  // for the readers of the same step (neither written nor read back).
  json::ParsedText MetaParsed;
  json::ParsedText DsInfoParsed;

  // Of a DuPont tree read from a stored record: the node card IDs of the
  // stored tree, child cards the server already holds under it though the
  // build does not carry them (neither written nor read back).
  std::vector<std::string> StoredChildIDs;

  // Where the texts are put away once the card is converted (none: they
  // are held); neither written nor read back.
  std::shared_ptr<files::ParkFile> TextsParkFile;
  // Puts Meta, Settings and RawData away in `file` from now on: those set
  // through setText later go there too.
  void parkTexts(std::shared_ptr<files::ParkFile> file);
  // Sets one of the text members, put away when the card's texts are.
  void setText(Opt<CardText>& member, std::string text);

  json::Value toJSON() const;
};

inline constexpr std::string_view kCardPayloadType = "CardPayload";
inline constexpr std::string_view kResourceVersion = "1.0.0";

struct CardPayload {
  std::string PayLoadType{kCardPayloadType};                 // payLoadType
  CardMetaPayload Card;                                      // card
  Opt<DrillPathPayload> DrillPaths;                          // drillPaths
  Opt<CardToDataSourcePayload> CardToDataSourceAPI;          // cardToDataSourceAPI
  std::optional<NullableTextMap> UserPropertiesKeyAliasMap;  // userPropertiesKeyAliasMap
  std::optional<json::Array> CardDataWriteBackTaskAPIs;      // cardDataWriteBackTaskAPIs
  std::optional<TextMap> FontFamilyIDNameMap;                // fontFamilyIdNameMap
  Opt<std::string> ResourceVersion;                          // resourceVersion

  json::Value toJSON() const;
};

// The payload every card converter starts from: the card record, both time
// stamps set to `timestamp` (cardTimestamp()), the fixed members
// userPropertiesKeyAliasMap {}, cardDataWriteBackTaskAPIs [],
// fontFamilyIdNameMap {} and resourceVersion "1.0.0".
CardPayload newCardPayload(CardMetaPayload card, const std::string& timestamp);

// Decoders: one JSON value (an object, or null for an empty record) into a
// fresh record; a member of the wrong kind is an error.
Error decodeJSON(const json::Value& v, CardToDataSourcePayload& out);
Error decodeJSON(const json::Value& v, DrillPathPayload& out);
Error decodeJSON(const json::Value& v, CardMetaPayload& out);
Error decodeJSON(const json::Value& v, CardPayload& out);

}  // namespace tv::payload
