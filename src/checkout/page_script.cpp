#include "checkout/page_script.h"

#include <algorithm>

#include "base/format.h"
#include "base/json_decode.h"
#include "base/strutil.h"
#include "checkout/script_text.h"

namespace tv::checkout {

namespace {

constexpr const char* kComponentPrefixes[] = {"tab_", "areaTitle_", "cardGroup_", "selGroup_", "panel_"};

bool isLayoutComponentID(const std::string& id) {
  for (const char* prefix : kComponentPrefixes) {
    if (id.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The value with every number as a double.
json::Value withDoubles(const json::Value& v) {
  if (v.isNumber()) return json::Value(v.asDouble());
  if (v.isArray()) {
    json::Array out;
    for (const json::Value& item : v.asArray()) out.push_back(withDoubles(item));
    return json::Value(std::move(out));
  }
  if (v.isObject()) {
    json::Object out = v.asObject().isRecord() ? json::Object::record() : json::Object();
    for (const auto& [k, item] : v.asObject()) out.set(k, withDoubles(item));
    return json::Value(std::move(out));
  }
  return v;
}

}  // namespace

std::string checkoutCompactJSON(const json::Value& v) { return json::writeCompact(withDoubles(v)); }

Result<std::string> renderCheckoutPageJS(const checkoutPage& page) {
  const checkoutPageMeta& meta = page.Meta;
  std::vector<checkoutLayoutItem> items = meta.Layout;
  std::stable_sort(items.begin(), items.end(), [](const checkoutLayoutItem& a, const checkoutLayoutItem& b) {
    return a.Y != b.Y ? a.Y < b.Y : a.X < b.X;
  });
  for (const checkoutLayoutItem& item : items) {
    if (isLayoutComponentID(item.I)) {
      return errorf("page %s: checking out layout component %s is not available yet", page.Name, item.I);
    }
  }
  if (meta.FilterLayout) {
    for (const std::string& id : *meta.FilterLayout) {
      if (id.rfind("selGroup_", 0) == 0) {
        return errorf("page %s: checking out layout component %s is not available yet", page.Name, id);
      }
    }
  }

  std::vector<std::string> lines;
  lines.push_back("var page = createPage(" + scriptStringLiteral(page.Name) + ")");
  lines.push_back("    .setId(" + scriptStringLiteral(page.PgID) + ")");
  lines.push_back("    .setBasePath(" + scriptStringLiteral(".tarnvue/base/page.json") + ")");
  if (!strutil::trimSpace(page.ParentDirID).empty()) {
    lines.push_back("    .setParentDir(" + scriptStringLiteral(strutil::trimSpace(page.ParentDirID)) + ")");
  }
  if (!strutil::trimSpace(page.Description).empty()) {
    lines.push_back("    .setDescription(" + scriptStringLiteral(page.Description) + ")");
  }
  if (!meta.LayoutSetting.empty()) {
    lines.push_back("    .setLayoutSetting(" + checkoutCompactJSON(json::Value(meta.LayoutSetting)) + ")");
  }
  for (const checkoutLayoutItem& item : items) {
    lines.push_back(sprintf("    .placeCard(%s, %d, %d, %d, %d)", scriptStringLiteral(item.I), item.X, item.Y, item.W,
                            item.H));
  }
  if (meta.HasFilterLayout) {
    json::Value list = meta.FilterLayout ? json::stringList(*meta.FilterLayout) : json::Value();
    lines.push_back("    .setFilterLayout(" + checkoutCompactJSON(list) + ")");
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 == lines.size() ? ";\n" : "\n");
  out += "\nregisterPage(page.build());\n";
  return out;
}

}  // namespace tv::checkout
