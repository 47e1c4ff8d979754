// Card linkage: a chart card's linkTo(target, {fields: [{source, target}]})
// makes a click on it filter another card of the same page. Once the pages
// are assembled and the cards themed, the linkage resolver (stages.h) checks
// every declared link, resolves its two fields (linkage_fields.h), refuses
// linkage cycles page by page (counting the linkage existing cards already
// carry) and writes each source card's settings.asFilter:
//   {"columnMappings": [{"sourceField": {dsId, fdId, name},
//                        "targetFields": [{cdId, dsId, fdId, name}, ...]}, ...],
//    "targetCdIds": [cdId, ...]}
// Messages name the card as [card:<name>], its ID when the name is empty.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "convert/linkage/linkage_fields.h"
#include "convert/stages.h"
#include "payload/card_payload.h"
#include "theme/card_theme.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

// One registered link: a layout card index (absent: 0) or a card ID, and
// its field mappings as registered.
struct CardLinkTarget {
  int64_t CardIndex = 0;
  std::string CardID;  // as registered; "" when not given
  json::Array Fields;
};

// The link targets of a registered card result, in script order.
std::vector<CardLinkTarget> cardLinkTargets(const runtime::CardResult& result);

// The label of a card in "[card:%s]": its name, else its ID; "<nil>" for none.
std::string linkageCardLabel(const payload::CardPayload* card);

// An ordinary chart card (cdType 0 without a parent), a drill child card
// (cdType 3 with one), or a card of the extra linkable set.
bool isLinkablePayload(const payload::CardPayload& card, const std::set<std::string>& extraLinkable);

// "linkTo(%q)" with the card ID when one was registered, else "linkTo(%d)".
std::string targetLabel(int64_t cardIndex, const std::string& cardID);

// "chart card", "custom child data view", "drill child card", "text card",
// "image card", "selector", "custom chart", "metric chart",
// "cdType=%d card"; "unknown card" for none.
std::string linkagePayloadKind(const payload::CardPayload* card);

// The parent/child rules of a link: no links between cards sharing a parent,
// between a drill child and its parent (either way), or between two drill
// children. Absent cards pass.
Error validateLinkageFamily(const payload::CardPayload* source, const payload::CardPayload* target);

// The target card ID of a link: the trimmed registered card ID ("cardId
// target must be a non-empty string" when blank), else the layout card at
// the index in the source's own layout card list, or in `layoutCardIDs`
// when the source has none.
Result<std::string> resolveLinkTargetID(const runtime::CardResult& source, int64_t cardIndex,
                                        const std::string& cardID, const std::vector<std::string>& layoutCardIDs,
                                        const std::set<std::string>& layoutable,
                                        const std::set<std::string>& selectors);

// The mappings gathered for one source card.
struct linkageTargetField {
  std::string Name;
  std::string FdID;
  std::string DsID;
  std::string CdID;
};

struct linkageBuildState {
  payload::CardPayload* sourcePayload = nullptr;
  std::map<std::string, linkageResolvedField> sourceFields;  // by source key dsId|fdId
  std::vector<std::string> sourceOrder;
  std::set<std::string> targetSeen;
  std::vector<std::string> targetOrder;
  std::map<std::string, std::vector<linkageTargetField>> targetFields;  // by source key
  std::map<std::string, std::set<std::string>> targetKeys;             // by source key: cdId|dsId|fdId

  // Adds one mapping; a mapping already listed adds nothing.
  void addMapping(const linkageResolvedField& source, const linkageTargetField& target);
  // Sets settings.asFilter of the source card, keeping its other settings.
  Error writeSettings();
};

// Page ID -> card ID -> its target card IDs (each once, in insertion order).
using LinkageGraph = std::map<std::string, std::map<std::string, std::vector<std::string>>>;
void addLinkageEdge(LinkageGraph& graph, const std::string& pageID, const std::string& from, const std::string& to);

using LinkagePayloadIndex = std::map<std::string, payload::CardPayload*>;

// The targets of an existing settings.asFilter, trimmed and in order, or
// why they cannot be read.
Result<std::vector<std::string>> parseExistingAsFilterTargetIDs(const payload::CardPayload* card,
                                                                 const json::Value& asFilter);

// Adds the linkage that linkable cards on pages with generated linkage
// already carry (within their page, to linkable cards); a generated source
// that also carries it is refused.
Error addExistingAsFilterEdges(LinkageGraph& graph, const std::set<std::string>& pagesWithLinkage,
                               const std::set<std::string>& sources, const std::set<std::string>& linkable,
                               const LinkagePayloadIndex& index,
                               const std::vector<theme::pageLayoutResolution>& pages);

// The first cycle of a page with generated linkage, as
// "[page:%s] card linkage cycle detected: %s".
Error detectLinkageCycles(const LinkageGraph& graph, const std::set<std::string>& pagesWithLinkage,
                          const std::set<std::string>& linkable, const LinkagePayloadIndex& index,
                          const std::vector<theme::pageLayoutResolution>& pages);
// One cycle of the page's graph, starting from its linkable cards in byte
// order; none gives an empty list.
std::vector<std::string> detectLinkageCycle(const theme::pageLayoutResolution& page,
                                            const std::map<std::string, std::vector<std::string>>& pageGraph,
                                            const std::set<std::string>& linkable);
// Sales(a1) -> Profit(b2) -> Sales(a1).
std::string formatLinkageCycle(const std::vector<std::string>& cycle, const LinkagePayloadIndex& index);

// Everything LinkageResolver::Apply does (stages.h).
Error resolveCardLinkage(const LinkageResolver& resolver);

}  // namespace tv::convert
