// Tests of the embedded interpreter: completion values, text conversion,
// export of values to plain data, isolation of runs, syntax beyond ES5.1,
// and the equality of the bytecode and source paths of the frameworks.
#include "runtime/vm.h"

#include <gtest/gtest.h>

#include "base/json/json.h"

namespace tv::runtime {
namespace {

// A VM with both frameworks loaded.
void loadFrameworks(VM& vm, FrameworkLoad how = FrameworkLoad::Bytecode) {
  // An Error tests true when it holds a failure. A failed ASSERT returns from this helper only,
  // and the calling test goes on with its next line.
  ASSERT_FALSE(vm.runFramework(chartPropertiesFramework(), how));
  // Must come second: the card builder refuses to load while the chart properties are absent.
  ASSERT_FALSE(vm.runFramework(cardBuilderFramework(), how));
}

// The completion value of the last script as compact JSON, or "<none>".
std::string completion(VM& vm) {
  // Undefined and null both count as no value here, so a test cannot tell them apart through this
  // helper.
  if (!vm.hasCompletionValue()) return "<none>";
  auto v = vm.exportCompletionValue();
  // An export failure becomes part of the text, so it shows up in the comparison with its reason.
  if (!v.ok()) return "<error: " + v.error().message() + ">";
  return json::writeCompact(*v);
}

// The rows depend on their order: the first defines a, and the next two evaluate it first so that
// there is a value to keep. They show that a var statement or a function declaration leaves the
// preceding value standing instead of clearing it.
TEST(VMTest, CompletionValueFollowsTheLanguage) {
  struct Case {
    const char* script;
    const char* want;
  };
  // A statement without a value of its own keeps the last one: "7; if (false) {}" gives 7, and the
  // loop gives 2, the value of its last pass. When nothing came before, as in "var c = 3", there
  // is no value at all.
  const Case cases[] = {
      {"var a = {x: 1}; a;", R"({"x":1})"},
      {"a; var b = 2;", R"({"x":1})"},                 // a var statement yields nothing
      {"a; function g() {}", R"({"x":1})"},            // nor does a declaration
      {"if (true) { 5; }", "5"},
      {"7; if (false) {}", "7"},
      {"for (var i = 0; i < 3; i++) { i; }", "2"},
      {"var c = 3", "<none>"},                         // undefined
      {"null", "<none>"},
      {"registerSelector({type: 'selector', name: 's'})", "<none>"},  // a call returning nothing
      {"'x' + 1", R"("x1")"},
      {"1.5", "1.5"},
      {"({chartType: 'PIE'}).chartType", R"("PIE")"},
  };
  // One VM for the whole table, since later rows read the variable of the first.
  VM vm;
  loadFrameworks(vm);
  for (const Case& c : cases) {
    ASSERT_FALSE(vm.evalScript(c.script, "")) << c.script;
    EXPECT_EQ(completion(vm), c.want) << c.script;
  }
}

// Separate evalScript calls stand for separate script files: what one declares at its top level,
// the next can read.
TEST(VMTest, ScriptsShareOneNonStrictGlobalScope) {
  VM vm;
  loadFrameworks(vm);
  ASSERT_FALSE(vm.evalScript("var shared = 41; function helper() { return shared + 1; }", ""));
  // Undeclared assignment works (no strict mode) and `this` is the global object.
  ASSERT_FALSE(vm.evalScript("implicitGlobal = helper(); this.implicitGlobal === implicitGlobal && this === (function () { return this; })()", ""));
  EXPECT_EQ(completion(vm), "true");
  // Reads the value from another script: helper() returned 41 + 1, and the undeclared name has
  // become a lasting global.
  ASSERT_FALSE(vm.evalScript("implicitGlobal", ""));
  EXPECT_EQ(completion(vm), "42");
}

// The first VM is destroyed at the end of the inner block, before the second is made, so this also
// shows that nothing outlives a VM in shared state of the process.
TEST(VMTest, TwoVMsNeverSeeEachOthersDefinitions) {
  {
    VM first;
    loadFrameworks(first);
    ASSERT_FALSE(first.evalScript("var leaked = 1; registerCard({chartType: 'PIE', name: 'x'});", ""));
  }
  VM second;
  loadFrameworks(second);
  // Checks both kinds of leftovers: a global variable of the script, and a card registered with
  // the framework.
  ASSERT_FALSE(second.evalScript("[typeof leaked, getResults().cards.length]", ""));
  EXPECT_EQ(completion(second), R"(["undefined",0])");
}

// Script strings are measured in UTF-16 units: the emoji is a pair, so '😀x' has length 3 and so
// has the given text of one Chinese character and an emoji. 55357 is 0xD83D, the first half of the
// pair. Cutting one unit off the given text removes the Chinese character and leaves the pair
// whole.
TEST(VMTest, NonBmpTextCountsUtf16UnitsAndRoundTrips) {
  VM vm;
  loadFrameworks(vm);
  vm.setGlobalString("given", "名😀");
  ASSERT_FALSE(vm.evalScript("var s = '😀x'; [s.length, given.length, s.charCodeAt(0), s + given, given.slice(1)]", ""));
  EXPECT_EQ(completion(vm), R"([3,3,55357,"😀x名😀","😀"])");
  // A surrogate pair built by the script comes out as one character.
  ASSERT_FALSE(vm.evalScript("String.fromCharCode(0xD83D, 0xDE00)", ""));
  EXPECT_EQ(completion(vm), R"("😀")");
}

// Values that JSON lacks but that do no harm are mapped: undefined and array holes become null,
// and minus zero becomes 0. An object reachable by two paths is written out twice, since only a
// cycle is refused. Object members appear sorted by name in the output, whatever order the script
// gave them.
TEST(VMTest, ExportWalksPlainData) {
  VM vm;
  loadFrameworks(vm);
  ASSERT_FALSE(vm.evalScript(R"(
    var shared = {k: 1};
    function value() {
      return {b: [1, 2.5, -3, 1e21, undefined, null, true, 'x'], a: {u: undefined}, s1: shared, s2: shared,
              holes: [, 1], big: 9007199254740992, neg0: -0};
    })", ""));
  json::Value out;
  Error err;
  ASSERT_EQ(vm.callGlobal("value", out, err), VM::CallStatus::Ok) << err.message();
  EXPECT_EQ(json::writeCompact(out),
            R"({"a":{"u":null},"b":[1,2.5,-3,1e+21,null,null,true,"x"],"big":9007199254740992,)"
            R"("holes":[null,1],"neg0":0,"s1":{"k":1},"s2":{"k":1}})");
  // Whole numbers are exported as integers and others as doubles. The compact text alone would not
  // prove this, so the kind is checked directly.
  EXPECT_EQ(out.get("b")->asArray()[0].kind(), json::Kind::Int);
  EXPECT_EQ(out.get("b")->asArray()[1].kind(), json::Kind::Double);
}

// Plain data is read by the engine's own reader, anything else through the
// API: the two give the same export. An accessor at the top sends the whole
// value the API's way, a data member in its place lets the reader take it.
TEST(VMTest, ExportReadsPlainDataAsTheGeneralWalkDoes) {
  // Each entry is a script expression chosen for a spot where two readers could drift apart:
  // numbers beyond exact doubles, lone surrogates, the empty key, index-like keys, deleted or
  // hidden members, inherited members, extra members on arrays, holes, shared objects and boxed
  // values.
  const char* const values[] = {
      "{a: {b: [1, 2.5, -0, 0.1, 9007199254740993, 1e21, -1e-7, 4294967296]}, c: 'x', d: null, e: undefined, "
      "f: true, g: false}",
      "['😀', 'a\\uD800b', '\\uDC00', '名', '', '\\u0000', '\\u2028<&>']",
      "{'😀': 1, '\\uD83D': 2, '': 3, 'a b': 4}",
      "{10: 'ten', 9: 'nine', 1: 'one', x: 'x', '01': 'zero one'}",
      "(function () { var o = {}; o[0] = 'zero'; o[2] = 'two'; o.k = 'k'; return o; })()",
      "(function () { var o = {a: 1, b: 2, c: 3}; delete o.b; o.d = 4; return o; })()",
      "(function () { var o = {shown: 1}; Object.defineProperty(o, 'hidden', {value: 2, enumerable: false}); "
      "return o; })()",
      "(function () { function T() { this.own = 1; } T.prototype.inherited = 2; return [new T(), "
      "Object.create(null), Object.create({up: 1})]; })()",
      "(function () { var a = [1, 2, 3]; a.extra = 'not an element'; a.length = 2; return a; })()",
      "(function () { var a = new Array(3); a[0] = a[1] = a[2] = 'filled'; return a; })()",
      "(function () { var shared = {s: [1]}; return {one: shared, two: shared, list: [shared, shared]}; })()",
      "[[], {}, [[[]]], {a: {b: {c: {}}}}]",
      "[, 1, , 2]",
      "{list: [new Number(1), new String('s'), new Boolean(true)], sym: 'no symbols here'}",
  };
  VM vm;
  loadFrameworks(vm);
  for (const char* v : values) {
    // The expression is pasted into both functions, so each builds its own value and neither call
    // can affect the other. They differ only in z, a data member in one and a getter in the other,
    // and both read as 1, so the exports must agree in full.
    const std::string script = std::string("function plain() { return {v: ") + v +
                               ", z: 1}; }\nfunction general() { return {v: " + v + ", get z() { return 1; }}; }";
    ASSERT_FALSE(vm.evalScript(script, "")) << v;
    json::Value plain, general;
    Error err;
    ASSERT_EQ(vm.callGlobal("plain", plain, err), VM::CallStatus::Ok) << v << ": " << err.message();
    ASSERT_EQ(vm.callGlobal("general", general, err), VM::CallStatus::Ok) << v << ": " << err.message();
    // Compared as text first, because a difference is then readable in the failure message.
    EXPECT_EQ(json::writeCompact(plain), json::writeCompact(general)) << v;
    EXPECT_TRUE(plain == general) << v;  // kinds too (whole numbers as integers)
  }
}

// An export fails as a whole with the path of the first value it cannot hold: members are joined
// by dots and elements are given in brackets, as in cards[0].fn. A value refused at the top has no
// path, so its message ends after the reason.
TEST(VMTest, ExportRefusesWhatJsonCannotHold) {
  struct Case {
    const char* body;
    const char* want;
  };
  const Case cases[] = {
      {"return {cards: [{fn: function () {}}]};", "unsupported type: function at cards[0].fn"},
      {"return [NaN];", "unsupported value: NaN at [0]"},
      {"return {x: {y: Infinity}};", "unsupported value: +Inf at x.y"},
      {"return {d: new Date(0)};", "unsupported type: Date at d"},
      {"return [/x/];", "unsupported type: RegExp at [0]"},
      {"var o = {}; o.self = {back: o}; return o;", "unsupported value: cyclic structure at self.back"},
      {"return {get boom() { throw new Error('no'); }};", "read value: Error: no at boom"},
      {"return {list: [1, {get x() { return null.y; }}]};",
       "read value: TypeError: cannot read property 'y' of null at list[1].x"},
      {"return function () {};", "unsupported type: function"},
  };
  for (const Case& c : cases) {
    // A new VM for each case, so no definition carries over from the one before.
    VM vm;
    loadFrameworks(vm);
    ASSERT_FALSE(vm.evalScript(std::string("function value() {") + c.body + "}", "")) << c.body;
    json::Value out;
    Error err;
    // A getter that throws during the export also counts as Unencodable. Threw is kept for an
    // error raised by the called function itself.
    EXPECT_EQ(vm.callGlobal("value", out, err), VM::CallStatus::Unencodable) << c.body;
    EXPECT_EQ(err.message(), c.want) << c.body;
  }
}

// Boxed primitives export as the values they hold; other objects whose
// prototype is not Object.prototype export their own members.
TEST(VMTest, ExportUnboxesPrimitives) {
  // Being boxed is a property of the object and not of its prototype: the object created from
  // Number.prototype holds no number and exports as an empty object. For Thing, just the own
  // member a is written and the inherited b is left out.
  VM vm;
  loadFrameworks(vm);
  ASSERT_FALSE(vm.evalScript(R"(
    function Thing() { this.a = 1; }
    Thing.prototype.b = 2;
    function value() {
      return {n: new Number(3), f: new Number(2.5), s: new String('s'), b: new Boolean(false),
              list: [new String('x'), Object('y')], thing: new Thing(), bare: Object.create(null),
              like: Object.create(Number.prototype)};
    })", ""));
  json::Value out;
  Error err;
  ASSERT_EQ(vm.callGlobal("value", out, err), VM::CallStatus::Ok) << err.message();
  EXPECT_EQ(json::writeCompact(out),
            R"({"b":false,"bare":{},"f":2.5,"like":{},"list":["x","y"],"n":3,"s":"s","thing":{"a":1}})");
  // Unboxing does not get round the check on numbers: a boxed NaN is refused like a plain one.
  ASSERT_FALSE(vm.evalScript("function nan() { return {x: new Number(NaN)}; }", ""));
  EXPECT_EQ(vm.callGlobal("nan", out, err), VM::CallStatus::Unencodable);
  EXPECT_EQ(err.message(), "unsupported value: NaN at x");
}

// An export is bounded in values and text; the message names where the
// walk stopped, and a deep path keeps only its ends.
TEST(VMTest, ExportIsBounded) {
  struct Case {
    const char* body;
    // First the number of elements, then the bytes of text; empty braces keep the defaults.
    ExportLimits limits;
    const char* want;
  };
  // Member names count as text too: "list" is 4 bytes and 'ab' makes 6, so 'cd' passes the limit
  // of 7 and the path ends at list[3][1]. In the next case the names and 'xxxx' come to 14, and
  // six more exceed 16. The array with the huge length is refused at the array itself, not at some
  // element inside it. The deep path keeps eight names at either end with 984 left out, 1000 in
  // all. A name that is not a plain identifier is put in brackets and quotes, and a long one is
  // cut.
  const Case cases[] = {
      {"var a = []; a.length = 4294967295; return {cards: [{props: {big: a}}]};", {},
       "value too large to export: more than 2097152 elements at cards[0].props.big"},
      {"return {list: [1, 2, 3, [4, 5]]};", {6, 100}, "value too large to export: more than 6 elements at list[3]"},
      {"return {list: [1, 2, 3, ['ab', 'cd']]};", {100, 7},
       "value too large to export: more than 7 bytes of text at list[3][1]"},
      {"return {a: 'xxxx', b: {'long key': 'yyyyyy'}};", {100, 16},
       "value too large to export: more than 16 bytes of text at b[\"long key\"]"},
      {"var o = {}; for (var i = 0; i < 1100; i++) o = {next: o}; return {root: o};", {},
       "value nested too deeply at root.next.next.next.next.next.next.next...(984 more)...next.next.next.next.next."
       "next.next.next"},
      {"var k = new Array(80).join('k'); var o = {}; o[k] = {get x() { throw new Error('stop'); }}; return o;",
       {}, "read value: Error: stop at [\"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk...\"].x"},
  };
  for (const Case& c : cases) {
    VM vm;
    loadFrameworks(vm);
    // The limits belong to the VM and must be set before the call whose export they bound.
    vm.setExportLimits(c.limits);
    ASSERT_FALSE(vm.evalScript(std::string("function value() {") + c.body + "}", "")) << c.body;
    json::Value out;
    Error err;
    EXPECT_EQ(vm.callGlobal("value", out, err), VM::CallStatus::Unencodable) << c.body;
    EXPECT_EQ(err.message(), c.want) << c.body;
  }
  // Within the bounds the same values pass.
  VM vm;
  loadFrameworks(vm);
  // The same list failed above with 6 elements: it holds the member list, its four elements and
  // the two of the inner array, seven without counting the outer object. Eight is enough, and 20
  // bytes leave room for the one name.
  vm.setExportLimits({8, 20});
  ASSERT_FALSE(vm.evalScript("function value() { return {list: [1, 2, 3, [4, 5]]}; }", ""));
  json::Value out;
  Error err;
  EXPECT_EQ(vm.callGlobal("value", out, err), VM::CallStatus::Ok) << err.message();
}

// Scripts see ECMAScript 5.1 (with Object.assign): what the engine adds
// from later editions or of its own is gone before the frameworks load.
TEST(VMTest, LaterBuiltinsAreRemoved) {
  // Globals are looked up as members of the global object and reported by name; built-in methods
  // are reported by their position in the list. The probe gathers whatever is still there instead
  // of stopping at the first, so a failure shows the full set.
  VM vm;
  loadFrameworks(vm);
  ASSERT_FALSE(vm.evalScript(R"(
    var names = ['Symbol', 'Proxy', 'Reflect', 'Buffer', 'CBOR', 'TextEncoder', 'TextDecoder', 'performance',
                 'globalThis', 'Duktape', 'ArrayBuffer', 'DataView', 'Int8Array', 'Uint8Array',
                 'Uint8ClampedArray', 'Int16Array', 'Uint16Array', 'Int32Array', 'Uint32Array', 'Float32Array',
                 'Float64Array', '__tarnvueProxy'];
    var present = [];
    for (var i = 0; i < names.length; i++) if (typeof this[names[i]] !== 'undefined') present.push(names[i]);
    var members = [String.fromCodePoint, ''.startsWith, ''.endsWith, ''.includes, ''.repeat, ''.codePointAt,
                   Object.setPrototypeOf, Object.is, Object.getOwnPropertySymbols, Number.isInteger,
                   Number.isFinite, Number.parseFloat, Math.trunc, Math.sign, Math.log10, /x/.flags];
    for (var j = 0; j < members.length; j++) if (members[j] !== undefined) present.push('member ' + j);
    [present, typeof Object.assign, typeof JSON.stringify, [3, 1, 2].sort().join('')]
  )", ""));
  // The leading empty array means nothing was found. The rest guards against removing too much:
  // Object.assign, JSON and array sorting must still work.
  EXPECT_EQ(completion(vm), R"([[],"function","function","123"])");
}

// A script file with bytes that are not UTF-8 (a comment saved in a legacy
// encoding) runs; such bytes read as U+FFFD.
TEST(VMTest, InvalidUtf8ReadsAsReplacementCharacters) {
  VM vm;
  loadFrameworks(vm);
  // The C++ literal is split after \xFF because a hex escape takes in every hex digit that
  // follows, and b is one. The single bad byte becomes one character, so the string has length 3.
  ASSERT_FALSE(vm.evalScript("// \xD6\xD0\xCE\xC4 comment\nvar s = 'a\xFF" "b'; [s, s.length]", "card.js"));
  // EF BF BD is U+FFFD in UTF-8; the literal is split before b for the same reason.
  EXPECT_EQ(completion(vm), "[\"a\xEF\xBF\xBD" "b\",3]");
}

// A global that exists but cannot be called is reported like an absent one, so a caller has one
// case to handle for both. A thrown error is a status of its own, and its message starts with the
// error's type.
TEST(VMTest, CallGlobalReportsMissingAndThrowingFunctions) {
  VM vm;
  loadFrameworks(vm);
  ASSERT_FALSE(vm.evalScript("var notFn = 1; function thrower() { throw new TypeError('bad'); }", ""));
  json::Value out;
  Error err;
  EXPECT_EQ(vm.callGlobal("absent", out, err), VM::CallStatus::NotFunction);
  EXPECT_EQ(vm.callGlobal("notFn", out, err), VM::CallStatus::NotFunction);
  EXPECT_EQ(vm.callGlobal("thrower", out, err), VM::CallStatus::Threw);
  EXPECT_EQ(err.message(), "TypeError: bad");
}

TEST(VMTest, SyntaxBeyondEs51IsRefused) {
  for (const char* script : {"let x = 1;", "var f = () => 1;", "var t = `x`;", "class A {}"}) {
    // A new VM for each script, so the outcome of one cannot influence the next.
    VM vm;
    loadFrameworks(vm);
    Error err = vm.evalScript(script, "");
    ASSERT_TRUE(err) << script;
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The wording after it belongs to the engine and is not fixed here.
    EXPECT_EQ(err.message().rfind("SyntaxError:", 0), 0u) << err.message();
  }
}

// The builder is loaded alone on purpose, to show that a wrong order is reported as an error and
// does not leave a half-working framework unnoticed.
TEST(VMTest, CardBuilderRefusesToLoadBeforeChartProperties) {
  VM vm;
  Error err = vm.runFramework(cardBuilderFramework(), FrameworkLoad::Bytecode);
  EXPECT_TRUE(err);
}

TEST(VMTest, ReadOnlyGlobalIsLeftAlone) {
  VM vm;
  loadFrameworks(vm);
  ASSERT_FALSE(vm.evalScript("Object.defineProperty(this, 'fixed', {value: 'kept', writable: false});", ""));
  // The call has no result to check, so the kept value is read back by a script. The global is
  // made read-only first; an ordinary one would take the new text.
  vm.setGlobalString("fixed", "other");
  ASSERT_FALSE(vm.evalScript("fixed", ""));
  EXPECT_EQ(completion(vm), R"("kept")");
}

// What a script can observe of the frameworks after they loaded.
std::string frameworkFingerprint(FrameworkLoad how) {
  VM vm;
  if (vm.runFramework(chartPropertiesFramework(), how)) return "chart properties failed";
  if (vm.runFramework(cardBuilderFramework(), how)) return "card builder failed";
  // getOwnPropertyNames also lists globals that are not enumerable, which a for-in loop would
  // miss. The names are sorted so that a different order of definition does not count as a
  // difference.
  const char* probe = R"(
    (function (g) {
      var names = Object.getOwnPropertyNames(g).sort();
      var kinds = [];
      for (var i = 0; i < names.length; i++) {
        var v = g[names[i]];
        kinds.push(names[i] + ':' + typeof v + (typeof v === 'function' ? '/' + v.length : ''));
      }
      return {globals: kinds, errors: getErrors(), warnings: getWarnings(),
              results: getResults(), schemas: getSchemas(), params: getGlobalParameters()};
    })(this))";
  if (vm.evalScript(probe, "")) return "probe failed";
  auto v = vm.exportCompletionValue();
  return v.ok() ? json::writeCompact(*v) : "export failed: " + v.error().message();
}

// The source path serves as the measure for the bytecode path: if the two forms came from
// different sources, a changed global, parameter count or initial result would show here.
TEST(VMTest, BytecodeAndSourceFrameworksAreEqual) {
  std::string fromBytecode = frameworkFingerprint(FrameworkLoad::Bytecode);
  std::string fromSource = frameworkFingerprint(FrameworkLoad::Source);
  EXPECT_EQ(fromBytecode, fromSource);
  // Rules out that both sides failed in the same way, since two equal failure texts would pass the
  // comparison above.
  EXPECT_NE(fromBytecode.find("getResults:function"), std::string::npos) << fromBytecode;
  // The bytecode must really be there for the comparison to be one between two forms.
  EXPECT_FALSE(chartPropertiesFramework().bytecode.empty());
  EXPECT_FALSE(cardBuilderFramework().bytecode.empty());
  EXPECT_EQ(chartPropertiesFramework().name, "chart_properties.js");
  EXPECT_EQ(cardBuilderFramework().name, "card_builder.js");
}

// A table's entries are exported without the member named, the rest of
// them (and what is not an entry object) as they are; the table itself is
// left unchanged.
TEST(VMTest, ATableIsExportedWithoutTheMemberNamed) {
  // The frameworks are not needed here, as the functions called are defined by the script itself.
  VM vm;
  ASSERT_FALSE(vm.evalScript("var t = {a: {x: 1, fields: {y: 2}, z: [{fields: 3}]}, b: 3, c: [1]};\n"
                             "function g() { return t; }\nfunction h() { return [t.a]; }",
                             ""));
  json::Value out;
  Error err;
  // Only the entries directly in the table lose the member: a.fields is gone, while the fields
  // inside a.z lies deeper and stays. The number b and the array c are not entry objects and pass
  // through.
  ASSERT_EQ(vm.callGlobalWithout("g", "fields", out, err), VM::CallStatus::Ok) << err.message();
  EXPECT_EQ(json::writeCompact(out), R"({"a":{"x":1,"z":[{"fields":3}]},"b":3,"c":[1]})");
  // Read again from the same VM, the table still has a.fields, so leaving it out did not delete it
  // from the script's object.
  ASSERT_EQ(vm.callGlobal("g", out, err), VM::CallStatus::Ok);
  EXPECT_EQ(json::writeCompact(out), R"({"a":{"fields":{"y":2},"x":1,"z":[{"fields":3}]},"b":3,"c":[1]})");
  // An array is not taken as a table, so its elements keep the member although its name is passed.
  ASSERT_EQ(vm.callGlobalWithout("h", "fields", out, err), VM::CallStatus::Ok);
  EXPECT_EQ(json::writeCompact(out), R"([{"fields":{"y":2},"x":1,"z":[{"fields":3}]}])");
}

}  // namespace
}  // namespace tv::runtime
