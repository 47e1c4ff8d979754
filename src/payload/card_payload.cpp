// Writing and reading the card payload and its card, drill-path and
// card-to-dataset records.
#include "payload/card_payload.h"

namespace tv::payload {

using detail::putOpt;
using detail::toValue;

// Converts the payload records to JSON objects and back. On writing, CardPayload::toJSON nests the
// object made by the card record, set stores the members that are always written, and putOpt takes
// the optional ones. On reading, each decodeJSON resets its target, asks recordObject for the
// object, runs one chained FieldReader over the members and returns the reader's error at the end,
// so a target counts only when no error comes back. New payloads start in newCardPayload.
// parkTexts and setText share TextsParkFile, which decides where the card's large texts go.
json::Value CardToDataSourcePayload::toJSON() const {
  json::Object rec = json::Object::record();
  rec.set("cdId", CdID);
  rec.set("dsId", DsID);
  rec.set("type", Type);
  return json::Value(std::move(rec));
}

json::Value DrillPathPayload::toJSON() const {
  json::Object rec = json::Object::record();
  rec.set("domId", DomID);
  rec.set("cdId", CdID);
  rec.set("path", Path);
  // The stamps are plain strings, so an empty one and a missing one are the same here: a record
  // read with "ctime": "" is written without the member.
  if (!Ctime.empty()) rec.set("ctime", Ctime);
  if (!Utime.empty()) rec.set("utime", Utime);
  rec.set("id", toValue(ID));
  return json::Value(std::move(rec));
}

json::Value CardMetaPayload::toJSON() const {
  json::Object rec = json::Object::record();
  rec.set("cdId", CdID);
  rec.set("domId", DomID);
  putOpt(rec, "pId", PID);
  putOpt(rec, "dsId", DsID);
  rec.set("uId", UID);
  rec.set("cdType", CdType);
  putOpt(rec, "chartType", ChartType);
  rec.set("name", Name);
  putOpt(rec, "description", Description);
  putOpt(rec, "meta", Meta);
  putOpt(rec, "settings", Settings);
  putOpt(rec, "rawData", RawData);
  putOpt(rec, "displayType", DisplayType);
  putOpt(rec, "dsInfo", DsInfo);
  putOpt(rec, "dsVersion", DsVersion);
  putOpt(rec, "ctime", Ctime);
  putOpt(rec, "utime", Utime);
  putOpt(rec, "hint", Hint);
  putOpt(rec, "pgId", PgID);
  return json::Value(std::move(rec));
}

json::Value CardPayload::toJSON() const {
  json::Object rec = json::Object::record();
  rec.set("payLoadType", PayLoadType);
  rec.set("card", Card.toJSON());
  putOpt(rec, "drillPaths", DrillPaths);
  putOpt(rec, "cardToDataSourceAPI", CardToDataSourceAPI);
  rec.set("userPropertiesKeyAliasMap", toValue(UserPropertiesKeyAliasMap));
  rec.set("cardDataWriteBackTaskAPIs", toValue(CardDataWriteBackTaskAPIs));
  rec.set("fontFamilyIdNameMap", toValue(FontFamilyIDNameMap));
  putOpt(rec, "resourceVersion", ResourceVersion);
  return json::Value(std::move(rec));
}

CardPayload newCardPayload(CardMetaPayload card, const std::string& timestamp) {
  CardPayload p;
  p.Card = std::move(card);
  // Set after the move, so stamps already in the card passed in are overwritten.
  p.Card.Ctime = timestamp;
  p.Card.Utime = timestamp;
  // Set but empty: left as nullopt, these three would be written as null instead of {} or [].
  p.UserPropertiesKeyAliasMap = NullableTextMap{};
  p.CardDataWriteBackTaskAPIs = json::Array{};
  p.FontFamilyIDNameMap = TextMap{};
  p.ResourceVersion = std::string(kResourceVersion);
  return p;
}

Error decodeJSON(const json::Value& v, CardToDataSourcePayload& out) {
  // Reset before anything can fail, so a reused target never keeps members of an earlier record,
  // not even when v is refused.
  out = CardToDataSourcePayload{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "CardToDataSourcePayload", obj)) return err;
  json::FieldReader r(obj, "CardToDataSourcePayload");
  r.str("cdId", out.CdID).str("dsId", out.DsID).str("type", out.Type);
  return r.error();
}

Error decodeJSON(const json::Value& v, DrillPathPayload& out) {
  out = DrillPathPayload{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "DrillPathPayload", obj)) return err;
  json::FieldReader r(obj, "DrillPathPayload");
  r.str("domId", out.DomID)
      .str("cdId", out.CdID)
      .str("path", out.Path)
      .str("ctime", out.Ctime)
      .str("utime", out.Utime)
      .integer("id", out.ID);
  return r.error();
}

void CardMetaPayload::parkTexts(std::shared_ptr<files::ParkFile> file) {
  // Stored before the loop, which parks from the member, and kept for later setText calls. With a
  // null file nothing more is parked, but texts already put away stay where they are.
  TextsParkFile = std::move(file);
  // Only the CardText members are listed; DsInfo is a SharedText and stays out.
  for (Opt<CardText>* member : {&Meta, &Settings, &RawData}) {
    if (member->hasValue()) (*member)->park(TextsParkFile);
  }
}

void CardMetaPayload::setText(Opt<CardText>& member, std::string text) {
  member = CardText(std::move(text));
  // The new value is a fresh held text, so it must be parked again, even when the one it replaces
  // was parked. Without a park file this does nothing, so setText also works before parkTexts.
  member->park(TextsParkFile);
}

Error decodeJSON(const json::Value& v, CardMetaPayload& out) {
  out = CardMetaPayload{};
  // The reader fills plain strings; they become card texts once the chain has run.
  Opt<std::string> meta, settings, rawData;
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "CardMetaPayload", obj)) return err;
  json::FieldReader r(obj, "CardMetaPayload");
  r.str("cdId", out.CdID)
      .str("domId", out.DomID)
      .opt("pId", out.PID)
      .opt("dsId", out.DsID)
      .str("uId", out.UID)
      .integer("cdType", out.CdType)
      .opt("chartType", out.ChartType)
      .str("name", out.Name)
      .opt("description", out.Description)
      .opt("meta", meta)
      .opt("settings", settings)
      .opt("rawData", rawData)
      .opt("displayType", out.DisplayType)
      .opt("dsInfo", out.DsInfo)
      .opt("dsVersion", out.DsVersion)
      .opt("ctime", out.Ctime)
      .opt("utime", out.Utime)
      .opt("hint", out.Hint)
      .opt("pgId", out.PgID);
  // Absent, null and text stay apart, so a null meta is still present when the card is written
  // again. The texts are held at this point, as the reset above left TextsParkFile empty.
  out.Meta = asCardText(std::move(meta));
  out.Settings = asCardText(std::move(settings));
  out.RawData = asCardText(std::move(rawData));
  return r.error();
}

Error decodeJSON(const json::Value& v, CardPayload& out) {
  out = CardPayload{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "CardPayload", obj)) return err;
  json::FieldReader r(obj, "CardPayload");
  r.str("payLoadType", out.PayLoadType)
      .record("card", out.Card)
      .optRecord("drillPaths", out.DrillPaths)
      .optRecord("cardToDataSourceAPI", out.CardToDataSourceAPI)
      .nullableTextMap("userPropertiesKeyAliasMap", out.UserPropertiesKeyAliasMap)
      .array("cardDataWriteBackTaskAPIs", out.CardDataWriteBackTaskAPIs)
      .textMap("fontFamilyIdNameMap", out.FontFamilyIDNameMap)
      .opt("resourceVersion", out.ResourceVersion);
  return r.error();
}

}  // namespace tv::payload
