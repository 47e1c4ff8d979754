// The linkage sources of a run (chart cards, drill
// children, DuPont children, custom-chart data views and attached cards,
// each paired with its payload) and card linkage (linkTo), which writes
// settings.asFilter of the source cards.
#include "convert/stages.h"

#include "convert/linkage/card_linkage.h"

namespace tv::convert {

// Builds the list of linkage sources, derives from it which cards have managed click actions, and
// starts the linkage itself. Chart cards and payloads are paired by position, so both lists must
// keep the same order. With three cards, two payloads and one further source, the list has four
// entries, the third with a null payload.
std::vector<LinkageSource> collectLinkageSources(const runtime::RunResults& results,
                                                 const std::vector<payload::CardPayload*>& chartPayloads,
                                                 std::vector<LinkageSource> further) {
  std::vector<LinkageSource> out;
  out.reserve(results.Cards.size() + further.size());
  for (size_t i = 0; i < results.Cards.size(); ++i) {
    out.push_back({results.Cards[i], i < chartPayloads.size() ? chartPayloads[i] : nullptr});
  }
  for (LinkageSource& source : further) out.push_back(std::move(source));
  return out;
}

// Attached cards are turned into plain card results here, so that later steps handle one kind of
// source.
std::vector<LinkageSource> collectAttachedLinkageSources(const runtime::RunResults& results,
                                                         const std::vector<payload::CardPayload*>& attachedPayloads) {
  std::vector<LinkageSource> out;
  for (size_t j = 0; j < results.AttachedCards.size(); ++j) {
    const auto& attached = results.AttachedCards[j];
    if (!attached || !hasLinkTargets(attached->Raw)) continue;
    // The index j counts skipped cards too, which keeps each card beside its own payload.
    if (j >= attachedPayloads.size() || attachedPayloads[j] == nullptr) continue;
    auto card = std::make_shared<runtime::CardResult>();
    card->Name = attached->Name;
    card->CardID = attached->CardID;
    // The find cannot give null here, since hasLinkTargets has already passed for this card.
    card->Raw.set("linkTargets", attached->Raw.find("linkTargets")->clone());
    card->LayoutCardIDs = attached->LayoutCardIDs;
    out.push_back({std::move(card), attachedPayloads[j]});
  }
  return out;
}

std::set<std::string> collectManagedClickActionCards(const drillResolveResult* drill,
                                                     const std::vector<LinkageSource>& sources) {
  std::set<std::string> managed;
  if (drill != nullptr) {
    managed.insert(drill->DrillActionCards.begin(), drill->DrillActionCards.end());
    // Drill children are managed whether or not they have link targets.
    for (const payload::CardPayload& child : drill->ChildPayloads) managed.insert(child.Card.CdID);
  }
  for (const LinkageSource& source : sources) {
    // A source without a payload has no settings to write, so it is passed over.
    if (source.Payload != nullptr && hasLinkTargets(source.Result)) managed.insert(source.Payload->Card.CdID);
  }
  return managed;
}

Error LinkageResolver::Apply() { return resolveCardLinkage(*this); }

}  // namespace tv::convert
