// Process entry: holds the running program open (every child the tool starts
// of itself runs this very file), takes the limits a parent gave it, hands
// the build version to Main and exits with its status.
#include "bridge/child/child.h"
#include "bridge/child/program.h"
#include "climain/main.h"

#ifndef TARNVUE_VERSION
#define TARNVUE_VERSION "0.1.44"
#endif

int main(int argc, char** argv) {
  tv::child::holdRunningProgram();
  tv::child::holdGivenLimits();
  return tv::climain::Main(TARNVUE_VERSION, argc, argv);
}
