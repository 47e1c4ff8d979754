// Platform step of the client binary search: on Windows a package manager's
// batch-file launcher (tarnctl.cmd, tarnctl-lite.bat) is replaced by the
// native executable its package carries, since cmd.exe would re-parse the
// request arguments. On every other system the found path is used as is.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tv::clifetch {

// The binary to run and its flavour ("tarnctl", "tarnctl-lite" or "custom").
struct NativeCLIExecutable {
  std::string path;
  std::string kind;
};

// The found path unchanged (flavour from its base name), except on "windows"
// for a batch file, which becomes the native executable behind it.
Result<NativeCLIExecutable> resolveNativeCLIExecutableForPlatform(const std::string& foundPath,
                                                                  std::string_view goos,
                                                                  std::string_view goarch);

// True when the path, lower-cased, ends in ".cmd" or ".bat".
bool isBatchFile(std::string_view path);

// The directory of the installed package that holds the native executables
// of `flavour`, found from the script that the launcher starts.
Result<std::string> npmShimCLIPackage(const std::string& launcherPath, const std::string& flavour);

// The error for a launcher whose install layout is not recognised.
Error unsupportedBatchFileError(const std::string& launcherPath);

}  // namespace tv::clifetch
