// Payload validation: what the server's import would refuse in a build's
// card and page payloads, found before anything is packed. Every problem is
// one message text, every message is an error, nothing stops early and the
// messages come back in the order found (JSON object members visited in key
// order). The validators never print and never fail: malformed JSON inside
// a payload becomes a message.
//
// Card messages begin with the card's name in square brackets; page
// messages with "[page]" when the build has one page, else "[page:%d]".
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "payload/card_payload.h"
#include "payload/page_payload.h"
#include "base/json/json.h"

namespace tv::package {

// The card checks, then the page checks (which use the IDs the card checks
// registered).
std::vector<std::string> ValidatePayloads(const std::vector<payload::CardPayload>& cards,
                                          const std::vector<payload::PagePayload>& pages);

// One message of payload validation with what it is about: the page (its
// index in the pages validated; none for a card or membership message)
// and, for a message about values of the page meta, those values as the
// subjects of the stored-value judgment (convert/page/stored_judgment.h),
// each read from the meta as the check found it; null for a message about
// what the conversion makes (relations, page members outside the meta).
struct PayloadFinding {
  std::string Message;
  std::optional<size_t> Page;
  json::Value Subjects;
};

// ValidatePayloads followed by validatePackagePageMembership: what a package
// must pass before it is written or uploaded.
std::vector<std::string> ValidatePackagePayloads(const std::vector<payload::CardPayload>& cards,
                                                 const std::vector<payload::PagePayload>& pages);
// The same messages, in the same order, each with what it is about.
std::vector<PayloadFinding> ValidatePackageFindings(const std::vector<payload::CardPayload>& cards,
                                                    const std::vector<payload::PagePayload>& pages);

// Every card and selector must be listed by a page of the same package.
std::vector<std::string> validatePackagePageMembership(const std::vector<payload::CardPayload>& cards,
                                                       const std::vector<payload::PagePayload>& pages);

// The selectorType text of a meta JSON text ("" when the meta is absent,
// blank, unreadable or has none).
std::string selectorTypeFromMeta(std::string_view meta);

// ---- inner steps, each appending its messages ---------------------------------------------

void validateCustomSort(std::vector<std::string>& out, std::string_view cardName, size_t position,
                        const json::Value& value);
// tag: "[<card name>]"; chartType: the name of the card's chart type ("" when none).
void validatePayloadMetricGroups(std::vector<std::string>& out, std::string_view tag, std::string_view chartType,
                                 const json::Object& zoneData, const json::Array& zoneInfo);
// The group IDs of a metric sub-zone tree, depth first, each group before its children.
void collectPayloadSubZoneIDs(std::vector<std::string>& out, std::string_view tag, const json::Array& groups,
                              std::set<std::string>& ids);
void validateDuPontLayout(std::vector<std::string>& out, std::string_view tag, const json::Object& layout,
                          const std::set<std::string>& childIDs);

// The components and card IDs a page layout may reference.
struct PageLayoutScope {
  const std::set<std::string>& TabKeys;
  const std::set<std::string>& AreaTitleIDs;
  const std::set<std::string>& CardGroupIDs;
  const std::set<std::string>& SelectorGroupIDs;
  const std::set<std::string>& TopLevelCardIDs;
  const std::set<std::string>& SelectorIDs;
};

struct PageLayoutRules {
  bool Tabs = false;
  bool AreaTitles = false;
  bool CardGroups = false;
  bool SelectorGroups = false;
  bool SelectorsOnly = false;
};

// A card's place in a layout: where it is shown, and the subject "the grid
// list holds it once more" that stands for it in a finding.
struct PageLayoutPlace {
  std::string location;
  json::Value subject;
};
// Checks the items of one layout list, whose path in the page meta is `at`;
// `placed` (card ID -> where it was first placed, and the subject of its
// latest place) is shared by every layout of a page. `subjects` gets the
// meta values of each message added (message index -> subjects).
void validatePageLayoutRefs(std::vector<std::string>& out, std::map<size_t, json::Value>& subjects,
                            std::string_view prefix, const json::Array& items, const json::Value& at,
                            const PageLayoutScope& scope, const PageLayoutRules& rules,
                            std::map<std::string, PageLayoutPlace>& placed);

}  // namespace tv::package
