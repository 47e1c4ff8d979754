// Resolving a page's layout setting over its base and the rules on the result.
#include "convert/page/page_settings.h"

#include <cmath>

#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

using json::objectMember;

// setting.page.background.image when every step is an object.
const json::Object* backgroundImage(const json::Object* setting) {
  // Each lookup may hand null to the next, so a null setting, or a missing or non-object step,
  // ends in null instead of failing.
  return objectMember(objectMember(objectMember(setting, "page"), "background"), "image");
}
// The mutable twin, used to edit the merged copy in place while resolving.
json::Object* backgroundImage(json::Object& setting) {
  return objectMember(objectMember(objectMember(&setting, "page"), "background"), "image");
}

// Null means either no base at all or a base whose layoutSetting is not an object; callers treat
// the two alike.
const json::Object* baseLayoutSetting(const theme::basePageSnapshot* snapshot) {
  return snapshot != nullptr ? objectMember(&snapshot->Meta, "layoutSetting") : nullptr;
}

// The match is exact and case-sensitive. Null pointers and non-strings are simply unequal, so
// callers can pass the result of find directly.
bool isTextValue(const json::Value* v, std::string_view text) {
  return v != nullptr && v->isString() && v->asString() == text;
}


// A present member that is not null.
const json::Value* presentValue(const json::Object& obj, std::string_view key) {
  // Folds an explicit null into absence. Code that calls find directly instead still sees a null
  // member as present.
  const json::Value* v = obj.find(key);
  return v != nullptr && !v->isNull() ? v : nullptr;
}

// An empty array passes, since it holds no item that could fail.
bool isStringList(const json::Value& v) {
  if (!v.isArray()) return false;
  for (const json::Value& item : v.asArray()) {
    if (!item.isString()) return false;
  }
  return true;
}

// A value that is not an array gives false, just like an empty one, so a wrong type has to be
// caught separately with isStringList.
bool nonEmptyList(const json::Value* v) { return v != nullptr && v->isArray() && !v->asArray().empty(); }

}  // namespace

// The result points into the snapshot and lives no longer than it does.
const json::Object* basePageBackgroundImageSettings(const theme::basePageSnapshot* snapshot) {
  return backgroundImage(baseLayoutSetting(snapshot));
}

// Accepts whole numbers in either JSON form: 2 and 2.0 both give 2, while 1.5, a string or null
// give nothing. Which values are allowed is left to the caller.
std::optional<int64_t> pageImageEnumValue(const json::Value* v) {
  if (v == nullptr || !v->isNumber()) return std::nullopt;
  if (v->kind() == json::Kind::Int) return v->asInt();
  double d = v->asDouble();
  // The bound lies just under 2^53 (about 9.007e15), where doubles still represent each integer
  // exactly, so the cast below neither overflows nor rounds. The finite test comes first to drop
  // NaN and infinities.
  if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e15) return std::nullopt;
  return static_cast<int64_t>(d);
}

// A string of nothing but whitespace counts as absent. The caller gets a trimmed copy, and the
// object itself is not changed.
std::optional<std::string> nonEmptyPageImageString(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  if (v == nullptr || !v->isString()) return std::nullopt;
  std::string_view trimmed = unicode::trimSpace(v->asString());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The page's members win over the base's. Both sides are deep-cloned before merging, so later
// edits to the result reach neither the snapshot nor the page setting. Without a page setting the
// result is just the base's copy.
json::Object resolvePageLayoutSetting(const theme::basePageSnapshot* snapshot, const json::Object* pageSetting) {
  json::Object resolved = json::cloneInterfaceMapDeep(baseLayoutSetting(snapshot));
  if (pageSetting == nullptr) return resolved;
  json::deepMergeMap(resolved, json::cloneInterfaceMapDeep(*pageSetting));
  const json::Object* pageImage = backgroundImage(pageSetting);
  json::Object* image = backgroundImage(resolved);
  // A deep merge keeps base members the page did not mention, so a base with url and a page with
  // __tarnvueUploadPath would end up with both, which validation refuses. The source the page
  // names therefore removes the other one; if it names both, url wins. The presence of the key
  // decides, not its value.
  if (pageImage != nullptr && image != nullptr) {
    if (pageImage->contains("url")) {
      image->erase("__tarnvueUploadPath");
    } else if (pageImage->contains("__tarnvueUploadPath")) {
      image->erase("url");
    }
  }
  return resolved;
}

// Refuses a responsive layout combined with scale.enabled true, judged on the merged setting,
// since one half may come from the base and the other from the page.
Error applyResolvedPageLayoutTypeConstraints(const theme::basePageSnapshot* snapshot, const json::Object* pageSetting,
                                             const json::Object& resolved) {
  if (!isTextValue(resolved.find("layoutType"), "responsive")) return Error();
  const json::Object* scale = objectMember(&resolved, "scale");
  if (scale == nullptr) return Error();
  const json::Value* enabled = scale->find("enabled");
  if (enabled == nullptr || !enabled->isBool() || !enabled->asBool()) return Error();
  // Only a value the script changed is refused: one it repeats from the
  // base (a checkout's page.js writes the whole stored setting) is the
  // base's own.
  const json::Object* base = baseLayoutSetting(snapshot);
  // A key the page leaves out is unchanged; a key the base lacks is changed. Values are compared
  // whole, so a page giving scale as {enabled: true} over a stored scale with further members
  // counts as a change.
  auto changed = [&](std::string_view key) {
    const json::Value* mine = pageSetting != nullptr ? pageSetting->find(key) : nullptr;
    if (mine == nullptr) return false;
    const json::Value* stored = base != nullptr ? base->find(key) : nullptr;
    return stored == nullptr || !json::equalJSONValues(*stored, *mine);
  };
  // Changing either key is enough, because each can complete the forbidden pair: turning on scale
  // over a responsive base fails just as switching a scaled base to responsive does.
  if (!changed("layoutType") && !changed("scale")) return Error();
  return Error::New("width adaptive is not supported when layoutSetting.layoutType is PageLayoutType.RESPONSIVE");
}

Error validateResolvedPageToolbarSettings(const theme::basePageSnapshot* snapshot, const json::Object* pageSetting,
                                          const json::Object& resolved) {
  // Inherited toolbar settings are not checked; the rules apply once the page supplies a
  // toolbarSettings object itself.
  if (objectMember(pageSetting, "toolbarSettings") == nullptr) return Error();
  const json::Object* toolbar = objectMember(&resolved, "toolbarSettings");
  if (toolbar == nullptr) return Error::New("layoutSetting.toolbarSettings must resolve to an object");
  // A merge that leaves the base's toolbar as it was is accepted without further checks, so
  // writing back stored settings cannot fail on them.
  if (const json::Object* base = objectMember(baseLayoutSetting(snapshot), "toolbarSettings")) {
    if (json::equalJSONValues(json::Value(*base), json::Value(*toolbar))) return Error();
  }
  const json::Value* displayState = presentValue(*toolbar, "displayState");
  const json::Value* hiddenState = toolbar->find("hiddenState");
  const json::Value* hiddenMenus = toolbar->find("hiddenMenus");
  if (displayState != nullptr) {
    bool isDefault = isTextValue(displayState, "DEFAULT");
    if (!isDefault && !isTextValue(displayState, "HIDDEN")) {
      return Error::New("layoutSetting.toolbarSettings.displayState must be DEFAULT or HIDDEN");
    }
    // This type check must come before the nonEmptyList calls below, which would take a non-array
    // for an empty list. A null hiddenMenus fails here as well, whereas hiddenState may be null
    // under DEFAULT.
    if (hiddenMenus != nullptr && !isStringList(*hiddenMenus)) {
      return Error::New("layoutSetting.toolbarSettings.hiddenMenus must be an array of strings");
    }
    if (isDefault) {
      if (hiddenState != nullptr && !hiddenState->isNull()) {
        return Error::New("layoutSetting.toolbarSettings.hiddenState must be null or omitted when displayState is DEFAULT");
      }
      if (nonEmptyList(hiddenMenus)) {
        return Error::New("layoutSetting.toolbarSettings.hiddenMenus must be empty or omitted when displayState is DEFAULT");
      }
      return Error();
    }
    // A missing or null hiddenState matches neither text, so HIDDEN requires an explicit choice.
    bool all = isTextValue(hiddenState, "ALL");
    if (!all && !isTextValue(hiddenState, "PARTIAL")) {
      return Error::New("layoutSetting.toolbarSettings.hiddenState must be ALL or PARTIAL when displayState is HIDDEN");
    }
    // ALL leaves no menus to pick. PARTIAL passes with or without a menu list.
    if (all && nonEmptyList(hiddenMenus)) {
      return Error::New("layoutSetting.toolbarSettings.hiddenMenus must be empty or omitted when hiddenState is ALL");
    }
    return Error();
  }
  // Reached when displayState is absent or null. These two tests look at presence, so even a null
  // hiddenState or hiddenMenus asks for displayState, while an object with none of the three
  // passes.
  if (hiddenState != nullptr) {
    return Error::New("layoutSetting.toolbarSettings.displayState is required when hiddenState is configured");
  }
  if (hiddenMenus != nullptr) {
    return Error::New("layoutSetting.toolbarSettings.displayState is required when hiddenMenus is configured");
  }
  return Error();
}

Error validateResolvedPageBackgroundImageSettings(const theme::basePageSnapshot* snapshot,
                                                  const json::Object* pageSetting, const json::Object& resolved) {
  // As with the toolbar, an image that comes purely from the base is not validated, and one equal
  // to the base's after merging is accepted below.
  if (backgroundImage(pageSetting) == nullptr) return Error();
  const json::Object* image = backgroundImage(&resolved);
  if (image == nullptr) return Error::New("layoutSetting.page.background.image must resolve to an object");
  const json::Object* base = basePageBackgroundImageSettings(snapshot);
  if (base != nullptr && json::equalJSONValues(json::Value(*base), json::Value(*image))) return Error();

  if (const json::Value* enabled = image->find("enabled"); enabled != nullptr && !enabled->isBool()) {
    return Error::New("layoutSetting.page.background.image.enabled must be a boolean");
  }
  std::optional<std::string> url = nonEmptyPageImageString(*image, "url");
  std::optional<std::string> upload = nonEmptyPageImageString(*image, "__tarnvueUploadPath");
  // A present url that gave no usable string is an error, not an absence: an empty string,
  // whitespace, null or a number all stop here. The upload path follows the same rule.
  if (const json::Value* v = image->find("url"); v != nullptr && !url) {
    return errorf("layoutSetting.page.background.image.url must be a non-empty string, got %v", *v);
  }
  if (const json::Value* v = image->find("__tarnvueUploadPath"); v != nullptr && !upload) {
    return errorf("layoutSetting.page.background.image.uploadPath must be a non-empty string, got %v", *v);
  }
  if (url && upload) return Error::New("layoutSetting.page.background.image cannot resolve with both url and uploadPath");
  const json::Value* sourceValue = image->find("sourceType");
  const json::Value* renderValue = image->find("renderType");
  std::optional<int64_t> sourceType = pageImageEnumValue(sourceValue);
  std::optional<int64_t> renderType = pageImageEnumValue(renderValue);
  // Only wholeness is tested at this point, so a sourceType of 3 gets through and is dealt with
  // further down, whereas renderType has its full range checked at once.
  if (sourceValue != nullptr && !sourceType) {
    return Error::New("layoutSetting.page.background.image.sourceType must be 1 or 2");
  }
  if (renderValue != nullptr && !(renderType && *renderType >= 1 && *renderType <= 3)) {
    return Error::New("layoutSetting.page.background.image.renderType must be 1, 2, or 3");
  }
  // Without a source, the two type members must be absent too; an image holding just enabled:
  // false is valid.
  if (!url && !upload) {
    if (sourceValue == nullptr && renderValue == nullptr) return Error();
    return Error::New(
        "layoutSetting.page.background.image must include url or uploadPath when sourceType or renderType is configured");
  }
  // Past this check both optionals hold a value, which the dereferences below depend on.
  if (sourceValue == nullptr || renderValue == nullptr) {
    return Error::New("layoutSetting.page.background.image must include sourceType and renderType when an image is configured");
  }
  if (upload) {
    if (*sourceType != 2) return Error::New("layoutSetting.page.background.image uploadPath must use sourceType 2");
    return Error();
  }
  // If url and sourceType both match the base, the prefix rules are skipped. A page that changes
  // only renderType from 1 to 2 thus keeps a stored url of whatever form.
  if (base != nullptr) {
    std::optional<std::string> baseURL = nonEmptyPageImageString(*base, "url");
    std::optional<int64_t> baseSource = pageImageEnumValue(base->find("sourceType"));
    if (baseURL && *baseURL == *url && baseSource && *baseSource == *sourceType) return Error();
  }
  // From here the url is new or its sourceType changed, so its prefix must fit the source type.
  // The prefix comparison is case-sensitive.
  if (*sourceType == 1) {
    if (!url->starts_with("http://") && !url->starts_with("https://")) {
      return Error::New("layoutSetting.page.background.image.url must start with http:// or https:// when sourceType is 1");
    }
    return Error();
  }
  if (*sourceType == 2) {
    if (!url->starts_with("/tarnwerk-store/")) {
      return Error::New("layoutSetting.page.background.image.url must start with /tarnwerk-store/ when sourceType is 2");
    }
    return Error();
  }
  // Whole numbers other than 1 and 2, such as 3, end up here when paired with a url.
  return Error::New("layoutSetting.page.background.image.sourceType must be 1 or 2");
}

}  // namespace tv::convert
