// Writing and reading template expressions.
#include "report/expressions.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/value_rules.h"

namespace tv::report {

namespace {

// The values of the option-backed props, in writing order: S first (always),
// then E, G and FM when they differ from the engine's defaults.
void addShapeProps(const json::Object& options, std::vector<std::string>& props) {
  // A missing or unknown sort still writes S=None. Because S is there in each case, the props
  // group of a binding is not empty.
  const std::string sort = stringOption(options, "sort");
  props.push_back(sort == "asc" ? "S=Asc" : sort == "desc" ? "S=Desc" : "S=None");

  const std::string expansion = stringOption(options, "expansion");
  // "vertical" is the default and is left out. "horizontal" gives E=H and "none" gives E=N;
  // another value is written through unchanged, for a later check to judge.
  if (!expansion.empty() && expansion != "vertical") {
    props.push_back("E=" + (expansion == "horizontal" ? std::string("H") : expansion == "none" ? "N" : expansion));
  }
  const std::string group = stringOption(options, "group");
  // Left out for "merge", the default. "repeat" gives G=Repeat, and an unknown word goes through
  // as it is.
  if (!group.empty() && group != "merge") {
    std::string g = group == "normal" ? "Normal" : group == "repeat" ? "Repeat" : group == "list" ? "List" : group;
    props.push_back("G=" + g);
  }
  const std::string fill = stringOption(options, "fillMode");
  // Left out for "insert", the default. "overwrite" gives FM=O and "overwriteWithFormat" gives
  // FM=OF.
  if (!fill.empty() && fill != "insert") {
    props.push_back("FM=" + (fill == "overwrite" ? std::string("O") : fill == "overwriteWithFormat" ? "OF" : fill));
  }
}

// Adds C=<context> when the option holds one; its check's error is returned.
Error addContextProp(const json::Object& options, std::vector<std::string>& props) {
  // Normalized before it is checked, so the check sees the very text that is written after C=. A
  // blank context is no error and adds nothing.
  const std::string context = normalizeContextExpression(stringOption(options, "context"));
  if (context.empty()) return Error();
  if (Error e = validateContextExpression(context)) return e;
  props.push_back("C=" + context);
  return Error();
}

// With the head "v.f" and the props S=None and E=H this gives "{{v.f(S=None,E=H)}}". The items are
// joined as they are, without escaping commas.
std::string withProps(std::string_view head, const std::vector<std::string>& props) {
  return "{{" + std::string(head) + "(" + strutil::join(props, ",") + ")}}";
}

}  // namespace

// Brings a context to one spelling, part by part between the "*" signs: "a1 * none" becomes
// "A1*None". It does not judge whether the parts are cells; validateContextExpression does that,
// so callers run both. Blank text gives "".
std::string normalizeContextExpression(std::string_view context) {
  const std::string text = trimmed(context);
  if (text.empty()) return "";
  std::vector<std::string> parts;
  for (const std::string& raw : strutil::splitAll(text, '*')) {
    std::string part = trimmed(raw);
    parts.push_back(unicode::toLower(part) == "none" ? std::string("None") : strutil::upper(part));
  }
  return strutil::join(parts, "*");
}

// Turns a list of field and cell pairs into filter text: view v, field f and cell b3 give
// "v.f*B3", and several items are joined with ";". The first bad item ends the work, and its
// message counts items from 0. An empty array is an error too, so a filter that was asked for
// cannot vanish silently.
Result<std::string> filterByExpression(const json::Value& value) {
  if (!value.isArray()) return Error::New("filterBy must be an array");
  std::vector<std::string> items;
  const json::Array& list = value.asArray();
  for (size_t i = 0; i < list.size(); ++i) {
    const json::Value& item = list[i];
    if (!item.isObject()) return errorf("filterBy[%d] must be an object", i);
    const json::Value* field = item.asObject().find("field");
    if (field == nullptr || !field->isObject()) return errorf("filterBy[%d] requires field", i);
    const std::string view = stringOption(field->asObject(), "view");
    const std::string name = stringOption(field->asObject(), "name");
    if (view.empty() || name.empty()) return errorf("filterBy[%d] requires reportField(view, field)", i);
    const std::string cell = strutil::upper(stringOption(item.asObject(), "cell"));
    // The cell is put in upper case before the check, so the checked text is also the text
    // written.
    if (Error e = validateCell(cell)) return errorf("filterBy[%d]: %w", i, e);
    items.push_back(view + "." + name + "*" + cell);
  }
  if (items.empty()) return Error::New("filterBy must contain at least one item");
  return strutil::join(items, ";");
}

// Builds the cell text of a binding from a head and its props. A plain field gives
// "{{v.f(S=None)}}"; an operation that aggregates with SUM gives "{{=SUM(v.f)(S=None)}}". The
// props come in the order S, E, G, FM, C, CP, F, and the first option that fails its check is
// returned as the error.
Result<std::string> bindingExpression(const Operation& op) {
  if (!op.Field) return Error::New("missing field");
  const std::string reference = trimmed(op.Field->View) + "." + trimmed(op.Field->Name);
  std::string head = reference;
  const bool aggregated = op.Op == "bindMetric" || op.Op == "bindSubtotal" || op.Op == "bindGrandTotal";
  if (aggregated) {
    auto agg = normalizeAggregate(stringOption(op.Options, "aggregate"));
    if (!agg.ok()) return agg.error();
    head = "=" + *agg + "(" + reference + ")";
  }
  // A copy, since the grand total changes it below while op stays as the caller gave it.
  json::Object options = op.Options;
  // A grand total has no parent and does not expand, so these two values replace whatever the
  // operation says. It is written with E=N and C=None.
  if (op.Op == "bindGrandTotal") {
    options.set("context", "None");
    options.set("expansion", "none");
  }
  std::vector<std::string> props;
  addShapeProps(options, props);
  if (Error e = addContextProp(options, props)) return e;
  auto perPage = countPerPageOption(options);
  if (!perPage.ok()) return perPage.error();
  if (!perPage->empty()) props.push_back("CP=" + *perPage);
  // The filter comes after the other props because its text may hold commas. ExpressionChecker
  // relies on this and stops reading items at F.
  if (std::string filter = stringOption(options, "filter"); !filter.empty()) props.push_back("F=" + filter);
  if (const json::Value* by = options.find("filterBy"); by != nullptr && !by->isNull()) {
    auto f = filterByExpression(*by);
    if (!f.ok()) return f.error();
    props.push_back("F=" + *f);
  }
  std::string text = withProps(head, props);
  // The engine expression sits inside a formula text, giving "&=IMAGE(G_TEXT({{v.f(S=None)}}))"
  // for a plain image field.
  if (op.Op == "bindImage") return "&=IMAGE(G_TEXT(" + text + "))";
  return text;
}

// Writes a fixed label bound to a parent cell: the value "Total" with the context "a3" gives
// "Total{{(C=A3)}}". The braces hold C= and no other prop. A blank context or "None" is refused,
// because the parent is the one thing this expression states.
Result<std::string> contextTextExpression(const Operation& op) {
  const std::string context = normalizeContextExpression(stringOption(op.Options, "context"));
  if (context.empty() || unicode::toLower(context) == "none") {
    return Error::New("context text requires a template parent cell");
  }
  if (Error e = validateContextExpression(context)) return e;
  std::string label;
  // Without a value, or with a null one, the label stays empty and the cell holds just the braces.
  if (op.Value && !op.Value->isNull()) label = valueText(*op.Value);
  return label + "{{(C=" + context + ")}}";
}

// "=A1+B1" becomes "{{==A1+B1(S=None)}}", with C= added when the operation has a context. The
// formula is checked first, in the form the caller gave it.
Result<std::string> dynamicFormulaExpression(const Operation& op) {
  if (Error e = validateDynamicFormula(op.Formula, op.Cell)) return e;
  std::string formula = trimmed(op.Formula);
  // One leading "=" is dropped because "==" is put in front below; otherwise the text would begin
  // with three.
  if (!formula.empty() && formula[0] == '=') formula.erase(0, 1);
  std::vector<std::string> props = {"S=None"};
  if (Error e = addContextProp(op.Options, props)) return e;
  return withProps("==" + formula, props);
}

// Reads the props from the last parenthesized group of a text that ends in ")", so the closing
// braces must already be gone. "v.f(S=Asc,C=A3)" gives S and C. Keys come back in upper case, and
// a repeated key keeps its last value. The result is nullopt when there is no such group or it
// holds no usable key, as in "=SUM(v.f)".
std::optional<TemplateProps> parseTemplateProps(std::string_view text) {
  const std::string t = trimmed(text);
  if (t.empty() || t.back() != ')') return std::nullopt;
  int depth = 0;
  size_t open = std::string::npos;
  // Walks back from the final ")" to its partner, so nested pairs stay inside the group. In
  // "=SUM(v.f)(S=None)" it stops at the second "(". Testing i before lowering it ends the loop
  // after index 0 without wrapping around.
  for (size_t i = t.size(); i-- > 0;) {
    if (t[i] == ')') {
      ++depth;
    } else if (t[i] == '(') {
      if (--depth == 0) {
        open = i;
        break;
      }
    }
  }
  if (open == std::string::npos) return std::nullopt;
  TemplateProps props;
  // The length leaves out both parentheses: in "v.f(S=Asc)", with size 10 and open 3, the 5
  // characters "S=Asc" remain.
  for (const std::string& raw : strutil::splitAll(std::string_view(t).substr(open + 1, t.size() - open - 2), ',')) {
    const std::string piece = trimmed(raw);
    size_t eq = piece.find('=');
    // Pieces that are not KEY=VALUE are passed over here and below, not treated as errors;
    // ExpressionChecker is the one that reports them.
    if (eq == std::string::npos || eq == 0) continue;
    const std::string key = strutil::upper(trimmed(piece.substr(0, eq)));
    if (key.empty() || key.size() > 3) continue;
    bool letters = true;
    for (char c : key) letters = letters && c >= 'A' && c <= 'Z';
    if (!letters) continue;
    props[key] = trimmed(piece.substr(eq + 1));
  }
  if (props.empty()) return std::nullopt;
  return props;
}

// ---- checking the expressions of a cell text ----

namespace {

// An expression as a message names it: at most 80 characters of it.
std::string shownText(std::string_view text) {
  // Counts and cuts by code points, not bytes, so a character of several bytes is not split in the
  // middle of a message.
  if (unicode::runeCount(text) <= 80) return std::string(text);
  size_t pos = 0;
  for (int i = 0; i < 80; ++i) pos += unicode::decodeRune(text, pos).len;
  return std::string(text.substr(0, pos)) + "...";
}

// Whether the parentheses of a text pair, double-quoted strings aside.
bool parenthesesPair(std::string_view t) {
  int depth = 0;
  bool quoted = false;
  for (char c : t) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '(') {
      ++depth;
    } else if (!quoted && c == ')') {
      // A ")" before its "(" fails at once, so ")(" is refused although its counts match. A quote
      // left open fails at the end.
      if (--depth < 0) return false;
    }
  }
  return depth == 0 && !quoted;
}

// The "(" that opens the group closing at the text's last character (a
// ")"), double-quoted strings aside; npos when there is none.
size_t lastGroupOpen(std::string_view t) {
  // Quotes are toggled from the back, which marks the same strings as from the front only if they
  // are balanced. check() runs parenthesesPair first and so ensures that.
  if (t.empty() || t.back() != ')') return std::string_view::npos;
  int depth = 0;
  bool quoted = false;
  for (size_t i = t.size(); i-- > 0;) {
    const char c = t[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == ')') {
      ++depth;
    } else if (!quoted && c == '(' && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// view.field: a view without blanks or dots, a dot, a field; neither holds
// a parenthesis or a brace.
bool isFieldReference(std::string_view head) {
  const std::string_view t = unicode::trimSpace(head);
  // The first dot divides the text: "a.b.c" is the view "a" and the field "b.c". The field may
  // have blanks inside it; the view may not.
  const size_t dot = t.find('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view view = t.substr(0, dot);
  const std::string_view field = unicode::trimSpace(t.substr(dot + 1));
  if (field.empty() || t.find_first_of("(){}") != std::string_view::npos) return false;
  return view.find_first_of(" \t\r\n") == std::string_view::npos;
}

// ASCII letters only; empty text is not letters, so a missing name or key fails without a separate
// test.
bool isLetters(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// NAME(view.field): an aggregate written without its leading "=".
bool looksLikeAggregate(std::string_view head) {
  // For "SUM(v.f)" the letters before "(" are "SUM" and the inside is "v.f". Used to choose a more
  // helpful message, not to accept the text.
  const size_t open = head.find('(');
  return open != std::string_view::npos && head.back() == ')' && isLetters(head.substr(0, open)) &&
         isFieldReference(head.substr(open + 1, head.size() - open - 2));
}

// Whether a group written after a dynamic formula is its props: its first
// item is KEY=... with a key of one to three letters.
bool looksLikeProps(std::string_view group) {
  // Only the first item is looked at. In "==SUM(A1:A3)" the last group has no "=", so it remains
  // part of the formula, while "(S=None)" is taken as props.
  const std::string_view first = group.substr(0, group.find(','));
  const size_t eq = first.find('=');
  return eq != std::string_view::npos && unicode::trimSpace(first.substr(0, eq)).size() <= 3 &&
         isLetters(unicode::trimSpace(first.substr(0, eq)));
}

// Compares without regard to case, so "asc" is accepted where the message would spell "Asc".
bool oneOf(const std::string& value, std::initializer_list<std::string_view> allowed) {
  const std::string lower = unicode::toLower(value);
  for (std::string_view a : allowed) {
    if (lower == unicode::toLower(a)) return true;
  }
  return false;
}

// Checks one expression at a time and appends what it finds to the caller's vector, which must
// outlive the checker. check() picks a reader by the first characters, and each reader passes its
// props group on to props(). A fatal problem ends the reader that finds it; a warning lets the
// check go on, so one expression can give several problems.
class ExpressionChecker {
 public:
  explicit ExpressionChecker(std::vector<ExpressionProblem>& out) : out_(out) {}

  void check(std::string_view expression) {
    // Set before anything else, because add() quotes it in each message about this expression.
    expr_ = shownText(expression);
    // Cuts off two characters at each end, so the argument must be a whole expression with its
    // "{{" and "}}", at least four characters long.
    const std::string_view inner = expression.substr(2, expression.size() - 4);
    if (inner.find("{{") != std::string_view::npos) {
      return fatal("opens \"{{\" again before its \"}}\"; the engine cannot read the reference in it");
    }
    const std::string_view t = unicode::trimSpace(inner);
    if (t.empty()) return warn("is empty");
    // A warning only: the checks go on with the trimmed text, and the message shows that text in
    // braces as the form to write.
    if (t.size() != inner.size()) {
      warn(sprintf("has blanks inside its braces; write it as %q", shownText("{{" + std::string(t) + "}}")));
    }
    // Has to come before the readers below, which look for groups with lastGroupOpen and count on
    // paired parentheses and quotes.
    if (!parenthesesPair(t)) {
      return fatal("has parentheses that do not pair; the engine cannot read its field and props");
    }
    // "==" is tested before "=", or a dynamic formula would be read as an aggregate. t is not
    // empty here, so its first character can be read.
    if (t.substr(0, 2) == "==") return dynamicFormula(t);
    if (t[0] == '(') return contextLabel(t);
    if (t[0] == '=') return aggregate(t);
    dimension(t);
  }

 private:
  void add(bool fatal, const std::string& what) {
    out_.push_back({fatal, sprintf("expression %q %s", expr_, what), {}});
  }
  void fatal(const std::string& what) { add(true, what); }
  void warn(const std::string& what) { add(false, what); }

  // For "SUM(v.f)" the message suggests "{{=SUM(v.f)(...)}}"; another head is just named as not
  // being view.field.
  void notReference(std::string_view head) {
    if (looksLikeAggregate(head)) {
      return fatal(sprintf(
          "reads %q as its field, which is not view.field; an aggregate begins with \"=\": {{=%s(...)}}", head, head));
    }
    fatal(sprintf("reads %q as its field, which is not view.field", head));
  }

  // Splits "v.f(S=Asc)" into the reference and its props. A bare "v.f" is accepted without props.
  void dimension(std::string_view t) {
    const size_t open = lastGroupOpen(t);
    const std::string_view head = open == std::string_view::npos ? t : t.substr(0, open);
    if (!isFieldReference(head)) return notReference(unicode::trimSpace(head));
    if (open != std::string_view::npos) props(t.substr(open + 1, t.size() - open - 2), false);
  }

  void aggregate(std::string_view t) {
    // =NAME(view.field), then its props or nothing.
    std::string_view rest = unicode::trimSpace(t.substr(1));
    const size_t open = rest.find('(');
    // The first ")" closes the aggregate, because a reference cannot hold parentheses. In
    // "SUM(v.f)(S=None)" open is 3 and close is 7, which leaves "(S=None)" as the rest.
    const size_t close = rest.find(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
        !isLetters(unicode::trimSpace(rest.substr(0, open)))) {
      return fatal("is not an aggregate of a field such as {{=SUM(view.field)}}");
    }
    const std::string name(unicode::trimSpace(rest.substr(0, open)));
    auto agg = normalizeAggregate(name);
    if (!agg.ok()) warn(sprintf("names an aggregate the compiler never writes: %v", agg.error()));
    const std::string_view ref = rest.substr(open + 1, close - open - 1);
    if (!isFieldReference(ref)) return fatal(sprintf("aggregates %q, which is not view.field", ref));
    const std::string_view after = unicode::trimSpace(rest.substr(close + 1));
    if (after.empty()) return;
    // The rest must be one group from its first character to its last. For "(S=None)(C=A1)" the
    // last group opens at 8, not 0, so it is refused.
    if (after.front() != '(' || lastGroupOpen(after) != 0) {
      return fatal(sprintf("has %q after its aggregate, where only its props can stand", after));
    }
    props(after.substr(1, after.size() - 2), false);
  }

  void dynamicFormula(std::string_view t) {
    const size_t open = lastGroupOpen(t);
    std::string_view formula = t.substr(2);
    // In "==A1+B1(S=None)" open is 7, so the formula is the 5 characters "A1+B1". A last group
    // that does not look like props stays in the formula and is not checked here.
    if (open != std::string_view::npos && open >= 2 && looksLikeProps(t.substr(open + 1, t.size() - open - 2))) {
      formula = t.substr(2, open - 2);
      props(t.substr(open + 1, t.size() - open - 2), false);
    }
    if (unicode::trimSpace(formula).empty()) warn("holds no formula");
  }

  void contextLabel(std::string_view t) {
    if (lastGroupOpen(t) != 0) return fatal("is not the props of a context label, such as {{(C=A3)}}");
    props(t.substr(1, t.size() - 2), true);
  }

  // The props of one expression, item by item.
  void props(std::string_view group, bool label) {
    bool parent = false;
    for (const std::string& raw : strutil::splitAll(group, ',')) {
      const std::string item = trimmed(raw);
      const size_t eq = item.find('=');
      if (item.empty()) {
        warn("has an empty prop between its commas");
        continue;
      }
      if (eq == std::string::npos || eq == 0) {
        warn(sprintf("has the prop %q, which is not KEY=VALUE", item));
        continue;
      }
      const std::string key = strutil::upper(trimmed(item.substr(0, eq)));
      const std::string value = trimmed(item.substr(eq + 1));
      auto valueNot = [&](const char* allowed) {
        warn(sprintf("has the prop %s=%s; %s takes %s", key, value, key, allowed));
      };
      if (key == "S") {
        if (!oneOf(value, {"None", "Asc", "Desc"})) valueNot("None, Asc or Desc");
      } else if (key == "E") {
        if (!oneOf(value, {"H", "N"})) valueNot("H or N");
      } else if (key == "G") {
        if (!oneOf(value, {"Normal", "Repeat", "List"})) valueNot("Normal, Repeat or List");
      } else if (key == "FM") {
        if (!oneOf(value, {"O", "OF"})) valueNot("O or OF");
      } else if (key == "CP") {
        // A leading 0 is refused, which rules out both "0" and "07", while "10" passes.
        const bool digits = !value.empty() && value[0] != '0' &&
                            value.find_first_not_of("0123456789") == std::string::npos;
        if (value != "*" && !digits) valueNot("* or a whole number above 0");
      } else if (key == "F") {
        // The filter is written last and as it is: what follows belongs to
        // its text.
        if (value.empty()) warn("has an empty filter F=");
        break;
      } else if (key == "C") {
        // Set even when the value turns out bad, so a faulty C= gets its own message and not also
        // the one about a missing parent.
        parent = true;
        // validateContextExpression is asked only about a value that names something; a blank one
        // gets its own wording.
        Error e = normalizeContextExpression(value).empty() ? Error::New("it names no cell")
                                                            : validateContextExpression(value);
        if (e) fatal(sprintf("has the prop C=%s, whose parent the engine cannot find: %v", value, e));
      } else {
        warn(sprintf("has the prop %q with a key outside S, E, G, FM, C, CP and F", item));
      }
    }
    if (label && !parent) warn("names no parent: the props of a context label hold C=");
  }

  std::vector<ExpressionProblem>& out_;
  std::string expr_;
};

}  // namespace

// Checks each expression found in a cell text, then the braces left over between them. Text with
// neither "{{" nor "}}" is an ordinary value and gives no problems.
std::vector<ExpressionProblem> templateTextProblems(std::string_view text) {
  std::vector<ExpressionProblem> out;
  if (text.find("{{") == std::string_view::npos && text.find("}}") == std::string_view::npos) return out;
  ExpressionChecker checker(out);
  // The text with its expressions cut out: what is left of "{{" and "}}"
  // pairs with nothing.
  std::string rest;
  const RE2& re = patterns::templateExpression();
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece match;
  size_t pos = 0;
  while (pos <= text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    const size_t start = size_t(match.data() - text.data());
    // The line break keeps the pieces on both sides of a cut apart; otherwise a "{" before it and
    // a "{" after it would join into a "{{" the text does not have.
    rest.append(text.substr(pos, start - pos)).push_back('\n');
    checker.check(std::string_view(match.data(), match.size()));
    pos = start + match.size();
  }
  rest.append(text.substr(std::min(pos, text.size())));
  const bool open = rest.find("{{") != std::string::npos;
  const bool close = rest.find("}}") != std::string::npos;
  if (open || close) {
    const std::string holds = sprintf("the text %q holds %s", shownText(text),
                                      open && close ? "\"{{\" and \"}}\" that pair with nothing"
                                      : open        ? "\"{{\" with no \"}}\" after it"
                                                    : "\"}}\" with no \"{{\" before it");
    // A single "}" after the last unpaired "{{" is a closing pair one
    // brace short: the likely slip, named where the cell is a parent.
    const size_t lastOpen = rest.rfind("{{");
    // In "{{a.b}" the last "{{" is at 0 and a single "}" follows at 5, so the hint is added.
    const bool braceShort = lastOpen != std::string::npos && rest.find('}', lastOpen + 2) != std::string::npos;
    // Not fatal, since the engine shows such text unchanged. The third value words the same
    // finding without that remark, for use where the cell is a parent.
    out.push_back({false, holds + ", so the engine shows it as it stands",
                   holds + (braceShort ? " (a \"}\" is missing)" : "")});
  }
  return out;
}

}  // namespace tv::report
