// Inherited validation errors and the checkout self-check.
#include "package/inherited_validation.h"

#include <ostream>
#include <set>

#include "base/format.h"
#include "base/json_tree.h"
#include "base/strutil.h"
#include "convert/driver.h"
#include "package/build_road.h"
#include "package/validate.h"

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
  std::map<std::string, const payload::CardPayload*> byID;
  for (const payload::CardPayload& card : cards) byID[card.Card.CdID] = &card;
  inheritedBudget budget;
  for (const runtime::AttachedCardResult* attached : attachedCards) {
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
  BuildRoadOptions opts;
  opts.err = &err;
  // The project is the checkout's own: one folder, and no server request.
  opts.subdirThemes = SubdirThemeCheck::Never;
  opts.themeColorSnapshot = false;
  opts.runScriptsContext = "run generated scripts";
  runtime::Project project(projectDir);
  auto built = runBuildRoad(project, opts);
  if (!built) return built.error();
  std::vector<std::string> blocking = reportPayloadValidation(built->Results.get(), built->Config,
                                                              built->Converted.CardPayloads,
                                                              built->Converted.PagePayloads, err);
  if (!blocking.empty()) return errorf("%d unexpected hard validation error(s) on fresh checkout", blocking.size());
  return Error();
}

}  // namespace tv::package
