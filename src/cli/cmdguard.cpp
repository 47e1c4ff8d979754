// The default action of command groups.
#include "cli/cmdguard.h"

#include <algorithm>
#include <ostream>

namespace tv::cmdguard {

namespace {

// Default action that RejectUnknownSubcommands installs on command groups. No arguments means help
// and success; otherwise the first argument is refused as an unknown subcommand, with near names
// from suggestionsFor listed one per line.
Error groupAction(cli::Command& cmd, const std::vector<std::string>& args) {
  if (args.empty()) {
    cmd.out() << cmd.helpText();
    return Error();
  }
  std::string msg = tv::sprintf("unknown command %q for %q", args[0], cmd.commandPath());
  auto suggestions = cmd.suggestionsFor(args[0]);
  if (!suggestions.empty()) {
    std::string list;
    for (size_t i = 0; i < suggestions.size(); ++i) {
      if (i > 0) list += "\n\t";
      list += suggestions[i];
    }
    msg += tv::sprintf("\n\nDid you mean this?\n\t%s", list);
  }
  return tv::errorf("%s\nRun '%s --help' for usage.", msg, cmd.commandPath());
}

}  // namespace

void RejectUnknownSubcommands(cli::Command& cmd) {
  std::vector<cli::Command*> kids;
  for (const auto& ch : cmd.children()) kids.push_back(ch.get());
  std::stable_sort(kids.begin(), kids.end(),
                   [](const cli::Command* a, const cli::Command* b) { return a->name() < b->name(); });
  // The recursion visits every command, including those that keep their own action.
  for (cli::Command* ch : kids) RejectUnknownSubcommands(*ch);
  // An action already set is kept, and a leaf without one stays without one.
  if (cmd.hasChildren() && !cmd.run) cmd.run = groupAction;
}

}  // namespace tv::cmdguard
