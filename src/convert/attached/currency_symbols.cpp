// Family 20 of the attached-card driver. Currency symbol replacement (replaceCurrencySymbol) in the card meta.
// Not built yet: a card that uses it fails with "... is not available yet".
#include "convert/attached/family.h"

namespace tv::convert {

Error applyAttachedCurrencySymbols(payload::CardPayload&, AttachedEdit& edit) {
  if (hasIntent(edit.result(), "currencySymbolReplacements")) {
    return familyNotAvailable("currency symbol replacement in existing cards (replaceCurrencySymbol)");
  }
  return Error();
}

}  // namespace tv::convert
