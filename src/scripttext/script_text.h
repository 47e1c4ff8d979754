// The text of the scripts the tool writes (the snapshots schema.js,
// metrics.js, dynamic-parameters.js and theme-colors.js, and a checkout's
// page, card and report scripts): one escaper for all of them, so that no
// text from the server can end a string literal, a comment or a line of a
// generated script (ordinary names pass byte for byte); the writers of JSON
// values into a script, whole or split over functions; and the choice of
// the form a script is written in, by its constants (script_constants.h)
// and its size.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json/json.h"
#include "scripttext/script_constants.h"

namespace tv::scripttext {

// The body of a double-quoted ECMAScript 5.1 string literal that evaluates
// to the text, for every generated script (snapshots and checkouts alike):
// the double quote and the backslash escaped; BS, FF, LF, CR, TAB and VT as
// \b, \f, \n, \r, \t and \v; other characters below U+0020 and DEL as \x
// and two lower-case hexadecimal digits; characters that are not printable
// (printable: letters, marks, numbers, punctuation, symbols and the ASCII
// blank; so the C1 controls, U+2028, U+2029 and the invisible format
// characters are escaped) as \u and four lower-case digits, above U+FFFF as
// the \u pair of their surrogates; a byte that is not valid UTF-8 as \ufffd
// (what reading the server's JSON made of it); every other character
// unchanged.
std::string escapeJS(std::string_view text);
// The same between double quotes.
std::string scriptStringLiteral(std::string_view text);

// The text for a "// " comment line: CR, LF, U+2028 and U+2029 become
// blanks, so the text never ends the line; a byte that is not valid UTF-8
// becomes U+FFFD.
std::string scriptCommentText(std::string_view text);

// JSON text made by the tool's writer, as it goes into a script. The writer
// escapes quotes, backslashes, U+0000-U+001F, U+2028 and U+2029 already; the
// rest of the control characters (U+007F-U+009F), which can only stand
// inside its strings, become \uXXXX too.
std::string scriptJSON(std::string_view json);

// The whole text of a snapshot script (`name`: "schema.js", "metrics.js",
// ...) as it may be written: every renderer hands its text back through
// this, so no command can write a snapshot that the project's script
// reader (files::kMaxNamedFileBytes) would refuse, nor
// replace a readable one with it. Error: "<name> would be <n> bytes, larger
// than the <max> bytes the project reads back from a script; nothing was
// written".
Result<std::string> readableSnapshot(std::string_view name, std::string text);
// The same test for a script of `bytes` bytes that another writer made (a
// checkout's page.js and card scripts).
Error checkReadableSnapshot(std::string_view name, size_t bytes);

// Writes one JSON value into a script in the style of its file.
using ScriptValueWriter = std::function<void(std::string& out, const json::Value& v)>;

// The snapshots' writer: the value as compact JSON in a script (scriptJSON).
void appendScriptJSON(std::string& out, const json::Value& v);

// JSON text as a checkout writes it into scripts: compact, free-form keys
// in byte order, numbers as ECMAScript prints them (1.50 as 1.5).
std::string checkoutCompactJSON(const json::Value& v);
// The checkout's writer: the same, appended.
void appendCheckoutJSON(std::string& out, const json::Value& v);

// The value as a script expression whose every function holds few enough
// constants for the interpreter to compile it, for a value too large to
// stand as one literal: a part that fits is written by `write`; a larger
// list is the concatenation of the lists that functions of their own
// return ([].concat((function () { return [...]; }()), ...)); a larger
// object is made from the objects such functions return, member by member
// in order. It evaluates to the same value.
// `spill`, when given, is called after each part with what `out` holds, so
// that it may hand the text on and clear it.
using ScriptSpill = std::function<void(std::string& out)>;
void appendSplitScriptValue(std::string& out, const json::Value& v, const ScriptValueWriter& write,
                            const ScriptSpill* spill = nullptr);
// The same for a list too large to hold as one value, given item by item:
// `items` hands each item to its visitor in order, the same each time it is
// called (twice: for the items' costs, then to write them).
using ScriptListItems = std::function<void(const std::function<void(const json::Value& item)>& visit)>;
void appendSplitScriptList(std::string& out, const ScriptListItems& items, const ScriptValueWriter& write,
                           const ScriptSpill* spill = nullptr);
// The value as `write` writes it, or with `split` as appendSplitScriptValue
// writes it.
void appendScriptValue(std::string& out, const json::Value& v, bool split, const ScriptValueWriter& write,
                       const ScriptSpill* spill = nullptr);
// An object (or list) whose members (items) that are lists or objects are
// each made by functions of their own as appendSplitScriptValue makes a
// large one, however small they are, so that the function around it holds
// only the keys and the texts and numbers among its members: for a script
// of many definitions, none too large alone, that together would be too
// many for its top level. Any other value as `write` writes it.
void appendScriptMembersInFunctions(std::string& out, const json::Value& v, const ScriptValueWriter& write,
                                    const ScriptSpill* spill = nullptr);

// Renders a script: with `split` false in the file's own form, with it
// true in a form that reads the same values with its large literals split
// over functions.
using ScriptRenderer = std::function<Result<std::string>(bool split)>;

// The text of a script about to be written: its own form when the
// interpreter compiles it, else its split form (the own form is let go
// before the split one is made). Error: the renderer's, or, when neither
// form compiles, "<name> would hold <n> constants in one function, more
// than the <max> the script interpreter compiles; nothing was written".
Result<std::string> compilableScript(std::string_view name, const ScriptRenderer& render);
// The same for a snapshot script, whose text must also be one the project
// reads back (readableSnapshot).
Result<std::string> compilableSnapshot(std::string_view name, const ScriptRenderer& render);

// The forms of a snapshot script written piece by piece, in the order they
// are tried: its own; its large values split over functions of their own;
// and, for a script of many definitions, every list and object of each
// definition made by functions of its own (appendScriptMembersInFunctions).
enum class ScriptSplit { None, Large, Each };
// Writes a script piece by piece to the sink in one of its forms, the same
// text each time it is called.
using StreamedScriptRenderer = std::function<Error(ScriptSplit split, const PieceSink& sink)>;
// The first form of a snapshot script that the interpreter compiles, and
// its size, for a script too large to hold whole: its forms are written
// through the count and let go as they go (each one twice), never held.
// The same errors as compilableSnapshot's (the count named is the last
// form's).
struct ScriptForm {
  ScriptSplit split = ScriptSplit::None;
  size_t bytes = 0;
};
Result<ScriptForm> compilableSnapshotForm(std::string_view name, const StreamedScriptRenderer& render);

}  // namespace tv::scripttext
