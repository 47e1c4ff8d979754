// Tests of ZoneField: the 54 keys in declared order, the always-written keys,
// the omit rules of texts, booleans, free-form values, hasSubTotal and
// filterValue, and decode errors.
#include "runtime/zone_field.h"

#include <gtest/gtest.h>

#include "payload/round_trip.h"
#include "base/json/json.h"

namespace tv::runtime {
namespace {

using payload_testing::decodeError;
using payload_testing::reencode;
using payload_testing::RoundTripCase;
using payload_testing::wanted;

// Every key set, in declared order.
constexpr std::string_view kEveryKey =
    R"j({"id":"i","key":"k","fdId":"f","dsId":"d","publicDimensionId":"pd","name":"n","fdType":"STRING","metaType":"DIM","aggrType":"SUM","alias":"a","sortType":"ASC","ordering":"DESC","customSort":["x"],"format":"fmt","numberFormat":{"decimals":2},"fieldFormat":{},"subtotalSetting":{"on":true},"granularity":"DAY","parentFdName":"p","formula":"SUM([x])","formulaField":"ff","calculationType":"aggregation","isAggregated":true,"isVirtual":true,"isHidden":true,"isDrill":true,"isStatic":true,"shared":true,"required":false,"hasSubTotal":true,"advancedCalc":{"t":1},"filterType":"IN","filterValue":["a","b"],"filterLevel":"DETAIL","filter":{},"fieldFilterSettings":[],"compareColumn":0,"advFilter":"af","advFilterContent":"afc","advCalc":{"a":1},"plotOn":"secondary","miniChart":{},"consolidation":"c","alignedDimension":"ad","baseFdType":"DATE","timeFormat":"yyyy","subZoneId":"sz","dzId":"dz","refKey":"rk","annotation":"an","associateFieldSorting":{},"isPinYinOrder":true,"calculateAuxiliary":{},"nameTranslated":"nt"})j";

// Takes one text through decode and encode and compares it byte for byte, so a moved key, a
// renamed key or a changed spacing fails. Each value in the text is one the omit rules keep: texts
// are non-empty, plain booleans are true, and the empty or false ones, such as "required":false
// and "fieldFilterSettings":[], sit on free-form keys.
TEST(ZoneFieldTest, EveryKeyInDeclaredOrder) {
  EXPECT_EQ(reencode<ZoneField>(kEveryKey), kEveryKey);
  // The comparison above can't notice a key that the text itself lacks, since an unset key may
  // simply be left out of the output. The count guards the text: a key added to ZoneField needs
  // adding to kEveryKey too, and the number raised with it.
  auto parsed = json::parse(kEveryKey);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->asObject().size(), 54u);
}

TEST(ZoneFieldTest, OmitRules) {
  const RoundTripCase cases[] = {
      {"an empty field writes only the four always keys", R"j({})j",
       R"j({"fdId":"","name":"","fdType":"","metaType":""})j"},
      {"empty texts, false booleans and null values are left out",
       R"j({"id":"","key":"","fdId":"f","name":"n","fdType":"INT","metaType":"METRIC","alias":"","isAggregated":false,"isHidden":false,"customSort":null,"plotOn":null,"nameTranslated":""})j",
       R"j({"fdId":"f","name":"n","fdType":"INT","metaType":"METRIC"})j"},
      {"free-form values are kept when set, even empty, false or zero",
       R"j({"fdId":"f","name":"n","fdType":"INT","metaType":"METRIC","customSort":[],"numberFormat":{},"required":false,"consolidation":"","isPinYinOrder":0})j"},
      {"hasSubTotal false is written, absent is not",
       R"j({"fdId":"f","name":"n","fdType":"INT","metaType":"METRIC","hasSubTotal":false})j"},
      {"an empty filter value list is left out",
       R"j({"fdId":"f","name":"n","fdType":"INT","metaType":"METRIC","filterValue":[]})j",
       R"j({"fdId":"f","name":"n","fdType":"INT","metaType":"METRIC"})j"},
      {"keys come back in declared order",
       R"j({"metaType":"DIM","filterValue":["1"],"name":"<n>","fdId":"f","key":"k","fdType":"STRING","unknown":1})j",
       R"j({"key":"k","fdId":"f","name":"\u003cn\u003e","fdType":"STRING","metaType":"DIM","filterValue":["1"]})j"},
  };
  for (const RoundTripCase& c : cases) {
    EXPECT_EQ(reencode<ZoneField>(c.input), wanted(c)) << c.name;
  }
}

// The converters tell "no filter list" from "an empty filter list" and an
// absent hasSubTotal from false, although neither empty form is written.
TEST(ZoneFieldTest, DecodedStatesTheConvertersRead) {
  struct Case {
    const char* input;
    bool hasFilterList;
    // Three states: nullopt for absent or null, otherwise the boolean that was given.
    std::optional<bool> hasSubTotal;
  };
  // Null decodes like an absent key, while [] gives a list that is present but empty. The last row
  // shows that null is accepted as a list element, where DecodeErrors has a number refused.
  const Case cases[] = {
      {R"({})", false, std::nullopt},
      {R"({"filterValue":null,"hasSubTotal":null})", false, std::nullopt},
      {R"({"filterValue":[],"hasSubTotal":false})", true, false},
      {R"({"filterValue":["a",null],"hasSubTotal":true})", true, true},
  };
  for (const Case& c : cases) {
    auto parsed = json::parse(c.input);
    ASSERT_TRUE(parsed.ok());
    // Made anew for each row, so that no list or flag of an earlier row can pass for one decoded
    // here.
    ZoneField f;
    // decodeJSON returns an error that is true on failure, so false means the row decoded.
    ASSERT_FALSE(decodeJSON(*parsed, f)) << c.input;
    EXPECT_EQ(f.FilterValue.has_value(), c.hasFilterList) << c.input;
    // Compares the optionals themselves, so an absent value and a decoded false are not equal.
    EXPECT_EQ(f.HasSubTotal, c.hasSubTotal) << c.input;
  }
}

TEST(ZoneFieldTest, DecodeErrors) {
  struct Case {
    const char* input;
    const char* want;
  };
  // Nothing is converted: the text "true" is no boolean and neither is 1. A wrong value is named
  // by its key, a wrong list element by its key and zero-based index, so the 2 in ["a",2] is
  // reported as filterValue[1]. A top-level value that is no object has no field to name.
  const Case cases[] = {
      {R"("f")", R"(decode ZoneField: expected object, got string)"},
      {R"({"fdId":1})", R"(decode ZoneField: field "fdId": expected string, got number)"},
      {R"({"isAggregated":"true"})",
       R"(decode ZoneField: field "isAggregated": expected boolean, got string)"},
      {R"({"hasSubTotal":1})", R"(decode ZoneField: field "hasSubTotal": expected boolean, got number)"},
      {R"({"filterValue":"a"})",
       R"(decode ZoneField: field "filterValue": expected list of strings, got string)"},
      {R"({"filterValue":["a",2]})",
       R"(decode ZoneField: field "filterValue[1]": expected string, got number)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeError<ZoneField>(c.input), c.want) << c.input;
  }
}

}  // namespace
}  // namespace tv::runtime
