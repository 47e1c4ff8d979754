// The change summary: projections, the comparison and the short texts.
#include "changes/change_summary.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "base/format.h"
#include "base/json/json_format.h"
#include "base/json/json_skip.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "convert/card/complex_report.h"
#include "convert/result_conversion.h"
#include "convert/stages.h"
#include "package/inherited_validation.h"

namespace tv::changes {

namespace {

// The limit counts bytes, not characters. cutSummaryText adds "..." after the cut, and quoting
// comes later still, so a finished text can be longer than 100 bytes.
constexpr size_t kMaxSummaryText = 100;

bool blank(std::string_view s) { return unicode::trimSpace(s).empty(); }

// A text as valid UTF-8: each byte that is not part of a character becomes
// U+FFFD, as an encoder of JSON text writes it.
std::string validUTF8(const std::string& s) {
  // Valid text is copied as it is; the loop below runs just for text with at least one bad byte.
  if (unicode::isValidUtf8(s)) return s;
  std::string out;
  for (size_t i = 0; i < s.size();) {
    unicode::Rune r = unicode::decodeRune(s, i);
    if (r.valid) {
      out.append(s, i, r.len);
    } else {
      unicode::appendRune(out, unicode::kRuneError);
    }
    // The step applies to good and bad bytes alike, so the loop ends only if decodeRune reports a
    // length above zero for both.
    i += r.len;
  }
  return out;
}

// The canonical value, or none when a number does not fit a double.
std::optional<json::Value> canonical(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null:
    case json::Kind::Bool:
    case json::Kind::Double:
      return v;
    case json::Kind::Int:
      // Integers become doubles so that 1 and 1.0 have one form. Beyond 2^53 neighbours can meet:
      // 9007199254740993 becomes 9007199254740992.
      return json::Value(static_cast<double>(v.asInt()));
    case json::Kind::Number: {
      const std::string& text = v.numberText();
      double d = 0;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
      // from_chars gives this one error for numbers too large and too small and leaves d
      // untouched, so strtod is asked which it was: 1e400 gives infinity, 1e-400 gives zero or
      // nearly so.
      if (ec == std::errc::result_out_of_range) {
        // Underflow reads as zero (as a JSON decoder does); overflow fails.
        const double approx = std::strtod(text.c_str(), nullptr);
        if (std::isinf(approx)) return std::nullopt;
        d = approx;
      } else if (ec != std::errc() || ptr != text.data() + text.size()) {
        // Text that is no number, or has something left over after the number, has no canonical
        // value either.
        return std::nullopt;
      }
      return json::Value(d);
    }
    case json::Kind::String:
      return json::Value(validUTF8(v.asString()));
    case json::Kind::Array: {
      json::Array out;
      out.reserve(v.asArray().size());
      for (const json::Value& item : v.asArray()) {
        std::optional<json::Value> c = canonical(item);
        // One number that does not fit fails the whole tree; no partly canonical list or object is
        // returned.
        if (!c) return std::nullopt;
        out.push_back(std::move(*c));
      }
      return json::Value(std::move(out));
    }
    case json::Kind::Object: {
      std::vector<json::Object::Item> items;
      for (const auto& [key, member] : v.asObject()) {
        std::optional<json::Value> c = canonical(member);
        if (!c) return std::nullopt;
        // Keys are repaired like string values, so the items are collected first and the object is
        // built from them afterwards.
        items.emplace_back(validUTF8(key), std::move(*c));
      }
      return json::Value(json::Object::fromItems(std::move(items)));
    }
  }
  return v;
}

// True when every number of the tree fits a double, so that canonical()
// gives a value for it.
bool fitsCanonical(const json::Value& v) {
  // Only numbers kept as text can fail. Int and Double values take the default branch, since an
  // integer converts to some double even when it is rounded.
  switch (v.kind()) {
    case json::Kind::Number:
      return canonical(v).has_value();
    case json::Kind::Array:
      for (const json::Value& item : v.asArray()) {
        if (!fitsCanonical(item)) return false;
      }
      return true;
    case json::Kind::Object:
      for (const auto& [key, member] : v.asObject()) {
        if (!fitsCanonical(member)) return false;
      }
      return true;
    default:
      return true;
  }
}

// canonical() made in place, on a tree whose containers no one else holds
// (one just decoded or built), every number of which fits a double: a
// large decoded page is then never held beside a canonical copy of it.
void canonicalizeOwned(json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Int:
    case json::Kind::Number:
      // The result is dereferenced unchecked, which relies on fitsCanonical() having accepted the
      // whole tree first, as canonicalOwned does.
      v = *canonical(v);
      return;
    case json::Kind::String:
      // A valid string is left where it is; a new value is made just for one with bad bytes.
      if (!unicode::isValidUtf8(v.asString())) v = json::Value(validUTF8(v.asString()));
      return;
    case json::Kind::Array:
      for (json::Value& item : v.asArray()) canonicalizeOwned(item);
      return;
    case json::Kind::Object: {
      json::Object& o = v.asObject();
      // An object in record form is rebuilt through fromItems even when its keys are all valid;
      // another object is rebuilt only when a key needs repair.
      bool rebuild = o.isRecord();
      for (auto& [key, member] : o) {
        // Members are made canonical before any rebuild, so the loop below can move them as they
        // are.
        canonicalizeOwned(member);
        rebuild = rebuild || !unicode::isValidUtf8(key);
      }
      if (!rebuild) return;
      std::vector<json::Object::Item> items;
      items.reserve(o.size());
      // The members are moved out here, leaving the old object hollow until v is assigned the new
      // one on the next line. Nothing may read it in between.
      for (auto& [key, member] : o) items.emplace_back(validUTF8(key), std::move(member));
      v = json::Value(json::Object::fromItems(std::move(items)));
      return;
    }
    default:
      return;
  }
}

// The canonical value of a tree the caller owns whole, made in place; a
// tree with a number beyond a double stays as it is (canonicalJSONValue).
json::Value canonicalOwned(json::Value v) {
  // The whole tree is checked before anything is changed, so a number that does not fit deep
  // inside cannot leave the tree half converted.
  if (fitsCanonical(v)) canonicalizeOwned(v);
  return v;
}

// Equality by value: numbers compare across their kinds, lists by position, and objects by key
// without regard to member order. Other values must be of the same kind.
bool deepEqual(const json::Value& a, const json::Value& b) {
  // This comes before the kind check, or Int 1 and Double 1.0 would count as different.
  if (a.isNumber() && b.isNumber()) return a.asDouble() == b.asDouble();
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case json::Kind::Null: return true;
    case json::Kind::Bool: return a.asBool() == b.asBool();
    case json::Kind::String: return a.asString() == b.asString();
    case json::Kind::Array: {
      const json::Array& x = a.asArray();
      const json::Array& y = b.asArray();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!deepEqual(x[i], y[i])) return false;
      }
      return true;
    }
    case json::Kind::Object: {
      const json::Object& x = a.asObject();
      const json::Object& y = b.asObject();
      // With equal sizes it is enough to look up the keys of x in y: a key found only in y would
      // mean that one of x is missing there.
      if (x.size() != y.size()) return false;
      for (const auto& [key, member] : x) {
        const json::Value* other = y.find(key);
        if (other == nullptr || !deepEqual(member, *other)) return false;
      }
      return true;
    }
    default: return false;
  }
}

// The shortest decimal text that reads back as the same double, never in
// exponent form.
std::string plainNumber(double d) {
  // In fixed form the longest shortest-digits text of a double is under 330 characters, because of
  // the zeros before very small values, so 512 is enough. For example 1e21 gives
  // "1000000000000000000000" and 5.0 gives "5".
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (res.ec != std::errc()) return formatFloat(d);
  return std::string(buf, res.ptr);
}

// %v of an option value: numbers in their shortest form, texts unquoted,
// absent as <nil>.
std::string optionText(const json::Value* v) {
  if (v == nullptr) return "<nil>";
  std::optional<json::Value> c = canonical(*v);
  // A value with a number beyond a double has no canonical form and is formatted as it is held.
  return formatValue(c ? *c : *v);
}

jsonPathChange change(std::string op, std::string path, std::string before, std::string after) {
  return jsonPathChange{std::move(op), std::move(path), std::move(before), std::move(after)};
}

resourceChangeSummary summaryOf(std::string type, std::string id, std::string name, std::string basePath,
                                std::vector<jsonPathChange> changes) {
  resourceChangeSummary s;
  s.ResourceType = std::move(type);
  s.ResourceID = std::move(id);
  s.Name = std::move(name);
  s.BasePath = std::move(basePath);
  // The count is taken before the list is cut, so it tells the full number of changes even when
  // Truncated is set.
  s.ChangeCount = static_cast<int64_t>(changes.size());
  if (changes.size() > kMaxChangesPerResource) {
    changes.resize(kMaxChangesPerResource);
    s.Truncated = true;
  }
  // The list keeps its first kMaxChangesPerResource entries in the order the comparison found
  // them; the later ones are dropped.
  s.Changes = std::move(changes);
  return s;
}

}  // namespace

// Empty Before and After are left out, so an "add" or "patch" has no "before" member and a
// "remove" has no "after" member.
json::Value jsonPathChange::toJSON() const {
  json::Object o = json::Object::record();
  o.set("op", Op);
  o.set("path", Path);
  if (!Before.empty()) o.set("before", Before);
  if (!After.empty()) o.set("after", After);
  return json::Value(std::move(o));
}

// Members are set in a fixed order and empty optional ones are left out. With "truncated" present,
// "changeCount" is larger than the length of "changes".
json::Value resourceChangeSummary::toJSON() const {
  json::Object o = json::Object::record();
  o.set("resourceType", ResourceType);
  o.set("resourceId", ResourceID);
  if (!Name.empty()) o.set("name", Name);
  if (!BasePath.empty()) o.set("basePath", BasePath);
  o.set("changeCount", ChangeCount);
  if (Truncated) o.set("truncated", true);
  json::Array list;
  list.reserve(Changes.size());
  for (const jsonPathChange& c : Changes) list.push_back(c.toJSON());
  o.set("changes", json::Value(std::move(list)));
  return json::Value(std::move(o));
}

// One object for each resource, in the order given; an empty summary gives an empty list.
json::Array changeSummaryJSON(const std::vector<resourceChangeSummary>& summary) {
  json::Array out;
  out.reserve(summary.size());
  for (const resourceChangeSummary& s : summary) out.push_back(s.toJSON());
  return out;
}

std::string changeSummaryDocument(const std::vector<resourceChangeSummary>& summary) {
  json::Object doc = json::Object::record();
  doc.set("changeSummary", json::Value(changeSummaryJSON(summary)));
  return json::writeIndented(json::Value(std::move(doc))) + "\n";
}

// ---- projections ---------------------------------------------------------------

json::Value canonicalJSONValue(const json::Value& value) {
  // When canonical() gives nothing, the input comes back entirely unchanged, its strings and other
  // numbers included.
  std::optional<json::Value> c = canonical(value);
  return c ? std::move(*c) : value;
}

// Text that parses becomes its JSON value, so formatting differences vanish in a comparison. Blank
// text becomes the empty string, which makes "" and "  " equal, and text that does not parse is
// kept as a plain string.
json::Value decodeJSONStringForSummary(std::string_view text) {
  if (blank(text)) return json::Value(std::string());
  Result<json::Value> v = json::parse(text);
  if (v) return std::move(*v);
  return json::Value(std::string(text));
}

// Unlike decodeJSONStringForSummary, empty input means there is no value at all, and text that
// does not parse stays a string with its white space kept. So the result can be dereferenced
// whenever the input is not empty.
std::optional<json::Value> decodeRawJSONForSummary(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  Result<json::Value> v = json::parse(bytes);
  if (v) return std::move(*v);
  return json::Value(std::string(bytes));
}

// Builds the tree that is compared for a card. A null card gives an empty object, so against a
// real card the whole "card" member is one add or remove. With texts false, dsInfo, meta and
// settings are left out for cardChanges to compare on their own.
json::Value comparableCardPayload(const payload::CardPayload* card, bool texts) {
  json::Object top;
  if (card == nullptr) return json::Value(std::move(top));
  const payload::CardMetaPayload& c = card->Card;
  json::Object o;
  o.set("cdId", c.CdID);
  o.set("name", c.Name);
  o.set("cdType", c.CdType);
  // Unlike the optional members below, chartType is written as null when absent. Setting it later
  // therefore shows as a "replace" from null and not as an "add".
  o.set("chartType", c.ChartType.hasValue() ? json::Value(*c.ChartType) : json::Value());
  if (c.Description.hasValue()) o.set("description", *c.Description);
  if (c.PID.hasValue()) o.set("pId", *c.PID);
  if (c.PgID.hasValue()) o.set("pgId", *c.PgID);
  if (c.DsID.hasValue()) o.set("dsId", *c.DsID);
  if (c.DisplayType.hasValue()) o.set("displayType", *c.DisplayType);
  // The stored text is decoded so that a change is reported at the path inside it and not as one
  // long string. The object from whole() lives until the end of the statement, which covers the
  // decoding.
  if (texts && c.Meta.hasValue()) o.set("meta", decodeJSONStringForSummary(c.Meta->whole().view()));
  if (texts && c.Settings.hasValue()) o.set("settings", decodeJSONStringForSummary(c.Settings->whole().view()));
  if (texts && c.DsInfo.hasValue()) o.set("dsInfo", decodeJSONStringForSummary(c.DsInfo->whole().view()));
  top.set("card", json::Value(std::move(o)));
  // canonicalOwned rewrites containers in place, so it must be given a tree no one else holds; the
  // clone keeps the payload's own drill paths out of its reach.
  if (card->DrillPaths.hasValue()) top.set("drillPaths", card->DrillPaths->toJSON().clone());
  return canonicalOwned(json::Value(std::move(top)));
}

// The counterpart of comparableBasePage: both must use the same member names, or an unchanged page
// would show adds and removes. Members without a value are left out, and settings are included on
// request.
json::Value comparablePagePayload(const payload::PagePayload* page, bool settings) {
  json::Object top;
  if (page == nullptr) return json::Value(std::move(top));
  const payload::PageMetaPayload& p = page->Page;
  json::Object o;
  o.set("pgId", p.PgID);
  o.set("name", p.Name);
  o.set("pgType", p.PgType);
  if (p.Description.hasValue()) o.set("description", *p.Description);
  if (p.ParentDirID.hasValue()) o.set("parentDirId", *p.ParentDirID);
  if (p.DirPath) o.set("dirPath", *p.DirPath);
  if (p.Meta.hasValue()) o.set("meta", decodeJSONStringForSummary(*p.Meta));
  if (settings && p.Settings.hasValue()) o.set("settings", decodeJSONStringForSummary(*p.Settings));
  top.set("page", json::Value(std::move(o)));
  return canonicalOwned(json::Value(std::move(top)));
}

// The page side before the change. Without a snapshot it is {"page": {}}, not {}, so a built page
// then shows an add for each of its members instead of a single one for "page".
json::Value comparableBasePage(const std::optional<theme::basePageSnapshot>& snapshot, bool settings) {
  json::Object o;
  if (snapshot) {
    const theme::basePageSnapshot& s = *snapshot;
    if (!s.PgID.empty()) o.set("pgId", s.PgID);
    if (!s.Name.empty()) o.set("name", s.Name);
    // The description byte for byte, as a publish of it would keep it.
    if (!s.StoredDescription.empty()) o.set("description", s.StoredDescription);
    if (!s.ParentDirID.empty()) o.set("parentDirId", s.ParentDirID);
    // The page type as stored: one a publish writes differently ("PAGE" as
    // 0) shows as a change.
    std::optional<json::Value> storedType = decodeRawJSONForSummary(s.StoredPgType);
    // A stored type that is missing or null falls back to PgType, so pgType is always present when
    // there is a snapshot.
    o.set("pgType", storedType && !storedType->isNull() ? *storedType : json::Value(s.PgType));
    if (std::optional<json::Value> dirPath = decodeRawJSONForSummary(s.DirPath)) o.set("dirPath", *dirPath);
    // A deep clone, because canonicalOwned changes the tree in place and the snapshot is const and
    // belongs to the caller.
    o.set("meta", json::Value(json::cloneInterfaceMapDeep(s.Meta)));
    if (settings && s.Settings) o.set("settings", decodeJSONStringForSummary(*s.Settings));
  }
  json::Object top;
  top.set("page", json::Value(std::move(o)));
  return canonicalOwned(json::Value(std::move(top)));
}

// ---- comparison ----------------------------------------------------------------

bool isSimpleJSONPathKey(std::string_view key) {
  if (key.empty()) return false;
  bool first = true;
  for (size_t i = 0; i < key.size();) {
    unicode::Rune r = unicode::decodeRune(key, i);
    if (!r.valid) return false;
    const bool ok = r.cp == '_' || unicode::isLetter(r.cp) || (!first && unicode::isDigit(r.cp));
    if (!ok) return false;
    first = false;
    i += r.len;
  }
  return true;
}

// Under an empty path the key stands alone and unquoted, which starts paths such as "card". Below
// that, "meta" gives card.meta and "a.b" gives card["a.b"], so a dot inside a key is not taken for
// a level.
std::string appendJSONPathKey(const std::string& path, std::string_view key) {
  if (path.empty()) return std::string(key);
  if (isSimpleJSONPathKey(key)) return path + "." + std::string(key);
  return path + "[" + quote(key) + "]";
}

std::string cutSummaryText(std::string_view text) {
  if (text.size() <= kMaxSummaryText) return std::string(text);
  // Byte 100 exists here, as the text is longer than that. While it is a UTF-8 continuation byte
  // the cut moves back, so no character is split: for a three-byte character at bytes 99 to 101
  // the cut falls at 99.
  size_t i = kMaxSummaryText;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return std::string(text.substr(0, i)) + "...";
}

// The short text of one side of a change. Objects and lists tell just their size, such as
// object(3), and a missing value reads the same as a JSON null.
std::string summarizeDiffValue(const json::Value* value) {
  if (value == nullptr || value->isNull()) return "null";
  switch (value->kind()) {
    case json::Kind::Bool: return value->asBool() ? "true" : "false";
    case json::Kind::Int:
    case json::Kind::Double:
    case json::Kind::Number:
      // A number that reads as no double (1e400) is told as it is stored,
      // not as the infinity it would read as.
      return canonical(*value) ? plainNumber(value->asDouble()) : std::string(value->numberText());
    case json::Kind::Object: return sprintf("object(%d)", value->asObject().size());
    case json::Kind::Array: return sprintf("array(%d)", value->asArray().size());
    // The text is cut before it is quoted, so the closing quote and the escapes stay whole.
    case json::Kind::String: return quote(cutSummaryText(value->asString()));
    default: return cutSummaryText(json::writeCompact(*value));
  }
}

// Appends the changes that lead from before to after, going down through objects and lists that
// both sides have. A null pointer is read as JSON null.
void diffJSONValues(const std::string& path, const json::Value* before, const json::Value* after,
                    std::vector<jsonPathChange>& changes) {
  static const json::Value kNull;
  const json::Value& b = before != nullptr ? *before : kNull;
  const json::Value& a = after != nullptr ? *after : kNull;
  // Equal subtrees end here, so the steps below see only pairs that differ.
  if (deepEqual(b, a)) return;
  if (b.isObject() && a.isObject()) {
    // The set joins the keys of both sides without repeats and in byte order, so the order of
    // changes does not depend on member order. textChanges and cardChanges count on this order.
    std::set<std::string> keys;
    for (const auto& item : b.asObject()) keys.insert(item.first);
    for (const auto& item : a.asObject()) keys.insert(item.first);
    for (const std::string& key : keys) {
      const std::string child = appendJSONPathKey(path, key);
      const json::Value* x = b.asObject().find(key);
      const json::Value* y = a.asObject().find(key);
      // Presence is tested before going down, because the call itself treats a missing value as
      // null: a member added with the value null is still reported as an "add".
      if (x != nullptr && y != nullptr) {
        diffJSONValues(child, x, y, changes);
      } else if (x != nullptr) {
        changes.push_back(change("remove", child, summarizeDiffValue(x), ""));
      } else {
        changes.push_back(change("add", child, "", summarizeDiffValue(y)));
      }
    }
    return;
  }
  if (b.isArray() && a.isArray()) {
    const json::Array& x = b.asArray();
    const json::Array& y = a.asArray();
    // Items are paired by index, not matched by content. [1,2] against [0,1,2] gives replace [0]
    // from 1 to 0, replace [1] from 2 to 1, and add [2] with 2.
    const size_t common = std::min(x.size(), y.size());
    for (size_t i = 0; i < common; ++i) diffJSONValues(sprintf("%s[%d]", path, i), &x[i], &y[i], changes);
    // At most one of these two loops runs, since common equals the length of the shorter list.
    for (size_t i = common; i < y.size(); ++i) {
      changes.push_back(change("add", sprintf("%s[%d]", path, i), "", summarizeDiffValue(&y[i])));
    }
    for (size_t i = common; i < x.size(); ++i) {
      changes.push_back(change("remove", sprintf("%s[%d]", path, i), summarizeDiffValue(&x[i]), ""));
    }
    return;
  }
  // Reached by two differing scalars or by values of different kinds. An empty path means the
  // roots themselves differ and is written as "$".
  changes.push_back(change("replace", path.empty() ? "$" : path, summarizeDiffValue(&b), summarizeDiffValue(&a)));
}

// ---- template workbooks ----------------------------------------------------------

std::string summarizeTemplatePatchOp(const report::Operation& op) {
  std::vector<std::string> parts;
  if (!op.Op.empty()) parts.push_back(op.Op);
  if (!op.Cell.empty()) parts.push_back(unicode::toUpper(op.Cell));
  if (!op.Range.empty()) parts.push_back(unicode::toUpper(op.Range));
  if (!op.Column.empty()) parts.push_back("col " + unicode::toUpper(op.Column));
  // Row 0 counts as not set.
  if (op.Row > 0) parts.push_back(sprintf("row %d", op.Row));
  const bool rows = op.Op == "insertRows" || op.Op == "removeRows";
  const bool cols = op.Op == "insertCols" || op.Op == "removeCols";
  if (rows || cols) {
    const json::Value* start = op.Options.find("start");
    const json::Value* count = op.Options.find("count");
    // Stands in for an absent or null count. It is declared in this block so that it outlives the
    // pointer to it, which is read when the text is formatted.
    const json::Value one(1.0);
    if (count == nullptr || count->isNull()) count = &one;
    parts.push_back(sprintf(rows ? "start=%s count=%s" : "startCol=%s count=%s", optionText(start),
                            optionText(count)));
  }
  if (op.Field) parts.push_back(op.Field->View + "." + op.Field->Name);
  if (!op.Formula.empty()) parts.push_back(op.Formula);
  // A value of JSON null is left out, just like no value.
  if (op.Value && !op.Value->isNull()) {
    const json::Value value = canonicalJSONValue(*op.Value);
    parts.push_back(summarizeDiffValue(&value));
  }
  // The cut applies to the joined line, so a long formula can push the value after it out of the
  // text.
  return cutSummaryText(strutil::join(parts, " "));
}

// Lists the operations themselves, not their effect, so each is a "patch" with no text before. The
// index restarts for each sheet, as in card.template["Sheet1"].op[0]. No workbook or a blank
// template path gives no entries.
std::vector<jsonPathChange> templateEditChanges(const report::Workbook* workbook) {
  std::vector<jsonPathChange> out;
  if (workbook == nullptr || blank(workbook->TemplatePath)) return out;
  for (const report::Sheet& sheet : workbook->Sheets) {
    for (size_t k = 0; k < sheet.Operations.size(); ++k) {
      out.push_back(change("patch", sprintf("card.template[%s].op[%d]", quote(sheet.Name), k), "",
                           summarizeTemplatePatchOp(sheet.Operations[k])));
    }
  }
  return out;
}

// ---- the summary ----------------------------------------------------------------

namespace {

// The changes from one comparable form to the other.
std::vector<jsonPathChange> changesBetween(const json::Value& before, const json::Value& after) {
  std::vector<jsonPathChange> changes;
  // The empty starting path makes the top members plain names, from which paths such as card.name
  // grow.
  diffJSONValues("", &before, &after, changes);
  return changes;
}

// The members of an object text by key (the last of a repeated key),
// their texts as they stand; nullopt when a key is not valid UTF-8 (its
// canonical form could meet another key's).
std::optional<std::map<std::string, std::string_view>> membersByKey(std::string_view text) {
  // Just the keys are copied. The values are views into the text given, which must outlive the
  // map.
  auto members = json::objectMemberTexts(text);
  if (!members) return std::nullopt;
  std::map<std::string, std::string_view> byKey;
  for (auto& [key, value] : *members) {
    if (!unicode::isValidUtf8(key)) return std::nullopt;
    byKey[key] = value;
  }
  return byKey;
}

// The canonical value of one value's text.
json::Value canonicalOfText(std::string_view text) { return canonicalOwned(*decodeRawJSONForSummary(text)); }

// The changes between two values' texts, found as diffJSONValues finds them
// between their trees (the same changes in the same order) without reading
// either whole: equal texts are equal values and are not read; two objects
// or two lists are walked member by member, item by item; only what
// differs below them is read, one pair at a time. So a large page whose
// settings changed in a few places is never held as two trees. False when
// a key is not valid UTF-8 (the trees are compared then).
bool textChanges(const std::string& path, std::string_view before, std::string_view after,
                 std::vector<jsonPathChange>& changes) {
  // Both texts must be non-empty and start at the value itself, since their first byte decides the
  // branch below. On a false return, changes may already hold part of the result, so the caller
  // must pass a list it can throw away.
  if (before == after) return true;
  if (before.front() == '{' && after.front() == '{') {
    std::optional<std::map<std::string, std::string_view>> x = membersByKey(before);
    std::optional<std::map<std::string, std::string_view>> y = membersByKey(after);
    if (!x || !y) return false;
    // The same sorted union of keys as in diffJSONValues; another order here would make the two
    // ways of comparing give different lists.
    std::set<std::string> keys;
    for (const auto& item : *x) keys.insert(item.first);
    for (const auto& item : *y) keys.insert(item.first);
    for (const std::string& key : keys) {
      const std::string child = appendJSONPathKey(path, key);
      auto b = x->find(key);
      auto a = y->find(key);
      if (b != x->end() && a != y->end()) {
        if (!textChanges(child, b->second, a->second, changes)) return false;
      } else if (b != x->end()) {
        // A member on one side only is read whole, because its summary needs its kind and size.
        const json::Value v = canonicalOfText(b->second);
        changes.push_back(change("remove", child, summarizeDiffValue(&v), ""));
      } else {
        const json::Value v = canonicalOfText(a->second);
        changes.push_back(change("add", child, "", summarizeDiffValue(&v)));
      }
    }
    return true;
  }
  if (before.front() == '[' && after.front() == '[') {
    std::optional<std::vector<std::string_view>> x = json::listItemTexts(before);
    std::optional<std::vector<std::string_view>> y = json::listItemTexts(after);
    if (!x || !y) return false;
    const size_t common = std::min(x->size(), y->size());
    for (size_t i = 0; i < common; ++i) {
      if (!textChanges(sprintf("%s[%d]", path, i), (*x)[i], (*y)[i], changes)) return false;
    }
    // Adds come before removes, as in diffJSONValues.
    for (size_t i = common; i < y->size(); ++i) {
      const json::Value v = canonicalOfText((*y)[i]);
      changes.push_back(change("add", sprintf("%s[%d]", path, i), "", summarizeDiffValue(&v)));
    }
    for (size_t i = common; i < x->size(); ++i) {
      const json::Value v = canonicalOfText((*x)[i]);
      changes.push_back(change("remove", sprintf("%s[%d]", path, i), summarizeDiffValue(&v), ""));
    }
    return true;
  }
  // Scalars and values of different kinds end here. Texts can differ while the values are equal,
  // such as 1 and 1.0, and then diffJSONValues adds nothing.
  const json::Value b = canonicalOfText(before);
  const json::Value a = canonicalOfText(after);
  diffJSONValues(path, &b, &a, changes);
  return true;
}

}  // namespace

namespace {

// The one JSON value a text holds (white space around it allowed), as it
// stands; empty when it holds none.
std::string_view oneValueText(std::string_view text) {
  // Finds where the single value starts and ends: "  [1] " gives "[1]", while "[1] x" gives
  // nothing because of what follows the value.
  const size_t from = text.find_first_not_of(" \t\n\r");
  if (from == std::string_view::npos) return {};
  std::string_view rest = text.substr(from);
  std::optional<size_t> end = json::skipValue(rest);
  if (!end || rest.find_first_not_of(" \t\n\r", *end) != std::string_view::npos) return {};
  return rest.substr(0, *end);
}

// The changes at `path` of a member both sides hold as JSON text (nullptr:
// the side has none), as the projections compared whole give them. Two
// texts that each hold an object or a list are walked (textChanges), so
// that neither is read whole; other texts are read as the projections
// read them.
void textMemberChanges(const std::string& path, std::optional<std::string_view> before,
                       std::optional<std::string_view> after, std::vector<jsonPathChange>& changes) {
  if (!before && !after) return;
  if (before && after) {
    // Identical texts need no decoding, whether or not they hold JSON.
    if (*before == *after) return;
    const std::string_view b = oneValueText(*before);
    const std::string_view a = oneValueText(*after);
    // The walk writes to a list of its own, because textChanges can fail after it has found some
    // changes. Those are then dropped and the pair is compared again as trees, so nothing is
    // reported twice.
    std::vector<jsonPathChange> walked;
    // Testing the first byte of b is enough: if a holds another kind of value, textChanges reads
    // both and reports the replacement.
    if (!b.empty() && !a.empty() && (b.front() == '{' || b.front() == '[') && textChanges(path, b, a, walked)) {
      for (jsonPathChange& c : walked) changes.push_back(std::move(c));
      return;
    }
  }
  std::optional<json::Value> b, a;
  if (before) b = canonicalOwned(decodeJSONStringForSummary(*before));
  if (after) a = canonicalOwned(decodeJSONStringForSummary(*after));
  // Both sides present means a comparison of values; one side alone is an add or a remove, even
  // when its text holds JSON null.
  if (b && a) {
    diffJSONValues(path, &*b, &*a, changes);
  } else if (b) {
    changes.push_back(change("remove", path, summarizeDiffValue(&*b), ""));
  } else {
    changes.push_back(change("add", path, "", summarizeDiffValue(&*a)));
  }
}

// The view refers into the argument's string, so the argument must outlive it; a temporary must
// not be passed.
std::optional<std::string_view> textOf(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}
std::optional<std::string_view> textOf(const payload::Opt<std::string>& text) {
  return text.hasValue() ? std::optional<std::string_view>(*text) : std::nullopt;
}
// The view lives as long as `whole`, the text read whole for this reader
// (the dataset info, a card's meta or settings).
template <class Text>
std::optional<std::string_view> textOf(const payload::Opt<Text>& text, const WholeText& whole) {
  return text.hasValue() ? std::optional<std::string_view>(whole.view()) : std::nullopt;
}

// The member of "card" a path below it names ("card.meta.x" gives "meta");
// empty for a path elsewhere.
std::string_view cardMemberOf(std::string_view path) {
  // Only dotted paths count. "card.meta[0]" gives "meta", while "drillPaths" and a quoted key
  // right under card give an empty view, which placeUpTo takes as the end of the card.
  if (!path.starts_with("card.")) return {};
  path.remove_prefix(5);
  return path.substr(0, path.find_first_of(".["));
}

}  // namespace

std::vector<jsonPathChange> pageChanges(const std::optional<theme::basePageSnapshot>& snapshot,
                                        const payload::PagePayload* built) {
  // Settings are the page's last member: their changes follow the rest's.
  std::vector<jsonPathChange> changes =
      changesBetween(comparableBasePage(snapshot, false), comparablePagePayload(built, false));
  // The path comes out as page.settings. Appending here keeps the order of a whole comparison,
  // because "settings" sorts after the other page members, pgType being the nearest before it.
  textMemberChanges(appendJSONPathKey(appendJSONPathKey("", "page"), "settings"),
                    snapshot ? textOf(snapshot->Settings) : std::nullopt,
                    built != nullptr ? textOf(built->Page.Settings) : std::nullopt, changes);
  return changes;
}

std::vector<jsonPathChange> cardChanges(const payload::CardPayload* before, const payload::CardPayload* after) {
  // With one card missing there is nothing to walk, so the whole projections are compared and the
  // card shows as one add or remove.
  if (before == nullptr || after == nullptr) {
    return changesBetween(comparableCardPayload(before), comparableCardPayload(after));
  }
  std::vector<jsonPathChange> rest = changesBetween(comparableCardPayload(before, false), comparableCardPayload(after, false));
  // The text members' changes, each in its place among the card's members
  // (in byte order of their names, before those outside the card).
  struct Member {
    std::string_view key;
    std::optional<std::string_view> before;
    std::optional<std::string_view> after;
  };
  // These six objects hold the texts that the views in members point into, so they must stay in
  // scope until the last placeUpTo call.
  const SharedText::Whole dsInfoBefore = json::textOr(before->Card.DsInfo);
  const SharedText::Whole dsInfoAfter = json::textOr(after->Card.DsInfo);
  const payload::CardText::Whole metaBefore = payload::textOr(before->Card.Meta);
  const payload::CardText::Whole metaAfter = payload::textOr(after->Card.Meta);
  const payload::CardText::Whole settingsBefore = payload::textOr(before->Card.Settings);
  const payload::CardText::Whole settingsAfter = payload::textOr(after->Card.Settings);
  // The entries must stay in byte order of their keys, since placeUpTo passes over them once and
  // stops at the first key that is not smaller.
  const Member members[] = {
      {"dsInfo", textOf(before->Card.DsInfo, dsInfoBefore), textOf(after->Card.DsInfo, dsInfoAfter)},
      {"meta", textOf(before->Card.Meta, metaBefore), textOf(after->Card.Meta, metaAfter)},
      {"settings", textOf(before->Card.Settings, settingsBefore), textOf(after->Card.Settings, settingsAfter)},
  };
  std::vector<jsonPathChange> changes;
  size_t next = 0;
  // Emits the waiting text members whose key sorts before the given one; an empty key emits all
  // that remain. For changes at card.cdId, card.name and drillPaths, nothing comes before cdId,
  // dsInfo and meta come before name, and settings comes before drillPaths.
  auto placeUpTo = [&](std::string_view key) {
    for (; next < std::size(members) && (key.empty() || members[next].key < key); ++next) {
      textMemberChanges(appendJSONPathKey(appendJSONPathKey("", "card"), members[next].key), members[next].before,
                        members[next].after, changes);
    }
  };
  for (jsonPathChange& c : rest) {
    placeUpTo(cardMemberOf(c.Path));
    changes.push_back(std::move(c));
  }
  // Places the text members that sort after the last of the other changes, or all of them when
  // there were no others.
  placeUpTo({});
  return changes;
}


Result<std::vector<resourceChangeSummary>> buildChangeSummary(const runtime::RunResults& results,
                                                              const std::vector<payload::CardPayload>& cards,
                                                              const std::vector<payload::PagePayload>& pages,
                                                              const payload::PackagerConfig& config) {
  // The maps hold pointers into the cards and pages given, which must not change during the call.
  // If an ID occurs twice, the later payload is used.
  std::map<std::string, const payload::CardPayload*> cardByID;
  for (const payload::CardPayload& c : cards) cardByID[c.Card.CdID] = &c;
  std::map<std::string, const payload::PagePayload*> pageByID;
  for (const payload::PagePayload& p : pages) pageByID[p.Page.PgID] = &p;
  const convert::SchemaMap& schemas = results.Schemas;

  std::vector<resourceChangeSummary> out;

  // Cards attached directly come first, then those found in the data views of complex reports. The
  // number in the base error below is a position in this joined list.
  std::vector<const runtime::AttachedCardResult*> attached;
  for (const auto& a : results.AttachedCards) attached.push_back(a.get());
  for (const auto& report : results.ComplexReports) {
    if (!report) continue;
    for (const runtime::ComplexReportDataViewResult& view : report->DataViews) {
      if (view.AttachedCard) attached.push_back(view.AttachedCard.get());
    }
  }
  for (size_t k = 0; k < attached.size(); ++k) {
    const runtime::AttachedCardResult* result = attached[k];
    // Without a base path there is nothing to compare with, so the card gets no entry. Null
    // entries are passed over here as well.
    if (result == nullptr || blank(result->BasePath)) continue;
    auto converted = cardByID.find(result->CardID);
    // A result with a base but no payload under its ID ends the whole summary with an error, so a
    // gap is not mistaken for "no changes".
    if (converted == cardByID.end()) {
      return errorf("change summary: attached card %s has no converted payload", result->CardID);
    }
    std::shared_ptr<runtime::AttachedCardResult> pristine = package::pristineAttachedResult(*result);
    // The base side goes through a conversion stage with this run's config and schemas, so that
    // both sides of cardChanges are card payloads of the same shape.
    Result<payload::CardPayload> base = convert::convertAttachedCardStage(
        *pristine, config, convert::scopedScriptDir(result->ScriptDir, results.ScriptDir), schemas);
    if (!base) return errorf("change summary: load attached card base[%d] %s: %w", k, result->CardID, base.error());
    std::vector<jsonPathChange> changes = cardChanges(&*base, converted->second);
    // A resource without differences gets no entry, so the result can be shorter than the list of
    // resources that have a base.
    if (changes.empty()) continue;
    out.push_back(summaryOf("card", result->CardID, converted->second->Card.Name, result->BasePath,
                            std::move(changes)));
  }

  for (size_t k = 0; k < results.ComplexReports.size(); ++k) {
    const runtime::ComplexReportProResult* report = results.ComplexReports[k].get();
    if (report == nullptr || blank(report->BasePath)) continue;
    auto converted = cardByID.find(report->CardID);
    if (converted == cardByID.end()) {
      return errorf("change summary: complex report %s has no converted payload", report->CardID);
    }
    Result<payload::CardPayload> base =
        convert::LoadComplexReportProBasePayload(report->BasePath, config, results.ScriptDir);
    if (!base) {
      return errorf("change summary: load complex report base[%d] %s: %w", k, report->CardID, base.error());
    }
    std::vector<jsonPathChange> changes = cardChanges(&*base, converted->second);
    if (!report->Workbook.isNull()) {
      // Template operations follow the payload changes. A workbook that does not decode adds none
      // and is not an error here.
      if (Result<report::Workbook> wb = report::decodeWorkbook(report->Workbook); wb) {
        for (jsonPathChange& c : templateEditChanges(&*wb)) changes.push_back(std::move(c));
      }
    }
    // Tested after the template operations were added, so a report whose only changes are such
    // operations is still listed.
    if (changes.empty()) continue;
    out.push_back(summaryOf("complexReportPro", report->CardID, converted->second->Card.Name, report->BasePath,
                            std::move(changes)));
  }

  for (size_t k = 0; k < results.Pages.size(); ++k) {
    const runtime::PageResult* page = results.Pages[k].get();
    if (page == nullptr || blank(page->BasePath)) continue;
    auto converted = pageByID.find(page->PgID);
    if (converted == pageByID.end()) return errorf("change summary: page %s has no converted payload", page->PgID);
    Result<std::optional<theme::basePageSnapshot>> snapshot =
        theme::loadBasePageSnapshot(convert::scopedScriptDir(page->ScriptDir, results.ScriptDir), page->BasePath,
                                    page->ProjectDir);
    // A failed load is an error, but a successful load may still hold no snapshot; pageChanges
    // then compares with an empty page.
    if (!snapshot) return errorf("change summary: load page base[%d] %s: %w", k, page->PgID, snapshot.error());
    std::vector<jsonPathChange> changes = pageChanges(*snapshot, converted->second);
    if (changes.empty()) continue;
    out.push_back(summaryOf("page", page->PgID, converted->second->Page.Name, page->BasePath, std::move(changes)));
  }
  return out;
}

}  // namespace tv::changes
