// A registered selector as its converters read it: the typed members of a
// SelectorResult (the runtime keeps the registered object whole, so the
// conversion stages before the selector payloads may change it in place),
// and the inputs that every selector converter shares.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "convert/card/display_type.h"
#include "payload/card_payload.h"
#include "runtime/run_results.h"
#include "base/json/json.h"

namespace tv::convert {

// The card payloads that a selector's linkTo indexes, in order; entries are
// never absent.
using LinkTargetList = std::vector<const payload::CardPayload*>;
// The registered selectors by their decided card ID (the cascade targets).
using SelectorsByID = std::map<std::string, const runtime::SelectorResult*>;

// One link entry: a card link (cardIndex into the link-target list) or a
// cascade link to a selector (cardIndex -1, cardId the target selector).
struct SelectorTarget {
  // An index that is no whole number names no card; messages show it as
  // registered (IndexText).
  int64_t CardIndex = 0;
  std::string IndexText = "0";
  std::string CardID;
  std::string TargetFieldName;
  // Source field name or fdId -> target field name, alias or fdId.
  std::optional<std::map<std::string, std::string>> FieldMappings;
};

struct TimeMacroOption {
  std::string Name;
  std::vector<std::string> Expr;
  std::optional<std::vector<std::string>> Value;  // absent when not given
};

// The selector's members. Texts of another kind read as empty, flags as
// false; lists that are missing stay absent (a cascade target whose default
// was switched to a first pick has no value lists).
struct SelectorRecord {
  std::string SelectorType;  // as registered; blank means an element selector
  std::string FilterType;
  std::string FilterLevel;
  std::string Name;
  std::string CardID;
  std::string DsID;
  std::string Description;
  bool MultiSelect = false;
  json::Object Field;                // the bound field ({} when none)
  std::vector<json::Object> Fields;  // tree or combination fields
  std::string DefaultValueType;
  std::optional<json::Array> DefaultValue;
  std::optional<json::Array> DefaultDisplayValue;
  bool DefaultExplicit = false;
  bool FirstPickLink = false;
  std::string DisplayType;
  bool ShowSelectAll = false;
  bool ShowColName = false;
  bool CanClear = false;
  std::vector<SelectorTarget> TargetCards;
  bool LinkToAll = false;
  std::vector<std::string> GranularityOptions;
  std::string DefaultGranularity;
  std::vector<TimeMacroOption> TimeMacroOptions;
  std::string TimeMacroDefault;
  std::optional<runtime::DynamicParameter> Parameter;
  bool TreeWithPath = false;
  bool TreeAnyPathEnabled = false;
  bool TreeExcludeNull = false;
  bool TreeAutoMergePath = false;
  bool TreeShowExclude = false;
  bool TreeShowConfirm = false;
  std::optional<json::Array> CombinationDefaultValue;
  std::string CombinationDisplayType;

  // "DS_ELEMENTS" or blank.
  bool isElementSelector() const { return SelectorType.empty() || SelectorType == "DS_ELEMENTS"; }
};

// Reads the record: name, card ID and dataset ID from the result's members,
// everything else from its registered object. Never fails.
SelectorRecord readSelectorRecord(const runtime::SelectorResult& result);

// The schema of a dataset, or nullptr.
const runtime::DatasetSchema* findSchema(const SchemaMap& schemas, const std::string& dsID);

// The text of a member of a free-form object ("" when missing or not text),
// and the same trimmed of white space.
std::string textOf(const json::Object& obj, std::string_view key);
std::string trimmedTextOf(const json::Object& obj, std::string_view key);
// A member as it is, null when the object lacks it.
json::Value memberOrNull(const json::Object& obj, std::string_view key);

}  // namespace tv::convert
