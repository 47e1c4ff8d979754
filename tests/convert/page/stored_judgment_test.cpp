// The judgment of a finding against the stored page: each subject names one
// value, its place in the stored meta, and passes only when the stored page
// holds that very value there.
#include "convert/page/stored_judgment.h"

#include <gtest/gtest.h>

#include "convert/page/page_test_support.h"

namespace tv::convert {
namespace {

using testing::jsonObject;
using testing::jsonValue;

// A page stored the way years of editing leave one.
const char* const kStored = R"({
  "layout":[{"i":"k1","x":48,"y":0,"w":24,"h":6},{"i":"k2","x":0,"y":6},{"i":"k1","x":0,"y":12,"w":6,"h":4},
            {"x":0,"y":20,"w":12,"h":2},{"i":null,"x":0,"y":22,"w":12,"h":2}],
  "filterLayout":["sGone","s1","s1"],
  "layoutItemMap":{"selGroup_f":{"cdIds":["s1"],"style":{"displayMode":"grid","fpWidth":200}},
                   "cardGroup_g":{"layout":[{"i":"k1","x":0,"y":0,"w":6,"h":4}]}},
  "tabMap":{"tab_t":{"panelList":[{"i":"panel_a","layout":[]},{"i":"panel_b","layout":[{"i":"k3","x":0,"y":0,"w":0,"h":4}]}]}},
  "layoutSetting":{"scale":null,"cardMargin":8.0}
})";

TEST(StoredJudgment, EachSubjectIsOneValueAtItsPlace) {
  const json::Object stored = jsonObject(kStored);
  struct Case {
    const char* what;
    const char* subjects;
    bool kept;
  };
  const Case cases[] = {
      // Members at a path: numbers by value; absent, null and empty alike.
      {"a stored number by value", R"([{"path":"layoutSetting.cardMargin","value":8}])", true},
      {"a changed number", R"([{"path":"layoutSetting.cardMargin","value":9}])", false},
      {"null stored, absent written", R"([{"path":"layoutSetting.scale"}])", true},
      {"a path as steps", R"([{"path":["layoutItemMap","selGroup_f","style","displayMode"],"value":"grid"}])", true},
      {"a display mode the script changed", R"([{"path":["layoutItemMap","selGroup_f","style","displayMode"],"value":"list"}])",
       false},
      {"a member the stored page lacks", R"([{"path":"layoutSetting.printView","value":true}])", false},
      // Entries of a stored list, counted.
      {"a stale filter entry", R"([{"path":["filterLayout"],"has":"sGone"}])", true},
      {"an entry stored twice, second place", R"([{"path":["filterLayout"],"has":"s1","count":2}])", true},
      {"a third place the script added", R"([{"path":["filterLayout"],"has":"s1","count":3}])", false},
      {"a count beyond any list", R"([{"path":["filterLayout"],"has":"s1","count":1e300}])", false},
      {"an entry the stored list lacks", R"([{"path":["filterLayout"],"has":"sNew"}])", false},
      {"a group's cdIds", R"([{"path":["layoutItemMap","selGroup_f","cdIds"],"has":"s1"}])", true},
      // One member of a grid item: any item of the list with that reference.
      {"the unchanged x of an item whose h was edited", R"([{"layout":["layout"],"i":"k1","key":"x","value":48}])",
       true},
      {"the unchanged w", R"([{"layout":"layout","i":"k1","key":"w","value":24}])", true},
      {"a w the script wrote", R"([{"layout":["layout"],"i":"k1","key":"w","value":30}])", false},
      {"a size stored missing reads back as 0", R"([{"layout":["layout"],"i":"k2","key":"w","value":0}])", true},
      {"a size stored missing, written as 5", R"([{"layout":["layout"],"i":"k2","key":"h","value":5}])", false},
      {"a stored 0 in a panel picked by its i",
       R"([{"layout":["tabMap","tab_t","panelList",{"i":"panel_b"},"layout"],"i":"k3","key":"w","value":0}])", true},
      {"a panel the stored tab lacks",
       R"([{"layout":["tabMap","tab_t","panelList",{"i":"panel_c"},"layout"],"i":"k3","key":"w","value":0}])", false},
      {"an item stored without i", R"([{"layout":["layout"],"i":"","key":"w","value":12}])", true},
      // The place of an item, and how often a list holds it.
      {"an item at its stored place", R"([{"layout":["layout"],"i":"k1","place":[0,12,6,4]}])", true},
      {"the same item moved", R"([{"layout":["layout"],"i":"k1","place":[0,13,6,4]}])", false},
      {"a card stored in two lists",
       R"([{"layout":["layout"],"i":"k1","count":1},{"layout":["layoutItemMap","cardGroup_g","layout"],"i":"k1","count":1}])",
       true},
      {"a card the stored list holds once, placed there twice",
       R"([{"layout":["layoutItemMap","cardGroup_g","layout"],"i":"k1","count":2}])", false},
      {"one subject kept and one not", R"([{"path":["filterLayout"],"has":"sGone"},{"path":["filterLayout"],"has":"x"}])",
       false},
      // A finding that names no stored value is about what the script wrote.
      {"no subject", "[]", false},
      {"a subject the judgment does not read", R"([{"item":"k1"}])", false},
      {"not a list", R"({"path":"layout"})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keptAsStored(jsonValue(c.subjects), stored), c.kept) << c.what;
  }
}

}  // namespace
}  // namespace tv::convert
