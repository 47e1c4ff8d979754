// The init command's run and its --alias parsing.
#include "commands/init/init.h"

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <utility>

#include "base/format.h"
#include "base/strutil.h"
#include "bridge/clifetch/pathseg.h"
#include "commands/common/generated_file.h"
#include "runtime/project_lock.h"
#include "measure/snapshot_road.h"
#include "snapshots/schema.h"
#include "scripttext/script_text.h"

namespace tv::commands {

using snapshots::datasetSchema;

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool isValidJSIdentifier(const std::string& s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool ok = isAsciiLetter(c) || c == '_' || c == '$' || (i > 0 && isAsciiDigit(c));
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Error RunInit(const InitOptions& opts, const InitDeps& deps) {
  const std::vector<std::string>& dsIds = opts.dsIds;
  Result<std::vector<std::string>> aliases = parseInitAliases(opts.alias, dsIds);
  if (!aliases) return aliases.error();
  // Each dsId becomes one segment of a request path.
  for (const auto& dsId : dsIds) {
    if (Error e = clifetch::checkPathSegment("dataset ID", dsId)) return e;
  }
  Result<files::DirLock> lock = runtime::lockProjectForWriting(opts.dir, deps.io.err);
  if (!lock) return lock.error();
  // A schema.js that stays is refused before the server is asked anything.
  Result<GeneratedFileTarget> target = checkGeneratedFile(opts.dir, opts.force, deps.io.err, "schema.js", "⚠ ");
  if (!target) return target.error();

  Result<std::shared_ptr<const clifetch::Doer>> client = deps.newClient();
  if (!client) return errorf("auth: %w", client.error());

  std::map<std::string, datasetSchema> fetched;
  std::vector<datasetSchema> schemas;
  for (size_t i = 0; i < dsIds.size(); ++i) {
    const std::string& dsId = dsIds[i];
    auto it = fetched.find(dsId);
    if (it == fetched.end()) {
      Result<datasetSchema> ds = snapshots::fetchDatasetSchema(**client, dsId, deps.io.err);
      if (!ds) return errorf("fetch schema for %s: %w", dsId, ds.error());
      deps.io.err << sprintf("Fetched %s: %d fields\n", strutil::escapeControls(ds->Name), ds->Columns.size());
      if (!ds->DisplayTypeAnswer.empty()) {
        deps.io.err << sprintf("⚠ dataset %s: the server's answer holds displayType as %s, not a text; schema.js "
                               "gives it none, so its cards default to CSV until the server answers a text\n",
                               strutil::escapeControls(dsId), strutil::escapeControls(ds->DisplayTypeAnswer));
      }
      it = fetched.emplace(dsId, std::move(*ds)).first;
    }
    // A dataset named again later is copied; its last naming takes it.
    const bool namedAgain = std::find(dsIds.begin() + static_cast<std::ptrdiff_t>(i) + 1, dsIds.end(), dsId) != dsIds.end();
    datasetSchema schema = namedAgain ? it->second : std::move(it->second);
    if (!(*aliases)[i].empty()) schema.Alias = (*aliases)[i];
    schemas.push_back(std::move(schema));
  }

  // A schema.js the project could not read back is refused before anything is written.
  Result<std::string> text = snapshots::generateSchemaJS(schemas);
  if (!text) return text.error();
  // The field list is all that is left to print of the datasets: they go
  // before the build is measured.
  std::ostringstream summary;
  snapshots::printSchemaSummary(summary, schemas);
  const size_t count = schemas.size();
  const std::string subject = snapshots::schemaSubject(schemas);
  std::vector<datasetSchema>().swap(schemas);
  // Refused, naming its datasets, when the project's build with it fails or
  // takes more than its share of the bound; what was measured is what is
  // written, and the text is let go before the build runs.
  measure::SnapshotWrite snapshot;
  snapshot.tool = deps.tool;
  snapshot.dir = opts.dir;
  snapshot.name = "schema.js";
  snapshot.text = [&](const PieceSink& sink) {
    sink(*text);
    return Error();
  };
  snapshot.letGo = [&] { std::string().swap(*text); };
  snapshot.subject = subject;
  snapshot.place = [&](const PieceWriter& measured) { return writeGeneratedFile(*target, deps.io.err, measured); };
  Result<std::string> written = measure::writeMeasuredSnapshot(snapshot);
  if (!written) return written.error();

  deps.io.err << sprintf("Generated %s (%d dataset(s))\n", strutil::escapeControls(*written), count);
  deps.io.out << summary.str();
  return Error();
}

Result<std::vector<std::string>> parseInitAliases(const std::string& aliasFlag, const std::vector<std::string>& dsIds) {
  std::vector<std::string> aliases(dsIds.size());
  std::string value = strutil::trimAsciiSpace(aliasFlag);
  if (value.empty()) return aliases;
  std::vector<std::string> pieces = strutil::splitAll(value, ',');

  if (value.find('=') == std::string::npos) {
    if (pieces.size() > dsIds.size()) {
      return errorf("--alias has %d entries but only %d dsId(s) given", pieces.size(), dsIds.size());
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
      std::string alias = strutil::trimAsciiSpace(pieces[i]);
      if (alias.empty()) continue;
      if (!isValidJSIdentifier(alias)) return errorf("alias %q is not a valid JS identifier", alias);
      aliases[i] = alias;
    }
    return aliases;
  }

  std::vector<bool> taken(dsIds.size(), false);
  for (const auto& raw : pieces) {
    std::string piece = strutil::trimAsciiSpace(raw);
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    std::string dsId = eq == std::string::npos ? std::string() : strutil::trimAsciiSpace(piece.substr(0, eq));
    std::string alias = eq == std::string::npos ? std::string() : strutil::trimAsciiSpace(piece.substr(eq + 1));
    if (eq == std::string::npos || dsId.empty() || alias.empty()) {
      return errorf("invalid --alias pair %q (expected dsId=alias)", piece);
    }
    if (!isValidJSIdentifier(alias)) return errorf("alias %q is not a valid JS identifier", alias);
    bool matched = false;
    for (size_t i = 0; i < dsIds.size(); ++i) {
      if (dsIds[i] == dsId && !taken[i]) {
        taken[i] = true;
        aliases[i] = alias;
        matched = true;
        break;
      }
    }
    if (!matched) return errorf("--alias dsId %q has no (remaining) matching positional argument", dsId);
  }
  return aliases;
}

}  // namespace tv::commands
