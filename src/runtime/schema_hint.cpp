/*
 * Builds text that ties datasets to schema.js: a hint for a script that failed on an undefined
 * dataset name, a table of dataset names scanned from the script's text, and the init command for
 * datasets already recorded. The three entry points share no state and can be called in any order.
 * The first two answer with an empty string when nothing matches.
 */
#include "runtime/schema_hint.h"

#include <vector>

#include "base/json/json.h"

#include "runtime/project_swap.h"

namespace tv::runtime {

namespace {

// A name a script takes from schema.js: DS, or DS followed by digits.
bool isSchemaDatasetName(std::string_view name) {
  // substr clamps on short names, so "D" simply compares unequal, and past this check substr(2)
  // cannot throw. Plain "DS" leaves an empty rest and passes.
  if (name.substr(0, 2) != "DS") return false;
  for (char c : name.substr(2)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string missingSchemaHint(std::string_view message) {
  // The engine's words for an identifier that no scope defines.
  constexpr std::string_view kStart = "ReferenceError: identifier '";
  constexpr std::string_view kEnd = "' undefined";
  // The message has to begin with the engine's words; scriptFailure takes the empty answer as
  // leave the error unchanged.
  if (message.substr(0, kStart.size()) != kStart) return {};
  const std::string_view rest = message.substr(kStart.size());
  const size_t end = rest.find(kEnd);
  if (end == std::string_view::npos) return {};
  const std::string_view name = rest.substr(0, end);
  if (!isSchemaDatasetName(name)) return {};
  const std::string alias = name == "DS" ? std::string() : " --alias " + std::string(name);
  return "; the project has no schema.js, which would define " + std::string(name) + ": `tarnvue init <dataset ID>" +
         alias + " -d <project>` writes it";
}

std::string schemaDatasetNames(std::string_view text) {
  constexpr std::string_view kComment = "// Dataset: ";
  constexpr std::string_view kCall = "defineDataset(";
  std::string names;
  std::string_view name;
  bool named = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, kComment.size()) == kComment) {
      name = line.substr(kComment.size());
      named = true;
      continue;
    }
    // The call stands on the line just after its comment.
    const bool call = named && line.substr(0, kCall.size()) == kCall;
    // Cleared by each line that is not a comment, so even a blank line between comment and call
    // breaks the pair.
    named = false;
    if (!call) continue;
    // The ID as init writes it: a JSON text.
    size_t idEnd = 0;
    Result<json::Value> id = json::parsePrefix(line.substr(kCall.size()), &idEnd);
    if (!id.ok() || !id.value().isString() || name.empty()) continue;
    const std::string dsId(id.value().asString());
    // Tab and newline delimit the table, so an entry holding one would split wrongly and is left
    // out.
    if (dsId.find_first_of("\t\n") != std::string::npos || name.find('\t') != std::string_view::npos) continue;
    names += dsId + "\t" + std::string(name) + "\n";
  }
  return names;
}

std::string schemaInitCommand(const SchemaScriptDatasets& defined) {
  std::string command = "tarnvue init";
  std::vector<std::string> aliases;
  size_t named = 0;
  for (const SchemaScriptDatasets::Entry& entry : defined.Datasets) {
    command += " " + shellWord(entry.DsID);
    aliases.push_back(entry.Alias);
    if (!entry.Alias.empty()) named = aliases.size();
  }
  // Aliases by position; the datasets after the last alias need none.
  if (named > 0) {
    std::string list;
    // Empty aliases keep their place: "", "DS2", "" gives named = 2 and the list ",DS2".
    for (size_t i = 0; i < named; ++i) list += (i == 0 ? "" : ",") + aliases[i];
    command += " --alias " + shellWord(list);
  }
  if (!defined.Dir.empty() && defined.Dir != ".") command += " -d " + shellWord(defined.Dir);
  return command + " --force";
}

}  // namespace tv::runtime
