// The preview command's run: the local half of the build road, then a JSON
// summary of the payloads on standard output (the full payloads with
// --full), the full payloads in .preview.json beside the project, warnings
// for new cards no checked-out selector links to, and the change summary
// against the checkout bases. It never writes a package, and fails after
// printing when blocking payload validation errors remain.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"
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

// Takes text as it is made, piece by piece.
using TextSink = std::function<void(std::string_view)>;

// The text of .preview.json: previewFullObject(cards, pages, changeSummary)
// indented by two, with < > & escaped, and a newline, handed to `out` as it
// is made: first the cards' part, so that it can be made before the change
// summary is known (the payloads of small cards made and written on the
// workers, a large card written in pieces as it is made), then the rest.
void writePreviewPayloadCards(const std::vector<payload::CardPayload>& cards, const TextSink& out);
void writePreviewPayloadRest(const std::vector<payload::PagePayload>& pages, const json::Array& changeSummary,
                             const TextSink& out);

// Where .preview.json goes: in the project directory, or beside the script
// given instead.
std::string previewPayloadPath(const std::string& projectPath);

// .preview.json in the project directory (the script's directory when the
// path is a single script), written through a temporary file as its text is
// handed to sink(), which commit() renames over it; dropped before that, it
// leaves the file as it was. commit() gives the path written, or the first
// failure as "write .preview.json: %w".
class PreviewPayloadFile {
 public:
  explicit PreviewPayloadFile(const std::string& projectPath);
  const TextSink& sink() const { return sink_; }
  Result<std::string> commit();

 private:
  std::string path_;
  files::AtomicFileWriter file_;
  TextSink sink_;
};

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
