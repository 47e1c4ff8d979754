// Tests of icon list's run with a scripted client in place of the server:
// the decoding of the parts of a group the server may leave null or fill
// with the wrong kind of value, and that a refused format makes no client.
#include "commands/icon/icon.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/scripted_client.h"

namespace tv::commands {
namespace {

using testsupport::ScriptedClient;

// Runs RunIconList against a scripted client and compares the complete output or error message.
// runList() wires a fixed answer, a counting client factory and two string streams into the
// dependencies, then returns the error, the standard output and the number of clients made. The
// tests cover null parts, values of the wrong kind and a format refused before the factory is
// called.
struct Outcome {
  Error err;
  std::string out;
  int clientsMade = 0;
};

Outcome runList(const std::string& answer, const std::string& format = "text", const std::string& group = "") {
  Outcome o;
  std::ostringstream out, err;
  // The factory captures `o` by reference to count its calls, so the dependencies must not be used
  // after this function returns.
  IconDeps deps{[&]() -> Result<std::shared_ptr<const clifetch::Doer>> {
                  ++o.clientsMade;
                  return std::shared_ptr<const clifetch::Doer>(
                      std::make_shared<ScriptedClient>(ScriptedClient::always(answer)));
                },
                Streams{out, err}};
  IconListOptions opts;
  opts.format = format;
  opts.group = group;
  o.err = RunIconList(opts, deps);
  o.out = out.str();
  // Holds for failing runs too: an error comes back as a value and is not printed by the run
  // itself.
  EXPECT_EQ(err.str(), "");
  return o;
}

TEST(RunIconList, NullPartsDecodeAsEmpty) {
  Outcome o = runList(R"({"result":null,"response":[null,
      {"iconGroupId":"g","name":null,"colors":{"a":null,"b":"#fff"},"icons":[null,{"iconId":"i"},{}]}]})",
                      "json", "g");
  // The group filter "g" drops the null group, whose ID is empty. In the group that is left, a
  // null name or colour becomes an empty string, missing booleans become false, and the three
  // icons null, "i" and {} stay three entries.
  ASSERT_FALSE(o.err) << o.err.message();
  EXPECT_EQ(o.out,
            "[\n"
            "  {\n"
            "    \"iconGroupId\": \"g\",\n"
            "    \"name\": \"\",\n"
            "    \"isHidden\": false,\n"
            "    \"isBuiltIn\": false,\n"
            "    \"colors\": {\n"
            "      \"a\": \"\",\n"
            "      \"b\": \"#fff\"\n"
            "    },\n"
            "    \"icons\": [\n"
            "      {\n"
            "        \"iconId\": \"\"\n"
            "      },\n"
            "      {\n"
            "        \"iconId\": \"i\"\n"
            "      },\n"
            "      {\n"
            "        \"iconId\": \"\"\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "]\n");
  // A null group is a group without ID or name, listed like any other.
  o = runList(R"({"response":[null]})");
  ASSERT_FALSE(o.err) << o.err.message();
  // The row ends in blanks because the count is padded to its column width and the list of icon
  // IDs after it is empty.
  EXPECT_EQ(o.out,
            "BUILT_IN  HIDDEN  NAME  GROUP_ID  ICON_COUNT  ICON_IDS\n"
            "false     false                   0           \n");
}

TEST(RunIconList, WrongKindsAreDecodeErrors) {
  // The message gives the path to the bad value: a dot before a key, [] for an array element
  // without its index, and an empty name for the document itself.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"response":[{"colors":{"a":1}}]})", "decode icon groups: field \"colors.a\": expected string, got number"},
      {R"({"response":[{"colors":[]}]})", "decode icon groups: field \"colors\": expected object, got array"},
      {R"({"response":[{"icons":{}}]})", "decode icon groups: field \"icons\": expected array, got object"},
      {R"({"response":[{"icons":["i"]}]})", "decode icon groups: field \"icons[]\": expected object, got string"},
      {R"({"response":[7]})", "decode icon groups: field \"response[]\": expected object, got number"},
      {R"([])", "decode icon groups: field \"\": expected object, got array"},
  };
  for (const auto& [answer, want] : cases) {
    Outcome o = runList(answer);
    ASSERT_TRUE(o.err) << answer;
    EXPECT_EQ(o.err.message(), want) << answer;
    EXPECT_EQ(o.out, "");
  }
}

TEST(RunIconList, ARefusedFormatMakesNoClient) {
  Outcome o = runList("{}", "yaml");
  EXPECT_EQ(o.err.message(), "unsupported format \"yaml\"; use text or json");
  // A count of 0 shows that the format is checked before the factory is asked.
  EXPECT_EQ(o.clientsMade, 0);
}

}  // namespace
}  // namespace tv::commands
