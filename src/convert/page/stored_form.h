// What a page edited on its checkout base keeps of the base's own form: the
// page meta the assembly builds is made of script values (numbers as
// doubles, grid items with the builder's keys), so wherever the script left
// a value as the base had it, the base's stored form goes back in.
#pragma once

#include "base/json.h"

namespace tv::convert {

// Lays the base meta's stored form over the assembled meta:
// - grid items (the root "layout", the layouts of "layoutItemMap" entries
//   and of the panels in "tabMap") matched by "i" keep every stored member
//   ("moved", "static", their min and max sizes); only "i", "x", "y", "w"
//   and "h" come from the script, and only where they changed. They take
//   the stored order; items new to the list follow in their own order;
// - component entries ("layoutItemMap", "tabMap") and tab panels (by "i")
//   keep the stored members the assembly does not write (a card group's
//   "name");
// - members that the assembly adds empty ("filterLayout", "compMap",
//   "tabMap", "layoutItemMap", "layoutSetting") stay away when the base has
//   none, and an empty filter layout stays null when the base stored null;
// - every number that equals the stored number at the same place keeps the
//   stored text (1.50, 9007199254740993, 1e400).
void keepStoredPageForm(json::Object& meta, const json::Object& baseMeta);

}  // namespace tv::convert
