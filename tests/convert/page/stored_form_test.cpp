// The stored form of a checked-out page laid over its assembled meta: grid
// items keep their stored members and order, component entries and panels
// their stored members, members the base lacks stay away when empty, and
// numbers keep their stored text where the value is the same.
#include "convert/page/stored_form.h"

#include <gtest/gtest.h>

#include "base/json_tree.h"
#include "convert/page/page_test_support.h"

namespace tv::convert {
namespace {

using testing::compact;
using testing::jsonObject;

// The base meta as checkout reads it: numbers keep their text.
json::Object stored(const std::string& text) {
  Result<std::optional<json::Object>> o = json::decodeAttachedJSONMap(text);
  EXPECT_TRUE(o.ok() && o->has_value()) << text;
  return o.ok() && o->has_value() ? **o : json::Object();
}

TEST(StoredPageForm, GridItemsComponentsAndNumbers) {
  json::Object base = stored(
      R"({"layout":[{"i":"c2","x":6,"y":4,"w":6,"h":4,"moved":false,"static":true},)"
      R"({"i":"c1","x":0,"y":0,"w":6,"h":4,"minH":2,"maxH":20}],)"
      R"("layoutSetting":{"seed":9007199254740993,"margin":1.50,"gone":1},)"
      R"("layoutItemMap":{"cardGroup_g":{"name":"组","style":{"size":12.0},"layout":[{"i":"c3","x":0,"y":0,"w":4,"h":2,"moved":true}]}},)"
      R"("tabMap":{"tab_t":{"tabId":"tab_t","extra":1,"panelList":[{"i":"panel_p","name":"P","hidden":false,)"
      R"("layout":[{"i":"c4","x":0,"y":0,"w":12,"h":3,"static":true}]}]}},"filterLayout":null})");
  // What the assembly makes of an unchanged page.js: items in (y, x) order
  // with the builder's keys, numbers as doubles, entries without the members
  // it does not write, an empty compMap the base lacks.
  json::Object meta = jsonObject(
      R"({"layout":[{"i":"c1","x":0,"y":0,"w":6,"h":4,"minW":1,"minH":1,"maxH":1000},)"
      R"({"i":"c2","x":6,"y":4,"w":6,"h":4,"minW":1,"minH":1,"maxH":1000},{"i":"c5","x":0,"y":8,"w":3,"h":3,"minW":1,"minH":1,"maxH":1000}],)"
      R"("layoutSetting":{"seed":9007199254740992.0,"margin":1.5,"gone":2},)"
      R"("layoutItemMap":{"cardGroup_g":{"style":{"size":12},"layout":[{"i":"c3","x":0,"y":0,"w":5,"h":2,"minW":1,"minH":1,"maxH":1000}]}},)"
      R"("tabMap":{"tab_t":{"tabId":"tab_t","panelList":[{"i":"panel_p","name":"P",)"
      R"("layout":[{"i":"c4","x":0,"y":0,"w":12,"h":3,"minW":1,"minH":1,"maxH":1000}]}]}},)"
      R"("filterLayout":[],"compMap":{}})");
  keepStoredPageForm(meta, base);
  EXPECT_EQ(compact(meta),
            R"({"filterLayout":null,)"
            R"("layout":[{"h":4,"i":"c2","moved":false,"static":true,"w":6,"x":6,"y":4},)"
            R"({"h":4,"i":"c1","maxH":20,"minH":2,"w":6,"x":0,"y":0},)"
            R"({"h":3,"i":"c5","maxH":1000,"minH":1,"minW":1,"w":3,"x":0,"y":8}],)"
            R"("layoutItemMap":{"cardGroup_g":{"layout":[{"h":2,"i":"c3","moved":true,"w":5,"x":0,"y":0}],"name":"组","style":{"size":12.0}}},)"
            R"("layoutSetting":{"gone":2,"margin":1.50,"seed":9007199254740993},)"
            R"("tabMap":{"tab_t":{"extra":1,"panelList":[{"hidden":false,"i":"panel_p",)"
            R"("layout":[{"h":3,"i":"c4","static":true,"w":12,"x":0,"y":0}],"name":"P"}],"tabId":"tab_t"}}})");
}

TEST(StoredPageForm, EmptyMembersTheBaseLacks) {
  json::Object meta = jsonObject(R"({"layout":[],"compMap":{},"tabMap":{},"layoutItemMap":{},"filterLayout":[],)"
                                 R"("layoutSetting":{}})");
  keepStoredPageForm(meta, stored(R"({"layout":[],"tabMap":{}})"));
  EXPECT_EQ(compact(meta), R"({"layout":[],"tabMap":{}})");
  // Members with content stay, the base having them or not.
  json::Object filled = jsonObject(R"({"filterLayout":["s1"],"compMap":{"x":1}})");
  keepStoredPageForm(filled, stored("{}"));
  EXPECT_EQ(compact(filled), R"({"compMap":{"x":1},"filterLayout":["s1"]})");
}

}  // namespace
}  // namespace tv::convert
