// The scripts a checkout writes for the cards of a page: their file names
// and the script of an ordinary card, which attaches the card to its base
// snapshot and registers it unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tv::checkout {

// The base snapshot path a card script names: ".tarnvue/base/cards/<cdId>.json".
std::string checkoutCardBasePath(std::string_view cardId);

// The digits of the card number in script file names: those of the page's
// card count (repeated entries included), at least 2.
int checkoutCardFileIndexWidth(size_t cardCount);

// The name part of a card script's file name: runs of characters outside
// A-Z, a-z, 0-9, "_" and "-" become one "_", "_" is stripped from both ends
// and the result lower-cased; the card ID when nothing but "_" and "-"
// would be left; cut to 48 bytes (and stripped of "_" again).
std::string sanitizeJSFileName(std::string_view name, std::string_view cardId);

// "card_<NN>_<name>.js" for the card numbered `index` (from 1).
std::string checkoutCardFileName(int width, int index, std::string_view name, std::string_view cardId);

// The four lines of an ordinary card's script:
//   // <name>
//   var card = attachCard("<cardId>", "<basePath>");
//
//   registerCard(card.build());
std::string renderAttachedCardJS(std::string_view cardId, std::string_view name, std::string_view basePath);

}  // namespace tv::checkout
