// Selector card payloads: one registered selector becomes one card payload
// whose card carries the selector's meta (what it filters on, how it is
// shown, its default) and its settings (which cards and selectors it
// filters), both as JSON text. This file holds the envelope, the dispatch of
// the meta by selector type, the meta of the plain selector types, the
// source field of a calendar bound to a date part and the calendar
// granularity rules.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/selector/selector_record.h"
#include "payload/card_payload.h"
#include "runtime/run_results.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

// The clock of a conversion; an empty function is the system clock.
using ConversionClock = std::function<std::chrono::system_clock::time_point()>;

// The selector card payload of one registered selector, with its card ID
// already decided. Of the six values of the run's package configuration only
// the domain and user IDs reach the payload. Errors: "build selector meta: %w"
// and "build selector settings: %w" (writing the meta and settings texts
// cannot fail). The display-type warning of an unknown dataset display type
// goes to standard error; the warnings of its links go to `warnings` when
// given.
Result<payload::CardPayload> SelectorResultToPayloadWithSelectorTargets(
    const runtime::SelectorResult& selector, const std::string& cardID, const std::string& serverVersion,
    const std::string& minServerVersion, const std::string& domID, const std::string& uID,
    const std::string& sourceDomID, const std::string& sourceUID, const SchemaMap& schemas,
    const LinkTargetList& linkTargets, const SelectorsByID& selectors, const ConversionClock& clock = {},
    std::vector<std::string>* warnings = nullptr);

// The meta object of a selector: TIME_MACRO, PARAMETER, TREE, LAYER_TREE and
// COMBINATION have builders of their own; every other type gets the plain
// meta, which never fails.
Result<json::Object> buildSelectorMeta(const SelectorRecord& selector, const SchemaMap& schemas,
                                       const LinkTargetList& linkTargets);

// A copy of the bound field; a CALENDAR bound to a date part (SUB_DATE with
// a granularity) filters on the underlying date column instead.
json::Object normalizeSelectorSourceField(const SelectorRecord& selector, const SchemaMap& schemas);

// The granularity options of a calendar: the first non-empty of the cleaned
// options, the cleaned default granularity, the cleaned granularity of the
// bound field, the granularities its linked cards use, and ["DAY"].
std::vector<std::string> calendarGranularityOptions(const SelectorRecord& selector, const SchemaMap& schemas,
                                                    const LinkTargetList& linkTargets);
// The cleaned default granularity when it is an option, else the first
// option, else "DAY".
std::string defaultCalendarGranularity(const SelectorRecord& selector, const std::vector<std::string>& options);

// Trimmed and upper-cased, one of DAY, WEEK, MONTH, QUARTER, YEAR; anything
// else gives "".
std::string cleanGranularity(std::string_view granularity);
// Every entry cleaned, empty results and repeats dropped, first order kept.
std::vector<std::string> cleanGranularities(const std::vector<std::string>& granularities);

// The fdId of the date column a derived date part comes from
// (<column fdId>_<granularity in lower case>); other fdIds unchanged.
std::string rootDateFdID(std::string_view fdID, std::string_view granularity);

// The granularities other than DAY that the linked cards use for the bound
// date column, each once in the order found (zones in key order).
std::vector<std::string> inferCalendarGranularities(const SelectorRecord& selector, const SchemaMap& schemas,
                                                    const LinkTargetList& linkTargets);
// The granularities (repeats included) of the zone fields of a card meta
// that derive from rootFdID or name fieldName as their parent.
std::vector<std::string> granularitiesUsedByCard(std::string_view metaText, std::string_view rootFdID,
                                                 std::string_view fieldName);

// dsName of a source: the schema's name when known and non-empty, else the
// dsId; displayType: the schema's display type when it is a known
// data-source type name, else "CSV".
std::string sourceDsName(const runtime::DatasetSchema* schema, const std::string& dsID);
std::string sourceDisplayType(const runtime::DatasetSchema* schema);
// The `source` of a selector meta: {dsId, dsName, displayType, <key>: member}.
json::Object selectorSource(const std::string& dsID, const std::string& dsName, const runtime::DatasetSchema* schema,
                            std::string_view key, json::Value member);

}  // namespace tv::convert
