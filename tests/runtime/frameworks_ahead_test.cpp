// A run starting from a VM whose frameworks loaded on another thread gives
// what a run loading them itself gives, and keeps its time limit.
#include "runtime/frameworks_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "runtime/project_fixture.h"
#include "support/scoped_env.h"
#include "runtime/runner.h"
#include "base/json/json.h"

namespace tv::runtime {
namespace {

using testing::TempProject;

// Reduces a run to one string, so that two runs can be compared with a single equality whether
// they succeed or fail.
std::string runText(const std::vector<std::string>& paths, FrameworksAhead* ahead,
                    std::optional<std::chrono::seconds> limit = std::nullopt) {
  RunOptions options;
  options.frameworksAhead = ahead;
  // Carries both the length and the absolute end. The end is counted from this line, before
  // RunScripts is called.
  if (limit) options.timeLimit = ScriptTimeLimit{*limit, std::chrono::steady_clock::now() + *limit};
  auto r = RunScripts(paths, options);
  return r.ok() ? json::writeCompact((*r)->toJSON()) : "error: " + r.error().message();
}

TEST(FrameworksAheadTest, ARunFromTheLoadedVMGivesWhatItsOwnLoadGives) {
  const struct {
    const char* what;
    const char* script;
    const char* wantPrefix;
  } cases[] = {
      {"registers a card", "registerCard({chartType: 'PIE', name: 'p', cardId: 'c00000000000000000000001'});\n", "{"},
      {"builds through the frameworks",
       "registerCard(createCard(ChartType.GROUPED_COLUMN, 'g').setId('c00000000000000000000002')\n"
       "  .addRow(f('region')).addMetric(f('sales', {aggrType: AggrType.SUM})).build());\n",
       "{"},
      {"throws", "var a = 1;\nnull.x;\n",
       "error: execute script card_a.js: TypeError: cannot read property 'x' of null (line 2)"},
  };
  for (const auto& c : cases) {
    TempProject p;
    p.write("card_a.js", c.script);
    const std::vector<std::string> paths = {p.path("card_a.js")};
    // Made anew for each case, since its VM can be taken only once.
    FrameworksAhead ahead;
    const std::string fromAhead = runText(paths, &ahead);
    // rfind with position 0 can match only at the start, so 0 means the prefix is there and npos
    // that it is not. Without this check, two runs failing alike would pass the equality below.
    EXPECT_EQ(fromAhead.rfind(c.wantPrefix, 0), 0u) << c.what << ": " << fromAhead;
    EXPECT_EQ(fromAhead, runText(paths, nullptr)) << c.what;
    // Taken once: a second run loads the frameworks itself.
    EXPECT_EQ(ahead.take(defaultFrameworkLoad()), nullptr) << c.what;
    EXPECT_EQ(runText(paths, &ahead), fromAhead) << c.what;
  }
}

TEST(FrameworksAheadTest, TheTimeLimitHoldsInTheLoadedVM) {
  TempProject p;
  p.write("card_loop.js", "var n = 0;\nwhile (true) { n++; }\n");
  testsupport::ScopedEnv clock("TARNVUE_TEST_CLOCK_FROM", "script card_loop.js");
  FrameworksAhead ahead;
  // The loop never ends by itself, so only the limit can bring this call back with an error.
  EXPECT_EQ(runText({p.path("card_loop.js")}, &ahead, std::chrono::seconds(1)),
            "error: script card_loop.js ran past the time limit of 1 second for the scripts of a run (set "
            "TARNVUE_SCRIPT_TIMEOUT_SECONDS to change it)");
}

TEST(FrameworksAheadTest, AVMLoadedAnotherWayIsNotTaken) {
  // The load kind given here differs from the one asked for below, so take must give nullptr
  // rather than a VM loaded the other way.
  FrameworksAhead fromBytecode(FrameworkLoad::Bytecode);
  EXPECT_EQ(fromBytecode.take(FrameworkLoad::Source), nullptr);
  // Goes out of scope with no take call, so its destructor has to cope with a load nobody
  // collected.
  FrameworksAhead untaken;  // let go unused
}

}  // namespace
}  // namespace tv::runtime
