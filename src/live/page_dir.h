// The server's page tree and the page directory commands: the reply
// envelope of the page and directory endpoints, the tree with its lookups by
// ID, and create, rename, move and delete of page directories, each write
// confirmed by reading the whole tree again.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "bridge/clifetch/client.h"

namespace tv::live {

// The narrow view of the server client the directory and page commands use.
using pageDirClient = clifetch::Doer;

// One node of the page tree: a directory or a page.
struct pageDirNode {
  std::string ID;           // "id"
  std::string Name;         // "name"
  std::string ParentDirID;  // "parentDirId", as the server gives it (may be absent)
  bool IsPage = false;      // "isPage"
  std::vector<pageDirNode> Contents;  // "contents": sub-directories and pages in server order
};

Error decodeJSON(const json::Value& v, pageDirNode& out);

// One node found in the tree. Node points into the tree it was found in.
struct pageDirLookup {
  const pageDirNode* Node = nullptr;
  std::string ParentID;  // trimmed parentDirId, else the ID of the listing node (blank for the root)
  std::string Path;      // names from the root down to the node, joined by " / "
  bool IsRoot = false;
};

// The "response" member of a reply: absent when the reply had none (a
// present null is kept as null).
using RawResponse = std::optional<json::Value>;

// Decodes a reply of the page and directory endpoints: an empty reply, a
// reply that is no JSON envelope, "error.message", a "result" other than
// "ok", or (without "result") a non-zero "status" or a message fail; the
// failure texts carry "status=<n>" so the business-status test finds it.
Result<RawResponse> decodePageDirResponse(std::string_view body);

// One request whose reply is decoded as above; a failed request and a
// failure in the reply alike come back as the error.
Result<RawResponse> requestPageDir(const pageDirClient& client, const std::string& method, const std::string& path,
                                   const std::string& body);

// GET /api/page-v3 and its root directory.
Result<pageDirNode> fetchPageDirTree(const pageDirClient& client);

// The first node, depth first (each node before its contents), whose ID is
// exactly the trimmed `id`; none for a blank ID.
std::optional<pageDirLookup> resolvePageDir(const pageDirNode& root, std::string_view id);

// The lookup of a directory; a missing ID or a page fails, the messages
// beginning with `label`.
Result<pageDirLookup> requirePageDir(const pageDirNode& root, std::string_view id, std::string_view label);

// Whether `id` lies in the subtree of `ancestor` (the ancestor itself included).
bool pageDirSubtreeContains(const pageDirNode& root, std::string_view ancestor, std::string_view id);

// The directory write body: {"dirType":"PAGE","name":...,"parentDirId":...}.
std::string marshalPageDirBody(std::string_view name, std::string_view parentDirId);

// The listing of a non-empty directory: at most 20 lines, sub-directories
// first, then a line with the number left out.
std::string formatPageDirChildren(const std::vector<const pageDirNode*>& dirs,
                                  const std::vector<const pageDirNode*>& pages);

// The directory commands. Each validates against the tree before its one
// write and confirms the write against a second read of the tree; the
// result lines go to `out`.
Error runPageDirCreate(std::ostream& out, const pageDirClient& client, std::string_view name,
                       std::string_view parent);
Error runPageDirRename(std::ostream& out, const pageDirClient& client, std::string_view dirId,
                       std::string_view name);
Error runPageDirMove(std::ostream& out, const pageDirClient& client, std::string_view dirId,
                     std::string_view parent);
Error runPageDirDelete(std::ostream& out, const pageDirClient& client, std::string_view dirId, bool yes);

// Surrounding Unicode white space removed.
std::string trimText(std::string_view s);

}  // namespace tv::live
