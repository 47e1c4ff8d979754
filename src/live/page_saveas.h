// Page save-as: the server copies a whole page (remapping every reference
// between its cards); the command releases the copy's draft, recognises
// servers without page drafts, reads the copy back and compares it with the
// source.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "live/description.h"

namespace tv::live {

// A page as save-as reads it (the reply's "response", no envelope check).
struct saveAsPageSnapshot {
  std::string PgID;
  std::string Name;
  std::vector<std::string> CardIDs;  // the non-empty cdIds, in order
  std::string Raw;                   // the whole reply
};

struct pageSaveAsResult {
  std::string SourcePgID;
  std::string SourceName;
  int64_t SourceCards = 0;
  std::string NewPgID;
  std::string NewName;
  int64_t NewCards = 0;  // 0 when the copy was not read back
  bool Released = false;
  bool LegacyRelease = false;  // release was not found and the copy was confirmed live without it
  std::vector<std::string> Warnings;
  std::string RawResponse;  // the save-as reply
};

// GET /api/page/<pgId>; a request failure comes back unchanged. The ID is
// checked as a path segment first.
Result<saveAsPageSnapshot> fetchSaveAsPageSnapshot(const descriptionAPIClient& client, std::string_view pgId);

// The copy's pgId from the save-as reply ("response", else the whole reply).
Result<std::string> parseSaveAsNewPageID(std::string_view reply);

// Copies the page under `name` (into `parentDir` when not blank), releases
// the copy and checks it. Every failure after the copy exists names it.
Result<pageSaveAsResult> runPageSaveAs(const descriptionAPIClient& client, std::string_view source,
                                       std::string_view name, std::string_view parentDir);

// After a release that was not found: no error when the copy has no draft
// either (a server without page drafts).
Error confirmNoDraftSupport(const descriptionAPIClient& client, std::string_view newPgId);

// The IDs that occur anywhere in `raw`, in list order.
std::vector<std::string> residualSourceCardIDs(std::string_view raw, const std::vector<std::string>& ids);

}  // namespace tv::live
