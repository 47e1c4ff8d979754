// Payload validation of a build with checked-out cards: problems that the
// untouched checked-out version of an edited card already has are set apart
// as inherited from the checkout base and do not block; every other problem
// blocks. Also the self-check a fresh checkout runs on the project it made.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "payload/page_payload.h"
#include "runtime/run_results.h"

namespace tv::package {

// A finding inherited from the checkout base: what it is about (the places
// of the stored values, each with the page's ID, see pageFindingPlaces;
// none when it is listed whatever else is) and its message.
struct inheritedFinding {
  std::vector<std::string> About;
  std::string Message;
};

// What a page finding is about: each place its subjects name
// (convert::findingPlaces) with the page's ID; none for a finding without
// subjects.
std::vector<std::string> pageFindingPlaces(const std::string& pageID, const json::Value& subjects);

// The one printer of the inherited findings of a run, whichever check made
// them (the page check after the scripts, payload validation after the
// conversion): each stored value is listed once, by the first finding about
// it. A later finding whose every place an earlier one already listed is
// left out, whatever its words.
class InheritedListing {
 public:
  // The findings not listed yet under "Inherited from checkout base
  // (线上资源原有问题，不阻断发布):", one "  ⚠ %s" each; nothing for none.
  void print(const std::vector<inheritedFinding>& findings, std::ostream& err);

 private:
  std::set<std::string> listed_;  // the places listed, with their page's ID
};

// Prints the inherited messages through `listed` and the blocking ones under
// "Payload validation errors:" ("  ✗ %s") on `err`; gives the blocking ones.
std::vector<std::string> reportPayloadValidation(const runtime::RunResults* results,
                                                 const payload::PackagerConfig& config,
                                                 const std::vector<payload::CardPayload>& cards,
                                                 const std::vector<payload::PagePayload>& pages,
                                                 InheritedListing& listed, std::ostream& err);

struct splitValidationMessages {
  std::vector<std::string> Blocking;
  std::vector<inheritedFinding> Inherited;
};
// The package validation messages, inherited or blocking; both keep the
// order found. A page message about values of the meta of a checked-out
// page is inherited when the page keeps every one of them as stored
// (convert::keptAsStored against the page's base); any other message while
// the budgets still hold it by identity.
splitValidationMessages splitInheritedValidationErrors(const runtime::RunResults* results,
                                                       const payload::PackagerConfig& config,
                                                       const std::vector<payload::CardPayload>& cards,
                                                       const std::vector<payload::PagePayload>& pages);

// What a message of one card's validation is about: the card's ID and the
// rule and path the message states, without the name the message shows the
// card by ("[name] " or "[unnamed card] "), so that renaming a card leaves
// its findings the same findings.
std::string cardFindingIdentity(const payload::CardPayload& card, const std::string& message);

// Message text -> how many of its occurrences are findings the checked-out
// versions of the attached cards already have, matched by identity
// (cardFindingIdentity); none without results or attached cards.
using inheritedBudget = std::map<std::string, int>;
std::optional<inheritedBudget> inheritedValidationErrorBudget(const runtime::RunResults* results,
                                                              const payload::PackagerConfig& config,
                                                              const std::vector<payload::CardPayload>& cards);

// What a page message is about: the page, the rule, the IDs and the path
// it states, without the positions in lists ("item[3]" reads "item[]"), so
// that an edit elsewhere in a list leaves a finding the same finding.
std::string pageFindingIdentity(std::string_view message);

// The same for checked-out pages: message text -> how many of its
// occurrences are findings the run's pages would have with each checked-out
// page's meta as it was stored (`storedMetas`, by page ID), matched by
// identity (pageFindingIdentity); none without such a page. The split reads it only for the page messages
// that name no meta value (those about the relations and members the
// conversion makes); the others are judged by their values.
std::optional<inheritedBudget> inheritedPageValidationBudget(const std::map<std::string, json::Object>& storedMetas,
                                                             const std::vector<payload::CardPayload>& cards,
                                                             const std::vector<payload::PagePayload>& pages);

// The findings of the page check on checked-out pages (every message it
// made there, each with the stored values it is about), judged by
// convert::keptAsStored against the page's base: one whose values the page
// keeps as stored is inherited and returned; any other, and every one that
// names no value, joins the run's validation errors. The build road calls
// it right after the scripts run, before anything reads their errors. The
// findings leave the page results.
std::vector<inheritedFinding> judgeStoredPageFindings(runtime::RunResults& results);

// A copy of an attached card result that describes the card as it was
// checked out: every edit is cleared, the selector, tree, layer-tree and
// combination settings, the parameter binding and the mini-chart operations
// stay. The input is not changed.
std::shared_ptr<runtime::AttachedCardResult> pristineAttachedResult(const runtime::AttachedCardResult& result);

// Builds a freshly generated checkout project once, without any server
// request, file write, image check or explicit-ID check. Errors: "run
// generated scripts: %w", the script validation error, those of the theme
// and the conversion, and "%d unexpected hard validation error(s) on fresh
// checkout".
Error runCheckoutSelfCheck(const std::string& projectDir, std::ostream& err);

}  // namespace tv::package
