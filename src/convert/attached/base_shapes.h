// The base JSON of an existing card in its three shapes: a card payload as
// this tool publishes it, a wrapper whose "response" or "data" member holds
// another shape, and the server's card detail, converted field by field.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "base/error.h"

namespace tv::convert {

// The members of a JSON object with the exact text of each value (the last
// of repeated keys wins). The literal null gives no members; invalid JSON,
// nesting beyond the reader's bound or another kind of value fails with the
// reader's error.
Result<std::vector<std::pair<std::string, std::string_view>>> rawObjectMembers(std::string_view text);

// Wrappers inside wrappers are read this deep at most; each level reads
// the text again, so the bound keeps the work linear in the base's size.
inline constexpr int kMaxBaseWrappers = 16;

// The bytes of a base file as a card payload: a payload with a card ID is
// taken unchanged; otherwise a "response" member, then a "data" member, is
// tried as a shape of its own (a failure inside a member that holds a card
// detail is the answer); otherwise the bytes are converted as a card detail.
// Deeper wrappers than kMaxBaseWrappers fail with "base JSON nests more
// than 16 response/data wrappers". A DuPont tree's payload knows the node
// cards of the stored tree as its stored children. A base whose texts,
// escaped as the writer escapes them, would take more than a project file
// may hold is refused before it is read (json::checkRewrittenSize).
Result<payload::CardPayload> normalizeAttachedCardBase(std::string_view data, const payload::PackagerConfig& config);

// The server's card detail as a card payload (the configuration's domain
// and user IDs). The chart type, display type, dataset info and dataset ID
// are read from the content first and else from the detail itself, where
// the card read answers them for every card that is not a chart; a chart
// or display type may be a name or a code. Errors: the reader's, "base JSON is neither CardPayload nor
// card API response" (no cdId), "card %s: %w" around a card-kind error, the
// unsupported chartType and displayType messages, "card %s: rebuild metric
// dsInfo: %w" and the two meta normalisation messages.
Result<payload::CardPayload> onlineCardDetailToPayload(std::string_view data, const payload::PackagerConfig& config);

// True when the bytes read as an object with a non-empty text `cdId`.
bool nestedJSONLooksLikeCardDetail(std::string_view data);

// {"columns": <columns>, "metricIds": [...]} of a metric chart's content
// (an object's members, exact texts); "content.metricIds is missing" when
// metricIds is missing or null.
Result<std::string> attachedMetricDsInfoJSON(const std::vector<std::pair<std::string, std::string_view>>& content);

// A card meta (or a whole content object) decoded, with every `ordering`
// of "asc" or "desc" in any case upper-cased and every `customSort` that is
// switched off given an empty `sortOrder` when it has none, written back
// compact with sorted keys. Errors: "decode attached card meta/content: %w".
Result<std::string> normalizeAttachedMetaJSON(std::string_view data);

}  // namespace tv::convert
