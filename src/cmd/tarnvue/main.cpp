// Process entry: hands the build version to Main and exits with its status.
#include "climain/main.h"

#ifndef TARNVUE_VERSION
#define TARNVUE_VERSION "0.1.44"
#endif

int main(int argc, char** argv) { return tv::climain::Main(TARNVUE_VERSION, argc, argv); }
