// Tests of the command tree parser: finding commands, flag kinds, argument
// rules, errors with and without usage text, help and suggestions.
#include "cli/command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <sstream>
#include <stdexcept>

namespace tv::cli {
namespace {

// Exercises the command tree parser from the words of a command line to the result, the streams
// and the flag values. Most tests share the fixture's tree, whose actions and pre-run hook record
// what ran, so a test can tell how far a run got. The order they pin down is parsing and argument
// rules first, then the hook, then required flags, then the action. Whether usage text follows an
// error depends on whether the hook was reached. The remaining tests build small trees for version
// output, failing streams and exceptions.
struct RunOut {
  ExecuteResult res;
  std::string out, err;
};

// A small tree:
//   app (persistent --verbose/-V, --profile; pre-run hook silences usage when
//        hookSilences is set)
//     gen [count]   (--length/-l int 6, --timeout duration 2m0s, --name string
//                    "text", --tag stringArray, --cols strings, -a/-b bools,
//                    at most one argument)
//     pair <a> <b>  (exactly two)
//     need          (required --id and --key)
//     group         (no action) with list, show
//     secret        (hidden)
//     noargs        (NoArgs)
class TreeTest : public ::testing::Test {
 protected:
  // Builds the tree afresh for each test, so flag values and the silenced usage do not carry over
  // from one test to the next. The actions capture this and therefore must not outlive the
  // fixture.
  void SetUp() override {
    root = std::make_unique<Command>("app", "the app");
    root->longHelp = "App long help.\nSecond line.";
    root->boolFlag("verbose", "V", false, "talk more").persistent = true;
    root->stringFlag("profile", "", "", "profile name").persistent = true;
    // Set on the root but run for subcommands too, receiving the command that was chosen.
    // Silencing happens on the root and nothing in the fixture undoes it, so within a test it
    // lasts beyond the run that caused it.
    root->persistentPreRun = [this](Command& cmd, const std::vector<std::string>&) -> Error {
      hookRan = cmd.commandPath();
      if (hookSilences) cmd.root().silenceUsage = true;
      return Error();
    };

    auto gen = std::make_unique<Command>("gen [count]", "generate things");
    gen->args = MaximumNArgs(1);
    gen->intFlag("length", "l", 6, "random letter length");
    gen->durationFlag("timeout", "", std::chrono::minutes(2), "how long to wait");
    gen->stringFlag("name", "", "text", "a name");
    gen->stringArrayFlag("tag", "", "a tag, repeatable");
    gen->stringSliceFlag("cols", "", {}, "columns, comma separated");
    gen->boolFlag("alpha", "a", false, "alpha mode");
    gen->boolFlag("beta", "b", false, "beta mode");
    gen->run = [this](Command& cmd, const std::vector<std::string>& args) -> Error {
      ran = cmd.name();
      gotArgs = args;
      return Error();
    };
    // Tests read flag values through this pointer, taken from the reference add returns because
    // gen itself is empty after the move.
    genCmd = &root->add(std::move(gen));

    auto pair = std::make_unique<Command>("pair <a> <b>", "two things");
    pair->args = ExactArgs(2);
    pair->run = [this](Command& cmd, const std::vector<std::string>& args) -> Error {
      ran = cmd.name();
      gotArgs = args;
      return Error();
    };
    root->add(std::move(pair));

    auto need = std::make_unique<Command>("need", "needs flags");
    need->stringFlag("key", "", "", "a key");
    need->stringFlag("id", "", "", "an id");
    // The flags are marked with key before id, so that the sorted order of the message for missing
    // flags shows.
    need->markRequired("key");
    need->markRequired("id");
    need->run = [this](Command& cmd, const std::vector<std::string>&) -> Error {
      ran = cmd.name();
      return Error();
    };
    root->add(std::move(need));

    auto group = std::make_unique<Command>("group", "a group");
    for (const char* n : {"list", "show"}) {
      auto sub = std::make_unique<Command>(std::string(n) + " [dir]", std::string(n) + " things");
      sub->run = [this](Command& cmd, const std::vector<std::string>& args) -> Error {
        ran = cmd.commandPath();
        gotArgs = args;
        return Error();
      };
      group->add(std::move(sub));
    }
    root->add(std::move(group));

    auto secret = std::make_unique<Command>("secret", "hidden one");
    secret->hidden = true;
    secret->run = [this](Command& cmd, const std::vector<std::string>&) -> Error {
      ran = cmd.name();
      return Error();
    };
    root->add(std::move(secret));

    auto noargs = std::make_unique<Command>("noargs", "takes nothing");
    noargs->args = NoArgs();
    // Always fails, which gives the tests an error that comes from an action rather than from
    // parsing.
    noargs->run = [this](Command&, const std::vector<std::string>&) -> Error {
      ran = "noargs";
      return Error::New("boom");
    };
    root->add(std::move(noargs));
  }

  // Runs one command line with fresh streams and copies out what they caught. The streams end with
  // this call, so the root needs a new setOutput before it writes again. The recorded members ran,
  // hookRan and gotArgs are not cleared here.
  RunOut exec(std::vector<std::string> args) {
    std::ostringstream out, err;
    root->setOutput(&out, &err);
    RunOut r;
    r.res = execute(*root, args);
    r.out = out.str();
    r.err = err.str();
    return r;
  }

  std::unique_ptr<Command> root;
  Command* genCmd = nullptr;
  // Keep the values of the last action and hook that ran; a test that expects nothing to run after
  // an earlier success has to clear them first.
  std::string ran, hookRan;
  std::vector<std::string> gotArgs;
  bool hookSilences = true;
};

TEST_F(TreeTest, FlagKindsAndPlacement) {
  // Covers both ways of giving a value, after a blank and after an equals sign, and a cluster of
  // two boolean letters. The global flag stands before the command word.
  auto r = exec({"--verbose", "gen", "-l", "8", "--timeout=90s", "--name", "x", "--tag", "a,b", "--tag=c",
                 "--cols", "p,q", "--cols=r", "-ab", "5"});
  ASSERT_FALSE(r.res.err) << r.err;
  EXPECT_EQ(ran, "gen");
  EXPECT_EQ(hookRan, "app gen");
  EXPECT_EQ(gotArgs, std::vector<std::string>{"5"});
  EXPECT_EQ(genCmd->getInt("length"), 8);
  EXPECT_EQ(genCmd->getDuration("timeout"), std::chrono::seconds(90));
  EXPECT_EQ(genCmd->getString("name"), "x");
  // The two list kinds differ at the comma: "a,b" stays one entry in a string array, while "p,q"
  // becomes two in a slice. Repeating either flag appends.
  EXPECT_EQ(genCmd->getStringArray("tag"), (std::vector<std::string>{"a,b", "c"}));
  EXPECT_EQ(genCmd->getStringSlice("cols"), (std::vector<std::string>{"p", "q", "r"}));
  EXPECT_TRUE(genCmd->getBool("alpha"));
  EXPECT_TRUE(genCmd->getBool("beta"));
  EXPECT_TRUE(genCmd->getBool("verbose"));
  EXPECT_TRUE(genCmd->changed("length"));
  // The flag belongs to the root but can be asked for through the subcommand, where it counts as
  // known and not given.
  EXPECT_FALSE(genCmd->changed("profile"));
}

TEST_F(TreeTest, DefaultsWhenNotGiven) {
  auto r = exec({"gen"});
  ASSERT_FALSE(r.res.err) << r.err;
  EXPECT_EQ(genCmd->getInt("length"), 6);
  EXPECT_EQ(genCmd->getDuration("timeout"), std::chrono::minutes(2));
  EXPECT_EQ(genCmd->getString("name"), "text");
  EXPECT_TRUE(genCmd->getStringArray("tag").empty());
  EXPECT_FALSE(genCmd->getBool("alpha"));
  EXPECT_FALSE(genCmd->changed("length"));
}

TEST_F(TreeTest, ShortFormsAndValueSpellings) {
  // A value may be attached straight to the short letter, and a boolean takes one only with an
  // equals sign, as a bare word after it would be an argument.
  auto r = exec({"gen", "-l7", "--alpha=false", "-b=true"});
  ASSERT_FALSE(r.res.err) << r.err;
  EXPECT_EQ(genCmd->getInt("length"), 7);
  EXPECT_FALSE(genCmd->getBool("alpha"));
  EXPECT_TRUE(genCmd->getBool("beta"));
  // The equals sign after a short letter is not part of the value, and the later of two settings
  // wins, so 9 gives way to -3.
  r = exec({"gen", "-l=9", "--length", "-3"});
  ASSERT_FALSE(r.res.err) << r.err;
  EXPECT_EQ(genCmd->getInt("length"), -3);  // a value may start with a dash
}

TEST_F(TreeTest, NegativeNumberAndDoubleDashArePositional) {
  // No flag has the letter 1, and the word is taken as a negative number instead of being refused
  // as an unknown shorthand.
  auto r = exec({"gen", "-1"});
  ASSERT_FALSE(r.res.err) << r.err;
  EXPECT_EQ(gotArgs, std::vector<std::string>{"-1"});
  // After the double dash words are no longer read as flags, and the dash word itself is not
  // counted, so pair gets exactly its two arguments.
  r = exec({"pair", "--", "--alpha", "-x"});
  ASSERT_FALSE(r.res.err) << r.err;
  EXPECT_EQ(gotArgs, (std::vector<std::string>{"--alpha", "-x"}));
}

TEST_F(TreeTest, FlagErrorsComeWithUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // A shorthand error quotes the whole cluster, as in -ax, though only x is unknown. An error
  // about a value names both spellings of the flag, whichever was typed.
  const Case cases[] = {
      {{"gen", "--bogus"}, "unknown flag: --bogus"},
      {{"gen", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"gen", "-ax"}, "unknown shorthand flag: 'x' in -ax"},
      {{"gen", "--length"}, "flag needs an argument: --length"},
      {{"gen", "-l"}, "flag needs an argument: 'l' in -l"},
      {{"gen", "--length", "abc"}, "invalid argument \"abc\" for \"-l, --length\" flag: not an integer"},
      {{"gen", "--length=99999999999999999999"},
       "invalid argument \"99999999999999999999\" for \"-l, --length\" flag: integer out of range"},
      {{"gen", "--alpha=maybe"}, "invalid argument \"maybe\" for \"-a, --alpha\" flag: not a boolean (true or false)"},
  };
  for (const auto& c : cases) {
    ran.clear();
    hookRan.clear();
    auto r = exec(c.args);
    ASSERT_TRUE(r.res.err) << c.message;
    EXPECT_EQ(r.res.err.message(), c.message);
    // Usage is printed although hookSilences is true, since the hook that would silence it is
    // never reached.
    EXPECT_EQ(r.err.rfind("Error: " + c.message + "\nUsage:\n  app gen [count] [flags]\n", 0), 0u) << r.err;
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(hookRan.empty()) << "the hook must not run after a parse error";
  }
  // Only the start is compared, because the rest is the duration parser's own wording.
  auto r = exec({"gen", "--timeout", "soon"});
  ASSERT_TRUE(r.res.err);
  EXPECT_EQ(r.res.err.message().rfind("invalid argument \"soon\" for \"--timeout\" flag: ", 0), 0u)
      << r.res.err.message();
}

TEST_F(TreeTest, ArgumentRulesAndTheirMessages) {
  // Each rule is called directly, without a command line; genCmd only supplies the path that a
  // message may name.
  struct Case {
    ArgsRule rule;
    int given;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {ExactArgs(2), 1, "accepts 2 arg(s), received 1"},
      {ExactArgs(2), 2, ""},
      {MaximumNArgs(1), 2, "accepts at most 1 arg(s), received 2"},
      {MinimumNArgs(2), 1, "requires at least 2 arg(s), only received 1"},
      {MinimumNArgs(2), 3, ""},
      {RangeArgs(1, 2), 3, "accepts between 1 and 2 arg(s), received 3"},
      {RangeArgs(1, 2), 0, "accepts between 1 and 2 arg(s), received 0"},
      {NoArgs(), 1, "unknown command \"a0\" for \"app gen\""},
      {ArbitraryArgs(), 7, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args;
    // Makes the words a0, a1 and so on; the refusal of NoArgs quotes the first of them.
    for (int i = 0; i < c.given; ++i) args.push_back("a" + std::to_string(i));
    Error e = c.rule(*genCmd, args);
    // An accepted count gives an error object with an empty message, so one comparison serves both
    // outcomes.
    EXPECT_EQ(e.message(), c.message);
  }
}

TEST_F(TreeTest, ArgumentCountErrorPrintsUsageOnce) {
  auto r = exec({"pair", "x"});
  ASSERT_TRUE(r.res.err);
  // The full text is compared, so a second copy of the usage or of the message would show.
  EXPECT_EQ(r.err, "Error: accepts 2 arg(s), received 1\n" + r.res.command->usageText() + "\n");
  EXPECT_TRUE(hookRan.empty());
  EXPECT_TRUE(r.out.empty());
}

TEST_F(TreeTest, ErrorsAfterTheHookHaveNoUsage) {
  // Required flags are checked after the hook has silenced usage, so only the error line appears,
  // unlike a wrong argument count.
  auto r = exec({"need", "--id", "1"});
  ASSERT_TRUE(r.res.err);
  EXPECT_EQ(r.err, "Error: required flag(s) \"key\" not set\n");
  r = exec({"need"});
  // Missing flags are listed by name, not in the order they were marked.
  EXPECT_EQ(r.res.err.message(), "required flag(s) \"id\", \"key\" not set");
  r = exec({"noargs"});
  EXPECT_EQ(r.err, "Error: boom\n");
  r = exec({"need", "--id=1", "--key", "k"});
  EXPECT_FALSE(r.res.err);
  EXPECT_EQ(ran, "need");
}

TEST_F(TreeTest, UsageFollowsActionErrorWhenNothingSilences) {
  // The same failing action as in the test above, but with the hook leaving usage on, so the usage
  // text follows the message.
  hookSilences = false;
  auto r = exec({"noargs"});
  ASSERT_TRUE(r.res.err);
  EXPECT_EQ(r.err.rfind("Error: boom\nUsage:", 0), 0u) << r.err;
}

TEST_F(TreeTest, HelpSucceedsAndRunsNothing) {
  auto r = exec({"gen", "--help"});
  EXPECT_FALSE(r.res.err);
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(hookRan.empty());
  EXPECT_EQ(r.out, genCmd->helpText());
  // No arguments are given although pair demands two; the request for help is met before the count
  // is checked.
  r = exec({"pair", "-h"});  // help wins over the argument rule
  EXPECT_FALSE(r.res.err);
  EXPECT_EQ(r.out.rfind("two things\n\nUsage:\n  app pair <a> <b> [flags]\n", 0), 0u) << r.out;
  r = exec({});  // a root without an action shows its help
  EXPECT_FALSE(r.res.err);
  EXPECT_EQ(r.out.rfind("App long help.\nSecond line.\n\nUsage:\n", 0), 0u) << r.out;
}

TEST_F(TreeTest, FlagListingLayout) {
  // Flags are sorted by long name, with help added by the parser. Descriptions line up within each
  // section separately, so the global ones start further left. Defaults are shown for 6, "text"
  // and 2m0s, but not for false, an empty string or an empty list.
  EXPECT_EQ(genCmd->usageText(),
            "Usage:\n"
            "  app gen [count] [flags]\n"
            "\n"
            "Flags:\n"
            "  -a, --alpha              alpha mode\n"
            "  -b, --beta               beta mode\n"
            "      --cols strings       columns, comma separated\n"
            "  -h, --help               help for gen\n"
            "  -l, --length int         random letter length (default 6)\n"
            "      --name string        a name (default \"text\")\n"
            "      --tag stringArray    a tag, repeatable\n"
            "      --timeout duration   how long to wait (default 2m0s)\n"
            "\n"
            "Global Flags:\n"
            "      --profile string   profile name\n"
            "  -V, --verbose          talk more\n");
}

TEST_F(TreeTest, GroupListingSortedWithoutHidden) {
  std::string u = root->usageText();
  // The blank line right after pair closes the list, so the text also shows that the parser adds
  // no entry of its own there.
  EXPECT_NE(u.find("Usage:\n  app [command]\n\nAvailable Commands:\n"
                   "  gen         generate things\n"
                   "  group       a group\n"
                   "  need        needs flags\n"
                   "  noargs      takes nothing\n"
                   "  pair        two things\n\n"),
            std::string::npos)
      << u;
  EXPECT_EQ(u.find("secret"), std::string::npos);
  EXPECT_NE(u.find("Use \"app [command] --help\" for more information about a command.\n"), std::string::npos);
  // Hidden commands still run.
  auto r = exec({"secret"});
  EXPECT_FALSE(r.res.err);
  EXPECT_EQ(ran, "secret");
}

TEST_F(TreeTest, UnknownRootWordWithSuggestions) {
  // Swapping two letters costs two edits, which is still near enough for gen to be suggested.
  auto r = exec({"gne"});
  ASSERT_TRUE(r.res.err);
  EXPECT_EQ(r.res.command, root.get());
  EXPECT_EQ(r.err,
            "Error: unknown command \"gne\" for \"app\"\n\nDid you mean this?\n\tgen\n"
            "Run 'app --help' for usage.\n");
  // A known flag after the unknown word does not change the outcome, and with no near name the
  // suggestion block is left out entirely.
  r = exec({"bogus", "--verbose"});
  EXPECT_EQ(r.err, "Error: unknown command \"bogus\" for \"app\"\nRun 'app --help' for usage.\n");
  EXPECT_TRUE(hookRan.empty());
}

TEST_F(TreeTest, SuggestionRule) {
  EXPECT_EQ(root->suggestionsFor("GEN"), std::vector<std::string>{"gen"});
  // Two different reasons meet here: gen is two letters away from "gro", and group begins with it.
  // The result is sorted by name.
  EXPECT_EQ(root->suggestionsFor("gro"), (std::vector<std::string>{"gen", "group"}));  // distance, prefix
  EXPECT_EQ(root->suggestionsFor("noa"), std::vector<std::string>{"noargs"});
  // One letter short of secret, so it would match both by distance and as a prefix if the command
  // were not hidden.
  EXPECT_EQ(root->suggestionsFor("secre"), std::vector<std::string>{});             // hidden
  EXPECT_EQ(root->suggestionsFor("zzzzzz"), std::vector<std::string>{});
}

TEST_F(TreeTest, SubcommandWordsAndFlagsInterleave) {
  // The word p1 must be taken as the value of --profile, not as a command name. Global flags may
  // also stand between a group and its subcommand.
  auto r = exec({"--profile", "p1", "group", "-V", "show", "d"});
  ASSERT_FALSE(r.res.err) << r.err;
  EXPECT_EQ(ran, "app group show");
  EXPECT_EQ(gotArgs, std::vector<std::string>{"d"});
  EXPECT_EQ(r.res.command->getString("profile"), "p1");
  EXPECT_TRUE(r.res.command->getBool("verbose"));
}

// The root has an action only to prove that asking for the version does not run it. The parser
// prints the version text itself, on standard output, for the long and the short form alike.
TEST(CommandTree, VersionFlagPrintsVersion) {
  Command root("tool", "a tool");
  root.version = "1.2.3";
  root.boolFlag("version", "v", false, "show version");
  bool ran = false;
  root.run = [&ran](Command&, const std::vector<std::string>&) -> Error {
    ran = true;
    return Error();
  };
  for (const char* flag : {"--version", "-v"}) {
    std::ostringstream out, err;
    root.setOutput(&out, &err);
    auto r = execute(root, {flag});
    EXPECT_FALSE(r.err);
    EXPECT_EQ(out.str(), "1.2.3\n");
    EXPECT_TRUE(err.str().empty());
  }
  EXPECT_FALSE(ran);
}

// Standard output that cannot take what the run wrote fails the run: help,
// version and a command's own output alike, and the error follows whatever
// the command printed on standard error.
TEST(CommandTree, UnwritableOutputFailsTheRun) {
  // A stream buffer that refuses every byte.
  struct Refusing : std::streambuf {
    // The buffer has no space of its own, so each byte written ends up here, and the end-of-file
    // result puts the stream into a failed state.
    int overflow(int) override { return traits_type::eof(); }
  };
  Command root("tool", "a tool");
  root.version = "1.2.3";
  root.boolFlag("version", "v", false, "show version");
  auto child = std::make_unique<Command>("say", "prints");
  child->run = [](Command& c, const std::vector<std::string>&) -> Error {
    c.err() << "progress\n";
    c.out() << "result\n";
    return Error();
  };
  root.add(std::move(child));
  // One run for each source of output: the version, the help and the command's own text.
  for (std::vector<std::string> args : {std::vector<std::string>{"--version"}, {"--help"}, {"say"}}) {
    Refusing buf;
    // A stream that has failed stays failed, so each pass gets a new one.
    std::ostream out(&buf);
    std::ostringstream err;
    root.setOutput(&out, &err);
    auto r = execute(root, args);
    ASSERT_TRUE(r.err) << args[0];
    EXPECT_EQ(r.err.message().rfind("write standard output: ", 0), 0u) << r.err.message();
    // Usage text does not follow this error even though silenceUsage is not set. For say, the
    // progress line comes first because it was written while the action ran.
    EXPECT_EQ(err.str(), std::string(args[0] == "say" ? "progress\n" : "") + "Error: " + r.err.message() + "\n");
  }
  // A command that failed already keeps its own error.
  auto failing = std::make_unique<Command>("fail", "fails");
  failing->run = [](Command& c, const std::vector<std::string>&) -> Error {
    c.out() << "partial\n";
    return Error::New("own failure");
  };
  root.add(std::move(failing));
  Refusing buf;
  std::ostream out(&buf);
  std::ostringstream err;
  root.setOutput(&out, &err);
  // Without this the usage text would follow the action's error, and the exact comparison below
  // would fail.
  root.silenceUsage = true;
  auto r = execute(root, {"fail"});
  // Both failures happen in this run, the refused output and the returned error; the returned one
  // is reported, and only once.
  EXPECT_EQ(r.err.message(), "own failure");
  EXPECT_EQ(err.str(), "Error: own failure\n");
}

}  // namespace
}  // namespace tv::cli

namespace tv::cli {
namespace {

// "help <words>" shows what "<words> --help" shows; an unknown word fails as
// it would without "help".
TEST_F(TreeTest, HelpWordAsksForACommandsHelp) {
  // Pairs two command lines and compares their output with each other, so the test does not depend
  // on the wording of any help text.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> same;  // the run that prints the same
  };
  const Case cases[] = {
      {{"help", "gen"}, {"gen", "--help"}},
      {{"help", "group", "list"}, {"group", "list", "--help"}},
      {{"help", "group"}, {"group", "--help"}},
      {{"help"}, {"--help"}},
  };
  for (const Case& c : cases) {
    RunOut asked = exec(c.args);
    RunOut same = exec(c.same);
    EXPECT_FALSE(asked.res.err) << c.args.back();
    EXPECT_EQ(asked.out, same.out) << c.args.back();
    EXPECT_FALSE(asked.out.empty());
    // The action of gen must not run merely because its name follows help.
    EXPECT_TRUE(ran.empty());
  }
  RunOut unknown = exec({"help", "nosuch"});
  ASSERT_TRUE(unknown.res.err);
  EXPECT_EQ(unknown.err.rfind("Error: unknown command \"nosuch\" for \"app\"", 0), 0u) << unknown.err;
}

// A command that runs out of memory (or throws anything else) fails the run
// with a message instead of ending the process.
TEST(CommandTree, ExceptionsBecomeFailures) {
  Command root("tool", "a tool");
  auto oom = std::make_unique<Command>("oom", "runs out of memory");
  oom->run = [](Command&, const std::vector<std::string>&) -> Error { throw std::bad_alloc(); };
  root.add(std::move(oom));
  auto odd = std::make_unique<Command>("odd", "throws");
  odd->run = [](Command&, const std::vector<std::string>&) -> Error { throw std::runtime_error("odd state"); };
  root.add(std::move(odd));
  // Running out of memory has a fixed message, while another exception has its own text put after
  // "internal error: ".
  for (auto [word, msg] : {std::pair<std::string, std::string>{"oom", "out of memory"},
                           {"odd", "internal error: odd state"}}) {
    std::ostringstream out, err;
    root.setOutput(&out, &err);
    auto r = execute(root, {word});
    ASSERT_TRUE(r.err) << word;
    EXPECT_EQ(r.err.message(), msg);
    // Just the one line is expected, without usage text, although nothing here silences it.
    EXPECT_EQ(err.str(), "Error: " + msg + "\n");
  }
}

}  // namespace
}  // namespace tv::cli
