// Test seam for interrupted runs: the commands that change a checkout pass
// a kill point after each step that changes a file. With the environment
// variable TARNVUE_TEST_KILL_AT set to a positive whole number n, the n-th
// kill point of the process prints "killed at <what>" on standard error
// and ends the process with SIGKILL, as a machine that loses power would;
// unset (the command's own use), kill points do nothing. Set to anything
// else, it names a kill point: the first one passed whose text is exactly
// that ends the process the same way.
#pragma once

namespace tv::files {

inline constexpr const char* kKillAtEnv = "TARNVUE_TEST_KILL_AT";

void killPoint(const char* what);
// A kill point reached only by its name: the numbered count passes it by,
// so that a step many commands share (a temporary file made) does not move
// the numbers of theirs.
void namedKillPoint(const char* what);

}  // namespace tv::files
