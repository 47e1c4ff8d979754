// The streams of a running command.
#include "commands/common/streams.h"

namespace tv::commands {

Streams streamsOf(const cli::Command& cmd) { return Streams{cmd.out(), cmd.err()}; }

}  // namespace tv::commands
