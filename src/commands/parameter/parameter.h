// The parameter commands' runs: list, read, create, update and delete the
// server's global parameters and keep the project's parameter snapshot in
// step; with their output as a text table or as indented JSON.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "measure/build_measure.h"
#include "commands/common/client.h"
#include "commands/common/streams.h"
#include "snapshots/parameter_store.h"

namespace tv::commands {

using runtime::DynamicParameter;

// What every parameter command is handed.
struct ParameterDeps {
  ClientFactory<clifetch::Doer> newClient;
  Streams io;
  measure::ToolProgram tool;  // the program whose build of dynamic-parameters.js is measured
};

struct ParameterListOptions {
  std::string name;              // --name: loose name match; empty: all
  std::string format = "text";   // --format
};
Error RunParameterList(const ParameterListOptions& opts, const ParameterDeps& deps);

struct ParameterGetOptions {
  std::string dpId;
  std::string format = "text";
};
Error RunParameterGet(const ParameterGetOptions& opts, const ParameterDeps& deps);

struct ParameterCreateOptions {
  std::string name;
  std::string type;  // as given: text/number/date in any case
  std::string defaultValue;
  std::string description;
  std::vector<std::string> options;  // --option, in order
  bool customize = false;
  bool multiple = false;
  std::string dir;  // non-empty: mirror the created parameter into its snapshot
  std::string format = "text";
};
// Refuses a bad format before any request, checks the parameter and that its
// name is free, adds it and prints the server's record.
Error RunParameterCreate(const ParameterCreateOptions& opts, const ParameterDeps& deps);

// Absent settings keep the server's value.
struct ParameterUpdateOptions {
  std::string dpId;
  std::optional<std::string> defaultValue;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> options;
  std::optional<bool> customize;  // turning it on without options clears them
  std::string dir;                // non-empty: refresh the snapshot entry
  std::string format = "text";
};
Error RunParameterUpdate(const ParameterUpdateOptions& opts, const ParameterDeps& deps);

struct ParameterDeleteOptions {
  std::string dpId;  // as given; the request and the snapshot use it trimmed
  std::string dir;   // non-empty: drop the entry from the snapshot
};
Error RunParameterDelete(const ParameterDeleteOptions& opts, const ParameterDeps& deps);

struct ParameterSyncOptions {
  std::vector<std::string> dpIds;  // empty: the entries the snapshot already has
  std::string dir;
};
Error RunParameterSync(const ParameterSyncOptions& opts, const ParameterDeps& deps);

// Fails with "unsupported format %q; use text or json" unless the format is
// exactly "text" or "json".
Error checkParameterFormat(const std::string& format);
// The parameters as a table (text) or a JSON list (json).
Error printDynamicParameters(std::ostream& out, const std::vector<DynamicParameter>& params,
                             const std::string& format);
// One parameter as a one-row table (text) or a JSON object (json).
Error printDynamicParameter(std::ostream& out, const DynamicParameter& param, const std::string& format);
// A value as JSON indented by two blanks, followed by a line break.
Error writeParameterJSON(std::ostream& out, const json::Value& value);

}  // namespace tv::commands
