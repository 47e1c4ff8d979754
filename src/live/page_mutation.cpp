// Page rename, move and delete with their read-back checks.
#include "live/page_mutation.h"

#include <ostream>

#include "base/format.h"
#include "base/json/json_decode.h"
#include "base/unicode.h"
#include "bridge/clifetch/api_error.h"
#include "bridge/clifetch/pathseg.h"

namespace tv::live {

namespace {

// Renames, moves or deletes one page in a common order: check the arguments, find the page in a
// freshly read tree, read its detail, send one POST, then read again and compare. The tree lookup
// tells pages from directories, and the detail read before the write supplies the old values for
// the later comparison and the result line. Rename and move confirm through the page detail,
// delete through the tree. Rename and move end without a POST when the page is already as wanted,
// delete when it was not confirmed.
const char* const kPageDeleteNote =
    "页面删除是软删，页面连同卡片与权限一起进回收站；tarnvue 不提供恢复命令，需要恢复请人工登录 BI "
    "网页端，在回收站里找到该页面并还原";

// An absent "cards" list is no error and leaves CardCount at 0, so the count alone does not tell
// an empty page from a reply without the list.
Error decodePageDetail(const json::Value& v, pageSnapshot& out) {
  const json::Object* obj = nullptr;
  if (Error e = json::recordObject(v, "pageDetail", obj)) return e;
  std::optional<json::Array> cards;
  json::FieldReader r(obj, "pageDetail");
  r.str("pgId", out.PgID)
      .str("name", out.Name)
      .str("pgType", out.PgType)
      .str("parentDirId", out.ParentDirID)
      .array("cards", cards);
  if (r.error()) return r.error();
  if (!cards) return Error();
  // Each entry is decoded to check that it is a card record; its cdId is then dropped. One bad
  // entry fails the whole detail and is named by its index from 0, so the third is reported as
  // cards[2].
  for (size_t i = 0; i < cards->size(); ++i) {
    const json::Value& card = (*cards)[i];
    const json::Object* cardObj = nullptr;
    std::string cdId;
    Error e = json::recordObject(card, "pageCard", cardObj);
    if (!e) e = json::FieldReader(cardObj, "pageCard").str("cdId", cdId).error();
    if (e) return json::fieldError("pageDetail", "cards[" + std::to_string(i) + "]", e);
  }
  out.CardCount = static_cast<int64_t>(cards->size());
  return Error();
}

// Trimming serves the blank test alone: text with content comes back with its surrounding spaces.
std::string orUnknown(const std::string& s) { return trimText(s).empty() ? "(未知)" : s; }

}  // namespace

// The ID goes into the URL path as given, so the commands here run checkPathSegment on it before
// calling this.
Result<pageSnapshot> fetchPageSnapshot(const pageDirClient& client, std::string_view pgIdView) {
  std::string pgId(pgIdView);
  Result<std::string> reply = client.Do("GET", "/api/page/" + pgId, "");
  if (!reply) return errorf("获取页面 %s 详情失败（请确认 pgId 正确且当前账号有权限）: %w", pgId, reply.error());
  Result<RawResponse> raw = decodePageDirResponse(*reply);
  if (!raw) return errorf("获取页面 %s 详情失败: %w", pgId, raw.error());
  pageSnapshot snap;
  if (raw->has_value()) {
    if (Error e = decodePageDetail(**raw, snap)) {
      return errorf("解析页面 %s 详情失败: %w; raw=%s", pgId, e, trimText(*reply));
    }
  }
  // Without a response the snapshot still holds its defaults and fails here. A pgId or a name is
  // enough to pass; with a name alone, the requested ID is filled in below.
  if (snap.PgID.empty() && snap.Name.empty()) return errorf("页面 %s 详情为空，可能已被删除或当前账号无权限", pgId);
  if (snap.PgID.empty()) snap.PgID = pgId;
  return snap;
}

// The returned lookup points into root, so the caller must keep the tree alive while it uses Node,
// as runPageDelete does for the fallback name.
Result<pageDirLookup> requirePageNode(const pageDirNode& root, std::string_view pgId, std::string_view label) {
  std::optional<pageDirLookup> found = resolvePageDir(root, pgId);
  if (!found) {
    return errorf(
        "%s %s 不在当前账号的页面目录树中（pgId 拼写错误、页面已被删除，或当前账号无权限），可先用 tarnctl page "
        "tree 或 tarnctl page search <关键词> 确认",
        label, pgId);
  }
  if (!found->Node->IsPage) {
    return errorf("%s %s 是页面目录（%s）不是页面；目录的改名/移动/删除请用 tarnvue dir 子命令", label, pgId,
                  found->Node->Name);
  }
  return *found;
}

// Takes the path of the parent node found by ParentID. If that finds nothing, the last part is cut
// off the node's own path: "A / B / C" gives "A / B", and a path without a separator gives an
// empty string.
std::string pageDirParentPath(const pageDirNode& root, const std::optional<pageDirLookup>& lookup) {
  if (!lookup) return "";
  if (std::optional<pageDirLookup> parent = resolvePageDir(root, lookup->ParentID)) return parent->Path;
  size_t cut = lookup->Path.rfind(" / ");
  if (cut != std::string::npos && cut > 0) return lookup->Path.substr(0, cut);
  return "";
}

Error pageRenameReadbackError(std::string_view wanted, std::string_view before, std::string_view found) {
  // Truncated means a non-empty, strictly shorter beginning of the wanted name: "abcd" for
  // "abcdef" counts, "abXd" does not. If found is longer than wanted, substr yields the whole of
  // wanted and the comparison fails.
  bool truncated = !found.empty() && found != wanted && wanted.substr(0, found.size()) == found;
  if (!truncated) {
    return errorf("重命名请求已提交，但回读页面名称为 %q（期望 %q），请确认服务端实际状态", found, wanted);
  }
  // Counted in characters, since the byte length of a Chinese name would mislead the user about
  // the limit.
  size_t count = unicode::runeCount(found);
  // Renaming "abcd" to "abcdef" under a limit of four characters reads back "abcd": the write went
  // through, yet nothing changed, so the text must not claim a rename.
  if (found == before) {
    return errorf(
        "服务端把页面名称截断到 %d 个字符后与原名相同，页面名称实际没有变化: %q\n原名已经顶到长度上限，换个更短的新名称才能改动",
        count, found);
  }
  return errorf(
      "服务端把页面名称截断到 %d 个字符后才保存: %q\n页面已经改名（截断版本），不是没生效；如需完整名称请缩短后重新执行 rename",
      count, found);
}

Error runPageRename(std::ostream& out, const pageDirClient& client, std::string_view idArg,
                    std::string_view nameArg) {
  std::string pgId = trimText(idArg), name = trimText(nameArg);
  if (pgId.empty()) return Error::New("必须指定 pgId");
  if (name.empty()) return Error::New("必须通过 --name 指定非空的新名称");
  if (Error e = clifetch::checkPathSegment("pgId", pgId)) return e;

  Result<pageDirNode> tree = fetchPageDirTree(client);
  if (!tree) return tree.error();
  if (Result<pageDirLookup> node = requirePageNode(*tree, pgId, "页面"); !node) return node.error();
  Result<pageSnapshot> before = fetchPageSnapshot(client, pgId);
  if (!before) return before.error();
  // Compared with the trimmed name, which is also what gets sent. Equal names count as success, so
  // repeating a finished rename sends no second write.
  if (before->Name == name) {
    out << sprintf("✓ 页面 %s 名称已经是 %q，无需修改\n", pgId, name);
    return Error();
  }

  json::Object body;
  body.set("name", name);
  body.set("pgId", pgId);
  std::string renameBody = json::write(json::Value(std::move(body)));
  if (Result<RawResponse> sent = requestPageDir(client, "POST", "/api/page/rename", renameBody); !sent) {
    return errorf("重命名页面失败: %w", sent.error());
  }

  Result<pageSnapshot> after = fetchPageSnapshot(client, pgId);
  if (!after) return errorf("重命名请求已提交，但回读页面详情失败: %w", after.error());
  if (after->Name != name) return pageRenameReadbackError(name, before->Name, after->Name);
  // A rename must leave the page in its directory, so the parent read before the write is the
  // reference here.
  if (after->ParentDirID != before->ParentDirID) {
    return errorf("重命名请求已提交，但页面 %s 的父目录被改成了 %q（期望保持 %q），请确认服务端实际状态", pgId,
                  after->ParentDirID, before->ParentDirID);
  }
  out << sprintf("✓ 页面 %s 已从 %q 重命名为 %q\n", pgId, before->Name, after->Name);
  return Error();
}

Error runPageMove(std::ostream& out, const pageDirClient& client, std::string_view idArg,
                  std::string_view dirArg) {
  std::string pgId = trimText(idArg), target = trimText(dirArg);
  if (pgId.empty()) return Error::New("必须指定 pgId");
  if (target.empty()) {
    return Error::New(
        "必须通过 --parent-dir 指定目标目录 dirId（根目录也有真实 id，不能用空串）\n"
        "可执行: tarnctl page tree --type dir 查看有效目录 id");
  }
  if (Error e = clifetch::checkPathSegment("pgId", pgId)) return e;

  Result<pageDirNode> tree = fetchPageDirTree(client);
  if (!tree) return tree.error();
  if (Result<pageDirLookup> node = requirePageNode(*tree, pgId, "页面"); !node) return node.error();
  // The target must be a directory of the same tree, which rejects a page ID or an unknown ID
  // before anything is written.
  Result<pageDirLookup> targetDir = requirePageDir(*tree, target, "目标目录");
  if (!targetDir) return targetDir.error();
  Result<pageSnapshot> before = fetchPageSnapshot(client, pgId);
  if (!before) return before.error();
  // Uses the parent from the page detail, the same source as the check after the write, so both
  // comparisons rest on the same field.
  if (before->ParentDirID == target) {
    out << sprintf("✓ 页面 %s (%s) 已在目录 %s 下，无需移动\n", pgId, before->Name, target);
    return Error();
  }

  json::Object body;
  body.set("parentDirId", target);
  std::string moveBody = json::write(json::Value(std::move(body)));
  if (Result<RawResponse> sent = requestPageDir(client, "POST", "/api/page/" + pgId + "/move", moveBody); !sent) {
    return errorf("移动页面失败: %w", sent.error());
  }

  Result<pageSnapshot> after = fetchPageSnapshot(client, pgId);
  if (!after) return errorf("移动请求已提交，但回读页面详情失败: %w", after.error());
  if (after->ParentDirID != target) {
    return errorf("移动请求已提交，但回读 parentDirId 仍是 %q（期望 %q），请确认服务端实际状态", after->ParentDirID,
                  target);
  }
  // The counterpart of the parent check in rename: a move may change the directory and nothing
  // else.
  if (after->Name != before->Name) {
    return errorf("移动请求已提交，但页面 %s 的名称被改成了 %q（期望保持 %q），请确认服务端实际状态", pgId,
                  after->Name, before->Name);
  }
  out << sprintf("✓ 页面 %s (%s) 已从目录 %s 移动到 %s\n", pgId, after->Name, orUnknown(before->ParentDirID), target)
      << sprintf("  目标目录路径: %s\n", targetDir->Path);
  return Error();
}

Error runPageDelete(std::ostream& out, const pageDirClient& client, std::string_view idArg, bool yes, bool force) {
  std::string pgId = trimText(idArg);
  if (pgId.empty()) return Error::New("必须指定 pgId");
  if (Error e = clifetch::checkPathSegment("pgId", pgId)) return e;

  Result<pageDirNode> tree = fetchPageDirTree(client);
  if (!tree) return tree.error();
  Result<pageDirLookup> node = requirePageNode(*tree, pgId, "页面");
  if (!node) return node.error();
  Result<pageSnapshot> detail = fetchPageSnapshot(client, pgId);
  if (!detail) return detail.error();
  // The detail may come without a name, as a pgId alone satisfies fetchPageSnapshot; the tree's
  // name then stands in for the preview and the result line.
  const std::string name = detail->Name.empty() ? node->Node->Name : detail->Name;
  const int64_t cards = detail->CardCount;

  out << sprintf("即将删除页面: %s\n", name) << sprintf("  pgId: %s\n", pgId)
      << sprintf("  页面类型: %s\n", orUnknown(detail->PgType))
      << sprintf("  目录路径: %s\n", orUnknown(pageDirParentPath(*tree, *node))) << sprintf("  卡片数: %d\n", cards);
  // This warns without stopping: with --yes but no --force the request is still sent, and a
  // refusal is explained by translatePageDeleteError.
  if (cards > 0 && !force) {
    out << sprintf("警告: 页面上还有 %d 张卡片，服务端会拒绝删除；连同卡片一起删除需要追加 --force\n", cards);
  }
  // The preview has been printed by now and no write sent; returning an error makes an unconfirmed
  // run end as a failure.
  if (!yes) {
    out << sprintf("警告: %s\n", kPageDeleteNote) << "确认无误请重跑并加上 --yes\n";
    return Error::New("操作已取消");
  }

  std::string path = "/api/oridel/page/" + pgId + (force ? "?force=true" : "");
  if (Result<RawResponse> sent = requestPageDir(client, "POST", path, ""); !sent) {
    return translatePageDeleteError(sent.error(), cards);
  }

  // An accepted POST is not taken as proof. The tree is read anew, because the first one predates
  // the delete and still holds the page.
  Result<pageDirNode> after = fetchPageDirTree(client);
  if (!after) return errorf("删除请求已提交，但回读页面目录树失败: %w", after.error());
  if (resolvePageDir(*after, pgId)) {
    return errorf("删除请求已提交，但回读时页面 %s 仍在页面目录树中，请确认服务端实际状态", pgId);
  }
  out << sprintf("✓ 页面 %s (%s) 已删除\n", name, pgId) << sprintf("  %s\n", kPageDeleteNote);
  return Error();
}

// The card count is the one read before the delete. If it was 0 but the server still reports
// cards, the message leaves the number out rather than naming 0.
Error translatePageDeleteError(const Error& err, int64_t cards) {
  if (!err) return Error();
  if (isPageDeleteCardBlocked(err)) {
    if (cards > 0) {
      return errorf("页面上还有 %d 张卡片，确认连同卡片一起删除请追加 --force（原始报错: %v）", cards, err);
    }
    return errorf("页面上还有卡片，确认连同卡片一起删除请追加 --force（原始报错: %v）", err);
  }
  return errorf(
      "删除页面失败: %w\n若报错提示页面被 Quillon/门户等资源引用，或页面属于概览页之类的特殊页面，服务端会硬阻断，--force "
      "也绕不过；请先在 BI 网页端解除引用，或改用对应入口删除",
      err);
}

bool isPageDeleteCardBlocked(const Error& err) {
  if (!err) return false;
  // Either sign is enough, so a refusal that carries the message under another status is still
  // recognised.
  return clifetch::HasBusinessStatus(err, {1004}) || err.message().find("无法删除包含卡片的页面") != std::string::npos;
}

}  // namespace tv::live
