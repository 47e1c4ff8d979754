// Tests of the selector linkage settings (settings.asFilter): plain links by
// field name, alias and metric-chart dimension, links to all, cascades to
// other selectors, field-by-field links of combination and tree selectors,
// and every refusal with its message.
#include "convert/selector/selector_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/selector/selector_test_support.h"
#include "base/json/json.h"

namespace tv::convert {
namespace {

using testing::cardPayload;
using testing::schemaMap;
using testing::selectorResult;

// Feeds JSON selector records through the selector reader and the settings builder, then compares
// the outcome with expected text. The constructor builds a fixed world of two datasets, seven link
// targets and four selectors, which the records address by position or by card ID. Link targets
// and selectors are held as pointers into vectors of the same fixture, so those vectors must be
// complete before the pointers are taken and must not change afterwards. Tables of cases drive the
// tests: a success is compared as compact JSON, a refusal by its exact message, and warnings
// through a separate output list. The last test covers the card labels that the refusal messages
// use.
class SelectorSettingsTest : public ::testing::Test {
 protected:
  SelectorSettingsTest() {
    // Both datasets have a column named Region but with different IDs, f_region and g_region, so
    // an expected result shows which dataset the lookup used. City also carries the alias Town: a
    // link that asks for Town must resolve to f_city and report the alias as its name. Each
    // dataset has one date-like column, f_date and g_day, which the time macro case relies on when
    // no field is named.
    schemas_ = schemaMap(R"({
      "ds_sales":{"dsId":"ds_sales","columns":[{"fdId":"f_region","name":"Region","fdType":"STRING"},
        {"fdId":"f_city","name":"City","alias":"Town","fdType":"STRING"},
        {"fdId":"f_date","name":"OrderDate","fdType":"DATE"}]},
      "ds_other":{"dsId":"ds_other","columns":[{"fdId":"g_region","name":"Region","fdType":"STRING"},
        {"fdId":"g_day","name":"Day","fdType":"TIMESTAMP"}]}})");
    // The metric is named Region on purpose and must not be taken for the dimension. A link from
    // f_region has to end at dim_region, whose own name differs and which shares only
    // publicDimensionId with the source. The second dimension has no dsId, so results that use it
    // expect an empty dataset ID, and its alias is reported in place of its name.
    const char* metricMeta =
        R"({"chartMain":{"zoneData":{"metric":[{"fdId":"m","name":"Region","metaType":"metric"}],)"
        R"("row":[{"fdId":"dim_region","name":"区域","publicDimensionId":"f_region","dsId":"ds_m"},)"
        R"({"fdId":"dim_day","name":"Day","alias":"日","fdType":"sub_date"}]}}})";
    // Position in this list is the cardIndex that the records use, so inserting or reordering
    // cards changes the meaning of the cases, and a new card also changes the "7 (positions 0-6)"
    // in the expected messages. Position 3 is a text card and 6 a type without a label, both for
    // refusals. Position 4 has a blank ID: its dataset does have Region, yet no result may contain
    // it. The metric chart's meta is quoted because card.meta is a string that itself holds JSON.
    cards_ = {
        cardPayload(R"({"card":{"cdId":"c_bar","cdType":0,"dsId":"ds_sales"}})"),
        cardPayload(R"({"card":{"cdId":"c_pie","cdType":0,"dsId":"ds_other"}})"),
        cardPayload(std::string(R"({"card":{"cdId":"c_metric","cdType":13,"meta":)") +
                    json::quoteString(metricMeta, false) + "}}"),
        cardPayload(R"({"card":{"cdId":"t_note","cdType":1}})"),
        cardPayload(R"({"card":{"cdId":"","cdType":0,"dsId":"ds_sales"}})"),
        cardPayload(R"({"card":{"cdId":"c_list","cdType":7,"dsId":"ds_sales"}})"),
        cardPayload(R"({"card":{"cdId":"c_param","cdType":5}})"),
    };
    // The addresses stay valid only while cards_ keeps its storage. A push_back after this loop
    // could reallocate the vector and leave the targets dangling.
    for (const auto& c : cards_) targets_.push_back(&c);
    // One target for each way a cascade can go. The tree is accepted and the interval selector is
    // refused for its type. Elem has a blank type and a dataset only under its field, and is still
    // accepted with ds_other. Nowhere has a permitted type but no dataset, so the dataset check is
    // what stops it.
    targetSelectors_ = {
        selectorResult(R"({"name":"Tree","cardId":"s_tree","selectorType":"TREE","dsId":"ds_sales"})"),
        selectorResult(R"({"name":"Range","cardId":"s_interval","selectorType":"DS_INTERVAL","dsId":"ds_sales"})"),
        selectorResult(R"({"name":"Elem","cardId":"s_elem","selectorType":" ","field":{"dsId":"ds_other"}})"),
        selectorResult(R"({"name":"Nowhere","cardId":"s_nods","selectorType":"DS_ELEMENTS"})"),
    };
    // The key is the card ID as decoded from the record. Cascades look it up without surrounding
    // blanks, so a link to " s_gone " is reported as "s_gone".
    for (const auto& s : targetSelectors_) selectors_[s.CardID] = &s;
  }

  // The record passes through the real reader, so trimming and defaults are tested together with
  // the links. The second argument is a text that no expectation contains: a message that names a
  // selector must take the name from the record, as in "selector s". No warning list is passed
  // here, so a link to a field the dataset lacks shows only its effect on the settings.
  Result<json::Object> settings(const std::string& record) {
    return buildSelectorSettings(readSelectorRecord(selectorResult(record)), "ignored", targets_, selectors_, schemas_);
  }

  SchemaMap schemas_;
  // Owns the payloads that targets_ points into; targetSelectors_ and selectors_ are paired in the
  // same way.
  std::vector<payload::CardPayload> cards_;
  LinkTargetList targets_;
  std::vector<runtime::SelectorResult> targetSelectors_;
  SelectorsByID selectors_;
};

// What a selector's position outside the seven link targets is told.
#define PAST_THE_TARGETS                                                                                            \
  " names no card it can filter: a selector counts only the chart cards and metric charts, with the charts a "    \
  "custom chart, complex report or DuPont chart holds in its place, from 0 in the order they are registered, and " \
  "there are 7 (positions 0-6)"

// Success and failure share one expected text. They cannot be confused, because settings begin
// with a brace and the messages do not.
struct Case {
  const char* rule;
  const char* record;
  const char* want;  // the settings as compact JSON, or the error
};

// Covers selectors that filter by a single source field, so a successful result has one
// columnMappings entry whose targetFields run parallel to targetCdIds. Both lists follow the order
// in which links are accepted: explicit links come first, then link to all adds the remaining
// cards by position. With card 1 linked explicitly, the Region case gives c_pie, then c_bar,
// c_metric and c_list.
TEST_F(SelectorSettingsTest, LinksAndRefusals) {
  // An index is never rounded or looked up as an ID: 1.5 and "c_bar" are refused and quoted as
  // written. Index -1 means a cascade only when the card ID is not blank; otherwise it is an
  // ordinary position out of range. The first link to a target wins, so card 0 linked by Region
  // and then by Town keeps f_region, and the second cascade to s_tree is dropped in the same way.
  // If no link survives, the result is an empty object, with no asFilter member at all.
  const Case cases[] = {
      {"no links", R"({"selectorType":"DS_ELEMENTS","field":{"fdId":"f_region","name":"Region"}})", "{}"},
      {"a field-mapped selector without fields or links", R"({"selectorType":"COMBINATION"})", "{}"},
      {"an index past the list", R"({"name":"s","targetCards":[{"cardIndex":7}]})",
       "selector s linkTo(7)" PAST_THE_TARGETS},
      {"a negative index without ID", R"({"name":"s","targetCards":[{"cardIndex":-1,"cardId":" "}]})",
       "selector s linkTo(-1)" PAST_THE_TARGETS},
      {"an index that is a card ID", R"({"name":"s","targetCards":[{"cardIndex":"c_bar"}]})",
       "selector s linkTo(c_bar)" PAST_THE_TARGETS},
      {"an index with a fraction", R"({"name":"s","targetCards":[{"cardIndex":1.5}]})",
       "selector s linkTo(1.5)" PAST_THE_TARGETS},
      {"a text card", R"({"name":"s","targetCards":[{"cardIndex":3}]})",
       "selector s linkTo(3) points to text card; selector linkage only supports chart, MetricChart, or DuPont "
       "child chart targets"},
      {"a card type without label", R"({"name":"s","targetCards":[{"cardIndex":6}]})",
       "selector s linkTo(6) points to cdType=5 card; selector linkage only supports chart, MetricChart, or DuPont "
       "child chart targets"},
      {"the same card twice", R"({"dsId":"ds_sales","field":{"fdId":"f_region","name":"Region"},
          "targetCards":[{"cardIndex":0},{"cardIndex":0,"targetFieldName":"Town"}]})",
       R"({"asFilter":{"columnMappings":[{"sourceField":{"dsId":"ds_sales","fdId":"f_region","name":"Region"},)"
       R"("targetFields":[{"cdId":"c_bar","dsId":"ds_sales","fdId":"f_region","name":"Region"}]}],)"
       R"("targetCdIds":["c_bar"]}})"},
      {"a field the card lacks maps the source fdId and the wanted name",
       R"({"dsId":"ds_sales","field":{"fdId":"f_region","name":"Region"},
          "targetCards":[{"cardIndex":1,"targetFieldName":"Area"}]})",
       R"({"asFilter":{"columnMappings":[{"sourceField":{"dsId":"ds_sales","fdId":"f_region","name":"Region"},)"
       R"("targetFields":[{"cdId":"c_pie","dsId":"ds_other","fdId":"f_region","name":"Area"}]}],)"
       R"("targetCdIds":["c_pie"]}})"},
      {"without source fdId the entry is dropped", R"({"field":{"name":"Region"},
          "targetCards":[{"cardIndex":1,"targetFieldName":"Area"},{"cardIndex":4}]})",
       "{}"},
      {"explicit links first, then link to all by name, alias or metric dimension",
       R"({"dsId":"ds_sales","field":{"fdId":"f_region","name":"Region"},"linkToAll":true,
          "targetCards":[{"cardIndex":1}]})",
       R"({"asFilter":{"columnMappings":[{"sourceField":{"dsId":"ds_sales","fdId":"f_region","name":"Region"},)"
       R"("targetFields":[{"cdId":"c_pie","dsId":"ds_other","fdId":"g_region","name":"Region"},)"
       R"({"cdId":"c_bar","dsId":"ds_sales","fdId":"f_region","name":"Region"},)"
       R"({"cdId":"c_metric","dsId":"ds_m","fdId":"dim_region","name":"区域"},)"
       R"({"cdId":"c_list","dsId":"ds_sales","fdId":"f_region","name":"Region"}]}],)"
       R"("targetCdIds":["c_pie","c_bar","c_metric","c_list"]}})"},
      {"link to all by alias skips cards without the field", R"({"dsId":"ds_sales","field":{"fdId":"f_city",
          "name":"Town"},"linkToAll":true})",
       R"({"asFilter":{"columnMappings":[{"sourceField":{"dsId":"ds_sales","fdId":"f_city","name":"Town"},)"
       R"("targetFields":[{"cdId":"c_bar","dsId":"ds_sales","fdId":"f_city","name":"Town"},)"
       R"({"cdId":"c_list","dsId":"ds_sales","fdId":"f_city","name":"Town"}]}],"targetCdIds":["c_bar","c_list"]}})"},
      {"a calendar on a month part links by its date column",
       R"({"selectorType":"CALENDAR","dsId":"ds_sales","field":{"fdId":"f_date_month","name":"月",
          "fdType":"SUB_DATE","granularity":"MONTH","parentFdName":"OrderDate"},"targetCards":[{"cardIndex":0}]})",
       R"({"asFilter":{"columnMappings":[{"sourceField":{"dsId":"ds_sales","fdId":"SELECTOR_FPH",)"
       R"("name":"OrderDate"},"targetFields":[{"cdId":"c_bar","dsId":"ds_sales","fdId":"f_date",)"
       R"("name":"OrderDate"}]}],"targetCdIds":["c_bar"]}})"},
      {"a time macro without field takes the first date column of each card",
       R"({"name":"Period","selectorType":"TIME_MACRO","dsId":"ds_sales","targetCards":[{"cardIndex":0},
          {"cardIndex":1},{"cardIndex":2}]})",
       R"({"asFilter":{"columnMappings":[{"sourceField":{"dsId":"ds_sales","fdId":"SELECTOR_FPH",)"
       R"("name":"Period"},"targetFields":[{"cdId":"c_bar","dsId":"ds_sales","fdId":"f_date","name":"OrderDate"},)"
       R"({"cdId":"c_pie","dsId":"ds_other","fdId":"g_day","name":"Day"},)"
       R"({"cdId":"c_metric","dsId":"","fdId":"dim_day","name":"日"}]}],)"
       R"("targetCdIds":["c_bar","c_pie","c_metric"]}})"},
      {"cascade to a selector that was not registered",
       R"({"name":"s","targetCards":[{"cardIndex":-1,"cardId":" s_gone "}]})",
       R"(selector s linkToSelector("s_gone") target selector was not registered)"},
      {"cascade to an interval selector", R"({"name":"s","targetCards":[{"cardIndex":-1,"cardId":"s_interval"}]})",
       R"(selector s linkToSelector("s_interval") points to selector type DS_INTERVAL; selector cascade targets )"
       R"(only support DS_ELEMENTS/TREE)"},
      {"cascade to a selector without dataset", R"({"name":"s","field":{"name":"Region"},
          "targetCards":[{"cardIndex":-1,"cardId":"s_nods"}]})",
       R"(selector s linkToSelector("s_nods"): target selector Nowhere has no dataset)"},
      {"cascade without a field name", R"({"name":"s","targetCards":[{"cardIndex":-1,"cardId":"s_tree",
          "targetFieldName":" "}]})",
       R"(selector s linkToSelector("s_tree"): target field name is empty)"},
      {"cascade to a field the target's dataset lacks", R"({"name":"s","field":{"name":"Area"},
          "targetCards":[{"cardIndex":-1,"cardId":"s_tree"}]})",
       R"(selector s linkToSelector("s_tree"): target field "Area" was not found in selector Tree dataset ds_sales)"},
      {"cascades by alias, fdId and the field's dataset, each target once",
       R"({"dsId":"ds_sales","field":{"fdId":"f_region","name":"Region"},"targetCards":[
          {"cardIndex":-1,"cardId":"s_tree","targetFieldName":" Town "},{"cardIndex":0},
          {"cardIndex":-1,"cardId":"s_tree","targetFieldName":"f_date"},
          {"cardIndex":-1,"cardId":"s_elem","targetFieldName":"g_day"}]})",
       R"({"asFilter":{"columnMappings":[{"sourceField":{"dsId":"ds_sales","fdId":"f_region","name":"Region"},)"
       R"("targetFields":[{"cdId":"s_tree","dsId":"ds_sales","fdId":"f_city","name":"Town"},)"
       R"({"cdId":"c_bar","dsId":"ds_sales","fdId":"f_region","name":"Region"},)"
       R"({"cdId":"s_elem","dsId":"ds_other","fdId":"g_day","name":"Day"}]}],)"
       R"("targetCdIds":["s_tree","c_bar","s_elem"]}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    auto got = settings(c.record);
    // The comparison is on text, so the order of fields and targets counts as well as their
    // values. The error is read only when there is no value.
    EXPECT_EQ(got.ok() ? json::writeCompact(json::Value(*got)) : got.error().message(), c.want);
  }
}

// Here several bound fields are linked together. Each gets its own columnMappings entry, while a
// card appears once in targetCdIds however many fields it maps. A card therefore has to match all
// the fields or none of them.
TEST_F(SelectorSettingsTest, FieldByFieldLinks) {
  // The blanks in " f_region" and "Region " are deliberate: the expected source fields have them
  // trimmed. The text has no outer braces, so further members can be appended to it.
  const char* combo = R"("selectorType":"COMBINATION","name":"s","dsId":"ds_sales",)"
                      R"("fields":[{"fdId":" f_region","name":"Region "},{"fdId":"f_city","name":"Town"}])";
  // Adds the braces and the links under test to the shared selector, so rows built this way differ
  // only in their links.
  auto with = [&](const std::string& more) { return std::string("{") + combo + "," + more + "}"; };
  const std::string regionSource = R"({"dsId":"ds_sales","fdId":"f_region","name":"Region"})";
  const std::string townSource = R"({"dsId":"ds_sales","fdId":"f_city","name":"Town"})";
  // The texts are strings, not pointers as in the other table, because some are assembled at run
  // time and a pointer into such a temporary would dangle.
  struct Row {
    const char* rule;
    std::string record;
    std::string want;
  };
  // An explicit link that leaves a field unmapped is an error, while link to all just skips the
  // card: c_pie has Region but not Town, so it is missing from both mappings. A mapping keyed by
  // field ID beats one keyed by name, which is why "Region":"x" does no harm beside
  // "f_region":"f_region". The card's kind is checked before its mappings, so the text card with
  // an empty mapping is refused as a text card. A repeated link to a linked card is dropped before
  // its empty mapping could be refused.
  const Row rows[] = {
      {"a mapping that names one of two fields",
       with(R"("targetCards":[{"cardIndex":0,"fieldMappings":{"f_region":"Region"}}])"),
       R"(selector s linkTo(0) has no target mapping for bound field "Town")"},
      {"a blank mapping", with(R"("targetCards":[{"cardIndex":0,"fieldMappings":{"Region":"Region","Town":" "}}])"),
       R"(selector s linkTo(0) has no target mapping for bound field "Town")"},
      {"mappings by fdId before name, and a column fdId on the card's dataset",
       with(R"("targetCards":[{"cardIndex":0,"fieldMappings":{"f_region":"f_region","Region":"x",
            "f_city":"City"}}])"),
       R"({"asFilter":{"columnMappings":[{"sourceField":)" + regionSource +
           R"(,"targetFields":[{"cdId":"c_bar","dsId":"ds_sales","fdId":"f_region","name":"Region"}]},)"
           R"({"sourceField":)" +
           townSource +
           R"(,"targetFields":[{"cdId":"c_bar","dsId":"ds_sales","fdId":"f_city","name":"Town"}]}],)"
           R"("targetCdIds":["c_bar"]}})"},
      {"a field the card cannot map",
       with(R"("targetCards":[{"cardIndex":1,"fieldMappings":{"Region":"Region","Town":"Town"}}])"),
       R"(selector s linkTo(1) cannot map bound field "Town" to target field "Town")"},
      {"a text card", with(R"("targetCards":[{"cardIndex":3,"fieldMappings":{}}])"),
       "selector s linkTo(3) points to text card; selector linkage only supports chart, MetricChart, or DuPont "
       "child chart targets"},
      {"an index past the list", with(R"("targetCards":[{"cardIndex":9}])"),
       "selector s linkTo(9)" PAST_THE_TARGETS},
      {"a cascade", with(R"("targetCards":[{"cardIndex":-1,"cardId":" s_tree "}])"),
       R"(COMBINATION selector s does not support linkToSelector(" s_tree "))"},
      {"link to all skips cards where a field has no match", with(R"("linkToAll":true)"),
       R"({"asFilter":{"columnMappings":[{"sourceField":)" + regionSource +
           R"(,"targetFields":[{"cdId":"c_bar","dsId":"ds_sales","fdId":"f_region","name":"Region"},)"
           R"({"cdId":"c_list","dsId":"ds_sales","fdId":"f_region","name":"Region"}]},)"
           R"({"sourceField":)" +
           townSource +
           R"(,"targetFields":[{"cdId":"c_bar","dsId":"ds_sales","fdId":"f_city","name":"Town"},)"
           R"({"cdId":"c_list","dsId":"ds_sales","fdId":"f_city","name":"Town"}]}],)"
           R"("targetCdIds":["c_bar","c_list"]}})"},
      {"no bound fields", R"({"selectorType":"COMBINATION","name":"s","linkToAll":true})",
       "COMBINATION selector s has no bound fields"},
      {"duplicate bound fields", R"({"selectorType":"TREE","treeWithPath":true,"name":"s","linkToAll":true,
          "fields":[{"fdId":"a","name":"A"},{"fdId":"a ","name":"B"}]})",
       "TREE selector s has invalid or duplicate bound fields"},
      {"a bound field without name", R"({"selectorType":"COMBINATION","name":"s","targetCards":[{"cardIndex":0}],
          "fields":[{"fdId":"a","name":" "}]})",
       "COMBINATION selector s has invalid or duplicate bound fields"},
      {"a tree with path maps every level; the card linked once",
       R"({"selectorType":"TREE","treeWithPath":true,"name":"s","dsId":"ds_sales","fields":[{"fdId":"f_region",
          "name":"Region"},{"fdId":"f_city","name":"Town"}],"targetCards":[{"cardIndex":2,"fieldMappings":{
          "Region":"区域","f_city":"Day"}},{"cardIndex":2,"fieldMappings":{}}]})",
       R"({"asFilter":{"columnMappings":[{"sourceField":)" + regionSource +
           R"(,"targetFields":[{"cdId":"c_metric","dsId":"ds_m","fdId":"dim_region","name":"区域"}]},)"
           R"({"sourceField":)" +
           townSource +
           R"(,"targetFields":[{"cdId":"c_metric","dsId":"","fdId":"dim_day","name":"日"}]}],)"
           R"("targetCdIds":["c_metric"]}})"},
      {"a tree without path links plainly by its last field",
       R"({"selectorType":"TREE","name":"s","dsId":"ds_sales","field":{"fdId":"f_city","name":"Town"},
          "fields":[{"fdId":"f_region","name":"Region"},{"fdId":"f_city","name":"Town"}],
          "targetCards":[{"cardIndex":0}]})",
       R"({"asFilter":{"columnMappings":[{"sourceField":)" + townSource +
           R"(,"targetFields":[{"cdId":"c_bar","dsId":"ds_sales","fdId":"f_city","name":"Town"}]}],)"
           R"("targetCdIds":["c_bar"]}})"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rule);
    auto got = settings(r.record);
    // As the text is compared exactly, the mappings must also follow the order of the bound
    // fields, Region before Town.
    EXPECT_EQ(got.ok() ? json::writeCompact(json::Value(*got)) : got.error().message(), r.want);
  }
}

// A link that names a field the card's dataset does not have is kept as
// before (the source fdId under the wanted name) and told, naming the
// dataset's fields; a name found by name or alias, a metric chart (matched
// by its zone fields), a TIME_MACRO selector (the first date column) and a
// link that names no field are not told.
TEST_F(SelectorSettingsTest, ALinkToAFieldTheDatasetLacksIsTold) {
  // A warning does not fail the build, so these cases expect success even when the link is
  // dropped. Neighbouring string literals in a warnings list form one message; a comma between
  // them would turn it into two expected warnings.
  const struct {
    const char* what;
    const char* record;
    std::vector<std::string> warnings;
  } cases[] = {
      {"a name the dataset lacks, the link kept",
       R"({"name":"s","dsId":"ds_sales","field":{"fdId":"f_region","name":"Region"},
          "targetCards":[{"cardIndex":1,"targetFieldName":"Area"}]})",
       {"selector s linkTo(1, \"Area\"): the dataset ds_other of card 1 has no field \"Area\" (its fields: Region, "
        "Day); the link filters that card by the selector's own field f_region under that name, which its dataset "
        "may not hold"}},
      {"without a source fdId, the link dropped",
       R"({"name":"s","field":{"name":"Region"},"targetCards":[{"cardIndex":1,"targetFieldName":"Area"}]})",
       {"selector s linkTo(1, \"Area\"): the dataset ds_other of card 1 has no field \"Area\" (its fields: Region, "
        "Day); the selector's own field has no field ID either, so that card is not linked"}},
      {"a name found by its alias",
       R"({"name":"s","dsId":"ds_sales","field":{"fdId":"f_region","name":"Region"},
          "targetCards":[{"cardIndex":0,"targetFieldName":"Town"}]})",
       {}},
      {"a metric chart", R"({"name":"s","dsId":"ds_sales","field":{"fdId":"f_region","name":"Region"},
          "targetCards":[{"cardIndex":2,"targetFieldName":"Area"}]})",
       {}},
      {"a TIME_MACRO selector", R"({"name":"s","selectorType":"TIME_MACRO","dsId":"ds_sales",
          "targetCards":[{"cardIndex":1,"targetFieldName":"Area"}]})",
       {}},
      {"no name: the selector's own field", R"({"name":"s","dsId":"ds_sales","field":{"fdId":"f_city","name":"City"},
          "targetCards":[{"cardIndex":1}]})",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new list for each case, so that no warning from an earlier one can be counted here.
    std::vector<std::string> warnings;
    // Calls the builder directly because the fixture's helper has no way to hand back warnings.
    Result<json::Object> got = buildSelectorSettings(readSelectorRecord(selectorResult(c.record)), "ignored",
                                                     targets_, selectors_, schemas_, &warnings);
    // A failure here ends the whole test, so the cases after it do not run.
    ASSERT_TRUE(got.ok()) << got.error().message();
    // Compares number, order and wording. For the cases with an empty list this is the real check:
    // the builder must stay silent. The last one links City to a dataset without it, but the link
    // itself names no field, so nothing is told.
    EXPECT_EQ(warnings, c.warnings);
  }
}

// These labels are part of the refusal messages: "text card" and "cdType=5 card" also appear in
// the link tests above, so rewording one means changing those expectations too.
TEST_F(SelectorSettingsTest, TargetKindLabels) {
  // Codes 0 to 17 are covered without a gap. Code 5 lies inside that range but has no label of its
  // own, and 42 lies beyond it; both must fall back to the text that spells out the number.
  const std::pair<int, const char*> labels[] = {
      {0, "chart card"},
      {1, "text card"},
      {2, "iframe card"},
      {3, "drill child card"},
      {4, "image card"},
      {5, "cdType=5 card"},
      {6, "selector"},
      {7, "list view card"},
      {8, "tree selector"},
      {9, "layout card"},
      {10, "custom card"},
      {11, "analysis card"},
      {12, "merge selector"},
      {13, "MetricChart"},
      {14, "MetricChart drill child"},
      {15, "intelligent insight card"},
      {16, "custom selector"},
      {17, "SQL chart card"},
      {42, "cdType=42 card"},
  };
  for (const auto& [code, label] : labels) {
    // Only the type code is set on a fresh payload, so the label cannot depend on an ID, a dataset
    // or meta.
    payload::CardPayload p;
    p.Card.CdType = code;
    EXPECT_EQ(selectorTargetKind(&p), label);
  }
  // A null card is valid input and gets a label of its own, so a message can be built even without
  // a payload.
  EXPECT_EQ(selectorTargetKind(nullptr), "unknown card");
}

}  // namespace
}  // namespace tv::convert
