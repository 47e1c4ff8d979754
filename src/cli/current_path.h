// The dotted path of the command this process runs (page.save-as; empty for
// the root and before the root's pre-run hook has run). Written once per run
// by that hook, read by every server client of the run as request metadata.
#pragma once

#include <string>

namespace tv::cli {

const std::string& currentCommandPath();
void setCurrentCommandPath(std::string path);

}  // namespace tv::cli
