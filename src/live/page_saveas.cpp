// Page save-as with the release of the copy and its read-back.
#include "live/page_saveas.h"

#include "base/format.h"
#include "base/json/json_decode.h"
#include "base/strutil.h"
#include "bridge/clifetch/not_found.h"
#include "bridge/clifetch/pathseg.h"
#include "live/page_dir.h"

namespace tv::live {

namespace {

// Copies a page on the server, releases the copy and judges from a read-back whether it is live.
// The source is read first, which checks its ID and yields the card IDs that the copy is later
// compared with. A release answered with not found is ambiguous, so the copy's draft is probed and
// the read-back becomes mandatory; after a normal release, a failed read-back is merely a warning.
// Card count differences and leftover source IDs are reported as warnings in the result.
Error decodeSaveAsPage(const json::Value& v, saveAsPageSnapshot& out) {
  const json::Object* obj = nullptr;
  if (Error e = json::recordObject(v, "pageReply", obj)) return e;
  std::optional<json::Object> response;
  if (Error e = json::FieldReader(obj, "pageReply").object("response", response).error()) return e;
  // No error yet: PgID stays empty, and fetchSaveAsPageSnapshot rejects the reply for that.
  if (!response) return Error();
  std::optional<json::Array> cards;
  json::FieldReader r(*response, "pageReply.response");
  r.str("pgId", out.PgID).str("name", out.Name).array("cards", cards);
  if (r.error()) return r.error();
  if (!cards) return Error();
  for (size_t i = 0; i < cards->size(); ++i) {
    const json::Object* card = nullptr;
    std::string cdId;
    Error e = json::recordObject((*cards)[i], "pageCard", card);
    if (!e) e = json::FieldReader(card, "pageCard").str("cdId", cdId).error();
    if (e) return json::fieldError("pageReply.response", "cards[" + std::to_string(i) + "]", e);
    // Entries without a cdId are skipped, so three cards of which one has no ID count as two.
    // Source and copy are counted the same way, which keeps the comparison fair.
    if (!cdId.empty()) out.CardIDs.push_back(cdId);
  }
  return Error();
}

}  // namespace

Result<saveAsPageSnapshot> fetchSaveAsPageSnapshot(const descriptionAPIClient& client, std::string_view pgIdView) {
  std::string pgId(pgIdView);
  if (Error e = clifetch::checkPathSegment("pgId", pgId)) return e;
  Result<std::string> reply = client.Do("GET", "/api/page/" + pgId, "");
  if (!reply) return reply.error();
  saveAsPageSnapshot snap;
  Result<json::Value> parsed = json::parse(*reply);
  Error err = parsed ? decodeSaveAsPage(*parsed, snap) : parsed.error();
  if (err) return errorf("decode page %s response: %w", pgId, err);
  if (snap.PgID.empty()) return errorf("page %s response did not contain pgId", pgId);
  // The unparsed text is kept because residualSourceCardIDs searches all of it, beyond the fields
  // decoded here.
  snap.Raw = *reply;
  return snap;
}

Result<std::string> parseSaveAsNewPageID(std::string_view reply) {
  Result<json::Value> parsed = json::parse(reply);
  const json::Object* obj = nullptr;
  Error err = parsed ? json::recordObject(*parsed, "saveAsResponse", obj) : parsed.error();
  if (err) return errorf("decode save-as response: %w", err);
  const json::Value* response = obj != nullptr ? obj->find("response") : nullptr;
  // Both {"response":{"pgId":"p2"}} and {"pgId":"p2"} give p2; a null response also falls back to
  // the whole reply. The reference points into parsed, which must stay alive until the ID is read.
  const json::Value& payload = response != nullptr && !response->isNull() ? *response : *parsed;
  std::string pgId;
  const json::Object* page = nullptr;
  err = json::recordObject(payload, "saveAsPage", page);
  if (!err) err = json::FieldReader(page, "saveAsPage").str("pgId", pgId).error();
  if (err) return errorf("decode save-as page payload: %w (raw: %s)", err, reply);
  if (pgId.empty()) return errorf("save-as 响应中没有新页面 pgId: %s", reply);
  return pgId;
}

// The outcome is inverted: a successful GET is the failure, since an existing draft means the copy
// is still unreleased. Not found is the good answer, and any other error leaves the question open
// and so fails too.
Error confirmNoDraftSupport(const descriptionAPIClient& client, std::string_view newPgIdView) {
  std::string newPgId(newPgIdView);
  Result<std::string> draft = client.Do("GET", "/api/page/" + newPgId + "_draft", "");
  if (draft) {
    return errorf(
        "release 接口返回 404，但副本草稿 %s_draft 仍存在：当前 BI 支持页面草稿态，副本尚未发布。请检查 "
        "/api/page/{pgId}/release 的权限或路由，或在 BI 打开副本页面手动发布",
        newPgId);
  }
  if (clifetch::isResourceNotFoundError(draft.error())) return Error();
  return errorf("release 接口返回 404 且探测副本草稿状态失败，无法确认副本已生效: %w；请在 BI 确认副本 %s 是否已发布",
                draft.error(), newPgId);
}

std::vector<std::string> residualSourceCardIDs(std::string_view raw, const std::vector<std::string>& ids) {
  std::vector<std::string> found;
  for (const auto& id : ids) {
    // An empty ID would be found in every text, hence the test before the search.
    if (!id.empty() && raw.find(id) != std::string_view::npos) found.push_back(id);
  }
  return found;
}

Result<pageSaveAsResult> runPageSaveAs(const descriptionAPIClient& client, std::string_view sourceView,
                                       std::string_view name, std::string_view parentDir) {
  std::string source(sourceView);
  Result<saveAsPageSnapshot> src = fetchSaveAsPageSnapshot(client, source);
  // This read also runs checkPathSegment on the source ID, which the save-as path below relies on.
  if (!src) return errorf("读取源页面失败: %w", src.error());

  json::Object body;
  body.set("name", name);
  std::string target = trimText(parentDir);
  // A blank parent is left out of the body instead of being sent as an empty string.
  if (!target.empty()) body.set("parentDirId", target);
  Result<std::string> reply = client.Do("POST", "/api/page/" + source + "/save-as", json::write(json::Value(std::move(body))));
  if (!reply) return errorf("页面另存为失败: %w", reply.error());

  Result<std::string> newID = parseSaveAsNewPageID(*reply);
  if (!newID) return newID.error();
  const std::string copy = *newID;
  // Going on with the source's own ID would release the source page and then compare it with
  // itself.
  if (copy == source) return errorf("save-as 返回的页面 ID 与源页面相同 (%s)，响应异常: %s", source, *reply);
  // The ID comes from the server's reply and is about to become part of the release, draft and
  // read paths. The copy may exist by now, so the message sends the user to look for it.
  if (Error e = clifetch::checkPathSegment("新页面 pgId", copy)) {
    return errorf("副本可能已创建，但 save-as 返回的新页面 pgId 不能用于后续请求: %w；请在 BI 确认副本并手动发布", e);
  }

  pageSaveAsResult result;
  result.SourcePgID = src->PgID;
  result.SourceName = src->Name;
  result.SourceCards = static_cast<int64_t>(src->CardIDs.size());
  result.NewPgID = copy;
  result.NewName = std::string(name);
  result.RawResponse = *reply;

  Result<std::string> release = client.Do("POST", "/api/page/" + copy + "/release", "{}");
  bool releaseNotFound = false;
  if (release) {
    result.Released = true;
  } else if (!clifetch::isResourceNotFoundError(release.error())) {
    return errorf("副本已创建 (%s) 但发布失败: %w；可在 BI 页面编辑态手动点击发布", copy, release.error());
  } else {
    releaseNotFound = true;
    if (Error e = confirmNoDraftSupport(client, copy)) return e;
  }

  Result<saveAsPageSnapshot> copied = fetchSaveAsPageSnapshot(client, copy);
  if (!copied) {
    // The release succeeded, so the copy counts as done; NewCards stays 0 and the warning tells
    // why. After a release that was not found, the read-back is the remaining evidence, and its
    // failure is an error.
    if (!releaseNotFound) {
      result.Warnings.push_back(sprintf("副本回读失败，无法核对卡片数量: %v", copied.error()));
      return result;
    }
    return errorf(
        "release 接口返回 404 且副本 (%s) 回读失败，无法确认副本已生效（可能仍处于草稿态）: %w；请在 BI "
        "打开副本页面确认并手动发布",
        copy, copied.error());
  }
  result.NewCards = static_cast<int64_t>(copied->CardIDs.size());
  if (releaseNotFound) {
    // Five source cards against none in the copy point to an unreleased draft. A source without
    // cards proves nothing either way and passes.
    if (result.SourceCards > 0 && result.NewCards == 0) {
      return errorf(
          "release 接口返回 404 且副本 (%s) 线上无卡片：副本很可能仍停留在草稿态。请检查 /api/page/{pgId}/release "
          "的权限或路由，或在 BI 打开副本页面手动发布",
          copy);
    }
    // Set after both the draft probe and the read-back have passed; Released stays false in this
    // case.
    result.LegacyRelease = true;
  }
  // Fewer cards, say 4 against 5, give a warning and not an error, because the copy exists and its
  // ID must still reach the caller.
  if (result.NewCards < result.SourceCards) {
    result.Warnings.push_back(sprintf("副本卡片数 (%d) 少于源页面 (%d)：请核对副本内容", result.NewCards, result.SourceCards));
  }
  std::vector<std::string> residual = residualSourceCardIDs(copied->Raw, src->CardIDs);
  if (!residual.empty()) {
    result.Warnings.push_back("副本中仍残留对源页面卡片 ID 的引用（联动/下钻可能仍指向原页）: " +
                              strutil::join(residual, ", "));
  }
  return result;
}

}  // namespace tv::live
