// The stored parts that a publish of checked-out cards leaves behind.
#include "convert/page/checkout_leftovers.h"

#include <map>
#include <set>

#include "base/format.h"
#include "base/json/json.h"
#include "base/strutil.h"
#include "payload/code_tables.h"
#include "theme/card_theme.h"

namespace tv::convert {

namespace {

// The members of a card's settings that say a click drills, as written (a
// drill path's position, and the click action "drill" (2)), and the calls
// that clear them.
struct DrillSettings {
  std::vector<std::string> members;
  std::string clearing;
};

// Settings that cannot be read give an empty result, so the caller reports nothing for them.
// Members and clearing grow together: position 0 with interaction 2 gives "drillPathPosition 0"
// and "interaction 2", and the two clearing calls chained in that order.
DrillSettings drillSettings(const payload::CardPayload& card) {
  DrillSettings out;
  Result<json::Object> settings = theme::cardSettingsMap(card);
  if (!settings) return out;
  // A null position counts as none. The clearing call writes that same null, so following the
  // advice ends the finding.
  if (const json::Value* position = settings->find("drillPathPosition"); position != nullptr && !position->isNull()) {
    out.members.push_back("drillPathPosition " + json::writeCompact(*position));
    out.clearing += ".setRawSettings('drillPathPosition', null)";
  }
  // The clearing value 0 fails this test too, and comparing as a double lets 2.0 match like 2.
  if (const json::Value* interaction = settings->find("interaction");
      interaction != nullptr && interaction->isNumber() && interaction->asDouble() == 2) {
    out.members.push_back("interaction " + json::writeCompact(*interaction));
    out.clearing += ".setRawSettings('interaction', 0)";
  }
  return out;
}

}  // namespace

std::vector<std::string> checkoutLeftovers(const runtime::RunResults& results,
                                           const std::vector<payload::CardPayload>& cards) {
  // The map points into `cards` instead of copying. If two payloads share an ID, the later one is
  // used.
  std::map<std::string, const payload::CardPayload*> byID;
  for (const payload::CardPayload& card : cards) byID[card.Card.CdID] = &card;
  std::vector<std::string> out;
  std::set<std::string> told;
  for (const auto& attached : results.AttachedCards) {
    if (attached == nullptr || strutil::trimAsciiSpace(attached->BasePath).empty()) continue;
    auto found = byID.find(attached->CardID);
    // The payload lookup comes first, so an ID enters `told` only when its payload exists; a
    // refused insert means the card was handled earlier.
    if (found == byID.end() || !told.insert(attached->CardID).second) continue;
    const payload::CardPayload& card = *found->second;
    const std::string& id = card.Card.CdID;
    const std::string& name = card.Card.Name;

    // This check is separate from the card type checks below, so one card can yield two lines, the
    // drill line first.
    if (!card.DrillPaths.hasValue()) {
      DrillSettings drill = drillSettings(card);
      if (!drill.members.empty()) {
        out.push_back(sprintf(
            "card %s (%s): its settings say a click drills (%s), but its drill path and drill cards are not part of "
            "the checkout and are not sent; to send the card without them, which ends this warning, write %s in %s",
            id, name, strutil::join(drill.members, ", "), drill.clearing,
            attached->Script.empty() ? std::string("its script") : attached->Script));
      }
    }
    if (card.Card.CdType == payload::CardType::Layout) {
      std::vector<std::string> nodes;
      // A node card that is itself among the payloads is sent, so only the others are listed.
      for (const std::string& node : card.Card.StoredChildIDs) {
        if (byID.count(node) == 0) nodes.push_back(node);
      }
      if (!nodes.empty()) {
        out.push_back(sprintf(
            "DuPont chart %s (%s): its node cards %s are not part of the checkout and are not sent; the page's card "
            "list (cdIds) no longer names them",
            id, name, strutil::join(nodes, ", ")));
      }
    } else if (card.Card.CdType == payload::CardType::Custom) {
      // No data view is looked up here, which is why the message says "any it has".
      out.push_back(sprintf(
          "custom chart %s (%s): its data views, any it has, are not part of the checkout and are not sent; the page's card list "
          "(cdIds) no longer names them",
          id, name));
    }
  }
  return out;
}

}  // namespace tv::convert
