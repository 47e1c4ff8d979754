// The preview command's run: the local half of the build road, then a JSON
// summary of the payloads on standard output (the full payloads with
// --full), the full payloads in .preview.json beside the project, warnings
// for new cards no checked-out selector links to, and the change summary
// against the checkout bases. It never writes a package, and fails after
// printing when blocking payload validation errors remain.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "commands/common/local_build.h"
#include "payload/card_payload.h"
#include "payload/page_payload.h"

namespace tv::commands {

struct PreviewOptions {
  std::vector<std::string> args;  // [dir]
  std::string dir;                // -d/--dir
  bool full = false;              // --full
};

Error RunPreview(const PreviewOptions& opts, const LocalBuildDeps& deps);

// {cards, changeSummary, pages (only when there is a page)}.
json::Value previewFullObject(const std::vector<payload::CardPayload>& cards,
                              const std::vector<payload::PagePayload>& pages, const json::Array& changeSummary);

// {cards, changeSummary, note, pages, payloadFile, validationErrors}: one
// short entry per card and page; payloadFile is the written .preview.json or
// null when writing it failed.
json::Value previewSummaryObject(const std::vector<payload::CardPayload>& cards,
                                 const std::vector<payload::PagePayload>& pages, const json::Array& changeSummary,
                                 const std::optional<std::string>& payloadFile, size_t validationErrors);

// The text of .preview.json: previewFullObject(cards, pages, changeSummary)
// indented by two, with < > & escaped, and a newline; in parts, so the
// cards' part can be made before the change summary is known: each card's
// payload is made and written on the workers.
std::vector<std::string> previewPayloadCardParts(const std::vector<payload::CardPayload>& cards);
// The parts after the cards'.
void appendPreviewPayloadRest(std::vector<std::string>& parts, const std::vector<payload::PagePayload>& pages,
                              const json::Array& changeSummary);

// Where .preview.json goes: in the project directory, or beside the script
// given instead.
std::string previewPayloadPath(const std::string& projectPath);

// Writes those parts into .preview.json in the project directory (the
// script's directory when the path is a single script) through a temporary
// file renamed over it; gives the path written. Error: "write .preview.json: %w".
Result<std::string> writePreviewPayload(const std::string& projectPath, std::span<const std::string> parts);

// In a checked-out project (.tarnvue/manifest.json), the new chart, list-view
// and metric-chart cards that no selector links to while some selector links
// to cards. Errors: "read checkout manifest for preview warnings: %w",
// "decode checkout manifest for preview warnings: %w".
Result<std::vector<std::string>> previewCheckoutWarnings(const std::string& projectPath,
                                                         const std::vector<payload::CardPayload>& cards);
// "Preview warnings:" and one "  ⚠ %s" line per warning on `err`.
Error printPreviewCheckoutWarnings(const std::string& projectPath, const std::vector<payload::CardPayload>& cards,
                                   std::ostream& err);

// "payload validation failed with %d error(s) — fix before pack/publish"
// when blocking errors remain.
Error previewPayloadValidationErr(const std::vector<std::string>& blocking);

}  // namespace tv::commands
