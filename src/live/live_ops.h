// Live edits of published pages through their drafts: the one request
// wrapper of the live commands, the draft conventions (page P has the draft
// P_draft; a draft card names the published card it copies in originCdId),
// the layout given on the command line, and the page and card operations
// behind `live page create|apply|remove-card` and `live card patch|delete`.
//
// Every operation that enters a draft (POST /api/page/<pgId>/edit) releases
// it as its last request; a failure after the edit request ends the
// operation at once and leaves the draft open with whatever was written.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "bridge/clifetch/client.h"

namespace tv::live {

// The narrow view of the server client every live operation takes.
using liveAPIClient = clifetch::IdentityDoer;

// The draft page ID of a page: the page ID followed by "_draft".
std::string liveDraftPageID(std::string_view pgId);

// One request. A body, when given, is sent as compact JSON. A failed
// request is "<METHOD> <path> 失败: <cause>"; a reply that is not one JSON
// object (an empty reply included) fails as "解析响应失败 (...)", quoting at
// most 200 bytes of it. The reply's "response" member when that is an
// object, else the whole object; a JSON null gives an empty object.
Result<json::Object> liveDo(const liveAPIClient& client, const std::string& method, const std::string& path,
                            const json::Value* body = nullptr);

// POST /api/page/<pgId>/edit with {}: opens the page's draft (an open
// draft stays as it is). The error of liveDo, unwrapped.
Error liveEnterDraft(const liveAPIClient& client, const std::string& pgId);

// POST /api/page with {name, pgType "PAGE", parentDirId when not empty}: a
// new, empty page (no draft is entered). Its pgId.
Result<std::string> liveCreatePage(const liveAPIClient& client, const std::string& name, const std::string& parentDir);

// Writes the value as JSON indented by two blanks, followed by a line break.
void livePrintJSON(std::ostream& out, const json::Value& value);

// The page's web address (the server's base address without user
// information, query or fragment, then "/page/" and the ID); empty when the
// base address or the ID is empty.
std::string livePageURL(const liveAPIClient& client, std::string_view pgId);

// One item of a layout given on the command line.
struct liveLayoutItem {
  std::string cdId;
  int64_t x = 0;
  int64_t y = 0;
  int64_t w = 0;
  int64_t h = 0;
};

// Items decode from objects: other keys are ignored, a missing number is 0,
// a number with a fraction fails.
Error decodeJSON(const json::Value& v, liveLayoutItem& out);

// The layout of `live page apply`: the file when `layoutFile` is not empty
// (the text is then ignored), else the text; decoded and checked item by
// item (card ID present, inside the 24-column grid, no card twice).
Result<std::vector<liveLayoutItem>> liveParseLayout(std::string_view layoutText, const std::string& layoutFile);

// Enters the page's draft, maps every item to the card's draft copy,
// refuses a layout that leaves out a card of the draft layout (before any
// write), writes the whole layout to the draft and releases the page.
Error liveApplyLayout(const liveAPIClient& client, const std::string& pgId, const std::vector<liveLayoutItem>& items);

// Takes a card off the page's layout (the card itself stays): the card must
// be on the published layout; the draft's layout loses every entry of the
// card's draft copy (nothing is written when there is none), then the page
// is released.
Error liveRemoveCard(const liveAPIClient& client, const std::string& pgId, const std::string& cdId);

// Renames a card: on its page's draft copy, then releases the page; a card
// on no page is renamed in place.
Error livePatchCardName(const liveAPIClient& client, const std::string& cdId, const std::string& name);

// Deletes a card: a card on no page directly; otherwise its draft copy (when
// one is found; none found deletes nothing) and the page is released.
Error liveDeleteCard(const liveAPIClient& client, const std::string& cdId);

// The published page that holds the card (a draft copy reports its page);
// empty when the card is on no page.
Result<std::string> liveCardPgID(const liveAPIClient& client, const std::string& cdId);

// Enters the page's draft and gives the ID of the card's draft copy (the
// card itself for an empty page ID, without a request).
Result<std::string> liveEnsureDraftCard(const liveAPIClient& client, const std::string& pgId,
                                        const std::string& cdId);

// The card's draft copy on the page's draft, if there is one: the card
// itself when it is a draft copy, else the first draft card that copies it
// (originCdId) or carries its ID.
struct liveDraftCard {
  std::string cdId;
  bool found = false;
};
Result<liveDraftCard> liveFindDraftCard(const liveAPIClient& client, const std::string& pgId,
                                        const std::string& cdId);

// The ID of the card on a draft page object: the first card whose cdId or
// originCdId is the given ID; the given ID itself when none is.
std::string liveDraftCardID(const json::Object& draftPage, const std::string& cdId);

}  // namespace tv::live
