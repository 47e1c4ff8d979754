// The export of script values to plain data: the input drives a generator of
// small scripts (no loops but bounded ones, so every script ends) that build
// one value, run through the interpreter of the runtime; the walk that
// exports the value must give what the generator knows the value to be.
//
// The generator builds, next to each script text, the value it expects:
// texts (escaped UTF-16 units, lone surrogates included, or raw UTF-8 in the
// source), numbers of every kind, arrays with holes and extra members,
// objects from literals, getters, Object.create and defineProperty, shared
// and cyclic references, nesting to beyond the export's depth bound, values
// the export refuses (functions, dates, regular expressions, NaN and the
// infinities, getters that throw), and JSON.parse of texts from the input,
// checked against the tool's own JSON reader.
//
// Properties:
// - a value without refused parts exports to exactly the expected tree, and
//   every exported text is valid UTF-8;
// - a value with refused parts fails to export; with one refused part the
//   message is its problem "at" its path (where the path is short and plain);
// - the writer's text of each generated double is laid out as the
//   interpreter's String() of it, and is never longer where that reads back
//   (the interpreter's last digit is not always right);
// - JSON.parse refuses a text exactly when the tool's reader does (texts
//   nested near the bounds aside).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "base/unicode.h"
#include "fuzz_check.h"
#include "runtime/vm.h"

namespace {

using namespace tv;
using json::Value;

// A part of the expected tree that is not checked (values whose export the
// runtime may still change, like boxed primitives): marked by the one kind
// the export never gives.
Value anyValue() { return Value::number("any"); }
bool isAny(const Value& v) { return v.kind() == json::Kind::Number && v.numberText() == "any"; }

// A number the interpreter reads from decimal text, which it may round to a
// neighbour of the nearest double: matches the double or either neighbour,
// exported in either number kind.
Value nearNumber(double d) { return Value::number("~" + json::formatDouble(d)); }
bool isNear(const Value& v) { return v.kind() == json::Kind::Number && v.numberText().rfind("~", 0) == 0; }

struct Segment {
  bool index = false;
  size_t i = 0;
  std::string key;
};
using Path = std::vector<Segment>;

// The path as the export's messages write it: keys joined by ".", indexes
// as "[i]".
bool identifierKey(const std::string& key) {
  if (key.empty()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// The path as export messages name it: identifier keys after a dot (none
// before the first), any other key quoted in brackets, indexes in brackets.
std::string pathText(const Path& path) {
  std::string out;
  for (const Segment& s : path) {
    if (s.index) {
      out += "[" + std::to_string(s.i) + "]";
    } else if (identifierKey(s.key)) {
      if (!out.empty()) out += ".";
      out += s.key;
    } else {
      out += "[" + json::quoteString(s.key) + "]";
    }
  }
  return out;
}

// A path the messages show whole: few steps, no key long enough to be cut.
bool plainPath(const Path& path) {
  if (path.size() > 16) return false;
  for (const Segment& s : path) {
    if (!s.index && s.key.size() > 64) return false;
  }
  return true;
}

// Paths while generating: each node points to its parent, so going one
// level down costs the same at any depth.
struct PathNode;
using PathRef = std::shared_ptr<const PathNode>;
struct PathNode {
  Segment seg;
  PathRef parent;
  size_t size = 0;
};

size_t sizeOf(const PathRef& p) { return p ? p->size : 0; }

Path toPath(const PathRef& p) {
  Path out(sizeOf(p));
  for (const PathNode* n = p.get(); n != nullptr; n = n->parent.get()) out[n->size - 1] = n->seg;
  return out;
}

struct Failure {
  std::string problem;
  PathRef path;
};

PathRef childPath(const PathRef& path, Segment seg) {
  return std::make_shared<const PathNode>(PathNode{std::move(seg), path, sizeOf(path) + 1});
}

// The path with the segment at position `at` replaced.
PathRef replaced(const PathRef& path, size_t at, const Segment& seg) {
  if (sizeOf(path) == at + 1) return childPath(path->parent, seg);
  return childPath(replaced(path->parent, at, seg), path->seg);
}

// The refused parts a walk meets: how many, their problems, and the first
// one recorded (the only one, when there is one).
class Failures {
 public:
  Failures() = default;
  Failures(std::initializer_list<Failure> list) {
    for (const Failure& f : list) push_back(f);
  }
  void push_back(const Failure& f) {
    if (count_ == 0) first_ = f;
    ++count_;
    problems_.insert(f.problem);
  }
  void append(const Failures& other) {
    if (count_ == 0) first_ = other.first_;
    count_ += other.count_;
    problems_.insert(other.problems_.begin(), other.problems_.end());
  }
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  const Failure& front() const { return first_; }
  Failure& front() { return first_; }
  const std::set<std::string>& problems() const { return problems_; }

 private:
  size_t count_ = 0;
  Failure first_;
  std::set<std::string> problems_;
};

// One generated value: its expression, what the export gives for it, and
// the refused parts the walk meets in it.
struct Gen {
  std::string expr;
  Value want;
  Failures failures;
};

// A JS string literal of a UTF-8 text: printable ASCII as it is, the rest as
// \uXXXX escapes of its UTF-16 units.
std::string jsQuoteUnits(const std::vector<uint16_t>& units) {
  std::string out = "\"";
  char buf[8];
  for (uint16_t u : units) {
    if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\') {
      out += static_cast<char>(u);
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    }
  }
  return out + "\"";
}

std::vector<uint16_t> utf16Units(std::string_view utf8) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i < utf8.size();) {
    unicode::Rune r = unicode::decodeRune(utf8, i);
    char32_t cp = r.valid ? r.cp : unicode::kRuneError;
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<uint16_t>(cp));
    }
    i += r.len;
  }
  return out;
}

std::string jsQuote(std::string_view utf8) { return jsQuoteUnits(utf16Units(utf8)); }

// A literal with the text's characters written raw in the source (quotes,
// backslashes and line terminators escaped).
std::string jsQuoteRaw(std::string_view utf8) {
  std::string out = "\"";
  char buf[8];
  for (size_t i = 0; i < utf8.size();) {
    unicode::Rune r = unicode::decodeRune(utf8, i);
    if (r.cp < 0x20 || r.cp == '"' || r.cp == '\\' || r.cp == 0x7F || r.cp == 0x2028 || r.cp == 0x2029) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r.cp));
      out += buf;
    } else {
      out.append(utf8.substr(i, r.len));
    }
    i += r.len;
  }
  return out + "\"";
}

// The UTF-8 text of UTF-16 units, a surrogate without its partner as U+FFFD.
std::string fromUnits(const std::vector<uint16_t>& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      unicode::appendRune(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      unicode::appendRune(out, (u >= 0xD800 && u <= 0xDFFF) ? unicode::kRuneError : u);
    }
  }
  return out;
}

// The number as the export gives it: integral values in the int64 range as
// integers, others as doubles; NaN and the infinities are refused.
Value exportedNumber(double d) {
  if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
    return Value(static_cast<int64_t>(d));
  }
  return Value(d);
}

// An expression that gives exactly the double: its integer significand
// times a power of two. (The interpreter's reading of decimal literals is
// off by one unit in the last place for some texts, 1e23 among them.)
std::string exactDouble(double d) {
  if (d == 0) return std::signbit(d) ? "(-0)" : "0";
  int e = 0;
  const double m = std::frexp(std::fabs(d), &e);
  double significand = std::ldexp(m, 53);
  int exponent = e - 53;
  if (exponent < -1074) {
    significand = std::ldexp(significand, exponent + 1074);
    exponent = -1074;
  }
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%s%.0f*Math.pow(2,%d))", d < 0 ? "-" : "", significand, exponent);
  return buf;
}

const char* refusedNumber(double d) {
  if (std::isnan(d)) return "unsupported value: NaN";
  if (std::isinf(d)) return d > 0 ? "unsupported value: +Inf" : "unsupported value: -Inf";
  return nullptr;
}

// The export of a tree read by the tool's JSON reader, as JSON.parse in
// the interpreter would give it: numbers as doubles.
void jsonAsScriptValue(const Value& v, const PathRef& path, Value& out, Failures& failures) {
  switch (v.kind()) {
    case json::Kind::Number: {
      double d = v.asDouble();
      if (const char* bad = refusedNumber(d)) {
        failures.push_back({bad, path});
        out = Value();
      } else {
        out = nearNumber(d);
      }
      return;
    }
    case json::Kind::Array: {
      json::Array list;
      for (size_t i = 0; i < v.asArray().size(); ++i) {
        PathRef p = childPath(path, Segment{true, i, ""});
        list.emplace_back();
        jsonAsScriptValue(v.asArray()[i], p, list.back(), failures);
      }
      out = Value(std::move(list));
      return;
    }
    case json::Kind::Object: {
      std::vector<json::Object::Item> items;
      for (const auto& [k, item] : v.asObject()) {
        PathRef p = childPath(path, Segment{false, 0, k});
        Value x;
        jsonAsScriptValue(item, p, x, failures);
        items.emplace_back(k, std::move(x));
      }
      out = Value(json::Object::fromItems(std::move(items)));
      return;
    }
    default:
      out = v;
  }
}

int nestingOf(std::string_view text) {
  int depth = 0, most = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      most = std::max(most, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return most;
}

class Generator {
 public:
  explicit Generator(fuzz::Input& in) : in_(in) {}

  Gen value(int depth, const PathRef& path, int budget) {
    if (in_.empty() || budget <= 0) return leaf(path);
    switch (in_.below(18)) {
      case 0: case 1: case 2: case 3: case 4: return leaf(path);
      case 5: case 6: return array(depth, path, budget);
      case 7: case 8: return object(depth, path, budget);
      case 9: return accessorObject(depth, path, budget);
      case 10: return hiddenMembers(depth, path, budget);
      case 11: return refused(depth, path);
      case 12: return cyclic(depth, path, budget);
      case 13: return shared(depth, path, budget);
      case 14: return deep(depth, path, budget);
      case 15: return sized(depth, path);
      case 16: return boxed(depth, path);
      default: return noJSON_ ? leaf(path) : jsonParse(path);
    }
  }

  const std::vector<double>& doubles() const { return doubles_; }
  bool jsonRefused() const { return jsonRefused_; }
  bool jsonNearBounds() const { return jsonNearBounds_; }

 private:
  // An object-typed node at this depth: refused when nested too deeply (its
  // expression then becomes `empty`, when given).
  static bool tooDeep(int depth, const PathRef& path, Gen& g, const char* empty = nullptr) {
    if (depth < json::kMaxDepth) return false;
    g.failures = {{"value nested too deeply", path}};
    if (empty != nullptr) g.expr = empty;
    return true;
  }

  static PathRef child(const PathRef& path, size_t i) {
    return childPath(path, Segment{true, i, ""});
  }
  static PathRef child(const PathRef& path, std::string key) {
    return childPath(path, Segment{false, 0, std::move(key)});
  }

  std::string text(size_t max) { return in_.text(max); }

  // A key: short ASCII most of the time, else any text.
  std::string key() {
    if (in_.below(4) != 0) {
      static const char* kKeys[] = {"a", "b", "c", "id", "name", "0", "1", "10", "__proto__", "length", "", "x.y"};
      return kKeys[in_.below(sizeof kKeys / sizeof *kKeys)];
    }
    return fuzz::utf8Form(text(12));
  }

  Gen leaf(const PathRef& path) {
    Gen g;
    switch (in_.below(10)) {
      case 0: g.expr = "null"; g.want = Value(); break;
      case 1: g.expr = in_.flag() ? "undefined" : "void 0"; g.want = Value(); break;
      case 2: {
        bool b = in_.flag();
        g.expr = b ? "true" : "false";
        g.want = Value(b);
        break;
      }
      case 3: {
        int64_t n = static_cast<int64_t>(in_.byte()) - 128;
        g.expr = "(" + std::to_string(n) + ")";
        g.want = Value(n);
        break;
      }
      case 4: {
        // Numbers near the edges of exact doubles and of int64.
        static const struct {
          const char* expr;
          double value;
        } kEdges[] = {{"Math.pow(2,53)", 9007199254740992.0},
                      {"(Math.pow(2,53)+2)", 9007199254740994.0},
                      {"(-Math.pow(2,53))", -9007199254740992.0},
                      {"(Math.pow(2,63)-1024)", 9223372036854774784.0},
                      {"Math.pow(2,63)", 9223372036854775808.0},
                      {"(-Math.pow(2,63))", -9223372036854775808.0},
                      {"(-Math.pow(2,63)-2048)", -9223372036854777856.0},
                      {"(-0)", -0.0},
                      {"0.5", 0.5},
                      {"Math.pow(2,-1074)", 4.9406564584124654e-324},
                      {"Number.MAX_VALUE", 1.7976931348623157e308}};
        const auto& e = kEdges[in_.below(sizeof kEdges / sizeof *kEdges)];
        g.expr = e.expr;
        g.want = exportedNumber(e.value);
        doubles_.push_back(e.value);
        break;
      }
      case 5: {
        double d = in_.f64();
        if (const char* bad = refusedNumber(d)) {
          g.expr = std::isnan(d) ? (in_.flag() ? "NaN" : "(0/0)") : (d > 0 ? "(1/0)" : "(-Infinity)");
          g.failures.push_back({bad, path});
        } else {
          g.expr = exactDouble(d);
          g.want = exportedNumber(d);
          doubles_.push_back(d);
        }
        break;
      }
      case 6: case 7: {
        // Any UTF-16 units, lone surrogates included.
        std::vector<uint16_t> units(in_.below(12));
        for (uint16_t& u : units) {
          uint16_t hi = in_.byte(), lo = in_.byte();
          u = static_cast<uint16_t>(hi << 8 | lo);
          if (hi % 4 == 1) u = static_cast<uint16_t>(0xD800 | (u & 0x7FF));  // surrogates, often
        }
        g.expr = jsQuoteUnits(units);
        g.want = Value(fromUnits(units));
        break;
      }
      default: {
        // Raw UTF-8 in the source.
        std::string s = fuzz::utf8Form(text(24));
        g.expr = jsQuoteRaw(s);
        g.want = Value(s);
        break;
      }
    }
    return g;
  }

  Gen array(int depth, const PathRef& path, int budget) {
    Gen g;
    if (tooDeep(depth, path, g, "[]")) return g;
    size_t n = in_.below(6);
    json::Array list;
    g.expr = "[";
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) g.expr += ",";
      if (in_.below(8) == 0) {
        list.emplace_back();  // a hole
        if (i + 1 == n) g.expr += "undefined";  // a trailing hole would not count
        continue;
      }
      Gen item = value(depth + 1, child(path, i), budget - 1);
      g.expr += item.expr;
      list.push_back(item.want);
      g.failures.append(item.failures);
    }
    g.expr += "]";
    g.want = Value(std::move(list));
    return g;
  }

  // Members from a literal, or assigned to an object without prototype.
  Gen object(int depth, const PathRef& path, int budget) {
    Gen g;
    if (tooDeep(depth, path, g, "{}")) return g;
    const bool literal = in_.flag();
    size_t n = in_.below(6);
    std::vector<std::pair<std::string, Gen>> members;
    for (size_t i = 0; i < n; ++i) {
      std::string k = key();
      if (!literal && k == "__proto__") k = "__proto";
      members.emplace_back(k, value(depth + 1, child(path, k), budget - 1));
    }
    std::string body;
    if (literal) {
      body = "({";
      for (size_t i = 0; i < members.size(); ++i) {
        if (i > 0) body += ",";
        body += jsQuote(members[i].first) + ":" + members[i].second.expr;
      }
      body += "})";
    } else {
      body = "(function(){var o=Object.create(null);";
      for (const auto& [k, m] : members) body += "o[" + jsQuote(k) + "]=" + m.expr + ";";
      body += "return o;})()";
    }
    g.expr = body;
    // The last member of a key wins; only its failures are met.
    std::vector<json::Object::Item> items;
    for (size_t i = 0; i < members.size(); ++i) {
      bool later = false;
      for (size_t j = i + 1; j < members.size(); ++j) later = later || members[j].first == members[i].first;
      if (later) continue;
      items.emplace_back(members[i].first, members[i].second.want);
      g.failures.append(members[i].second.failures);
    }
    g.want = Value(json::Object::fromItems(std::move(items)));
    return g;
  }

  // Getters: one returning a value is exported as the value; one that
  // throws makes the whole object unreadable, the failure named at the
  // member it was reading.
  Gen accessorObject(int depth, const PathRef& path, int budget) {
    Gen g;
    if (tooDeep(depth, path, g, "{}")) return g;
    std::string k = key();
    if (k == "__proto__") k = "proto";
    if (in_.below(3) == 0) {
      const bool error = in_.flag();
      g.expr = "({get " + jsQuote(k) + "(){throw " + (error ? "new Error(\"boom\")" : "\"boom\"") + ";}})";
      g.failures.push_back({error ? "read value: Error: boom" : "read value: boom", child(path, k)});
      return g;
    }
    // A getter runs only when the walk reaches it: no JSON.parse in it, whose
    // refusal would then surface (or not) as a read failure.
    const bool outer = noJSON_;
    noJSON_ = true;
    Gen m = value(depth + 1, child(path, k), budget - 1);
    noJSON_ = outer;
    g.expr = "({get " + jsQuote(k) + "(){return " + m.expr + ";}})";
    json::Object o;
    o.set(k, m.want);
    g.want = Value(std::move(o));
    g.failures = m.failures;
    return g;
  }

  // Members the export leaves out: inherited, not enumerable, named members
  // of an array.
  Gen hiddenMembers(int depth, const PathRef& path, int budget) {
    Gen g;
    if (tooDeep(depth, path, g, "{}")) return g;
    Gen hidden = value(depth + 1, child(path, "h"), budget - 1);  // never walked
    switch (in_.below(3)) {
      case 0:
        g.expr = "Object.create({h:" + hidden.expr + "})";
        g.want = Value::object();
        break;
      case 1:
        g.expr = "Object.defineProperty({}, \"h\", {value:" + hidden.expr + ", enumerable:false})";
        g.want = Value::object();
        break;
      default: {
        Gen item = value(depth + 1, child(path, size_t(0)), budget - 1);
        g.expr = "(function(){var a=[" + item.expr + "];a.h=" + hidden.expr + ";return a;})()";
        g.want = Value(json::Array{item.want});
        g.failures = item.failures;
        break;
      }
    }
    return g;
  }

  // Values the export refuses by type.
  Gen refused(int depth, const PathRef& path) {
    Gen g;
    switch (in_.below(5)) {
      case 0: g.expr = "(function(){})"; g.failures.push_back({"unsupported type: function", path}); return g;
      case 1: g.expr = "Math.max"; g.failures.push_back({"unsupported type: function", path}); return g;
      case 2: g.expr = "new Date(0)"; break;
      case 3: g.expr = "/a+/g"; break;
      default: g.expr = "new Error(\"e\")"; g.want = anyValue(); return g;
    }
    if (tooDeep(depth, path, g)) return g;
    g.failures.push_back({g.expr == "new Date(0)" ? "unsupported type: Date" : "unsupported type: RegExp", path});
    return g;
  }

  // A container holding itself (besides its own members).
  Gen cyclic(int depth, const PathRef& path, int budget) {
    Gen inner = in_.flag() ? array(depth, path, budget - 1) : object(depth, path, budget - 1);
    Gen g;
    if (!inner.failures.empty() && inner.failures.front().problem == "value nested too deeply" &&
        sizeOf(inner.failures.front().path) == sizeOf(path)) {
      g.expr = "(function(){var v=" + inner.expr + ";v.self=v;return v;})()";
      g.failures = inner.failures;
      return g;
    }
    if (inner.want.isArray()) {
      size_t at = inner.want.asArray().size();
      g.expr = "(function(){var v=" + inner.expr + ";v.push(v);return v;})()";
      g.failures = inner.failures;
      g.failures.push_back({"unsupported value: cyclic structure", child(path, at)});
    } else {
      std::string k = "self";
      while (inner.want.get(k) != nullptr) k += "_";
      g.expr = "(function(){var v=" + inner.expr + ";v[" + jsQuote(k) + "]=v;return v;})()";
      g.failures = inner.failures;
      g.failures.push_back({"unsupported value: cyclic structure", child(path, k)});
    }
    return g;
  }

  // One value reached twice: exported twice.
  Gen shared(int depth, const PathRef& path, int budget) {
    Gen g;
    if (tooDeep(depth, path, g, "[]")) return g;
    // Each level doubles what the export produces: a few levels only.
    ++sharedLevels_;
    Gen first = sharedLevels_ > 3 ? leaf(child(path, size_t(0))) : value(depth + 1, child(path, size_t(0)), budget - 1);
    --sharedLevels_;
    // The same expression walked at the second place meets the same problems there.
    Gen second = first;
    if (second.failures.size() == 1) {
      second.failures.front().path = replaced(second.failures.front().path, sizeOf(path), Segment{true, 1, ""});
    }
    g.expr = "(function(){var s=" + first.expr + ";return [s,s];})()";
    g.want = Value(json::Array{first.want, first.want.clone()});
    g.failures.append(first.failures);
    g.failures.append(second.failures);
    return g;
  }

  // A value wrapped in many arrays by a bounded loop (past the depth bound
  // at times).
  Gen deep(int depth, const PathRef& path, int budget) {
    // Mostly short chains; the rest straddle the depth bound.
    const int b = in_.byte();
    const int levels = b < 240 ? b : 990 + (b - 240) * 2;
    PathRef innerPath = path;
    for (int i = 0; i < levels; ++i) innerPath = child(innerPath, size_t(0));
    Gen inner = value(depth + levels, innerPath, budget - 1);
    Gen g;
    g.expr = "(function(){var v=" + inner.expr + ";for(var i=0;i<" + std::to_string(levels) +
             ";i++)v=[v];return v;})()";
    // The outermost array refused for depth decides; else the inner value's.
    for (int i = 0; i < levels; ++i) {
      if (depth + i >= json::kMaxDepth) {
        PathRef p = path;
        for (int k = 0; k < i; ++k) p = child(p, size_t(0));
        g.failures = {{"value nested too deeply", p}};
        return g;
      }
    }
    Value want = inner.want;
    for (int i = 0; i < levels; ++i) want = Value(json::Array{want});
    g.want = want;
    g.failures = inner.failures;
    return g;
  }

  // Arrays of a given length: new Array(n), or a length set past the items.
  Gen sized(int depth, const PathRef& path) {
    Gen g;
    if (tooDeep(depth, path, g, "[]")) return g;
    size_t n = in_.below(17);
    if (in_.flag()) {
      g.expr = "new Array(" + std::to_string(n) + ")";
    } else {
      g.expr = "(function(){var a=[];a.length=" + std::to_string(n) + ";return a;})()";
    }
    g.want = Value(json::Array(n));
    return g;
  }

  // Boxed primitives and other objects whose export may still change.
  Gen boxed(int depth, const PathRef& path) {
    Gen g;
    static const char* kExprs[] = {"new Number(3)", "new String(\"s\\ud83d\\ude00\")", "new Boolean(false)",
                                   "(function(){return arguments;})(1,\"a\")", "Object(\"ab\")"};
    g.expr = kExprs[in_.below(sizeof kExprs / sizeof *kExprs)];
    if (!tooDeep(depth, path, g)) g.want = anyValue();
    return g;
  }

  // JSON.parse of a text from the input, against the tool's reader.
  Gen jsonParse(const PathRef& path) {
    Gen g;
    const std::string source = fuzz::utf8Form(text(48));
    g.expr = "JSON.parse(" + jsQuote(source) + ")";
    if (nestingOf(source) > 900) jsonNearBounds_ = true;
    Result<Value> v = json::parse(source);
    if (!v.ok()) {
      jsonRefused_ = true;
      return g;
    }
    jsonAsScriptValue(*v, path, g.want, g.failures);
    return g;
  }

  fuzz::Input& in_;
  std::vector<double> doubles_;
  bool jsonRefused_ = false;
  bool jsonNearBounds_ = false;
  bool noJSON_ = false;
  int sharedLevels_ = 0;
};

// Exported tree against the expected one (unchecked parts match anything).
bool matches(const Value& got, const Value& want, std::string& why) {
  if (isAny(want)) return true;
  if (isNear(want)) {
    const double d = std::strtod(std::string(want.numberText()).c_str() + 1, nullptr);
    const bool number = got.kind() == json::Kind::Int || got.kind() == json::Kind::Double;
    const double g = number ? got.asDouble() : 0;
    if (number && (g == d || g == std::nextafter(d, HUGE_VAL) || g == std::nextafter(d, -HUGE_VAL))) return true;
    why = "number " + json::write(got) + " vs " + want.numberText();
    return false;
  }
  if (got.kind() != want.kind()) {
    why = "kind of " + json::write(got) + " vs " + json::write(want);
    return false;
  }
  switch (want.kind()) {
    case json::Kind::Array: {
      if (got.asArray().size() != want.asArray().size()) {
        why = "array size " + std::to_string(got.asArray().size()) + " vs " + std::to_string(want.asArray().size());
        return false;
      }
      for (size_t i = 0; i < want.asArray().size(); ++i) {
        if (!matches(got.asArray()[i], want.asArray()[i], why)) return false;
      }
      return true;
    }
    case json::Kind::Object: {
      if (got.asObject().size() != want.asObject().size()) {
        why = "object " + json::write(got) + " vs " + json::write(want);
        return false;
      }
      for (const auto& [k, item] : want.asObject()) {
        const Value* g = got.get(k);
        if (g == nullptr) {
          why = "missing key " + fuzz::shown(k) + " in " + json::write(got);
          return false;
        }
        if (!matches(*g, item, why)) return false;
      }
      return true;
    }
    case json::Kind::Double:
      if (!(got.asDouble() == want.asDouble())) {
        why = "double " + json::write(got) + " vs " + json::write(want);
        return false;
      }
      return true;
    default:
      if (!(got == want)) {
        why = json::write(got) + " vs " + json::write(want);
        return false;
      }
      return true;
  }
}

// A number text with its digits masked: where the sign, point and exponent sit.
std::string shape(std::string text) {
  for (char& c : text) {
    if (c >= '0' && c <= '9') c = '9';
  }
  return text;
}

void checkTexts(const Value& v) {
  if (v.isString()) {
    FUZZ_CHECK(unicode::isValidUtf8(v.asString()), "exported text is not UTF-8: " + fuzz::shown(v.asString()));
  } else if (v.isArray()) {
    for (const Value& item : v.asArray()) checkTexts(item);
  } else if (v.isObject()) {
    for (const auto& [k, item] : v.asObject()) {
      FUZZ_CHECK(unicode::isValidUtf8(k), "exported key is not UTF-8: " + fuzz::shown(k));
      checkTexts(item);
    }
  }
}

// A fresh interpreter for every input, as every run of the tool has: nothing
// one input leaves behind reaches the next, and nothing piles up over a long
// campaign.
std::unique_ptr<runtime::VM>& machine() {
  static std::unique_ptr<runtime::VM> m;
  return m;
}
runtime::VM& vm() { return *machine(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  machine() = std::make_unique<runtime::VM>();
  fuzz::Input in(data, size);
  const bool viaCall = in.flag();
  Generator gen(in);
  Gen g = gen.value(0, nullptr, 24);

  Result<Value> got = Value();
  if (viaCall) {
    Error e = vm().evalScript("function tvFuzzValue(){return " + g.expr + ";}", "fuzz.js");
    FUZZ_CHECK(!e, "the function does not compile: " + e.message() + " in " + g.expr);
    Value out;
    Error err;
    switch (vm().callGlobal("tvFuzzValue", out, err)) {
      case runtime::VM::CallStatus::Ok: got = out; break;
      case runtime::VM::CallStatus::Unencodable: got = err; break;
      case runtime::VM::CallStatus::Threw: got = Error::Wrap("threw: " + err.message(), err); break;
      case runtime::VM::CallStatus::NotFunction: FUZZ_CHECK(false, "tvFuzzValue is not a function");
    }
  } else {
    Error e = vm().evalScript("(" + g.expr + ")\n", "fuzz.js");
    got = e ? Result<Value>(Error::Wrap("threw: " + e.message(), e)) : vm().exportCompletionValue();
  }

  if (gen.jsonNearBounds()) return 0;
  const bool threw = !got.ok() && got.error().message().rfind("threw: ", 0) == 0;
  if (gen.jsonRefused()) {
    FUZZ_CHECK(threw, "JSON.parse took a text the JSON reader refuses: " + g.expr);
    return 0;
  }
  FUZZ_CHECK(!threw, "the script failed: " + got.error().message() + " in " + g.expr.substr(0, 2000));

  if (g.failures.empty()) {
    FUZZ_CHECK(got.ok(), "export failed: " + got.error().message() + " for " + g.expr.substr(0, 2000));
    std::string why;
    FUZZ_CHECK(matches(*got, g.want, why), "exported " + why + " for " + g.expr.substr(0, 2000));
    checkTexts(*got);
  } else {
    FUZZ_CHECK(!got.ok(), "export of a refused value succeeded: " + g.expr.substr(0, 2000));
    const std::string& msg = got.error().message();
    bool known = false;
    for (const std::string& problem : g.failures.problems()) known = known || msg.rfind(problem, 0) == 0;
    FUZZ_CHECK(known, "unexpected export failure " + fuzz::shown(msg) + " for " + g.expr.substr(0, 2000));
    if (g.failures.size() == 1) {
      const Failure& f = g.failures.front();
      const Path at = toPath(f.path);
      const std::string where = pathText(at);
      if (plainPath(at) && where.size() <= 40) {
        const std::string want = where.empty() ? f.problem : f.problem + " at " + where;
        FUZZ_CHECK(msg == want, "message " + fuzz::shown(msg) + " want " + fuzz::shown(want));
      }
    }
  }

  // The writer's text of each double against the interpreter's String().
  if (!gen.doubles().empty()) {
    std::string script = "[";
    for (size_t i = 0; i < gen.doubles().size(); ++i) {
      if (i > 0) script += ",";
      script += "String(" + exactDouble(gen.doubles()[i]) + ")";
    }
    script += "]\n";
    FUZZ_CHECK(!vm().evalScript(script, "fuzz.js"), "String() script failed");
    Result<Value> texts = vm().exportCompletionValue();
    FUZZ_CHECK(texts.ok() && texts->isArray() && texts->asArray().size() == gen.doubles().size(), "String() texts");
    for (size_t i = 0; i < gen.doubles().size(); ++i) {
      double d = gen.doubles()[i];
      if (d == 0) continue;  // String(-0) is "0"; the writer keeps the sign
      const std::string& text = texts->asArray()[i].asString();
      const std::string ours = json::formatDouble(d);
      // The interpreter's digits are not always right (its String of
      // 7.291122019556398e-304 ends in 7, which reads back as another
      // double): where its text reads back, the writer's is no longer; where
      // both are as long, they are laid out alike.
      if (std::strtod(text.c_str(), nullptr) == d) {
        FUZZ_CHECK(ours.size() <= text.size(), "String() gives " + text + ", shorter than the writer's " + ours);
      }
      if (text.size() == ours.size()) {
        FUZZ_CHECK(shape(text) == shape(ours), "String() gives " + text + ", the writer " + ours);
      }
    }
  }
  return 0;
}
