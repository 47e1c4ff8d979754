// The three shapes of a base card JSON and the card-detail conversion.
#include "convert/attached/base_shapes.h"

#include <optional>

#include "convert/attached/zone_ops.h"
#include "convert/card/dupont_chart.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "base/json/json_decode.h"
#include "base/json/json_growth.h"
#include "base/json/json_skip.h"
#include "base/json/json_stored_texts.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

using RawMembers = std::vector<std::pair<std::string, std::string_view>>;

// The raw text under key, or nullopt when missing.
std::optional<std::string_view> rawMember(const RawMembers& members, std::string_view key) {
  std::optional<std::string_view> found;
  for (const auto& [k, v] : members) {
    if (k == key) found = v;
  }
  return found;
}

// A raw value counts as present when it is there and is not the literal null.
std::optional<std::string_view> presentMember(const RawMembers& members, std::string_view key) {
  std::optional<std::string_view> v = rawMember(members, key);
  if (!v || v->empty() || *v == "null") return std::nullopt;
  return v;
}

// Every object of the tree: `ordering` "asc"/"desc" in any case upper-cased;
// a switched-off `customSort` without sortOrder gets an empty one.
void normalizeMetaTree(json::Value& v) {
  if (v.isArray()) {
    for (json::Value& item : v.asArray()) normalizeMetaTree(item);
    return;
  }
  if (!v.isObject()) return;
  json::Object& obj = v.asObject();
  if (json::Value* ordering = obj.find("ordering"); ordering != nullptr && ordering->isString()) {
    *ordering = json::Value(attachedSortOrder(ordering->asString()));
  }
  if (json::Object* sort = json::objectMember(obj, "customSort")) {
    const json::Value* on = sort->find("turnedOn");
    if (on != nullptr && on->isBool() && !on->asBool() && !sort->contains("sortOrder")) {
      sort->set("sortOrder", json::Value::array());
    }
  }
  for (auto& [key, member] : obj) normalizeMetaTree(member);
}

// The text of an optional text member: absent for missing or null.
json::Opt<std::string> optionalText(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  if (v == nullptr || !v->isString()) return {};
  return v->asString();
}

// The content record: its members as read, each of the wrong kind left out.
struct ContentRecord {
  RawMembers raw;
  std::string dsID;
};

ContentRecord readContent(std::string_view text) {
  ContentRecord c;
  Result<RawMembers> members = rawObjectMembers(text);
  if (!members) return c;
  c.raw = std::move(*members);
  if (std::optional<std::string_view> raw = rawMember(c.raw, "dsId")) {
    if (Result<json::Value> v = json::parse(*raw); v && v->isString()) c.dsID = v->asString();
  }
  return c;
}

// A code of `table` as the card read answers it: by its name or by the code
// itself. None for a missing, null or empty value; `what` names the member
// in the refusal of anything else.
Result<std::optional<int64_t>> cardCode(const json::Value* value, const payload::NameTable& table,
                                        std::string_view cdID, std::string_view what) {
  if (value == nullptr || value->isNull()) return std::optional<int64_t>();
  if (value->isString()) {
    const std::string& name = value->asString();
    if (name.empty()) return std::optional<int64_t>();
    if (std::optional<int64_t> code = table.code(name)) return code;
    return errorf("card %s: unsupported %s %q; this tarnvue version cannot republish this card type safely", cdID,
                  what, name);
  }
  if (value->isNumber()) {
    if (std::optional<int64_t> code = json::intFromInterface(*value); code && table.nameOf(*code)) return code;
  }
  return errorf("card %s: unsupported %s %s; this tarnvue version cannot republish this card type safely", cdID, what,
                json::writeCompact(*value));
}

// The content's text or number under key when it has one, else the
// detail's own member of that name: the card read answers some members
// beside the content.
const json::Value* contentOrDetail(const std::optional<json::Value>& content, const json::Object& detail,
                                   std::string_view key) {
  if (content && content->isObject()) {
    const json::Value* v = content->asObject().find(key);
    if (v != nullptr && (v->isNumber() || (v->isString() && !v->asString().empty()))) return v;
  }
  return detail.find(key);
}

}  // namespace

Result<RawMembers> rawObjectMembers(std::string_view text) {
  Result<json::Value> whole = json::parse(text);
  if (!whole) return whole.error();
  if (whole->isNull()) return RawMembers();
  if (!whole->isObject()) return json::kindMismatchError(*whole, "an object");
  *whole = json::Value();
  // The text is one valid object: its members' texts, none of them read.
  auto members = json::objectMemberTexts(text);
  if (!members) return Error::New("invalid object member");
  return std::move(*members);
}

bool nestedJSONLooksLikeCardDetail(std::string_view data) {
  Result<json::Value> v = json::parse(data);
  if (!v || !v->isObject()) return false;
  const json::Value* id = v->asObject().find("cdId");
  return id != nullptr && id->isString() && !id->asString().empty();
}

namespace {

// `tooDeep` is set when a wrapper beyond the bound was met: that failure
// is the answer at every level above it.
Result<payload::CardPayload> normalizeBase(std::string_view data, const payload::PackagerConfig& config, int level,
                                           bool& tooDeep) {
  if (Result<json::Value> whole = json::parse(data)) {
    payload::CardPayload p;
    if (!payload::decodeJSON(*whole, p) && !p.Card.CdID.empty()) return p;
  }
  Result<RawMembers> members = rawObjectMembers(data);
  if (!members) return members.error();
  for (std::string_view key : {"response", "data"}) {
    std::optional<std::string_view> inner = presentMember(*members, key);
    if (!inner) continue;
    if (level >= kMaxBaseWrappers) {
      tooDeep = true;
      return errorf("base JSON nests more than %d response/data wrappers", kMaxBaseWrappers);
    }
    Result<payload::CardPayload> nested = normalizeBase(*inner, config, level + 1, tooDeep);
    if (nested || tooDeep) return nested;
    if (nestedJSONLooksLikeCardDetail(*inner)) return nested.error();
  }
  return onlineCardDetailToPayload(data, config);
}

}  // namespace

Result<payload::CardPayload> normalizeAttachedCardBase(std::string_view data, const payload::PackagerConfig& config) {
  // The card the build makes of the base is written again, its texts escaped.
  if (Error e = json::checkRewrittenSize(data, static_cast<size_t>(files::kMaxNamedFileBytes))) return e;
  bool tooDeep = false;
  Result<payload::CardPayload> base = normalizeBase(data, config, 0, tooDeep);
  // A stored DuPont tree keeps knowing its node cards: the server holds
  // them as its children, though no build of the project carries them.
  if (base && base->Card.CdType == payload::CardType::Layout && base->Card.Meta.hasValue()) {
    base->Card.StoredChildIDs = storedDuPontNodeCardIDs(base->Card.Meta->whole().view());
  }
  return base;
}

Result<std::string> attachedMetricDsInfoJSON(const RawMembers& content) {
  std::optional<std::string_view> ids = presentMember(content, "metricIds");
  if (!ids) return Error::New("content.metricIds is missing");
  json::Array metricIDs;
  if (Result<json::Value> list = json::parse(*ids); list && list->isArray()) {
    for (const json::Value& id : list->asArray()) {
      if (id.isString()) metricIDs.push_back(id);
    }
  }
  json::Value columns = json::Value::array();
  if (std::optional<std::string_view> raw = presentMember(content, "columns")) {
    Result<json::Value> v = json::parse(*raw);
    if (!v) return v.error();
    columns = std::move(*v);
  }
  json::Object out = json::Object::record();
  out.set("columns", std::move(columns));
  out.set("metricIds", json::Value(std::move(metricIDs)));
  return json::writeCompact(json::Value(std::move(out)));
}

Result<std::string> normalizeAttachedMetaJSON(std::string_view data) {
  Result<std::optional<json::Object>> tree = json::decodeAttachedJSONMap(data);
  if (!tree) return errorf("decode attached card meta/content: %w", tree.error());
  if (!*tree) return Error::New("decode attached card meta/content: the JSON text is null, not an object");
  json::Value root(std::move(**tree));
  normalizeMetaTree(root);
  // Written into room for about the text it was read from (not grown by
  // doubling to twice a large meta's size).
  std::string text;
  text.reserve(data.size() + 64);
  json::writeTo(text, root);
  // A text written again as the base stored it keeps its stored form (a
  // lone surrogate's escape, which reads as U+FFFD).
  json::StoredTextForms::of(data).restore(text);
  return text;
}

Result<payload::CardPayload> onlineCardDetailToPayload(std::string_view data, const payload::PackagerConfig& config) {
  // The detail with the ordinary reader.
  Result<json::Value> whole = json::parse(data);
  if (!whole) return whole.error();
  json::Object detail;
  if (Error e = json::recordObject(*whole, "card detail", detail)) return e;
  std::string cdID, domID, name, originName;
  std::optional<std::string> checked;
  json::FieldReader r(detail, "card detail");
  r.str("cdId", cdID).str("domId", domID).str("name", name).str("originName", originName);
  for (std::string_view key : {"pId", "parentId", "pgId", "description", "hint", "ctime", "utime"}) r.str(key, checked);
  if (r.error()) return r.error();
  const json::Opt<std::string> pID = optionalText(detail, "pId");
  const json::Opt<std::string> parentID = optionalText(detail, "parentId");
  // The content, settings and dataset info go on as their texts, read
  // below: the tree lets go of them here, so that a large card is not held
  // as two trees.
  for (std::string_view key : {"content", "settings", "dsInfo"}) detail.erase(key);
  *whole = json::Value();
  Result<RawMembers> members = rawObjectMembers(data);
  if (!members) return members.error();

  // A detail names its card.
  if (cdID.empty()) return Error::New("base JSON is neither CardPayload nor card API response");

  payload::CardMetaPayload card;
  card.CdID = cdID;
  card.DomID = config.DomID;
  card.UID = config.UID;

  // Parent.
  if (pID.hasValue() && !pID->empty()) {
    card.PID = *pID;
  } else if (parentID.hasValue()) {
    card.PID = *parentID;
  }

  // Content.
  std::optional<std::string_view> contentText = presentMember(*members, "content");
  ContentRecord content = contentText ? readContent(*contentText) : ContentRecord();
  // Of the content's values only its chart type is read here; its meta is
  // read once, by itself, below.
  std::optional<json::Value> contentValue;
  if (std::optional<std::string_view> raw = rawMember(content.raw, "chartType")) {
    if (Result<json::Value> v = json::parse(*raw)) {
      json::Object o;
      o.set("chartType", std::move(*v));
      contentValue = json::Value(std::move(o));
    }
  }

  // Card kind.
  const json::Value* cdTypeValue = detail.find("cdType");
  Result<int64_t> kind = payload::attachedCdType(cdTypeValue != nullptr ? *cdTypeValue : json::Value());
  if (!kind) return errorf("card %s: %w", cdID, kind.error());
  card.CdType = *kind;

  // Chart type: the content's, else the one the read answers beside it.
  Result<std::optional<int64_t>> chartType =
      cardCode(contentOrDetail(contentValue, detail, "chartType"), payload::chartTypeCodes(), cdID, "chartType");
  if (!chartType) return chartType.error();
  if (*chartType) card.ChartType = **chartType;

  // Meta.
  if (std::optional<std::string_view> meta = presentMember(content.raw, "meta")) {
    Result<std::string> text = normalizeAttachedMetaJSON(*meta);
    if (!text) return text.error();
    card.setText(card.Meta, std::move(*text));
  } else if (contentText) {
    Result<std::string> text = normalizeAttachedMetaJSON(*contentText);
    if (!text) return text.error();
    card.setText(card.Meta, std::move(*text));
  }

  // Settings, byte for byte.
  if (std::optional<std::string_view> settings = presentMember(*members, "settings")) {
    card.setText(card.Settings, std::string(*settings));
  }

  // Dataset info.
  std::optional<std::string_view> dsInfo = presentMember(content.raw, "dsInfo");
  if (!dsInfo) dsInfo = presentMember(content.raw, "source");
  if (!dsInfo) dsInfo = presentMember(*members, "dsInfo");
  if (dsInfo) {
    card.DsInfo = std::string(*dsInfo);
  } else if (payload::isMetricCardType(card.CdType)) {
    Result<std::string> rebuilt = attachedMetricDsInfoJSON(content.raw);
    if (!rebuilt) return errorf("card %s: rebuild metric dsInfo: %w", cdID, rebuilt.error());
    card.DsInfo = std::move(*rebuilt);
  }

  // Dataset ID.
  std::string dsID = content.dsID;
  if (dsID.empty()) {
    if (std::optional<std::string_view> source = presentMember(content.raw, "source")) {
      if (Result<json::Value> v = json::parse(*source); v && v->isObject()) dsID = json::stringMember(*v, "dsId");
    }
  }
  if (dsID.empty()) {
    if (const json::Value* own = detail.find("dsId"); own != nullptr && own->isString()) dsID = own->asString();
  }
  if (!dsID.empty()) card.DsID = dsID;

  // Display type, by its name or its code. Without one, a card over a
  // dataset is taken as CSV; a card over none (text, image, custom chart,
  // DuPont tree) stays without, as the server stored it.
  Result<std::optional<int64_t>> displayType =
      cardCode(detail.find("displayType"), payload::dataSourceTypeCodes(), cdID, "displayType");
  if (!displayType) return displayType.error();
  if (*displayType) {
    card.DisplayType = **displayType;
  } else if (card.DsID.hasValue() || card.DsInfo.hasValue()) {
    card.DisplayType = *payload::dataSourceTypeCodes().code("CSV");
  }

  // Name.
  card.Name = unicode::trimSpace(originName).empty() ? name : originName;
  card.Description = optionalText(detail, "description");
  card.Hint = optionalText(detail, "hint");
  card.Ctime = optionalText(detail, "ctime");
  card.Utime = optionalText(detail, "utime");
  card.PgID = optionalText(detail, "pgId");

  // The payload.
  payload::CardPayload out;
  out.PayLoadType = std::string(payload::kCardPayloadType);
  out.Card = std::move(card);
  out.UserPropertiesKeyAliasMap = payload::NullableTextMap{};
  out.CardDataWriteBackTaskAPIs = json::Array{};
  out.FontFamilyIDNameMap = payload::TextMap{};
  out.ResourceVersion = std::string(payload::kResourceVersion);
  return out;
}

}  // namespace tv::convert
