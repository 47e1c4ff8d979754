// The chart-card converter: one registered chart card (CardResult) becomes
// the card payload the server imports, with its card meta (zone data, zone
// descriptions, chart properties, summary) and its dataset info as JSON
// texts, the chart-type and display-type codes and the card's global
// parameters. Other card kinds reuse it for their child cards.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "convert/card/display_type.h"
#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "convert/card/ds_info.h"
#include "runtime/run_results.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

// The dataset info of the cards on one dataset without calculated fields of
// their own, made once and held once: one text (and the tree it was written
// from) shared by every such card of a conversion, however many there are.
// A card with calculated fields of its own holds them beside that text.
// Used from the workers at once; keyed by the schema's address, so it lives
// no longer than the schemas it was filled from.
class DsInfoCache {
 public:
  struct Made {
    SharedText text;
    json::ParsedText parsed;
  };
  Made of(const runtime::DatasetSchema& schema);
  // `text`, a dataset info of `schema`'s, held with the dataset's shared
  // text: as that text when it is the same, else as its own part beside it
  // where it only adds to it (SharedText::spliced).
  SharedText hold(const runtime::DatasetSchema& schema, std::string text);
  // `text`, a dataset info read as it was stored (an attached card's), held
  // as the very same text met before in this conversion, its own or one
  // made here, when there is one; else kept to be met again. Cards checked
  // out of one dataset carry the same text and hold it once.
  SharedText share(SharedText text);

 private:
  // Kept under mu_: `text` under the key of its bytes.
  void remember(const SharedText& text);

  std::mutex mu_;
  std::map<const runtime::DatasetSchema*, Made> made_;
  std::multimap<size_t, SharedText> seen_;
};

// The payload of one chart card with the resource ID `cdID`. Of the
// configuration only DomID and UID are used. The result's zones change in
// place (calculated fields get their IDs, script zone names become the
// server's), so converting the same result twice gives the same IDs.
// Errors: "build card meta: <cause>" around a card-meta failure, the
// chart-type error of resolveCreateChartType and the global-parameter
// errors unchanged.
// With `dsInfos`, a card without calculated fields takes its dataset info
// from there, and a card with them holds only its own fields beside it.
Result<payload::CardPayload> CardResultToPayload(runtime::CardResult& result, std::string_view cdID,
                                                 const payload::PackagerConfig& config, const SchemaMap& schemas,
                                                 DsInfoCache* dsInfos = nullptr);

// The card meta {chartMain, summary}; the result's zones change in place
// (script zone names become the server's). The first failure of the
// grand-total, dynamic-field, mini-chart or chart-property steps is
// returned unchanged.
Result<json::Object> buildCardMeta(runtime::CardResult& result, const SchemaMap& schemas);

}  // namespace tv::convert
