// Start-up baseline: a program linked like tarnvue that does nothing, so
// bench/startup.sh can compare `tarnvue version` against bare process start.
// It names tarnvue's entry without calling it, so the linker keeps the same
// objects and the same shared libraries as for tarnvue.
#include "climain/main.h"

int main() {
  int (*volatile entry)(const std::string&, int, char**) = &tv::climain::Main;
  (void)entry;
  return 0;
}
