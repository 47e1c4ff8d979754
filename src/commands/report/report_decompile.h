// report decompile: a complex-report template turned into a workbook script
// that rebuilds it, or into an edit scaffold over the template when parts of
// it cannot be expressed.
#pragma once

#include <string>

#include "base/error.h"
#include "commands/common/streams.h"

namespace tv::commands {

struct ReportDecompileOptions {
  std::string path;    // <template.xlsx>
  std::string output;  // --output; empty prints the script
};

// Errors: the decompilation's and the output write's, unchanged; nothing is
// printed on standard output then. The lossy list goes to standard error
// before the output file is written.
Error runReportDecompile(const ReportDecompileOptions& opts, const Streams& streams);

}  // namespace tv::commands
