// Live page and card edits through page drafts.
#include "live/live_ops.h"

#include <ostream>
#include <set>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json_decode.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "live/page_dir.h"
#include "bridge/clifetch/base_url.h"
#include "bridge/clifetch/pathseg.h"

namespace tv::live {

namespace {

// Used both to build draft page IDs and to recognise and strip them, so the two directions stay in
// step.
constexpr std::string_view kDraftSuffix = "_draft";
// The width that fitsGrid checks against. The error text in liveParseLayout spells out 24 by
// itself and must be changed along with it.
constexpr int64_t kGridColumns = 24;
constexpr size_t kQuotedReplyBytes = 200;

// The reply as an error quotes it: at most 200 bytes, then "...".
std::string quotedReply(const std::string& reply) {
  // A reply of exactly 200 bytes is quoted whole; one of 201 bytes is cut to 200 and gets the
  // dots.
  if (reply.size() <= kQuotedReplyBytes) return reply;
  return reply.substr(0, kQuotedReplyBytes) + "...";
}

// Requests without parameters still send "{}" through this value; a null body pointer would make
// liveDo send an empty text instead.
const json::Value& emptyBody() {
  static const json::Value body = json::Value::object();
  return body;
}

// POST /api/page/<pgId>/release with {}.
Error releasePage(const liveAPIClient& client, const std::string& pgId) {
  Result<json::Object> r = liveDo(client, "POST", "/api/page/" + pgId + "/release", &emptyBody());
  if (!r) return errorf("发布失败: %w", r.error());
  return Error();
}

// GET /api/page/<pgId>_draft.
Result<json::Object> fetchDraftPage(const liveAPIClient& client, const std::string& pgId) {
  Result<json::Object> page = liveDo(client, "GET", "/api/page/" + liveDraftPageID(pgId));
  if (!page) return errorf("读取草稿页面失败: %w", page.error());
  return page;
}

// The entries of a list member; a member of another kind counts as absent.
const json::Array* listMember(const json::Object* obj, std::string_view key) {
  // A null object is accepted so that pageLayout can pass on the result of objectMember directly
  // when "meta" is absent.
  if (obj == nullptr) return nullptr;
  const json::Value* v = obj->find(key);
  return v != nullptr && v->isArray() ? &v->asArray() : nullptr;
}

// The entries of the page's meta.layout (empty when absent).
const json::Array& pageLayout(const json::Object& page) {
  // Static because the function returns a reference. In the other case the reference points into
  // the page, so the page must outlive its use.
  static const json::Array none;
  const json::Array* layout = listMember(json::objectMember(page, "meta"), "layout");
  return layout != nullptr ? *layout : none;
}

// The card ID of a layout entry ("i"; empty when absent or not text).
std::string layoutCardID(const json::Value& entry) { return json::stringMember(entry, "i"); }

// POST /api/oriput/page/<pgId>_draft with {"meta": {"layout": layout}}.
Error writeDraftLayout(const liveAPIClient& client, const std::string& pgId, json::Array layout) {
  // Only the layout is sent. The caller passes the complete list, including the entries that
  // should stay as they are.
  json::Object meta;
  meta.set("layout", json::Value(std::move(layout)));
  json::Object body;
  body.set("meta", json::Value(std::move(meta)));
  json::Value value(std::move(body));
  Result<json::Object> r = liveDo(client, "POST", "/api/oriput/page/" + liveDraftPageID(pgId), &value);
  if (!r) return errorf("回写布局失败: %w", r.error());
  return Error();
}

// The ID is passed apart from the item because item.cdId may name the published card, while the
// draft layout lists the draft copy. The members other than ID, position and size are fixed
// values.
json::Value writtenLayoutItem(const std::string& draftCardID, const liveLayoutItem& item) {
  json::Object out;
  out.set("i", draftCardID);
  out.set("x", item.x);
  out.set("y", item.y);
  out.set("w", item.w);
  out.set("h", item.h);
  out.set("minW", 2);
  out.set("minH", 2);
  out.set("maxH", 1000);
  out.set("moved", false);
  out.set("static", false);
  out.set("isResizable", true);
  return json::Value(std::move(out));
}

// A width missing from the input decodes as 0 and is refused by w >= 1. The right edge is tested
// as x <= 24 - w, which cannot overflow for a huge x as x + w could: with w 6, x 18 fits and x 19
// does not. Downwards there is no limit.
bool fitsGrid(const liveLayoutItem& item) {
  return item.x >= 0 && item.y >= 0 && item.w >= 1 && item.h >= 1 && item.w <= kGridColumns &&
         item.x <= kGridColumns - item.w;
}

bool isDraftPageID(const std::string& pgId) {
  return pgId.size() >= kDraftSuffix.size() && std::string_view(pgId).ends_with(kDraftSuffix);
}

}  // namespace

// The suffix is added unconditionally: "P1_draft" would become "P1_draft_draft". Callers therefore
// pass published IDs, which liveCardPgID provides by stripping the suffix.
std::string liveDraftPageID(std::string_view pgId) { return std::string(pgId) + std::string(kDraftSuffix); }

Result<json::Object> liveDo(const liveAPIClient& client, const std::string& method, const std::string& path,
                            const json::Value* body) {
  // No body sends an empty text, whereas an empty object sends "{}".
  std::string text = body != nullptr ? json::write(*body) : std::string();
  Result<std::string> reply = client.Do(method, path, text);
  if (!reply) return errorf("%s %s 失败: %w", method, path, reply.error());
  Result<json::Value> parsed = json::parse(*reply);
  // The parse error is tested first because there is no value to look at after one; only then is
  // the kind of the value checked. Both outcomes share the message below.
  Error err = parsed.error();
  if (!err && !parsed->isNull() && !parsed->isObject()) err = json::kindMismatchError(*parsed, "object");
  if (err) return errorf("解析响应失败 (%s %s): %w; 原始: %s", method, path, err, quotedReply(*reply));
  // Callers see a null reply as an object without members, so one that needs an ID, such as
  // liveCreatePage, still fails on the missing member.
  if (parsed->isNull()) return json::Object();
  json::Object& obj = parsed->asObject();
  // The inner object is returned as a copy, since it belongs to the parsed reply, which ends with
  // this call.
  if (const json::Object* inner = json::objectMember(obj, "response")) return *inner;
  return obj;
}

Error liveEnterDraft(const liveAPIClient& client, const std::string& pgId) {
  // The reply is dropped; callers that need the draft's cards or layout read the draft page
  // afterwards. They also add their own context to the error.
  Result<json::Object> r = liveDo(client, "POST", "/api/page/" + pgId + "/edit", &emptyBody());
  return r ? Error() : r.error();
}

Result<std::string> liveCreatePage(const liveAPIClient& client, const std::string& name, const std::string& parentDir) {
  json::Object body;
  body.set("name", name);
  body.set("pgType", "PAGE");
  // Without a parent directory the member is left out altogether instead of being sent empty.
  if (!parentDir.empty()) body.set("parentDirId", parentDir);
  json::Value value(std::move(body));
  Result<json::Object> page = liveDo(client, "POST", "/api/page", &value);
  if (!page) return page.error();
  std::string pgId = json::stringMember(*page, "pgId");
  if (pgId.empty()) return errorf("创建页面响应缺少 pgId: %v", json::Value(*page));
  return pgId;
}

void livePrintJSON(std::ostream& out, const json::Value& value) { out << json::writeIndented(value) << "\n"; }

std::string livePageURL(const liveAPIClient& client, std::string_view pgId) {
  std::string base = clifetch::cleanBaseURL(client.EnvironmentIdentity().BaseURL);
  // Without both parts there is no usable address, and the empty string tells the caller so.
  if (base.empty() || pgId.empty()) return "";
  return base + "/page/" + std::string(pgId);
}

Error decodeJSON(const json::Value& v, liveLayoutItem& out) {
  const json::Object* obj = nullptr;
  if (Error e = json::recordObject(v, "liveLayoutItem", obj)) return e;
  // Missing members pass here. A missing x or y means position 0, which is valid, while a missing
  // cdId, w or h is caught later by the checks in liveParseLayout.
  return json::FieldReader(obj, "liveLayoutItem")
      .str("cdId", out.cdId)
      .wholeNumber("x", out.x)
      .wholeNumber("y", out.y)
      .wholeNumber("w", out.w)
      .wholeNumber("h", out.h)
      .error();
}

Result<std::vector<liveLayoutItem>> liveParseLayout(std::string_view layoutText, const std::string& layoutFile) {
  std::string text(layoutText);
  if (!layoutFile.empty()) {
    Result<std::string> data = files::readNamedInput(layoutFile);
    if (!data) return errorf("读取布局文件失败: %w", data.error());
    text = *data;
  }
  // Checked before parsing, so that a blank input gets a hint about the two flags instead of a
  // JSON syntax error. A blank file ends up here too.
  if (trimText(text).empty()) return Error::New("需通过 --layout 或 --layout-file 提供布局 JSON");
  Result<json::Value> parsed = json::parse(text);
  if (!parsed) return errorf("布局 JSON 解析失败: %w", parsed.error());
  // Shared by JSON null and "[]". An empty layout would mean taking every card off the page, which
  // is left to the explicit remove command.
  const Error empty = Error::New("布局不能为空；移除卡片请显式使用 live page remove-card");
  if (parsed->isNull()) return empty;
  if (!parsed->isArray()) return errorf("布局 JSON 解析失败: %w", json::kindMismatchError(*parsed, "a layout list"));
  std::vector<liveLayoutItem> items;
  // All items are decoded before any is checked, so a malformed third item is reported ahead of a
  // first item that lies outside the grid.
  for (size_t i = 0; i < parsed->asArray().size(); ++i) {
    liveLayoutItem item;
    if (Error e = decodeJSON(parsed->asArray()[i], item)) {
      return errorf("布局 JSON 解析失败: %w", json::fieldError("layout", "[" + std::to_string(i) + "]", e));
    }
    items.push_back(std::move(item));
  }
  if (items.empty()) return empty;
  std::set<std::string> seen;
  for (size_t i = 0; i < items.size(); ++i) {
    const liveLayoutItem& item = items[i];
    // The position in these messages counts from 0: the first item is reported as 0.
    if (item.cdId.empty()) return errorf("布局第 %d 项缺少 cdId", i);
    if (!fitsGrid(item)) return errorf("布局第 %d 项 (%s) 超出 24 列非负网格", i, item.cdId);
    // insert reports false in second when the ID is already in the set. Positions are not
    // compared, so overlapping cards pass.
    if (!seen.insert(item.cdId).second) return errorf("布局中重复出现卡片 %s", item.cdId);
  }
  return items;
}

std::string liveDraftCardID(const json::Object& draftPage, const std::string& cdId) {
  const json::Array* cards = listMember(&draftPage, "cards");
  if (cards == nullptr) return cdId;
  for (const json::Value& card : *cards) {
    std::string id = json::stringMember(card, "cdId");
    if (id.empty()) continue;
    // A draft card {cdId "d1", originCdId "c1"} answers to both IDs: "c1" and "d1" each give "d1".
    if (id == cdId || json::stringMember(card, "originCdId") == cdId) return id;
  }
  // Unlike liveFindDraftCard, a miss is not reported; the caller carries on with the ID it gave.
  return cdId;
}

Error liveApplyLayout(const liveAPIClient& client, const std::string& pgId, const std::vector<liveLayoutItem>& items) {
  // The draft is opened before it is read, because the mapping and the completeness check below
  // rely on its cards and layout.
  if (Error e = liveEnterDraft(client, pgId)) return errorf("进入草稿态失败: %w", e);
  Result<json::Object> draft = fetchDraftPage(client, pgId);
  if (!draft) return draft.error();

  json::Array layout;
  std::set<std::string> placed;
  for (const liveLayoutItem& item : items) {
    std::string id = liveDraftCardID(*draft, item.cdId);
    // The set holds draft IDs, since the entries of the draft layout are compared with it below.
    placed.insert(id);
    layout.push_back(writtenLayoutItem(id, item));
  }
  // The write replaces the layout, so a card left out would vanish from the page. If the draft
  // lists d1 and d2 and the items map only to d1, this fails naming d2, with the draft open but
  // unchanged. Items that are not yet in the draft layout are accepted, which is how a newly
  // created card gets placed.
  for (const json::Value& entry : pageLayout(*draft)) {
    std::string id = layoutCardID(entry);
    if (!id.empty() && placed.count(id) == 0) {
      return errorf("布局缺少已有卡片 %s；移除请先显式使用 live page remove-card", id);
    }
  }
  if (Error e = writeDraftLayout(client, pgId, std::move(layout))) return e;
  return releasePage(client, pgId);
}

Error liveRemoveCard(const liveAPIClient& client, const std::string& pgId, const std::string& cdId) {
  // The published page is read first, so a card that is not on it fails before any draft is
  // opened. The given ID must equal the "i" of a published layout entry.
  Result<json::Object> page = liveDo(client, "GET", "/api/page/" + pgId);
  if (!page) return errorf("读取正式页面失败: %w", page.error());
  bool onLayout = false;
  for (const json::Value& entry : pageLayout(*page)) {
    std::string id = layoutCardID(entry);
    if (!id.empty() && id == cdId) onLayout = true;
  }
  if (!onLayout) return errorf("页面 %s 的布局中不存在卡片 %s", pgId, cdId);

  if (Error e = liveEnterDraft(client, pgId)) return errorf("进入草稿态失败: %w", e);
  Result<json::Object> draft = fetchDraftPage(client, pgId);
  if (!draft) return draft.error();
  // The draft layout is searched by the draft copy's ID: for "c1" copied as "d1", the entries with
  // "d1" are dropped.
  std::string draftID = liveDraftCardID(*draft, cdId);
  json::Array kept;
  bool dropped = false;
  for (const json::Value& entry : pageLayout(*draft)) {
    if (layoutCardID(entry) == draftID) {
      dropped = true;
      continue;
    }
    // Entries that stay are copied whole, so members other than position and size survive, as do
    // entries without an ID.
    kept.push_back(entry);
  }
  // When the draft no longer lists the card there is nothing to write, and releasing the page
  // publishes that state.
  if (dropped) {
    if (Error e = writeDraftLayout(client, pgId, std::move(kept))) return e;
  }
  return releasePage(client, pgId);
}

Result<std::string> liveCardPgID(const liveAPIClient& client, const std::string& cdId) {
  Result<json::Object> card = liveDo(client, "GET", "/api/card/" + cdId);
  if (!card) return errorf("读取卡片失败: %w", card.error());
  std::string pgId = json::stringMember(*card, "pgId");
  // "P1_draft" becomes "P1", so callers can build either address from the result.
  if (isDraftPageID(pgId)) pgId.resize(pgId.size() - kDraftSuffix.size());
  // The ID comes from a reply and callers put it into request paths, so it is checked as a segment
  // first. An empty one means the card is on no page and is passed on.
  if (!pgId.empty()) {
    if (Error e = clifetch::checkPathSegment("卡片所在页面 pgId", pgId)) return e;
  }
  return pgId;
}

Result<liveDraftCard> liveFindDraftCard(const liveAPIClient& client, const std::string& pgId,
                                        const std::string& cdId) {
  // Both ways of finding a copy end here, so the ID is checked before a caller builds a path with
  // it.
  auto found = [](const std::string& id) -> Result<liveDraftCard> {
    if (Error e = clifetch::checkPathSegment("草稿卡片 cdId", id)) return e;
    return liveDraftCard{id, true};
  };
  Result<json::Object> card = liveDo(client, "GET", "/api/card/" + cdId);
  // A failed request is not an error at this point; the search goes on in the draft page, just as
  // it does for a card whose page is a published one.
  if (card && isDraftPageID(json::stringMember(*card, "pgId"))) return found(cdId);

  Result<json::Object> draft = fetchDraftPage(client, pgId);
  if (!draft) return draft.error();
  if (const json::Array* cards = listMember(&*draft, "cards")) {
    for (const json::Value& entry : *cards) {
      if (!entry.isObject()) continue;
      std::string id = json::stringMember(entry, "cdId");
      if (id.empty()) continue;
      // The first entry that matches in either way wins, even if a later one matches too.
      if (json::stringMember(entry, "originCdId") == cdId || id == cdId) return found(id);
    }
  }
  // Not finding a copy counts as success with found false. The caller decides: liveEnsureDraftCard
  // turns it into an error, liveDeleteCard goes on.
  return liveDraftCard{};
}

Result<std::string> liveEnsureDraftCard(const liveAPIClient& client, const std::string& pgId,
                                        const std::string& cdId) {
  if (pgId.empty()) return cdId;
  // The draft is entered before the lookup, which reads the copies from the draft page.
  if (Error e = liveEnterDraft(client, pgId)) return errorf("进入页面草稿态失败: %w", e);
  Result<liveDraftCard> draft = liveFindDraftCard(client, pgId, cdId);
  if (!draft) return draft.error();
  if (!draft->found) return errorf("草稿页中找不到卡片 %s 的草稿副本", cdId);
  return draft->cdId;
}

Error livePatchCardName(const liveAPIClient& client, const std::string& cdId, const std::string& name) {
  // The page decides the whole path: its ID opens the draft, leads to the copy that is renamed and
  // is released at the end.
  Result<std::string> pgId = liveCardPgID(client, cdId);
  if (!pgId) return pgId.error();
  Result<std::string> draftCard = liveEnsureDraftCard(client, *pgId, cdId);
  if (!draftCard) return draftCard.error();
  json::Object body;
  body.set("name", name);
  json::Value value(std::move(body));
  Result<json::Object> r = liveDo(client, "POST", "/api/card/" + *draftCard + "/modify-show-info", &value);
  if (!r) return errorf("修改卡片标题失败: %w", r.error());
  // For a card on no page liveEnsureDraftCard opened no draft, so there is nothing to release.
  if (pgId->empty()) return Error();
  return releasePage(client, *pgId);
}

Error liveDeleteCard(const liveAPIClient& client, const std::string& cdId) {
  Result<std::string> pgId = liveCardPgID(client, cdId);
  if (!pgId) return pgId.error();
  if (pgId->empty()) {
    // client.Do is called directly, so the reply is not parsed: an empty or non-JSON answer, which
    // liveDo would refuse, still counts as deleted.
    Result<std::string> r = client.Do("POST", "/api/oridel/card/" + cdId, "");
    if (!r) return errorf("删除卡片失败: %w", r.error());
    return Error();
  }
  // Entering and searching are done separately here because liveEnsureDraftCard would fail when no
  // copy is found.
  if (Error e = liveEnterDraft(client, *pgId)) return errorf("进入页面草稿态失败: %w", e);
  Result<liveDraftCard> draft = liveFindDraftCard(client, *pgId, cdId);
  if (!draft) return draft.error();
  // No draft copy found: nothing is deleted and the page is still released;
  // the command reports the card as deleted all the same.
  if (draft->found) {
    // The query names the draft page, escaped as a parameter value; the card ID goes into the path
    // as it is, having passed the segment check in liveFindDraftCard.
    std::string path = "/api/oridel/card/" + draft->cdId + "?pgId=" + strutil::queryEscape(liveDraftPageID(*pgId));
    Result<std::string> r = client.Do("POST", path, "");
    if (!r) return errorf("删除卡片失败: %w", r.error());
  }
  // Reached after a deletion and also when no copy was found, so the draft opened above is closed
  // in both cases.
  return releasePage(client, *pgId);
}

}  // namespace tv::live
