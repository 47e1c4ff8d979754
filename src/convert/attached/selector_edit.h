// What the edits of existing selectors share (the selector parameter
// binding, the selector, tree, layer-tree and combination settings, and the
// selector links): the selector type of a stored meta, access to the
// objects of a recorded setting and of the meta, the key and value checks
// with their messages, and the calendar default check of CALENDAR
// selectors.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "payload/card_payload.h"
#include "payload/code_tables.h"

namespace tv::convert {

// The meta's selectorType exactly as stored, or DS_ELEMENTS when it is
// absent, not a text or blank.
std::string attachedSelectorType(const json::Object& meta);
// The stored selectorType text ("" when absent or not a text).
std::string storedSelectorType(const json::Object& meta);

// The card's stored meta, decoded: "attached <label> <id> has no card.meta"
// when it is blank, "decode attached <label> <id> meta: ..." when it does not
// read (label: "selector", "tree selector", ...).
Result<json::Object> decodeAttachedSelectorMeta(const payload::CardPayload& payload, std::string_view label);
// The object at `key` of a recorded setting: nullptr when absent;
// "setSelectorSetting().<key> must be an object" when it is something else.
Result<const json::Object*> attachedSelectorSettingMap(const json::Object& setting, std::string_view key);
// The object at `key` of a meta, added empty when absent; "existing
// selector meta.<key> must be an object" when it is something else.
Result<json::Object*> attachedSelectorMetaMap(json::Object& meta, std::string_view key);
// "setSelectorSetting().<path> has unknown field <key quoted>" for the first
// key (in key order) outside `allowed`; an absent object passes.
Error rejectAttachedSelectorSettingKeys(const json::Object* obj, std::initializer_list<std::string_view> allowed,
                                        std::string_view path);
Error rejectAttachedSelectorSettingKeys(const json::Object* obj, const payload::NameTable& allowed,
                                        std::string_view path);
// The boolean; "setSelectorSetting().<path> must be boolean" otherwise.
Result<bool> attachedSelectorBool(const json::Value& value, std::string_view path);
// selection.canClear of a recorded setting, when given, as the meta's
// props.canClear (the boolean and meta.props checks above).
Error applyAttachedSelectorCanClear(json::Object& meta, const json::Object& selection);
// The list at `key` (nullopt when absent); "setSelectorSetting().defaultValue.<key>
// must be an array" when present and not a list.
Result<std::optional<json::Array>> attachedSelectorValueArray(const json::Object& obj, std::string_view key);
// The granularity list at `key`, cleaned, each once, first order kept
// (nullopt when absent); an empty list, another kind or an invalid entry fails
// with the setSelectorSetting().calendar.<key> messages.
Result<std::optional<std::vector<std::string>>> attachedSelectorGranularities(const json::Object& obj,
                                                                              std::string_view key);
// The option names of a time-macro option list, after checking every option.
Result<std::set<std::string>> attachedSelectorTimeMacroNames(const json::Value* options);

// ---- default paths of tree and layer-tree selectors ---------------------------------

// The path list at `key` (nullptr when absent): a list of non-empty lists of
// texts and numbers, else the defaultValue.<key> messages.
Result<const json::Array*> attachedTreePaths(const json::Object& section, std::string_view key);
// True when both lists hold as many paths, each display path as many values
// as the path at its place.
bool treePathsMatchShape(const json::Array& paths, const json::Array& displayPaths);
// The display paths of layer-tree paths: every text cut before its first
// "$lt$"; an entry that is no list gives an empty list.
json::Array layerTreeDisplayPaths(const json::Array& paths);

// ---- condition trees of COMBINATION selectors ---------------------------------------

// The initial conditions of a combination selector, checked against the
// fields its meta binds (source.fieldSeq): every node a condition on a bound
// field or an and/or composition, at most 200 conditions in all and
// compositions at most five deep.
Error validateAttachedCombinationConditions(const json::Object& meta, const json::Array& conditions);
// One node at `depth`; `count` counts the conditions seen so far.
Error validateAttachedCombinationConditionNode(const json::Value& node, const std::set<std::string>& bound, int depth,
                                               int& count);

// ---- calendar defaults of CALENDAR selectors ----------------------------------------

// A point in time (UTC): whole days since 1970-01-01 and nanoseconds into
// the day. Computed without the local time zone.
struct AttachedCalendarInstant {
  int64_t Day = 0;
  int64_t Nanos = 0;
  auto operator<=>(const AttachedCalendarInstant&) const = default;
};
// The period one default date text names: YYYY, YYYY-Qn, YYYY-MM, YYYY-Wnn
// (ISO week) or YYYY-MM-DD. A day ends where it starts, a year on 31
// December 00:00, the other periods one nanosecond before the next starts.
struct AttachedCalendarPeriod {
  AttachedCalendarInstant Start;
  AttachedCalendarInstant End;
  std::string Granularity;
};
std::optional<AttachedCalendarPeriod> parseAttachedCalendarPeriod(std::string_view text);

// Values required by the filter operator: BT 2, IN/NI at least 1,
// IS_NULL/NOT_NULL 0, any other 1.
Error validateAttachedCalendarDefaultCount(const json::Array& values, std::string_view op);

// The check of an edited CALENDAR meta: count, date texts, one granularity,
// range order and the granularity options. Adds an empty defaultValue
// object when the meta has none. `valuesGiven`: the script's defaultValue
// held values; `isAll`: its type was ALL.
Error validateAttachedCalendarMeta(json::Object& meta, bool valuesGiven, bool isAll);

}  // namespace tv::convert
