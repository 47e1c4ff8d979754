// Tests of the template checks of complex reports: the pagination options
// of workbooks and template files, the references against the data views
// and joined tables, the template path inside the script directory, the
// zone fields of a view, and the attachments with their compiled files.
#include "report/attach/template_checks.h"

#include "report/compile/compile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "support/scoped_env.h"
#include "support/report_workbook.h"
#include "support/temp_dir.h"

namespace tv::report {
namespace {

namespace stdfs = std::filesystem;
using testsupport::TempDir;

// Each call must be given a complete workbook document, so the tests wrap their sheet lists in an
// object with a "sheets" key before they call it.
Workbook workbookOf(const std::string& text) { return testsupport::decodeReportWorkbook(text); }

// The record carries only a name and the pagination flag. The validators take the workbook or the
// inspection as a separate argument, so one record can be checked against many inputs.
runtime::ComplexReportProResult paginated() {
  runtime::ComplexReportProResult r;
  r.Name = "rep";
  r.Pagination = true;
  return r;
}

// Each case is checked twice against the same workbook, first with pagination on and then with it
// off. The second check shows that the rules depend on the flag: a workbook refused for pagination
// is fine for a report that does not paginate.
TEST(TemplateChecksTest, PaginationOfAStructuredWorkbook) {
  // The text stops right after "options":, so each case adds its own options object and then
  // closes the operation. For example, appending {"countPerPage":10,"context":"None"}} gives one
  // whole operation, its last brace closing what is opened here.
  const std::string dim = R"({"op":"bindDimension","cell":"A1","field":{"view":"v","name":"d"},"options":)";
  struct Case {
    std::string sheets;
    std::string message;  // "" passes
  };
  // Whether countPerPage is set depends on the value's form, not on whether it is a usable number.
  // The values 0 and false still count, so A1 and B1 are reported as two paginating cells, while "
  // " and "" count as not set and pass. Likewise the context "None" means no parent but "A1" means
  // one, and an empty filterBy list is refused just as a filled one would be.
  const Case cases[] = {
      {R"([{"name":"a","operations":[]},{"name":"b","operations":[]}])",
       "pagination requires exactly one worksheet; got 2"},
      {R"([{"name":"a","operations":[{"op":"bindMetric","cell":"B2","field":{"view":"v","name":"m"},)"
       R"("options":{"countPerPage":10}}]}])",
       "pagination countPerPage on cell B2 must be set on a top-level bindDimension cell"},
      {R"([{"name":"a","operations":[)" + dim + R"({"countPerPage":10,"context":"None"}}]}])", ""},
      {R"([{"name":"a","operations":[)" + dim + R"({"countPerPage":10,"context":"A1"}}]}])",
       "pagination countPerPage on cell A1 must use a top-level dimension without context; nested pagination can "
       "leave the ancestor merge incomplete in the Pro renderer"},
      {R"([{"name":"a","operations":[)" + dim + R"({"countPerPage":0}},)" +
           R"({"op":"bindDimension","cell":"B1","field":{"view":"v","name":"e"},"options":{"countPerPage":false}}]}])",
       "pagination supports at most one countPerPage cell; got A1, B1"},
      {R"([{"name":"a","operations":[)" + dim + R"({"countPerPage":" "}},)" +
           R"({"op":"bindDimension","cell":"B1","field":{"view":"v","name":"e"},"options":{"countPerPage":""}}]}])",
       ""},
      {R"([{"name":"a","operations":[)" + dim + R"({"filter":"x"}}]}])",
       "pagination cannot be combined with filter on cell A1; the Pro renderer skips F processing in pagination "
       "mode"},
      {R"([{"name":"a","operations":[)" + dim + R"({"filterBy":[]}}]}])",
       "pagination cannot be combined with filterBy on cell A1; use same-view context hierarchy instead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheets);
    // Cases hold only the sheet array, which keeps them short and makes the trace above print just
    // the part that differs from case to case.
    Workbook wb = workbookOf(R"({"sheets":)" + c.sheets + "}");
    runtime::ComplexReportProResult r = paginated();
    // A passing check returns an error value with an empty message, so comparing messages covers
    // both outcomes: "" in the table stands for acceptance.
    EXPECT_EQ(validateStructuredWorkbookReportOptions(r, wb).message(), c.message);
    r.Pagination = false;
    EXPECT_FALSE(validateStructuredWorkbookReportOptions(r, wb));
  }
}

// The same pagination rules are applied here to what was read from a template file, where a cell
// carries short property keys instead of named options. The messages therefore speak of CP, C and
// F on a template cell. One inspection is changed step by step, so the order of the steps matters.
TEST(TemplateChecksTest, PaginationOfATemplateFile) {
  // Puts every cell on sheet "S" with an empty third member and with properties present. The
  // properties are wrapped in an optional explicitly because that member may also be left without
  // a value.
  auto cell = [](std::string name, TemplateProps props) {
    return TemplateCell{"S", std::move(name), "", std::optional<TemplateProps>(std::move(props))};
  };
  // The inspection lists two sheets and no cells, so the sheet count alone is enough for a
  // refusal, before any property comes into play.
  Inspection two;
  two.Sheets = {"S", "T"};
  runtime::ComplexReportProResult r = paginated();
  EXPECT_EQ(validateExternalTemplateReportOptions(r, two).message(),
            "pagination requires exactly one worksheet; template has 2");

  Inspection one;
  one.Sheets = {"S"};
  // A1 paginates with the context " none ", which passes: neither the padding nor the lower case
  // turns the word into a parent cell. B1 has a property but no CP, so it does not count towards
  // the single CP cell allowed.
  one.TemplateCells = {cell("A1", {{"CP", "20"}, {"C", " none "}}), cell("B1", {{"S", "Asc"}})};
  EXPECT_FALSE(validateExternalTemplateReportOptions(r, one));
  // Adds a third cell, C3, to a template that has just passed, so the filter is the only reason
  // for the refusal. The steps below overwrite this last cell instead of adding more, which keeps
  // A1 as the one other paginating cell.
  one.TemplateCells.push_back(cell("C3", {{"F", "v.x*A1"}}));
  EXPECT_EQ(validateExternalTemplateReportOptions(r, one).message(),
            "pagination cannot be combined with the F filter on template cell C3; the Pro renderer skips F "
            "processing in pagination mode");
  // Replacing the filter with a CP leaves two paginating cells, A1 and C3, and the message lists
  // both in the order in which the cells stand in the inspection.
  one.TemplateCells.back() = cell("C3", {{"CP", "5"}});
  EXPECT_EQ(validateExternalTemplateReportOptions(r, one).message(),
            "pagination supports at most one CP cell; template has A1, C3");
  // C3 now breaks two rules at once: it is the second CP cell and it has the parent A1. The
  // message about the parent is the one returned, so that rule is tested before the number of CP
  // cells. Swapping the two checks in the validator would fail this step.
  one.TemplateCells.back() = cell("C3", {{"CP", "5"}, {"C", "A1"}});
  EXPECT_EQ(validateExternalTemplateReportOptions(r, one).message(),
            "pagination CP on template cell C3 must use a top-level cell without a context parent; nested "
            "pagination can leave the ancestor merge incomplete in the Pro renderer");
}

// The zone data is pasted into the card's meta text as it is, without being parsed, so a test can
// also pass shapes that a real view would not have. The tests keep the returned payload in a named
// variable because the maps of views store its address.
payload::CardPayload viewPayload(const std::string& zoneData) {
  payload::CardPayload p;
  p.Card.setText(p.Card.Meta, std::string(R"({"chartMain":{"zoneData":)") + zoneData + "}}");
  return p;
}

// Every case is one reference with its expected message, and its usage decides which rules apply.
// The name must be found in the view or joined table, and then a dimension, metric or image
// binding has to fit the field's type. An empty usage, as in references read from a template file,
// skips the type rules.
TEST(TemplateChecksTest, ReferencesAgainstViewsAndJoinedTables) {
  // Buyer appears twice on purpose: as a plain dimension among the filters and as a distinct count
  // among the metrics. Zones are read in byte order, so "filters" comes before "metric", and a
  // lookup that took the first hit would treat Buyer as a dimension. Departure is counted under
  // the alias Trips, while Channel has the aggregation NONE and stays a dimension although it sits
  // in the metric zone.
  const payload::CardPayload sales = viewPayload(
      R"({"row":[{"key":"k1","name":"Region","fdType":"STRING","metaType":"DIM"},)"
      R"({"key":"k2","name":"Date_month","alias":"Month","fdType":"SUB_DATE","metaType":"DIM"}],)"
      R"("metric":[{"key":"k3","name":"Sales","alias":"Revenue","fdType":"DOUBLE","metaType":"METRIC"},)"
      R"({"key":"k4","name":"Pic","fdType":"STRING","metaType":"METRIC"},)"
      R"x({"key":"k5","name":"月份","fdType":"DOUBLE","metaType":"METRIC","formula":"DATE_FORMAT([Date], 'yyyy-MM')"},)x"
      // Counted, listed without aggregating, and listed as they are.
      R"({"key":"k6","name":"Departure","alias":"Trips","fdType":"DATE","metaType":"DIM","aggrType":"CNT"},)"
      R"({"key":"k7","name":"Buyer","fdType":"STRING","metaType":"DIM","aggrType":"cnt_distinct"},)"
      R"({"key":"k8","name":"Channel","fdType":"STRING","metaType":"DIM","aggrType":"NONE"},)"
      R"({"key":"k9","name":"Note","fdType":"STRING","metaType":"DIM"}],)"
      R"("filters":[{"key":"k10","name":"Buyer","fdType":"STRING","metaType":"DIM"}]})");
  // The map holds a pointer to the payload, not a copy, so the payload has to live as long as the
  // map. Its keys are matched by exact case: the reference to "Sales" below is refused, with
  // "sales" offered as the nearest name.
  const ChildrenByAlias children = {{"sales", &sales}};
  // A joined table without listed columns accepts any field, as the case "anything" shows, whereas
  // "narrow" lists only Area and so refuses Region. The padded name " open" with a trailing byte
  // order mark still finds its table, because view names are normalized before the lookup.
  const JoinedTables joined = {{"open", {}}, {"narrow", JoinedTable{{"Area"}, {}, {}}}};
  struct Case {
    Reference ref;
    std::string message;
  };
  // The suggested block anchor is Channel, not Region. The zones come in byte order, so the metric
  // zone is read before the row zone, and there Departure and Buyer are passed over because they
  // are counted. Channel is the first field left that is still a dimension. Adding a field to the
  // payload ahead of it can change these messages.
  const Case cases[] = {
      {{"sales", "Region", "bindDimension"}, ""},
      {{"sales", "Revenue", "bindMetric"}, ""},  // by alias
      {{"sales", "Sales", ""}, ""},               // template files: no type checks
      // A block's anchor is a dimension binding.
      {{"sales", "Sales", "blockAnchor"},
       R"(block anchor "Sales" in data view "sales" must reference a dimension, got metaType=METRIC: a block )"
       R"(repeats per value of a dimension; anchor it on one, as beginBlock(cell, reportField("sales", )"
       R"("Channel")), and bind this field in the block with .metric(cell, reportField("sales", "Sales")))"},
      {{"sales", "Region", "blockAnchor"}, ""},
      {{"sales", "Cost", "bindMetric"}, R"(template references unknown field "Cost" in data view "sales")"},
      {{"sales", "Month", "bindDimension"},
       R"(data view "sales" field "Month" is a date-granularity zone field, which the Pro backend cannot query; )"
       R"(add a DATE_FORMAT calc field to the view as a text dimension (e.g. .addRow(calcField('月份', )"
       R"x("DATE_FORMAT([Month], 'yyyy-MM')", {calculationType: 'normal', fdType: FieldType.STRING}))) and bind )x"
       "that instead (sales.月份)"},
      {{"sales", "Sales", "bindDimension"},
       R"(dimension binding "Sales" in data view "sales" must reference a dimension, got metaType=METRIC: write )"
       R"(bindMetric(cell, reportField("sales", "Sales")))"},
      // A calculated field is told how to become a dimension.
      {{"sales", "月份", "bindDimension"},
       R"(dimension binding "月份" in data view "sales" must reference a dimension, got metaType=METRIC; "月份" is )"
       "a calculated field: give it fdType in its calcField options to make it a dimension, e.g. calcField(name, "
       "formula, {calculationType: 'normal', fdType: FieldType.STRING}), or to show its number write "
       R"(bindMetric(cell, reportField("sales", "月份")))"},
      {{"sales", "月份", "bindMetric"}, ""},
      // A total of a dimension is told to count it; a metric binding to show
      // it.
      {{"sales", "Region", "bindSubtotal"},
       R"(subtotal binding "Region" in data view "sales" must reference a metric, got metaType=DIM; a subtotal )"
       R"(totals a metric of the view: count the field there, as .addMetric(f("Region", {alias: "Region_count", )"
       R"(aggrType: AggrType.COUNT})), and write bindSubtotal(cell, reportField("sales", "Region_count")))"},
      {{"sales", "Region", "bindGrandTotal"},
       R"(grand total binding "Region" in data view "sales" must reference a metric, got metaType=DIM; a grand )"
       R"(total totals a metric of the view: count the field there, as .addMetric(f("Region", {alias: )"
       R"("Region_count", aggrType: AggrType.COUNT})), and write bindGrandTotal(cell, reportField("sales", )"
       R"("Region_count")))"},
      // A dimension the view counts is a metric of it; the filter on the
      // same field, listed first, does not make it a dimension.
      {{"sales", "Trips", "bindMetric"}, ""},
      {{"sales", "Trips", "bindGrandTotal"}, ""},
      {{"sales", "Buyer", "bindSubtotal"}, ""},
      // ...and no dimension, as an anchor or an image either.
      {{"sales", "Trips", "bindDimension"},
       R"(dimension binding "Trips" in data view "sales" must reference a dimension; the view counts it (aggrType )"
       R"(CNT in its metric zone), which makes it a metric: write bindMetric(cell, reportField("sales", "Trips")))"},
      {{"sales", "Buyer", "blockAnchor"},
       R"(block anchor "Buyer" in data view "sales" must reference a dimension; the view counts its distinct )"
       R"(values (aggrType cnt_distinct in its metric zone), which makes it a metric: a block repeats per value of )"
       R"(a dimension; anchor it on one, as beginBlock(cell, reportField("sales", "Channel")), and bind this )"
       R"(field in the block with .metric(cell, reportField("sales", "Buyer")))"},
      {{"sales", "Buyer", "bindImage"},
       R"(image binding "Buyer" in data view "sales" must be a STRING dimension; the view counts its distinct )"
       R"(values (aggrType cnt_distinct in its metric zone), which makes it a metric: to show its number write )"
       R"(bindMetric(cell, reportField("sales", "Buyer")))"},
      {{"sales", "Channel", "bindDimension"}, ""},
      {{"sales", "Note", "bindImage"}, ""},
      {{"sales", "Channel", "bindMetric"},
       R"(metric binding "Channel" in data view "sales" must reference a metric, got metaType=DIM: to show its )"
       R"(values write bindDimension(cell, reportField("sales", "Channel")))"},
      {{"sales", "Note", "bindMetric"},
       R"(metric binding "Note" in data view "sales" must reference a metric, got metaType=DIM: to show its values )"
       R"(write bindDimension(cell, reportField("sales", "Note")))"},
      {{"sales", "Pic", "bindImage"},
       R"(image binding "Pic" in data view "sales" must be a STRING dimension, got fdType=STRING metaType=METRIC: )"
       R"(to show its number write bindMetric(cell, reportField("sales", "Pic")))"},
      {{"sales", "Region", "bindImage"}, ""},
      {{"sales", "Departure", "bindImage"},
       R"(image binding "Departure" in data view "sales" must be a STRING dimension; the view counts it (aggrType )"
       R"(CNT in its metric zone), which makes it a metric: to show its number write bindMetric(cell, )"
       R"(reportField("sales", "Departure")))"},
      {{" open\xEF\xBB\xBF ", "anything", "bindMetric"}, ""},
      {{"narrow", "Area", "bindDimension"}, ""},
      {{"narrow", "Region", "bindDimension"},
       R"(template references unknown column "Region" in joined view "narrow"; declare it in the relation group )"
       "selectedCols"},
      {{"Sales", "Region", "bindDimension"},
       R"(template references unknown data view "Sales" (field "Region") — did you mean "sales"?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref.View + "." + c.ref.Field + " " + c.ref.Usage);
    // One reference is passed per call, so a refusal can come only from the case being traced. No
    // sites are given either, which is why none of the messages in this table contains a file,
    // sheet or cell.
    EXPECT_EQ(validateTemplateReferences({c.ref}, children, joined).message(), c.message);
  }
}

// A view that groups by 区域 and 渠道 (under the alias 通路) and counts each
// of them as well, 区域 under an alias of its own: a name the view groups by
// means the dimension, the counting alias the metric.
TEST(TemplateChecksTest, ANameTheViewGroupsByIsADimension) {
  // Fields are tied together by fdId: f_area is grouped as k1 and counted as k3, f_channel is
  // grouped as k2 and counted as k4. The metric zone sorts before the row zone, so a search for 渠道
  // that stopped at the first hit would find the count k4. The grouping has to win regardless of
  // zone order. The buyer is counted only, and its entries under sorting and tooltip must not be
  // taken for a grouping.
  const payload::CardPayload orders = viewPayload(
      R"({"row":[{"key":"k1","fdId":"f_area","name":"区域","fdType":"STRING","metaType":"DIM"},)"
      R"({"key":"k2","fdId":"f_channel","name":"渠道","alias":"通路","fdType":"STRING","metaType":"DIM"}],)"
      R"("metric":[{"key":"k3","fdId":"f_area","name":"区域","alias":"区域数","fdType":"STRING","metaType":"DIM",)"
      R"("aggrType":"CNT"},)"
      R"({"key":"k4","fdId":"f_channel","name":"渠道","fdType":"STRING","metaType":"DIM","aggrType":"CNT_DISTINCT"},)"
      R"({"key":"k5","fdId":"f_buyer","name":"客户","fdType":"STRING","metaType":"DIM","aggrType":"CNT"}],)"
      R"("sorting":[{"key":"k6","fdId":"f_buyer","name":"客户","fdType":"STRING","metaType":"DIM"}],)"
      R"("tooltip":[{"key":"k7","fdId":"f_buyer","name":"客户","fdType":"STRING","metaType":"DIM"}]})");
  const ChildrenByAlias children = {{"orders", &orders}};
  // Builds the part that the metric-side refusals share. The hint is what differs: it names an
  // existing alias if the view already aggregates the field under one, and otherwise shows how to
  // add a count.
  auto metric = [](const std::string& kind, const std::string& field, const std::string& hint) {
    return kind + R"( ")" + field + R"(" in data view "orders" must reference a metric, got metaType=DIM)" + hint;
  };
  struct Case {
    Reference ref;
    std::string message;
  };
  // The count of 区域 can be reached as 区域数, so the refusals point to that alias and keep the
  // caller's own call, bindMetric or bindSubtotal. The count of 渠道 has no name of its own, as 渠道
  // already means the grouping. Its refusal therefore proposes a new metric, with an alias made of
  // the field name and "_count".
  const Case cases[] = {
      {{"orders", "区域", "bindDimension"}, ""},
      {{"orders", "区域", "blockAnchor"}, ""},
      {{"orders", "区域", "bindImage"}, ""},
      {{"orders", "区域", "bindMetric"},
       metric("metric binding", "区域",
              R"(; the view also aggregates that field as "区域数": write bindMetric(cell, reportField("orders", )"
              R"("区域数")))")},
      {{"orders", "区域", "bindSubtotal"},
       metric("subtotal binding", "区域",
              R"(; the view also aggregates that field as "区域数": write bindSubtotal(cell, reportField("orders", )"
              R"("区域数")))")},
      {{"orders", "区域数", "bindMetric"}, ""},
      {{"orders", "区域数", "bindDimension"},
       R"(dimension binding "区域数" in data view "orders" must reference a dimension; the view counts it )"
       R"((aggrType CNT in its metric zone), which makes it a metric: write bindMetric(cell, )"
       R"(reportField("orders", "区域数")))"},
      // Grouped under its alias and counted under its name: either name
      // means the grouping, and no alias of the count is there to name.
      {{"orders", "通路", "bindImage"}, ""},
      {{"orders", "渠道", "bindDimension"}, ""},
      {{"orders", "渠道", "bindGrandTotal"},
       metric("grand total binding", "渠道",
              R"(; a grand total totals a metric of the view: count the field there, as .addMetric(f("渠道", )"
              R"({alias: "渠道_count", aggrType: AggrType.COUNT})), and write bindGrandTotal(cell, )"
              R"(reportField("orders", "渠道_count")))")},
      // Neither the sorting nor the tooltip zone groups the view.
      {{"orders", "客户", "bindMetric"}, ""},
      {{"orders", "客户", "bindDimension"},
       R"(dimension binding "客户" in data view "orders" must reference a dimension; the view counts it (aggrType )"
       R"(CNT in its metric zone), which makes it a metric: write bindMetric(cell, reportField("orders", "客户")))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref.Field + " " + c.ref.Usage);
    EXPECT_EQ(validateTemplateReferences({c.ref}, children, {}).message(), c.message);
  }
}

// The bindings a script makes are checked by the cell each stands at,
// before the references of the template (which on a base carry no kind):
// the refusal names the call for that cell, a block member's in the block,
// and a block over a view without a dimension is told to go.
TEST(TemplateChecksTest, AScriptsBindingsAreCheckedWhereTheyStand) {
  // The view has a metric zone and nothing else: Stop is counted and Fare is summed. With no
  // dimension to offer as an anchor, the refusal for the block has to say that the block should be
  // replaced by a plain metric binding.
  const payload::CardPayload counts = viewPayload(
      R"({"metric":[{"key":"k1","name":"Stop","alias":"stops","fdType":"STRING","metaType":"DIM","aggrType":"CNT"},)"
      R"({"key":"k2","name":"Fare","fdType":"DOUBLE","metaType":"METRIC","aggrType":"SUM"}]})");
  const ChildrenByAlias children = {{"trips", &counts}};
  // The view and the sheet are fixed, and the last argument says whether the binding belongs to a
  // block. That flag changes the advice: a free cell is told to write bindMetric("B2", ...), a
  // block member .metric("C2", ...) in the block.
  auto binding = [](const std::string& field, const std::string& usage, const std::string& cell, bool member) {
    return ScriptBinding{{"trips", field, usage}, {"行程", cell}, member};
  };
  struct Case {
    ScriptBinding binding;
    std::string message;
  };
  const Case cases[] = {
      {binding("stops", "bindMetric", "C2", false), ""},
      {binding("stops", "bindDimension", "C2", true),
       R"(dimension binding "stops" in data view "trips" at sheet "行程", cell C2 must reference a dimension; the )"
       R"(view counts it (aggrType CNT in its metric zone), which makes it a metric: write .metric("C2", )"
       R"(reportField("trips", "stops")) in the block)"},
      {binding("Fare", "blockAnchor", "B2", false),
       R"(block anchor "Fare" in data view "trips" at sheet "行程", cell B2 must reference a dimension, got )"
       R"(metaType=METRIC: a block repeats per value of a dimension and the view has none; write )"
       R"(bindMetric("B2", reportField("trips", "Fare")) in place of the block)"},
      {binding("stops", "bindImage", "D2", true),
       R"(image binding "stops" in data view "trips" at sheet "行程", cell D2 must be a STRING dimension; the view )"
       R"(counts it (aggrType CNT in its metric zone), which makes it a metric: to show its number write )"
       R"(.metric("D2", reportField("trips", "stops")) in the block)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binding.Ref.Field + " " + c.binding.Ref.Usage);
    // The template file's own reference to the field carries no kind.
    TemplateReferences refs{{{"trips", c.binding.Ref.Field, ""}}, {"templates/base.xlsx (edited)", {}}, {c.binding}};
    // The message gives the binding's own sheet and cell and does not mention the template file
    // named in the sites. That shows the binding was judged, not the reference to the same field
    // that stands beside it.
    EXPECT_EQ(validateTemplateReferences(refs, children, {}).message(), c.message);
    // With the bindings gone, only the reference without a usage is left. The field exists in the
    // view and no type rule applies to an empty usage, so the same input now passes. This shows
    // that the refusal above came from the binding alone.
    refs.Bindings.clear();
    EXPECT_FALSE(validateTemplateReferences(refs, children, {}));
  }
}

// A refusal on the metric side names the kind of the binding (a subtotal
// is no metric binding), its sheet and cell, and the call to write there,
// with the options of the binding that call takes: a block member's
// without its context, which the block gives.
TEST(TemplateChecksTest, MetricSideRefusalsSayWhereAndWhatToWrite) {
  // The order date is both a grouped dimension (k2) and a count under the alias "orders" (k3), so
  // refusals about it can name a metric that already exists. The region is only grouped, so its
  // refusals can only offer to show the values.
  const payload::CardPayload sales = viewPayload(
      R"({"row":[{"key":"k1","fdId":"f_area","name":"区域","fdType":"STRING","metaType":"DIM"},)"
      R"({"key":"k2","fdId":"f_day","name":"订单日期","fdType":"DATE","metaType":"DIM"}],)"
      R"("metric":[{"key":"k3","fdId":"f_day","name":"订单日期","alias":"orders","fdType":"DATE","metaType":"DIM",)"
      R"("aggrType":"CNT"}]})");
  const ChildrenByAlias children = {{"sales", &sales}};
  // The options are written as JSON text and parsed here. The result is dereferenced unchecked, so
  // each case must give a valid object, with "{}" for a binding that has no options.
  auto binding = [](const std::string& field, const std::string& usage, const std::string& cell, bool member,
                    const std::string& options) {
    return ScriptBinding{{"sales", field, usage}, {"明细", cell}, member, json::parse(options)->asObject()};
  };
  struct Case {
    ScriptBinding binding;
    std::string message;
  };
  // The options come back in the suggested call as compact JSON with sorted keys: context,
  // aggregate, style in the first case is printed as aggregate, context, style. Options that the
  // suggested call does not take are removed first. For the block member at B4 the context was the
  // only one, so nothing is left and the call is printed without a third argument.
  const Case cases[] = {
      {binding("订单日期", "bindSubtotal", "C4", false, R"({"context":"B4","aggregate":"max","style":{"bold":true}})"),
       R"(subtotal binding "订单日期" in data view "sales" at sheet "明细", cell C4 must reference a metric, got )"
       R"(metaType=DIM; the view also aggregates that field as "orders": write bindSubtotal("C4", )"
       R"(reportField("sales", "orders"), {"aggregate":"max","context":"B4","style":{"bold":true}}))"},
      {binding("订单日期", "bindGrandTotal", "C5", false, R"({"numberFormat":"0"})"),
       R"(grand total binding "订单日期" in data view "sales" at sheet "明细", cell C5 must reference a metric, got )"
       R"(metaType=DIM; the view also aggregates that field as "orders": write bindGrandTotal("C5", )"
       R"(reportField("sales", "orders"), {"numberFormat":"0"}))"},
      {binding("订单日期", "bindMetric", "C3", true, R"({"context":"A3","aggregate":"SUM"})"),
       R"(metric binding "订单日期" in data view "sales" at sheet "明细", cell C3 must reference a metric, got )"
       R"(metaType=DIM; the view also aggregates that field as "orders": write .metric("C3", reportField("sales", )"
       R"("orders"), {"aggregate":"SUM"}) in the block)"},
      // The call that shows the values takes no aggregate; a block's takes no
      // context.
      {binding("区域", "bindMetric", "B3", false, R"({"context":"A3","aggregate":"SUM","sort":"asc"})"),
       R"(metric binding "区域" in data view "sales" at sheet "明细", cell B3 must reference a metric, got )"
       R"(metaType=DIM: to show its values write bindDimension("B3", reportField("sales", "区域"), )"
       R"({"context":"A3","sort":"asc"}))"},
      {binding("区域", "bindMetric", "B4", true, R"({"context":"A3"})"),
       R"(metric binding "区域" in data view "sales" at sheet "明细", cell B4 must reference a metric, got )"
       R"(metaType=DIM: to show its values write .dimension("B4", reportField("sales", "区域")) in the block)"},
      // A grouped date is a dimension, though no text for a picture.
      {binding("订单日期", "bindDimension", "B3", false, "{}"), ""},
      {binding("订单日期", "bindImage", "B3", false, R"({"context":"A3"})"),
       R"(image binding "订单日期" in data view "sales" at sheet "明细", cell B3 must be a STRING dimension, got )"
       R"(fdType=DATE metaType=DIM: to show its values write bindDimension("B3", reportField("sales", "订单日期"), )"
       R"({"context":"A3"}))"},
      {binding("区域", "bindImage", "B3", false, "{}"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binding.Ref.Field + " " + c.binding.Ref.Usage);
    // References and sites are both left empty, so the sheet and cell in each message can only
    // come from the binding.
    const TemplateReferences refs{{}, {}, {c.binding}};
    EXPECT_EQ(validateTemplateReferences(refs, children, {}).message(), c.message);
  }
}

// A column a joined table does not offer under the name the template
// gives: the name the table gives it when the group selects the field, else
// the selected column to declare, which names the column as the template
// does when the view calls the field otherwise (its dataset's Berth is
// berth_no to the view).
TEST(TemplateChecksTest, JoinedTablesTellTheColumnToWrite) {
  // The view knows the column as berth_no, in name and alias alike, so the name Berth appears
  // nowhere in the payload's zones. The payload is not const because its dataset description is
  // filled in afterwards.
  payload::CardPayload ops = viewPayload(
      R"({"row":[{"key":"k1","fdId":"f_berth","name":"berth_no","alias":"berth_no","fdType":"STRING",)"
      R"("metaType":"DIM"}],"metric":[{"key":"k2","fdId":"f_tons","name":"吨位","fdType":"DOUBLE",)"
      R"("metaType":"METRIC"}]})");
  // The dataset description supplies the missing link: the column Berth has the fdId f_berth,
  // which the view's zone field k1 carries too. Without it a reference to Berth could not be
  // traced to any field of the view.
  ops.Card.DsInfo = std::string(
      R"({"columns":[{"fdId":"f_berth","name":"Berth","alias":"berth_no"},{"fdId":"f_tons","name":"吨位"}]})");
  const ChildrenByAlias children = {{"ops", &ops}};
  // Each selection gives the view, the key of the zone field and the name the joined table uses
  // for it. For named.Berth the path is Berth, f_berth, k1, and k1 is selected as "berth_no", so
  // that name is offered. The table berthjoin selects only k2, so the same path ends without a
  // selection and the column has to be declared.
  const JoinedTables joined = {{"berthjoin", JoinedTable{{"吨位"}, {{"ops", "k2", "吨位"}}, {"ops"}}},
                               {"named", JoinedTable{{"berth_no"}, {{"ops", "k1", "berth_no"}}, {"ops"}}}};
  const std::string unknown = R"(template references unknown column ")";
  struct Case {
    Reference ref;
    std::string message;
  };
  // The proposed declaration contains a name only when the view calls the field something else.
  // Berth gets both key and name so that the template's spelling keeps working, while berth_no is
  // already the view's name and needs the key alone. Cost belongs to no view of the join, so the
  // advice stays general.
  const Case cases[] = {
      {{"berthjoin", "Berth", "bindDimension"},
       unknown + R"(Berth" in joined view "berthjoin"; declare it in the relation group selectedCols: {viewId: )"
                 R"("ops", key: "Berth", name: "Berth"})"},
      {{"berthjoin", "berth_no", ""},
       unknown + R"(berth_no" in joined view "berthjoin"; declare it in the relation group selectedCols: {viewId: )"
                 R"("ops", key: "berth_no"})"},
      {{"named", "Berth", "bindDimension"},
       unknown + R"(Berth" in joined view "named"; the joined view names that column "berth_no": write )"
                 "named.berth_no"},
      {{"named", "berth_no", "bindDimension"}, ""},
      {{"berthjoin", "Cost", "bindMetric"},
       unknown + R"(Cost" in joined view "berthjoin"; declare it in the relation group selectedCols)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref.View + "." + c.ref.Field);
    EXPECT_EQ(validateTemplateReferences({c.ref}, children, joined).message(), c.message);
  }
}

// A view as the build makes it of a dataset whose 销售额 has the alias
// amount and whose 订单日期 is split by month (its zone field named by the
// granularity), and 发货日期 with the alias shipped split by year.
TEST(TemplateChecksTest, FieldsNamedAsTheDatasetNamesThem) {
  // The two split dates name their parent in different ways: 月 gives the dataset name 订单日期,
  // whereas 年 gives the alias "shipped". Both have to lead back to the dataset field. The amount
  // is stored under its alias for name and alias alike, so its dataset name is not in the payload.
  payload::CardPayload sales = viewPayload(
      R"x({"row":[{"key":"k1","fdId":"fd_region","name":"区域","fdType":"STRING","metaType":"DIM"},)x"
      R"x({"key":"k2","fdId":"fd_date_month","name":"月","fdType":"SUB_DATE","metaType":"DIM",)x"
      R"x("granularity":"MONTH","parentFdName":"订单日期"},)x"
      R"x({"key":"k3","fdId":"fd_ship_year","name":"年","fdType":"SUB_DATE","metaType":"DIM","parentFdName":"shipped"}],)x"
      R"x("metric":[{"key":"k4","fdId":"fd_amount","name":"amount","alias":"amount","fdType":"DOUBLE",)x"
      R"x("metaType":"METRIC"}]})x");
  // Here names and aliases of the dataset can be matched to the view's fields by fdId. 利润 is
  // listed in the dataset but used in no zone, which gives a reference that the dataset knows and
  // the view does not.
  sales.Card.DsInfo = std::string(
      R"x({"columns":[{"fdId":"fd_region","name":"区域"},{"fdId":"fd_date","name":"订单日期"},)x"
      R"x({"fdId":"fd_ship","name":"发货日期","alias":"shipped"},{"fdId":"fd_amount","name":"销售额","alias":"amount"},)x"
      R"x({"fdId":"fd_profit","name":"利润"}]})x");
  const ChildrenByAlias children = {{"sales", &sales}};
  // Only 销售额 has a recorded place. Messages about the other fields can name the template file but
  // no sheet or cell.
  const TemplateSites sites{"templates/r.xlsx", {{{"sales", "销售额"}, {"明细", "C3"}}}};
  // Where the reference stands, as far as the sites know.
  auto granularity = [](const std::string& field, const std::string& dataset) {
    // The first argument is the name as the template writes it, the second the dataset field that
    // the suggested formula must read. They differ for 年, where the formula needs 发货日期: the zone
    // field's own name means nothing to the dataset.
    return R"x(data view "sales" field ")x" + field +
           R"x(" at templates/r.xlsx is a date-granularity zone field, which the Pro backend cannot query; add a )x"
           "DATE_FORMAT calc field to the view as a text dimension (e.g. .addRow(calcField('月份', \"DATE_FORMAT([" +
           dataset + "], 'yyyy-MM')\", {calculationType: 'normal', fdType: FieldType.STRING}))) and bind that "
           "instead (sales.月份)";
  };
  struct Case {
    Reference ref;
    std::string message;
  };
  // A field found through the dataset is answered with the name to write: 销售额 shares fd_amount
  // with the zone field "amount", hence sales.amount. 利润 has no such partner, so its message ends
  // after the location.
  const Case cases[] = {
      {{"sales", "销售额", ""},
       R"x(template references unknown field "销售额" in data view "sales" at templates/r.xlsx, sheet "明细", cell )x"
       R"x(C3; the view holds that field as "amount": write sales.amount)x"},
      {{"sales", "销售额", "bindMetric"},
       R"x(template references unknown field "销售额" in data view "sales" at templates/r.xlsx, sheet "明细", cell )x"
       R"x(C3; the view holds that field as "amount": write sales.amount)x"},
      {{"sales", "amount", "bindMetric"}, ""},
      // The date field split by a granularity, by its dataset name or its
      // alias, and by the zone field's own name: the dataset field either way.
      {{"sales", "订单日期", ""}, granularity("订单日期", "订单日期")},
      {{"sales", "月", "bindDimension"}, granularity("月", "订单日期")},
      {{"sales", "发货日期", ""}, granularity("发货日期", "发货日期")},
      {{"sales", "shipped", ""}, granularity("shipped", "发货日期")},
      {{"sales", "年", ""}, granularity("年", "发货日期")},
      // A dataset field the view does not hold at all.
      {{"sales", "利润", ""}, R"x(template references unknown field "利润" in data view "sales" at templates/r.xlsx)x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref.Field + " " + c.ref.Usage);
    EXPECT_EQ(validateTemplateReferences({c.ref}, children, {}, sites).message(), c.message);
  }
  // Without a readable dsInfo only the zone fields speak.
  sales.Card.DsInfo = std::string("[1]");
  // The map still points to the same payload, so the changed description takes effect without
  // rebuilding anything. Text that parses but is not an object raises no error of its own; the
  // reference is merely reported as unknown, without the hint about "amount".
  EXPECT_EQ(validateTemplateReferences({{"sales", "销售额", ""}}, children, {}).message(),
            R"x(template references unknown field "销售额" in data view "sales")x");
  // The hint about granularity survives because the zone field itself names its parent. No sites
  // are passed in this call, so the expected text is the earlier one with the location cut out.
  std::string unsited = granularity("订单日期", "订单日期");
  unsited.erase(unsited.find(" at templates/r.xlsx"), std::string(" at templates/r.xlsx").size());
  EXPECT_EQ(validateTemplateReferences({{"sales", "订单日期", ""}}, children, {}).message(), unsited);
}

TEST(TemplateChecksTest, ZoneFieldsOfAView) {
  // The metric zone is written after the row zone but must come first in the result, which
  // separates byte order from document order. The null column zone adds no fields and does not
  // make the others unreadable.
  const payload::CardPayload p = viewPayload(
      R"({"row":[{"key":"r","name":"R"}],"metric":[{"key":"m","name":"M","alias":"X"}],"column":null})");
  std::vector<std::string> keys;
  for (const auto& f : payloadZoneFields(&p)) keys.push_back(f.Key);
  EXPECT_EQ(keys, (std::vector<std::string>{"m", "r"}));  // zones in byte order
  // The lookup accepts an alias as well as a name, and case matters: "X" finds the metric, "x"
  // finds nothing.
  EXPECT_EQ(payloadFieldInfo(&p, "X")->Key, "m");
  EXPECT_FALSE(payloadFieldInfo(&p, "x"));
  // Unreadable metas give no fields.
  for (const char* zones : {R"({"row":[{"key":1}]})", R"({"row":{}})", R"([])"}) {
    // The three shapes break at different levels: a key that is a number, a zone that is an object
    // instead of a list, and zone data that is a list instead of an object. Each gives an empty
    // result, so callers need no separate error path for a damaged meta.
    const payload::CardPayload bad = viewPayload(zones);
    EXPECT_TRUE(payloadZoneFields(&bad).empty()) << zones;
  }
  EXPECT_TRUE(payloadZoneFields(nullptr).empty());
  // The zero-width space and the byte order mark are removed even inside the word, and the outer
  // blank and tab are trimmed. When editing this literal, keep in mind that a hex escape swallows
  // every hex digit after it; it ends properly here because "j" and "i" are not hex digits.
  EXPECT_EQ(normalizeViewName(" \xE2\x80\x8Bjo\xEF\xBB\xBFined\t"), "joined");
}

// These cases pass no project folder, so the script directory itself is the limit. A path may be
// relative to it or absolute, and it is normalized before it is judged.
TEST(TemplateChecksTest, TemplatePathsStayInsideTheScriptDirectory) {
  TempDir dir;
  const std::string scripts = dir.file("proj");
  stdfs::create_directories(scripts + "/tpl/sub");
  std::ofstream(scripts + "/tpl/a.xlsx") << "x";
  // The outside file really exists, so its refusal is due to where it lies and not to a failed
  // read. Its content and that of a.xlsx is a single letter, which is enough because the path is
  // resolved without opening the workbook.
  std::ofstream(dir.file("outside.xlsx")) << "x";
  EXPECT_EQ(*resolveTemplateSourcePath(scripts, " tpl/a.xlsx "), scripts + "/tpl/a.xlsx");
  // An absolute path is accepted if it ends up inside the directory, and the result is the
  // shortened form: /tpl/../tpl/a.xlsx comes back as /tpl/a.xlsx.
  EXPECT_EQ(*resolveTemplateSourcePath(scripts, scripts + "/tpl/../tpl/a.xlsx"), scripts + "/tpl/a.xlsx");
  struct Case {
    std::string path;
    std::string message;
  };
  // The path through proj2 normalizes to a sibling whose name merely begins with that of the
  // script directory, so a plain comparison of text prefixes would let it in. Nothing exists
  // there, yet the message speaks of escaping, so the limit is tested before the file is looked
  // up. A missing file inside the directory gets the message about reading instead.
  const Case cases[] = {
      {"  ", "template path is empty"},
      {"../outside.xlsx", "complex report template path escapes script directory: ../outside.xlsx"},
      {dir.file("outside.xlsx"), "complex report template path escapes script directory: " + dir.file("outside.xlsx")},
      {"tpl/../../proj2/a.xlsx", "complex report template path escapes script directory: tpl/../../proj2/a.xlsx"},
      {"tpl/sub", "template path is a directory: tpl/sub"},
      {"tpl/none.xlsx", "read template " + scripts + "/tpl/none.xlsx: stat " + scripts +
                            "/tpl/none.xlsx: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(resolveTemplateSourcePath(scripts, c.path).error().message(), c.message);
  }
}

// Links are followed before the test, and the project's top folder holds
// what its subprojects share: a path is judged by where it leads, whether
// given directly or through a link.
TEST(TemplateChecksTest, TemplatePathsAreJudgedWhereTheyLead) {
  TempDir dir;
  // The project folder holds the subproject "east", which serves as the script directory, and a
  // shared template folder beside it. A third folder, "away", lies outside the project altogether.
  const std::string top = dir.file("proj");
  const std::string east = top + "/east";
  stdfs::create_directories(east);
  stdfs::create_directories(top + "/templates");
  stdfs::create_directories(dir.file("away"));
  std::ofstream(top + "/templates/r.xlsx") << "x";
  std::ofstream(dir.file("away/r.xlsx")) << "x";
  // Both links stand inside the script directory, so their paths look harmless as text. One leads
  // to the project's shared templates, the other out of the project, and only following them tells
  // the two apart.
  stdfs::create_directory_symlink(top + "/templates", east + "/shared");
  stdfs::create_directory_symlink(dir.file("away"), east + "/away");
  struct Case {
    std::string path;
    std::string projectDir;
    std::string resolved;  // empty: refused
  };
  // The accepted link comes back as east/shared/r.xlsx and not as the templates path it leads to:
  // links are followed only to judge the path. The same two inputs are refused once the project
  // folder is empty, because both lead to proj/templates, which lies outside east.
  const Case cases[] = {
      {"../templates/r.xlsx", top, top + "/templates/r.xlsx"},
      {top + "/templates/r.xlsx", top, top + "/templates/r.xlsx"},
      {"shared/r.xlsx", top, east + "/shared/r.xlsx"},
      // Without a project folder the script directory is the limit, for the
      // direct path and the link alike.
      {"../templates/r.xlsx", "", ""},
      {"shared/r.xlsx", "", ""},
      // Outside the project, directly or through a link inside it.
      {"away/r.xlsx", top, ""},
      {"../../away/r.xlsx", top, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " in " + c.projectDir);
    Result<std::string> got = resolveTemplateSourcePath(east, c.path, c.projectDir);
    if (c.resolved.empty()) {
      // The message repeats the path as the caller gave it, not the place a link leads to, so the
      // script's author can find it in the script.
      EXPECT_EQ(got.error().message(), "complex report template path escapes script directory: " + c.path);
    } else {
      EXPECT_EQ(*got, c.resolved);
    }
  }
}

// Lists only the top level, in no particular order, so the tests use it for counts and emptiness
// and not for comparing names.
std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().string());
  return out;
}

// The record is shared because the build takes shared pointers and also writes to the record,
// keeping the path of its compiled file there. The id serves as name and card id alike and shows
// up in error messages, as in "compile complex report r2 workbook". The sheets must be valid JSON,
// since the parse result is used unchecked.
std::shared_ptr<runtime::ComplexReportProResult> workbookReport(const std::string& id, const std::string& sheets) {
  auto r = std::make_shared<runtime::ComplexReportProResult>();
  r->Name = id;
  r->CardID = id;
  r->Workbook = *json::parse(R"({"sheets":)" + sheets + "}");
  return r;
}

TEST(TemplateChecksTest, AttachmentsCompileOnceAndCleanUp) {
  TempDir sysTmp;
  // Sends the compile directories into this test's own folder, so that counting its entries shows
  // what was left behind. It is declared after the folder and is therefore destroyed first, which
  // puts the variable back before the folder goes away.
  const testsupport::ScopedEnv tmpdir("TMPDIR", sysTmp.path().c_str());
  auto good = workbookReport("r1", R"([{"name":"S","operations":[{"op":"setValue","cell":"A1","value":"x"}]}])");
  // The version becomes a path segment of the stored template, the "3" in the source path checked
  // below.
  good->TemplateVersion = 3;

  Result<ComplexReportAttachments> built = BuildComplexReportAttachments({good});
  ASSERT_TRUE(built.ok()) << built.error().message();
  ASSERT_EQ(built->Entries.size(), 1u);
  const payload::AppendixEntry& e = built->Entries[0];
  EXPECT_EQ(e.ResourceType, 7);
  EXPECT_EQ(e.ResourceID, "r1");
  EXPECT_EQ(e.StorePath, "");
  EXPECT_EQ(e.SourcePath, "/tarnwerk-store/complexReport_folder/:domId/:cdId/3/template.xlsx");
  EXPECT_EQ(e.TargetPath, e.SourcePath);
  // Copied into a string of its own because the entry belongs to the build result. The path is
  // compared again when the file is requested a second time.
  const std::string first = e.FilePath;
  EXPECT_EQ(stdfs::path(first).filename(), "template.xlsx");
  // Calling rfind with position 0 tests only the start of the text, so the directory name may end
  // in any suffix after the fixed prefix.
  EXPECT_EQ(stdfs::path(first).parent_path().filename().string().rfind("tarnvue-complex-report-", 0), 0u);
  // A second request reuses the compiled file.
  EXPECT_EQ(*materializeWorkbookTemplate(*good), first);

  // Cleanup removes the compiled directory and also clears the path kept in the record. Both are
  // needed: a path left behind could be handed out again by the next build although its file is
  // gone. The build that follows checks this by asking for a file that exists.
  built->Cleanup();
  EXPECT_TRUE(entriesOf(sysTmp.path()).empty());
  EXPECT_EQ(good->CompiledTemplatePath, "");
  Result<ComplexReportAttachments> again = BuildComplexReportAttachments({good});
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(stdfs::exists(again->Entries[0].FilePath));
  EXPECT_EQ(entriesOf(sysTmp.path()).size(), 1u);
  again->Cleanup();

  // A failed compile takes every directory of the build with it.
  auto bad = workbookReport("r2", R"([{"name":"S","operations":[{"op":"setImage","cell":"A1","value":"no.png"}]}])");
  // The first report compiles without trouble, and the second fails on its image. The first one's
  // directory must go as well and its stored path be cleared, so that "good" is left as it was
  // before the call.
  Result<ComplexReportAttachments> failed = BuildComplexReportAttachments({good, bad});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message().rfind("compile complex report r2 workbook: ", 0), 0u) << failed.error().message();
  EXPECT_TRUE(entriesOf(sysTmp.path()).empty());
  EXPECT_EQ(good->CompiledTemplatePath, "");
  EXPECT_EQ(BuildComplexReportAttachments({nullptr}).error().message(), "complex report result is nil");

  // Records going away take their compiled directories with them.
  {
    // Here the file is requested without a build, so there is no Cleanup to call. The record is
    // the only owner of the directory, and leaving the scope destroys the record and the directory
    // with it.
    auto held = workbookReport("r3", R"([{"name":"S","operations":[]}])");
    ASSERT_TRUE(materializeWorkbookTemplate(*held).ok());
    EXPECT_EQ(entriesOf(sysTmp.path()).size(), 1u);
  }
  EXPECT_TRUE(entriesOf(sysTmp.path()).empty());
}

// Template files are inspected; a workbook on a template base that is not
// there fails to compile and leaves nothing behind.
TEST(TemplateChecksTest, InspectingTheTemplateSources) {
  TempDir sysTmp;
  const testsupport::ScopedEnv tmpdir("TMPDIR", sysTmp.path().c_str());
  // Three operations give two references, as setValue reads no field. The dimension binding names
  // its own cell A1 as its block, which makes its usage "blockAnchor" instead of "bindDimension".
  auto structured = workbookReport(
      "r1", R"([{"name":"S","operations":[)"
            R"({"op":"bindDimension","cell":"A1","block":"A1","field":{"view":"v","name":"d"}},)"
            R"({"op":"bindMetric","cell":"B1","field":{"view":"v","name":"m"},"options":{"context":"A1"}},)"
            R"({"op":"setValue","cell":"C1","value":"t"}]}])");
  Result<TemplateReferences> refs = inspectComplexReportTemplate(*structured);
  ASSERT_TRUE(refs.ok()) << refs.error().message();
  ASSERT_EQ(refs->References.size(), 2u);
  EXPECT_EQ(refs->References[0].Usage, "blockAnchor");
  EXPECT_EQ(refs->References[1].Usage, "bindMetric");
  EXPECT_TRUE(entriesOf(sysTmp.path()).empty());  // nothing compiled

  const std::string templ = sysTmp.file("t.xlsx");
  auto scratch = workbookReport("r2", R"([{"name":"S","operations":[)"
                                      R"({"op":"bindDimension","cell":"A1","field":{"view":"v","name":"d"}}]}])");
  // A template file is produced by compiling a small workbook. Compile returns an error value that
  // is false on success, hence the negated assertion.
  ASSERT_FALSE(Compile(*reportWorkbook(*scratch).value(), templ));
  runtime::ComplexReportProResult file;
  file.SourceDir = sysTmp.path();
  file.TemplatePath = "t.xlsx";
  refs = inspectComplexReportTemplate(file);
  ASSERT_TRUE(refs.ok()) << refs.error().message();
  ASSERT_EQ(refs->References.size(), 1u);
  // The source used bindDimension, but the reference read back from the file has an empty usage:
  // the file tells which field a cell reads, not which call put it there. This is why type rules
  // cannot be applied to references from template files.
  EXPECT_EQ(refs->References[0].View + "." + refs->References[0].Field + "|" + refs->References[0].Usage, "v.d|");
  // Removed by hand because the test made this file itself; otherwise the later check for an empty
  // folder would find it.
  stdfs::remove(templ);

  auto onBase = workbookReport("r3", R"([{"name":"S","mode":"edit","operations":[]}])");
  // The base is set on the workbook after it is built, as the helper takes only sheets. No such
  // file exists, and a workbook on a base has to be compiled before its references can be read, so
  // the inspection fails with a compile error.
  onBase->Workbook.asObject().set("templatePath", "base.xlsx");
  EXPECT_NE(inspectComplexReportTemplate(*onBase).error().message().find("compile complex report r3 workbook: "),
            std::string::npos);
  EXPECT_TRUE(entriesOf(sysTmp.path()).empty());

  // The workbook is a plain string, so decoding fails before anything could be compiled.
  auto broken = std::make_shared<runtime::ComplexReportProResult>();
  broken->Workbook = json::Value("not a workbook");
  EXPECT_EQ(inspectComplexReportTemplate(*broken).error().message(),
            "decode registered complex report workbook: decode Workbook: expected object, got string (the JS registry "
            "emitted an incompatible shape — register resources via the create*/attach* builders)");
}

// A reference that does not fit says where it stands (the template file as
// the script names it, the sheet and the first cell that reads it) and,
// for an unknown field, the data view's nearest field by name or alias.
TEST(TemplateChecksTest, UnfitReferencesSayWhereTheyStand) {
  TempDir sysTmp;
  const testsupport::ScopedEnv tmpdir("TMPDIR", sysTmp.path().c_str());
  // The unknown field 销售 is bound twice on the second sheet, with D4 listed before C3. This order
  // is deliberate: it separates the first binding in the script from the first cell in the sheet.
  // The known field 销售额 on the first sheet must not be reported.
  const std::string sheets =
      R"([{"name":"汇总","operations":[{"op":"setValue","cell":"A1","value":"合计"},)"
      R"({"op":"bindMetric","cell":"B2","field":{"view":"sales","name":"销售额"}}]},)"
      R"({"name":"明细","operations":[{"op":"bindDimension","cell":"A2","field":{"view":"sales","name":"区域"}},)"
      R"({"op":"bindMetric","cell":"D4","field":{"view":"sales","name":"销售"}},)"
      R"({"op":"bindMetric","cell":"C3","field":{"view":"sales","name":"销售"}}]}])";
  const payload::CardPayload sales = viewPayload(
      R"({"row":[{"key":"k1","name":"区域","fdType":"STRING","metaType":"DIM"}],)"
      R"("metric":[{"key":"k2","name":"销售额","alias":"Revenue","fdType":"DOUBLE","metaType":"METRIC"}]})");
  const ChildrenByAlias children = {{"sales", &sales}};

  // Built in the script: the sheet and cell of the first binding.
  auto structured = workbookReport("r1", sheets);
  Result<TemplateReferences> refs = inspectComplexReportTemplate(*structured);
  ASSERT_TRUE(refs.ok()) << refs.error().message();
  // The bindings of a script are taken in the order they are written, so the place reported is D4.
  // There is no template file, so the message starts with the sheet.
  EXPECT_EQ(validateTemplateReferences(refs->References, children, {}, refs->Sites).message(),
            R"(template references unknown field "销售" in data view "sales" at sheet "明细", cell D4 — did you )"
            R"(mean "销售额"?)");

  // A template file: the file as the script names it and the first cell,
  // row by row, that reads the field.
  stdfs::create_directories(sysTmp.path() + "/templates");
  // The same workbook is now compiled to a file, so both halves of the test describe the same
  // cells. Only the way they are read differs, and the reported cell moves from D4 to C3 because
  // row 3 is read before row 4.
  ASSERT_FALSE(Compile(*reportWorkbook(*structured).value(), sysTmp.path() + "/templates/board.xlsx"));
  runtime::ComplexReportProResult file;
  file.SourceDir = sysTmp.path();
  file.TemplatePath = "templates/board.xlsx";
  refs = inspectComplexReportTemplate(file);
  ASSERT_TRUE(refs.ok()) << refs.error().message();
  EXPECT_EQ(validateTemplateReferences(refs->References, children, {}, refs->Sites).message(),
            R"(template references unknown field "销售" in data view "sales" at templates/board.xlsx, sheet "明细", )"
            R"(cell C3 — did you mean "销售额"?)");
  stdfs::remove_all(sysTmp.path() + "/templates");

  // What the sites do not know is left out; a field near none has no
  // suggestion; the other unknown references say where they stand too.
  TemplateSites sites{"t.xlsx", {{{"sales", "Revenu"}, {"S", "B7"}}, {{"cost", "x"}, {"S\"", "A1"}}}};
  struct Case {
    Reference ref;
    std::string message;
  };
  // "Revenu" is matched against aliases too and gets "Revenue". The single character 区 gets no
  // suggestion although 区域 begins with it, and 利润率 resembles no field of the view. The sheet named
  // S" shows that a quotation mark within a name is escaped in the message.
  const Case cases[] = {
      {{"sales", "Revenu", ""},
       R"(template references unknown field "Revenu" in data view "sales" at t.xlsx, sheet "S", cell B7 — did you )"
       R"(mean "Revenue"?)"},
      {{"sales", "区", ""}, R"(template references unknown field "区" in data view "sales" at t.xlsx)"},
      {{"sales", "利润率", ""}, R"(template references unknown field "利润率" in data view "sales" at t.xlsx)"},
      {{"cost", "x", ""},
       R"(template references unknown data view "cost" (field "x") at t.xlsx, sheet "S\"", cell A1)"},
      {{"narrow", "Region", ""},
       R"(template references unknown column "Region" in joined view "narrow" at t.xlsx; declare it in the )"
       "relation group selectedCols"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref.View + "." + c.ref.Field);
    // The joined table offers only Area, so the reference to Region fails on its column and not on
    // the view's name. Its place is not among the sites, so only the file is named.
    EXPECT_EQ(validateTemplateReferences({c.ref}, children, {{"narrow", JoinedTable{{"Area"}, {}, {}}}}, sites).message(), c.message);
  }
  // The template folder was removed above, so this shows that neither inspection left a compiled
  // directory behind.
  EXPECT_TRUE(entriesOf(sysTmp.path()).empty());
}

}  // namespace
}  // namespace tv::report
