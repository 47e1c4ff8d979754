// Inherited validation errors and the checkout self-check.
#include "package/inherited_validation.h"

#include <ostream>
#include <set>

#include "base/format.h"
#include "base/json_tree.h"
#include "base/strutil.h"
#include "convert/driver.h"
#include "package/build_run.h"
#include "package/validate.h"
#include "theme/page_theme.h"
#include "theme/project_flow.h"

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

}  // namespace

std::shared_ptr<runtime::AttachedCardResult> pristineAttachedResult(const runtime::AttachedCardResult& result) {
  auto copy = std::make_shared<runtime::AttachedCardResult>(result);
  copy->Raw = json::cloneInterfaceMapDeep(result.Raw);
  for (const char* key : kEditKeys) copy->Raw.erase(key);
  return copy;
}

std::optional<inheritedBudget> inheritedValidationErrorBudget(const runtime::RunResults* results,
                                                              const payload::PackagerConfig& config,
                                                              const std::vector<payload::CardPayload>& cards) {
  if (results == nullptr || results->AttachedCards.empty()) return std::nullopt;
  std::map<std::string, const payload::CardPayload*> byID;
  for (const payload::CardPayload& card : cards) byID[card.Card.CdID] = &card;
  inheritedBudget budget;
  for (const auto& attached : results->AttachedCards) {
    if (!attached || strutil::trimAsciiSpace(attached->BasePath).empty()) continue;
    auto converted = byID.find(attached->CardID);
    if (converted == byID.end()) continue;
    std::shared_ptr<runtime::AttachedCardResult> pristine = pristineAttachedResult(*attached);
    Result<payload::CardPayload> base = convert::convertAttachedCardStage(
        *pristine, config, convert::scopedScriptDir(attached->ScriptDir, results->ScriptDir), results->Schemas);
    if (!base) continue;
    const std::vector<std::string> baseMessages = ValidatePayloads({*base}, {});
    const std::set<std::string> pristineSet(baseMessages.begin(), baseMessages.end());
    if (pristineSet.empty()) continue;
    for (const std::string& m : ValidatePayloads({*converted->second}, {})) {
      if (pristineSet.count(m) != 0) ++budget[m];
    }
  }
  return budget;
}

splitValidationMessages splitInheritedValidationErrors(const runtime::RunResults* results,
                                                       const payload::PackagerConfig& config,
                                                       const std::vector<payload::CardPayload>& cards,
                                                       const std::vector<payload::PagePayload>& pages) {
  splitValidationMessages out;
  std::vector<std::string> all = ValidatePackagePayloads(cards, pages);
  if (all.empty()) return out;
  std::optional<inheritedBudget> budget = inheritedValidationErrorBudget(results, config, cards);
  for (std::string& m : all) {
    if (budget) {
      auto it = budget->find(m);
      if (it != budget->end() && it->second > 0) {
        --it->second;
        out.Inherited.push_back(std::move(m));
        continue;
      }
    }
    out.Blocking.push_back(std::move(m));
  }
  return out;
}

std::vector<std::string> reportPayloadValidation(const runtime::RunResults* results,
                                                 const payload::PackagerConfig& config,
                                                 const std::vector<payload::CardPayload>& cards,
                                                 const std::vector<payload::PagePayload>& pages, std::ostream& err) {
  splitValidationMessages split = splitInheritedValidationErrors(results, config, cards, pages);
  if (!split.Inherited.empty()) {
    err << "Inherited from checkout base (线上资源原有问题，不阻断发布):\n";
    for (const std::string& m : split.Inherited) err << "  ⚠ " << m << "\n";
  }
  if (!split.Blocking.empty()) {
    err << "Payload validation errors:\n";
    for (const std::string& m : split.Blocking) err << "  ✗ " << m << "\n";
  }
  return std::move(split.Blocking);
}

Error runCheckoutSelfCheck(const std::string& projectDir, std::ostream& err) {
  auto results = runScriptsFromPath(projectDir);
  if (!results) return errorf("run generated scripts: %w", results.error());
  if (Error e = printValidationMessages(**results, err)) return e;
  theme::Resolved resolved = theme::resolve(projectDir, nullptr, &err);
  auto checkout = theme::resolveCheckoutTheme(results->get(), resolved);
  if (!checkout) return checkout.error();
  auto ruled = theme::applyDesignRules(projectDir, checkout->has_value() ? &**checkout : &resolved, err);
  if (!ruled) return ruled.error();
  const payload::PackagerConfig config = convert::newRunPackagerConfig();
  auto converted = convert::convertResults(**results, config, {}, *ruled);
  if (!converted) return converted.error();
  std::vector<std::string> blocking =
      reportPayloadValidation(results->get(), config, converted->CardPayloads, converted->PagePayloads, err);
  if (!blocking.empty()) return errorf("%d unexpected hard validation error(s) on fresh checkout", blocking.size());
  return Error();
}

}  // namespace tv::package
