// Decoding a registered page into its typed records.
#include "convert/page/page_record.h"

#include "base/json/json_decode.h"

namespace tv::convert {

namespace {

// The record behind a value (null reads as empty) and a reader over it.
template <class Fill>
Error readRecord(const json::Value& v, std::string_view name, Fill fill) {
  // A failed conversion to an object returns before the reader exists, so fill never runs on a
  // value of the wrong kind. The fill callbacks return nothing: a member that fails to decode is
  // remembered by the reader and surfaces through r.error(), which is why that is the return value
  // here.
  const json::Object* obj = nullptr;
  if (Error e = json::recordObject(v, name, obj)) return e;
  json::FieldReader r(obj, std::string(name));
  fill(r);
  return r.error();
}

}  // namespace

// The target is replaced by a fresh LayoutItem first, so a reused one cannot keep members from an
// earlier decode. The other overloads start the same way.
Error decodeJSON(const json::Value& v, LayoutItem& out) {
  out = LayoutItem{};
  return readRecord(v, "LayoutItem", [&](json::FieldReader& r) {
    r.str("i", out.I).wholeNumber("x", out.X).wholeNumber("y", out.Y).wholeNumber("w", out.W).wholeNumber("h", out.H).boolean(
        "autoHeight", out.AutoHeight);
  });
}

// The nested layout goes through recordList, which relies on LayoutItem having a decodeJSON of its
// own; a new nested record type needs such an overload too.
Error decodeJSON(const json::Value& v, PanelResult& out) {
  out = PanelResult{};
  return readRecord(v, "PanelResult",
                    [&](json::FieldReader& r) { r.str("i", out.I).str("name", out.Name).recordList("layout", out.Layout); });
}

// The two styles and the item map stay raw JSON objects in optionals, so later steps can tell a
// member that was not given from an empty object.
Error decodeJSON(const json::Value& v, TabResult& out) {
  out = TabResult{};
  return readRecord(v, "TabResult", [&](json::FieldReader& r) {
    r.str("tabId", out.TabID)
        .recordList("panelList", out.PanelList)
        .object("panelStyle", out.PanelStyle)
        .object("style", out.Style)
        .object("layoutItemMap", out.LayoutItemMap);
  });
}

Error decodeJSON(const json::Value& v, AreaTitleResult& out) {
  out = AreaTitleResult{};
  return readRecord(v, "AreaTitleResult", [&](json::FieldReader& r) {
    r.str("type", out.Type).str("areaTitleId", out.AreaTitleID).object("style", out.Style);
  });
}

Error decodeJSON(const json::Value& v, CardGroupResult& out) {
  out = CardGroupResult{};
  return readRecord(v, "CardGroupResult", [&](json::FieldReader& r) {
    r.str("cardGroupId", out.CardGroupID).object("style", out.Style).recordList("layout", out.Layout);
  });
}

// Canvas and filter-panel groups share this decoder, so both layout and cdIds are read whatever
// the type says, and nothing here checks that they match it.
Error decodeJSON(const json::Value& v, SelectorGroupResult& out) {
  out = SelectorGroupResult{};
  return readRecord(v, "SelectorGroupResult", [&](json::FieldReader& r) {
    r.str("type", out.Type)
        .str("selectorGroupId", out.SelectorGroupID)
        .str("name", out.Name)
        .object("style", out.Style)
        .recordList("layout", out.Layout)
        .strList("cdIds", out.CdIDs);
  });
}

// The type is taken as any string; an unknown one is not refused at this stage.
Error decodeJSON(const json::Value& v, FilterItemResult& out) {
  out = FilterItemResult{};
  return readRecord(v, "FilterItemResult", [&](json::FieldReader& r) { r.str("type", out.Type).str("id", out.ID); });
}

// Index is optional so that a missing index stays distinct from position 0. The op name is stored
// unchecked.
Error decodeJSON(const json::Value& v, FilterLayoutOp& out) {
  out = FilterLayoutOp{};
  return readRecord(v, "FilterLayoutOp", [&](json::FieldReader& r) {
    r.str("op", out.Op).strList("items", out.Items).str("selector", out.Selector).integer("index", out.Index).str("call", out.Call);
  });
}

Result<PageRecord> decodePageRecord(const runtime::PageResult& page) {
  PageRecord out;
  json::FieldReader r(page.Raw, "PageResult");
  r.str("pgId", out.PgID)
      .str("basePath", out.BasePath)
      .str("name", out.Name)
      .str("description", out.Description)
      .str("parentDirId", out.ParentDirID)
      .recordList("layoutItems", out.LayoutItems)
      .object("layoutSetting", out.LayoutSetting)
      .object("layoutHeaderSettings", out.LayoutHeaderSettings)
      .object("filterLayoutSettings", out.FilterLayoutSettings)
      .recordList("tabs", out.Tabs)
      .recordList("areaTitles", out.AreaTitles)
      .recordList("cardGroups", out.CardGroups)
      .recordList("selectorGroups", out.SelectorGroups)
      .recordList("filterSelectorGroups", out.FilterSelectorGroups)
      .recordList("filterItems", out.FilterItems)
      .recordList("filterLayoutOps", out.FilterLayoutOps);
  // The whole chain runs before its error is looked at, and a failure returns here, so a partly
  // decoded record never reaches the caller.
  if (r.error()) return r.error();
  out.ScriptDir = page.ScriptDir;
  // A null list is passed on as null, keeping its meaning of falling back to the run's list.
  out.LayoutCardIDs = page.LayoutCardIDs;
  return out;
}

}  // namespace tv::convert
