// What a checkout reads of the server's page and card answers: the page
// record with its card list (complex reports: report_checkout.h).
// Decoding is lenient (unknown keys are ignored) but a value of the wrong
// kind fails; nesting is bounded by the JSON reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"

namespace tv::checkout {

// One entry of the page's card list (entries may repeat or lack cdId).
struct checkoutCard {
  std::string CdID;
  std::string Name;
};

// One item of a page layout: a card ID or a layout component ID, and its
// grid position (whole numbers).
struct checkoutLayoutItem {
  std::string I;
  int64_t X = 0, Y = 0, W = 0, H = 0;
};

// The page meta: the typed members, and the whole meta object.
struct checkoutPageMeta {
  std::vector<checkoutLayoutItem> Layout;
  json::Object LayoutSetting;
  std::optional<std::vector<std::string>> FilterLayout;  // none when absent or null
  json::Object FilterLayoutSettings;
  bool HasFilterLayout = false;  // the key "filterLayout" is there, also with null
  json::Object Raw;
};

struct checkoutPage {
  std::string PgID;
  std::string Name;
  std::string Description;
  std::string ParentDirID;
  std::optional<json::Value> PgType;  // as decoded, null included
  checkoutPageMeta Meta;
  json::Object Settings;
  std::vector<checkoutCard> Cards;
};

// The page of an answer {"result": ..., "response": {page}}.
Result<checkoutPage> decodeCheckoutPageResponse(std::string_view answer);

}  // namespace tv::checkout
