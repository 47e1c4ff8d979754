// The identifier generators' wiring: their use lines, helps and flags, and
// the output stream handed to the runs.
#include "commands/commands.h"
#include "commands/common/args.h"
#include "commands/genid/genid.h"

namespace tv::commands {

namespace {

// The optional count argument at `index`.
std::optional<std::string> countArg(const std::vector<std::string>& args, size_t index) {
  // An index past the end gives nullopt, which parseCount turns into 1. An argument typed as "" is
  // still passed on as text, and parseCount refuses it.
  if (index >= args.size()) return std::nullopt;
  return args[index];
}

}  // namespace

CommandPtr GenIDCmd() {
  auto cmd = std::make_unique<cli::Command>("genid [count]", "Generate random resource IDs (24-char UUID format)");
  cmd->longHelp =
      "Generate one or more random resource IDs compatible with the BI system.\n"
      "Each ID is 24 characters and matches ^[a-z][0-9a-f]{23}$:\n"
      "one lowercase letter prefix followed by 23 lowercase hexadecimal characters.\n"
      "Use these IDs in .setId() calls for cards, selectors, and pages.";
  // The count stays text in this wiring: parseCount inside the run does the checking and words the
  // error, so a bad count fails before any ID is printed.
  cmd->args = cli::MaximumNArgs(1);
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    GenIDOptions opts;
    opts.count = countArg(args, 0);
    // GenIDDeps holds a reference to the stream, not a copy; the temporary lasts until RunGenID
    // returns, which is all the run needs.
    return RunGenID(opts, GenIDDeps{c.out()});
  };
  return cmd;
}

CommandPtr GenAlphaIDCmd() {
  auto cmd = std::make_unique<cli::Command>("gen-alpha-id [count]",
                                            "Generate IDs containing only uppercase and lowercase letters");
  cmd->longHelp =
      "Generate one or more random IDs containing only ASCII letters (A-Z and a-z).\n"
      "Count is optional and defaults to 1. Length defaults to 10 and can be changed\n"
      "with --length, for example: tarnvue gen-alpha-id --length 5.";
  cmd->args = cli::MaximumNArgs(1);
  // This default decides on the command line, because run overwrites GenAlphaIDOptions::length
  // with the flag's value. The 10 in the struct and in the help must change with it.
  cmd->intFlag("length", "", 10, "number of letters in each generated ID");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    GenAlphaIDOptions opts;
    opts.count = countArg(args, 0);
    // Passed on unchecked: RunGenAlphaID refuses 0 or 4097 with an error instead of adjusting it.
    opts.length = c.getInt("length");
    return RunGenAlphaID(opts, GenIDDeps{c.out()});
  };
  return cmd;
}

CommandPtr GenLayoutIDCmd() {
  auto cmd = std::make_unique<cli::Command>("gen-layout-id <prefix> [count]", "Generate a layout component ID");
  cmd->longHelp =
      "Generate a layout component ID such as tab_AbCdEf, panel_AbCdEf, areaTitle_AbCdEf, cardGroup_AbCdEf, or "
      "selGroup_AbCdEf.\n"
      "The prefix is required. Count is optional and defaults to 1, matching genid.\n"
      "Length controls only the random letters after the underscore, defaults to 6,\n"
      "and is clamped to 6-10.";
  // The prefix comes first, so the count moves to index 1. "tab 3" prints three IDs that start
  // with tab_, while "3" alone is taken as a prefix and prints one ID.
  cmd->args = cli::RangeArgs(1, 2);
  cmd->intFlag("length", "", 6, "random letter length after the underscore (clamped to 6-10)");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    GenLayoutIDOptions opts;
    opts.prefix = argAt(args, 0);
    opts.count = countArg(args, 1);
    // Unlike gen-alpha-id, a length out of range is no error here: RunGenLayoutID turns 3 into 6
    // and 20 into 10.
    opts.length = c.getInt("length");
    return RunGenLayoutID(opts, GenIDDeps{c.out()});
  };
  return cmd;
}

}  // namespace tv::commands
