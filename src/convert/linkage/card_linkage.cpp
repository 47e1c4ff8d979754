// Card linkage resolution: link checks, the asFilter record of each source
// card and the per-page cycle check.
#include "convert/linkage/card_linkage.h"

#include <algorithm>

#include "convert/linkage/cycle_search.h"
#include "convert/result_conversion.h"
#include "convert/page/layout_items.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

using payload::CardPayload;
using payload::CardType;

std::string trimmed(std::string_view s) { return std::string(unicode::trimSpace(s)); }
// An absent parent ID and a blank one both give "", so callers test one value for "has no parent".
std::string parentOf(const CardPayload& card) { return trimmed(card.Card.PID.valueOr("")); }

// A member set to null counts as missing. That is why a script can clear stored links with
// .setRawSettings('asFilter', null) and then declare its own.
bool nonNullMember(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v != nullptr && !v->isNull();
}

const char* const kExistingAsFilterRefused =
    "[card:%s] existing settings.asFilter is currently not supported with generated card linkage";

// The refusal of new links on a card whose settings hold links already,
// with the calls that replace those links or keep them: each stored link
// written back as the linkTo that makes it.
Error existingAsFilterRefusal(const std::string& label, const json::Value& asFilter) {
  // Both lists serve only the message, so stored entries of an unexpected shape are skipped here
  // instead of raising an error of their own.
  std::vector<std::string> targets, calls;
  if (const json::Value* ids = asFilter.get("targetCdIds"); ids != nullptr && ids->isArray()) {
    for (const json::Value& id : ids->asArray()) {
      if (id.isString() && !trimmed(id.asString()).empty()) targets.push_back(sprintf("%q", trimmed(id.asString())));
    }
  }
  if (const json::Value* mappings = asFilter.get("columnMappings"); mappings != nullptr && mappings->isArray()) {
    for (const json::Value& mapping : mappings->asArray()) {
      const json::Value* sourceField = mapping.get("sourceField");
      // The suggested calls use field names, not IDs; a mapping whose source has no name cannot be
      // written back this way and is left out.
      const std::string source = sourceField != nullptr ? json::stringMember(*sourceField, "name") : std::string();
      const json::Value* fields = mapping.get("targetFields");
      if (source.empty() || fields == nullptr || !fields->isArray()) continue;
      for (const json::Value& field : fields->asArray()) {
        const std::string card = trimmed(json::stringMember(field, "cdId"));
        const std::string target = json::stringMember(field, "name");
        if (card.empty() || target.empty()) continue;
        // One call is made for each source and target pair, because the resolver accepts exactly
        // one mapping in a link. A stored mapping from Region to field Area of card b2 becomes
        // .linkTo("b2", {fields: [{source: "Region", target: "Area"}]}).
        calls.push_back(sprintf(".linkTo(%q, {fields: [{source: %q, target: %q}]})", card, source, target));
      }
    }
  }
  // Without any readable target ID the message still says that links exist, only without naming
  // them.
  std::string links = targets.empty() ? std::string("links made on the server")
                                      : sprintf("its links to %s, made on the server", strutil::join(targets, ", "));
  // The calls are joined with nothing between them, so they chain directly onto .setRawSettings
  // and the whole text can be pasted into a script. With no call recovered, the advice stays in
  // words.
  std::string keep = calls.empty() ? std::string("write each of them as a linkTo after that call")
                                   : sprintf("write them as linkTo calls after it: .setRawSettings('asFilter', null)%s",
                                             strutil::join(calls, ""));
  return errorf(
      "%s; the settings hold %s: to replace them with the script's links, write .setRawSettings('asFilter', null) "
      "before linkTo; to keep them as well, %s",
      sprintf(kExistingAsFilterRefused, label), links, keep);
}

json::Value textList(const std::vector<std::string>& items) {
  json::Array out;
  for (const std::string& s : items) out.emplace_back(s);
  return json::Value(std::move(out));
}

}  // namespace

// ---- links --------------------------------------------------------------------------------------

std::vector<CardLinkTarget> cardLinkTargets(const runtime::CardResult& result) {
  // A missing or non-array linkTargets gives an empty list, not an error.
  std::vector<CardLinkTarget> out;
  const json::Value* links = result.Raw.find("linkTargets");
  if (links == nullptr || !links->isArray()) return out;
  for (const json::Value& link : links->asArray()) {
    CardLinkTarget t;
    if (const json::Value* index = link.get("cardIndex"); index != nullptr && !index->isNull()) {
      // A registered index is always a whole number; anything else names
      // no layout card.
      t.CardIndex = json::intFromInterface(*index).value_or(-1);
    }
    t.CardID = json::stringMember(link, "cardId");
    // Fields that are missing or not an array leave the list empty; the resolver then refuses the
    // link, since it asks for exactly one mapping.
    if (const json::Value* fields = link.get("fields"); fields != nullptr && fields->isArray()) {
      t.Fields = fields->asArray();
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::string linkageCardLabel(const CardPayload* card) {
  if (card == nullptr) return "<nil>";
  return card->Card.Name.empty() ? card->Card.CdID : card->Card.Name;
}

// The parent decides in opposite ways for the two types: a chart card with a parent and a drill
// card without one are both refused, unless their ID is in the extra set.
bool isLinkablePayload(const CardPayload& card, const std::set<std::string>& extraLinkable) {
  const bool hasParent = !card.Card.PID.valueOr("").empty();
  return (card.Card.CdType == CardType::Chart && !hasParent) || (card.Card.CdType == CardType::Drill && hasParent) ||
         extraLinkable.count(card.Card.CdID) != 0;
}

// The ID is quoted as registered, untrimmed, so the message shows what the script wrote, even when
// it is blank.
std::string targetLabel(int64_t cardIndex, const std::string& cardID) {
  return cardID.empty() ? sprintf("linkTo(%d)", cardIndex) : sprintf("linkTo(%q)", cardID);
}

std::string linkagePayloadKind(const CardPayload* card) {
  if (card == nullptr) return "unknown card";
  // The default branch prints the raw number, so a card type without a name here still gives a
  // usable message.
  switch (CardType(card->Card.CdType)) {
    case CardType::Chart:
      return card->Card.PID.valueOr("").empty() ? "chart card" : "custom child data view";
    case CardType::Text:
      return "text card";
    case CardType::Drill:
      return "drill child card";
    case CardType::Picture:
      return "image card";
    case CardType::Selector:
      return "selector";
    case CardType::Custom:
      return "custom chart";
    case CardType::MetricChart:
      return "metric chart";
    default:
      return sprintf("cdType=%d card", card->Card.CdType);
  }
}

Error validateLinkageFamily(const CardPayload* source, const CardPayload* target) {
  if (source == nullptr || target == nullptr) return Error();
  // The non-empty checks on the parents below matter: without them two top-level cards, both with
  // parent "", would count as siblings and could not link.
  const std::string ps = parentOf(*source);
  const std::string pt = parentOf(*target);
  // Siblings are tested before the general drill rule to give the narrower message. Two drill
  // cards under p1 stop here; one under p1 and one under p2 pass this test and are refused by the
  // last one.
  if (!ps.empty() && pt == ps) return errorf("sibling drill child cards cannot link to each other");
  if (!ps.empty() && target->Card.CdID == ps) return errorf("drill child cannot link to its parent card");
  if (!pt.empty() && pt == source->Card.CdID) return errorf("parent card cannot link to its drill child");
  if (source->Card.CdType == CardType::Drill && !ps.empty() && target->Card.CdType == CardType::Drill && !pt.empty()) {
    return errorf("drill child cards cannot link to drill child cards");
  }
  return Error();
}

Result<std::string> resolveLinkTargetID(const runtime::CardResult& source, int64_t cardIndex,
                                        const std::string& cardID, const std::vector<std::string>& layoutCardIDs,
                                        const std::set<std::string>& layoutable,
                                        const std::set<std::string>& selectors) {
  // The untrimmed ID chooses the branch. A registered ID of only spaces therefore fails as an
  // empty cardId and does not fall through to the layout card at index 0.
  if (!cardID.empty()) {
    std::string id = trimmed(cardID);
    if (id.empty()) return errorf("cardId target must be a non-empty string");
    return id;
  }
  // The source's own list wins whenever it is present, even if it is empty; the shared list is
  // used only when there is none.
  const std::vector<std::string>& ids = source.LayoutCardIDs ? *source.LayoutCardIDs : layoutCardIDs;
  return resolveLayoutCardIndex(cardIndex, ids, layoutable, selectors);
}

// ---- asFilter of a source card ------------------------------------------------------------------

void linkageBuildState::addMapping(const linkageResolvedField& source, const linkageTargetField& target) {
  // Links from one source field share a key and so end up in one column mapping. If d1|f1 links to
  // cards b2 and c3, sourceOrder gets one key, targetOrder gets b2 and c3, and targetFields holds
  // two entries under that key.
  const std::string sourceKey = source.DsID + "|" + source.FdID;
  // emplace keeps the first entry, so a later link from the same field under another name does not
  // change the name that is written.
  if (sourceFields.emplace(sourceKey, source).second) sourceOrder.push_back(sourceKey);
  if (targetSeen.insert(target.CdID).second) targetOrder.push_back(target.CdID);
  const std::string targetKey = target.CdID + "|" + target.DsID + "|" + target.FdID;
  // A target repeats only when card, dataset and field all match; two different fields of one card
  // are both kept, while targetOrder lists that card once.
  if (targetKeys[sourceKey].insert(targetKey).second) targetFields[sourceKey].push_back(target);
}

// Expects the resolver to have refused a source that already carries a non-null asFilter, because
// the record is built from the gathered mappings alone and nothing stored is merged in.
Error linkageBuildState::writeSettings() {
  const std::string label = linkageCardLabel(sourcePayload);
  if (sourcePayload == nullptr) return errorf("[card:%s] parse settings: %w", label, errorf("no card payload"));
  Result<json::Object> settings = theme::cardSettingsMap(*sourcePayload);
  if (!settings) return errorf("[card:%s] parse settings: %w", label, settings.error());
  json::Array mappings;
  // Walking sourceOrder and not the map keeps the mappings in the order the links were declared;
  // the map would give them in byte order of their keys.
  for (const std::string& key : sourceOrder) {
    const linkageResolvedField& source = sourceFields.at(key);
    json::Object sourceField;
    sourceField.set("name", source.Name);
    sourceField.set("fdId", source.FdID);
    sourceField.set("dsId", source.DsID);
    json::Array targets;
    for (const linkageTargetField& t : targetFields[key]) {
      json::Object target;
      target.set("name", t.Name);
      target.set("fdId", t.FdID);
      target.set("dsId", t.DsID);
      target.set("cdId", t.CdID);
      targets.emplace_back(std::move(target));
    }
    json::Object mapping;
    mapping.set("sourceField", std::move(sourceField));
    mapping.set("targetFields", std::move(targets));
    mappings.emplace_back(std::move(mapping));
  }
  json::Object asFilter;
  asFilter.set("targetCdIds", textList(targetOrder));
  asFilter.set("columnMappings", std::move(mappings));
  // Only this one key is set on the settings just read, and the whole object is then stored back,
  // which is how the card's other settings survive.
  settings->set("asFilter", std::move(asFilter));
  return theme::setCardSettings(*sourcePayload, *settings);
}

// ---- graph and cycles ---------------------------------------------------------------------------

void addLinkageEdge(LinkageGraph& graph, const std::string& pageID, const std::string& from, const std::string& to) {
  // The indexing creates the page and card entries on first use. The linear search drops a
  // repeated edge while keeping insertion order, which a set would lose.
  std::vector<std::string>& targets = graph[pageID][from];
  if (std::find(targets.begin(), targets.end(), to) == targets.end()) targets.push_back(to);
}

Result<std::vector<std::string>> parseExistingAsFilterTargetIDs(const CardPayload* card, const json::Value& asFilter) {
  const std::string label = linkageCardLabel(card);
  if (!asFilter.isObject()) {
    return errorf("[card:%s] existing settings.asFilter is not an object; cannot include existing linkage in cycle "
                  "detection",
                  label);
  }
  const json::Value* mappings = asFilter.get("columnMappings");
  // A missing or null columnMappings is accepted, since the cycle check needs only targetCdIds;
  // any other non-array value means the record cannot be relied on.
  if (mappings != nullptr && !mappings->isNull() && !mappings->isArray()) {
    return errorf("[card:%s] existing settings.asFilter.columnMappings is not an array; cannot include existing "
                  "linkage in cycle detection",
                  label);
  }
  Error notTexts = errorf("[card:%s] existing settings.asFilter.targetCdIds is not a string array; cannot include "
                          "existing linkage in cycle detection",
                          label);
  const json::Value* targets = asFilter.get("targetCdIds");
  // targetCdIds itself is required, but an empty array is valid and gives no targets.
  if (targets == nullptr || !targets->isArray()) return notTexts;
  std::vector<std::string> out;
  for (const json::Value& t : targets->asArray()) {
    // One bad entry fails the whole list: [" b2 ", "c3"] gives b2 and c3, while ["b2", ""] is an
    // error. Skipping the entry would drop an edge and could let a cycle pass unnoticed.
    if (!t.isString() || trimmed(t.asString()).empty()) return notTexts;
    out.push_back(trimmed(t.asString()));
  }
  return out;
}

Error addExistingAsFilterEdges(LinkageGraph& graph, const std::set<std::string>& pagesWithLinkage,
                               const std::set<std::string>& sources, const std::set<std::string>& linkable,
                               const LinkagePayloadIndex& index,
                               const std::vector<theme::pageLayoutResolution>& pages) {
  for (const theme::pageLayoutResolution& page : pages) {
    // Pages without generated linkage are passed over before any settings are read, so unreadable
    // settings or old cycles there cannot stop the run.
    if (pagesWithLinkage.count(page.PageID) == 0) continue;
    for (const std::string& id : page.CardIDSet) {
      if (linkable.count(id) == 0) continue;
      auto found = index.find(id);
      if (found == index.end()) continue;
      const CardPayload* card = found->second;
      Result<json::Object> settings = theme::cardSettingsMap(*card);
      if (!settings) return errorf("[card:%s] parse settings: %w", linkageCardLabel(card), settings.error());
      const json::Value* asFilter = settings->find("asFilter");
      // A null asFilter means the links were cleared, so the card adds no edges.
      if (asFilter == nullptr || asFilter->isNull()) continue;
      if (sources.count(id) != 0) return existingAsFilterRefusal(linkageCardLabel(card), *asFilter);
      Result<std::vector<std::string>> targets = parseExistingAsFilterTargetIDs(card, *asFilter);
      if (!targets) return targets.error();
      for (const std::string& target : *targets) {
        // Stored targets may lie on other pages or be of a kind that cannot link. Such edges are
        // dropped here without an error, unlike generated links, which are refused for the same
        // reasons.
        if (page.CardIDSet.count(target) != 0 && linkable.count(target) != 0) {
          addLinkageEdge(graph, page.PageID, id, target);
        }
      }
    }
  }
  return Error();
}

std::vector<std::string> detectLinkageCycle(const theme::pageLayoutResolution& page,
                                            const std::map<std::string, std::vector<std::string>>& pageGraph,
                                            const std::set<std::string>& linkable) {
  auto onPage = [&](const std::string& id) { return page.CardIDSet.count(id) != 0 && linkable.count(id) != 0; };
  std::vector<std::string> starts;  // the set is in byte order already
  for (const std::string& id : page.CardIDSet) {
    if (linkable.count(id) != 0) starts.push_back(id);
  }
  // The search sees the graph only through this callback, which filters every target by page and
  // kind, so the walk cannot leave the page's linkable cards.
  return findCycle(starts, [&](const std::string& id) {
    std::vector<std::string> next;
    auto it = pageGraph.find(id);
    // A card without an entry is a dead end, not an error; the graph holds entries only for cards
    // that link to something.
    if (it == pageGraph.end()) return next;
    for (const std::string& target : it->second) {
      if (onPage(target)) next.push_back(target);
    }
    return next;
  });
}

std::string formatLinkageCycle(const std::vector<std::string>& cycle, const LinkagePayloadIndex& index) {
  std::vector<std::string> pieces;
  for (const std::string& id : cycle) {
    auto it = index.find(id);
    // A card that is nameless or not in the index shows its ID twice, as in a1(a1), so each piece
    // keeps the same form.
    const bool named = it != index.end() && it->second != nullptr && !it->second->Card.Name.empty();
    pieces.push_back(sprintf("%s(%s)", named ? it->second->Card.Name : id, id));
  }
  return strutil::join(pieces, " -> ");
}

Error detectLinkageCycles(const LinkageGraph& graph, const std::set<std::string>& pagesWithLinkage,
                          const std::set<std::string>& linkable, const LinkagePayloadIndex& index,
                          const std::vector<theme::pageLayoutResolution>& pages) {
  // Each page is searched by itself: a1 to b2 on one page and b2 to a1 on another make no cycle.
  // The search ends at the first page, in list order, that has one.
  for (const theme::pageLayoutResolution& page : pages) {
    if (pagesWithLinkage.count(page.PageID) == 0) continue;
    auto pageGraph = graph.find(page.PageID);
    if (pageGraph == graph.end() || pageGraph->second.empty()) continue;
    std::vector<std::string> cycle = detectLinkageCycle(page, pageGraph->second, linkable);
    if (!cycle.empty()) {
      return errorf("[page:%s] card linkage cycle detected: %s", page.PageName, formatLinkageCycle(cycle, index));
    }
  }
  return Error();
}

// ---- the resolver -------------------------------------------------------------------------------

Error resolveCardLinkage(const LinkageResolver& r) {
  // With no link declared the resolver returns at once, so cards that already carry linkage are
  // neither read nor checked.
  const bool anyLinks = std::any_of(r.Sources.begin(), r.Sources.end(),
                                    [](const LinkageSource& s) { return hasLinkTargets(s.Result); });
  if (!anyLinks) return Error();

  LinkagePayloadIndex index;
  std::set<std::string> linkable;
  // All payloads go into the index, linkable or not. That lets a link to a text card, for example,
  // be refused by its kind and not as a card that was not found.
  for (CardPayload* p : r.Payloads) {
    if (p == nullptr) continue;
    index[p->Card.CdID] = p;
    if (isLinkablePayload(*p, r.ExtraLinkable)) linkable.insert(p->Card.CdID);
  }
  // The pointers refer to elements of r.Pages, which must stay unchanged during the call. Since
  // each page holds its card IDs in a set, a page appears once per card, and the list's size is
  // the number of pages using the card.
  std::map<std::string, std::vector<const theme::pageLayoutResolution*>> pagesOfCard;
  for (const theme::pageLayoutResolution& page : r.Pages) {
    for (const std::string& id : page.CardIDSet) pagesOfCard[id].push_back(&page);
  }

  // States are reached through an index in stateOf, not a pointer, because adding a state can move
  // the vector's elements.
  std::vector<linkageBuildState> states;
  std::map<std::string, size_t> stateOf;
  std::set<std::string> sourceSet, pagesWithLinkage;
  struct Edge {
    std::string page, from, to;
  };
  std::vector<Edge> edges;

  for (size_t i = 0; i < r.Sources.size(); ++i) {
    const LinkageSource& source = r.Sources[i];
    if (!hasLinkTargets(source.Result)) continue;
    // A failure about the source follows the script that registered it.
    Error failed = [&]() -> Error {
      if (source.Payload == nullptr) return errorf("card linkage resolver: source card[%d] payload is nil", i);
      CardPayload& card = *source.Payload;
      const std::string& sourceID = card.Card.CdID;
      const std::string label = linkageCardLabel(&card);
      if (!isLinkablePayload(card, r.ExtraLinkable)) {
        return errorf("[card:%s] card linkage source must be a visible ordinary chart card, drill child card, or DuPont "
                      "child card",
                      label);
      }
      auto placed = pagesOfCard.find(sourceID);
      // This comes before the placement test, which would also fail with no pages but would give
      // misleading advice.
      if (r.Pages.empty()) {
        // Said as such: no placing of this card would help while there is no page.
        return errorf("[card:%s] linkTo() links cards of one page, but the project has no page; add page.js and place "
                      "the card and its targets on a Page",
                      label);
      }
      if (placed == pagesOfCard.end()) return errorf("[card:%s] source card is not placed in any page layout", label);
      // Targets are checked against one page, the front one taken below, so a source on two pages
      // would leave it unclear which page's cards it may link to.
      if (placed->second.size() > 1) {
        return errorf("[card:%s] source card is used by multiple pages; card linkage source currently must be "
                      "page-unique",
                      label);
      }
      const theme::pageLayoutResolution& page = *placed->second.front();
      Result<json::Object> settings = theme::cardSettingsMap(card);
      if (!settings) return errorf("[card:%s] parse settings: %w", label, settings.error());
      // A stored asFilter is refused before any link of this source is gathered; a null one passes
      // and is replaced when the settings are written.
      if (nonNullMember(*settings, "asFilter")) return existingAsFilterRefusal(label, *settings->find("asFilter"));

      // states.size() is read before the new state is added, so it is the index that state will
      // get: 0 for the first source, 1 for the second. Another source entry with the same card ID
      // finds the existing state and adds its mappings to it.
      auto [at, created] = stateOf.try_emplace(sourceID, states.size());
      if (created) {
        states.emplace_back();
        states.back().sourcePayload = &card;
      }
      linkageBuildState& state = states[at->second];
      sourceSet.insert(sourceID);
      pagesWithLinkage.insert(page.PageID);

      for (const CardLinkTarget& link : cardLinkTargets(*source.Result)) {
        const std::string L = targetLabel(link.CardIndex, link.CardID);
        if (link.Fields.size() != 1) return errorf("[card:%s] %s fields must contain exactly one mapping", label, L);
        Result<std::string> targetID =
            resolveLinkTargetID(*source.Result, link.CardIndex, link.CardID, r.LayoutCardIDs, r.Layoutable, r.Selectors);
        if (!targetID) return errorf("[card:%s] %s: %w", label, L, targetID.error());
        auto found = index.find(*targetID);
        if (found == index.end()) return errorf("[card:%s] %s target card %q was not found", label, L, *targetID);
        const CardPayload* target = found->second;
        // The checks from here go from the target's kind to its identity, family and page, and
        // only then to the fields, so a link to an unsuitable card is reported as that and not as
        // a field problem.
        if (linkable.count(*targetID) == 0) {
          // A blank ID has already failed in resolveLinkTargetID, so a non-blank one here means
          // the target was given by ID; otherwise the message speaks of an index.
          const bool byID = !trimmed(link.CardID).empty();
          return errorf(byID ? "[card:%s] %s target points to a %s; only ordinary chart cards, drill child cards, and "
                               "DuPont child cards are supported"
                             : "[card:%s] %s target index points to a %s; only ordinary chart cards, drill child cards, "
                               "and DuPont child cards are supported",
                        label, L, linkagePayloadKind(target));
        }
        if (*targetID == sourceID) return errorf("[card:%s] %s source and target resolve to the same card", label, L);
        if (Error e = validateLinkageFamily(&card, target)) return errorf("[card:%s] %s %w", label, L, e);
        if (page.CardIDSet.count(*targetID) == 0) {
          return errorf("[card:%s] %s target card is not in the same page", label, L);
        }
        const json::Value& mapping = link.Fields.front();
        const json::Value* sourceSide = mapping.get("source");
        const json::Value* targetSide = mapping.get("target");
        // A side missing from the mapping is passed on as a null value, so parseLinkageFieldIntent
        // decides how it is reported.
        Result<linkageFieldIntent> sourceIntent = parseLinkageFieldIntent(sourceSide ? *sourceSide : json::Value());
        if (!sourceIntent) return errorf("[card:%s] %s source field: %w", label, L, sourceIntent.error());
        Result<linkageFieldIntent> targetIntent = parseLinkageFieldIntent(targetSide ? *targetSide : json::Value());
        if (!targetIntent) return errorf("[card:%s] %s target field: %w", label, L, targetIntent.error());
        Result<linkageResolvedField> sourceField = resolveSourceField(card, std::move(*sourceIntent), r.Schemas);
        if (!sourceField) return errorf("[card:%s] %s %w", label, L, sourceField.error());
        Result<linkageResolvedField> targetField = resolveTargetField(*target, std::move(*targetIntent), r.Schemas);
        if (!targetField) return errorf("[card:%s] %s %w", label, L, targetField.error());
        Result<linkageResolvedField> aligned = alignAndValidateLinkageFields(*sourceField, *targetField);
        if (!aligned) return errorf("[card:%s] %s %w", label, L, aligned.error());
        // The target is recorded from the aligned result, not from targetField, and under the
        // resolved card ID, so links by index and by ID to the same card merge.
        state.addMapping(*sourceField, {aligned->Name, aligned->FdID, aligned->DsID, *targetID});
        edges.push_back({page.PageID, sourceID, *targetID});
      }
      return Error();
    }();
    // The first failing source ends the pass, before any asFilter has been written.
    if (failed) return fromScript(source.Result->Script, std::move(failed));
  }

  // The graph must hold both the generated and the stored edges before the search, since a cycle
  // can need both: a new link from a1 to b2 closes one with a stored link from b2 to a1.
  LinkageGraph graph;
  for (const Edge& e : edges) addLinkageEdge(graph, e.page, e.from, e.to);
  if (Error e = addExistingAsFilterEdges(graph, pagesWithLinkage, sourceSet, linkable, index, r.Pages)) return e;
  if (Error e = detectLinkageCycles(graph, pagesWithLinkage, linkable, index, r.Pages)) return e;
  // Writing comes last for two reasons. A cycle then leaves every asFilter as it was, and
  // addExistingAsFilterEdges would otherwise find the new records on the sources and refuse them
  // as stored links.
  for (linkageBuildState& state : states) {
    if (Error e = state.writeSettings()) return e;
  }
  return Error();
}

}  // namespace tv::convert
