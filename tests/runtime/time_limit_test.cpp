// Tests of the time limit of a run's scripts: an endless loop (also one that
// catches what is thrown at it) stops with the script and the limit named,
// in a project script, a getter or a subproject, and the limit read from
// TARNVUE_SCRIPT_TIMEOUT_SECONDS.
#include <gtest/gtest.h>

#include <chrono>

#include "runtime/project_fixture.h"
#include "runtime/project_runner.h"
#include "runtime/runner.h"
#include "support/scoped_env.h"

namespace tv::runtime {
namespace {

using testing::TempProject;
using testsupport::ScopedEnv;

// A limit said to be `seconds` long that runs out `afterMs` after its clock
// starts, so the tests stay quick whatever the limit they print. The clock
// starts with the stage the test means (TARNVUE_TEST_CLOCK_FROM), so what
// runs before it cannot use up the limit on a slow or loaded machine.
RunOptions stoppingSoon(int seconds, int afterMs = 150) {
  RunOptions o;
  o.timeLimit = ScriptTimeLimit{std::chrono::seconds(seconds),
                                std::chrono::steady_clock::now() + std::chrono::milliseconds(afterMs)};
  return o;
}

TEST(ScriptTimeLimitTest, EndlessScriptsStopWithTheScriptAndTheLimitNamed) {
  struct Case {
    const char* script;
    const char* clockFrom;
    std::string want;
  };
  const std::string tail = " for the scripts of a run (set TARNVUE_SCRIPT_TIMEOUT_SECONDS to change it)";
  const Case cases[] = {
      {"while (true) {}\n", "script card_loop.js", "script card_loop.js ran past the time limit of 7 seconds" + tail},
      // Catching the stop does not get past it: the handler is stopped too.
      {"for (;;) { try { for (;;) {} } catch (e) {} finally { for (;;) {} } }\n", "script card_loop.js",
       "script card_loop.js ran past the time limit of 7 seconds" + tail},
      {"function spin(n) { return n > 0 ? spin(n - 1) : spin(9); }\ntry { spin(9); } catch (e) {}\nwhile (1) {}\n",
       "script card_loop.js", "script card_loop.js ran past the time limit of 7 seconds" + tail},
      {"getResults = function () { for (;;) {} };\n", "the result getters",
       "the result getters ran past the time limit of 7 seconds" + tail},
      // A script that keeps what it makes is stopped by the same check, not
      // held up collecting garbage the refused memory would ask for.
      {"var kept = [];\nfor (;;) { try { kept.push(new Array(1000).join('x') + kept.length); } catch (e) {} }\n",
       "script card_loop.js", "script card_loop.js ran past the time limit of 7 seconds" + tail},
  };
  for (const Case& c : cases) {
    TempProject p;
    ScopedEnv clock("TARNVUE_TEST_CLOCK_FROM", c.clockFrom);
    std::vector<std::string> paths{p.write("schema.js", "var ok = 1;\n"), p.write("card_loop.js", c.script),
                                   p.write("card_z.js", "var after = 1;\n")};
    auto r = RunScripts(paths, stoppingSoon(7));
    ASSERT_FALSE(r.ok()) << c.script;
    EXPECT_EQ(r.error().message(), c.want) << c.script;
  }
}

TEST(ScriptTimeLimitTest, OneLimitForAllSubprojects) {
  TempProject p;
  p.write("a/card_a.js", "var t = 0; for (var i = 0; i < 1e5; i++) t += i;\n");
  p.write("b/card_b.js", "while (true) {}\n");
  ScopedEnv clock("TARNVUE_TEST_CLOCK_FROM", "script card_b.js");
  auto r = RunDirectory(p.root(), stoppingSoon(1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "run subproject b: script card_b.js ran past the time limit of 1 second for the scripts of a run (set "
            "TARNVUE_SCRIPT_TIMEOUT_SECONDS to change it)");
}

TEST(ScriptTimeLimitTest, AnOrdinaryRunUnderASmallLimitIsUnaffected) {
  TempProject p;
  ScopedEnv env("TARNVUE_SCRIPT_TIMEOUT_SECONDS", "1");
  // The clock starts with the script, not with the loading of the
  // frameworks, which a loaded machine may make slow.
  ScopedEnv clock("TARNVUE_TEST_CLOCK_FROM", "script card_a.js");
  auto r = RunScripts({p.write("card_a.js", "registerCard({chartType: 'PIE', name: 'a', cardId: ''});\n")});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->Cards.size(), 1u);
}

TEST(ScriptTimeLimitTest, LimitFromTheEnvironment) {
  {
    ::unsetenv("TARNVUE_SCRIPT_TIMEOUT_SECONDS");
    auto start = std::chrono::steady_clock::now();
    auto limit = scriptTimeLimitFromEnv();
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(limit->limit, std::chrono::seconds(300));
    EXPECT_GE(limit->deadline, start + std::chrono::seconds(300));
  }
  for (const char* good : {"1", "42", "0600"}) {
    ScopedEnv env("TARNVUE_SCRIPT_TIMEOUT_SECONDS", good);
    auto limit = scriptTimeLimitFromEnv();
    ASSERT_TRUE(limit.ok()) << good;
    EXPECT_EQ(limit->limit.count(), std::stoll(good));
  }
  for (const char* bad : {"", "0", "-5", "1.5", "2s", " 3", "abc", "99999999999", "1e3"}) {
    ScopedEnv env("TARNVUE_SCRIPT_TIMEOUT_SECONDS", bad);
    auto limit = scriptTimeLimitFromEnv();
    ASSERT_FALSE(limit.ok()) << bad;
    EXPECT_EQ(limit.error().message(), std::string("TARNVUE_SCRIPT_TIMEOUT_SECONDS must be a positive whole number "
                                                   "of seconds, got \"") +
                                           bad + "\"");
    // A run does not start with it.
    EXPECT_FALSE(RunScripts({}).ok()) << bad;
  }
}

}  // namespace
}  // namespace tv::runtime
