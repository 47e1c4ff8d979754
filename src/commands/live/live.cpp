// The live page and card runs over the draft operations.
#include "commands/live/live.h"

#include <initializer_list>
#include <utility>

#include "base/format.h"
#include "bridge/clifetch/pathseg.h"
#include "live/live_card.h"
#include "live/live_ops.h"
#include "live/page_dir.h"

namespace tv::commands {

namespace {

using live::liveAPIClient;

// The first ID that cannot stand as one segment of a request path.
Error checkIDs(std::initializer_list<std::pair<const char*, const std::string*>> ids) {
  // The IDs are checked in the order listed and the first failure is returned, so the caller's
  // order decides which bad ID is reported. The list holds pointers into the caller's options,
  // which outlive the call.
  for (const auto& [what, id] : ids) {
    if (Error e = clifetch::checkPathSegment(what, *id)) return e;
  }
  return Error();
}

// Makes the client (its failure unchanged) and hands it to `run`.
template <typename Run>
Error withLiveClient(const LiveDeps& deps, Run&& run) {
  // This local shared_ptr keeps the client alive while `run` works, so `run` must not store the
  // reference. It is called before this function returns, which is why the callers' lambdas can
  // capture their locals by reference.
  Result<std::shared_ptr<const liveAPIClient>> client = deps.newClient();
  if (!client) return client.error();
  return run(**client);
}

// Adds "url" when the page has a web address.
void addPageURL(json::Object& out, const liveAPIClient& client, const std::string& pgId) {
  // An empty address leaves the key out, so readers of the JSON must treat "url" as optional.
  std::string url = live::livePageURL(client, pgId);
  if (!url.empty()) out.set("url", url);
}

// Takes the object by value so that callers can move it in. Each run calls it once, after its
// server operation succeeded, so a failed run prints no JSON object.
void print(const LiveDeps& deps, json::Object out) { live::livePrintJSON(deps.io.out, json::Value(std::move(out))); }

}  // namespace

LiveDeps apiLiveDeps(const cli::Command& cmd) {
  return LiveDeps{apiClientFactory<clifetch::IdentityDoer>(), streamsOf(cmd)};
}

Error RunLivePageCreate(const LivePageCreateOptions& opts, const LiveDeps& deps) {
  // Trimming serves this test only: a name of blanks is refused, but " Sales " goes to the server
  // and into the output with its blanks.
  if (live::trimText(opts.name).empty()) return Error::New("--name 不能为空");
  return withLiveClient(deps, [&](const liveAPIClient& client) -> Error {
    Result<std::string> pgId = live::liveCreatePage(client, opts.name, opts.parentDir);
    if (!pgId) return pgId.error();
    json::Object out;
    out.set("pgId", *pgId);
    out.set("name", opts.name);
    // The draft's ID is worked out from the page ID alone; the client is not passed, so this costs
    // no request.
    out.set("draftPgId", live::liveDraftPageID(*pgId));
    addPageURL(out, client, *pgId);
    print(deps, std::move(out));
    return Error();
  });
}

Error RunLivePageApply(const LivePageApplyOptions& opts, const LiveDeps& deps) {
  // The layout is parsed before the ID is checked, so when both are bad the layout error is the
  // one reported. Neither failure gets as far as making a client.
  Result<std::vector<live::liveLayoutItem>> items = live::liveParseLayout(opts.layout, opts.layoutFile);
  if (!items) return items.error();
  if (Error e = checkIDs({{"pgId", &opts.pgId}})) return e;
  return withLiveClient(deps, [&](const liveAPIClient& client) -> Error {
    if (Error e = live::liveApplyLayout(client, opts.pgId, *items)) return e;
    json::Object out;
    out.set("pgId", opts.pgId);
    // Counts the parsed layout items, not anything the server reported back.
    out.set("applied", static_cast<int64_t>(items->size()));
    // A constant, reached only when liveApplyLayout returned no error; a failure prints no object
    // with false in it.
    out.set("released", true);
    addPageURL(out, client, opts.pgId);
    print(deps, std::move(out));
    return Error();
  });
}

Error RunLivePageRemoveCard(const LivePageRemoveCardOptions& opts, const LiveDeps& deps) {
  // pgId is listed first, so it is the one named when both IDs are bad.
  if (Error e = checkIDs({{"pgId", &opts.pgId}, {"cdId", &opts.cdId}})) return e;
  return withLiveClient(deps, [&](const liveAPIClient& client) -> Error {
    if (Error e = live::liveRemoveCard(client, opts.pgId, opts.cdId)) return e;
    json::Object out;
    out.set("pgId", opts.pgId);
    out.set("removed", opts.cdId);
    out.set("released", true);
    addPageURL(out, client, opts.pgId);
    print(deps, std::move(out));
    return Error();
  });
}

Error RunLiveCardCreate(const LiveCardCreateOptions& opts, const LiveDeps& deps) {
  // One message covers the four required flags. Metrics and dimensions are not tested here and go
  // on to liveCreateCard even when empty.
  if (opts.pgId.empty() || opts.dsId.empty() || opts.chartType.empty() || opts.name.empty()) {
    return Error::New("--pg --ds --type --name 均不能为空");
  }
  // Refusing the type here, before the client exists, means an unsupported chart costs no request;
  // the message lists the types that would pass.
  if (!live::liveChartPolicyOf(opts.chartType)) {
    return errorf("P0 暂不支持图表类型 %q，支持: %v", opts.chartType, live::liveChartTypes());
  }
  if (Error e = checkIDs({{"pgId", &opts.pgId}, {"dsId", &opts.dsId}})) return e;
  return withLiveClient(deps, [&](const liveAPIClient& client) -> Error {
    // Made anew for each run, so nothing counted for one card carries over to the next.
    live::liveFieldCounter counter;
    Result<std::string> cdId = live::liveCreateCard(client, opts.pgId, opts.dsId, opts.chartType, opts.name,
                                                    opts.dimensions, opts.metrics, counter);
    if (!cdId) return cdId.error();
    json::Object out;
    out.set("cdId", *cdId);
    out.set("pgId", opts.pgId);
    // Gives the draft's ID beside the page's and, unlike apply and remove, no "released" key: the
    // output does not claim the card is on the released page.
    out.set("draftPgId", live::liveDraftPageID(opts.pgId));
    out.set("chartType", opts.chartType);
    out.set("name", opts.name);
    print(deps, std::move(out));
    return Error();
  });
}

Error RunLiveCardPatch(const LiveCardPatchOptions& opts, const LiveDeps& deps) {
  // The name is the only thing this run can change, so an empty one leaves nothing to patch and is
  // refused before the ID check.
  if (opts.name.empty()) return Error::New("P0 需指定 --name");
  if (Error e = checkIDs({{"cdId", &opts.cdId}})) return e;
  return withLiveClient(deps, [&](const liveAPIClient& client) -> Error {
    if (Error e = live::livePatchCardName(client, opts.cdId, opts.name)) return e;
    json::Object out;
    out.set("cdId", opts.cdId);
    // Echoes the name that was sent, as livePatchCardName hands back only an error or success. No
    // page ID is known here, so no address is added.
    out.set("name", opts.name);
    print(deps, std::move(out));
    return Error();
  });
}

Error RunLiveCardDelete(const LiveCardDeleteOptions& opts, const LiveDeps& deps) {
  // The card ID is all this run is given, so this check is the only one made before the client.
  if (Error e = checkIDs({{"cdId", &opts.cdId}})) return e;
  return withLiveClient(deps, [&](const liveAPIClient& client) -> Error {
    if (Error e = live::liveDeleteCard(client, opts.cdId)) return e;
    json::Object out;
    // The ID as the user gave it, printed only after liveDeleteCard succeeded.
    out.set("deleted", opts.cdId);
    print(deps, std::move(out));
    return Error();
  });
}

}  // namespace tv::commands
