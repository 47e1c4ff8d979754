// The process's standard streams with the control characters of what they
// print shown as escapes (\x1b for ESC and the like; line feeds and tabs
// stay): texts of the server and of the sibling client (page names, its
// standard error) can never move the cursor, clear the screen or retitle a
// terminal. Standard error, a terminal or a log, is always filtered;
// standard output only when it is a terminal, so that output redirected to
// a file keeps its exact text.
#pragma once

namespace tv::climain {

void escapeControlsOnStandardStreams();

}  // namespace tv::climain
