// The page tree, its reply envelope and lookups, and the four directory
// commands with their read-back confirmation.
#include "live/page_dir.h"

#include <ostream>

#include "base/format.h"
#include "base/json/json_decode.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "bridge/clifetch/pathseg.h"

namespace tv::live {

namespace {

// Creates, renames, moves and deletes page directories through a client's HTTP-style calls, and
// reports success only after the server's tree shows the change. Each command trims its arguments,
// fetches the tree, checks the request against it, posts, then fetches the tree again and
// compares. Replies pass through decodePageDirResponse, which separates a server-side refusal from
// a usable response. Lookups hold pointers into the tree they came from, so that tree must stay
// alive while they are used. Commands keep no state between calls, and a rename or move that would
// change nothing ends before the post.
const char* const kDirDeleteNote = "目录删除是物理删除，不进回收站，不可恢复（与页面删除不同，页面删除会进回收站）";
// One allowance shared by directories and pages together, not one for each.
constexpr size_t kMaxListedChildren = 20;

// The walk of resolvePageDir: `segments` are the names above `node`,
// `listedBy` the ID of the node whose contents hold it.
bool findNode(const pageDirNode& node, std::vector<std::string>& segments, const std::string& listedBy,
              const std::string& id, pageDirLookup& found) {
  // The name is pushed before the test so that the path includes the node itself; each exit pops
  // it again, leaving the list as the caller had it for the next sibling.
  segments.push_back(node.Name);
  // A depth-first search in listing order: if an ID occurs twice, the first one met wins. The
  // match is exact, and only the wanted ID has been trimmed.
  if (node.ID == id) {
    // Points into the tree that was passed in, not to a copy.
    found.Node = &node;
    found.Path = strutil::join(segments, " / ");
    found.ParentID = trimText(node.ParentDirID);
    // The node's own parentDirId comes first. A node listed under "d1" without one gets "d1"; the
    // root is listed by nobody, so its parent may stay empty.
    if (found.ParentID.empty()) found.ParentID = listedBy;
    segments.pop_back();
    return true;
  }
  for (const auto& child : node.Contents) {
    if (findNode(child, segments, node.ID, id, found)) {
      segments.pop_back();
      return true;
    }
  }
  segments.pop_back();
  return false;
}

}  // namespace

// Returns an owned string, so the result does not depend on the text behind the view.
std::string trimText(std::string_view s) { return std::string(unicode::trimSpace(s)); }

// Recursive through "contents", whose entries are nodes decoded by this same function, so one call
// builds the whole tree. `out` is not reset first; pass a fresh node.
Error decodeJSON(const json::Value& v, pageDirNode& out) {
  const json::Object* obj = nullptr;
  if (Error e = json::recordObject(v, "pageDirNode", obj)) return e;
  json::FieldReader r(obj, "pageDirNode");
  r.str("id", out.ID)
      .str("name", out.Name)
      .str("parentDirId", out.ParentDirID)
      .boolean("isPage", out.IsPage)
      .recordList("contents", out.Contents);
  return r.error();
}

// Decodes the reply envelope and decides whether it means success. The verdict follows a fixed
// order: an error object with a message, then a non-empty result, then status and message. A reply
// with none of these succeeds, possibly without a response value, so callers that need one must
// test for it.
Result<RawResponse> decodePageDirResponse(std::string_view body) {
  std::string trimmed = trimText(body);
  if (trimmed.empty()) return Error::New("服务端返回空响应");
  Result<json::Value> parsed = json::parse(trimmed);
  if (!parsed) return errorf("响应不是合法 JSON: %w; raw=%s", parsed.error(), trimmed);

  std::string result, message;
  int64_t status = 0;
  RawResponse response;
  std::optional<json::Object> errorObj;
  const json::Object* obj = nullptr;
  // `err` is carried through both readers, so a wrong shape in the envelope or in its error object
  // ends in the one message below with the raw text attached.
  Error err = json::recordObject(*parsed, "pageDirResponse", obj);
  if (!err) {
    json::FieldReader r(obj, "pageDirResponse");
    r.str("result", result)
        .keptValue("response", response)
        .integer("status", status)
        .str("message", message)
        .object("error", errorObj);
    err = r.error();
  }
  int64_t errorStatus = 0;
  std::string errorMessage;
  if (!err && errorObj) {
    json::FieldReader r(*errorObj, "pageDirResponse.error");
    r.integer("status", errorStatus).str("message", errorMessage);
    err = r.error();
  }
  if (err) return errorf("响应不是合法 JSON: %w; raw=%s", err, trimmed);

  // The error object decides only when its message is not blank; {"error": {"status": 7}} alone
  // falls through to the checks below.
  if (errorObj && !trimText(errorMessage).empty()) {
    return errorf("服务端返回错误: %s (status=%d)", errorMessage, errorStatus);
  }
  std::string msg = trimText(message);
  // A given result outranks status and message: "ok" with status 5 is a success, while "fail"
  // without a message is reported as "result=fail".
  if (!result.empty()) {
    if (result == "ok") return response;
    return errorf("服务端返回失败: %s", msg.empty() ? "result=" + result : msg);
  }
  // Without a result, a non-zero status or any message is taken as failure.
  if (status != 0 || !msg.empty()) return errorf("服务端返回失败: %s (status=%d)", msg, status);
  return response;
}

// One round trip with its envelope decoded. Rename, move and delete use it and look only at
// success or failure; create makes the two calls itself because its error messages quote the raw
// reply.
Result<RawResponse> requestPageDir(const pageDirClient& client, const std::string& method, const std::string& path,
                                   const std::string& body) {
  Result<std::string> reply = client.Do(method, path, body);
  if (!reply) return reply.error();
  return decodePageDirResponse(*reply);
}

Result<pageDirNode> fetchPageDirTree(const pageDirClient& client) {
  Result<std::string> body = client.Do("GET", "/api/page-v3", "");
  if (!body) return errorf("获取页面目录树失败: %w", body.error());
  Result<RawResponse> raw = decodePageDirResponse(*body);
  if (!raw) return errorf("获取页面目录树失败: %w", raw.error());
  // decodePageDirResponse accepts a reply without a response, but here the response is the tree,
  // so its absence is an error.
  if (!raw->has_value()) return errorf("获取页面目录树失败: 响应缺少 response 字段; raw=%s", trimText(*body));
  pageDirNode root;
  if (Error e = decodeJSON(**raw, root)) return errorf("解析页面目录树失败: %w", e);
  // The root's ID is what resolvePageDir compares with to set IsRoot, and the commands refuse to
  // rename, move or delete the root on that flag.
  if (root.ID.empty()) return Error::New("页面目录树缺少根目录 id");
  return root;
}

// Looks an ID up and gives its node, display path and parent. The result points into `root`, which
// must outlive it.
std::optional<pageDirLookup> resolvePageDir(const pageDirNode& root, std::string_view id) {
  std::string want = trimText(id);
  // A blank ID would otherwise match a node whose own ID is empty.
  if (want.empty()) return std::nullopt;
  std::vector<std::string> segments;
  pageDirLookup found;
  if (!findNode(root, segments, "", want, found)) return std::nullopt;
  // "Root" means the node the search began at, so a lookup in a subtree sets the flag for that
  // subtree's top.
  found.IsRoot = found.Node->ID == root.ID;
  return found;
}

// Wraps resolvePageDir for commands that need a directory: an unknown ID and a page each get their
// own message, and `label` says which argument was at fault.
Result<pageDirLookup> requirePageDir(const pageDirNode& root, std::string_view id, std::string_view label) {
  std::optional<pageDirLookup> found = resolvePageDir(root, id);
  if (!found) return errorf("%s %s 不存在，请先用 tarnctl page tree --type dir 查看目录树", label, id);
  if (found->Node->IsPage) return errorf("%s %s 是页面（%s）不是目录", label, id, found->Node->Name);
  return *found;
}

// True also when both IDs are the same and exist, so a directory counts as inside itself.
// Otherwise the second search starts at the ancestor's node and sees only what lies below it.
bool pageDirSubtreeContains(const pageDirNode& root, std::string_view ancestor, std::string_view id) {
  if (ancestor == id) return resolvePageDir(root, id).has_value();
  std::optional<pageDirLookup> top = resolvePageDir(root, ancestor);
  if (!top) return false;
  return resolvePageDir(*top->Node, id).has_value();
}

// Both values are sent whatever the command changes, because the server wants name and parentDirId
// together. Rename therefore passes the current parent, and move the current name.
std::string marshalPageDirBody(std::string_view name, std::string_view parentDirId) {
  json::Object body;
  body.set("dirType", "PAGE");
  body.set("name", name);
  body.set("parentDirId", parentDirId);
  return json::write(json::Value(std::move(body)));
}

// Directories are listed before pages until 20 lines are used. With 15 directories and 10 pages it
// shows all 15 and 5 pages, then a line saying that 5 more are left out.
std::string formatPageDirChildren(const std::vector<const pageDirNode*>& dirs,
                                  const std::vector<const pageDirNode*>& pages) {
  std::vector<std::string> lines;
  for (const pageDirNode* d : dirs) {
    if (lines.size() < kMaxListedChildren) lines.push_back(sprintf("  [目录] %s (%s)", d->Name, d->ID));
  }
  for (const pageDirNode* p : pages) {
    if (lines.size() < kMaxListedChildren) lines.push_back(sprintf("  [页面] %s (%s)", p->Name, p->ID));
  }
  size_t total = dirs.size() + pages.size();
  if (total > kMaxListedChildren) lines.push_back(sprintf("  ... 其余 %d 项未列出", total - kMaxListedChildren));
  return strutil::join(lines, "\n");
}

Error runPageDirCreate(std::ostream& out, const pageDirClient& client, std::string_view nameArg,
                       std::string_view parentArg) {
  std::string name = trimText(nameArg), parent = trimText(parentArg);
  if (name.empty()) return Error::New("必须通过 --name 指定非空的目录名称");
  if (parent.empty()) return Error::New("必须通过 --parent 指定父目录 dirId（根目录也有真实 id，不能用空串）");

  Result<pageDirNode> tree = fetchPageDirTree(client);
  if (!tree) return tree.error();
  // Checking the parent first means that an unknown ID, or the ID of a page, is refused before
  // anything is posted.
  Result<pageDirLookup> parentDir = requirePageDir(*tree, parent, "父目录");
  if (!parentDir) return parentDir.error();

  Result<std::string> reply = client.Do("POST", "/api/directory", marshalPageDirBody(name, parent));
  if (!reply) return errorf("创建页面目录失败: %w", reply.error());
  Result<RawResponse> raw = decodePageDirResponse(*reply);
  if (!raw) return errorf("创建页面目录失败: %w", raw.error());
  std::string newID;
  if (raw->has_value()) {
    std::string dirID, id;
    const json::Object* obj = nullptr;
    Error e = json::recordObject(**raw, "createDirResponse", obj);
    if (!e) {
      json::FieldReader r(obj, "createDirResponse");
      // The new ID may arrive as dirId or as id; dirId is preferred and id is used only when the
      // first is blank.
      r.str("dirId", dirID).str("id", id);
      e = r.error();
    }
    if (e) return errorf("解析创建目录响应失败: %w; raw=%s", e, trimText(*reply));
    newID = trimText(dirID);
    if (newID.empty()) newID = trimText(id);
  }
  // Without an ID the new directory cannot be found in the tree, so nothing could be confirmed.
  if (newID.empty()) return errorf("创建目录响应缺少 dirId: %s", trimText(*reply));

  // The post has gone through by now, so failures from here on say that the directory was created
  // or the request submitted, and do not suggest that nothing happened.
  Result<pageDirNode> after = fetchPageDirTree(client);
  if (!after) return errorf("目录已创建 (%s)，但回读目录树失败: %w", newID, after.error());
  std::optional<pageDirLookup> created = resolvePageDir(*after, newID);
  if (!created) return errorf("创建请求已提交，但回读时目录 %s 不在目录树中", newID);
  if (created->Node->IsPage) return errorf("创建请求已提交，但回读时 %s 是页面不是目录", newID);
  // The accepted request is not proof enough: parent and name are both compared with what was
  // asked for.
  if (created->ParentID != parent) return errorf("创建请求已提交，但回读父目录为 %q，期望 %q", created->ParentID, parent);
  if (created->Node->Name != name) return errorf("创建请求已提交，但回读名称为 %q，期望 %q", created->Node->Name, name);

  out << sprintf("✓ 页面目录 %q 创建成功\n", name) << sprintf("  dirId: %s\n", newID)
      << sprintf("  父目录: %s (%s)\n", parentDir->Path, parent) << sprintf("  路径: %s\n", created->Path)
      << sprintf("  可直接用于: tarnvue publish <项目目录> --page-parent-dir %s\n", newID);
  return Error();
}

Error runPageDirRename(std::ostream& out, const pageDirClient& client, std::string_view idArg,
                       std::string_view nameArg) {
  std::string dirId = trimText(idArg), name = trimText(nameArg);
  if (dirId.empty()) return Error::New("必须指定 dirId");
  if (name.empty()) return Error::New("必须通过 --name 指定非空的新名称");
  // The ID becomes part of the request path below, so it must pass as a single segment. Create
  // needs no such check, as its IDs travel in the JSON body.
  if (Error e = clifetch::checkPathSegment("dirId", dirId)) return e;

  Result<pageDirNode> tree = fetchPageDirTree(client);
  if (!tree) return tree.error();
  Result<pageDirLookup> dir = requirePageDir(*tree, dirId, "目录");
  if (!dir) return dir.error();
  if (dir->IsRoot) return errorf("根目录 %s 不可重命名", dirId);
  // The parent must be sent along with the new name; posting an empty one could change where the
  // directory sits.
  if (dir->ParentID.empty()) {
    return errorf("目录 %s 的 parentDirId 为空，无法安全重命名（服务端要求 name 与 parentDirId 同时提交）", dirId);
  }
  const std::string oldName = dir->Node->Name;
  const std::string parent = dir->ParentID;
  // Nothing to change counts as success, and no request is sent.
  if (oldName == name) {
    out << sprintf("✓ 页面目录 %s 名称已经是 %q，无需修改\n", dirId, name);
    return Error();
  }

  std::string path = "/api/oriput/directory/" + dirId;
  if (Result<RawResponse> sent = requestPageDir(client, "POST", path, marshalPageDirBody(name, parent)); !sent) {
    return errorf("重命名页面目录失败: %w", sent.error());
  }

  Result<pageDirNode> after = fetchPageDirTree(client);
  if (!after) return errorf("重命名请求已提交，但回读目录树失败: %w", after.error());
  std::optional<pageDirLookup> now = resolvePageDir(*after, dirId);
  if (!now) return errorf("重命名请求已提交，但回读时目录 %s 不存在", dirId);
  if (now->Node->Name != name) return errorf("重命名请求已提交，但回读名称为 %q，期望 %q", now->Node->Name, name);
  // The request resent the parent as well as the name, so the read-back also makes sure that the
  // directory did not move.
  if (now->ParentID != parent) {
    return errorf("重命名请求已提交，但目录 %s 的父目录被改成了 %q（期望保持 %q）", dirId, now->ParentID, parent);
  }

  out << sprintf("✓ 页面目录 %s 已从 %q 重命名为 %q\n", dirId, oldName, name) << sprintf("  父目录未变: %s\n", parent)
      << sprintf("  路径: %s\n", now->Path);
  return Error();
}

Error runPageDirMove(std::ostream& out, const pageDirClient& client, std::string_view idArg,
                     std::string_view parentArg) {
  std::string dirId = trimText(idArg), target = trimText(parentArg);
  if (dirId.empty()) return Error::New("必须指定 dirId");
  if (target.empty()) return Error::New("必须通过 --parent 指定新父目录 dirId（根目录也有真实 id，不能用空串）");
  if (Error e = clifetch::checkPathSegment("dirId", dirId)) return e;

  Result<pageDirNode> tree = fetchPageDirTree(client);
  if (!tree) return tree.error();
  Result<pageDirLookup> dir = requirePageDir(*tree, dirId, "目录");
  if (!dir) return dir.error();
  if (dir->IsRoot) return errorf("根目录 %s 不可移动", dirId);
  Result<pageDirLookup> targetDir = requirePageDir(*tree, target, "目标父目录");
  if (!targetDir) return targetDir.error();

  const std::string name = dir->Node->Name;
  // In a tree A > B > C, moving A under C is refused because A's subtree contains C; moving C
  // under A is allowed. The target being the directory itself is caught by the same test and only
  // gets a different message.
  if (pageDirSubtreeContains(*tree, dirId, target)) {
    if (dirId == target) return errorf("不能把目录 %s 移动到它自己下面（会成环）", dirId);
    return errorf("不能把目录 %s (%s) 移动到它的后代目录 %s (%s) 下（会成环）", dirId, name, target,
                  targetDir->Node->Name);
  }
  // The request must carry the name too, and an empty one could wipe or spoil it.
  if (name.empty()) {
    return errorf("目录 %s 的名称为空，无法安全移动（服务端要求 name 与 parentDirId 同时提交）", dirId);
  }
  const std::string oldParent = dir->ParentID;
  // Tested after the cycle check, so only a valid target can end as "already there". The parent
  // may be the one found by listing when the node gives none itself.
  if (oldParent == target) {
    out << sprintf("✓ 页面目录 %s (%s) 已在目录 %s 下，无需移动\n", dirId, name, target);
    return Error();
  }

  std::string path = "/api/oriput/directory/" + dirId;
  if (Result<RawResponse> sent = requestPageDir(client, "POST", path, marshalPageDirBody(name, target)); !sent) {
    return errorf("移动页面目录失败: %w", sent.error());
  }

  Result<pageDirNode> after = fetchPageDirTree(client);
  if (!after) return errorf("移动请求已提交，但回读目录树失败: %w", after.error());
  std::optional<pageDirLookup> now = resolvePageDir(*after, dirId);
  if (!now) return errorf("移动请求已提交，但回读时目录 %s 不存在", dirId);
  if (now->ParentID != target) return errorf("移动请求已提交，但回读父目录为 %q，期望 %q", now->ParentID, target);
  // The name was resent unchanged, so a difference here means the move altered more than the
  // parent.
  if (now->Node->Name != name) {
    return errorf("移动请求已提交，但目录 %s 的名称被改成了 %q（期望保持 %q）", dirId, now->Node->Name, name);
  }

  out << sprintf("✓ 页面目录 %s (%s) 已从 %s 移动到 %s 下\n", dirId, name, oldParent, target)
      << sprintf("  路径: %s\n", now->Path);
  return Error();
}

Error runPageDirDelete(std::ostream& out, const pageDirClient& client, std::string_view idArg, bool yes) {
  std::string dirId = trimText(idArg);
  if (dirId.empty()) return Error::New("必须指定 dirId");
  if (Error e = clifetch::checkPathSegment("dirId", dirId)) return e;

  Result<pageDirNode> tree = fetchPageDirTree(client);
  if (!tree) return tree.error();
  Result<pageDirLookup> dir = requirePageDir(*tree, dirId, "目录");
  if (!dir) return dir.error();
  if (dir->IsRoot) return errorf("根目录 %s 不可删除", dirId);

  const pageDirNode& node = *dir->Node;
  std::vector<const pageDirNode*> dirs, pages;
  // Only direct children are sorted and counted; one of either kind is enough to refuse, so deeper
  // levels need no walk.
  for (const auto& child : node.Contents) (child.IsPage ? pages : dirs).push_back(&child);
  if (!dirs.empty() || !pages.empty()) {
    return errorf("目录 %s (%s) 非空，含 %d 个子目录、%d 个页面:\n%s\n请先手动清空或移走这些内容（本命令不提供级联删除）",
                  dirId, node.Name, dirs.size(), pages.size(), formatPageDirChildren(dirs, pages));
  }
  const std::string name = node.Name;

  // The preview comes after all the checks, so it describes a directory that exists, is not the
  // root and is empty. It returns an error so that a run without --yes is not taken for a
  // completed deletion.
  if (!yes) {
    out << sprintf("即将删除页面目录: %s\n", name) << sprintf("  dirId: %s\n", dirId)
        << sprintf("  路径: %s\n", dir->Path) << sprintf("  父目录: %s\n", dir->ParentID)
        << "  目录为空（0 个子目录、0 个页面）\n"
        << sprintf("警告: %s\n", kDirDeleteNote) << "确认无误请重跑并加上 --yes\n";
    return Error::New("操作已取消");
  }

  if (Result<RawResponse> sent = requestPageDir(client, "POST", "/api/oridel/directory/" + dirId, ""); !sent) {
    return errorf("删除页面目录失败: %w", sent.error());
  }

  Result<pageDirNode> after = fetchPageDirTree(client);
  if (!after) return errorf("删除请求已提交，但回读目录树失败: %w", after.error());
  // Finding the ID anywhere in the new tree, even under another parent or as a page, means the
  // deletion is not confirmed.
  if (resolvePageDir(*after, dirId)) return errorf("删除请求已提交，但回读时目录 %s 仍存在", dirId);

  out << sprintf("✓ 页面目录 %s (%s) 已删除\n", dirId, name) << sprintf("  %s\n", kDirDeleteNote);
  return Error();
}

}  // namespace tv::live
