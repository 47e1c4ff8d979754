// Cards written in order, a window at a time.
#include "package/card_stream.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/parallel.h"

namespace tv::package {

namespace {

// A window ends at this many cards or this much card text; a card of more
// text than kLargeCard is written alone, in pieces.
constexpr size_t kWindowCards = 256;
constexpr size_t kWindowBytes = size_t(8) << 20;
constexpr size_t kLargeCard = size_t(1) << 20;

}  // namespace

size_t cardTextBytes(const payload::CardMetaPayload& card) {
  auto sizeOf = [](const json::Opt<payload::CardText>& text) { return text.hasValue() ? text->size() : 0; };
  return sizeOf(card.Meta) + sizeOf(card.Settings) + sizeOf(card.RawData) +
         (card.DsInfo.hasValue() ? card.DsInfo->size() : 0);
}

void writeInOrder(const OrderedValues& items, const std::function<std::string_view(size_t)>& separator,
                  const json::WriteOptions& opts, int depth, const TextSink& out) {
  std::vector<std::string> parts;
  std::vector<size_t> sizes;
  for (size_t start = 0; start < items.count;) {
    if (items.stopped && items.stopped()) return;
    // The window: up to kWindowCards cards and kWindowBytes of their text.
    size_t end = start, held = 0;
    sizes.clear();
    while (end < items.count && end - start < kWindowCards) {
      const size_t bytes = items.textBytes(end);
      if (end > start && held + bytes > kWindowBytes) break;
      sizes.push_back(bytes);
      held += bytes;
      ++end;
    }
    const size_t count = end - start;
    parts.assign(count, std::string());
    // A window cut short by its text holds cards large enough to be worth
    // a worker each.
    const size_t minItems = held > kWindowBytes / 2 ? 1 : parallel::kMinItems;
    parallel::forEachIndex(
        count,
        [&](size_t k) {
          if (sizes[k] > kLargeCard) return;  // its part stays empty
          parts[k] = separator(start + k);
          json::writeTo(parts[k], items.value(start + k), opts, depth);
        },
        minItems);
    for (size_t k = 0; k < count; ++k) {
      if (!parts[k].empty()) {
        out(parts[k]);
        std::string().swap(parts[k]);
        continue;
      }
      out(separator(start + k));
      json::writeStreamed(items.value(start + k), opts, depth, out);
    }
    start = end;
  }
}

}  // namespace tv::package
