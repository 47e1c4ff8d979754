// Where a run writes: its standard output and standard error.
#pragma once

#include <iosfwd>

#include "cli/command.h"

namespace tv::commands {

struct Streams {
  std::ostream& out;
  std::ostream& err;
};

// The streams of the command being run (the root's).
Streams streamsOf(const cli::Command& cmd);

}  // namespace tv::commands
