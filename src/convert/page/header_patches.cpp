// Title bar and filter panel patches and their image checks.
#include "convert/page/header_patches.h"

#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"
#include "convert/page/image_assets.h"
#include "convert/page/page_settings.h"
#include "theme/card_theme.h"

namespace tv::convert {

namespace {

// A member object that carries this key with true replaces the existing object instead of merging
// into it; see mergeFilterLayoutSettingsPatch.
constexpr std::string_view kResetMarker = "__tarnvueResetObject";

using json::objectMember;


bool isHTTP(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

// A url or upload path that is a string not blank after trimming.
bool usable(const json::Object& image, std::string_view key) {
  return nonEmptyPageImageString(image, key).has_value();
}

std::string urlText(const json::Object* image) {
  if (image == nullptr) return "";
  const json::Value* v = image->find("url");
  return v != nullptr && v->isString() ? std::string(v->asString()) : "";
}

// A null image counts as not material, which lets callers pass the result of a failed slot lookup
// directly.
bool isMaterial(const json::Object* image) {
  if (image == nullptr) return false;
  std::optional<int64_t> source = pageImageEnumValue(image->find("sourceType"));
  return source && *source == 3;
}

// Slot name -> image object of a meta-shaped tree.
std::map<std::string, const json::Object*> imagesBySlot(json::Object& tree) {
  // The map holds pointers, not copies, so the tree must outlive it and stay unchanged while it is
  // in use.
  std::map<std::string, const json::Object*> out;
  for (const imageLocation& location : pageVisualImageLocations(tree)) {
    if (const json::Object* image = objectMember(location.container, location.key)) out[location.slot] = image;
  }
  return out;
}

}  // namespace

void applyPageHeaderSettingsPatch(json::Object& meta, const json::Object* patch) {
  // Leaving early keeps an absent or empty patch from touching the header settings at all.
  if (patch == nullptr || patch->empty()) return;
  json::deepMergeMap(theme::ensureNestedMap(meta, "layoutHeaderSettings"), json::cloneInterfaceMapDeep(*patch));
}

// Judges the merged header, so the patch must be applied first. A patch may then give only a
// renderType as long as the base supplies the rest. Images the patch does not name are not
// checked.
Error validatePatchedPageHeaderImages(const json::Object& meta, const json::Object* patch, bool hasBase) {
  const json::Object* header = objectMember(&meta, "layoutHeaderSettings");
  if (header == nullptr || patch == nullptr) return Error();
  for (std::string_view key : {"bgImage", "icon"}) {
    if (!patch->contains(key)) continue;
    const json::Value* merged = header->find(key);
    if (merged == nullptr || !merged->isObject()) {
      return errorf("setDashboardTitle() %s must resolve to an object", key);
    }
    const json::Object& image = merged->asObject();
    std::optional<int64_t> source = pageImageEnumValue(image.find("sourceType"));
    std::optional<int64_t> render = pageImageEnumValue(image.find("renderType"));
    bool hasURL = usable(image, "url");
    bool hasUpload = usable(image, kUploadPathMarker);
    // Source type 3 passes only with a base. Whether it is really the base's own image is decided
    // in validateExplicitPageMaterialImages, not here.
    if (!source || *source < 1 || *source > (hasBase ? 3 : 2) || !render || *render < 1 || *render > 3 ||
        !(hasURL || hasUpload)) {
      return errorf("setDashboardTitle() %s must resolve to complete url or uploadPath, sourceType, and renderType values",
                    key);
    }
    // An upload path takes precedence: once its source type is 2, any url beside it is not
    // checked.
    if (hasUpload) {
      if (*source != 2) return errorf("setDashboardTitle() %s uploadPath must resolve to ImageSourceType.LOCAL_IMAGE", key);
      continue;
    }
    std::string url = urlText(&image);
    if (*source == 1 && !isHTTP(url)) {
      return errorf("setDashboardTitle() %s url must start with http:// or https:// for ImageSourceType.OUTSIDE_LINK", key);
    }
    if (*source == 2 && !url.starts_with("/tarnwerk-store/")) {
      return errorf("setDashboardTitle() %s url must start with /tarnwerk-store/ for ImageSourceType.LOCAL_IMAGE", key);
    }
  }
  return Error();
}

// Puts the page's own styles into the same shape as the page meta, so that imagesBySlot can read
// both and their slots can be matched by name. The pieces are deep copies, so the record is not
// shared with the result.
json::Object pageResultVisualMeta(const PageRecord& page) {
  json::Object out;
  if (page.LayoutHeaderSettings) out.set("layoutHeaderSettings", json::cloneInterfaceMapDeep(*page.LayoutHeaderSettings));
  json::Object tabs;
  for (const TabResult& tab : page.Tabs) {
    json::Object entry;
    if (tab.Style) entry.set("style", json::cloneInterfaceMapDeep(*tab.Style));
    if (tab.PanelStyle) entry.set("panelStyle", json::cloneInterfaceMapDeep(*tab.PanelStyle));
    tabs.set(tab.TabID, std::move(entry));
  }
  out.set("tabMap", std::move(tabs));
  json::Object items;
  // Area titles and card groups share one item map keyed by ID; an item without a style still gets
  // an empty entry.
  auto addStyle = [&](const std::string& id, const std::optional<json::Object>& style) {
    json::Object entry;
    if (style) entry.set("style", json::cloneInterfaceMapDeep(*style));
    items.set(id, std::move(entry));
  };
  for (const AreaTitleResult& a : page.AreaTitles) addStyle(a.AreaTitleID, a.Style);
  for (const CardGroupResult& g : page.CardGroups) addStyle(g.CardGroupID, g.Style);
  out.set("layoutItemMap", std::move(items));
  return out;
}

// Starts from the images the page itself sets, so a material image that merely comes along from
// the base is not examined. For each own material image, the assembled meta and the base must both
// hold a material image in that slot with the same url.
Error validateExplicitPageMaterialImages(json::Object& meta, const json::Object* baseMeta, const PageRecord& page) {
  json::Object own = pageResultVisualMeta(page);
  std::map<std::string, const json::Object*> ownImages = imagesBySlot(own);
  std::map<std::string, const json::Object*> metaImages = imagesBySlot(meta);
  // imagesBySlot takes a mutable tree, so the const base is copied. The copy must live until the
  // loop ends because `baseImages` points into it.
  json::Object base = json::cloneInterfaceMapDeep(baseMeta);
  std::map<std::string, const json::Object*> baseImages = imagesBySlot(base);
  auto at = [](const std::map<std::string, const json::Object*>& images, const std::string& slot) {
    auto it = images.find(slot);
    return it != images.end() ? it->second : nullptr;
  };
  for (const auto& [slot, image] : ownImages) {
    if (!isMaterial(image)) continue;
    const json::Object* assembled = at(metaImages, slot);
    // Without a base this is null, and isMaterial(null) is false, so every own material image is
    // refused.
    const json::Object* kept = baseMeta != nullptr ? at(baseImages, slot) : nullptr;
    if (!isMaterial(assembled) || !isMaterial(kept) || urlText(assembled) != urlText(kept)) {
      return errorf("image slot %s cannot create or replace MATERIAL(3); only the unchanged checkout image may be preserved",
                    slot);
    }
  }
  return Error();
}

// Null deletes a key, a plain value overwrites it and an object merges recursively. With {a: {x:
// 1, y: 2}}, the patch {a: {x: null}} leaves {a: {y: 2}}; also nulling y removes a altogether.
void mergeFilterLayoutSettingsPatch(json::Object& target, const json::Object& patch) {
  for (const auto& [key, value] : patch) {
    if (value.isNull()) {
      target.erase(key);
      continue;
    }
    if (!value.isObject()) {
      target.set(key, value);
      continue;
    }
    // Works on a copy because the marker has to be taken out of it and the patch is const.
    json::Object member = value.asObject();
    const json::Value* reset = member.find(kResetMarker);
    // The flag must be read before the erase, since `reset` points into `member`. The marker is
    // stripped whether true or false, so it does not reach the stored settings from here.
    bool replace = reset != nullptr && reset->isBool() && reset->asBool();
    member.erase(kResetMarker);
    json::Value* existing = target.find(key);
    // A replaced, missing or non-object value starts from an empty object. The recursion still
    // runs on it, so nulls and nested markers in the patch are resolved instead of being stored.
    json::Object merged = !replace && existing != nullptr && existing->isObject() ? existing->asObject() : json::Object();
    mergeFilterLayoutSettingsPatch(merged, member);
    // Empty objects are not kept, so a member holding only a true marker deletes the key.
    if (merged.empty()) {
      target.erase(key);
    } else {
      target.set(key, std::move(merged));
    }
  }
}

void applyFilterLayoutSettingsPatch(json::Object& meta, const json::Object* patch) {
  if (patch == nullptr || patch->empty()) return;
  mergeFilterLayoutSettingsPatch(theme::ensureNestedMap(meta, "filterLayoutSettings"), json::cloneInterfaceMapDeep(*patch));
}

// Like the header check, this needs the patch merged beforehand. A patch that clears the image
// with null leaves no merged value and passes.
Error validatePatchedFilterPanelBackgroundImage(const json::Object& meta, const json::Object* baseMeta,
                                                const json::Object* patch) {
  if (patch == nullptr || !patch->contains("backgroundImage")) return Error();
  const json::Object* settings = objectMember(&meta, "filterLayoutSettings");
  if (settings == nullptr) return Error();
  const json::Value* merged = settings->find("backgroundImage");
  if (merged == nullptr) return Error();
  if (!merged->isObject()) return Error::New("setFilterPanelLayout() backgroundImage must resolve to an object");
  const json::Object& image = merged->asObject();
  std::optional<int64_t> source = pageImageEnumValue(image.find("sourceType"));
  std::optional<int64_t> render = pageImageEnumValue(image.find("renderType"));
  // Only a url will do here; unlike the title bar images, an upload path does not count.
  if (!usable(image, "url") || !source || *source < 1 || *source > 3 || !render || *render < 1 || *render > 3) {
    return Error::New("setFilterPanelLayout() backgroundImage must resolve to complete url, sourceType, and renderType values");
  }
  std::string url = urlText(&image);
  const json::Object* base = objectMember(objectMember(baseMeta, "filterLayoutSettings"), "backgroundImage");
  // Kept means that the base image has the same source type and exactly the same url. A changed
  // renderType does not matter.
  auto keptFromBase = [&](int64_t type) {
    std::optional<int64_t> baseSource = base != nullptr ? pageImageEnumValue(base->find("sourceType")) : std::nullopt;
    return baseSource && *baseSource == type && base->find("url") != nullptr && base->find("url")->isString() &&
           base->find("url")->asString() == url;
  };
  if (*source == 1 && !isHTTP(url)) {
    return Error::New(
        "setFilterPanelLayout() backgroundImage url must start with http:// or https:// for ImageSourceType.OUTSIDE_LINK");
  }
  // A local image outside the store path is accepted only if the base already has it; a material
  // image below has no accepted path of its own and always needs that match.
  if (*source == 2 && !url.starts_with("/tarnwerk-store/") && !keptFromBase(2)) {
    return Error::New(
        "setFilterPanelLayout() backgroundImage url must start with /tarnwerk-store/ for ImageSourceType.LOCAL_IMAGE; "
        "only an unchanged checkout legacy image may be preserved");
  }
  if (*source == 3 && !keptFromBase(3)) {
    return Error::New(
        "setFilterPanelLayout() backgroundImage cannot create or replace MATERIAL(3); only the unchanged checkout image "
        "may be preserved");
  }
  return Error();
}

// Acts only when the patch itself switches the title bar on, and reads the title after merging, so
// a title from the base is kept. A missing, non-string or blank title becomes the page name.
void ensurePatchedDashboardTitle(json::Object& meta, const json::Object* patch, const std::string& pageName) {
  if (patch == nullptr) return;
  const json::Value* enabled = patch->find("enabled");
  if (enabled == nullptr || !enabled->isBool() || !enabled->asBool()) return;
  json::Value* header = meta.find("layoutHeaderSettings");
  if (header == nullptr || !header->isObject()) return;
  const json::Value* title = header->asObject().find("title");
  if (title != nullptr && title->isString() && !unicode::trimSpace(title->asString()).empty()) return;
  header->asObject().set("title", pageName);
}

}  // namespace tv::convert
