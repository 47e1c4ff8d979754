// Inherited validation errors and the checkout self-check.
#include "package/inherited_validation.h"

#include <algorithm>
#include <ostream>
#include <set>

#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"
#include "convert/driver.h"
#include "convert/page/stored_judgment.h"
#include "package/build_road.h"
#include "package/validate.h"
#include "theme/base_page.h"

namespace tv::package {

namespace {

// The edits of an attached card that its pristine copy leaves out.
constexpr const char* kEditKeys[] = {
    "nameSet",           "descriptionSet",        "settings",           "props",
    "zoneOps",           "metricGroupOps",        "clearMetricGroups",  "currencySymbolReplacements",
    "linkTargets",       "selectorLinkAdds",      "selectorLinkRemoves", "clearSelectorLinks",
    "contentOps",        "grandTotal",            "chartPropertyCalls", "dataLabelSwitches",
    "themeColorOps",     "summary",               "summarySet",         "dynamicParameterDefaultOps",
};

// The stored page meta of each checked-out page of the run whose base can
// be read, by page ID (of two pages with one ID, the later one's), each
// read once.
std::map<std::string, json::Object> storedPageMetas(const runtime::RunResults& results) {
  // A page without a base path never enters the map, and a later page with the same ID replaces
  // the earlier one before anything is read from disk.
  std::map<std::string, const runtime::PageResult*> byID;
  for (const auto& page : results.Pages) {
    if (page != nullptr && !strutil::trimAsciiSpace(page->BasePath).empty()) byID[page->PgID] = page.get();
  }
  std::map<std::string, json::Object> out;
  for (const auto& [id, page] : byID) {
    auto base = theme::loadBasePageSnapshot(convert::scopedScriptDir(page->ScriptDir, results.ScriptDir),
                                            page->BasePath, page->ProjectDir);
    // Both the load itself and the snapshot it holds must be there. A page whose base fails either
    // test is left out without an error, so its findings are not judged by stored values later.
    if (base && *base) out[id] = std::move((*base)->Meta);
  }
  return out;
}

// Counts into `budget` each message of `now` that stands for a message of
// `before`: one with the same identity (`identityBefore` of the one,
// `identityNow` of the other), each message of `before` met once.
template <class IdentityBefore, class IdentityNow>
void countMatching(const std::vector<std::string>& before, IdentityBefore identityBefore,
                   const std::vector<std::string>& now, IdentityNow identityNow, inheritedBudget& budget) {
  // Works as a multiset match. If `before` holds identity X twice and `now` holds it three times,
  // the first two are counted into the budget and the third is not, so a problem added by an edit
  // still blocks.
  std::map<std::string, int> stored;
  for (const std::string& m : before) ++stored[identityBefore(m)];
  if (stored.empty()) return;
  for (const std::string& m : now) {
    auto it = stored.find(identityNow(m));
    if (it == stored.end() || it->second == 0) continue;
    --it->second;
    // Keyed by the present text, not by the identity, because the split looks its findings up by
    // the message they carry now.
    ++budget[m];
  }
}

}  // namespace

std::vector<std::string> pageFindingPlaces(const std::string& pageID, const json::Value& subjects) {
  std::vector<std::string> places = convert::findingPlaces(subjects);
  // The NUL between page ID and place keeps the two parts apart, so the same place on two pages
  // gives two different entries in the listing.
  for (std::string& place : places) place = pageID + '\0' + place;
  return places;
}

void InheritedListing::print(const std::vector<inheritedFinding>& findings, std::ostream& err) {
  bool heading = false;
  for (const inheritedFinding& f : findings) {
    // all_of is true for an empty list, so a finding without places is tested for first; otherwise
    // it would count as told and never be printed.
    const bool told = !f.About.empty() && std::all_of(f.About.begin(), f.About.end(), [&](const std::string& place) {
      return listed_.count(place) != 0;
    });
    if (told) continue;
    // All places are marked, including those of a finding that was only partly new. After one
    // about {a, b}, a finding about {b} is left out, while one about {b, c} is still printed and
    // adds c.
    listed_.insert(f.About.begin(), f.About.end());
    // The heading is written once per call and only when something follows it; a later call with
    // new findings writes it again.
    if (!heading) err << "Inherited from checkout base (线上资源原有问题，不阻断发布):\n";
    heading = true;
    err << "  ⚠ " << f.Message << "\n";
  }
}

std::shared_ptr<runtime::AttachedCardResult> pristineAttachedResult(const runtime::AttachedCardResult& result) {
  auto copy = std::make_shared<runtime::AttachedCardResult>(result);
  // Raw gets a deep clone before any key is erased, so the caller's result keeps its edits for the
  // real conversion.
  copy->Raw = json::cloneInterfaceMapDeep(result.Raw);
  for (const char* key : kEditKeys) copy->Raw.erase(key);
  return copy;
}

std::string cardFindingIdentity(const payload::CardPayload& card, const std::string& message) {
  const std::string& name = card.Card.Name;
  std::string_view rest = message;
  // At most one leading tag is removed; a message with neither is kept whole. With card ID "c1"
  // named "Sales", "[Sales] bad axis" becomes "c1", a NUL and " bad axis", and after a rename to
  // "Revenue" the new message gives the same identity.
  for (const std::string& tag : {"[" + name + "]", std::string("[unnamed card]")}) {
    if (rest.starts_with(tag)) {
      rest.remove_prefix(tag.size());
      break;
    }
  }
  std::string identity = card.Card.CdID;
  identity += '\0';
  identity += rest;
  return identity;
}

std::optional<inheritedBudget> inheritedValidationErrorBudget(const runtime::RunResults* results,
                                                              const payload::PackagerConfig& config,
                                                              const std::vector<payload::CardPayload>& cards) {
  // No value means there was nothing to compare with; an empty budget means cards were compared
  // and nothing matched. The split blocks in both cases.
  if (results == nullptr) return std::nullopt;
  // The data views of complex reports are attached cards too.
  std::vector<const runtime::AttachedCardResult*> attachedCards;
  for (const auto& attached : results->AttachedCards) attachedCards.push_back(attached.get());
  for (const auto& report : results->ComplexReports) {
    if (!report) continue;
    for (const runtime::ComplexReportDataViewResult& view : report->DataViews) {
      if (view.AttachedCard) attachedCards.push_back(view.AttachedCard.get());
    }
  }
  if (attachedCards.empty()) return std::nullopt;
  // Holds pointers into `cards`, which must stay unchanged while the map is in use.
  std::map<std::string, const payload::CardPayload*> byID;
  for (const payload::CardPayload& card : cards) byID[card.Card.CdID] = &card;
  inheritedBudget budget;
  for (const runtime::AttachedCardResult* attached : attachedCards) {
    if (!attached || strutil::trimAsciiSpace(attached->BasePath).empty()) continue;
    auto converted = byID.find(attached->CardID);
    if (converted == byID.end()) continue;
    // The pristine copy goes through a conversion and validation of its own, so its messages come
    // from the same rules as those of the edited card and can be matched by identity.
    std::shared_ptr<runtime::AttachedCardResult> pristine = pristineAttachedResult(*attached);
    Result<payload::CardPayload> base = convert::convertAttachedCardStage(
        *pristine, config, convert::scopedScriptDir(attached->ScriptDir, results->ScriptDir), results->Schemas);
    // When the pristine version does not convert, nothing is known to be inherited, so the card
    // adds no budget and its findings block.
    if (!base) continue;
    // The card's findings as it was checked out, by what each is about.
    const std::vector<std::string> before = ValidatePayloads({*base}, {});
    if (before.empty()) continue;
    const payload::CardPayload& now = *converted->second;
    // Each card is validated alone, without pages, on both sides. The counts of all cards add up
    // in one budget, since two cards may yield the same text.
    countMatching(
        before, [&](const std::string& m) { return cardFindingIdentity(*base, m); }, ValidatePayloads({now}, {}),
        [&](const std::string& m) { return cardFindingIdentity(now, m); }, budget);
  }
  return budget;
}

// Only brackets holding nothing but digits lose their content: "rows[12].cells[a]" becomes
// "rows[].cells[a]". An empty "[]" and an unclosed "[12" are copied as they are.
std::string pageFindingIdentity(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (size_t k = 0; k < message.size(); ++k) {
    if (message[k] == '[') {
      size_t end = k + 1;
      while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
      if (end > k + 1 && end < message.size() && message[end] == ']') {
        out += "[]";
        // Stops on the closing bracket; the loop's own increment then steps past it.
        k = end;
        continue;
      }
    }
    out += message[k];
  }
  return out;
}

std::optional<inheritedBudget> inheritedPageValidationBudget(const std::map<std::string, json::Object>& storedMetas,
                                                             const std::vector<payload::CardPayload>& cards,
                                                             const std::vector<payload::PagePayload>& pages) {
  if (storedMetas.empty()) return std::nullopt;
  // The run's pages with each checked-out page's meta as it was stored.
  std::vector<payload::PagePayload> pristine = pages;
  bool any = false;
  for (payload::PagePayload& page : pristine) {
    auto it = storedMetas.find(page.Page.PgID);
    if (it == storedMetas.end()) continue;
    page.Page.Meta = json::writeCompact(json::Value(it->second));
    any = true;
  }
  // Stored metas exist, but none belongs to a page of this run, so the two validations below would
  // compare equal lists.
  if (!any) return std::nullopt;
  // Page findings are told by the page they are about, never by their
  // words: a card may be named "page ...".
  auto pageMessages = [&](const std::vector<payload::PagePayload>& list) {
    std::vector<std::string> out;
    for (PayloadFinding& f : ValidatePackageFindings(cards, list)) {
      if (f.Page) out.push_back(std::move(f.Message));
    }
    return out;
  };
  // The stored page's findings by what each is about.
  inheritedBudget budget;
  // Validates the package twice, once with the stored metas and once as built.
  countMatching(pageMessages(pristine), pageFindingIdentity, pageMessages(pages), pageFindingIdentity, budget);
  return budget;
}

std::vector<inheritedFinding> judgeStoredPageFindings(runtime::RunResults& results) {
  std::vector<inheritedFinding> inherited;
  for (const auto& page : results.Pages) {
    if (page == nullptr) continue;
    const json::Value* findings = page->Raw.find("storedFindings");
    // A page without an array of stored findings is left exactly as it is.
    if (findings == nullptr || !findings->isArray()) continue;
    std::optional<theme::basePageSnapshot> base;
    if (auto loaded = theme::loadBasePageSnapshot(convert::scopedScriptDir(page->ScriptDir, results.ScriptDir),
                                                  page->BasePath, page->ProjectDir)) {
      // When the base cannot be loaded, `base` stays empty and every finding of the page with a
      // message falls through to the validation errors.
      base = std::move(*loaded);
    }
    for (const json::Value& finding : findings->asArray()) {
      std::string message = json::stringMember(finding, "message");
      // A finding without a message is dropped: it is neither inherited nor an error.
      if (message.empty()) continue;
      const json::Value* subjects = finding.isObject() ? finding.asObject().find("subjects") : nullptr;
      // All three are needed to inherit: a readable base, named subjects, and values the page
      // still keeps as stored. Anything less blocks.
      if (base && subjects != nullptr && convert::keptAsStored(*subjects, base->Meta)) {
        inherited.push_back(inheritedFinding{pageFindingPlaces(page->PgID, *subjects), std::move(message)});
      } else {
        results.ValidationErrors.push_back(std::move(message));
      }
    }
    // Must follow the loop, because `findings` and `subjects` point into Raw.
    page->Raw.erase("storedFindings");
  }
  return inherited;
}

splitValidationMessages splitInheritedValidationErrors(const runtime::RunResults* results,
                                                       const payload::PackagerConfig& config,
                                                       const std::vector<payload::CardPayload>& cards,
                                                       const std::vector<payload::PagePayload>& pages) {
  splitValidationMessages out;
  std::vector<PayloadFinding> all = ValidatePackageFindings(cards, pages);
  // The usual valid build ends here, before any page base is read or any card converted a second
  // time.
  if (all.empty()) return out;
  const std::map<std::string, json::Object> storedMetas =
      results != nullptr ? storedPageMetas(*results) : std::map<std::string, json::Object>{};
  // A card's findings draw on the budget of the cards, a page's on that of
  // the pages.
  std::optional<inheritedBudget> cardBudget = inheritedValidationErrorBudget(results, config, cards);
  std::optional<inheritedBudget> pageBudget = inheritedPageValidationBudget(storedMetas, cards, pages);
  for (PayloadFinding& f : all) {
    // A message about values of a checked-out page's meta is judged by
    // those values: kept as stored, or judged as written.
    if (f.Page && *f.Page < pages.size() && f.Subjects.isArray()) {
      const std::string& pageID = pages[*f.Page].Page.PgID;
      if (auto stored = storedMetas.find(pageID); stored != storedMetas.end()) {
        if (convert::keptAsStored(f.Subjects, stored->second)) {
          out.Inherited.push_back(inheritedFinding{pageFindingPlaces(pageID, f.Subjects), std::move(f.Message)});
        } else {
          out.Blocking.push_back(std::move(f.Message));
        }
        // A finding judged by its values never reaches the budgets, so it neither uses up a count
        // there nor gets a second chance to be inherited.
        continue;
      }
    }
    // A page finding arrives here when it names no values or its page has no stored meta.
    std::optional<inheritedBudget>& budget = f.Page ? pageBudget : cardBudget;
    if (budget) {
      auto it = budget->find(f.Message);
      if (it != budget->end() && it->second > 0) {
        // Each inherited finding uses up one count. With a budget of 1 and the same message twice,
        // the first is inherited and the second blocks.
        --it->second;
        // The empty list of places makes the listing print this one every time, since it cannot be
        // told from an earlier one by value.
        out.Inherited.push_back(inheritedFinding{{}, std::move(f.Message)});
        continue;
      }
    }
    out.Blocking.push_back(std::move(f.Message));
  }
  return out;
}

std::vector<std::string> reportPayloadValidation(const runtime::RunResults* results,
                                                 const payload::PackagerConfig& config,
                                                 const std::vector<payload::CardPayload>& cards,
                                                 const std::vector<payload::PagePayload>& pages,
                                                 InheritedListing& listed, std::ostream& err) {
  splitValidationMessages split = splitInheritedValidationErrors(results, config, cards, pages);
  // Inherited findings are only printed; what the caller gets back, and may fail on, is the
  // blocking list alone.
  listed.print(split.Inherited, err);
  if (!split.Blocking.empty()) {
    err << "Payload validation errors:\n";
    for (const std::string& m : split.Blocking) err << "  ✗ " << m << "\n";
  }
  // A member is not moved out implicitly on return, so without std::move the list would be copied.
  return std::move(split.Blocking);
}

Error runCheckoutSelfCheck(const std::string& projectDir, std::ostream& err) {
  BuildRoadOptions opts;
  opts.err = &err;
  // The project is the checkout's own: one folder, and no server request.
  opts.subdirThemes = SubdirThemeCheck::Never;
  opts.themeColorSnapshot = false;
  opts.runScriptsContext = "run generated scripts";
  runtime::Project project(projectDir);
  auto built = runBuildRoad(project, opts);
  if (!built) return built.error();
  // Passes on the listing the road has already used, so stored values told during the page check
  // are not told again here.
  std::vector<std::string> blocking =
      reportPayloadValidation(built->Results.get(), built->Config, built->Converted.CardPayloads,
                              built->Converted.PagePayloads, built->Inherited, err);
  // Inherited findings do not count: a checkout whose stored resources already had problems still
  // passes.
  if (!blocking.empty()) return errorf("%d unexpected hard validation error(s) on fresh checkout", blocking.size());
  return Error();
}

}  // namespace tv::package
