// The command tree and its parser: finding the command for a command line,
// flag parsing, argument rules, the pre-run hook, help and usage output and
// near-name suggestions.
#include "cli/command.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <sstream>

#include "base/files/fsutil.h"
#include "base/files/standard_output.h"
#include "base/strutil.h"

namespace tv::cli {

namespace {

// Works on its own copy, so the caller's text is untouched. usageText uses it to drop the final
// newline of a flag listing before adding its own blank lines.
std::string trimRight(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}


// Decimal integer with an optional sign. Returns an empty text on success,
// else the reason.
std::string parseInt64(const std::string& s, int64_t& out) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  // Catches both the empty text and a lone sign, which have no digits.
  if (i == s.size()) return "not an integer";
  // The negative side reaches one further than the positive: -9223372036854775808 is accepted,
  // +9223372036854775808 is not.
  uint64_t limit = neg ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                       : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return "not an integer";
    uint64_t d = uint64_t(c - '0');
    // Tested before multiplying, so v never wraps. With the positive limit 9223372036854775807 and
    // v = 922337203685477580, the digit 7 still fits, while 8 makes the right side
    // 922337203685477579 and is refused.
    if (v > (limit - d) / 10) return "integer out of range";
    v = v * 10 + d;
  }
  // The negation is done unsigned because the smallest int64_t has no positive counterpart. out is
  // written only on success, so a caller's preset value survives a failure.
  out = neg ? int64_t(0 - v) : int64_t(v);
  return "";
}

// Comma-separated values; double-quoted fields may hold commas.
Result<std::vector<std::string>> splitCSV(const std::string& s) {
  std::vector<std::string> out;
  // An empty text is an empty list, not a list holding one empty item.
  if (s.empty()) return out;
  std::string cur;
  size_t i = 0;
  while (true) {
    cur.clear();
    // Quoting starts only at the first character of a field; in a"b the quote is kept as ordinary
    // text.
    if (i < s.size() && s[i] == '"') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        if (s[i] == '"') {
          // A doubled quote inside a quoted field stands for one quote: "a""b" yields a"b.
          if (i + 1 < s.size() && s[i + 1] == '"') {
            cur += '"';
            i += 2;
            continue;
          }
          closed = true;
          ++i;
          break;
        }
        cur += s[i++];
      }
      // After the closing quote only a comma or the end may follow, so "a"b is refused, as is a
      // field whose quote never closes.
      if (!closed || (i < s.size() && s[i] != ',')) return Error::New("bad quoting in list value");
    } else {
      while (i < s.size() && s[i] != ',') cur += s[i++];
    }
    out.push_back(cur);
    if (i >= s.size()) break;
    ++i;  // the comma
    // A trailing comma yields an empty last item: a, gives a and an empty text.
    if (i == s.size()) {
      out.emplace_back();
      break;
    }
  }
  return out;
}

// Text for the help output only, as the values are joined without quoting. The list itself is kept
// in defValues.
std::string listDefault(const std::vector<std::string>& values) { return "[" + strutil::join(values, ",") + "]"; }

// The value name that flagUsages prints after a flag whose usage text has no backquoted word.
const char* typeName(FlagKind k) {
  switch (k) {
    case FlagKind::Bool: return "bool";
    case FlagKind::String: return "string";
    case FlagKind::Int: return "int";
    case FlagKind::Duration: return "duration";
    case FlagKind::StringArray: return "stringArray";
    case FlagKind::StringSlice: return "strings";
  }
  return "";
}

// Tells flagUsages when to leave out the "(default ...)" note. It compares texts, so it depends on
// how the declaring methods write defaults, such as "false" for Bool and "[]" for an empty list.
bool defaultIsZero(const Flag& f) {
  switch (f.kind) {
    case FlagKind::Bool: return f.defValue == "false" || f.defValue.empty();
    case FlagKind::String: return f.defValue.empty();
    case FlagKind::Int: return f.defValue == "0" || f.defValue.empty();
    case FlagKind::Duration: return f.defValue == "0" || f.defValue == "0s" || f.defValue.empty();
    case FlagKind::StringArray:
    case FlagKind::StringSlice: return f.defValue == "[]" || f.defValue.empty();
  }
  return true;
}

std::string flagDisplayName(const Flag& f) {
  if (!f.shorthand.empty()) return "-" + f.shorthand + ", --" + f.name;
  return "--" + f.name;
}

// The lines of a flag listing, aligned like the usual help layout.
std::string flagUsages(const std::vector<const Flag*>& flags) {
  struct Line {
    std::string head, usage;
  };
  std::vector<Line> lines;
  size_t maxlen = 0;
  for (const Flag* f : flags) {
    // The six leading spaces take the place of "  -x, ", so long names line up whether or not a
    // flag has a shorthand.
    std::string head = f->shorthand.empty() ? "      --" + f->name : "  -" + f->shorthand + ", --" + f->name;
    std::string usage = f->usage;
    std::string varname = f->kind == FlagKind::Bool ? "" : typeName(f->kind);
    // A `word` in backquotes names the value.
    size_t a = usage.find('`');
    if (a != std::string::npos) {
      size_t b = usage.find('`', a + 1);
      // A single unmatched backquote leaves both the usage text and the type name as they are.
      if (b != std::string::npos) {
        varname = usage.substr(a + 1, b - a - 1);
        // The backquotes are dropped and the word stays: "write to `file`" gives the value name
        // file and the text "write to file".
        usage = usage.substr(0, a) + varname + usage.substr(b + 1);
      }
    }
    if (!varname.empty()) head += " " + varname;
    maxlen = std::max(maxlen, head.size());
    if (!defaultIsZero(*f)) {
      if (f->kind == FlagKind::String) {
        usage += " (default " + tv::quote(f->defValue) + ")";
      } else {
        usage += " (default " + f->defValue + ")";
      }
    }
    lines.push_back({head, usage});
  }
  std::string out;
  // A second pass is needed because the column width is known only once every head has been
  // measured.
  for (const Line& l : lines) {
    std::string usage;
    // Usage text starts at column maxlen + 3: the padded head, two spaces and one more.
    // Continuation lines get the same indent, so with maxlen 20 they start after 23 spaces.
    std::string indent = "\n" + std::string(maxlen + 3, ' ');
    for (char c : l.usage) {
      if (c == '\n') {
        usage += indent;
      } else {
        usage += c;
      }
    }
    out += l.head + "  " + std::string(maxlen - l.head.size(), ' ') + " " + usage + "\n";
  }
  return out;
}

// Edit distance counted in bytes, keeping two rows of the table instead of all of it. A swap of
// neighbouring letters costs two: stauts to status is 2, which suggestionsFor still accepts.
size_t levenshtein(const std::string& s, const std::string& t) {
  std::vector<size_t> prev(t.size() + 1), cur(t.size() + 1);
  for (size_t j = 0; j <= t.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= s.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= t.size(); ++j) {
      size_t cost = s[i - 1] == t[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    // After the swap prev holds the row just finished, which is why the result is read from prev.
    // With an empty s no row is computed and the result is the length of t.
    std::swap(prev, cur);
  }
  return prev[t.size()];
}

// Decides what help and suggestions show. Hiding a command also hides it as a reason to show its
// parent; a group without an action counts only if something below it is available.
bool isAvailable(const Command& c) {
  if (c.hidden) return false;
  if (c.run) return true;
  for (const auto& ch : c.children()) {
    if (isAvailable(*ch)) return true;
  }
  return false;
}

// Looks only at the children, so unlike isAvailable it ignores the command's own action and hidden
// mark.
bool hasAvailableChildren(const Command& c) {
  for (const auto& ch : c.children()) {
    if (isAvailable(*ch)) return true;
  }
  return false;
}

// Sorts a list of pointers and leaves the declaration order in the command alone, which findChild
// depends on for its first match.
std::vector<const Command*> sortedChildren(const Command& c) {
  std::vector<const Command*> out;
  for (const auto& ch : c.children()) out.push_back(ch.get());
  std::stable_sort(out.begin(), out.end(),
                   [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return out;
}

// -5 and -.5 qualify; a lone dash, -. and -x do not. isPositional uses this to let negative
// numbers through as arguments.
bool looksLikeNegativeNumber(const std::string& s) {
  return s.size() >= 2 && s[0] == '-' &&
         (std::isdigit(static_cast<unsigned char>(s[1])) ||
          (s[1] == '.' && s.size() >= 3 && std::isdigit(static_cast<unsigned char>(s[2]))));
}

// Asking for a flag that was never declared, or through a getter of another kind, is a mistake in
// the program and not in the user's input, so the process is aborted instead of returning an
// Error.
[[noreturn]] void undeclared(const Command& c, const std::string& name) {
  std::fprintf(stderr, "tarnvue: flag %s is not declared on %s\n", name.c_str(), c.commandPath().c_str());
  std::abort();
}

}  // namespace

// ---- argument rules ------------------------------------------------------------

ArgsRule NoArgs() {
  // The wording speaks of an unknown command because the first extra word is reported as a
  // mistyped subcommand.
  return [](Command& cmd, const std::vector<std::string>& args) -> Error {
    if (!args.empty()) return tv::errorf("unknown command %q for %q", args[0], cmd.commandPath());
    return Error();
  };
}

ArgsRule ArbitraryArgs() {
  return [](Command&, const std::vector<std::string>&) -> Error { return Error(); };
}

ArgsRule ExactArgs(int n) {
  // n is captured by value, so the rule stays valid after ExactArgs has returned.
  return [n](Command&, const std::vector<std::string>& args) -> Error {
    if (int(args.size()) != n) return tv::errorf("accepts %d arg(s), received %d", n, int(args.size()));
    return Error();
  };
}

ArgsRule MaximumNArgs(int n) {
  return [n](Command&, const std::vector<std::string>& args) -> Error {
    if (int(args.size()) > n) return tv::errorf("accepts at most %d arg(s), received %d", n, int(args.size()));
    return Error();
  };
}

ArgsRule MinimumNArgs(int n) {
  return [n](Command&, const std::vector<std::string>& args) -> Error {
    if (int(args.size()) < n) {
      return tv::errorf("requires at least %d arg(s), only received %d", n, int(args.size()));
    }
    return Error();
  };
}

ArgsRule RangeArgs(int min, int max) {
  // Both bounds are inclusive.
  return [min, max](Command&, const std::vector<std::string>& args) -> Error {
    int n = int(args.size());
    if (n < min || n > max) return tv::errorf("accepts between %d and %d arg(s), received %d", min, max, n);
    return Error();
  };
}

// ---- the parser ------------------------------------------------------------------

struct Executor {
  // The implicit help flag of a command; -h unless a declared flag took it.
  static Flag* helpFlag(const Command& c) {
    // Built on first use and then kept with the command, so later calls return the same object and
    // a parsed --help is seen by findFlag. The choice of shorthand is made at that moment; flags
    // should be declared before the first lookup.
    if (!c.helpFlag_) {
      auto f = std::make_unique<Flag>();
      f->name = "help";
      f->kind = FlagKind::Bool;
      f->usage = "help for " + c.name();
      f->defValue = "false";
      bool shortTaken = false;
      for (const Command* p = &c; p != nullptr; p = p->parent_) {
        for (const auto& g : p->flags_) {
          // On the command itself any flag can take -h, but on an ancestor only a persistent one,
          // as others are not visible here.
          if ((p == &c || g->persistent) && g->shorthand == "h") shortTaken = true;
        }
      }
      if (!shortTaken) f->shorthand = "h";
      c.helpFlag_ = std::move(f);
    }
    return c.helpFlag_.get();
  }

  // A declared help flag replaces the implicit one in localFlags, so a set never holds both.
  static bool declaresHelp(const Command& c) {
    for (const auto& f : c.flags_) {
      if (f->name == "help") return true;
    }
    return false;
  }

  // Flags declared on the command itself (plus the implicit help flag).
  static std::vector<Flag*> localFlags(const Command& c) {
    std::vector<Flag*> out;
    for (const auto& f : c.flags_) out.push_back(f.get());
    if (!declaresHelp(c)) out.push_back(helpFlag(c));
    return out;
  }

  // Persistent flags of the ancestors that the command does not shadow.
  static std::vector<Flag*> inheritedFlags(const Command& c) {
    std::vector<Flag*> out;
    std::set<std::string> seen;
    // Seeding with the command's own names makes a local flag shadow a persistent flag of the same
    // name further up.
    for (const auto& f : c.flags_) seen.insert(f->name);
    // Help is never inherited: each command answers with its own flag, declared or implicit.
    seen.insert("help");
    for (const Command* p = c.parent_; p != nullptr; p = p->parent_) {
      for (const auto& f : p->flags_) {
        // insert reports true only for a name not seen before. The walk goes upwards, so the
        // nearest ancestor wins.
        if (f->persistent && seen.insert(f->name).second) out.push_back(f.get());
      }
    }
    return out;
  }

  // Local flags come first, and the lookups return the first match. A command's own shorthand
  // therefore wins over the same letter on an inherited flag.
  static std::vector<Flag*> flagSet(const Command& c) {
    auto out = localFlags(c);
    auto inh = inheritedFlags(c);
    out.insert(out.end(), inh.begin(), inh.end());
    return out;
  }

  static Flag* byName(const std::vector<Flag*>& set, const std::string& name) {
    for (Flag* f : set) {
      if (f->name == name) return f;
    }
    return nullptr;
  }

  static Flag* byShort(const std::vector<Flag*>& set, char c) {
    for (Flag* f : set) {
      // The length test skips flags without a shorthand.
      if (f->shorthand.size() == 1 && f->shorthand[0] == c) return f;
    }
    return nullptr;
  }

  // A lone dash is positional. -5 is too, unless some flag in the set has the shorthand 5. The
  // word -- counts as non-positional here, so callers must test for it first.
  static bool isPositional(const std::string& s, const std::vector<Flag*>& set) {
    if (s.size() < 2 || s[0] != '-') return true;
    if (looksLikeNegativeNumber(s) && byShort(set, s[1]) == nullptr) return true;
    return false;
  }

  // How many following words a flag word consumes while the command is being
  // found (0 or 1).
  static int valueWordsOf(const std::string& s, const std::vector<Flag*>& set) {
    // Has to agree with parseFlags on which words are values, or the command search would read a
    // value as a command name. --out file consumes one word, --out=file none, and an unknown flag
    // none.
    if (s.rfind("--", 0) == 0) {
      if (s.find('=') != std::string::npos) return 0;
      Flag* f = byName(set, s.substr(2));
      return (f != nullptr && f->kind != FlagKind::Bool) ? 1 : 0;
    }
    for (size_t i = 1; i < s.size(); ++i) {
      Flag* f = byShort(set, s[i]);
      if (f == nullptr) return 0;
      // A flag that takes a value uses the rest of its own word if there is any: -ofile consumes
      // nothing more, -o consumes the next word. In -vo with a Bool v, the loop passes v and then
      // decides on o.
      if (f->kind != FlagKind::Bool) return i + 1 == s.size() ? 1 : 0;
      // In -v=false everything after the letter is the value of v, not further shorthands.
      if (i + 1 < s.size() && s[i + 1] == '=') return 0;
    }
    return 0;
  }

  // Checks the value but stores its raw text; the getters parse it again. Values are appended, so
  // for single-valued kinds the last one given wins, while list kinds collect them all. A refused
  // value leaves the flag unchanged.
  static Error setValue(Flag& f, const std::string& value) {
    std::string why;
    switch (f.kind) {
      case FlagKind::Bool: {
        bool b = false;
        if (!strutil::parseBool(value, b)) why = "not a boolean (true or false)";
        break;
      }
      case FlagKind::Int: {
        int64_t v = 0;
        why = parseInt64(value, v);
        break;
      }
      case FlagKind::Duration: {
        auto d = tv::parseDuration(value);
        if (!d.ok()) why = d.error().message();
        break;
      }
      case FlagKind::StringSlice: {
        auto items = splitCSV(value);
        if (!items.ok()) why = items.error().message();
        break;
      }
      case FlagKind::String:
      case FlagKind::StringArray: break;
    }
    if (!why.empty()) {
      return tv::errorf("invalid argument %q for %q flag: %s", value, flagDisplayName(f), why);
    }
    f.changed = true;
    f.values.push_back(value);
    return Error();
  }

  static Error parseFlags(Command& c, const std::vector<std::string>& args, std::vector<std::string>& positional) {
    auto set = flagSet(c);
    // The flags live in the command tree, so values from an earlier run must be cleared before
    // parsing again.
    for (Flag* f : set) {
      f->changed = false;
      f->values.clear();
    }
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& s = args[i];
      if (s == "--") {
        // Everything after -- is positional, even words that begin with a dash; the -- itself is
        // dropped.
        positional.insert(positional.end(), args.begin() + i + 1, args.end());
        return Error();
      }
      if (isPositional(s, set)) {
        positional.push_back(s);
        continue;
      }
      if (s.rfind("--", 0) == 0) {
        std::string body = s.substr(2);
        size_t eq = body.find('=');
        std::string name = eq == std::string::npos ? body : body.substr(0, eq);
        Flag* f = byName(set, name);
        // The test for an empty name refuses input such as --=x.
        if (f == nullptr || name.empty()) return tv::errorf("unknown flag: --%s", name);
        if (eq != std::string::npos) {
          if (Error e = setValue(*f, body.substr(eq + 1))) return e;
        } else if (f->kind == FlagKind::Bool) {
          if (Error e = setValue(*f, "true")) return e;
        } else if (i + 1 < args.size()) {
          // The next word is taken as it stands, even if it looks like a flag: --name --force sets
          // name to "--force".
          if (Error e = setValue(*f, args[++i])) return e;
        } else {
          return tv::errorf("flag needs an argument: %s", s);
        }
        continue;
      }
      // One or more shorthand letters.
      std::string shorts = s.substr(1);
      for (size_t k = 0; k < shorts.size(); ++k) {
        char ch = shorts[k];
        Flag* f = byShort(set, ch);
        if (f == nullptr) {
          return tv::errorf("unknown shorthand flag: %s in -%s", std::string("'") + ch + "'", shorts);
        }
        // What follows the letter is either more shorthands or a value, depending on the kind.
        // With a Bool v and a String o, -vofile sets v to true and o to "file".
        std::string rest = shorts.substr(k + 1);
        if (f->kind == FlagKind::Bool) {
          if (!rest.empty() && rest[0] == '=') {
            if (Error e = setValue(*f, rest.substr(1))) return e;
            break;
          }
          if (Error e = setValue(*f, "true")) return e;
          continue;
        }
        if (!rest.empty()) {
          // One leading equals sign is dropped, so -o=file and -ofile mean the same.
          if (rest[0] == '=') rest = rest.substr(1);
          if (Error e = setValue(*f, rest)) return e;
        } else if (i + 1 < args.size()) {
          if (Error e = setValue(*f, args[++i])) return e;
        } else {
          return tv::errorf("flag needs an argument: %s in -%s", std::string("'") + ch + "'", shorts);
        }
        // The value has used up the rest of the word, so no letters remain to be read.
        break;
      }
    }
    return Error();
  }

  // If the error carries a ToldAlone, only that message is printed, while the caller still
  // receives the whole error in the result. The usage text is left out when either the command or
  // the root asks for silence.
  static void printError(Command& root, Command& cmd, const Error& err) {
    // A message may carry texts of the server or the sibling client: their
    // control characters are shown, never sent to the terminal.
    const ToldAlone* alone = err.as<ToldAlone>();
    cmd.err() << "Error: " << strutil::escapeControls(alone != nullptr ? alone->message : err.message(), true) << "\n";
    if (!cmd.silenceUsage && !root.silenceUsage) cmd.err() << cmd.usageText() << "\n";
  }

  // Stages run in a fixed order and the first failure ends the run: find the command, parse flags,
  // answer help or version, check arguments, pre-run hook, required flags, action. Help comes
  // before the argument rule and the required flags so that it works on an otherwise incomplete
  // command line.
  static ExecuteResult run(Command& root, const std::vector<std::string>& args) {
    // Find the command: walk the first non-flag words through the children.
    std::vector<bool> consumed(args.size(), false);
    Command* cur = &root;
    std::string strayWord;
    bool hasStray = false;
    while (true) {
      // Rebuilt at every level because the flags visible there decide which words are flag values.
      auto set = flagSet(*cur);
      Command* next = nullptr;
      for (size_t i = 0; i < args.size(); ++i) {
        if (consumed[i]) continue;
        const std::string& s = args[i];
        if (s == "--") break;
        if (!isPositional(s, set)) {
          // Skips the value of a flag so that it is not looked up as a command. If --profile takes
          // a value, --profile build deploy looks up deploy, not build.
          i += size_t(valueWordsOf(s, set));
          continue;
        }
        next = cur->findChild(s);
        if (next != nullptr) {
          consumed[i] = true;
        } else {
          strayWord = s;
          hasStray = true;
        }
        // Only the first remaining positional word may name a child. If it does not, the search
        // ends there and later words stay arguments, even if they match a command name.
        break;
      }
      if (next == nullptr) break;
      cur = next;
    }
    ExecuteResult res;
    res.command = cur;

    // A root with children and no argument rule takes no stray words.
    if (cur == &root && !cur->args && cur->hasChildren() && hasStray) {
      std::string msg = tv::sprintf("unknown command %q for %q", strayWord, root.commandPath());
      auto sugg = root.suggestionsFor(strayWord);
      if (!sugg.empty()) msg += "\n\nDid you mean this?\n\t" + strutil::join(sugg, "\n\t");
      res.err = Error::New(msg);
      root.err() << "Error: " << msg << "\n";
      root.err() << "Run '" << root.commandPath() << " --help' for usage.\n";
      return res;
    }

    // Only the command words are removed. Flags written before a command name stay and are parsed
    // against the command that was found, so they must be its own or inherited.
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
      if (!consumed[i]) rest.push_back(args[i]);
    }
    std::vector<std::string> positional;
    if (Error e = parseFlags(*cur, rest, positional)) {
      res.err = e;
      printError(root, *cur, e);
      return res;
    }

    const Flag* help = cur->findFlag("help");
    // The kind is checked first because getBool aborts on a flag of another kind, which a command
    // may have declared under the name help.
    if (help != nullptr && help->kind == FlagKind::Bool && cur->getBool("help")) {
      cur->out() << cur->helpText();
      return res;
    }
    // A command takes part only if it has a version text and can see a flag of that name; getBool
    // would abort on an undeclared one.
    if (!cur->version.empty() && cur->findFlag("version") != nullptr && cur->getBool("version")) {
      cur->out() << cur->version << "\n";
      return res;
    }
    // Showing help for a command without an action counts as success, as res.err stays empty.
    if (!cur->run) {
      cur->out() << cur->helpText();
      return res;
    }

    ArgsRule rule = cur->args ? cur->args : ArbitraryArgs();
    if (Error e = rule(*cur, positional)) {
      res.err = e;
      printError(root, *cur, e);
      return res;
    }

    // Only the nearest hook runs, starting with the command itself. A command that sets its own
    // hook therefore replaces that of its ancestors and must do their work itself if it is needed.
    // The hook receives the command being run, not the one that declares it.
    for (Command* p = cur; p != nullptr; p = p->parent_) {
      if (p->persistentPreRun) {
        if (Error e = p->persistentPreRun(*cur, positional)) {
          res.err = e;
          printError(root, *cur, e);
          return res;
        }
        break;
      }
    }

    std::vector<std::string> missing;
    auto set = flagSet(*cur);
    // Sorting makes the list of missing flags independent of declaration order.
    std::sort(set.begin(), set.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
    for (const Flag* f : set) {
      // Tested after the pre-run hook, so a hook cannot count on required flags being set. A flag
      // given with its default value does count as set.
      if (f->required && !f->changed) missing.push_back(f->name);
    }
    if (!missing.empty()) {
      // The separator closes and reopens the quotes, so two missing flags a and b read "a", "b".
      res.err = tv::errorf("required flag(s) \"%s\" not set", strutil::join(missing, "\", \""));
      printError(root, *cur, res.err);
      return res;
    }

    if (Error e = cur->run(*cur, positional)) {
      res.err = e;
      printError(root, *cur, e);
    }
    return res;
  }
};

// ---- declaration ------------------------------------------------------------------

Command& Command::add(std::unique_ptr<Command> child) {
  // The child keeps a plain pointer to its parent, so a command must stay at its address once it
  // has children. The returned reference stays valid when more children are added, because each
  // child is a separate heap object owned by its parent.
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

namespace {
// Shared by all the declaring methods. Every default is kept as text, which the help output prints
// and the scalar getters parse. The returned reference survives later declarations, since the
// vector moves only the owning pointers.
Flag& addFlag(std::vector<std::unique_ptr<Flag>>& flags, const std::string& name, const std::string& shorthand,
              FlagKind kind, std::string def, const std::string& usage) {
  auto f = std::make_unique<Flag>();
  f->name = name;
  f->shorthand = shorthand;
  f->kind = kind;
  f->usage = usage;
  f->defValue = std::move(def);
  flags.push_back(std::move(f));
  return *flags.back();
}
}  // namespace

Flag& Command::boolFlag(const std::string& name, const std::string& shorthand, bool def, const std::string& usage) {
  return addFlag(flags_, name, shorthand, FlagKind::Bool, def ? "true" : "false", usage);
}

Flag& Command::stringFlag(const std::string& name, const std::string& shorthand, const std::string& def,
                          const std::string& usage) {
  return addFlag(flags_, name, shorthand, FlagKind::String, def, usage);
}

Flag& Command::intFlag(const std::string& name, const std::string& shorthand, int64_t def, const std::string& usage) {
  return addFlag(flags_, name, shorthand, FlagKind::Int, std::to_string(def), usage);
}

Flag& Command::durationFlag(const std::string& name, const std::string& shorthand, Duration def,
                            const std::string& usage) {
  // getDuration reads this text back when the flag was not given, so the formatted form has to be
  // one that parseDuration accepts.
  return addFlag(flags_, name, shorthand, FlagKind::Duration, tv::formatDuration(def), usage);
}

Flag& Command::stringArrayFlag(const std::string& name, const std::string& shorthand, const std::string& usage) {
  return addFlag(flags_, name, shorthand, FlagKind::StringArray, "[]", usage);
}

Flag& Command::stringSliceFlag(const std::string& name, const std::string& shorthand,
                               const std::vector<std::string>& def, const std::string& usage) {
  Flag& f = addFlag(flags_, name, shorthand, FlagKind::StringSlice, listDefault(def), usage);
  // defValue is only the display form; getStringSlice returns this list, so items containing
  // commas survive.
  f.defValues = def;
  return f;
}

// Finds only flags declared on this command, not inherited ones, and must come after the
// declaration; otherwise the process aborts.
void Command::markRequired(const std::string& name) {
  for (auto& f : flags_) {
    if (f->name == name) {
      f->required = true;
      return;
    }
  }
  undeclared(*this, name);
}

// ---- parsed values ----------------------------------------------------------------

const Flag* Command::findFlag(const std::string& name) const {
  // Own flags come first, then the implicit help, then persistent flags of the ancestors from the
  // nearest up. This is the same precedence that inheritedFlags gives the parser, so a getter
  // reads the flag that the parser has set.
  for (const auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  if (name == "help") return Executor::helpFlag(*this);
  for (const Command* p = parent_; p != nullptr; p = p->parent_) {
    for (const auto& f : p->flags_) {
      if (f->persistent && f->name == name) return f.get();
    }
  }
  return nullptr;
}

namespace {
// Every typed getter goes through here, so a wrong name or kind stops the program at once instead
// of yielding a default.
const Flag& mustFind(const Command& c, const std::string& name, FlagKind kind) {
  const Flag* f = c.findFlag(name);
  if (f == nullptr || f->kind != kind) undeclared(c, name);
  return *f;
}
}  // namespace

bool Command::getBool(const std::string& name) const {
  const Flag& f = mustFind(*this, name, FlagKind::Bool);
  bool b = false;
  // setValue sets changed and appends a value together, so values.back() is valid whenever changed
  // is true.
  strutil::parseBool(f.changed ? f.values.back() : f.defValue, b);
  return b;
}

std::string Command::getString(const std::string& name) const {
  const Flag& f = mustFind(*this, name, FlagKind::String);
  return f.changed ? f.values.back() : f.defValue;
}

int64_t Command::getInt(const std::string& name) const {
  const Flag& f = mustFind(*this, name, FlagKind::Int);
  int64_t v = 0;
  // The returned reason can be ignored: given values passed the same parser in setValue, and the
  // default came from std::to_string.
  parseInt64(f.changed ? f.values.back() : f.defValue, v);
  return v;
}

Duration Command::getDuration(const std::string& name) const {
  const Flag& f = mustFind(*this, name, FlagKind::Duration);
  auto d = tv::parseDuration(f.changed ? f.values.back() : f.defValue);
  return d.ok() ? *d : Duration{};
}

std::vector<std::string> Command::getStringArray(const std::string& name) const {
  const Flag& f = mustFind(*this, name, FlagKind::StringArray);
  // Each occurrence is one item and commas stay part of it. Given values replace the defaults
  // rather than adding to them.
  return f.changed ? f.values : f.defValues;
}

std::vector<std::string> Command::getStringSlice(const std::string& name) const {
  const Flag& f = mustFind(*this, name, FlagKind::StringSlice);
  if (!f.changed) return f.defValues;
  std::vector<std::string> out;
  // Each occurrence may hold several items: --tag a,b --tag c gives a, b and c. An occurrence with
  // an empty value adds nothing.
  for (const auto& v : f.values) {
    auto items = splitCSV(v);
    if (items.ok()) out.insert(out.end(), items->begin(), items->end());
  }
  return out;
}

// Tells whether the flag was given on the command line, even if its value equals the default.
bool Command::changed(const std::string& name) const {
  const Flag* f = findFlag(name);
  if (f == nullptr) undeclared(*this, name);
  return f->changed;
}

// ---- tree -----------------------------------------------------------------------------

std::string Command::name() const {
  // The name is the first word of use, so "get <id>" is the command get.
  size_t sp = use.find(' ');
  return sp == std::string::npos ? use : use.substr(0, sp);
}

std::string Command::commandPath() const {
  if (parent_ == nullptr) return name();
  return parent_->commandPath() + " " + name();
}

Command& Command::root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

// Matches exactly and by case, on the name or an alias. Children are tried in declaration order,
// so an earlier child's alias wins over a later child's name.
Command* Command::findChild(const std::string& name) const {
  for (const auto& ch : children_) {
    if (ch->name() == name) return ch.get();
    for (const auto& a : ch->aliases) {
      if (a == name) return ch.get();
    }
  }
  return nullptr;
}

std::vector<std::string> Command::suggestionsFor(const std::string& typed) const {
  std::vector<std::string> out;
  std::string t = strutil::lower(typed);
  for (const Command* ch : sortedChildren(*this)) {
    if (!isAvailable(*ch)) continue;
    std::string n = strutil::lower(ch->name());
    // Accepts names at most two edits away or starting with what was typed. dep is three edits
    // from deploy but matches as its beginning.
    if (levenshtein(t, n) <= 2 || n.rfind(t, 0) == 0) out.push_back(ch->name());
  }
  return out;
}

// ---- output ---------------------------------------------------------------------------

std::string Command::usageText() const {
  std::string s = "Usage:";
  bool subs = hasAvailableChildren(*this);
  if (run) {
    // Uses the whole use text here, not just the name, so the argument placeholders show up in the
    // usage line.
    std::string line = parent_ != nullptr ? parent_->commandPath() + " " + use : use;
    if (line.find("[flags]") == std::string::npos) line += " [flags]";
    s += "\n  " + line;
  }
  if (subs) s += "\n  " + commandPath() + " [command]";
  if (!aliases.empty()) s += "\n\nAliases:\n  " + name() + ", " + strutil::join(aliases, ", ");
  if (!example.empty()) s += "\n\nExamples:\n" + example;
  if (subs) {
    size_t pad = 11;
    // Hidden children are measured too, so pad is never smaller than a printed name and the
    // subtraction below cannot wrap around.
    for (const auto& ch : children_) pad = std::max(pad, ch->name().size());
    s += "\n\nAvailable Commands:";
    for (const Command* ch : sortedChildren(*this)) {
      if (!isAvailable(*ch)) continue;
      std::string n = ch->name();
      s += "\n  " + n + std::string(pad - n.size(), ' ') + " " + ch->shortHelp;
    }
  }
  auto visibleSorted = [](std::vector<Flag*> flags) {
    std::vector<const Flag*> out;
    for (const Flag* f : flags) {
      if (!f->hidden) out.push_back(f);
    }
    std::sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
    return out;
  };
  auto local = visibleSorted(Executor::localFlags(*this));
  if (!local.empty()) s += "\n\nFlags:\n" + trimRight(flagUsages(local));
  auto inherited = visibleSorted(Executor::inheritedFlags(*this));
  if (!inherited.empty()) s += "\n\nGlobal Flags:\n" + trimRight(flagUsages(inherited));
  if (subs) s += "\n\nUse \"" + commandPath() + " [command] --help\" for more information about a command.";
  s += "\n";
  return s;
}

std::string Command::helpText() const {
  std::string s;
  std::string text = trimRight(longHelp.empty() ? shortHelp : longHelp);
  if (!text.empty()) s += text + "\n\n";
  // A command with neither an action nor children gets its description only, as there is nothing
  // to run.
  if (run || hasChildren()) s += usageText();
  return s;
}

// Output goes to the stream set on the root. A stream set on a command further down is not used
// while that command has a parent.
std::ostream& Command::out() const {
  const Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return c->out_ != nullptr ? *c->out_ : std::cout;
}

std::ostream& Command::err() const {
  const Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return c->err_ != nullptr ? *c->err_ : std::cerr;
}

// The streams are not owned and must outlive their use by the tree. Null means standard output or
// standard error.
void Command::setOutput(std::ostream* out, std::ostream* err) {
  out_ = out;
  err_ = err;
}

ExecuteResult execute(Command& root, const std::vector<std::string>& args) {
  ExecuteResult res;
  // Whatever the input, the run ends as a failure with a message, never by
  // an exception leaving the process.
  auto fail = [&](const std::string& msg) {
    // When run throws, its own result is lost, so only the error is filled in here and res.command
    // keeps its initial value.
    res.err = Error::New(msg);
    root.err() << "Error: " << msg << "\n";
  };
  try {
    // "help <command>..." asks for that command's help, as its --help does.
    if (!args.empty() && args[0] == "help" && root.findChild("help") == nullptr && root.hasChildren()) {
      std::vector<std::string> asked(args.begin() + 1, args.end());
      // "help remote add" becomes "--help remote add". The implicit help flag takes no value, so
      // the command search steps over it and finds the command from the remaining words.
      asked.insert(asked.begin(), "--help");
      res = Executor::run(root, asked);
    } else {
      res = Executor::run(root, args);
    }
  } catch (const std::bad_alloc&) {
    fail("out of memory");
  } catch (const std::exception& e) {
    fail(std::string("internal error: ") + e.what());
  }
  // Output that never arrived is a failure of the run, whatever printed it.
  if (Error e = files::outputFailure(root.out()); e && !res.err) {
    // Reached only if the run had not failed already, so an output failure does not replace the
    // earlier error.
    res.err = e;
    root.err() << "Error: " << e.message() << "\n";
  }
  return res;
}

}  // namespace tv::cli
