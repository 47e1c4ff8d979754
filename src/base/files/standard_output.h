// The one writer of the process's standard output: std::cout writes through
// it into descriptor 1, and the first write that fails is kept with its
// cause (a closed descriptor, a full disk, a reader gone), so that every
// command names it the same way: "write standard output: <reason>".
#pragma once

#include <iosfwd>

#include "base/error.h"

namespace tv::files {

// Puts the writer under std::cout, once (the entry of the program does it
// before anything is written). Text goes out in pieces of up to 64 KiB and
// at every flush; what is written after a failed write is dropped.
void writeStandardOutputDirectly();

// Flushes `out` and says whether everything written to it went out:
// "write standard output: <reason>" for the process's standard output
// (the reason of the write that failed, as the system names it), "write
// standard output: write failed" for another stream that failed.
Error outputFailure(std::ostream& out);

}  // namespace tv::files
