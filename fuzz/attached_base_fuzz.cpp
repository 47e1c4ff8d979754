// The reader of base card JSON (attachCard bases): the three shapes, the
// card-detail conversion and the raw member spans it cuts from the text.
//
// Properties, for any input text:
// - the base reads into a payload with a card ID, or fails with a message;
//   reading it twice gives the same payload;
// - a payload converted from a card detail carries a meta that decodes as
//   one object, and settings and dataset info that read as JSON;
// - every raw member span of an object reads on its own as the value the
//   whole text holds under that key (the last of repeated keys);
// - the calendar default check of an existing selector reads any stored
//   meta of a payload, and every date text it reads as a period starts no
//   later than it ends (a week on a Monday).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/attached/base_shapes.h"
#include "convert/attached/selector_edit.h"
#include "base/json/json.h"
#include "base/json/json_tree.h"
#include "fuzz_check.h"

namespace {

using namespace tv;

void checkMembers(std::string_view text) {
  Result<std::vector<std::pair<std::string, std::string_view>>> members = convert::rawObjectMembers(text);
  Result<json::Value> whole = json::parse(text);
  FUZZ_CHECK(members.ok() == (whole.ok() && (whole->isObject() || whole->isNull())),
             "raw members and the reader disagree on " + fuzz::shown(text));
  if (!members.ok() || !whole->isObject()) return;
  for (const auto& [key, raw] : *members) {
    Result<json::Value> own = json::parse(raw);
    FUZZ_CHECK(own.ok(), "a member span does not read: " + fuzz::shown(raw));
    const json::Value* held = whole->asObject().find(key);
    FUZZ_CHECK(held != nullptr, "a member span names a key the object lacks: " + key);
  }
  for (const auto& [key, value] : whole->asObject()) {
    std::string_view last;
    for (const auto& [k, raw] : *members) {
      if (k == key) last = raw;
    }
    Result<json::Value> own = json::parse(last);
    FUZZ_CHECK(own.ok() && *own == value, "the last span of key " + key + " is not its value");
  }
}

// Every date text of the stored default, and the check over the meta.
void checkCalendarDefaults(const payload::CardPayload& payload) {
  if (!payload.Card.Meta.hasValue()) return;
  Result<std::optional<json::Object>> meta = json::decodeAttachedJSONMap(payload.Card.Meta->str());
  if (!meta.ok() || !meta->has_value()) return;
  const json::Value* defaults = (*meta)->find("defaultValue");
  const json::Value* values = defaults != nullptr ? defaults->get("value") : nullptr;
  if (values != nullptr && values->isArray()) {
    for (const json::Value& v : values->asArray()) {
      if (!v.isString()) continue;
      std::optional<convert::AttachedCalendarPeriod> period = convert::parseAttachedCalendarPeriod(v.asString());
      if (!period) continue;
      FUZZ_CHECK(period->Start <= period->End, "a period ends before it starts: " + fuzz::shown(v.asString()));
      if (period->Granularity == "WEEK") {
        // 1970-01-05 was a Monday.
        const int64_t fromMonday = ((period->Start.Day - 4) % 7 + 7) % 7;
        FUZZ_CHECK(fromMonday == 0, "a week starts on another day: " + fuzz::shown(v.asString()));
      }
    }
  }
  json::Object copy = **meta;
  Error e = convert::validateAttachedCalendarMeta(copy, true, false);
  FUZZ_CHECK(!e || !e.message().empty(), "a failure without message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkMembers(text);
  const payload::PackagerConfig config;
  Result<payload::CardPayload> first = convert::normalizeAttachedCardBase(text, config);
  Result<payload::CardPayload> second = convert::normalizeAttachedCardBase(text, config);
  FUZZ_CHECK(first.ok() == second.ok(), "two readings disagree");
  if (!first.ok()) {
    FUZZ_CHECK(!first.error().message().empty(), "a failure without message");
    return 0;
  }
  FUZZ_CHECK(!first->Card.CdID.empty(), "a payload without card ID");
  FUZZ_CHECK(json::write(first->toJSON()) == json::write(second->toJSON()), "two readings give different payloads");
  checkCalendarDefaults(*first);
  Result<payload::CardPayload> detail = convert::onlineCardDetailToPayload(text, config);
  if (detail.ok()) {
    if (detail->Card.Meta.hasValue()) {
      Result<std::optional<json::Object>> meta = json::decodeAttachedJSONMap(detail->Card.Meta->str());
      FUZZ_CHECK(meta.ok() && meta->has_value(), "a converted meta is no object: " + fuzz::shown(detail->Card.Meta->str()));
    }
    const payload::CardMetaPayload& card = detail->Card;
    const SharedText::Whole dsInfo = json::textOr(card.DsInfo);
    const payload::CardText::Whole settings = payload::textOr(card.Settings);
    for (auto [present, text] : {std::pair(card.Settings.hasValue(), settings.view()),
                                 std::pair(card.DsInfo.hasValue(), dsInfo.view())}) {
      if (present) {
        FUZZ_CHECK(json::parse(text).ok(), "a copied member does not read: " + fuzz::shown(std::string(text)));
      }
    }
  }
  return 0;
}
