// The manifest of a checked-out project (.tarnvue/manifest.json): its
// record, its reading and writing, the paths it holds, and the check every
// build makes before any payload exists. The checkout writes it (with the
// snapshots it lists); every build verifies it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "runtime/run_results.h"

namespace tv::convert {

inline constexpr int kCheckoutManifestVersion = 1;
inline constexpr std::string_view kCheckoutManifestRel = ".tarnvue/manifest.json";

// One snapshot file of the manifest.
struct checkoutManifestFile {
  std::string Sha256;        // sha256: lower-case hexadecimal digest of the bytes
  std::string Role;          // role: raw-page, base-page, raw-card or base-card
  std::string ResourceType;  // resourceType: page or card; left out when empty
  std::string ResourceID;    // resourceId; left out when empty

  bool operator==(const checkoutManifestFile&) const = default;
};

// The manifest.
struct checkoutManifest {
  int64_t Version = 0;
  std::string PageID;
  std::string Name;
  std::vector<std::string> CardIDs;
  std::string Source;
  std::vector<std::string> Templates;  // left out when empty
  std::map<std::string, checkoutManifestFile> Files;  // relative path -> record, in byte order
};

// The manifest as indented JSON (two blanks, "<", ">", "&" escaped) with one
// closing line feed.
std::string encodeCheckoutManifest(const checkoutManifest& m);
// Reads the manifest leniently: unknown keys are ignored, a missing
// "templates" is an empty list; a value of the wrong kind is an error.
Result<checkoutManifest> decodeCheckoutManifest(std::string_view text);

// The manifest form of a relative path: trimmed and cleaned. Error:
// "invalid checkout manifest path %q" for an empty or absolute path, or one
// that leaves the directory.
Result<std::string> cleanCheckoutManifestRel(std::string_view path);

// The manifest form of the base path a script names (relative to its
// directory, or absolute). Errors: "empty checkout JSON path", the failure
// to make the path relative, the invalid-path error above.
Result<std::string> checkoutRelForScriptPath(const std::string& dir, const std::string& basePath);

// Checks one project directory: a directory without a manifest passes; else
// every recorded snapshot must be untouched and every base named by the
// attached cards, complex reports and pages must be recorded for that very
// resource.
Error validateCheckoutManifestScope(const std::string& dir,
                                    const std::vector<const runtime::AttachedCardResult*>& attached,
                                    const std::vector<const runtime::ComplexReportProResult*>& reports,
                                    const std::vector<const runtime::PageResult*>& pages);

// The check of a whole run: its results grouped by script directory (the
// run's own always among them), the groups checked in byte order. Error:
// "checkout project %s: %w" around the first failure.
Error validateCheckoutManifest(const runtime::RunResults* results);

}  // namespace tv::convert
