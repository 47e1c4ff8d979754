// The result conversion, stage by stage. Failures, each ending the pass:
//   chart cards        "convert card %d (%s): %w"               (position, name)
//   attached cards     "convert attached card %d (%s): %w"      (position, card ID)
//   other new cards    "convert metric chart %d (%s): %w", "convert text card %d (%s): %w",
//                      "convert image card %d (%s): %w"
//   custom charts      "convert custom chart %d (%s): %w"
//   complex reports    "convert complex report %d (%s): %w"
//   DuPont charts      "convert DuPont chart %d (%s): %w"
//   selector links     "apply attached selector links %s: %w"   (the attached payload's cdId)
//   selector IDs       "duplicate selector ID %s used by %s and %s"
//   selectors          "convert selector %d (%s): %w"
//   card themes        "apply card theme: %w"
// The "convert ..." failures follow the file name of the script that
// registered the result ("card_03.js: convert card 2 (...): ..."). The checkout manifest,
// cascade, drill, page, linkage, click-action and image stages return their
// errors unchanged (the page and linkage stages name the script themselves).
#include "convert/driver.h"

#include "convert/page/page_assembly.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "convert/card/chart_card.h"
#include "convert/selector/selector_payload.h"
#include "payload/code_tables.h"
#include "payload/package_records.h"
#include "runtime/randutil.h"
#include "theme/card_theme.h"
#include "base/files/park_file.h"
#include "base/format.h"
#include "base/parallel.h"
#include "base/timefmt.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

using payload::CardPayload;
using CardList = std::vector<CardPayload*>;

void append(CardList& to, const CardList& from) {
  for (CardPayload* p : from) {
    if (p != nullptr) to.push_back(p);
  }
}

CardList joined(std::initializer_list<const CardList*> lists) {
  CardList out;
  for (const CardList* list : lists) append(out, *list);
  return out;
}

// The bytes of card texts a conversion holds before it puts them away.
uint64_t heldTextBudget() {
  const char* env = std::getenv(kHeldTextBytesEnv);
  if (env == nullptr || *env == '\0') return kHeldTextBytes;
  uint64_t bytes = 0;
  auto [end, failed] = std::from_chars(env, env + std::strlen(env), bytes);
  return failed == std::errc() && *end == '\0' ? bytes : kHeldTextBytes;
}

// The working state of one conversion. Payloads live in deques, so the
// lists, indexes and linkage sources may point at them while they grow.
// Each card's long texts, once the conversion holds kHeldTextBytes of them,
// are put away in the conversion's park file as soon as the card is
// converted, and so is every text a later stage sets on it: a conversion
// of many cards holds where their texts lie, not the texts, and the stages
// and writers after it read one card's at a time. Should the temporary
// folder refuse the file, the texts are held.
class Conversion {
 public:
  Conversion() : parkFile_(std::make_shared<files::ParkFile>(heldTextBudget())) {}

  CardPayload* keep(CardPayload payload) {
    park(payload);
    singles_.push_back(std::move(payload));
    return &singles_.back();
  }
  ConvertedCardFamily& keep(ConvertedCardFamily family) {
    park(family.ParentPayload);
    for (CardPayload& child : family.ChildPayloads) park(child);
    families_.push_back(std::move(family));
    return families_.back();
  }
  void park(CardPayload& payload) const { payload.Card.parkTexts(parkFile_); }
  const std::shared_ptr<files::ParkFile>& parkFile() const { return parkFile_; }

  // The result's own ID, else a generated one, recorded under the label.
  std::string decideID(const std::string& cardID, std::string label) {
    std::string id = cardID.empty() ? runtime::GenerateResourceID() : cardID;
    assignments_.push_back({std::move(label), id, !cardID.empty()});
    return id;
  }

  std::vector<idAssignment>& assignments() { return assignments_; }
  DsInfoCache& dsInfos() { return dsInfos_; }

 private:
  std::deque<CardPayload> singles_;
  std::deque<ConvertedCardFamily> families_;
  std::vector<idAssignment> assignments_;
  DsInfoCache dsInfos_;
  std::shared_ptr<files::ParkFile> parkFile_;
};

// The chart cards' payloads made on the workers, aligned with
// results.Cards, or nothing when there are too few to be worth it (the pass
// in order then converts them). The IDs are decided in order first, and each
// conversion's own draws (field keys, calculated-field IDs) keep the places
// they have in order: with repeatable draws a first pass counts each card's
// draws on a copy of its result, the IDs are decided and each card's place
// in the sequence set aside in order, and the second pass converts copies,
// each drawing from its place. Should a card draw differently the second
// time, all is put back and the pass in order does the work.
std::vector<std::optional<Result<CardPayload>>> convertChartCardsAhead(runtime::RunResults& results,
                                                                       const payload::PackagerConfig& config,
                                                                       const SchemaMap& schemas, Conversion& c) {
  const size_t n = results.Cards.size();
  if (n < parallel::kMinItems || parallel::workerCount() < 2) return {};
  std::vector<std::optional<Result<CardPayload>>> out(n);
  auto decideAll = [&](const std::function<void(size_t)>& afterEach) {
    std::vector<std::string> ids(n);
    for (size_t i = 0; i < n; ++i) {
      const runtime::CardResult* card = results.Cards[i].get();
      if (card == nullptr) continue;
      ids[i] = c.decideID(card->CardID, sprintf("card[%d] %s", i, card->Name));
      afterEach(i);
    }
    return ids;
  };
  if (!runtime::drawsRepeatable()) {
    const std::vector<std::string> ids = decideAll([](size_t) {});
    parallel::forEachIndex(n, [&](size_t i) {
      runtime::CardResult* card = results.Cards[i].get();
      if (card == nullptr) return;
      out[i] = CardResultToPayload(*card, ids[i], config, schemas, &c.dsInfos());
      if (*out[i]) c.park(**out[i]);
    });
    return out;
  }
  std::vector<uint64_t> counted(n, 0);
  parallel::forEachIndex(n, [&](size_t i) {
    const runtime::CardResult* card = results.Cards[i].get();
    if (card == nullptr) return;
    runtime::CardResult copy = *card;
    runtime::DrawsFrom place(0);
    // A stand-in for an ID still to be drawn: the draws do not depend on it.
    (void)CardResultToPayload(copy, card->CardID.empty() ? "a00000000000000000000000" : card->CardID, config,
                              schemas, &c.dsInfos());
    counted[i] = place.taken();
  });
  const uint64_t takenBefore = runtime::drawsTaken();
  const size_t assignedBefore = c.assignments().size();
  std::vector<uint64_t> places(n, 0);
  const std::vector<std::string> ids = decideAll([&](size_t i) {
    places[i] = runtime::drawsTaken();
    runtime::setDrawsTaken(places[i] + counted[i]);
  });
  std::vector<std::optional<runtime::CardResult>> copies(n);
  std::atomic<bool> same{true};
  parallel::forEachIndex(n, [&](size_t i) {
    const runtime::CardResult* card = results.Cards[i].get();
    if (card == nullptr) return;
    copies[i] = *card;
    runtime::DrawsFrom place(places[i]);
    out[i] = CardResultToPayload(*copies[i], ids[i], config, schemas, &c.dsInfos());
    if (*out[i]) c.park(**out[i]);
    if (place.taken() != counted[i]) same = false;
  });
  if (!same) {
    runtime::setDrawsTaken(takenBefore);
    c.assignments().resize(assignedBefore);
    return {};
  }
  for (size_t i = 0; i < n; ++i) {
    if (copies[i]) *results.Cards[i] = std::move(*copies[i]);
  }
  return out;
}

// A dataset info the conversion read or made apart from its cache (a
// stored card's, a selector's), held as the same text met before.
void shareDsInfo(CardPayload& p, DsInfoCache& dsInfos) {
  if (p.Card.DsInfo.hasValue()) p.Card.DsInfo = dsInfos.share(std::move(*p.Card.DsInfo));
}

const std::vector<std::string>& layoutIDsOf(const runtime::SharedLayoutIDs& own, const runtime::RunResults& results) {
  return own ? *own : results.LayoutCardIDs;
}

}  // namespace

payload::PackagerConfig newRunPackagerConfig() {
  payload::PackagerConfig config;
  config.FromUID = runtime::GenerateResourceID();
  return config;
}

void markTarnvueCreatedCardDescriptions(const std::vector<std::vector<CardPayload*>>& lists) {
  for (const CardList& list : lists) {
    for (CardPayload* p : list) {
      if (p == nullptr) continue;
      if (!p->Card.Description.hasValue() || !hasBusinessResourceDescription(*p->Card.Description)) {
        p->Card.Description = std::string(kTarnvueCreatedMarker);
      }
    }
  }
}

std::vector<CardPayload*> complexReportCreatedPayloads(const runtime::ComplexReportProResult* result,
                                                       ConvertedCardFamily* converted) {
  std::vector<CardPayload*> out;
  if (result == nullptr || converted == nullptr) return out;
  if (unicode::trimSpace(result->BasePath).empty()) out.push_back(&converted->ParentPayload);
  for (size_t j = 0; j < result->DataViews.size(); ++j) {
    if (result->DataViews[j].Card && j < converted->ChildPayloads.size()) out.push_back(&converted->ChildPayloads[j]);
  }
  return out;
}

Result<ConvertedResults> convertResults(runtime::RunResults& results, const payload::PackagerConfig& config,
                                        const std::map<std::string, std::string>& pageDirPaths,
                                        const std::optional<theme::Resolved>& buildTheme) {
  const SchemaMap& schemas = results.Schemas;
  Conversion c;

  // Theme (already adjusted for checked-out pages), checkout manifest.
  const std::optional<theme::Resolved> fallback = buildTheme ? std::nullopt : std::optional(theme::Fallback());
  const std::optional<theme::Resolved>& checkoutTheme = buildTheme ? buildTheme : fallback;
  if (Error e = validateCheckoutManifestStage(results)) return e;

  // Chart cards (the list stays aligned with results.Cards).
  std::vector<std::optional<Result<CardPayload>>> ahead = convertChartCardsAhead(results, config, schemas, c);
  CardList chart;
  for (size_t i = 0; i < results.Cards.size(); ++i) {
    runtime::CardResult* card = results.Cards[i].get();
    if (card == nullptr) {
      chart.push_back(nullptr);
      continue;
    }
    Result<CardPayload> p = [&] {
      if (!ahead.empty()) return std::move(*ahead[i]);
      std::string id = c.decideID(card->CardID, sprintf("card[%d] %s", i, card->Name));
      return CardResultToPayload(*card, id, config, schemas, &c.dsInfos());
    }();
    if (!p) return fromScript(card->Script, errorf("convert card %d (%s): %w", i, card->Name, p.error()));
    chart.push_back(c.keep(std::move(*p)));
  }
  // What is left of the payloads made ahead once they were kept.
  decltype(ahead)().swap(ahead);

  // Attached cards (aligned with results.AttachedCards), split by kind.
  CardList attached, attachedSelectors, attachedOther;
  std::set<std::string> attachedIDs;
  for (size_t i = 0; i < results.AttachedCards.size(); ++i) {
    runtime::AttachedCardResult* card = results.AttachedCards[i].get();
    if (card == nullptr) {
      attached.push_back(nullptr);
      continue;
    }
    c.assignments().push_back({sprintf("attachedCard[%d] %s", i, card->CardID), card->CardID, !card->CardID.empty()});
    Result<CardPayload> p =
        convertAttachedCardStage(*card, config, scopedScriptDir(card->ScriptDir, results.ScriptDir), schemas);
    if (!p) return fromScript(card->Script, errorf("convert attached card %d (%s): %w", i, card->CardID, p.error()));
    shareDsInfo(*p, c.dsInfos());
    CardPayload* kept = c.keep(std::move(*p));
    attached.push_back(kept);
    attachedIDs.insert(kept->Card.CdID);
    (payload::isSelectorCardType(kept->Card.CdType) ? attachedSelectors : attachedOther).push_back(kept);
  }

  // Metric charts, text cards, image cards.
  CardList metric, text, image;
  std::vector<resourceImageAsset> images;
  for (size_t i = 0; i < results.MetricCharts.size(); ++i) {
    runtime::MetricChartResult* card = results.MetricCharts[i].get();
    if (card == nullptr) continue;
    std::string id = c.decideID(card->CardID, sprintf("metricChart[%d] %s", i, card->Name));
    Result<CardPayload> p = convertMetricChartStage(*card, id, config, schemas);
    if (!p) return fromScript(card->Script, errorf("convert metric chart %d (%s): %w", i, card->Name, p.error()));
    metric.push_back(c.keep(std::move(*p)));
  }
  for (size_t i = 0; i < results.TextCards.size(); ++i) {
    runtime::TextCardResult* card = results.TextCards[i].get();
    if (card == nullptr) continue;
    std::string id = c.decideID(card->CardID, sprintf("text[%d] %s", i, card->Name));
    Result<CardPayload> p = convertTextCardStage(*card, id, config);
    if (!p) return fromScript(card->Script, errorf("convert text card %d (%s): %w", i, card->Name, p.error()));
    text.push_back(c.keep(std::move(*p)));
  }
  for (size_t i = 0; i < results.ImageCards.size(); ++i) {
    runtime::ImageCardResult* card = results.ImageCards[i].get();
    if (card == nullptr) continue;
    std::string id = c.decideID(card->CardID, sprintf("image[%d] %s", i, card->Name));
    Result<ConvertedImageCard> p = convertImageCardStage(*card, id, config);
    if (!p) return fromScript(card->Script, errorf("convert image card %d (%s): %w", i, card->Name, p.error()));
    if (!p->LocalPath.empty()) {
      images.push_back({payload::kResourceTypeCard, id, "image-card", p->LocalPath, imageCardStorePath(id, p->LocalPath)});
    }
    image.push_back(c.keep(std::move(p->Payload)));
  }

  // Custom charts, complex reports, DuPont charts with their children.
  CardList custom, created, dupont;
  std::map<std::string, CardList> customChildren, dupontChildren;
  std::vector<LinkageSource> dupontPairs, dataViewSources;
  for (size_t i = 0; i < results.CustomCharts.size(); ++i) {
    runtime::CustomChartResult* chartResult = results.CustomCharts[i].get();
    if (chartResult == nullptr) continue;
    std::string id = c.decideID(chartResult->CardID, sprintf("customChart[%d] %s", i, chartResult->Name));
    Result<ConvertedCardFamily> p = convertCustomChartStage(*chartResult, id, config, schemas, results.ScriptDir, &c.dsInfos());
    if (!p) return fromScript(chartResult->Script, errorf("convert custom chart %d (%s): %w", i, chartResult->Name, p.error()));
    ConvertedCardFamily& family = c.keep(std::move(*p));
    CardList& children = customChildren[family.ParentPayload.Card.CdID];
    for (CardList* list : {&custom, &created}) list->push_back(&family.ParentPayload);
    for (size_t j = 0; j < family.ChildPayloads.size(); ++j) {
      CardPayload* child = &family.ChildPayloads[j];
      for (CardList* list : {&custom, &created, &children}) list->push_back(child);
      if (j < chartResult->DataViews.size() && hasLinkTargets(chartResult->DataViews[j])) {
        dataViewSources.push_back({chartResult->DataViews[j], child});
      }
    }
  }
  for (size_t i = 0; i < results.ComplexReports.size(); ++i) {
    runtime::ComplexReportProResult* report = results.ComplexReports[i].get();
    if (report == nullptr) continue;
    std::string id = c.decideID(report->CardID, sprintf("complexReportPro[%d] %s", i, report->Name));
    report->CardID = id;
    Result<ConvertedCardFamily> p = convertComplexReportStage(*report, id, config, schemas, results.ScriptDir, &c.dsInfos());
    if (!p) return fromScript(report->Script, errorf("convert complex report %d (%s): %w", i, report->Name, p.error()));
    ConvertedCardFamily& family = c.keep(std::move(*p));
    CardList& children = customChildren[family.ParentPayload.Card.CdID];
    custom.push_back(&family.ParentPayload);
    for (size_t j = 0; j < family.ChildPayloads.size(); ++j) {
      CardPayload& child = family.ChildPayloads[j];
      custom.push_back(&child);
      children.push_back(&child);
      // A data view that edits an existing card keeps that card's look:
      // card themes leave it alone like every other attached card.
      if (j < report->DataViews.size() && report->DataViews[j].AttachedCard) {
        attachedIDs.insert(child.Card.CdID);
        shareDsInfo(child, c.dsInfos());
      }
    }
    append(created, complexReportCreatedPayloads(report, &family));
  }
  for (size_t i = 0; i < results.DuPontCharts.size(); ++i) {
    runtime::DuPontResult* chartResult = results.DuPontCharts[i].get();
    if (chartResult == nullptr) continue;
    std::string id = c.decideID(chartResult->CardID, sprintf("duPont[%d] %s", i, chartResult->Name));
    Result<ConvertedCardFamily> p = convertDuPontStage(*chartResult, id, config, schemas, &c.dsInfos());
    if (!p) return fromScript(chartResult->Script, errorf("convert DuPont chart %d (%s): %w", i, chartResult->Name, p.error()));
    ConvertedCardFamily& family = c.keep(std::move(*p));
    CardList& children = dupontChildren[family.ParentPayload.Card.CdID];
    dupont.push_back(&family.ParentPayload);
    for (size_t j = 0; j < family.ChildPayloads.size(); ++j) {
      CardPayload* child = &family.ChildPayloads[j];
      dupont.push_back(child);
      children.push_back(child);
      dupontPairs.push_back({j < chartResult->ChildCards.size() ? chartResult->ChildCards[j] : nullptr, child});
    }
  }

  // Payload index (later lists win).
  PayloadIndex index;
  for (CardPayload* p : joined({&chart, &attached, &metric, &text, &image, &custom, &dupont})) index[p->Card.CdID] = p;

  // Selector link operations of attached cards.
  std::vector<std::string> warnings;
  for (size_t i = 0; i < attached.size(); ++i) {
    if (attached[i] == nullptr) continue;
    const runtime::AttachedCardResult& card = *results.AttachedCards[i];
    std::vector<std::string> told;
    if (Error e = applyAttachedSelectorLinkOpsStage(*attached[i], card, layoutIDsOf(card.LayoutCardIDs, results),
                                                    index, schemas, told)) {
      return errorf("apply attached selector links %s: %w", attached[i]->Card.CdID, e);
    }
    for (std::string& w : told) warnings.push_back(card.Script.empty() ? std::move(w) : card.Script + ": " + w);
  }

  // Selector IDs, written back into the results, and cascades.
  std::vector<std::string> selectorIDs(results.Selectors.size());
  SelectorsByID selectorIndex;
  for (size_t i = 0; i < results.Selectors.size(); ++i) {
    runtime::SelectorResult* selector = results.Selectors[i].get();
    if (selector == nullptr) continue;
    const bool explicitID = !selector->CardID.empty();
    if (!explicitID) selector->CardID = runtime::GenerateResourceID();
    selectorIDs[i] = selector->CardID;
    auto [it, added] = selectorIndex.emplace(selector->CardID, selector);
    if (!added) {
      return errorf("duplicate selector ID %s used by %s and %s", selector->CardID, it->second->Name, selector->Name);
    }
    c.assignments().push_back({sprintf("selector[%d] %s", i, selector->Name), selector->CardID, explicitID});
  }
  if (Error e = prepareSelectorCascadeTargetsStage(results.Selectors, selectorIndex)) return e;

  // Selector payloads with the cards each selector filters.
  CardList selectors;
  for (size_t i = 0; i < results.Selectors.size(); ++i) {
    runtime::SelectorResult* selector = results.Selectors[i].get();
    if (selector == nullptr) continue;
    LinkTargetList targets;
    for (const std::string& id : layoutIDsOf(selector->LayoutCardIDs, results)) {
      auto found = index.find(id);
      if (found == index.end()) continue;
      const CardPayload* target = found->second;
      if (payload::isSelectorTargetCardType(target->Card.CdType)) {
        targets.push_back(target);
        continue;
      }
      for (const auto* children : {&customChildren, &dupontChildren}) {
        auto kids = children->find(target->Card.CdID);
        if (kids == children->end()) continue;
        for (const CardPayload* child : kids->second) {
          if (payload::isSelectorTargetCardType(child->Card.CdType)) targets.push_back(child);
        }
      }
    }
    std::vector<std::string> told;
    Result<CardPayload> p = SelectorResultToPayloadWithSelectorTargets(
        *selector, selectorIDs[i], config.ServerVersion, config.MinimumSupportServerVersion, config.DomID, config.UID,
        config.FromDomID, config.FromUID, schemas, targets, selectorIndex, &stampClock, &told);
    if (!p) return fromScript(selector->Script, errorf("convert selector %d (%s): %w", i, selector->Name, p.error()));
    for (const std::string& w : told) {
      warnings.push_back(selector->Script.empty() ? w : selector->Script + ": " + w);
    }
    // A selector's dataset info is its dataset's own: held once with the cards'.
    shareDsInfo(*p, c.dsInfos());
    selectors.push_back(c.keep(std::move(*p)));
  }

  // Drill paths.
  Result<drillResolveResult> drill = resolveDrillPathsStage(
      results, config, joined({&chart, &attached, &metric, &text, &image, &custom, &dupont, &selectors}), &c.dsInfos(),
      c.parkFile());
  if (!drill) return drill.error();
  CardList drillChildren;
  for (CardPayload& child : drill->ChildPayloads) drillChildren.push_back(&child);

  // Created marker and the final order: selectors first.
  markTarnvueCreatedCardDescriptions({chart, metric, text, image, created, dupont, selectors, drillChildren});
  const CardList nonSelectorPart =
      joined({&chart, &attachedOther, &metric, &text, &image, &custom, &dupont, &drillChildren});
  const CardList selectorPart = joined({&selectors, &attachedSelectors});
  const CardList finalList = joined({&selectorPart, &nonSelectorPart});
  const std::vector<const CardPayload*> selectorView(selectorPart.begin(), selectorPart.end());
  const std::vector<const CardPayload*> nonSelectorView(nonSelectorPart.begin(), nonSelectorPart.end());
  CardPlacementSets sets = cardPlacementSets(selectorView, nonSelectorView);

  // Pages.
  PageAssemblyInput pageInput;
  pageInput.Pages = results.Pages;
  pageInput.ScriptDir = results.ScriptDir;
  pageInput.LayoutCardIDs = results.LayoutCardIDs;
  pageInput.DomID = config.DomID;
  pageInput.UID = config.UID;
  pageInput.PageDirPaths = pageDirPaths;
  pageInput.CheckoutTheme = checkoutTheme;
  pageInput.SelectorPart = selectorView;
  pageInput.NonSelectorPart = nonSelectorView;
  pageInput.Sets = sets;
  pageInput.Now = stampClock();
  Result<PageAssemblyResult> pages = assemblePagePayloads(pageInput);
  if (!pages) return pages.error();
  for (idAssignment& a : pages->IDAssignments) c.assignments().push_back(std::move(a));

  // Card themes, drill parents on pages.
  if (Error e = theme::applyCardThemesByPage(finalList, pages->Resolutions, attachedIDs, checkoutTheme,
                                             results.Pages.size() == 1)) {
    return errorf("apply card theme: %w", e);
  }
  if (Error e = validateDrillPageMembershipStage(results, pages->Resolutions)) return e;

  // Linkage sources and the cards whose click action the build manages.
  std::vector<LinkageSource> further = drill->LinkageSources;
  further.insert(further.end(), dupontPairs.begin(), dupontPairs.end());
  further.insert(further.end(), dataViewSources.begin(), dataViewSources.end());
  for (LinkageSource& source : collectAttachedLinkageSources(results, attached)) further.push_back(std::move(source));
  std::vector<LinkageSource> sources = collectLinkageSources(results, chart, std::move(further));
  std::set<std::string> managed = collectManagedClickActionCards(&*drill, sources);
  std::set<std::string> extraLinkable;
  std::vector<std::string> linkageLayoutIDs = results.LayoutCardIDs;
  std::set<std::string> linkageLayoutable = sets.LayoutableSet;
  for (const LinkageSource& pair : dupontPairs) {
    extraLinkable.insert(pair.Payload->Card.CdID);
    linkageLayoutIDs.push_back(pair.Payload->Card.CdID);
    linkageLayoutable.insert(pair.Payload->Card.CdID);
  }
  for (const LinkageSource& source : dataViewSources) extraLinkable.insert(source.Payload->Card.CdID);

  // Card linkage, click actions.
  LinkageResolver linkage{std::move(sources), finalList,     schemas,           std::move(linkageLayoutIDs),
                          std::move(linkageLayoutable), sets.SelectorSet, extraLinkable, pages->Resolutions};
  if (Error e = linkage.Apply()) return e;
  ClickActionResolver clicks{finalList, std::move(managed), drill->DrillActionCards, extraLinkable};
  if (Error e = clicks.Apply()) return e;

  // Local images.
  Result<std::vector<resourceImageAsset>> cardImages = collectLocalCardImageAssets(finalList);
  if (!cardImages) return cardImages.error();
  images.insert(images.end(), cardImages->begin(), cardImages->end());
  Result<std::vector<resourceImageAsset>> pageImages = collectLocalPageBackgroundAssets(pages->Payloads);
  if (!pageImages) return pageImages.error();
  images.insert(images.end(), pageImages->begin(), pageImages->end());

  // The converted results.
  ConvertedResults out;
  // The payloads are moved out of the conversion's keeping; one listed
  // twice is copied for all but its last place.
  out.CardPayloads.reserve(finalList.size());
  std::map<const CardPayload*, size_t> lastPlace;
  for (size_t i = 0; i < finalList.size(); ++i) lastPlace[finalList[i]] = i;
  for (size_t i = 0; i < finalList.size(); ++i) {
    CardPayload* p = finalList[i];
    if (lastPlace[p] == i) {
      out.CardPayloads.push_back(std::move(*p));
    } else {
      out.CardPayloads.push_back(*p);
    }
  }
  out.PagePayloads = std::move(pages->Payloads);
  out.IDAssignments = std::move(c.assignments());
  out.ImageAssets = std::move(images);
  out.PageTargetDirs = std::move(pages->TargetDirs);
  out.Warnings = std::move(warnings);
  return out;
}

}  // namespace tv::convert
