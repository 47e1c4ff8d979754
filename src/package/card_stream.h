// The JSON of many cards written in order into a text sink as it is made,
// so that no more than a window of them is held as text: the small ones made
// on the workers a window at a time (a window ends at a count of cards or at
// a sum of card text, whichever comes first), a large one made alone, in
// pieces, when its turn comes. The output is the same as on one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "base/json/json.h"
#include "payload/card_payload.h"

namespace tv::package {

// Takes text as it is made, piece by piece.
using TextSink = std::function<void(std::string_view)>;

// The texts of a card that can be large (meta, settings, raw data, dataset
// info), in bytes.
size_t cardTextBytes(const payload::CardMetaPayload& card);

struct OrderedValues {
  size_t count = 0;
  // The size of the texts item i carries (what its JSON will take, roughly).
  std::function<size_t(size_t)> textBytes;
  // The value of item i; called once per item, on a worker for a small one.
  std::function<json::Value(size_t)> value;
  // When set and true at the start of a window, the items left are not
  // made: what takes the text has failed.
  std::function<bool()> stopped;
};

// Writes every item's value at nesting level `depth`, each after
// separator(i), in order.
void writeInOrder(const OrderedValues& items, const std::function<std::string_view(size_t)>& separator,
                  const json::WriteOptions& opts, int depth, const TextSink& out);

}  // namespace tv::package
