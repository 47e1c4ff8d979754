// The command tree: nested commands with use lines, helps, flags, argument
// rules, a persistent pre-run hook, help output and near-name suggestions.
// Every command of the tool is a Command; nothing else parses argv.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/format.h"

namespace tv::cli {

class Command;

// The action of a command: the arguments left after flags are parsed.
using Action = std::function<Error(Command& cmd, const std::vector<std::string>& args)>;
// An argument-count rule, checked before the pre-run hook.
using ArgsRule = std::function<Error(Command& cmd, const std::vector<std::string>& args)>;

// Argument rules and their messages:
//   NoArgs         "unknown command %q for %q" (like a group) when given any
//   ExactArgs(n)   "accepts %d arg(s), received %d"
//   MaximumNArgs   "accepts at most %d arg(s), received %d"
//   MinimumNArgs   "requires at least %d arg(s), only received %d"
//   RangeArgs      "accepts between %d and %d arg(s), received %d"
ArgsRule NoArgs();
ArgsRule ArbitraryArgs();
ArgsRule ExactArgs(int n);
ArgsRule MaximumNArgs(int n);
ArgsRule MinimumNArgs(int n);
ArgsRule RangeArgs(int min, int max);

enum class FlagKind {
  Bool,         // --x, --x=true|false
  String,       // --x v, --x=v
  Int,          // decimal integer
  Duration,     // 2m0s syntax
  StringArray,  // repeatable: each use adds one value (commas kept)
  StringSlice,  // comma-separated list; repeated uses append
};

struct Flag {
  std::string name;        // long name without dashes
  std::string shorthand;   // one letter or empty
  FlagKind kind = FlagKind::String;
  std::string usage;
  std::string defValue;    // default, in the text form help shows (e.g. "2m0s", "10", "false")
  bool hidden = false;
  bool required = false;
  bool persistent = false; // inherited by every command below
  // Parsed state.
  bool changed = false;
  std::vector<std::string> values;  // raw values in order of appearance
  std::vector<std::string> defValues;  // default list of StringArray/StringSlice flags
};

class Command {
 public:
  Command() = default;
  Command(std::string use, std::string shortHelp) : use(std::move(use)), shortHelp(std::move(shortHelp)) {}
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // ---- declaration -------------------------------------------------------------
  std::string use;          // "gen-layout-id <prefix> [count]"; the first word is the name
  std::string shortHelp;
  std::string longHelp;
  std::string example;
  std::vector<std::string> aliases;
  bool hidden = false;
  std::string version;      // root only: enables --version output
  ArgsRule args;            // absent: any arguments (groups get the unknown-command rule)
  Action run;               // absent for groups
  Action persistentPreRun;  // runs before the action of this command or any below it
  bool silenceUsage = false;   // no usage text after an error (set on the root by the hook)

  // Attaches `child` below this command and returns the child.
  Command& add(std::unique_ptr<Command> child);

  // Flag declarations; they return the flag so callers can mark it hidden,
  // required or persistent.
  Flag& boolFlag(const std::string& name, const std::string& shorthand, bool def, const std::string& usage);
  Flag& stringFlag(const std::string& name, const std::string& shorthand, const std::string& def,
                   const std::string& usage);
  Flag& intFlag(const std::string& name, const std::string& shorthand, int64_t def, const std::string& usage);
  Flag& durationFlag(const std::string& name, const std::string& shorthand, Duration def,
                     const std::string& usage);
  Flag& stringArrayFlag(const std::string& name, const std::string& shorthand, const std::string& usage);
  Flag& stringSliceFlag(const std::string& name, const std::string& shorthand,
                        const std::vector<std::string>& def, const std::string& usage);
  void markRequired(const std::string& name);

  // ---- parsed values (valid inside the action) ------------------------------------
  // Lookups search this command's flags, then the persistent flags of its
  // parents. Asking for an undeclared flag is a programming error.
  bool getBool(const std::string& name) const;
  std::string getString(const std::string& name) const;
  int64_t getInt(const std::string& name) const;
  Duration getDuration(const std::string& name) const;
  std::vector<std::string> getStringArray(const std::string& name) const;
  std::vector<std::string> getStringSlice(const std::string& name) const;
  bool changed(const std::string& name) const;
  const Flag* findFlag(const std::string& name) const;

  // ---- tree -----------------------------------------------------------------------
  std::string name() const;         // first word of `use`
  std::string commandPath() const;  // "tarnvue page save-as"
  Command* parent() const { return parent_; }
  Command& root();
  const std::vector<std::unique_ptr<Command>>& children() const { return children_; }
  bool hasChildren() const { return !children_.empty(); }
  Command* findChild(const std::string& name) const;  // by name or alias
  // Near names of `typed` among the visible children (prefix or small edit distance).
  std::vector<std::string> suggestionsFor(const std::string& typed) const;

  // ---- output ---------------------------------------------------------------------
  std::string usageText() const;  // the "Usage:" block with commands and flags
  std::string helpText() const;   // long (or short) help, a blank line, usage text
  std::ostream& out() const;      // standard output of the run (the root's)
  std::ostream& err() const;      // standard error of the run (the root's)
  void setOutput(std::ostream* out, std::ostream* err);  // root only; tests

 private:
  friend struct Executor;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<std::unique_ptr<Flag>> flags_;
  Command* parent_ = nullptr;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  mutable std::unique_ptr<Flag> helpFlag_;  // the implicit -h/--help, made on first use
};

// The outcome of one command line.
struct ExecuteResult {
  Command* command = nullptr;  // the command the parser found (absent when none)
  Error err;                   // the failure, already printed as "Error: ..." on err()
};

// Finds the command for `args` (the process arguments without the program
// name), parses its flags, checks the argument rule, runs the persistent
// pre-run hook and the action, and prints help, version, errors and usage as
// the tree asks.
// Standard output is flushed at the end: when what was written to it could
// not be written, the run fails with "write standard output: <reason>"
// (files::outputFailure).
// "help <words>" at a root without a child of that name shows the help of
// the command the words name, as "<words> --help" does. A run that runs out
// of memory fails with "out of memory" (any other exception as "internal
// error: <what>") instead of ending the process.
ExecuteResult execute(Command& root, const std::vector<std::string>& args);

}  // namespace tv::cli
