// The one judgment of a finding about a page with a checkout base: does the
// page keep, as the base stored it, every value the finding is about? Each
// finding names its values as subjects, each compared with the stored page
// meta at the same place:
//
//   {"path": P, "value": V}             the member at P holds V (absent, null
//                                       and empty alike, numbers by value)
//   {"path": P, "has": ID, "count": N}  the list at P holds ID N times or more
//                                       (N defaults to 1)
//   {"layout": P, "i": ID, "key": K, "value": V}
//                                       an item of the grid list at P with
//                                       that reference holds V under K
//   {"layout": P, "i": ID, "place": [X, Y, W, H]}
//                                       such an item lies at that place
//   {"layout": P, "i": ID, "count": N}  the grid list holds ID N times or more
//
// P is a dotted text or a list of steps: member names, and {"i": ID} for the
// element of a list whose "i" is ID (a tab's panel). In a grid item a
// missing or null reference is "", a missing or null number 0: that is how
// the page script writes them back. A finding with no subject, or with one
// the judgment does not read, is about what the script wrote: never kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json/json.h"

namespace tv::convert {

// The stored value at P (a dotted text or a list of steps); null when none.
const json::Value* storedValueAt(const json::Object& storedMeta, const json::Value& path);

// Whether `stored` (the value at the subject's path or grid list) holds
// what one subject says, the path itself left aside.
bool storedHolds(const json::Value* stored, const json::Value& subject);

// The subjects above, as every check writes them.
// {"path": P, "value": V}; a null `value` is absent.
json::Value valueSubject(json::Value path, const json::Value* value);
// {"path": P, "has": ID, "count": N}.
json::Value entrySubject(json::Value path, const std::string& id, int64_t count = 1);
// {"layout": P, "i": ID, "count": N}.
json::Value gridCountSubject(json::Value at, const std::string& id, int64_t count);
// {"layout": P, "i": ID, "place": [X, Y, W, H]}.
json::Value gridPlaceSubject(json::Value at, const std::string& id, int64_t x, int64_t y, int64_t w, int64_t h);

// Whether the stored page keeps every subject of a finding.
bool keptAsStored(const json::Value& subjects, const json::Object& storedMeta);

// What a finding is about: the places its subjects name (the member at a
// path, an entry of a list, a reference in a grid list, one member of the
// items with that reference), each as one text, sorted, without the values
// held there (a grid item's place and size are values of its reference, a
// count says how many of an entry the value holds), so that two checks
// finding the same stored value name the same places. None for a finding
// with no subject, or with one the judgment does not read.
std::vector<std::string> findingPlaces(const json::Value& subjects);

}  // namespace tv::convert
