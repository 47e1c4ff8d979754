// The title bar and filter panel patches a page script records: each is laid
// over what the page meta already holds (a checked-out base's values for an
// edited page), the images they touch are checked against the image source
// rules, material images (source type 3) may only be kept unchanged from a
// checkout, and an enabled title bar without a title gets the page name.
#pragma once

#include <string>

#include "base/error.h"
#include "base/json/json.h"
#include "convert/page/page_record.h"

namespace tv::convert {

void applyPageHeaderSettingsPatch(json::Object& meta, const json::Object* patch);
Error validatePatchedPageHeaderImages(const json::Object& meta, const json::Object* patch, bool hasBase);
// baseMeta is null without a base.
Error validateExplicitPageMaterialImages(json::Object& meta, const json::Object* baseMeta, const PageRecord& page);
void applyFilterLayoutSettingsPatch(json::Object& meta, const json::Object* patch);
Error validatePatchedFilterPanelBackgroundImage(const json::Object& meta, const json::Object* baseMeta,
                                                const json::Object* patch);
void ensurePatchedDashboardTitle(json::Object& meta, const json::Object* patch, const std::string& pageName);

// Merges the patch into target: null removes a member, an object carrying the
// reset marker replaces the member instead of merging into it, an object that
// merges to nothing removes the member, anything else replaces it.
void mergeFilterLayoutSettingsPatch(json::Object& target, const json::Object& patch);

// The page result's own visual settings shaped like a page meta:
// layoutHeaderSettings, tabMap (style and panelStyle of each tab) and
// layoutItemMap (style of each area title and card group).
json::Object pageResultVisualMeta(const PageRecord& page);

}  // namespace tv::convert
