// Tests of the card-builder framework core as project scripts see it:
// datasets and field references, theme colours, global parameters, metrics,
// the register functions with their kind guard and duplicate-ID check, the
// published globals and constant tables, the builders not in this build yet,
// and the load-order guard with the state handed to the chart-property
// factory.
//
// Each fixture project under fixtures/core/ runs through RunDirectory. A
// fixture that wants to show values registers one selector named "probe"
// whose `values` member holds them; the table compares that member, the
// collected errors and warnings, and what was registered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/runner.h"
#include "runtime/frameworks.h"
#include "runtime/project_runner.h"
#include "runtime/vm.h"
#include "base/json/json.h"

namespace tv::runtime {
namespace {

// Builds the path from the source directory that the build defines, so the fixtures are found
// whatever directory the test is started in.
std::string fixture(const std::string& name) {
  return std::string(TARNVUE_SOURCE_DIR) + "/tests/runtime/fixtures/core/" + name;
}

// The `values` of the probe selector, compact; empty when there is none.
std::string probeValues(const RunResults& res) {
  // Returns the first selector named "probe". Two outcomes are kept apart: a probe without a
  // `values` member gives "null", and no probe at all gives the empty string.
  for (const auto& s : res.Selectors) {
    if (s && s->Name == "probe") {
      const json::Value* v = s->Raw.find("values");
      return v ? json::writeCompact(*v) : "null";
    }
  }
  return "";
}

// One line per non-empty registered list: its label and the names (IDs for
// attached cards and layout entries) in order. The probe is left out.
std::string registered(const RunResults& res) {
  // Flattens what was registered into one text, so a single comparison shows both what is there
  // and what should not be. Refused values must leave no trace in it.
  std::string out;
  // Captures `out` by reference and appends to it, so the order of the calls below is the order of
  // the lines in the expected texts.
  auto line = [&out](const char* label, const std::vector<std::string>& items) {
    // Empty lists leave no line, so a run that registered only the probe gives an empty text.
    if (items.empty()) return;
    out += label;
    out += ":";
    // An empty name or ID is shown as a dash so that it still counts as an entry: "pages: home -"
    // means two pages, the second without a name.
    for (const auto& item : items) out += " " + (item.empty() ? std::string("-") : item);
    out += "\n";
  };
  // Generic because the lists hold different record types that share only a Name. It skips null
  // entries, and it skips the name "probe" in whichever list it is given.
  auto names = [](const auto& list) {
    std::vector<std::string> v;
    for (const auto& rec : list) {
      if (rec && rec->Name != "probe") v.push_back(rec->Name);
    }
    return v;
  };
  std::vector<std::string> attached;
  // Attached cards are listed by ID rather than by name, so they need a loop of their own.
  for (const auto& a : res.AttachedCards) attached.push_back(a->CardID);
  line("cards", names(res.Cards));
  line("attachedCards", attached);
  line("metricCharts", names(res.MetricCharts));
  line("selectors", names(res.Selectors));
  line("textCards", names(res.TextCards));
  line("imageCards", names(res.ImageCards));
  line("customCharts", names(res.CustomCharts));
  line("complexReports", names(res.ComplexReports));
  line("duPontCharts", names(res.DuPontCharts));
  line("pages", names(res.Pages));
  // The layout list is not filtered. Fixtures with a probe still expect no layout line, which pins
  // that the probe selector takes no layout place.
  line("layout", res.LayoutCardIDs);
  return out;
}

// Joins the IDs with single spaces in registration order, to match the expected text of the cases.
std::string parameterIDs(const RunResults& res) {
  std::string out;
  for (const auto& p : res.Parameters) out += (out.empty() ? "" : " ") + p.DPID;
  return out;
}

// One fixture project with everything its run is expected to leave behind. The members are filled
// by position in cases(), so their order here must match the order there.
struct Case {
  // Name of the project's directory under fixtures/core, also used to label failures.
  const char* fixture;
  // Messages without the name of the script that reported them; that prefix is cut off before the
  // comparison.
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::string probe;       // compact JSON of the probe's values; "" when the fixture has no probe
  std::string registered;  // registered(), the probe left out
  std::string parameters;  // IDs of the run's global parameters
};

// Begins with a space because the case puts the dataset's name directly in front of it.
const std::string kMissingCSV =
    " missing displayType in schema.js; card will default to CSV — rerun `tarnvue init` to fix";

// The expected outcome of each fixture project. Lookups that fail report an error and still return
// a placeholder, such as fdId MISSING_Nope for field 'Nope', so one script can collect many errors
// in one run. The raw strings use the delimiter j because the expected texts may contain a
// parenthesis followed by a quote.
std::vector<Case> cases() {
  // In registration, a repeated ID is an error but the record is still kept: cards a and b are
  // both listed. The newest user of an ID becomes the one named in the next message, so b is
  // reported against a, and the unnamed card after it against b. In fields, a name wins over an
  // alias, so 'Area' finds f2 and not f1, which has it only as alias; MONTH turns the date f3 into
  // f3_month with baseFdId f3, while DAY and NONE leave it alone. In global_parameters an ID such
  // as Ab0000000000000000000003 stands both in an error and among the parameters.
  return {
      {"fields",
       {"Field 'Nope' not found in dataset 'ds1' (line 15)",
        "Dataset 'dsX' not defined. Did you load the schema file? Did you mean field(SALES, 'Area')?",
        "chartField() requires a non-empty zone ID.",
        "chartField() index must be a non-negative integer.",
        "calcField() requires a non-empty name as first argument.",
        "calcField('') requires a non-empty formula as second argument.",
        "calcField('Raw') cannot create a RAW_STR dynamic parameter reference."},
       {"calcField('Margin') formula aggregates nothing but its calculationType is 'aggregation' (the default), so "
        "the server takes it for an aggregate; for a value of each row write calcField('Margin', '[a]/[b]', "
        "{calculationType: 'normal'}) (a number, a metric) or calcField('Margin', '[a]/[b]', {calculationType: "
        "'normal', fdType: FieldType.STRING}) (a dimension) (line 21).",
        "calcField('Bare') formula aggregates nothing but its calculationType is 'aggregation' (the default), so the "
        "server takes it for an aggregate; for a value of each row write calcField('Bare', "
        "'[DYNAMIC_PARAMS.RAW_STR_]', {calculationType: 'normal'}) (a number, a metric) or calcField('Bare', "
        "'[DYNAMIC_PARAMS.RAW_STR_]', {calculationType: 'normal', fdType: FieldType.STRING}) (a dimension) (line 24).",
        "dataset ds2" + kMissingCSV},
       R"j({"globals":["ds1","ds1","ds2"],)j"
       R"j("nameBeatsAlias":{"fdId":"f2","name":"Area","fdType":"STRING"},)j"
       R"j("aliasShown":{"fdId":"f1","name":"Area","fdType":"STRING","alias":"Area"},)j"
       R"j("otherDataset":{"fdId":"g1","name":"Region","fdType":"STRING"},)j"
       R"j("month":{"fdId":"f3_month","name":"月","fdType":"SUB_DATE","metaType":"DIM","granularity":"MONTH",)j"
       R"j("baseFdId":"f3","parentFdName":"Day"},)j"
       R"j("dayUnchanged":{"fdId":"f3","name":"Day","fdType":"DATE","metaType":"DIM","granularity":"DAY"},)j"
       R"j("noneUnchanged":{"fdId":"f3","name":"Day","fdType":"DATE","metaType":"DIM","granularity":"NONE"},)j"
       R"j("stringUnchanged":{"fdId":"f1","name":"Area","fdType":"STRING","alias":"Area","granularity":"MONTH"},)j"
       R"j("virtualKeepsOwn":{"fdId":"f4","name":"Profit","fdType":"DOUBLE","formula":"SUM([a])",)j"
       R"j("calculationType":"aggregation","isAggregated":true,"isVirtual":true,"aggrType":"SUM"},)j"
       R"j("isVirtualNeverSet":{"fdId":"f2","name":"Area","fdType":"STRING"},)j"
       R"j("missingField":{"fdId":"MISSING_Nope","name":"Nope","fdType":"STRING"},)j"
       R"j("missingDataset":{"fdId":"MISSING_Area","name":"Area","fdType":"STRING"},)j"
       R"j("filterDefault":{"fdId":"f2","name":"Area","fdType":"STRING","filterType":"IN"},)j"
       R"j("filterGiven":{"fdId":"f2","name":"Area","fdType":"STRING","aggrType":"CNT","filterType":"NI",)j"
       R"j("filterValue":["a"]},)j"
       R"j("chartFieldOk":{"__tarnvueChartFieldRef":true,"zoneId":"metric","index":0},)j"
       R"j("chartFieldBad":{"__tarnvueChartFieldRef":true,"zoneId":" ","index":1.5},)j"
       R"j("calc":{"fdId":"","name":"Margin","fdType":"DOUBLE","formula":"[a]/[b]","calculationType":"aggregation"},)j"
       R"j("calcEmpty":{"fdId":"","name":"","fdType":"DOUBLE","formula":"","calculationType":"aggregation"},)j"
       R"j("calcRawStr":{"fdId":"","name":"Raw","fdType":"DOUBLE","formula":"x + [DYNAMIC_PARAMS.RAW_STR_a]",)j"
       R"j("calculationType":"normal"},)j"
       R"j("calcRawStrBare":{"fdId":"","name":"Bare","fdType":"DOUBLE","formula":"[DYNAMIC_PARAMS.RAW_STR_]",)j"
       R"j("calculationType":"aggregation"},)j"
       R"j("dataset":["MYSQL","DB",1,4,"",null]})j",
       "",
       ""},
      {"theme_colors",
       {"[themeColor:1] tcId must be a non-empty string.",
        "[themeColor:tc1] duplicate tcId.",
        "[themeColor:tc2] tcType must be a non-empty string.",
        "[themeColor:tc3] colors must be a non-empty array.",
        "[themeColor:tc4] colors[0] must be a non-empty string.",
        "[themeColor:tc4] colors[1] must be a non-empty string.",
        "[themeColor:tc5] sequentialPaletteColors[1] must be a non-empty string.",
        "[themeColor:tc7] multiple default theme colors are not allowed.",
        "[themeColor: ] tcId must be a non-empty string.",
        "defineThemeColors() expects an array.",
        "[themeColor:tc7] duplicate tcId.",
        "[themeColor:tc6] duplicate tcId."},
       {},
       "",
       "",
       ""},
      {"global_parameters",
       {"[globalParameter:Ab000000000000000000002] dpId must be exactly 24 alphanumeric characters.",
        "[globalParameter:Ab0000000000000000000001] duplicate dpId.",
        "[globalParameter:Ab0000000000000000000003] NUMBER defaultValue must be a finite number.",
        "[globalParameter:Ab0000000000000000000004] name, valueType and string defaultValue are required.",
        "[globalParameter:Ab0000000000000000000005] unsupported valueType 'text'.",
        "[globalParameter:Ab0000000000000000000006] optionValue must be an array.",
        "[globalParameter:Ab0000000000000000000007] DATE defaultValue must use YYYY-MM-DD or {{{...}}}.",
        "[globalParameter:Ab0000000000000000000007] optionValue entries must be non-empty strings without commas.",
        "[globalParameter:Ab0000000000000000000007] optionValue entries must be non-empty strings without commas.",
        "[globalParameter:Ab0000000000000000000008] optionValue exceeds 2048 characters.",
        "[globalParameter:11] dpId must be exactly 24 alphanumeric characters.",
        "defineGlobalParameters() expects an array.",
        "Global parameter 'nope' is not registered in dynamic-parameters.js.",
        "Global parameter name 'Region' is ambiguous in dynamic-parameters.js.",
        "Global parameter name 'MISSING_PARAMETER' is ambiguous in dynamic-parameters.js.",
        "Global parameter 'Ab000000000000000000000A' cannot be used in a formula because of its name."},
       {},
       R"j({"region":{"dpId":"Ab0000000000000000000001","name":"Region","valueType":"STRING",)j"
       R"j("defaultValue":"east","description":"sales region","optionValue":["east","west"],)j"
       R"j("customize":true,"multiple":false},)j"
       R"j("missing":{"dpId":"nope","name":"MISSING_PARAMETER","valueType":"STRING","defaultValue":"",)j"
       R"j("optionValue":[],"customize":false,"multiple":false},)j"
       R"j("regionExpression":"[DYNAMIC_PARAMS.Region]",)j"
       R"j("countExpression":"[DYNAMIC_PARAMS.Count]",)j"
       R"j("missingExpression":"[DYNAMIC_PARAMS.MISSING_PARAMETER]",)j"
       R"j("rawExpression":"[DYNAMIC_PARAMS.INVALID_PARAMETER]"})j",
       "",
       "Ab0000000000000000000001 Ab0000000000000000000003 Ab0000000000000000000007 Ab0000000000000000000008 "
       "Ab0000000000000000000009 Ab000000000000000000000A"},
      {"metrics",
       {"defineMetric() requires metric id.",
        "Metric 'nope' not defined. Run tarnvue metric-init <metricId> or call defineMetric().",
        "Metric dimension 'Nope' not found for metric 'm1'.",
        "Metric dimension 'Nope' not found.",
        "Metric dimension 'Region' not found for metric 'mX'."},
       {"defineMetric(m2) has no name; using id as display name.",
        "Metric dimension 'Region' matched multiple metrics; using the first. Prefer metricDim(metricId, name)."},
       R"j({"first":"m1",)j"
       R"j("byName":{"id":"m1","fdId":"m1","name":"Sales","fdType":"DOUBLE","metaType":"METRIC",)j"
       R"j("metricSubType":"ATOM","numberFormat":{"formatType":"NUMBER"}},)j"
       R"j("byIdRenamed":{"id":"m2","fdId":"m2","name":"Renamed","fdType":"DOUBLE","metaType":"METRIC",)j"
       R"j("metricSubType":"DERIVED","numberFormat":{"formatType":"PERCENTAGE"}},)j"
       R"j("unnamedUnderBothKeys":true,"storedCopy":2,)j"
       R"j("unknown":{"id":"nope","fdId":"nope","name":"nope","fdType":"DOUBLE","metaType":"METRIC","aggrType":"SUM"},)j"
       R"j("dimAnyMetric":{"fdId":"d1","dsId":"ds1","name":"Area","fdType":"STRING","metaType":"DIM","alias":"Area"},)j"
       R"j("dimOfSecond":{"fdId":"e1","dsId":"ds2","name":"Region","fdType":"STRING","metaType":"DIM",)j"
       R"j("consolidation":"SUM"},)j"
       R"j("dimMonth":{"fdId":"d2_month","dsId":"ds1","name":"月","fdType":"SUB_DATE","metaType":"DIM",)j"
       R"j("publicDimensionId":"pd2","granularity":"MONTH","parentFdName":"Day"},)j"
       R"j("timeDimNullOverrides":{"fdId":"d9","dsId":"ds1","name":"Time","fdType":"TIMESTAMP","metaType":"DIM"},)j"
       R"j("dimMissingOfMetric":{"fdId":"MISSING_Nope","name":"Nope","fdType":"STRING","metaType":"DIM"},)j"
       R"j("dimMissing":{"fdId":"MISSING_Nope","name":"Nope","fdType":"STRING","metaType":"DIM"},)j"
       R"j("dimOfUnknownMetric":{"fdId":"MISSING_Region","name":"Region","fdType":"STRING","metaType":"DIM"}})j",
       "",
       ""},
      {"registration",
       {"[card:b] resource ID 'c00000000000000000000001' is already used by [card:a]",
        "[card:unnamed] resource ID 'c00000000000000000000001' is already used by [card:b]",
        "[registerMetricChart:unnamed] registerMetricChart() received a 'attachedCard' build result — use "
        "registerCard(...) instead.",
        "[registerCard:cc] registerCard() received a 'customChart' build result — use registerCustomChart(...) "
        "instead.",
        "[registerCard:plain] registerCard() received a value that is not a builder .build() result.",
        "[registerCard:unnamed] registerCard() received a value that is not a builder .build() result.",
        "[registerSelector:sel] registerSelector() received a 'card' build result — use registerCard(...) instead.",
        "[registerTextCard:pg] registerTextCard() received a 'page' build result.",
        "[image:i] resource ID 'c00000000000000000000001' is already used by [card:unnamed]",
        "[customChart:cc dataView:dv] resource ID 't00000000000000000000001' is already used by [text:t]",
        "[customChart:cc dataView:1] resource ID 'u00000000000000000000001' is already used by [customChart:cc]",
        "[duPont:dp child:0] resource ID 'p00000000000000000000001' is already used by [duPont:dp]",
        "[complexReportPro:rep dataView:v1] resource ID 'r00000000000000000000001' is already used by "
        "[complexReportPro:rep]",
        "[complexReportPro:rep dataView:1] resource ID 'c00000000000000000000001' is already used by [image:i]",
        "[page:home] No layout items. Page will be empty.",
        "[page:unnamed] resource ID 'g00000000000000000000001' is already used by [page:home]",
        "[page:unnamed] Page name is empty", "[page:unnamed] No layout items. Page will be empty."},
       {},
       "",
       "cards: a b\n"
       "attachedCards: c00000000000000000000001\n"
       "metricCharts: mc\n"
       "selectors: s\n"
       "textCards: t\n"
       "imageCards: i\n"
       "customCharts: cc\n"
       "complexReports: rep\n"
       "duPontCharts: dp\n"
       "pages: home -\n"
       "layout: c00000000000000000000001 c00000000000000000000001 c00000000000000000000001 - "
       "t00000000000000000000001 c00000000000000000000001 u00000000000000000000001 p00000000000000000000001 "
       "r00000000000000000000001\n",
       ""},
      {"globals",
       {"No dataset defined. Call defineDataset() before using f()."},
       {},
       R"j({"absent":[],)j"
       R"j("private":["undefined","undefined","undefined","undefined","undefined","string","undefined","undefined"],)j"
       R"j("chartTypes":74,"zoneSpecs":62,)j"
       R"j("pieZones":{"zoneId":"metric","maxCount":20,"required":true},)j"
       R"j("comboZone":{"zoneId":"metricAdditional","maxCount":-1,"required":false},)j"
       R"j("runningTotal":["NONE","NONE"],)j"
       R"j("filterTypes":["NI","__INVALID_FILTER_TYPE_BETWEEN__"],)j"
       R"j("samples":["CNT","NUL",3,"triangle-down","colorBy","transparent_gradient","currentOverCompare",9,"×",)j"
       R"j("cardLink","CheckBox"],)j"
       R"j("numberFormats":[)j"
       R"j({"formatType":"NUMBER","decimalPlaces":0,"useThousandsSeparator":true,"prefixUnit":null,)j"
       R"j("showPrefixUnit":false,"prefix":"","suffix":""},)j"
       R"j({"formatType":"CURRENCY","decimalPlaces":2,"useThousandsSeparator":true,"prefix":"¥","prefixUnit":null,)j"
       R"j("showPrefixUnit":false,"suffix":""},)j"
       R"j({"formatType":"PERCENTAGE","decimalPlaces":2,"useThousandsSeparator":false,"divideDataBy":1,)j"
       R"j("prefix":"","suffix":""},)j"
       R"j({"formatType":"NUMBER","decimalPlaces":2,"useThousandsSeparator":true,"prefixUnit":"auto",)j"
       R"j("showPrefixUnit":true,"prefix":"","suffix":""}],)j"
       R"j("noDataset":{"fdId":"MISSING_x","name":"x","fdType":"STRING"}})j",
       "",
       ""},
  };
}

// The messages without the names of the scripts that reported them (each
// fixture spreads its calls over several scripts); a message without one
// is kept whole, and so fails the comparison.
std::vector<std::string> withoutScriptNames(const std::vector<std::string>& messages) {
  std::vector<std::string> out;
  for (const std::string& m : messages) {
    // Finds the end of a leading script name. In "schema.js: Field 'Nope'" the match is at 6, and
    // the text after it starts at 6 + 5 = 11.
    const size_t end = m.find(".js: ");
    // A space before the match means that ".js: " belongs to the message text and is not a leading
    // script name, so nothing is cut. For "schema.js: ..." the first space is at 10, after the
    // match at 6, and the prefix goes.
    out.push_back(end == std::string::npos || m.find(' ') < end ? m : m.substr(end + 5));
  }
  return out;
}

// Runs each fixture directory once and compares messages, probe values, registered records and
// parameters with its case.
TEST(FrameworkCoreTest, FixtureProjects) {
  // The range-based for keeps the returned vector alive for the whole loop, so the reference to
  // each case stays valid.
  for (const Case& c : cases()) {
    // Names the fixture in each failure of this iteration, as the same checks run for all of them.
    SCOPED_TRACE(c.fixture);
    auto r = RunDirectory(fixture(c.fixture));
    // Ends the test at the first fixture that does not run, since there are no results to compare.
    // Reported errors do not cause this: the fixtures collect many of them and still have to
    // finish.
    ASSERT_TRUE(r.ok()) << r.error().message();
    const RunResults& res = **r;
    // Whole lists are compared, so the order matters too, including the order between the scripts
    // of one project.
    EXPECT_EQ(withoutScriptNames(res.ValidationErrors), c.errors);
    EXPECT_EQ(withoutScriptNames(res.ValidationWarnings), c.warnings);
    // An empty expectation skips the comparison, so a fixture that expects no probe is not checked
    // for having one here.
    if (!c.probe.empty()) {
      // The expected text is parsed and written again by the same writer as the probe's values, so
      // spacing or escapes in the table make no difference.
      auto want = json::parse(c.probe);
      ASSERT_TRUE(want.ok()) << want.error().message();
      EXPECT_EQ(probeValues(res), json::writeCompact(*want));
    }
    EXPECT_EQ(registered(res), c.registered);
    // Compared for every fixture, so those that define no global parameters must also end up with
    // none.
    EXPECT_EQ(parameterIDs(res), c.parameters);
  }
}

// The fixture table compares only the IDs of the parameters, so this test pins the content of one
// of them as the host holds it.
TEST(FrameworkCoreTest, GlobalParametersAreRegisteredWithTheirEightFields) {
  auto r = RunDirectory(fixture("global_parameters"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Guards the index 0 below: without a registered parameter the test stops here with a clear
  // failure.
  ASSERT_FALSE((*r)->Parameters.empty());
  // Compared as text, so the eight keys, their order and their types are all fixed: optionValue is
  // a list, customize and multiple are booleans.
  EXPECT_EQ(json::writeCompact((*r)->Parameters[0].toJSON()),
            R"j({"dpId":"Ab0000000000000000000001","name":"Region","valueType":"STRING","defaultValue":"east",)j"
            R"j("description":"sales region","optionValue":["east","west"],"customize":true,"multiple":false})j");
}

// Looks at the same fixture from the host's side: the probe shows what scripts see of a dataset,
// while this checks the schemas kept with the results.
TEST(FrameworkCoreTest, DatasetsReachTheRunsSchemas) {
  auto r = RunDirectory(fixture("fields"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  const auto& schemas = (*r)->Schemas;
  // Checked before the lookups by ID below, so a missing dataset fails here first.
  ASSERT_EQ(schemas.size(), 2u);
  const DatasetSchema& ds1 = *schemas.at("ds1");
  EXPECT_EQ(ds1.DisplayType, "MYSQL");
  EXPECT_EQ(ds1.SourceType, "DB");
  // Makes sure the fourth column exists before it is read by index, as the size check further down
  // does for the dynamic parameter.
  ASSERT_EQ(ds1.Columns.size(), 4u);
  EXPECT_TRUE(ds1.Columns[3].IsVirtual);
  ASSERT_EQ(ds1.DynamicParameters.size(), 1u);
  EXPECT_EQ(ds1.DynamicParameters[0].DPID, "p1");
  // The warning for ds2 says that the card will default to CSV, but the schema keeps the display
  // type empty; the default is not written into it.
  EXPECT_EQ(schemas.at("ds2")->DisplayType, "");
}

// This refusal is thrown by the framework, not collected, so the run fails and nothing after the
// call is reached.
TEST(FrameworkCoreTest, LegacyComplexReportEndsTheRun) {
  auto r = RunDirectory(fixture("legacy_report"));
  ASSERT_FALSE(r.ok());
  // The complete text is pinned: the failing script in front, then the JavaScript error with its
  // "Error:" prefix, and the line of the call at the end.
  EXPECT_EQ(r.error().message(),
            "execute script card_x.js: Error: Legacy COMPLEX_REPORT creation is not supported. Use "
            "createComplexReportPro() to create a new Pro report. (line 2)");
}

// Both ways of loading the frameworks refuse the card builder without the
// chart-property factory before it.
TEST(FrameworkCoreTest, LoadOrderGuard) {
  // The guard belongs to the framework's own code, so it has to hold for the bytecode and for the
  // source in the same way.
  for (FrameworkLoad how : {FrameworkLoad::Bytecode, FrameworkLoad::Source}) {
    // A new VM for each way of loading, so that nothing the first attempt defined can influence
    // the second.
    VM vm;
    Error err = vm.runFramework(cardBuilderFramework(), how);
    // An Error converts to true when something failed, so this asserts the refusal. In the next
    // test ASSERT_FALSE on the same kind of value asserts success.
    ASSERT_TRUE(err);
    // Searches for the text instead of comparing it whole, which leaves room for whatever the
    // runner adds around the message.
    EXPECT_NE(err.message().find("Error: chart_properties.js must be loaded before card_builder.js"),
              std::string::npos)
        << err.message();
  }
}

// The factory gets the nine members in order, the live error and warning
// lists and the theme-colour lookups, and the installers run once each in
// card, attached-card, metric-chart order.
TEST(FrameworkCoreTest, ChartPropertyFactoryReceivesTheCoreState) {
  VM vm;
  // Must run before the framework, which otherwise stops with the load-order error. `deps` and
  // `calls` are global so that the later script can read what the factory was given and which
  // installers were called.
  ASSERT_FALSE(vm.evalScript("var deps, calls = [];\n"
                             "__tarnvueCreateChartProperties = function (d) {\n"
                             "  deps = d;\n"
                             "  function record(name) { return function (proto) { calls.push(name); }; }\n"
                             "  return {installCardBuilder: record('card'),\n"
                             "          installAttachedCardBuilder: record('attached'),\n"
                             "          installMetricChartBuilder: record('metric')};\n"
                             "};\n",
                             ""));
  // Loading the framework is what calls the factory and the three installers; no script has used a
  // builder by then.
  ASSERT_FALSE(vm.runFramework(cardBuilderFramework(), FrameworkLoad::Bytecode));
  // Both colours claim to be the default: the second is reported but kept, and 'a' remains the
  // default. The push comes after that report and must show up in getErrors(), which proves the
  // list is shared. pop() removes an entry from the returned list, and the later count of 2 shows
  // that callers get a copy. JSON.stringify stands last so that its text becomes the script's
  // completion value.
  ASSERT_FALSE(vm.evalScript(
      "defineThemeColors([{tcId: 'a', tcType: 'T', colors: ['#1'], isDefault: true},\n"
      "                   {tcId: 'b', tcType: 'T', colors: ['#2'], isDefault: true, name: 'B', display: 1}]);\n"
      "deps.errors.push('from chart properties');\n"
      "var list = deps.getThemeColors(); list.pop();\n"
      "JSON.stringify({keys: Object.keys(deps), calls: calls,\n"
      "  sameLists: deps.errors === getErrors() && deps.warnings === getWarnings(),\n"
      "  errors: getErrors(), default: deps.getDefaultThemeColor().tcId,\n"
      "  b: deps.getThemeColor('b'), none: deps.getThemeColor('c'), palettes: deps.getThemeColors().length,\n"
      "  pie: deps.ChartType.PIE, solid: deps.ShapeColorType.Solid, own: deps.hasOwn({k: 1}, 'k'),\n"
      "  clone: deps.cloneSimple(null) === null && deps.cloneSimple([1])[0] === 1});",
      ""));
  // Fetches the value of the last expression evaluated, so no other script may run between the
  // query above and this call.
  auto out = vm.exportCompletionValue();
  ASSERT_TRUE(out.ok()) << out.error().message();
  // Stops before asString() if the query gave something other than text.
  ASSERT_TRUE(out->isString());
  // The key list has eleven names, and their order counts. For colour 'b' the expected record also
  // pins conversions and defaults: `display: 1` becomes false, so a truthy value is not enough
  // there, and the palette members that were not given are filled with false and an empty list.
  // The unknown 'c' gives null.
  EXPECT_EQ(out->asString(),
            R"j({"keys":["ChartType","ShapeColorType","errors","warnings","hasOwn","cloneSimple","getThemeColor",)j"
            R"j("getDefaultThemeColor","getThemeColors","missingThemeColorText","acceptedKeysHint"],"calls":["card","attached","metric"],"sameLists":true,)j"
            R"j("errors":["[themeColor:b] multiple default theme colors are not allowed.","from chart properties"],)j"
            R"j("default":"a","b":{"tcId":"b","tcType":"T","name":"B","colors":["#2"],"isDefault":true,)j"
            R"j("display":false,"sequentialPaletteEnabled":false,"sequentialPaletteColors":[]},"none":null,)j"
            R"j("palettes":2,"pie":"PIE","solid":"solid","own":true,"clone":true})j");
}

}  // namespace
}  // namespace tv::runtime
