// The dataset and global-parameter snapshots of a checkout: the dataset and
// parameter IDs each card answer names, and schema.js for those datasets,
// fetched best effort (a dataset that cannot be read is a warning).
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "bridge/clifetch/client.h"
#include "snapshots/schema.h"

namespace tv::checkout {

// The client view the schema step uses: batches alone.
using checkoutSchemaBatchClient = clifetch::BatchDoer;

// The dataset IDs of one card answer (the card under "response", or a bare
// card object), in order of first occurrence: the card's "dsId", the
// "dsId" of its "dsInfo", then every text under "content" whose key is
// "dsId" in any letter case, keys visited in byte order, leaving out what
// stands under asFilter, settings, columnMappings and targetFields. Bytes
// that are not JSON give none.
std::vector<std::string> collectCheckoutDatasetIDs(std::string_view answer);

// The global-parameter IDs ("dpId" texts) anywhere in one card answer, also
// inside texts that hold JSON; sorted, without repeats. Bytes that are not
// JSON give none. Error: JSON nested deeper than the reader allows, counted
// across the JSON found inside texts.
Result<std::vector<std::string>> collectCheckoutDynamicParameterIDs(std::string_view answer);

// What the schema step made of the datasets of the cards.
struct checkoutSchemaOutcome {
  // The cards name datasets, so a schema.js was wanted.
  bool wanted = false;
  // The datasets written into schema.js (none: no schema.js was written);
  // the schemas themselves go once it is written, and what is told of them
  // is kept: what a refusal of its build names (snapshots::schemaSubject)
  // and the field list printed once it is in place.
  size_t datasets = 0;
  std::string subject;
  std::string summary;
  int skipped = 0;
  bool written() const { return datasets > 0; }
};

// Fetches the datasets in one batch that does not stop on errors and writes
// schema.js into `root` from those that could be read (aliases DS1, DS2 ...
// when more than one was asked for). What the fetch met (the datasets read,
// those skipped, a schema.js that could not be made) goes to `err` at once,
// files named under `shownRoot`, the directory the user will find them in.
// The only error: "write schema.js: %w".
Result<checkoutSchemaOutcome> writeCheckoutSchemaJSBestEffort(const checkoutSchemaBatchClient& client,
                                                              const std::string& root, const std::string& shownRoot,
                                                              const std::vector<std::string>& datasetIds,
                                                              std::ostream& err);

// What a written schema.js holds, once it stands in `shownRoot`: the line
// "Generated <path> (...)" on `err` and the field list on `out`. Nothing for
// an outcome without schema.js.
void printCheckoutSchemaWritten(const checkoutSchemaOutcome& outcome, const std::string& shownRoot, std::ostream& out,
                                std::ostream& err);

// The warning for a schema.js that was wanted but could not be made while
// the project's previous one, at `previous`, stays as it was.
void warnPreviousSchemaKept(const std::string& previous, std::ostream& err);

}  // namespace tv::checkout
