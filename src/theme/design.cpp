// Reading, compiling, validating and applying design rules.
#include "theme/design.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <span>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "base/json/json_growth.h"
#include "base/json/json_decode.h"
#include "base/json/json_tree.h"
#include "theme/builtin_data.h"
#include "theme/cardrules.h"

namespace tv::theme {

namespace {

// A null stream drops the text, which lets callers compile or apply a patch silently.
void warn(std::ostream* w, const std::string& text) {
  if (w != nullptr) *w << "⚠ " << text << "\n";
}

// The words a setting takes, each list read both by its validator and by
// the warning that names what the setting accepts.
using Words = std::span<const std::string_view>;
constexpr std::string_view kHorizontalAlignments[] = {"left", "center", "right"};
constexpr std::string_view kLeftCenterAlignments[] = {"left", "center"};
constexpr std::string_view kMainLabelPositions[] = {"mt", "ml"};
constexpr std::string_view kCompareLabelPositions[] = {"ct", "cl"};
// These names have to agree with the layout rows in cardrules.cpp. A name added only here would
// pass validation and then get the classic default settings.
constexpr std::string_view kKpiLayouts[] = {"classic", "style1", "style2", "style3", "style4", "style5", "style6"};
constexpr std::string_view kComparePositions[] = {"mb", "mr", "fb"};
constexpr std::string_view kKpiArrangements[] = {"follow", "both_ends"};
constexpr std::string_view kValueAligns[] = {"follow", "right", "both_ends"};
// The union of what the different positions take. Which words fit the actual position is settled
// later, by NormalizeKPISetting: "top" passes here but becomes "center" unless the position is
// "mr", or is removed.
constexpr std::string_view kMainCompareAlignments[] = {"left", "center", "top", "bottom"};

// The match is exact, including case, and a value that is not a string fails instead of being
// converted.
bool isOneOf(const json::Value& v, Words words) {
  return v.isString() && std::find(words.begin(), words.end(), v.asString()) != words.end();
}

// 'one of "left", "center", "right"'
std::string oneOfText(Words words) {
  std::string out = "one of ";
  for (size_t i = 0; i < words.size(); ++i) out += (i == 0 ? "\"" : ", \"") + std::string(words[i]) + "\"";
  return out;
}

// Each check is a function of its own because its address identifies it: the rule tables store it
// and acceptedText compares it. A new check also needs a row in kNamed there, or its warning says
// only "another value".
bool isBool(const json::Value& v) { return v.isBool(); }
bool isNumber(const json::Value& v) { return v.isNumber(); }
// Used for maxPerLine, where zero and negative numbers are refused.
bool isPositiveNumber(const json::Value& v) { return v.isNumber() && v.asDouble() > 0; }
bool isString(const json::Value& v) { return v.isString(); }
bool isHorizontalAlignment(const json::Value& v) { return isOneOf(v, kHorizontalAlignments); }
bool isLeftCenterAlignment(const json::Value& v) { return isOneOf(v, kLeftCenterAlignments); }
bool isMainLabelPosition(const json::Value& v) { return isOneOf(v, kMainLabelPositions); }
bool isCompareLabelPosition(const json::Value& v) { return isOneOf(v, kCompareLabelPositions); }
bool isKpiLayout(const json::Value& v) { return isOneOf(v, kKpiLayouts); }
bool isComparePosition(const json::Value& v) { return isOneOf(v, kComparePositions); }
bool isKpiArrangement(const json::Value& v) { return isOneOf(v, kKpiArrangements); }
bool isValueAlign(const json::Value& v) { return isOneOf(v, kValueAligns); }
bool isMainCompareAlignment(const json::Value& v) { return isOneOf(v, kMainCompareAlignments); }
// Null items are accepted beside texts, and an empty list passes, but null in place of the list
// does not.
bool isStringOrNilSlice(const json::Value& v) {
  if (!v.isArray()) return false;
  for (const json::Value& item : v.asArray()) {
    if (!item.isString() && !item.isNull()) return false;
  }
  return true;
}

// Finds only a full path. A null result means no value can be set at this path, though the table
// may still have paths below it.
RuleValidator findValidator(const RuleTable& table, std::string_view path) {
  for (const auto& [p, fn] : table) {
    if (p == path) return fn;
  }
  return nullptr;
}

// Tells whether the table has a path strictly below the prefix. "kpiSetting.mainKpiSetting" gives
// true; "cardTitle.showTitle", itself a full path, gives false.
bool tableEnters(const RuleTable& table, const std::string& prefix) {
  for (const auto& entry : table) {
    // The length test guards the index on the next line, and the dot test keeps a prefix from
    // matching a longer key that merely starts with the same letters.
    if (entry.first.size() > prefix.size() && entry.first.substr(0, prefix.size()) == prefix &&
        entry.first[prefix.size()] == '.') {
      return true;
    }
  }
  return false;
}

// The 13 KPI layout keys the built-in patch gives up when a project rule
// chooses a KPI layout.
constexpr std::string_view kKPILayoutKeys[] = {
    "kpiSetting.mainKpiSetting.labelPosition",         "kpiSetting.mainKpiSetting.alignment",
    "kpiSetting.mainKpiSetting.valueAlign",            "kpiSetting.secondKpiSetting.layout",
    "kpiSetting.secondKpiSetting.alignment",           "kpiSetting.secondKpiSetting.kpiAlignment",
    "kpiSetting.secondKpiSetting.position",            "kpiSetting.secondKpiSetting.labelPosition",
    "kpiSetting.secondKpiSetting.mainCompareAlignment", "kpiSetting.secondKpiSetting.maxPerLine",
    "kpiSetting.secondKpiSetting.arrangement",         "kpiSetting.secondKpiSetting.valueAlign",
    "kpiSetting.secondKpiSetting.showDividingLine",
};

// What a validator takes, as a warning says it.
std::string acceptedText(RuleValidator v) {
  // Pairs a check with its wording. The rows are matched by function address, so two settings that
  // share a check share its text.
  struct Named {
    RuleValidator validator;
    std::string text;
  };
  // Built once, on the first call, since the word lists have to be joined into texts.
  static const Named kNamed[] = {
      {isBool, "true or false"},
      {isNumber, "a number"},
      {isPositiveNumber, "a number above 0"},
      {isString, "a text"},
      {isHorizontalAlignment, oneOfText(kHorizontalAlignments)},
      {isLeftCenterAlignment, oneOfText(kLeftCenterAlignments)},
      {isMainLabelPosition, oneOfText(kMainLabelPositions)},
      {isCompareLabelPosition, oneOfText(kCompareLabelPositions)},
      {isKpiLayout, oneOfText(kKpiLayouts)},
      {isComparePosition, oneOfText(kComparePositions)},
      {isKpiArrangement, oneOfText(kKpiArrangements)},
      {isValueAlign, oneOfText(kValueAligns)},
      {isMainCompareAlignment, oneOfText(kMainCompareAlignments)},
      {isStringOrNilSlice, "a list of texts"},
  };
  for (const Named& n : kNamed) {
    if (n.validator == v) return n.text;
  }
  return "another value";
}

// How a path of the assembled patch is named in warnings: the place of the
// rule file it came from. The title style is copied into three settings
// (cards, single-value and KPI cards) and told once, at its first copy.
struct PathName {
  std::string_view assembled;  // a prefix of the assembled patch's paths
  std::string_view written;    // what stands for it in the file; silent when told elsewhere
  bool silent = false;
};

// Serves warnings and the key listing only; the patch keeps its assembled paths. The first
// matching row wins, so a longer prefix added beside a shorter one would have to stand before it.
constexpr PathName kDesignRuleNames[] = {
    {"cardTitle.showTitle", "cardDefaults.title.showTitle.default"},
    {"kpiCardSetting.showTitle", "cardDefaults.title.showTitle.byChartType.KPI_CARD"},
    {"singleValueCardSetting.showTitle", "cardDefaults.title.showTitle.byChartType.SINGLE_VALUE"},
    {"cardTitle.style", "cardDefaults.title.style"},
    {"singleValueCardSetting.style", "", true},
    {"kpiCardSetting.style", "", true},
    {"singleValueSetting", "componentDefaults.SINGLE_VALUE.singleValueSetting"},
    {"kpiSetting", "componentDefaults.KPI_CARD"},
};

// The written name of `path`, or nullopt when its warning is given at
// another copy. Without names (a themePatch) the path is as written.
std::optional<std::string> writtenPath(std::span<const PathName> names, const std::string& path) {
  // The prefix is swapped and the rest is kept: "kpiSetting.mainKpiSetting.alignment" becomes
  // "componentDefaults.KPI_CARD.mainKpiSetting.alignment".
  for (const PathName& n : names) {
    if (path != n.assembled && !(path.size() > n.assembled.size() && path.starts_with(n.assembled) &&
                                 path[n.assembled.size()] == '.')) {
      continue;
    }
    // The same style value is checked at three paths; giving no name here keeps one mistake from
    // being told three times.
    if (n.silent) return std::nullopt;
    return std::string(n.written) + path.substr(n.assembled.size());
  }
  return path;
}

// The keys the table takes right under `path` ("" the top), in table order.
std::string keysUnder(const RuleTable& table, const std::string& path) {
  // For the design rule table and "singleValueSetting.labelStyle" the result is "show, size". The
  // views point into the table's paths, so nothing is copied until the join at the end.
  std::vector<std::string_view> keys;
  for (const auto& entry : table) {
    std::string_view p = entry.first;
    if (!path.empty()) {
      // Keeps only paths strictly below `path`; the test for the dot makes sure the whole key
      // matched.
      if (p.size() <= path.size() || !p.starts_with(path) || p[path.size()] != '.') continue;
      p.remove_prefix(path.size() + 1);
    }
    p = p.substr(0, p.find('.'));
    // Several paths share a first key, such as the fontStyle ones, so each key is taken once. A
    // linear search keeps the table's order, which a sorted set would lose.
    if (std::find(keys.begin(), keys.end(), p) == keys.end()) keys.push_back(p);
  }
  std::string out;
  for (std::string_view k : keys) out += (out.empty() ? "" : ", ") + std::string(k);
  return out;
}

// Walks the value and the table together and copies into `out` only leaves the table names and
// whose check passes. Since `out` is built up and the input is not pruned, whatever is refused at
// any depth is simply absent from it. Anything that is not an object is a leaf, lists included.
void walkNamed(const std::string& path, const json::Value& value, const RuleTable& table, std::ostream* warnings,
               std::string_view label, json::Object& out, std::span<const PathName> names) {
  // Reports the current path and names the keys its parent does take. A themePatch with an unknown
  // meta.foo is told that meta takes "layoutSetting, layoutHeaderSettings".
  auto unsupported = [&] {
    std::optional<std::string> shown = writtenPath(names, path);
    if (!shown) return;
    // A top-level key has no dot and so no parent; the label then stands for the parent in the
    // text.
    const size_t dot = path.rfind('.');
    const std::string parent = dot == std::string::npos ? std::string() : path.substr(0, dot);
    warn(warnings, sprintf("%s: unsupported path %q ignored; %s takes %s", label, *shown,
                           parent.empty() ? std::string(label) : writtenPath(names, parent).value_or(parent), keysUnder(table, parent)));
  };
  if (!value.isObject()) {
    if (RuleValidator validate = findValidator(table, path)) {
      // A failed check drops just this value and the walk goes on with the others. For a silent
      // copy the value is dropped as well, only without a warning.
      if (validate(value)) {
        json::setNestedValue(out, path, value.clone());
      } else if (std::optional<std::string> shown = writtenPath(names, path)) {
        warn(warnings, sprintf("%s: %s %s ignored; it takes %s", label, *shown, json::writeCompact(value),
                               acceptedText(validate)));
      }
    } else {
      unsupported();
    }
    return;
  }
  // Covers an unknown branch and an object standing where the table wants a plain value. Stopping
  // here gives one warning for the whole branch instead of one for each member in it. The root has
  // an empty path and is let through.
  if (!path.empty() && !tableEnters(table, path)) {
    unsupported();
    return;
  }
  for (const auto& [key, member] : value.asObject()) {
    walkNamed(path.empty() ? key.str() : path + "." + key, member, table, warnings, label, out, names);
  }
}

// The object under key when it is one.
const json::Object* objectAt(const json::Object& o, std::string_view key) {
  // Takes a single key, not a dotted path; for a missing member, null or another type it gives
  // nullptr.
  const json::Value* v = o.find(key);
  return v != nullptr && v->isObject() ? &v->asObject() : nullptr;
}

}  // namespace

// The list of what a design rule may set, by the paths of the assembled patch and not by those of
// the rule file. A path missing here is dropped by the walk with a warning. Its order is also the
// order of the keys in warnings and in designRuleKeys.
const RuleTable& designRuleTable() {
  static const RuleTable table = {
      {"cardTitle.showTitle", isBool},
      {"cardTitle.style.textAlign", isHorizontalAlignment},
      {"singleValueCardSetting.showTitle", isBool},
      {"singleValueCardSetting.style.textAlign", isHorizontalAlignment},
      {"kpiCardSetting.showTitle", isBool},
      {"kpiCardSetting.style.textAlign", isHorizontalAlignment},
      {"singleValueSetting.alignment", isLeftCenterAlignment},
      {"singleValueSetting.kpiAlignment", isLeftCenterAlignment},
      {"singleValueSetting.labelPosition", isMainLabelPosition},
      {"singleValueSetting.fontStyle.size", isNumber},
      {"singleValueSetting.fontStyle.family", isString},
      {"singleValueSetting.fontStyle.bold", isBool},
      {"singleValueSetting.labelStyle.show", isBool},
      {"singleValueSetting.labelStyle.size", isNumber},
      {"singleValueSetting.icon.show", isBool},
      {"kpiSetting.mainKpiSetting.labelPosition", isMainLabelPosition},
      {"kpiSetting.mainKpiSetting.alignment", isLeftCenterAlignment},
      {"kpiSetting.mainKpiSetting.valueAlign", isValueAlign},
      {"kpiSetting.mainKpiSetting.value.size", isNumber},
      {"kpiSetting.mainKpiSetting.value.family", isString},
      {"kpiSetting.mainKpiSetting.value.bold", isBool},
      {"kpiSetting.mainKpiSetting.label.show", isBool},
      {"kpiSetting.mainKpiSetting.label.size", isNumber},
      {"kpiSetting.secondKpiSetting.layout", isKpiLayout},
      {"kpiSetting.secondKpiSetting.alignment", isLeftCenterAlignment},
      {"kpiSetting.secondKpiSetting.kpiAlignment", isLeftCenterAlignment},
      {"kpiSetting.secondKpiSetting.position", isComparePosition},
      {"kpiSetting.secondKpiSetting.labelPosition", isCompareLabelPosition},
      {"kpiSetting.secondKpiSetting.mainCompareAlignment", isMainCompareAlignment},
      {"kpiSetting.secondKpiSetting.maxPerLine", isPositiveNumber},
      {"kpiSetting.secondKpiSetting.arrangement", isKpiArrangement},
      {"kpiSetting.secondKpiSetting.valueAlign", isValueAlign},
      {"kpiSetting.secondKpiSetting.showDividingLine", isBool},
  };
  return table;
}

// The same kind of list for the themePatch section, whose paths are matched as written. No path
// stands in both tables, so a themePatch cannot replace a value set by the design rules proper; a
// path added to both would change that.
const RuleTable& themePatchTable() {
  static const RuleTable table = {
      {"meta.layoutSetting.cardMargin", isNumber},
      {"meta.layoutSetting.pageBackgroundColor", isString},
      {"meta.layoutHeaderSettings.fontSize", isNumber},
      {"meta.layoutHeaderSettings.color", isString},
      {"meta.layoutHeaderSettings.bold", isBool},
      {"meta.layoutHeaderSettings.showIcon", isBool},
      {"meta.layoutHeaderSettings.showBgImage", isBool},
      {"meta.layoutHeaderSettings.bgColor", isString},
      {"cardTitle.style.fontSize", isNumber},
      {"cardTitle.style.color", isString},
      {"cardTitle.style.bold", isBool},
      {"cardTitle.titleSetting.showIcon", isBool},
      {"cardTitle.titleSetting.backgroundColor", isString},
      {"cardTitle.titleSetting.showBgImage", isBool},
      {"cardBackground.backgroundColor", isString},
      {"cardBackground.bgSettings.showImage", isBool},
      {"singleValueCardSetting.style.fontSize", isNumber},
      {"singleValueCardSetting.style.color", isString},
      {"singleValueCardSetting.style.bold", isBool},
      {"singleValueCardSetting.titleSetting.showIcon", isBool},
      {"singleValueCardSetting.titleSetting.backgroundColor", isString},
      {"kpiCardSetting.style.fontSize", isNumber},
      {"kpiCardSetting.style.color", isString},
      {"kpiCardSetting.style.bold", isBool},
      {"kpiCardSetting.titleSetting.showIcon", isBool},
      {"kpiCardSetting.titleSetting.backgroundColor", isString},
      {"themeColor.themeColors", isStringOrNilSlice},
      {"themeColor.colors", isStringOrNilSlice},
  };
  return table;
}

// Derives the listing from the two tables that do the checking, so a new table row appears here
// without further work.
std::vector<RuleKey> designRuleKeys() {
  std::vector<RuleKey> out;
  for (const auto& [path, validate] : designRuleTable()) {
    // The single-value and KPI copies of the title style have no name of their own and are left
    // out; cardDefaults.title.style.textAlign is listed once.
    if (std::optional<std::string> written = writtenPath(kDesignRuleNames, std::string(path))) {
      out.push_back({*written, acceptedText(validate)});
    }
  }
  for (const auto& [path, validate] : themePatchTable()) {
    out.push_back({"themePatch." + std::string(path), acceptedText(validate)});
  }
  return out;
}

// ---- JSON tree helpers ---------------------------------------------------------------

void mergeOverride(json::Object& dst, const json::Object& src) {
  // Merges a deep copy, so src stays as it is and can be merged again elsewhere.
  json::deepMergeMap(dst, json::cloneInterfaceMapDeep(src));
}

// Unlike objectAt this follows a dotted path. The pointer leads into obj and lives no longer than
// the member it found.
const json::Object* mapAt(const json::Object& obj, std::string_view path) {
  const json::Value* v = lookup(obj, path);
  return v != nullptr && v->isObject() ? &v->asObject() : nullptr;
}

// ---- reading -------------------------------------------------------------------------

Result<ruleFile> readRuleBytes(std::string_view name, std::string_view bytes) {
  // Its texts reach pages and cards, whose JSON the build writes again.
  if (Error e = json::checkRewrittenSize(bytes, static_cast<size_t>(files::kMaxNamedFileBytes))) {
    return errorf("%s: %w", name, e);
  }
  Result<json::Value> v = json::parse(bytes);
  ruleFile rule;
  // The first error is carried through the steps below: each runs only while there is none, as *v
  // may be read only after a successful parse. All of them then leave through the one "parse"
  // message.
  Error err = v.error();
  // Raw keeps every top-level member, including unknown ones, which compileStaticPatch needs to
  // warn about them.
  if (!err) err = json::recordObject(*v, "ruleFile", rule.Raw);
  if (!err) {
    err = json::FieldReader(rule.Raw, "ruleFile")
              .integer("schemaVer", rule.SchemaVer)
              .object("cardDefaults", rule.CardDefaults)
              .object("componentDefaults", rule.ComponentDefaults)
              .object("themePatch", rule.ThemePatch)
              .error();
  }
  if (err) return errorf("parse %s: %w", name, err);
  // Checked before anything is compiled, so a rule of another schema version is refused whole and
  // not applied in part.
  if (rule.SchemaVer != 1) return errorf("%s: unsupported schemaVer %d (expected %d)", name, rule.SchemaVer, 1);
  return rule;
}

Result<std::optional<ruleFile>> readProjectRule(const std::string& dir) {
  Result<std::string> data = files::readRegularFile(files::joinPath(dir, kDesignRuleFile));
  if (!data) {
    // A missing file is a normal outcome, given as success with no rule. Other read errors and a
    // file that does not parse are failures, so a broken rule is not mistaken for an absent one.
    if (files::isNotExist(data.error())) return std::optional<ruleFile>();
    return data.error();
  }
  Result<ruleFile> rule = readRuleBytes(kDesignRuleFile, *data);
  if (!rule) return rule.error();
  return std::optional<ruleFile>(std::move(*rule));
}

// ---- compiling -----------------------------------------------------------------------

json::Object compileStaticPatch(const ruleFile& rule, std::ostream* warnings, bool project) {
  // Unknown names at this and the next levels only bring a warning; the rest of the rule is still
  // compiled.
  for (const auto& [key, value] : rule.Raw) {
    if (key != "schemaVer" && key != "cardDefaults" && key != "componentDefaults" && key != "themePatch") {
      warn(warnings, sprintf("design-rule: unsupported top-level key %q ignored", key));
    }
  }
  json::Object assembled;
  // Stands in for an absent section, so the references below always have an object to bind to and
  // the loops simply find nothing.
  static const json::Object kEmpty;
  const json::Object& cardDefaults = rule.CardDefaults ? *rule.CardDefaults : kEmpty;
  const json::Object& componentDefaults = rule.ComponentDefaults ? *rule.ComponentDefaults : kEmpty;
  for (const auto& item : cardDefaults) {
    if (item.first != "title") warn(warnings, sprintf("design-rule: unsupported cardDefaults.%s ignored", item.first));
  }
  for (const auto& item : componentDefaults) {
    if (item.first != "SINGLE_VALUE" && item.first != "KPI_CARD") {
      warn(warnings, sprintf("design-rule: unsupported componentDefaults.%s ignored", item.first));
    }
  }

  if (const json::Object* title = objectAt(cardDefaults, "title")) {
    for (const auto& item : *title) {
      if (item.first != "showTitle" && item.first != "style") {
        warn(warnings, sprintf("design-rule: unsupported cardDefaults.title.%s ignored", item.first));
      }
    }
    if (const json::Object* showTitle = objectAt(*title, "showTitle")) {
      for (const auto& item : *showTitle) {
        if (item.first != "default" && item.first != "byChartType") {
          warn(warnings, sprintf("design-rule: unsupported cardDefaults.title.showTitle.%s ignored", item.first));
        }
      }
      if (const json::Value* def = showTitle->find("default")) {
        // The value goes in unchecked; the walk at the end validates it. It is set for cardTitle
        // alone and is not copied to the single-value and KPI cards, which take theirs from
        // byChartType.
        json::setNestedValue(assembled, "cardTitle.showTitle", def->clone());
      }
      if (const json::Object* byChartType = objectAt(*showTitle, "byChartType")) {
        for (const auto& [chartType, value] : *byChartType) {
          if (chartType == "KPI_CARD") {
            json::setNestedValue(assembled, "kpiCardSetting.showTitle", value.clone());
          } else if (chartType == "SINGLE_VALUE") {
            json::setNestedValue(assembled, "singleValueCardSetting.showTitle", value.clone());
          } else {
            warn(warnings,
                 sprintf("design-rule: unsupported cardDefaults.title.showTitle.byChartType %q ignored", chartType));
          }
        }
      }
    }
    if (const json::Value* style = title->find("style"); style != nullptr && style->isObject()) {
      // One style in the file becomes three settings. Of its members only textAlign is in the
      // design rule table, so others, such as fontSize, are refused by the walk and belong in
      // themePatch.
      json::setNestedValue(assembled, "cardTitle.style", style->clone());
      json::setNestedValue(assembled, "singleValueCardSetting.style", style->clone());
      json::setNestedValue(assembled, "kpiCardSetting.style", style->clone());
    }
  }

  if (const json::Object* sv = objectAt(componentDefaults, "SINGLE_VALUE")) {
    for (const auto& item : *sv) {
      if (item.first != "singleValueSetting") {
        warn(warnings, sprintf("design-rule: unsupported componentDefaults.SINGLE_VALUE.%s ignored", item.first));
      }
    }
    if (const json::Value* setting = sv->find("singleValueSetting"); setting != nullptr && setting->isObject()) {
      assembled.set("singleValueSetting", setting->clone());
    }
  }

  if (const json::Object* kpiCard = objectAt(componentDefaults, "KPI_CARD")) {
    json::Object k;
    // Only a project rule draws in the layout's default settings. ApplyToTheme clears the built-in
    // layout keys when a project names a layout, so its patch has to bring a full set of its own.
    if (project) {
      const json::Value* layout = lookup(*kpiCard, "secondKpiSetting.layout");
      // The name is checked first because DefaultKPISettingsByLayout answers an unknown one with
      // the classic row. A bad name thus adds no defaults, and the walk drops it with a warning.
      if (layout != nullptr && isKpiLayout(*layout)) {
        auto [mainDefaults, secondDefaults] = DefaultKPISettingsByLayout(layout->asString());
        k.set("mainKpiSetting", json::Value(std::move(mainDefaults)));
        k.set("secondKpiSetting", json::Value(std::move(secondDefaults)));
      }
    }
    for (const char* part : {"mainKpiSetting", "secondKpiSetting"}) {
      const json::Object* ruleValue = objectAt(*kpiCard, part);
      if (ruleValue == nullptr) continue;
      // The part exists already only when layout defaults were put in above. The rule's members
      // are then merged over them: style3 with a maxPerLine of 3 ends with 3 instead of 9 and
      // keeps position "mr".
      if (json::Value* existing = k.find(part); existing != nullptr && existing->isObject()) {
        mergeOverride(existing->asObject(), *ruleValue);
      } else {
        k.set(part, json::Value(json::cloneInterfaceMapDeep(*ruleValue)));
      }
    }
    for (const auto& item : *kpiCard) {
      if (item.first != "mainKpiSetting" && item.first != "secondKpiSetting") {
        warn(warnings, sprintf("design-rule: unsupported componentDefaults.KPI_CARD.%s ignored", item.first));
      }
    }
    if (!k.empty()) assembled.set("kpiSetting", json::Value(std::move(k)));
  }

  json::Object patch;
  // Everything gathered so far passes through the table here, layout defaults included, so the
  // returned patch holds only listed paths with accepted values. A caller can rely on a member
  // found in it being of the right kind.
  walkNamed("", json::Value(std::move(assembled)), designRuleTable(), warnings, "design rule", patch,
            kDesignRuleNames);
  return patch;
}

void walkPatch(const std::string& path, const json::Value& value, const RuleTable& table, std::ostream* warnings,
               std::string_view label, json::Object& out) {
  // With no names given, warnings show each path as written.
  walkNamed(path, value, table, warnings, label, out, {});
}

// Edits the patch in place, and both settings are corrected before any warning is written. A
// setting that the patch lacks is passed over.
void normalizeStaticPatch(json::Object& patch, std::ostream* warnings) {
  std::vector<Adjustment> adjustments;
  if (json::Value* sv = patch.find("singleValueSetting"); sv != nullptr && sv->isObject()) {
    adjustments = NormalizeSingleValueSetting(&sv->asObject());
  }
  if (json::Value* kpi = patch.find("kpiSetting"); kpi != nullptr && kpi->isObject()) {
    for (Adjustment& a : NormalizeKPISetting(&kpi->asObject())) adjustments.push_back(std::move(a));
  }
  for (const Adjustment& a : adjustments) {
    // Adjustment paths start at the theme-setting key, just like assembled paths, so the same name
    // table turns them into places in the rule file. "kpiSetting.secondKpiSetting.valueAlign" is
    // shown as "componentDefaults.KPI_CARD.secondKpiSetting.valueAlign".
    warn(warnings, sprintf("design-rule: %s (%s)", writtenPath(kDesignRuleNames, a.Path).value_or(a.Path), a.Message));
  }
}

// ---- applying ------------------------------------------------------------------------

Resolved patchResolvedTheme(const Resolved& theme, const json::Object& patch, std::ostream* warnings) {
  Resolved out(theme);  // deep copy: settings and both patches
  // Moves from the copy, so the theme passed in keeps its patch. The new patch is merged onto the
  // earlier one, which leaves a record of all rules applied so far for RebaseTheme to replay on
  // another theme.
  json::Object designPatch = out.DesignRulePatch ? std::move(*out.DesignRulePatch) : json::Object();
  mergeOverride(designPatch, patch);
  out.DesignRulePatch = std::move(designPatch);

  for (const auto& [key, value] : patch) {
    if (!value.isObject()) continue;
    // There is no continue after this: meta is merged into the page patch and then looked up among
    // the theme settings like any other key.
    if (key == "meta") {
      if (!out.PageMetaPatch) out.PageMetaPatch = json::Object();
      mergeOverride(*out.PageMetaPatch, value.asObject());
    }
    json::Value* item = nullptr;
    // The settings are a list of objects with "key" and "value", so the match is a search, and the
    // first one with the key is changed.
    for (json::Value& candidate : out.ThemeSettings) {
      const json::Value* k = candidate.get("key");
      if (k != nullptr && k->isString() && k->asString() == key) {
        item = &candidate;
        break;
      }
    }
    // A setting the theme does not list is not added to it. It does stay in DesignRulePatch, so
    // rebasing onto a theme that lists it will apply it.
    if (item == nullptr) {
      warn(warnings, sprintf("design-rule: theme setting %q is not exposed by the selected theme, ignored", key));
      continue;
    }
    json::Value* current = item->get("value");
    // An object value is merged, which keeps the members the patch does not mention. A missing
    // value or one of another type is replaced whole.
    if (current != nullptr && current->isObject()) {
      mergeOverride(current->asObject(), value.asObject());
    } else {
      item->asObject().set("value", value.clone());
    }
  }
  return out;
}

// Layers the sources in a fixed order: the built-in rule, the project's rule, then its themePatch.
// The sum is normalised once and applied to a copy of the theme, or to the fallback when there is
// none. A rule that cannot be read ends the call with its error and no theme.
Result<Resolved> ApplyToTheme(const std::string& dir, const Resolved* theme, std::ostream* warnings) {
  Resolved base = theme != nullptr ? Resolved(*theme) : Fallback();
  Result<ruleFile> builtin = readRuleBytes(kBuiltinDesignRuleName, kBuiltinDesignRuleJSON);
  if (!builtin) return builtin.error();
  // The built-in rule is compiled without warnings and without drawing in layout defaults.
  json::Object patch = compileStaticPatch(*builtin, nullptr, false);

  Result<std::optional<ruleFile>> project = readProjectRule(dir);
  if (!project) return project.error();
  // Without a project rule file the built-in patch alone goes on to the normalisation.
  if (*project) {
    const ruleFile& rule = **project;
    json::Object projectPatch = compileStaticPatch(rule, warnings, true);
    // Looked up in the compiled patch and not in the raw rule, so a layout name that was refused
    // does not clear the built-in keys.
    const json::Value* layout = lookup(projectPatch, "kpiSetting.secondKpiSetting.layout");
    if (layout != nullptr && !layout->isNull()) {
      // Merging alone would leave built-in members the new layout does not set. The style1
      // defaults have no arrangement, for instance, so a built-in one would survive beside them.
      // This must happen before the merge, or it would clear the project's values too.
      for (std::string_view key : kKPILayoutKeys) json::omitPath(patch, key);
    }
    mergeOverride(patch, projectPatch);
    if (rule.ThemePatch) {
      json::Object themePatch;
      // Walks a copy of the section against its own table and under its own label, so the paths in
      // its warnings are relative to themePatch.
      walkPatch("", json::Value(*rule.ThemePatch), themePatchTable(), warnings, "themePatch", themePatch);
      mergeOverride(patch, themePatch);
    }
  }
  // Has to follow all merges, because whether a member fits depends on others: position may come
  // from one rule and mainCompareAlignment from the other. Run on each alone, it would judge them
  // by defaults that the merge then replaces.
  normalizeStaticPatch(patch, warnings);
  return patchResolvedTheme(base, patch, warnings);
}

// Puts the rules recorded in one theme onto another. Without a base the result holds the rules
// alone; without a rules theme, or with an empty patch, it is a plain copy of the base. Only when
// both are null, or there is no base and no rules, is there no result.
std::optional<Resolved> RebaseTheme(const Resolved* base, const Resolved* rulesTheme) {
  if (base == nullptr) return RulesOnlyTheme(rulesTheme);
  if (rulesTheme == nullptr) return *base;
  if (rulesTheme->DesignRulePatch && !rulesTheme->DesignRulePatch->empty()) {
    // The recorded patch was normalised before it was stored, so it is merged as it is. Settings
    // the base does not list are passed over without a warning.
    return patchResolvedTheme(*base, *rulesTheme->DesignRulePatch, nullptr);
  }
  return *base;
}

std::optional<Resolved> RulesOnlyTheme(const Resolved* theme) {
  // An absent patch and an empty one both mean there are no rules, and give nullopt instead of a
  // theme without settings.
  if (theme == nullptr || !theme->DesignRulePatch || theme->DesignRulePatch->empty()) return std::nullopt;
  const json::Object& patch = *theme->DesignRulePatch;
  Resolved out;
  out.Source = theme->Source;
  out.AppliedScope = theme->AppliedScope;
  // Each object in the patch becomes a theme setting of its own, meta included, in the key and
  // value form that patchResolvedTheme searches.
  for (const auto& [key, value] : patch) {
    if (!value.isObject()) continue;
    json::Object item = json::Object::record();
    item.set("key", key);
    item.set("value", value.clone());
    out.ThemeSettings.push_back(json::Value(std::move(item)));
  }
  // Keeping the patch in the result lets it serve as the rules theme of a later RebaseTheme.
  out.DesignRulePatch = json::cloneInterfaceMapDeep(patch);
  const json::Object* meta = objectAt(patch, "meta");
  // Without meta the page patch is set to an empty object and not left unset.
  out.PageMetaPatch = meta != nullptr ? json::cloneInterfaceMapDeep(*meta) : json::Object();
  return out;
}

}  // namespace tv::theme
