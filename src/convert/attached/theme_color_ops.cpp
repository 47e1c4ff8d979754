// Attached-card edit family: the theme colour operations that
// setThemeColor records on an existing card (ensure, select, colors, mode),
// resolved against the card's current theme colour and its chart type after
// the props merge. The script side describes the palettes of
// theme-colors.js; the operations apply in order, and the meta is written
// back only when all of them succeed.
#include "convert/attached/family.h"

#include <optional>

#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"

namespace tv::convert {

namespace {

// A palette as the script side describes it.
struct Palette {
  std::string tcId;
  std::string theme;
  // Number of colour slots in ordinary use. It must be at least 1, whereas the sequential count
  // may be 0 for a palette without sequential colours.
  int64_t colorCount = 0;
  int64_t sequentialColorCount = 0;
  bool sequentialEnabled = false;
};

// A missing key counts as 0, which checkPalette refuses for colorCount. A number that
// intFromInterface does not take is cut toward zero.
int64_t intOf(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  if (v == nullptr) return 0;
  if (std::optional<int64_t> i = json::intFromInterface(*v)) return *i;
  return v->isNumber() ? static_cast<int64_t>(v->asDouble()) : 0;
}

bool boolOf(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v != nullptr && v->isBool() && v->asBool();
}

// The descriptor under key of an op (or of the palettes table); nullopt
// when it is missing or not an object.
std::optional<Palette> paletteOf(const json::Object* holder, std::string_view key) {
  const json::Object* d = json::objectMember(holder, key);
  if (d == nullptr) return std::nullopt;
  // Only the shape is settled here; the contents are judged by checkPalette. An ensure on a card
  // that already has a palette can thus succeed whatever the descriptor holds.
  return Palette{json::stringMember(*d, "tcId"), json::stringMember(*d, "theme"), intOf(*d, "colorCount"),
                 intOf(*d, "sequentialColorCount"), boolOf(*d, "sequentialPaletteEnabled")};
}

// Has to pass before the optional is dereferenced, since it is also what catches a missing
// palette.
Error checkPalette(const std::optional<Palette>& p) {
  if (!p) return Error::New("palette is required");
  if (strutil::trimAsciiSpace(p->tcId).empty()) return Error::New("palette tcId is required");
  if (strutil::trimAsciiSpace(p->theme).empty()) return Error::New("palette theme is required");
  if (p->colorCount < 1) return Error::New("palette colorCount must be positive");
  return Error();
}

// Switching sequential colours off is accepted for every palette; only switching them on needs the
// enabled flag and a positive sequential count.
Error checkSequential(const Palette& p, bool sequential) {
  if (sequential && !(p.sequentialEnabled && p.sequentialColorCount > 0)) {
    return errorf("tcId %q does not support a sequential palette", p.tcId);
  }
  return Error();
}

// Funnels use the sequential colours of a palette that has them.
bool sequentialDefault(std::string_view chartType, const Palette& p) {
  return (chartType == "FUNNEL" || chartType == "HORIZONTAL_FUNNEL") && p.sequentialEnabled &&
         p.sequentialColorCount > 0;
}

// With colorCount 10, sequentialColorCount 6 and the palette enabled for it, sequential use gives
// 6 slots. In all other cases the ordinary 10 apply.
int64_t colorCount(const Palette& p, bool sequential) {
  return sequential && p.sequentialEnabled && p.sequentialColorCount >= 1 ? p.sequentialColorCount : p.colorCount;
}

// Exactly `count` entries: the given ones in order (deep copies), null for
// the missing positions, extra ones cut off.
json::Array fitColors(const json::Value* colors, int64_t count) {
  json::Array out;
  const json::Array* given = colors != nullptr && colors->isArray() ? &colors->asArray() : nullptr;
  // Given [a, b], a count of 4 yields [a, b, null, null] and a count of 1 yields [a]. A missing
  // colour list yields nulls only.
  for (int64_t i = 0; i < count; i++) {
    const size_t at = static_cast<size_t>(i);
    out.push_back(given != nullptr && at < given->size() ? json::cloneInterfaceDeep((*given)[at]) : json::Value());
  }
  return out;
}

// Builds a fresh object, so when it replaces a theme colour, any keys of the old one besides these
// four are gone.
json::Object themeColor(const Palette& p, json::Array colors, bool sequential) {
  json::Object tc;
  tc.set("tcId", p.tcId);
  tc.set("theme", p.theme);
  tc.set("colors", json::Value(std::move(colors)));
  tc.set("useSequentialPalette", sequential);
  return tc;
}

// A theme colour with a blank tcId counts as having no palette, so ensure, colors and mode treat
// it like a missing one.
bool hasPalette(const std::optional<json::Object>& current) {
  if (!current) return false;
  const json::Value* tcId = current->find("tcId");
  return tcId != nullptr && tcId->isString() && !strutil::trimAsciiSpace(tcId->asString()).empty();
}

// One operation on the current theme colour; a failed check comes back as
// the check's own text, the other failures whole.
Error applyOp(const std::string& cardID, std::string_view chartType, const json::Object& op,
              std::optional<json::Object>& current) {
  const std::string name = json::stringMember(op, "op");
  auto startFrom = [&](const std::optional<Palette>& p, bool sequential) -> Error {
    if (Error e = checkPalette(p)) return errorf("attached card %s setThemeColor: %w", cardID, e);
    current = themeColor(*p, fitColors(nullptr, colorCount(*p, sequential)), sequential);
    return Error();
  };
  const std::optional<Palette> palette = paletteOf(&op, "palette");
  const json::Value* requested = op.find("useSequentialPalette");
  // A value that is not a boolean counts as no request: select falls back to its default and mode
  // fails.
  const bool hasRequest = requested != nullptr && requested->isBool();
  if (name == "ensure") {
    if (hasPalette(current)) return Error();
    return startFrom(palette, palette && sequentialDefault(chartType, *palette));
  }
  if (name == "select") {
    if (Error e = checkPalette(palette)) return errorf("attached card %s setThemeColor: %w", cardID, e);
    bool sequential = sequentialDefault(chartType, *palette);
    // An explicit request beats the funnel default in both directions, so false gives a funnel the
    // ordinary colours.
    if (hasRequest) {
      if (Error e = checkSequential(*palette, requested->asBool())) {
        return errorf("attached card %s setThemeColor: %w", cardID, e);
      }
      sequential = requested->asBool();
    }
    // The colours already chosen carry over to the new palette by position. The pointer leads into
    // current, so fitColors has to copy the entries before the assignment replaces that object.
    const json::Value* colors = current ? current->find("colors") : nullptr;
    current = themeColor(*palette, fitColors(colors, colorCount(*palette, sequential)), sequential);
    return Error();
  }
  if (name == "colors") {
    // After this block current holds a value: either it had a palette already or startFrom filled
    // it. The dereferences below depend on that.
    if (!hasPalette(current)) {
      if (Error e = startFrom(palette, palette && sequentialDefault(chartType, *palette))) return e;
    }
    const json::Value* given = op.find("colors");
    const json::Value* present = current->find("colors");
    // The present list fixes the number of slots, not the given one. With 8 slots, 3 given colours
    // are stored followed by 5 nulls, and 10 given colours are cut to 8. Only when no slots exist
    // does the length of the given list count.
    size_t count = present != nullptr && present->isArray() ? present->asArray().size() : 0;
    if (count == 0) count = given != nullptr && given->isArray() ? given->asArray().size() : 0;
    current->set("colors", json::Value(fitColors(given, static_cast<int64_t>(count))));
    return Error();
  }
  if (name == "mode") {
    if (!hasRequest) return errorf("attached card %s setThemeColor: useSequentialPalette is required", cardID);
    const bool sequential = requested->asBool();
    // The new theme colour starts with no colours, because their number is known only after the
    // lookup in the palettes table below.
    if (!hasPalette(current)) {
      if (Error e = checkPalette(palette)) return errorf("attached card %s setThemeColor: %w", cardID, e);
      json::Object tc;
      tc.set("tcId", palette->tcId);
      tc.set("theme", palette->theme);
      tc.set("colors", json::Value::array());
      current = std::move(tc);
    }
    const std::string tcId = strutil::trimAsciiSpace(json::stringMember(*current, "tcId"));
    const json::Object* palettes = json::objectMember(op, "palettes");
    if (palettes == nullptr || palettes->find(tcId) == nullptr) {
      return errorf("attached card %s setThemeColor: cannot find current tcId %q in theme-colors.js", cardID, tcId);
    }
    // The slot count and the sequential support come from the table entry of the current tcId, not
    // from the palette attached to the operation, which only helps when the card has none.
    const std::optional<Palette> found = paletteOf(palettes, tcId);
    Error e = checkPalette(found);
    // An Error tests true when it holds a failure. The second check thus runs only after the first
    // has passed, which also ensures that found has a value.
    if (!e) e = checkSequential(*found, sequential);
    if (e) return errorf("attached card %s setThemeColor: %w", cardID, e);
    // The colours keep their positions across the switch. Going from 10 slots to 6 drops the last
    // four, and going back to 10 fills those places with null.
    current->set("colors", json::Value(fitColors(current->find("colors"), colorCount(*found, sequential))));
    current->set("useSequentialPalette", sequential);
    return Error();
  }
  return errorf("attached card %s has unsupported theme color operation %q", cardID, name);
}

}  // namespace

Error applyAttachedThemeColorOps(payload::CardPayload& payload, AttachedEdit& edit) {
  const json::Array* ops = intentList(edit.result(), "themeColorOps");
  if (ops == nullptr || ops->empty()) return Error();
  const std::string& cardID = payload.Card.CdID;
  if (isBlankText(payload.Card.Meta)) {
    return errorf("attached card %s has no card.meta for theme color updates", cardID);
  }
  Result<json::Object> meta = decodeEditedText(payload.Card.Meta, "decode attached card meta for theme colors");
  if (!meta) return meta.error();
  json::Object& props = json::objectAt(json::objectAt(*meta, "chartMain"), "props");
  std::optional<json::Object> current;
  if (const json::Object* stored = json::objectMember(props, "themeColor")) {
    // The operations work on a deep copy, and without a stored theme colour current stays empty
    // until an operation fills it.
    current = json::cloneInterfaceMapDeep(*stored);
  }
  const std::string_view chartType = attachedChartTypeName(payload);
  for (const json::Value& op : *ops) {
    static const json::Object kNoOp;
    // Each operation sees the result of the one before it, so their order matters. An entry that
    // is not an object is replaced by an empty one, whose missing name ends in the
    // unsupported-operation error.
    if (Error e = applyOp(cardID, chartType, op.isObject() ? op.asObject() : kNoOp, current)) return e;
  }
  if (current) props.set("themeColor", json::Value(std::move(*current)));
  payload.Card.setText(payload.Card.Meta, encodeEditedText(*meta));
  return Error();
}

}  // namespace tv::convert
