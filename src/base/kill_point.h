// Test seam for interrupted runs: the commands that change a checkout pass
// a kill point after each step that changes a file. With the environment
// variable TARNVUE_TEST_KILL_AT set to a positive whole number n, the n-th
// kill point of the process prints "killed at <what>" on standard error
// and ends the process with SIGKILL, as a machine that loses power would;
// unset (the command's own use), kill points do nothing.
#pragma once

namespace tv::files {

inline constexpr const char* kKillAtEnv = "TARNVUE_TEST_KILL_AT";

void killPoint(const char* what);

}  // namespace tv::files
