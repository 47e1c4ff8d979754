// Tests of selector cascades: the first-pick defaults of the targets (and
// the explicit defaults that stay), the checks of each edge with their
// messages, the cycle check naming the whole cycle, and a search that keeps
// its own stack on very long chains.
#include "convert/linkage/selector_cascade.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convert/linkage/cycle_search.h"
#include "convert/selector/selector_test_support.h"
#include "base/json/json.h"

namespace tv::convert {
namespace {

using testing::selectorResult;

// Holds the selectors the way the preparation step takes them: the list owns them in registration
// order, and the index finds them by card ID through plain pointers into the same objects. The
// index is therefore valid only as long as the list, and a change made through either is seen
// through both.
struct Selectors {
  std::vector<std::shared_ptr<runtime::SelectorResult>> list;
  SelectorsByID index;

  // Each entry is the JSON of one registered selector; its cardId is its key.
  explicit Selectors(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      auto s = std::make_shared<runtime::SelectorResult>(selectorResult(text));
      // The pointer has to be taken before the move below, which empties s. The selector itself
      // does not move, so the pointer stays good.
      index[s->CardID] = s.get();
      list.push_back(std::move(s));
    }
  }
  // Changes the selectors in place. The returned Error tests true on failure, so a successful call
  // is checked with ASSERT_FALSE.
  Error prepare() { return prepareSelectorCascadeTargets(list, index); }
  std::string raw(size_t i) const { return json::writeCompact(json::Value(list[i]->Raw)); }
};

// A first-pick target as the selector payload reads it afterwards.
void expectFirstPick(const runtime::SelectorResult& s) {
  // Reads the selector through its record instead of its raw JSON. The absent values matter as
  // much as the type: a fixed default left beside FIRST_PICK would fail here.
  SelectorRecord r = readSelectorRecord(s);
  EXPECT_EQ(r.DefaultValueType, "FIRST_PICK") << s.Name;
  EXPECT_FALSE(r.DefaultValue.has_value()) << s.Name;
  EXPECT_FALSE(r.DefaultDisplayValue.has_value()) << s.Name;
  EXPECT_TRUE(r.FirstPickLink) << s.Name;
}

// Pastes its arguments into the JSON without escaping. Several links must be joined by commas by
// the caller, and extra holds whole members without a leading comma.
std::string selector(const std::string& name, const std::string& id, const std::string& links,
                     const std::string& extra = "") {
  return R"({"name": ")" + name + R"(", "cardId": ")" + id + R"(", "targetCards": [)" + links + "]" +
         (extra.empty() ? "" : ", " + extra) + "}";
}
// A cardIndex of -1 with a cardId makes the link a cascade to another selector. The link with
// cardIndex 0 in the first case below is not one and leaves the defaults alone.
std::string cascade(const std::string& id) { return R"({"cardIndex": -1, "cardId": ")" + id + R"("})"; }

// What counts is whether a selector is the target of a cascade, not whether it is also a source.
// In a -> b -> c both b and c change, while a keeps its fixed default.
TEST(SelectorCascadeTest, ChainAndFanOutGiveEveryTargetAFirstPick) {
  struct Case {
    std::string name;
    std::vector<std::string> selectors;
    std::vector<bool> firstPick;  // per selector
  };
  // Not const, because the loop below writes a default into each selector text.
  Case cases[] = {
      {"no cascade", {selector("A", "a", R"({"cardIndex": 0})"), selector("B", "b", "")}, {false, false}},
      {"chain a -> b -> c",
       {selector("A", "a", cascade("b")), selector("B", "b", cascade("c")), selector("C", "c", "")},
       {false, true, true}},
      {"fan-out a -> b, a -> c",
       {selector("A", "a", cascade("b") + "," + cascade("c")), selector("B", "b", ""), selector("C", "c", "")},
       {false, true, true}},
      {"two sources into one target",
       {selector("A", "a", cascade("c")), selector("B", "b", cascade("c")), selector("C", "c", "")},
       {false, false, true}},
      {"blank type and TREE targets",
       {selector("A", "a", cascade("b") + "," + cascade("c")), selector("B", "b", "", R"("selectorType": "  ")"),
        selector("C", "c", "", R"("selectorType": "TREE")")},
       {false, true, true}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Inserting at size() - 1 lands just before the closing brace. The leading comma fits because
    // selector() has already written other members.
    for (std::string& text : c.selectors) {
      // Every selector starts with a fixed default of its own.
      text.insert(text.size() - 1, R"(, "defaultValueType": "FIXED_VALUE", "defaultValue": ["x"],
                                      "defaultDisplayValue": ["x"])");
    }
    Selectors s(c.selectors);
    Error e = s.prepare();
    ASSERT_FALSE(e) << e.message();
    for (size_t i = 0; i < c.firstPick.size(); ++i) {
      if (c.firstPick[i]) {
        expectFirstPick(*s.list[i]);
      } else {
        EXPECT_EQ(readSelectorRecord(*s.list[i]).DefaultValueType, "FIXED_VALUE") << s.raw(i);
        EXPECT_TRUE(readSelectorRecord(*s.list[i]).DefaultValue.has_value()) << s.raw(i);
      }
    }
  }
}

// An explicit default survives unless it is ALL (or blank).
TEST(SelectorCascadeTest, ExplicitDefaultsOtherThanAllStay) {
  struct Case {
    std::string target;  // members of the target selector
    bool firstPick;
  };
  // The second row is already FIRST_PICK but with the link flag off. Being explicit, it must keep
  // that flag off rather than be turned into a linked first pick.
  const Case cases[] = {
      {R"("defaultExplicit": true, "defaultValueType": "FIXED_VALUE", "defaultValue": ["East"])", false},
      {R"("defaultExplicit": true, "defaultValueType": "FIRST_PICK", "firstPickLink": false)", false},
      {R"("defaultExplicit": true, "defaultValueType": " ALL ")", true},
      {R"("defaultExplicit": true, "defaultValueType": "")", true},
      {R"("defaultExplicit": false, "defaultValueType": "FIXED_VALUE", "defaultValue": ["East"])", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Selectors s({selector("A", "a", cascade("b")), selector("B", "b", "", c.target)});
    const std::string before = s.raw(1);
    ASSERT_FALSE(s.prepare());
    if (c.firstPick) {
      expectFirstPick(*s.list[1]);
    } else {
      // Comparing the whole JSON text shows that no member of the kept selector was added, removed
      // or altered.
      EXPECT_EQ(s.raw(1), before);
    }
  }
  // A null selector is accepted and answered with false.
  EXPECT_FALSE(shouldAutoFirstPickCascadeTarget(nullptr));
}

TEST(SelectorCascadeTest, EdgeChecksStopAtTheFirstFailure) {
  struct Case {
    std::string name;
    std::vector<std::string> selectors;
    std::string message;
  };
  // The first row shows that the source type is checked before the target is looked up, as
  // "nowhere" is not registered either. The last row holds both the cycle a -> b -> a and a bad
  // target type at b -> c; the bad edge is the one reported. Messages quote the target ID after
  // trimming.
  const Case cases[] = {
      {"COMBINATION source, before the lookup",
       {selector("A", "a", cascade("nowhere"), R"("selectorType": "COMBINATION")")},
       R"(selector A linkToSelector("nowhere") is not supported for selector type COMBINATION)"},
      {"LAYER_TREE source",
       {selector("A", "a", cascade("b"), R"("selectorType": "LAYER_TREE")"), selector("B", "b", "")},
       R"(selector A linkToSelector("b") is not supported for selector type LAYER_TREE)"},
      {"unregistered target", {selector("A", "a", cascade("zz"))},
       R"(selector A linkToSelector("zz") target selector was not registered)"},
      {"self, after trimming", {selector("A", "a", cascade("  a "))},
       R"(selector A linkToSelector("a") cannot target itself)"},
      {"CALENDAR target",
       {selector("A", "a", cascade("b")), selector("B", "b", "", R"("selectorType": "CALENDAR")")},
       R"(selector A linkToSelector("b") points to selector type CALENDAR; selector cascade targets only support )"
       "DS_ELEMENTS/TREE"},
      {"edges are checked before cycles",
       {selector("A", "a", cascade("b")), selector("B", "b", cascade("a") + "," + cascade("c")),
        selector("C", "c", "", R"("selectorType": "DS_INTERVAL")")},
       R"(selector B linkToSelector("c") points to selector type DS_INTERVAL; selector cascade targets only support )"
       "DS_ELEMENTS/TREE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selectors s(c.selectors);
    Error e = s.prepare();
    ASSERT_TRUE(e);
    EXPECT_EQ(e.message(), c.message);
  }
}

TEST(SelectorCascadeTest, CyclesAreReportedWhole) {
  struct Case {
    std::string name;
    std::vector<std::string> selectors;
    std::string message;
  };
  // The path starts and ends with the selector that closes the cycle. In the last row the search
  // runs l, b, c, d and meets b again, so Lead is left out of the message.
  const Case cases[] = {
      {"two selectors", {selector("A", "a", cascade("b")), selector("B", "b", cascade("a"))},
       "selector cascade cycle detected: A(a) -> B(b) -> A(a)"},
      {"a selector without name shows its bare ID",
       {selector("A", "a", cascade("b")), selector("", "b", cascade("a"))},
       "selector cascade cycle detected: A(a) -> b -> A(a)"},
      {"three selectors behind a lead-in",
       {selector("Lead", "l", cascade("b")), selector("B", "b", cascade("c")), selector("C", "c", cascade("d")),
        selector("D", "d", cascade("b"))},
       "selector cascade cycle detected: B(b) -> C(c) -> D(d) -> B(b)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selectors s(c.selectors);
    Error e = s.prepare();
    ASSERT_TRUE(e);
    EXPECT_EQ(e.message(), c.message);
  }
}

// A chain long enough to exhaust the call stack of a recursive search.
TEST(CycleSearchTest, LongChainsNeedNoRecursion) {
  const size_t n = 200000;
  auto id = [](size_t i) { return "s" + std::to_string(i); };
  // Computes the successor from the number in the name, "s5" giving "s6", so no graph of this size
  // has to be stored. The last node has no successor, which ends the chain without a cycle.
  auto next = [&](const std::string& node) {
    size_t i = std::stoul(node.substr(1));
    return i + 1 < n ? std::vector<std::string>{id(i + 1)} : std::vector<std::string>{};
  };
  EXPECT_TRUE(findCycle({id(0)}, next).empty());

  // The last node leads back to s1, not s0, so s0 is a lead-in that must not appear in the cycle.
  auto closing = [&](const std::string& node) {
    size_t i = std::stoul(node.substr(1));
    return std::vector<std::string>{id(i + 1 < n ? i + 1 : 1)};
  };
  std::vector<std::string> cycle = findCycle({id(0)}, closing);
  // The cycle has n - 1 different nodes, s1 to s199999, and s1 is repeated at the end, which makes
  // n entries. The size must hold before the entries are read below.
  ASSERT_EQ(cycle.size(), n);
  EXPECT_EQ(cycle.front(), "s1");
  EXPECT_EQ(cycle.back(), "s1");
  EXPECT_EQ(cycle[n - 2], id(n - 1));
}

TEST(CycleSearchTest, FinishedNodesAreNotCycles) {
  // a -> b, a -> c, c -> b: b is reached twice but lies on no cycle.
  std::map<std::string, std::vector<std::string>> g = {{"a", {"b", "c"}}, {"c", {"b"}}};
  // Captures the map by reference, so the edge added further down is seen without defining the
  // function again.
  auto next = [&](const std::string& n) { return g.count(n) ? g[n] : std::vector<std::string>{}; };
  EXPECT_TRUE(findCycle({"a", "b", "c"}, next).empty());
  g["b"] = {"c"};
  // From a the search goes to b, then c, then b again. The start node a is on the path but not on
  // the cycle, so it is cut off.
  EXPECT_EQ(findCycle({"a"}, next), (std::vector<std::string>{"b", "c", "b"}));
}

}  // namespace
}  // namespace tv::convert
