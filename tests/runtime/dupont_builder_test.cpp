// Tests of the DuPont-chart builder as project scripts see it: the tree it
// registers (node colours, operations, styles), its child cards, the empty
// chart, and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/project_fixture.h"
#include "runtime/runner.h"
#include "base/json/json.h"
#include "base/json/json_helpers.h"

namespace tv::runtime {
namespace {

using testing::TempProject;
using testing::fromScript;

// Card builders k0 .. k9 with the IDs d0..01 to d0..10 (k0 to d...00).
const char* const kPrelude =
    "defineDataset('ds1', [{fdId: 'f2', name: 'Sales', fdType: 'DOUBLE'}], {displayType: 'MYSQL'});\n"
    "var k = [];\n"
    "for (var i = 0; i < 10; i++) {\n"
    "  k.push(createCard(ChartType.SINGLE_VALUE, 'k' + i).setId('d' + (i < 10 ? '0' : '') + i + "
    "'000000000000000000000').bindDataset('ds1').addMetric(f('Sales')));\n"
    "}\n"
    "function id(i) { return k[i]._cardId; }\n";

// Runs the script behind the prelude as one file, so line numbers in messages would count the
// prelude's lines as well. The project is local and ends with this call, which is enough here
// because the tests compare no paths.
Result<std::shared_ptr<RunResults>> runScript(const std::string& script) {
  TempProject p;
  return RunScripts({p.write("card_x.js", std::string(kPrelude) + script)});
}

// Each node as cardId:bgColor[operations](children), IDs shortened to
// their node number.
std::string treeText(const json::Value& node) {
  const std::string id = json::stringMember(node, "cardId");
  // Takes the two characters after the leading 'd', so d09000000000000000000000 is shown as 09.
  // The ID must not be empty, since substr throws when it starts past the end. Every node must
  // also have a style, operations and children, as the lookups are dereferenced unchecked.
  std::string out = id.substr(1, 2) + ":" + json::stringMember(*node.get("style"), "bgColor");
  std::vector<std::string> ops;
  for (const json::Value& op : node.get("operations")->asArray()) ops.push_back(op.asString());
  // Brackets are written only when there is something to put in them, so a leaf is just number and
  // colour, such as 00:#4A90E2.
  if (!ops.empty()) {
    out += "[";
    for (size_t i = 0; i < ops.size(); ++i) out += (i ? "," : "") + ops[i];
    out += "]";
  }
  const json::Array& children = node.get("children")->asArray();
  if (!children.empty()) {
    out += "(";
    // Recurses depth first in stored order, with a space between siblings, so the text pins the
    // order of the children too.
    for (size_t i = 0; i < children.size(); ++i) out += (i ? " " : "") + treeText(children[i]);
    out += ")";
  }
  return out;
}

// Builds one tree that exercises the second setRoot, parents given as builder and as ID, single
// and grouped children, and a partly given style, then checks tree, child cards, layout and node
// style in turn.
TEST(DuPontBuilderTest, TreeColoursAndOperations) {
  auto r = runScript(
      "var d = createDuPontChart('dp').setId('p00000000000000000000001').setRoot(k[9])\n"
      "  .setRoot(k[0], {bgColor: '#000000'})\n"
      "  .addChild(k[0], k[1], {operation: '/'}).addChild(id(0), k[2], {operation: '*'})\n"
      "  .addChild(k[0], k[3], {bgColor: '#123456', operation: 'x'})\n"
      "  .addChildren(k[0], [k[4], k[5], k[6], k[7]], [{operation: '+'}, null])\n"
      "  .addChild(k[0], k[8], {operation: 'mod'})\n"
      "  .addChild(k[1], k[9], {style: {titleFont: {fontSize: 18}, kpiFont: {color: '#F00'}, kpiLayout: 'compact',\n"
      "    extra: 1}});\n"
      "registerDuPontChart(d.build());\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  const RunResults& res = **r;
  EXPECT_TRUE(res.ValidationErrors.empty()) << res.ValidationErrors[0];
  ASSERT_EQ(res.DuPontCharts.size(), 1u);
  const DuPontResult& dp = *res.DuPontCharts[0];
  const json::Value& layout = *dp.Raw.find("layout");
  // A second setRoot starts again: k9 is a node once more, below k1, and
  // the root's children take the colours in turn from the first (the
  // seventh child wraps around, a given colour does not advance them).
  EXPECT_EQ(treeText(layout),
            "00:#000000[÷,×,×,+,none,none,none,mod](01:#5DA973[none](09:#5DA973) 02:#4285B7 03:#123456 04:#6754AC "
            "05:#2AADAA 06:#DE8C4A 07:#5370DF 08:#5DA973)");
  // Child cards: the root's builder first, then in the order added.
  std::string order;
  for (const auto& child : dp.ChildCards) order += child->Name + " ";
  // k9 comes last although it was passed to setRoot first, so the replaced root left nothing
  // behind in the list. The text ends in a space because the loop adds one after each name.
  EXPECT_EQ(order, "k0 k1 k2 k3 k4 k5 k6 k7 k8 k9 ");
  // The chart alone takes a layout place; its ten child cards do not.
  EXPECT_EQ(res.LayoutCardIDs, std::vector<std::string>{"p00000000000000000000001"});

  // Styles: default fonts overlaid by the given ones, then the other keys.
  const json::Value& deep = layout.get("children")->asArray()[0].get("children")->asArray()[0];
  // Fonts are merged key by key: titleFont gives only size 18 and keeps bold and #FFF, kpiFont
  // gives only the colour and keeps size 14. The unknown key `extra` passes through, collapse
  // defaults to false, and id repeats the cardId.
  EXPECT_EQ(json::write(deep),
            R"({"cardId":"d09000000000000000000000","children":[],"id":"d09000000000000000000000","operations":[],)"
            R"("style":{"bgColor":"#5DA973","collapse":false,"extra":1,)"
            R"("kpiFont":{"bold":false,"color":"#F00","fontFamily":"sans-serif","fontSize":14,"italic":false,)"
            R"("underline":false},"kpiLayout":"compact",)"
            R"("titleFont":{"bold":true,"color":"#FFF","fontFamily":"sans-serif","fontSize":18,"italic":false,)"
            R"("underline":false}}})");
  // A style's own bgColor wins over the node colour.
  auto styled = runScript(
      "registerDuPontChart(createDuPontChart('dp').setId('p00000000000000000000001')\n"
      "  .setRoot(k[0], {style: {bgColor: '#111111', collapse: true}}).addChild(k[0], k[1]).build());\n");
  ASSERT_TRUE(styled.ok()) << styled.error().message();
  const json::Value& root = *(*styled)->DuPontCharts[0]->Raw.find("layout");
  // The root takes the colour from its style instead of the default, and its child still starts
  // with the first palette colour.
  EXPECT_EQ(treeText(root), "00:#111111[none](01:#5DA973)");
  EXPECT_EQ(json::write(*root.get("style")->get("collapse")), "true");
}

// Three ways to an empty chart: no root at all, a root cleared by setLayout({}), and setLayout()
// without an argument. Only the first warns, since the other two ask for an empty layout
// explicitly.
TEST(DuPontBuilderTest, EmptyCharts) {
  auto r = runScript(
      "registerDuPontChart(createDuPontChart('a').setId('p00000000000000000000001').build());\n"
      "registerDuPontChart(createDuPontChart('b').setId('p00000000000000000000002').setRoot(k[0]).setLayout({})\n"
      "  .build());\n"
      "registerDuPontChart(createDuPontChart('c').setId('p00000000000000000000003').setLayout().build());\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE((*r)->ValidationErrors.empty()) << (*r)->ValidationErrors[0];
  EXPECT_EQ((*r)->ValidationWarnings,
            fromScript("card_x.js", {"[duPont:a] No root node set. The DuPont chart will be created empty."}));
  for (const auto& dp : (*r)->DuPontCharts) {
    EXPECT_EQ(json::write(*dp->Raw.find("layout")), "{}") << dp->Name;
    // Matters most for chart 'b', whose setRoot had added k0: clearing the layout must drop the
    // child card with it.
    EXPECT_TRUE(dp->ChildCards.empty()) << dp->Name;
  }
}

// Checks that a refused call reports its error and leaves the tree as it was, by comparing both
// the messages and the resulting layout.
TEST(DuPontBuilderTest, Refusals) {
  struct Case {
    const char* what;
    // An expression that yields the builder; the loop adds the registration and the build() call
    // around it.
    const char* script;
    std::vector<std::string> errors;
    const char* tree;  // treeText of the layout, "" for {}
  };
  // A root without a given colour is #4A90E2. In the duplicate case k1 is accepted once, then
  // refused below itself, and the root is refused as its own descendant, so one child remains.
  // Unlike the other builder functions, base() supplies a valid name and ID, which keeps those two
  // errors out of the remaining cases.
  const Case cases[] = {
      {"no name, no ID", "createDuPontChart().setRoot(k[0])",
       {"[duPont:unnamed] DuPont chart name is empty",
        "[duPont:unnamed] Missing .setId() — DuPont charts must have an explicit ID. Run `tarnvue genid` to generate "
        "one."},
       "00:#4A90E2"},
      {"a root without ID leaves the tree as it was",
       "base().setRoot(k[0]).setRoot(createCard(ChartType.SINGLE_VALUE, 'x')).setRoot({_cardId: 'x'})",
       {"[duPont:dp] root card must be a CardBuilder with explicit .setId().",
        "[duPont:dp] root card must be a CardBuilder with explicit .setId()."},
       "00:#4A90E2"},
      {"a child before the root", "base().addChild(k[0], k[1])", {"[duPont:dp] call .setRoot(card) before .addChild()."},
       ""},
      {"an unknown parent", "base().setRoot(k[0]).addChild(k[5], k[1]).addChild('zz', k[1])",
       {"[duPont:dp] unknown parent card 'd05000000000000000000000'.", "[duPont:dp] unknown parent card 'zz'."},
       "00:#4A90E2"},
      {"a child without ID", "base().setRoot(k[0]).addChild(k[0], createCard(ChartType.SINGLE_VALUE, 'x'))",
       {"[duPont:dp] child card must be a CardBuilder with explicit .setId()."}, "00:#4A90E2"},
      {"a node twice", "base().setRoot(k[0]).addChild(k[0], k[1]).addChild(k[1], k[1]).addChild(k[1], k[0])",
       {"[duPont:dp] duplicate DuPont node cardId 'd01000000000000000000000'.",
        "[duPont:dp] duplicate DuPont node cardId 'd00000000000000000000000'."},
       "00:#4A90E2[none](01:#5DA973)"},
      {"a non-empty layout", "base().setRoot(k[0]).setLayout({id: 'x'})",
       {"[duPont:dp] .setLayout(nonEmptyLayout) is not supported; use .setRoot() and .addChild() so tarnvue can "
        "register child cards."},
       "00:#4A90E2"},
  };
  for (const Case& c : cases) {
    // base() is defined in each script, including the first case, which does not call it because
    // it tests the missing name and ID.
    auto r = runScript(std::string("function base() { return createDuPontChart('dp').setId('p00000000000000000000001'); }\n"
                                   "registerDuPontChart(") +
                       c.script + ".build());\n");
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message();
    EXPECT_EQ((*r)->ValidationErrors, fromScript("card_x.js", c.errors)) << c.what;
    const json::Value& layout = *(*r)->DuPontCharts[0]->Raw.find("layout");
    // An empty layout has no cardId or style to read, so it is turned into "" here instead of
    // being passed to treeText.
    EXPECT_EQ(layout.asObject().empty() ? std::string() : treeText(layout), c.tree) << c.what;
  }
}

}  // namespace
}  // namespace tv::runtime
