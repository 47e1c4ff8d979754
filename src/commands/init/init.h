// The init command's run: reads dataset structures from the server, writes
// the project's schema.js snapshot and prints the field list; with the
// parsing of its --alias flag.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "measure/build_measure.h"
#include "commands/common/client.h"
#include "commands/common/streams.h"

namespace tv::commands {

struct InitOptions {
  std::vector<std::string> dsIds;  // positional, at least one
  std::string alias;               // --alias
  std::string dir;                 // --dir; empty: the current directory
  bool force = false;              // --force
};

struct InitDeps {
  ClientFactory<clifetch::Doer> newClient;
  Streams io;
  measure::ToolProgram tool;  // the program whose build of schema.js is measured
};

// Fetches each distinct dsId once (progress on err), writes <dir>/schema.js
// and prints the field list on out. The aliases and the IDs are checked
// before a client is made.
Error RunInit(const InitOptions& opts, const InitDeps& deps);

// One alias per positional dsId ("" for none) from the --alias value, in
// positional ("DS1,,DS3") or pair ("dsA=DS1,dsB=DS2") form.
Result<std::vector<std::string>> parseInitAliases(const std::string& aliasFlag, const std::vector<std::string>& dsIds);

}  // namespace tv::commands
