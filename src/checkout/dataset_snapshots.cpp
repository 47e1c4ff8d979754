/*
 * Finds the dataset and dynamic parameter IDs that card answers refer to, and turns dataset IDs
 * into a schema.js by fetching their schemas in one batch. The fetch is best effort: a refused ID,
 * a failed request or an unreadable answer becomes a warning on the error stream, and only
 * generating or writing the file returns an error. The result travels in a checkoutSchemaOutcome,
 * whose counts and summary printCheckoutSchemaWritten reports separately.
 */
#include "checkout/dataset_snapshots.h"

#include <algorithm>
#include <ostream>
#include <set>
#include <sstream>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "base/strutil.h"
#include "checkout/snapshot_tree.h"
#include "bridge/clifetch/pathseg.h"
#include "snapshots/schema.h"

namespace tv::checkout {

namespace {

// Keeps IDs in the order they were first added, trimmed and without empties or repeats: " a", "b",
// "a" gives a, b. The set answers whether an ID was seen, the vector holds the order. take() moves
// the vector out but leaves the set filled, so a list is not meant to be used again after it.
class idList {
 public:
  void add(std::string_view raw) {
    std::string id = strutil::trimAsciiSpace(raw);
    if (!id.empty() && seen_.insert(id).second) ids_.push_back(std::move(id));
  }
  std::vector<std::string> take() { return std::move(ids_); }

 private:
  std::set<std::string> seen_;
  std::vector<std::string> ids_;
};

bool isCheckoutDatasetIDKey(std::string_view key) { return strutil::lower(strutil::trimAsciiSpace(key)) == "dsid"; }

// The key is lowered before the comparison, so names added here must be written in lower case or
// they will not match.
bool shouldSkipCheckoutDatasetIDSubtree(std::string_view key) {
  const std::string k = strutil::lower(strutil::trimAsciiSpace(key));
  return k == "asfilter" || k == "settings" || k == "columnmappings" || k == "targetfields";
}

// Objects of a free-form JSON value iterate in key byte order already.
void collectCheckoutDatasetIDsFromContent(const json::Value& v, std::string_view key, idList& ids) {
  if (shouldSkipCheckoutDatasetIDSubtree(key)) return;
  if (v.isString()) {
    if (isCheckoutDatasetIDKey(key)) ids.add(v.asString());
  } else if (v.isArray()) {
    // Items inherit the key of their array, so {"dsId": ["a", "b"]} yields both IDs, and an array
    // under a skipped key stays skipped.
    for (const json::Value& item : v.asArray()) collectCheckoutDatasetIDsFromContent(item, key, ids);
  } else if (v.isObject()) {
    for (const auto& [k, item] : v.asObject()) collectCheckoutDatasetIDsFromContent(item, k, ids);
  }
}

Error walkDynamicParameterIDs(const json::Value& v, int depth, std::set<std::string>& ids) {
  // The root counts as depth 0, so a value at exactly kMaxDepth is still walked and only the next
  // level is refused.
  if (depth > json::kMaxDepth) return errorf("JSON nesting exceeds the maximum depth of %d", json::kMaxDepth);
  if (v.isObject()) {
    // The key must match exactly here, unlike the dataset key, and only text values count; the
    // members are walked afterwards in either case.
    if (const json::Value* dp = v.get("dpId"); dp != nullptr && dp->isString()) {
      std::string id = strutil::trimAsciiSpace(dp->asString());
      if (!id.empty()) ids.insert(std::move(id));
    }
    for (const auto& [k, item] : v.asObject()) {
      if (Error e = walkDynamicParameterIDs(item, depth + 1, ids)) return e;
    }
  } else if (v.isArray()) {
    for (const json::Value& item : v.asArray()) {
      if (Error e = walkDynamicParameterIDs(item, depth + 1, ids)) return e;
    }
  } else if (v.isString() && v.asString().find("dpId") != std::string::npos) {
    // Meta and settings that the server keeps as JSON text.
    Result<json::Value> inner = json::parse(v.asString());
    // The search for "dpId" avoids parsing texts that cannot matter, and a text that is not JSON
    // is ignored. The depth carries on into the parsed text, so JSON nested in strings inside
    // strings is held to the same limit.
    if (inner) return walkDynamicParameterIDs(*inner, depth + 1, ids);
  }
  return Error();
}

}  // namespace

std::vector<std::string> collectCheckoutDatasetIDs(std::string_view answer) {
  Result<json::Value> doc = json::parse(answer);
  if (!doc) return {};
  const json::Value* card = doc->get("response");
  // The document itself is taken as the card when `response` is missing or not an object; a
  // document that is no object either gives no IDs.
  if (card == nullptr || !card->isObject()) card = doc->isObject() ? &*doc : nullptr;
  if (card == nullptr) return {};
  idList ids;
  if (const json::Value* ds = card->get("dsId"); ds != nullptr && ds->isString()) ids.add(ds->asString());
  if (const json::Value* info = card->get("dsInfo"); info != nullptr && info->isObject()) {
    if (const json::Value* ds = info->get("dsId"); ds != nullptr && ds->isString()) ids.add(ds->asString());
  }
  if (const json::Value* content = card->get("content"); content != nullptr && content->isObject()) {
    collectCheckoutDatasetIDsFromContent(*content, "", ids);
  }
  return ids.take();
}

// An answer that does not parse gives an empty list, while one nested too deeply is an error. The
// IDs come out unique and in byte order, not in the order of the answer.
Result<std::vector<std::string>> collectCheckoutDynamicParameterIDs(std::string_view answer) {
  Result<json::Value> doc = json::parse(answer);
  if (!doc) return std::vector<std::string>{};
  std::set<std::string> ids;
  if (Error e = walkDynamicParameterIDs(*doc, 0, ids)) return e;
  return std::vector<std::string>(ids.begin(), ids.end());
}

Result<checkoutSchemaOutcome> writeCheckoutSchemaJSBestEffort(const checkoutSchemaBatchClient& client,
                                                              const std::string& root, const std::string& shownRoot,
                                                              const std::vector<std::string>& datasetIds,
                                                              std::ostream& err) {
  checkoutSchemaOutcome outcome;
  if (datasetIds.empty()) return outcome;
  // Set before anything can fail, so the caller can tell a page without datasets from one whose
  // schemas could not be made.
  outcome.wanted = true;
  // An ID that cannot stand in a request path is skipped like a dataset
  // that cannot be read.
  std::vector<Error> refused(datasetIds.size());
  std::vector<clifetch::BatchRequest> requests;
  // Refused IDs get no request, so positions in the two lists drift apart: for A, a refused ID and
  // C the entries are 0, SIZE_MAX and 1.
  std::vector<size_t> requestOf(datasetIds.size(), SIZE_MAX);
  for (size_t i = 0; i < datasetIds.size(); ++i) {
    refused[i] = clifetch::checkPathSegment("dataset ID", datasetIds[i]);
    if (refused[i]) continue;
    requestOf[i] = requests.size();
    requests.push_back(clifetch::BatchRequest{"GET", "/api/data-source/" + datasetIds[i], "", {}, ""});
  }
  Result<std::vector<clifetch::BatchResult>> results = client.DoBatch(requests, false);
  if (!results) {
    err << sprintf(
        "⚠ checkout schema: batch fetch failed: %v; schema.js was not generated. You can rerun tarnvue init <dsId> "
        "-d %s --force later if field helpers are needed.\n",
        results.error(), shownRoot);
    return outcome;
  }
  std::vector<snapshots::datasetSchema> kept;
  for (size_t i = 0; i < datasetIds.size(); ++i) {
    const std::string& dsId = datasetIds[i];
    Error failed = refused[i];
    Result<snapshots::datasetSchema> schema = failed;
    if (!failed) {
      // The bound check covers a batch that returns fewer results than requests; such a dataset is
      // reported as missing instead of being read past the end.
      clifetch::BatchResult* result = requestOf[i] < results->size() ? &(*results)[requestOf[i]] : nullptr;
      if (result == nullptr) {
        failed = errorf("missing batch response");
      } else if (result->Err) {
        failed = result->Err;
      } else {
        schema = snapshots::parseDatasetSchemaResponse(dsId, std::move(result->Body));
        if (!schema) failed = schema.error();
      }
    }
    // Past this check `schema` holds a parsed value, since the other paths above all set `failed`.
    if (failed) {
      err << sprintf("⚠ checkout schema: skip dataset %s: %v\n", dsId, failed);
      ++outcome.skipped;
      continue;
    }
    // The alias counts kept schemas, but whether there is one depends on the datasets asked for:
    // with the second of three skipped, the others become DS1 and DS2, and a lone survivor of two
    // is still DS1.
    if (datasetIds.size() > 1) schema->Alias = sprintf("DS%d", kept.size() + 1);
    err << sprintf("Fetched %s: %d fields\n", strutil::escapeControls(schema->Name), schema->Columns.size());
    kept.push_back(std::move(*schema));
  }
  if (kept.empty()) {
    err << sprintf(
        "⚠ checkout schema: no dataset schema could be fetched; schema.js was not generated. You can rerun tarnvue "
        "init <dsId> -d %s --force later if field helpers are needed.\n",
        shownRoot);
    return outcome;
  }
  // Swapping with an empty vector releases the storage of the batch results before the text is
  // built, which clear() would not do; `results` must not be read after this.
  std::vector<clifetch::BatchResult>().swap(*results);
  Result<std::string> text = snapshots::generateSchemaJS(kept);
  if (!text) return errorf("write schema.js: %w", text.error());
  if (Error e = writeStagedFile(root, "schema.js", *text)) return errorf("write schema.js: %w", e);
  // The counts and the summary are filled in only once the file is written, so the earlier returns
  // leave them at their defaults.
  outcome.datasets = kept.size();
  outcome.subject = snapshots::schemaSubject(kept);
  std::ostringstream summary;
  snapshots::printSchemaSummary(summary, kept);
  outcome.summary = std::move(summary).str();
  return outcome;
}

void printCheckoutSchemaWritten(const checkoutSchemaOutcome& outcome, const std::string& shownRoot, std::ostream& out,
                                std::ostream& err) {
  // Nothing is printed when no file was made. The notice goes to the error stream and only the
  // summary to the output stream, so the two can be redirected apart.
  if (!outcome.written()) return;
  const std::string shownPath = files::joinPath(shownRoot, "schema.js");
  if (outcome.skipped == 0) {
    err << sprintf("Generated %s (%d dataset(s))\n", shownPath, outcome.datasets);
  } else {
    err << sprintf("Generated %s (%d dataset(s), %d skipped)\n", shownPath, outcome.datasets, outcome.skipped);
  }
  out << outcome.summary;
}

void warnPreviousSchemaKept(const std::string& previous, std::ostream& err) {
  err << sprintf(
      "⚠ checkout schema: kept the previous %s as it was, since no new one could be made; its datasets and fields "
      "may differ from those of the page's cards\n",
      previous);
}

}  // namespace tv::checkout
