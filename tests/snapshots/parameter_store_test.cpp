// Unit tests of the global-parameter helpers: type and option
// normalisation, the local validation of create and update (with a scripted
// client standing in for the date-macro check), the query path, the decoding
// of query answers and the lookups built on the query.
#include "snapshots/parameter_store.h"

#include <gtest/gtest.h>

#include "support/scripted_client.h"

namespace tv::snapshots {
namespace {

using testsupport::ScriptedClient;

// Trimming and case folding come first, then "text" and "string" both map to STRING. A name
// outside the supported kinds is not refused at this stage: " bool " becomes BOOL, and it is the
// validator that rejects it. An empty type stays empty.
TEST(NormalizeParameter, TypesAndOptions) {
  const std::vector<std::pair<std::string, std::string>> types = {
      {" Text ", "STRING"}, {"string", "STRING"}, {"STRING", "STRING"}, {"nUmBeR", "NUMBER"},
      {"date\t", "DATE"},   {" bool ", "BOOL"},   {"", ""},
  };
  for (const auto& [in, want] : types) EXPECT_EQ(normalizeParameterType(in), want) << in;
  // Options are trimmed before they are compared, and the first occurrence keeps its place. Here "
  // b " gives "b", the empty and blank entries drop out, "a" is added, and the later "b" and "a "
  // are duplicates, which leaves b, a.
  EXPECT_EQ(normalizeParameterOptions({" b ", "", "a", "b", "  ", "a "}), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(normalizeParameterOptions({" "}).empty());
}

// One row of the rules table. The two want fields have initialisers so that a failing row can end
// at its message.
struct ValidationCase {
  std::string label;
  DynamicParameter in;
  // Decides how a non-custom text parameter without options is treated. On create it is refused
  // even when it has a default; on update the default becomes the sole option, so only a blank
  // default fails.
  bool creating = true;
  std::string err;                       // empty: passes
  std::string wantDefault{};               // checked when passing
  std::vector<std::string> wantOptions{};  // checked when passing
};

// Fills the fields as given, with no trimming or type mapping, so the rows hand raw input to the
// validator. The ID stays unset.
DynamicParameter param(std::string name, std::string type, std::string def, std::vector<std::string> options = {},
                       bool customize = false, bool multiple = false) {
  DynamicParameter p;
  p.Name = std::move(name);
  p.ValueType = std::move(type);
  p.DefaultValue = std::move(def);
  p.OptionValue = std::move(options);
  p.Customize = customize;
  p.Multiple = multiple;
  return p;
}

// The count is of copies, not bytes: 1023 copies of a three-byte character make 3069 bytes but
// 1023 characters, which is what lets the length rows tell the two measures apart.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ValidateDynamicParameter, Rules) {
  // The option limit also counts one separator between neighbours: 1023 + 1024 characters plus 1
  // is 2048 and passes, while 1024 + 1024 + 1 is 2049 and fails. A default joins the options
  // before they are checked, so a single default "a,b" fails as an option holding a comma. With
  // multiple set it is split instead: " x , , y ,x" yields x and y, the default is rewritten as
  // "x,y", and both are appended after z.
  const std::vector<ValidationCase> cases = {
      {"blank name", param("  ", "text", "a", {"a"}), true, "parameter name is required"},
      {"name with blank", param("a b", "text", "a", {"a"}), true, "parameter name cannot contain whitespace"},
      {"name with ideographic space", param("a\u3000b", "text", "a", {"a"}), true,
       "parameter name cannot contain whitespace"},
      {"unknown type", param("n", "bool", "a"), true, "parameter type must be text, number, or date"},
      {"number with multiple", param("n", "number", "1", {}, false, true), true,
       "--multiple, --customize, and --option are only valid for text parameters"},
      {"date with option", param("n", "date", "2024-01-01", {" x "}), true,
       "--multiple, --customize, and --option are only valid for text parameters"},
      {"date ok", param("n", "DATE", " 2024-02-29 "), true, "", "2024-02-29", {}},
      {"date 30 Feb", param("n", "date", "2024-02-30"), true, "date parameter default must use YYYY-MM-DD or {{{...}}}"},
      {"date not leap", param("n", "date", "2023-02-29"), true, "date parameter default must use YYYY-MM-DD or {{{...}}}"},
      {"date short month", param("n", "date", "2024-2-01"), true, "date parameter default must use YYYY-MM-DD or {{{...}}}"},
      {"date only braces", param("n", "date", "{{{}}}"), true, "date parameter default must use YYYY-MM-DD or {{{...}}}"},
      {"date empty", param("n", "date", ""), true, "date parameter default must use YYYY-MM-DD or {{{...}}}"},
      {"number ok", param("n", "number", " 12.5 "), true, "", "12.5", {}},
      {"number forms", param("n", "number", "+.5e-3"), true, "", "+.5e-3", {}},
      {"number point last", param("n", "number", "5."), true, "", "5.", {}},
      // Hexadecimal floating point needs its binary exponent; a hexadecimal
      // integer is no number here.
      {"number hex float", param("n", "number", " 0x1.8p1 "), true, "", "0x1.8p1", {}},
      {"number hex float, signed", param("n", "number", "-0X.8P-2"), true, "", "-0X.8P-2", {}},
      {"number hex without exponent", param("n", "number", "0x1"), true, "number parameter default must be a finite number"},
      {"number hex overflow", param("n", "number", "0x1p1024"), true, "number parameter default must be a finite number"},
      {"number hex without digits", param("n", "number", "0x.p3"), true, "number parameter default must be a finite number"},
      {"number overflow", param("n", "number", "1e400"), true, "number parameter default must be a finite number"},
      {"number NaN", param("n", "number", "NaN"), true, "number parameter default must be a finite number"},
      {"number Inf", param("n", "number", "-Inf"), true, "number parameter default must be a finite number"},
      {"number empty", param("n", "number", ""), true, "number parameter default must be a finite number"},
      {"number trailing text", param("n", "number", "1.5x"), true, "number parameter default must be a finite number"},
      {"text create without option", param("n", "TeXt", "a"), true,
       "non-custom text parameters require at least one --option"},
      {"text update, default becomes option", param("n", "STRING", "d"), false, "", "d", {"d"}},
      {"text update, nothing left", param("n", "STRING", " "), false,
       "non-custom text parameters require at least one option"},
      {"default appended", param("n", "text", "c", {"a", "b"}), true, "", "c", {"a", "b", "c"}},
      {"default already listed", param("n", "text", "b", {"a", "b"}), true, "", "b", {"a", "b"}},
      {"multiple default", param("n", "text", " x , , y ,x", {"z"}, false, true), true, "", "x,y", {"z", "x", "y"}},
      {"single default with comma", param("n", "text", "a,b", {"a"}), true,
       "parameter option \"a,b\" cannot contain a comma"},
      {"custom with option", param("n", "text", "a", {"a"}, true), true, "custom text parameters cannot define --option"},
      {"custom without option", param("n", "text", "free", {}, true), true, "", "free", {}},
      {"options at 2048", param("n", "text", "", {repeat("中", 1023), repeat("文", 1024)}), true, "", "",
       {repeat("中", 1023), repeat("文", 1024)}},
      {"options at 2049", param("n", "text", "", {repeat("中", 1024), repeat("文", 1024)}), true,
       "parameter options exceed 2048 characters"},
      // Characters beyond U+FFFF count twice, as the framework counts them.
      {"options at 2048 units", param("n", "text", "", {repeat("😀", 1024)}), true, "", "", {repeat("😀", 1024)}},
      {"options at 2049 units", param("n", "text", "", {repeat("😀", 1024) + "a"}), true,
       "parameter options exceed 2048 characters"},
  };
  for (const auto& c : cases) {
    ScriptedClient client;
    // The validator writes its normalised values back into its argument, so each row works on a
    // copy of the const table entry.
    DynamicParameter p = c.in;
    Error e = validateDynamicParameter(client, p, c.creating);
    // A passing call has an empty message, so this one comparison covers both outcomes.
    EXPECT_EQ(e.message(), c.err) << c.label;
    // These rows must all be settled locally. That includes the date default "{{{}}}", which is
    // refused without asking the server because nothing stands between the braces.
    EXPECT_TRUE(client.requests.empty()) << c.label;
    // An Error converts to true when it holds a failure, so the normalised values are compared for
    // accepted rows only.
    if (!e) {
      EXPECT_EQ(p.DefaultValue, c.wantDefault) << c.label;
      EXPECT_EQ(p.OptionValue, c.wantOptions) << c.label;
    }
  }
}

TEST(ValidateDynamicParameter, DateMacroIsResolvedByTheServer) {
  ScriptedClient ok;
  DynamicParameter p = param("n", "date", "{{{x}}}");
  EXPECT_FALSE(validateDynamicParameter(ok, p, true));
  // Exactly one request goes out, and the macro is sent with its braces still on.
  EXPECT_EQ(ok.requests, (std::vector<std::string>{R"(POST /api/utils/macro/resolve {"macro":"{{{x}}}"})"}));

  ScriptedClient failing([](const std::string&, const std::string&) -> Result<std::string> {
    return Error::New("bad macro");
  });
  // Starts again from a fresh parameter, since the call above may have changed the old one.
  p = param("n", "date", "{{{today-1}}}");
  EXPECT_EQ(validateDynamicParameter(failing, p, true).message(), "invalid date macro \"{{{today-1}}}\": bad macro");
}

TEST(DynamicParameterQuery, PathHoldsTheSetFiltersInKeyOrder) {
  // Blank filters count as unset after trimming, and with no filter left the path has no question
  // mark.
  EXPECT_EQ(dynamicParameterQueryPath("", " ", std::nullopt), "/api/dynamic-parameter/query");
  // A freeze filter of false is still sent; only nullopt leaves it out. The name is encoded
  // because a raw "&x" would end the value and begin another query key.
  EXPECT_EQ(dynamicParameterQueryPath(" dp1 ", "区 域&x", false),
            "/api/dynamic-parameter/query?dpId=dp1&freeze=false&name=%E5%8C%BA+%E5%9F%9F%26x");
  EXPECT_EQ(dynamicParameterQueryPath("", "", true), "/api/dynamic-parameter/query?freeze=true");
}

TEST(DecodeDynamicParameters, WrappersNullAndBadRecords) {
  auto ok = decodeDynamicParameters(
      R"({"result":"ok","response":{"data":[{"dpId":"a","name":"n","valueType":"text","defaultValue":"x",
          "optionValue":[" b ","b",""],"freeze":true,"fdId":"f","inheritParent":false,"paramType":2}]}})");
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  ASSERT_EQ(ok->size(), 1u);
  EXPECT_EQ((*ok)[0].ValueType, "STRING");
  EXPECT_EQ((*ok)[0].OptionValue, (std::vector<std::string>{"b"}));
  // Flags missing from the answer are written out as false, while fdId, inheritParent and
  // paramType come through unchanged.
  EXPECT_EQ(json::writeCompact((*ok)[0].toJSON()),
            R"({"dpId":"a","name":"n","valueType":"STRING","defaultValue":"x","optionValue":["b"],)"
            R"("customize":false,"multiple":false,"freeze":true,"fdId":"f","inheritParent":false,"paramType":2})");

  // The key decides, whatever its value: a null "response" is an empty list.
  EXPECT_TRUE(decodeDynamicParameters(R"({"response":null,"data":[{"dpId":"a"}]})")->empty());
  EXPECT_TRUE(decodeDynamicParameters("null")->empty());

  // Failures come in two stages with different prefixes: text that is not JSON fails here, and
  // valid JSON of the wrong shape fails in the loop below. Searching with rfind from position 0
  // tests only how the message starts.
  EXPECT_EQ(decodeDynamicParameters("{").error().message().rfind("decode global parameters: ", 0), 0u);
  for (std::string bad : {R"({"response":{"x":1}})", R"([{"dpId":"a","defaultValue":5}])", R"("x")"}) {
    auto r = decodeDynamicParameters(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().message().rfind("decode global parameter list: ", 0), 0u) << r.error().message();
  }
}

TEST(DynamicParameterLookups, ByIdAndByExactName) {
  // The client captures this by reference, so each assignment below sets the reply to the calls
  // that follow it.
  std::string answer;
  ScriptedClient client([&](const std::string&, const std::string&) -> Result<std::string> { return answer; });

  EXPECT_EQ(getDynamicParameter(client, "  ").error().message(), "dpId is required");
  answer = "[]";
  // The ID is trimmed before it goes into both the query and the message.
  EXPECT_EQ(getDynamicParameter(client, " dp1 ").error().message(), "global parameter dp1 not found");
  EXPECT_EQ(client.requests.back(), "GET /api/dynamic-parameter/query?dpId=dp1");
  answer = R"([{"dpId":"dp1"},{"dpId":"dp1"}])";
  // Two records for one ID are an error; the lookup does not settle for the first.
  EXPECT_EQ(getDynamicParameter(client, "dp1").error().message(), "global parameter dp1 returned 2 records");

  // The server matches names loosely; only exact names count.
  answer = R"([{"dpId":"a","name":"region"},{"dpId":"b","name":"region2"},{"dpId":"c","name":"region"}])";
  EXPECT_EQ(getDynamicParameterByExactName(client, "region2")->DPID, "b");
  // Lookup by name asks for unfrozen parameters only, which is why the messages speak of active
  // ones.
  EXPECT_EQ(client.requests.back(), "GET /api/dynamic-parameter/query?freeze=false&name=region2");
  EXPECT_EQ(getDynamicParameterByExactName(client, "region").error().message(),
            "expected one active global parameter named \"region\", got 2");
  // The refusal lists the ID of each exact match, a and c, and leaves out b, whose name merely
  // begins the same way.
  EXPECT_EQ(ensureDynamicParameterNameAvailable(client, "region").message(),
            "active global parameter named \"region\" already exists (dpId: a, c); ask the user to choose whether to "
            "update it or create a different name, and do not update it without explicit confirmation");
  // The reply still holds three records, but none is named exactly "regio", so the name is free.
  EXPECT_FALSE(ensureDynamicParameterNameAvailable(client, "regio"));

  ScriptedClient failing([](const std::string&, const std::string&) -> Result<std::string> {
    return Error::New("down");
  });
  // A failed request keeps its own cause and is not reported as a parameter that was not found.
  EXPECT_EQ(getDynamicParameter(failing, "dp1").error().message(), "query global parameters: down");
}

}  // namespace
}  // namespace tv::snapshots
