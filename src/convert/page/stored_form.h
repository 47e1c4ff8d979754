// What a page edited on its checkout base keeps of the base's own form: the
// page meta the assembly builds is made of script values (numbers as
// doubles, grid items with the builder's keys), so wherever the script left
// a value as the base had it, the base's stored form goes back in.
#pragma once

#include <string>
#include <string_view>

#include "base/json/json.h"

namespace tv::convert {

// Lays the base meta's stored form over the assembled meta:
// - grid items (the root "layout", the layouts of "layoutItemMap" entries
//   and of the panels in "tabMap") matched by "i" keep every stored member
//   ("moved", "static", their min and max sizes); only "i", "x", "y", "w"
//   and "h" come from the script, and only where they changed. An item
//   stored without "i" (or with null or "") is met by the page script's
//   item of the empty ID and keeps that absence. Items of one key meet the
//   stored item at the same place first, then the others in stored order.
//   They take the stored order; items new to the list follow in their own
//   order;
// - component entries ("layoutItemMap", "tabMap") and tab panels (by "i")
//   keep the stored members the assembly does not write (a card group's
//   "name");
// - members that the assembly adds empty ("layout", "filterLayout",
//   "compMap", "tabMap", "layoutItemMap", "layoutSetting") stay away when
//   the base has none;
// - members of a stored component entry (or tab panel) that hold what the
//   page script writes for the stored entry keep their stored form: a name
//   the page script shows by the ID, trimmed or by the style's name or
//   title (a blank, empty, null or absent name among them), a tabId stored
//   empty or absent (written as the key), and members the stored entry
//   lacks or holds as null that the script gave empty (an object, list or
//   text); a name or tabId the script changed is kept as given; a selector
//   group's stored style does not gain the builder's defaults;
// - a stored null member (the same six: a root "layout" stored as null
//   included) stays null while the script leaves it empty;
// - stored entries of "layoutItemMap" and "tabMap" that the assembly did
//   not build stay, unless the script removed a component the stored page
//   placed (at the root or in the filter panel);
// - every number that equals the stored number at the same place keeps the
//   stored text (1.50, 9007199254740993, 1e400).
void keepStoredPageForm(json::Object& meta, const json::Object& baseMeta);

// The name a component is shown by: the first of the style's "name", the
// style's "title", the entry name and the ID that holds more than white
// space, trimmed; else the ID as it is.
std::string shownComponentName(const json::Object& style, std::string_view entryName, std::string_view id);

}  // namespace tv::convert
