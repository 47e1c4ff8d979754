// Global parameters in card meta: the entry rebuild of a card payload, the
// default values written into it, and the collectors of the global
// parameters that card payloads reference.
#include "convert/card/global_parameters.h"

#include <gtest/gtest.h>

namespace tv::convert {
namespace {

// Empty arguments leave the field unset, while blank text such as "  " is stored as it is. Tests
// rely on this difference to tell a card without meta from one whose meta is blank.
payload::CardPayload card(std::string meta, std::string dsInfo = "") {
  payload::CardPayload p;
  if (!meta.empty()) p.Card.setText(p.Card.Meta, std::move(meta));
  if (!dsInfo.empty()) p.Card.DsInfo = std::move(dsInfo);
  return p;
}

// Four edge cases share this input. [x] is an ordinary field and gives no reference, nor does
// [DYNAMIC_PARAMS.] with its empty name or the one that lacks its closing bracket. A formula
// without fdId still gives a reference, with an empty FdID.
TEST(FormulaReferences, FindsOrdinaryAndRawReferencesWithTheirField) {
  auto v = json::parse(R"([{"fdId":"F","formula":"SUM([x])*[DYNAMIC_PARAMS.Rate]+[DYNAMIC_PARAMS.RAW_STR_City]"},
                           {"formula":"[DYNAMIC_PARAMS.]x[DYNAMIC_PARAMS.Tax]","nested":{"fdId":"G","formula":"[DYNAMIC_PARAMS.open"}},
                           {"fdId":"H","formula":""}])");
  ASSERT_TRUE(v.ok());
  FormulaParameterScan scan = collectFormulaParameterReferences(*v);
  ASSERT_EQ(scan.References.size(), 3u);
  EXPECT_EQ(scan.References[0].FdID, "F");
  EXPECT_EQ(scan.References[0].Name, "Rate");
  EXPECT_FALSE(scan.References[0].Raw);
  // The RAW_STR_ prefix is cut from the name and kept as the Raw flag, so City can be matched
  // against entry names directly.
  EXPECT_EQ(scan.References[1].Name, "City");
  EXPECT_TRUE(scan.References[1].Raw);
  EXPECT_EQ(scan.References[2].FdID, "");
  EXPECT_EQ(scan.References[2].Name, "Tax");
  // G is listed although its formula yields no reference, because a formula that is not empty is
  // enough. H has an empty formula and is left out. The rebuild needs this set to know which
  // existing entries belong to calculated fields.
  EXPECT_EQ(scan.FormulaFields, (std::set<std::string>{"F", "G"}));
}

TEST(DatasetParameterMaps, ReadsObjectEntriesAndRefusesBadText) {
  // The number 3 between the two objects is skipped, not refused, which leaves two entries.
  auto entries = datasetParameterMaps(payload::Opt<SharedText>(R"({"config":{"dynamicParameters":[{"dpId":"a"},3,{"dpId":"b"}]}})"));
  ASSERT_TRUE(entries.ok());
  EXPECT_EQ(entries->size(), 2u);
  // Blank text counts as no dataset info, and a dynamicParameters value that is not a list gives
  // no entries. Text that does not parse is the one input here that gives an error.
  EXPECT_TRUE(datasetParameterMaps(payload::Opt<SharedText>("  ")).ok());
  EXPECT_TRUE(datasetParameterMaps(payload::Opt<SharedText>(R"({"config":{"dynamicParameters":{}}})"))->empty());
  auto bad = datasetParameterMaps(payload::Opt<SharedText>("{"));
  ASSERT_FALSE(bad.ok());
  // Finding the text at position 0 checks a prefix, so the parser's own wording after it may
  // change freely.
  EXPECT_EQ(bad.error().message().rfind("decode dsInfo: ", 0), 0u);
}

TEST(CollectDynamicParameterReferences, ReadsEverySourceLaterOnesWin) {
  // Entries are read from three places: the meta's parameter object, the list in the chart's
  // props, and the dataset info. Each is keyed by dpId.
  payload::CardPayload selector = card(R"({"parameter":{"dpId":"p1","name":"region","valueType":"STRING"}})");
  payload::CardPayload chart = card(
      R"({"chartMain":{"props":{"dynamicParameters":[{"dpId":"p2","name":"rate"},{"name":"no id"},"x",{"dpId":"p1","name":"region2"}]}}})",
      R"({"config":{"dynamicParameters":[{"dpId":"p3","name":"year"}]}})");
  // Meta that does not parse must not hide the dataset info of the same card, so p4 is still
  // found.
  payload::CardPayload broken = card("{not json", R"({"config":{"dynamicParameters":[{"dpId":"p4","name":"kept"}]}})");
  // An optionValue that is a string makes the entry undecodable, so p5 is dropped without failing
  // the collection.
  payload::CardPayload wrongKind = card(R"({"parameter":{"dpId":"p5","optionValue":"not a list"}})");
  auto refs = CollectDynamicParameterReferences({&selector, nullptr, &chart, &broken, &wrongKind});
  // The four are p1 to p4. The second card repeats p1, and its name region2 replaces region, so
  // the order of the cards matters. The null card, the entry without dpId and the string "x" add
  // nothing.
  ASSERT_EQ(refs.size(), 4u);
  EXPECT_EQ(refs.at("p1").Name, "region2");
  EXPECT_EQ(refs.at("p2").Name, "rate");
  EXPECT_EQ(refs.at("p3").Name, "year");
  EXPECT_EQ(refs.at("p4").Name, "kept");
  EXPECT_EQ(refs.count("p5"), 0u);
}

TEST(CollectFormulaDynamicParameterIDs, KeepsEntriesTiedToAFormulaOfTheirCard) {
  // An entry is kept when a formula in the same card uses its name under the same fdId. That holds
  // for d1 and, through the raw reference, for d2. No formula belongs to field X, so d3 is left
  // out, and the last entry has an empty dpId.
  payload::CardPayload a = card(R"({"chartMain":{
      "zoneData":{"metric":[{"fdId":"F","formula":"SUM([v])*[DYNAMIC_PARAMS.Rate]"},
                            {"fdId":"G","formula":"[DYNAMIC_PARAMS.RAW_STR_City]"}]},
      "props":{"dynamicParameters":[{"dpId":"d1","name":"Rate","fdId":"F"},
                                    {"dpId":"d2","name":"City","fdId":"G"},
                                    {"dpId":"d3","name":"Rate","fdId":"X"},
                                    {"dpId":"","name":"Rate","fdId":"F"}]}}})");
  // This entry has the same name and field as d1, but its own card holds no formula. References
  // are not shared between cards, so d4 must not appear.
  payload::CardPayload b = card(R"({"chartMain":{"props":{"dynamicParameters":[{"dpId":"d4","name":"Rate","fdId":"F"}]}}})");
  EXPECT_EQ(CollectFormulaDynamicParameterIDs({&a, &b, nullptr}), (std::set<std::string>{"d1", "d2"}));
}

// ---- the entry rebuild --------------------------------------------------------------

DynamicParameter parameter(std::string dpId, std::string name) {
  DynamicParameter p;
  p.DPID = std::move(dpId);
  p.Name = std::move(name);
  // The fixed type and default value are what the expected entries below spell out as
  // "valueType":"NUMBER" and "defaultValue":"1".
  p.ValueType = "NUMBER";
  p.DefaultValue = "1";
  return p;
}

// The id is needed because error messages name the card, as in "card c1: ".
payload::CardPayload cardWithID(std::string meta, std::string dsInfo = "") {
  payload::CardPayload p = card(std::move(meta), std::move(dsInfo));
  p.Card.CdID = "c1";
  return p;
}

// The written dynamicParameters of a payload's meta, or "absent".
std::string entriesOf(const payload::CardPayload& p) {
  auto meta = json::parse(p.Card.Meta->str());
  EXPECT_TRUE(meta.ok());
  // The meta must hold chartMain and props, since each lookup but the last is dereferenced
  // unchecked. A missing list gives "absent", which keeps it apart from an empty list, written as
  // [].
  const json::Value* list = meta->get("chartMain")->get("props")->get("dynamicParameters");
  return list != nullptr ? json::writeCompact(*list) : "absent";
}

TEST(DynamicParameterMap, WritesWhatTheEntryCarries) {
  // Without optional fields the entry still carries customize, multiple and an empty optionValue,
  // but no fdId, inheritParent or paramType.
  DynamicParameter p = parameter("D", "Rate");
  EXPECT_EQ(json::writeCompact(dynamicParameterMap(p)),
            R"({"customize":false,"defaultValue":"1","dpId":"D","multiple":false,"name":"Rate","optionValue":[],)"
            R"("valueType":"NUMBER"})");
  // Description and Freeze are set to show that they leave no trace in the entry. InheritParent is
  // set to false, which must be written out: unset and false are different states.
  p.Description = "never written";
  p.Freeze = true;
  p.FdID = "F";
  p.InheritParent = false;
  p.ParamType = json::Value("range");
  p.OptionValue = {"a", "b"};
  EXPECT_EQ(json::writeCompact(dynamicParameterMap(p)),
            R"({"customize":false,"defaultValue":"1","dpId":"D","fdId":"F","inheritParent":false,"multiple":false,)"
            R"("name":"Rate","optionValue":["a","b"],"paramType":"range","valueType":"NUMBER"})");
}

TEST(ApplyDynamicParameters, EntriesFromFormulaReferences) {
  // Not every case uses all three parameters. A registered parameter that no formula references
  // gets no entry.
  const std::vector<DynamicParameter> params = {parameter("D", "Rate"), parameter("E", "Tax"), parameter("A", "Cap")};
  struct Case {
    const char* what;
    const char* zoneData;
    std::string entries;
  };
  // The expected entry is cut in two so that the fdId can be put between the halves, where the
  // alphabetical key order places it.
  const std::string rate = R"({"customize":false,"defaultValue":"1","dpId":"D",)";
  const std::string rest = R"("inheritParent":true,"multiple":false,"name":"Rate","optionValue":[],"valueType":"NUMBER"})";
  // Entries are unique by dpId and fdId together: four references to Rate under field F collapse
  // into one entry. In the last case the formulas stand in the order G, F, B, and sorting gives
  // A/F, D/B, D/G. Each entry made from a formula has inheritParent true, which the plain
  // parameter does not set.
  const Case cases[] = {
      {"one reference", R"({"metric":[{"fdId":"F","formula":"SUM([v])*[DYNAMIC_PARAMS.Rate]"}]})",
       "[" + rate + R"("fdId":"F",)" + rest + "]"},
      {"the same reference twice, and in two zone copies",
       R"({"metric":[{"fdId":"F","formula":"[DYNAMIC_PARAMS.Rate]+[DYNAMIC_PARAMS.Rate]"}],)"
       R"("sorting":[{"fdId":"F","formula":"[DYNAMIC_PARAMS.Rate]+[DYNAMIC_PARAMS.Rate]"}]})",
       "[" + rate + R"("fdId":"F",)" + rest + "]"},
      {"two calculated fields: two entries, sorted by dpId then fdId",
       R"({"metric":[{"fdId":"G","formula":"[DYNAMIC_PARAMS.Rate]"},{"fdId":"F","formula":"[DYNAMIC_PARAMS.Cap]"},)"
       R"({"fdId":"B","formula":"[DYNAMIC_PARAMS.Rate]"}]})",
       R"([{"customize":false,"defaultValue":"1","dpId":"A","fdId":"F","inheritParent":true,"multiple":false,)"
       R"("name":"Cap","optionValue":[],"valueType":"NUMBER"},)" +
           rate + R"("fdId":"B",)" + rest + "," + rate + R"("fdId":"G",)" + rest + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The meta starts without props, so the call has to create that object before it can write the
    // list.
    payload::CardPayload p = cardWithID(std::string(R"({"chartMain":{"zoneData":)") + c.zoneData + "}}");
    Error err = ApplyDynamicParametersToCardPayload(&p, params);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(entriesOf(p), c.entries);
  }
}

TEST(ApplyDynamicParameters, MergeOfExistingDatasetAndFormulaEntries) {
  // Only Tax is referenced by a formula, so D must not appear, even though the stale entry Z has
  // the same name, Rate.
  const std::vector<DynamicParameter> params = {parameter("D", "Rate"), parameter("E", "Tax")};
  // Existing: a stale entry of calculated field F (its formula now uses Tax
  // only), an entry of dimension field R (no formula), an entry without
  // dpId and fdId, the raw-string entry of G, a repeat of R's entry.
  payload::CardPayload p = cardWithID(
      R"({"chartMain":{"zoneData":{"metric":[{"fdId":"F","formula":"[DYNAMIC_PARAMS.Tax]"},)"
      R"({"fdId":"G","formula":"[DYNAMIC_PARAMS.RAW_STR_City]"}],"row":[{"fdId":"R","name":"Region"}]},)"
      R"("props":{"dynamicParameters":[{"dpId":"Z","name":"Rate","fdId":"F"},{"dpId":"Y","name":"Area","fdId":"R"},)"
      R"({"name":"nothing"},{"dpId":"C","name":"City","fdId":"G","x":1},7,{"dpId":"Y","name":"again","fdId":"R"}]}}})",
      R"({"config":{"dynamicParameters":[{"dpId":"S","name":"Season"},{"dpId":"Y","fdId":"R"}]}})");
  Error err = ApplyDynamicParametersToCardPayload(&p, params);
  ASSERT_FALSE(err) << err.message();
  // Existing entries keep their order and keys, then the dataset's, then
  // the formula's; nothing is sorted.
  EXPECT_EQ(entriesOf(p),
            R"([{"dpId":"Y","fdId":"R","name":"Area"},{"dpId":"C","fdId":"G","name":"City","x":1},)"
            R"({"dpId":"S","name":"Season"},)"
            R"({"customize":false,"defaultValue":"1","dpId":"E","fdId":"F","inheritParent":true,"multiple":false,)"
            R"("name":"Tax","optionValue":[],"valueType":"NUMBER"}])");
}

// An existing entry of a calculated field survives when the dataset lists
// the same entry.
TEST(ApplyDynamicParameters, DatasetEntriesKeepAnExistingEntry) {
  // The formula of F uses no parameter, so this entry would normally be removed, as the next test
  // shows. The dataset's entry with the same dpId and fdId saves it, and the card's own version
  // wins: the name stays Old.
  payload::CardPayload p = cardWithID(
      R"({"chartMain":{"zoneData":{"metric":[{"fdId":"F","formula":"[a]+1"}]},)"
      R"("props":{"dynamicParameters":[{"dpId":"Z","fdId":"F","name":"Old"}]}}})",
      R"({"config":{"dynamicParameters":[{"dpId":"Z","fdId":"F","name":"New"}]}})");
  ASSERT_FALSE(ApplyDynamicParametersToCardPayload(&p, {}));
  EXPECT_EQ(entriesOf(p), R"([{"dpId":"Z","fdId":"F","name":"Old"}])");
}

TEST(ApplyDynamicParameters, AnEmptyListRemovesTheKey) {
  // Both entries go: Z belongs to a calculated field without a reference, and the other has
  // neither dpId nor fdId. The key itself is then removed instead of leaving an empty list, and
  // its neighbour in props stays.
  payload::CardPayload p = cardWithID(
      R"({"chartMain":{"zoneData":{"metric":[{"fdId":"F","formula":"[a]+1"}]},)"
      R"("props":{"dynamicParameters":[{"dpId":"Z","fdId":"F","name":"Rate"},{"x":1}],"other":1}}})");
  ASSERT_FALSE(ApplyDynamicParametersToCardPayload(&p, {}));
  EXPECT_EQ(p.Card.Meta->str(), R"({"chartMain":{"props":{"other":1},"zoneData":{"metric":[{"fdId":"F","formula":"[a]+1"}]}}})");
}

TEST(ApplyDynamicParameters, NothingToWriteKeepsTheMetaByteForByte) {
  // The odd spacing and the number 1.50 would be likely to change if the meta were parsed and
  // written again, so equality shows that the text was left alone. The props value 5 is not an
  // object and must survive too.
  const std::vector<std::string> metas = {
      R"({ "chartMain" : {"props": 5, "zoneData": {"metric": [{"fdId": "F", "formula": "SUM([a])*1.50"}]}}, "b": 1.50 })",
      R"({"other":1})",
      "null",
      "   ",
  };
  for (const std::string& meta : metas) {
    payload::CardPayload p = cardWithID(meta);
    Error err = ApplyDynamicParametersToCardPayload(&p, {parameter("D", "Rate")});
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(p.Card.Meta->str(), meta);
  }
  // A card without meta stays without it, and a null payload is accepted as nothing to do.
  payload::CardPayload noMeta;
  EXPECT_FALSE(ApplyDynamicParametersToCardPayload(&noMeta, {}));
  EXPECT_FALSE(noMeta.Card.Meta.present());
  EXPECT_FALSE(ApplyDynamicParametersToCardPayload(nullptr, {}));
}

TEST(ApplyDynamicParameters, RawStringReferences) {
  const std::string zoneData = R"({"metric":[{"fdId":"G","formula":"[DYNAMIC_PARAMS.RAW_STR_City]"}]})";
  // A raw reference never looks at the registered parameters, which is why the list passed here is
  // empty. It needs an entry that already exists under the same field.
  payload::CardPayload kept = cardWithID(R"({"chartMain":{"zoneData":)" + zoneData +
                                         R"(,"props":{"dynamicParameters":[{"dpId":"C","fdId":"G","name":"City"}]}}})");
  ASSERT_FALSE(ApplyDynamicParametersToCardPayload(&kept, {}));
  EXPECT_EQ(entriesOf(kept), R"([{"dpId":"C","fdId":"G","name":"City"}])");
  // Each list misses the reference in one way: no entry at all, the right name under another field
  // H, and a name that differs in case.
  for (const char* entries : {"[]", R"([{"dpId":"C","fdId":"H","name":"City"}])",
                              R"([{"dpId":"C","fdId":"G","name":"city"}])"}) {
    const std::string meta = R"({"chartMain":{"zoneData":)" + zoneData + R"(,"props":{"dynamicParameters":)" +
                             entries + "}}}";
    payload::CardPayload p = cardWithID(meta);
    // The whole message is compared, and it carries no "card c1: " prefix, unlike the reference
    // errors in Failures.
    EXPECT_EQ(ApplyDynamicParametersToCardPayload(&p, {}).message(),
              R"(RAW_STR dynamic parameter "City" may only be preserved from an existing calculated field)")
        << entries;
    // A refusal must leave the meta as it was, so the caller never holds a half-rebuilt list.
    EXPECT_EQ(p.Card.Meta->str(), meta);
  }
}

TEST(ApplyDynamicParameters, Failures) {
  // Two parameters share the name Dup under different ids. That is accepted until a formula refers
  // to the name, when neither id can be chosen.
  const std::vector<DynamicParameter> params = {parameter("D", "Rate"), parameter("E", "Dup"),
                                                parameter("F", "Dup")};
  struct Case {
    const char* meta;
    const char* dsInfo;
    const char* error;
  };
  // The name between the brackets is used as written, so " Rate" with its leading space is not the
  // registered Rate. The bad dataset text fails even though the card has no formula, which shows
  // that dsInfo is decoded regardless.
  const Case cases[] = {
      {R"({"chartMain":{"zoneData":{"metric":[{"formula":"[DYNAMIC_PARAMS.Rate]"}]}}})", "",
       R"(card c1: dynamic parameter "Rate" is used by a calculated field without fdId)"},
      {R"({"chartMain":{"zoneData":{"metric":[{"fdId":"X","formula":"[DYNAMIC_PARAMS.Nope]"}]}}})", "",
       R"(card c1: dynamic parameter "Nope" is not registered in dynamic-parameters.js)"},
      {R"({"chartMain":{"zoneData":{"metric":[{"fdId":"X","formula":"[DYNAMIC_PARAMS.Dup]"}]}}})", "",
       R"(card c1: dynamic parameter name "Dup" is ambiguous in dynamic-parameters.js)"},
      {R"({"chartMain":{"zoneData":{"metric":[{"fdId":"X","formula":"[DYNAMIC_PARAMS. Rate]"}]}}})", "",
       R"(card c1: dynamic parameter " Rate" is not registered in dynamic-parameters.js)"},
      {R"({"chartMain":{}})", "{", "card c1: decode dsInfo: "},
      {"{", "", "decode card c1 meta: "},
  };
  for (const Case& c : cases) {
    payload::CardPayload p = cardWithID(c.meta, c.dsInfo);
    Error err = ApplyDynamicParametersToCardPayload(&p, params);
    ASSERT_TRUE(err) << c.error;
    // Only the start is compared, because the two decode errors go on with the parser's own text.
    EXPECT_EQ(err.message().rfind(c.error, 0), 0u) << err.message();
    EXPECT_EQ(p.Card.Meta->str(), c.meta);
  }
}

// ---- default values -----------------------------------------------------------------

TEST(ApplyDynamicParameterDefaults, WritesEveryEntryOfTheParameter) {
  payload::CardPayload p = cardWithID(
      R"({"chartMain":{"props":{"dynamicParameters":[{"dpId":"D","fdId":"F"},"x",{"dpId":"E"},)"
      R"({"dpId":"D","fdId":"G","defaultValue":"0","inheritParent":true}]}}})");
  // Both entries of D are changed, whatever their fdId, and the second loses its old "0" and true.
  // The empty default of E is written as an empty string, not left out. The string "x" disappears
  // from the list when it is written back.
  Error err = ApplyDynamicParameterDefaultValues(&p, {{"D", "5,6", false}, {"E", "", true}});
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(entriesOf(p),
            R"([{"defaultValue":"5,6","dpId":"D","fdId":"F","inheritParent":false},)"
            R"({"defaultValue":"","dpId":"E","inheritParent":true},)"
            R"({"defaultValue":"5,6","dpId":"D","fdId":"G","inheritParent":false}])");
  // No ops: nothing happens, not even to a card without meta.
  payload::CardPayload none;
  EXPECT_FALSE(ApplyDynamicParameterDefaultValues(&none, {}));
}

TEST(ApplyDynamicParameterDefaults, Failures) {
  struct Case {
    const char* meta;  // nullptr: no meta
    const char* error;
  };
  // The text null parses, so it fails on the missing chartMain, while blank text counts as no
  // meta. Props of the wrong kind and props without a list also give different messages: the first
  // has no dynamic parameters, the second does not reference D.
  const Case cases[] = {
      {nullptr, "card has no meta for dynamic parameter default values"},
      {"  ", "card has no meta for dynamic parameter default values"},
      {"[", "decode card c1 meta for dynamic parameter defaults: "},
      {R"({"chartMain":[]})", "card c1 has no chartMain for dynamic parameter default values"},
      {"null", "card c1 has no chartMain for dynamic parameter default values"},
      {R"({"chartMain":{"props":"x"}})", "card c1 has no dynamic parameters"},
      {R"({"chartMain":{"props":{}}})", "card c1 does not reference dynamic parameter D"},
      {R"({"chartMain":{"props":{"dynamicParameters":[{"dpId":"E"}]}}})",
       "card c1 does not reference dynamic parameter D"},
  };
  for (const Case& c : cases) {
    // A null meta is passed as empty text, which leaves the field unset.
    payload::CardPayload p = cardWithID(c.meta != nullptr ? c.meta : "");
    Error err = ApplyDynamicParameterDefaultValues(&p, {{"D", "1", false}});
    ASSERT_TRUE(err) << c.error;
    EXPECT_EQ(err.message().rfind(c.error, 0), 0u) << err.message();
    // The meta may be dereferenced only where the case set one; the first case has none.
    if (c.meta != nullptr && std::string(c.meta) != "") {
      EXPECT_EQ(p.Card.Meta->str(), c.meta);
    }
  }
  // With something to write, a null payload is an error and reads like a card without meta. With
  // no ops, even a card without meta passes.
  EXPECT_EQ(ApplyDynamicParameterDefaultValues(nullptr, {{"D", "1", false}}).message(),
            "card has no meta for dynamic parameter default values");
}

}  // namespace
}  // namespace tv::convert
