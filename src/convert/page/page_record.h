// A registered page as page assembly reads it: the members of the page
// result (kept whole in PageResult::Raw) decoded into typed records, with
// the run-scope members (script directory, layout card IDs) carried over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "runtime/run_results.h"

namespace tv::convert {

// One grid item as registered: a reference (__card_<n>, a card or selector
// ID, or a layout component ID) and its place. AutoHeight marks a height the
// script computed rather than was given.
struct LayoutItem {
  std::string I;
  int64_t X = 0;
  int64_t Y = 0;
  int64_t W = 0;
  int64_t H = 0;
  bool AutoHeight = false;
};

struct PanelResult {
  std::string I;
  std::string Name;
  std::vector<LayoutItem> Layout;
};

struct TabResult {
  std::string TabID;
  std::vector<PanelResult> PanelList;
  std::optional<json::Object> PanelStyle;
  std::optional<json::Object> Style;
  std::optional<json::Object> LayoutItemMap;
};

struct AreaTitleResult {
  std::string Type;
  std::string AreaTitleID;
  std::optional<json::Object> Style;
};

struct CardGroupResult {
  std::string CardGroupID;
  std::optional<json::Object> Style;
  std::vector<LayoutItem> Layout;
};

// Canvas groups carry a layout, filter-panel groups their selector IDs.
struct SelectorGroupResult {
  std::string Type;
  std::string SelectorGroupID;
  std::string Name;
  std::optional<json::Object> Style;
  std::vector<LayoutItem> Layout;
  std::vector<std::string> CdIDs;
};

// An entry of the filter panel: type "selector" or "selectorGroup".
struct FilterItemResult {
  std::string Type;
  std::string ID;
};

// One recorded edit of the filter layout list.
struct FilterLayoutOp {
  std::string Op;
  std::vector<std::string> Items;
  std::string Selector;
  std::optional<int64_t> Index;
  std::string Call;  // the call as the script wrote it, when it says so
};

struct PageRecord {
  std::string PgID;
  std::string BasePath;
  std::string Name;
  std::string Description;
  std::string ParentDirID;
  std::vector<LayoutItem> LayoutItems;
  std::optional<json::Object> LayoutSetting;
  std::optional<json::Object> LayoutHeaderSettings;
  std::optional<json::Object> FilterLayoutSettings;
  std::vector<TabResult> Tabs;
  std::vector<AreaTitleResult> AreaTitles;
  std::vector<CardGroupResult> CardGroups;
  std::vector<SelectorGroupResult> SelectorGroups;
  std::vector<SelectorGroupResult> FilterSelectorGroups;
  std::vector<FilterItemResult> FilterItems;
  std::vector<FilterLayoutOp> FilterLayoutOps;
  // run scope
  std::string ScriptDir;
  runtime::SharedLayoutIDs LayoutCardIDs;  // null: the run's list
};

Error decodeJSON(const json::Value& v, LayoutItem& out);
Error decodeJSON(const json::Value& v, PanelResult& out);
Error decodeJSON(const json::Value& v, TabResult& out);
Error decodeJSON(const json::Value& v, AreaTitleResult& out);
Error decodeJSON(const json::Value& v, CardGroupResult& out);
Error decodeJSON(const json::Value& v, SelectorGroupResult& out);
Error decodeJSON(const json::Value& v, FilterItemResult& out);
Error decodeJSON(const json::Value& v, FilterLayoutOp& out);

// The typed page of a registered page result. A member of the wrong kind
// fails as "decode PageResult: field ...".
Result<PageRecord> decodePageRecord(const runtime::PageResult& page);

}  // namespace tv::convert
