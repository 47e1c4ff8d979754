// What a publish of checked-out cards leaves behind: the parts of a stored
// card that no checkout fetches and no build of an attached card sends. A
// card whose settings say a click drills goes without its drill path and
// drill cards; a DuPont tree goes without its node cards and a custom chart
// without its data views, which the page's card list then no longer names.
// The build road tells each on every road that builds (the checkout's
// self-check, diff, preview, pack, publish), so no publish of a checkout
// drops them unsaid.
#pragma once

#include <string>
#include <vector>

#include "payload/card_payload.h"
#include "runtime/run_results.h"

namespace tv::convert {

// One line per attached card on a base whose payload, as the run sends it,
// leaves a stored part behind (the card's settings as its script leaves
// them: a script that clears its drill settings has no finding, one that
// writes its own is judged by what it wrote), in the order of the attached
// cards, each card once:
//   card %s (%s): its settings say a click drills (%s), but its drill path
//     and drill cards are not part of the checkout and are not sent
//   DuPont chart %s (%s): its node cards %s are not part of the checkout
//     and are not sent; the page's card list (cdIds) no longer names them
//   custom chart %s (%s): its data views, any it has, are not part of the
//     checkout and are not sent; the page's card list (cdIds) no longer names them
std::vector<std::string> checkoutLeftovers(const runtime::RunResults& results,
                                           const std::vector<payload::CardPayload>& cards);

}  // namespace tv::convert
