// Writing and reading the page payload, its page record and its page-card
// relations.
#include "payload/page_payload.h"

namespace tv::payload {

using detail::putOpt;
using detail::toValue;

// Turns a page payload, its page record and its page-card relations into JSON and back.
// PagePayload is the outer record: its toJSON calls that of the page and, through toValue, that of
// each relation, while its decodeJSON hands the same members to the reader. Keys come out in the
// order of the calls that set them. Each decodeJSON starts by resetting its target, so nothing of
// an earlier payload survives, even when decoding fails.
json::Value PageMetaPayload::toJSON() const {
  json::Object rec = json::Object::record();
  rec.set("pgId", PgID);
  rec.set("domId", DomID);
  putOpt(rec, "parentDirId", ParentDirID);
  // This is a std::optional of raw JSON, not an Opt: std::nullopt drops the key, while a held JSON
  // null is still written as null.
  if (DirPath) rec.set("dirPath", *DirPath);
  putOpt(rec, "ptId", PtID);
  rec.set("uId", UID);
  rec.set("name", Name);
  putOpt(rec, "description", Description);
  rec.set("pgType", PgType);
  putOpt(rec, "meta", Meta);
  putOpt(rec, "settings", Settings);
  putOpt(rec, "ordering", Ordering);
  putOpt(rec, "ctime", Ctime);
  putOpt(rec, "utime", Utime);
  // Unlike the putOpt members above, this key is written in either case, as null when the map was
  // never set.
  rec.set("imageMap", toValue(ImageMap));
  return json::Value(std::move(rec));
}

json::Value PageCardRelationPayload::toJSON() const {
  json::Object rec = json::Object::record();
  putOpt(rec, "domId", DomID);
  rec.set("pgId", PgID);
  rec.set("cdId", CdID);
  putOpt(rec, "ctime", Ctime);
  putOpt(rec, "utime", Utime);
  return json::Value(std::move(rec));
}

json::Value PagePayload::toJSON() const {
  json::Object rec = json::Object::record();
  rec.set("payLoadType", PayLoadType);
  rec.set("page", Page.toJSON());
  // Three results are possible: null when never set, [] when set but empty, and otherwise a list
  // with one object per relation in vector order.
  rec.set("pageCardRels", toValue(PageCardRels));
  // A payload read with an empty cdIds list is written without the key, since the vector does not
  // record that it was there.
  if (!CdIDs.empty()) rec.set("cdIds", toValue(CdIDs));
  rec.set("fontFamilyIdNameMap", toValue(FontFamilyIDNameMap));
  putOpt(rec, "resourceVersion", ResourceVersion);
  return json::Value(std::move(rec));
}

Error decodeJSON(const json::Value& v, PageMetaPayload& out) {
  out = PageMetaPayload{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "PageMetaPayload", obj)) return err;
  json::FieldReader r(obj, "PageMetaPayload");
  r.str("pgId", out.PgID)
      .str("domId", out.DomID)
      .opt("parentDirId", out.ParentDirID)
      .keptValue("dirPath", out.DirPath)
      .opt("ptId", out.PtID)
      .str("uId", out.UID)
      .str("name", out.Name)
      .opt("description", out.Description)
      .integer("pgType", out.PgType)
      .opt("meta", out.Meta)
      .opt("settings", out.Settings)
      .opt("ordering", out.Ordering)
      .opt("ctime", out.Ctime)
      .opt("utime", out.Utime)
      .textMap("imageMap", out.ImageMap);
  return r.error();
}

Error decodeJSON(const json::Value& v, PageCardRelationPayload& out) {
  out = PageCardRelationPayload{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "PageCardRelationPayload", obj)) return err;
  json::FieldReader r(obj, "PageCardRelationPayload");
  r.opt("domId", out.DomID)
      .str("pgId", out.PgID)
      .str("cdId", out.CdID)
      .opt("ctime", out.Ctime)
      .opt("utime", out.Utime);
  return r.error();
}

Error decodeJSON(const json::Value& v, PagePayload& out) {
  // The reset also puts PayLoadType back to kPagePayloadType before the reader handles its key.
  out = PagePayload{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "PagePayload", obj)) return err;
  json::FieldReader r(obj, "PagePayload");
  r.str("payLoadType", out.PayLoadType)
      .record("page", out.Page)
      .recordList("pageCardRels", out.PageCardRels)
      .strList("cdIds", out.CdIDs)
      .textMap("fontFamilyIdNameMap", out.FontFamilyIDNameMap)
      .opt("resourceVersion", out.ResourceVersion);
  return r.error();
}

}  // namespace tv::payload
