// What a script's failure says about a project without schema.js: the
// dataset names that init writes there (DS for the first dataset, DS1,
// DS2, ... as --alias names them) are undefined identifiers to the engine,
// and its "ReferenceError: identifier 'DS1' undefined" does not say where
// such a name comes from.
#pragma once

#include <string>
#include <string_view>

#include "runtime/run_results.h"

namespace tv::runtime {

// The hint for the failure `message` of a script of a project without
// schema.js: "; the project has no schema.js, which would define DS1: ..."
// naming the init command that writes it, when the message is the engine's
// error for a name left undefined that a script takes from schema.js (DS,
// or DS followed by digits); empty for any other message or name.
std::string missingSchemaHint(std::string_view message);

// The names of the datasets that the schema.js text `text` defines, as
// init writes them on the comment line before each defineDataset call
// ("// Dataset: 销售明细"): one line per dataset, its ID, a tab and its
// name; empty when the text names none.
std::string schemaDatasetNames(std::string_view text);

// The command that writes the schema.js of `defined` again as it stands:
// "tarnvue init <dsId>... [--alias <aliases>] [-d <folder>] --force", every
// dataset it defined in its order with its alias, each word as a shell
// takes it.
std::string schemaInitCommand(const SchemaScriptDatasets& defined);

}  // namespace tv::runtime
