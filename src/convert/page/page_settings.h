// The layout setting a page is built with: the checked-out base page's
// setting with the script's sparse patch laid over it, and the rules that
// only the combination can decide (width adaptation against the responsive
// layout type, the card toolbar, the page background image). What the script
// left alone, or left equal to the base, is never refused.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/json/json.h"
#include "theme/base_page.h"

namespace tv::convert {

// The base meta's layoutSetting (when an object) with a copy of the page's
// patch merged over it; a background image switched between a link and a
// local upload keeps no trace of the other form.
json::Object resolvePageLayoutSetting(const theme::basePageSnapshot* snapshot, const json::Object* pageSetting);

Error applyResolvedPageLayoutTypeConstraints(const theme::basePageSnapshot* snapshot, const json::Object* pageSetting,
                                             const json::Object& resolved);
Error validateResolvedPageToolbarSettings(const theme::basePageSnapshot* snapshot, const json::Object* pageSetting,
                                          const json::Object& resolved);
Error validateResolvedPageBackgroundImageSettings(const theme::basePageSnapshot* snapshot,
                                                  const json::Object* pageSetting, const json::Object& resolved);

// The base's layoutSetting.page.background.image when every step is an object.
const json::Object* basePageBackgroundImageSettings(const theme::basePageSnapshot* snapshot);
// An integral number: an integer or a number without fraction; text is not one.
std::optional<int64_t> pageImageEnumValue(const json::Value* v);
// The trimmed text of a member that is a string not blank after trimming.
std::optional<std::string> nonEmptyPageImageString(const json::Object& obj, std::string_view key);

}  // namespace tv::convert
