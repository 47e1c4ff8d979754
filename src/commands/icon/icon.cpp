// The icon list command's run: fetching and decoding the icon groups, the
// group filter and the table and JSON output.
#include "commands/icon/icon.h"

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>

#include "base/format.h"
#include "base/json/json.h"
#include "base/json/json_decode.h"
#include "base/json/json_format.h"
#include "base/strutil.h"
#include "base/tabwriter.h"
#include "bridge/clifetch/api_error.h"

namespace tv::commands {

namespace {

// IconID stays empty for a null entry in the server's list, and such an entry still counts as an
// icon.
struct chartIcon {
  std::string IconID;
};

// A null group in the answer keeps exactly these defaults. Colors is an ordered map, so
// iconGroupsJSON visits its keys in sorted order whatever order the server sent.
struct chartIconGroup {
  std::string IconGroupID;
  std::string Name;
  bool IsHidden = false;
  bool IsBuiltIn = false;
  std::map<std::string, std::string> Colors;
  std::optional<std::vector<chartIcon>> Icons;  // absent: the server sent none
};

using iconGroupClient = clifetch::Doer;

// Judges a trimmed, lower-cased copy, so " JSON " passes and an empty value means text; the error
// quotes the value as it was typed. printIconGroups has to normalise the format the same way when
// it picks the output.
Error validateIconFormat(const std::string& format) {
  std::string f = strutil::lower(strutil::trimAsciiSpace(format));
  if (f.empty() || f == "text" || f == "json") return Error();
  return errorf("unsupported format %q; use text or json", format);
}

// `where` is the place in the answer, such as "icons[]" or "colors.red", so the message names the
// value that broke decoding. The callers pass the value itself, and its type is worked out here.
Error typeError(std::string_view where, const json::Value& got, std::string_view want) {
  return Error::New("field " + quote(where) + ": expected " + std::string(want) + ", got " + typeName(got));
}

Result<chartIconGroup> decodeIconGroup(const json::Value& v) {
  chartIconGroup g;
  // A null entry is not an error: it becomes a visible, not built-in group with empty name and ID,
  // and is listed like the others.
  if (v.isNull()) return g;
  if (!v.isObject()) return typeError("response[]", v, "object");
  const json::Object& o = v.asObject();
  json::FieldReader r(o, "chartIconGroup");
  // The reader's error is looked at once, after the whole chain; a field added to the chain is
  // covered by the same check.
  r.str("iconGroupId", g.IconGroupID).str("name", g.Name).boolean("isHidden", g.IsHidden).boolean("isBuiltIn", g.IsBuiltIn);
  if (r.error()) return r.error();
  // Missing and null both leave the map empty, and iconGroupsJSON then writes no "colors" key.
  if (const json::Value* colors = o.find("colors"); colors != nullptr && !colors->isNull()) {
    if (!colors->isObject()) return typeError("colors", *colors, "object");
    for (const auto& [k, c] : colors->asObject()) {
      if (c.isNull()) {
        // A null colour keeps its key with an empty text, so the key still shows in the JSON
        // output.
        g.Colors[k] = "";
      } else if (c.isString()) {
        g.Colors[k] = c.asString();
      } else {
        return typeError("colors." + k, c, "string");
      }
    }
  }
  // Missing and null both leave Icons unset, while an array sets it even when empty; the JSON
  // output depends on that difference.
  if (const json::Value* icons = o.find("icons"); icons != nullptr && !icons->isNull()) {
    if (!icons->isArray()) return typeError("icons", *icons, "array");
    std::vector<chartIcon> list;
    for (const auto& item : icons->asArray()) {
      chartIcon icon;
      if (item.isObject()) {
        json::FieldReader ir(item.asObject(), "chartIcon");
        ir.str("iconId", icon.IconID);
        if (ir.error()) return ir.error();
      } else if (!item.isNull()) {
        return typeError("icons[]", item, "object");
      }
      // Null entries get here with an empty ID. For [null, {"iconId":"a"}] the table shows an
      // ICON_COUNT of 2 and ICON_IDS of ",a".
      list.push_back(std::move(icon));
    }
    g.Icons = std::move(list);
  }
  return g;
}

// Works in order: request, decoding, the server's own result, sorting. Each failure ends the run
// with a prefix that tells a failed fetch from an answer that could not be decoded.
Result<std::vector<chartIconGroup>> fetchIconGroups(const iconGroupClient& client) {
  Result<std::string> resp = client.Do("GET", "/api/icon-group/list", "");
  // A refusal reads as the server's own message, as one in the list does below.
  if (!resp) return clifetch::requestFailedAs("fetch icon groups", resp.error());

  Result<json::Value> parsed = json::parse(*resp);
  if (!parsed) return errorf("decode icon groups: %w", parsed.error());
  std::string result, message;
  std::vector<chartIconGroup> groups;
  // A null answer skips decoding and leaves `result` empty, so it ends as an empty list and not as
  // an error.
  if (!parsed->isNull()) {
    if (!parsed->isObject()) return errorf("decode icon groups: %w", typeError("", *parsed, "object"));
    const json::Object& o = parsed->asObject();
    json::FieldReader r(o, "iconGroupListResponse");
    r.str("result", result).str("message", message);
    if (r.error()) return errorf("decode icon groups: %w", r.error());
    if (const json::Value* list = o.find("response"); list != nullptr && !list->isNull()) {
      if (!list->isArray()) return errorf("decode icon groups: %w", typeError("response", *list, "array"));
      for (const auto& item : list->asArray()) {
        Result<chartIconGroup> g = decodeIconGroup(item);
        if (!g) return errorf("decode icon groups: %w", g.error());
        groups.push_back(std::move(*g));
      }
    }
  }
  // Checked after the list is decoded, so a malformed list is reported as a decode error even when
  // the result is a refusal. An empty result counts as success, and "OK" passes in any case.
  if (!result.empty() && strutil::lower(result) != "ok") {
    if (!message.empty()) return errorf("fetch icon groups: %s", message);
    return errorf("fetch icon groups: result=%s", result);
  }
  // Names compare by bytes, so "Zoo" comes before "apple". Groups equal in all four keys keep the
  // server's order because the sort is stable.
  std::stable_sort(groups.begin(), groups.end(), [](const chartIconGroup& a, const chartIconGroup& b) {
    if (a.IsHidden != b.IsHidden) return !a.IsHidden;
    if (a.IsBuiltIn != b.IsBuiltIn) return a.IsBuiltIn;
    if (a.Name != b.Name) return a.Name < b.Name;
    return a.IconGroupID < b.IconGroupID;
  });
  return groups;
}

json::Value iconGroupsJSON(const std::vector<chartIconGroup>& groups) {
  // An empty list gives a default Value, not an empty array. RunIconList brings one here only when
  // the server sent no groups, since a filter without a match fails earlier.
  if (groups.empty()) return json::Value();
  json::Array list;
  for (const auto& g : groups) {
    json::Value rec = json::Value::record();
    json::Object& o = rec.asObject();
    o.set("iconGroupId", g.IconGroupID);
    o.set("name", g.Name);
    o.set("isHidden", g.IsHidden);
    o.set("isBuiltIn", g.IsBuiltIn);
    if (!g.Colors.empty()) {
      json::Object colors;
      for (const auto& [k, v] : g.Colors) colors.set(k, v);
      o.set("colors", json::Value(std::move(colors)));
    }
    // Keeps the server's distinction: a group with an empty list writes an empty array, and one
    // whose list never came writes a default Value. The table shows 0 for both.
    if (g.Icons) {
      json::Array icons;
      for (const auto& icon : *g.Icons) {
        json::Value ir = json::Value::record();
        ir.asObject().set("iconId", icon.IconID);
        icons.push_back(std::move(ir));
      }
      o.set("icons", json::Value(std::move(icons)));
    } else {
      o.set("icons", json::Value());
    }
    list.push_back(std::move(rec));
  }
  return json::Value(std::move(list));
}

Error printIconGroups(std::ostream& out, const std::vector<chartIconGroup>& groups, const std::string& format) {
  // RunIconList has already checked this before its request; the check here keeps an unsupported
  // format from falling through to the table.
  if (Error e = validateIconFormat(format)) return e;
  if (strutil::lower(strutil::trimAsciiSpace(format)) == "json") {
    out << json::write(iconGroupsJSON(groups), json::WriteOptions{2, false}) << "\n";
    return Error();
  }
  TabWriter tw;
  tw.write("BUILT_IN\tHIDDEN\tNAME\tGROUP_ID\tICON_COUNT\tICON_IDS\n");
  for (const auto& g : groups) {
    std::vector<std::string> ids;
    if (g.Icons) {
      for (const auto& icon : *g.Icons) ids.push_back(icon.IconID);
    }
    std::string joined;
    for (size_t i = 0; i < ids.size(); ++i) {
      if (i > 0) joined += ",";
      joined += ids[i];
    }
    // The cells must stay in the order of the header row above. The count is taken from `ids`, so
    // it always agrees with the joined list.
    tw.write(sprintf("%t\t%t\t%s\t%s\t%d\t%s\n", g.IsBuiltIn, g.IsHidden, g.Name, g.IconGroupID, ids.size(), joined));
  }
  // The rows reach `out` only through this call, so a return before it would print no table.
  tw.flushTo(out);
  return Error();
}

}  // namespace

Error RunIconList(const IconListOptions& opts, const IconDeps& deps) {
  const std::string& format = opts.format;
  if (Error e = validateIconFormat(format)) return e;
  Result<std::shared_ptr<const clifetch::Doer>> client = deps.newClient();
  if (!client) return errorf("auth: %w", client.error());
  Result<std::vector<chartIconGroup>> groups = fetchIconGroups(**client);
  if (!groups) return groups.error();

  const std::string& groupFlag = opts.group;
  std::string wanted = strutil::trimAsciiSpace(groupFlag);
  if (!wanted.empty()) {
    // The match is exact and case-sensitive, and hidden groups can match too. All groups with the
    // wanted ID are kept in sorted order; the moved-from entries left behind are dropped when
    // `kept` replaces the list.
    std::vector<chartIconGroup> kept;
    for (auto& g : *groups) {
      if (g.IconGroupID == wanted) kept.push_back(std::move(g));
    }
    // Failing here keeps a mistyped ID from looking like an empty result. The message quotes the
    // flag as typed, blanks included.
    if (kept.empty()) return errorf("cannot find icon group %q in the current BI environment", groupFlag);
    *groups = std::move(kept);
  }
  return printIconGroups(deps.io.out, *groups, format);
}

}  // namespace tv::commands
