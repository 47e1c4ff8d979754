// Rename, move and soft delete of a published page, in place (the pgId
// stays): each command checks the page against the page tree, reads the page
// detail, writes once and confirms the write by reading again.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "live/page_dir.h"

namespace tv::live {

// What the page commands keep of GET /api/page/<pgId>.
struct pageSnapshot {
  std::string PgID;
  std::string Name;
  std::string PgType;
  std::string ParentDirID;
  int64_t CardCount = 0;  // entries of "cards", with or without a cdId
};

// The page detail of a (trimmed) pgId; an empty detail fails.
Result<pageSnapshot> fetchPageSnapshot(const pageDirClient& client, std::string_view pgId);

// The lookup of a page in the tree; a missing ID or a directory fails.
Result<pageDirLookup> requirePageNode(const pageDirNode& root, std::string_view pgId, std::string_view label);

// The directory path of the page's parent directory, or empty.
std::string pageDirParentPath(const pageDirNode& root, const std::optional<pageDirLookup>& lookup);

Error runPageRename(std::ostream& out, const pageDirClient& client, std::string_view pgId, std::string_view name);

// The failure of a rename whose read-back name differs from the one sent;
// tells the server's cut of a long name apart from other differences.
Error pageRenameReadbackError(std::string_view wanted, std::string_view before, std::string_view found);

Error runPageMove(std::ostream& out, const pageDirClient& client, std::string_view pgId, std::string_view dirId);

// Prints the preview; without `yes` stops with "操作已取消". `force` asks
// the server to delete the page's cards with it.
Error runPageDelete(std::ostream& out, const pageDirClient& client, std::string_view pgId, bool yes, bool force);

// A refused delete as the user should read it: the hint to add --force when
// the page still holds cards, else the hard-block hint wrapping the error.
Error translatePageDeleteError(const Error& err, int64_t cards);

// Whether the server refused the delete because the page holds cards
// (business status 1004 or its message).
bool isPageDeleteCardBlocked(const Error& err);

}  // namespace tv::live
