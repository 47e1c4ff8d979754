// Shared pieces of result conversion.
#include "convert/result_conversion.h"

#include "base/format.h"
#include "base/unicode.h"

namespace tv::convert {

// The trimmed text is compared with the marker as a whole, so " [tarnvue:created] " gives false,
// while the marker followed by more words gives true.
bool hasBusinessResourceDescription(std::string_view text) {
  std::string_view trimmed = unicode::trimSpace(text);
  return !trimmed.empty() && trimmed != kTarnvueCreatedMarker;
}

// With no script known the error is moved through unchanged; otherwise it is placed after the
// script's name.
Error fromScript(const std::string& script, Error e) {
  return script.empty() ? std::move(e) : errorf("%s: %w", script, e);
}

std::string scopedScriptDir(const std::string& ownDir, const std::string& projectDir) {
  return unicode::trimSpace(ownDir).empty() ? projectDir : ownDir;
}

bool cardPayloadHasParent(const payload::CardPayload* card) {
  return card != nullptr && card->Card.PID.hasValue() && !unicode::trimSpace(*card->Card.PID).empty();
}

CardPlacementSets cardPlacementSets(const std::vector<const payload::CardPayload*>& selectorPart,
                                    const std::vector<const payload::CardPayload*>& nonSelectorPart) {
  CardPlacementSets out;
  for (const auto* list : {&selectorPart, &nonSelectorPart}) {
    for (const payload::CardPayload* p : *list) {
      // Selectors are read first, so when a card ID occurs twice with a parent, the later pId
      // replaces the earlier one.
      if (p != nullptr && p->Card.PID.hasValue() && !p->Card.PID->empty()) out.ParentMap[p->Card.CdID] = *p->Card.PID;
    }
  }
  for (const payload::CardPayload* p : selectorPart) {
    if (p != nullptr) out.SelectorSet.insert(p->Card.CdID);
  }
  for (const payload::CardPayload* p : nonSelectorPart) {
    // Tests the opposite of the ParentMap condition, so a non-selector payload goes either there
    // or here, depending on its pId.
    if (p != nullptr && !(p->Card.PID.hasValue() && !p->Card.PID->empty())) out.LayoutableSet.insert(p->Card.CdID);
  }
  return out;
}

}  // namespace tv::convert
