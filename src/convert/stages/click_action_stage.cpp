// Click actions, written as settings.interaction of the cards
// whose click behaviour the build manages (drill cards and linkage sources).
#include "convert/stages.h"

#include "convert/click/click_actions.h"

namespace tv::convert {

Error ClickActionResolver::Apply() { return applyClickActions(*this); }

}  // namespace tv::convert
