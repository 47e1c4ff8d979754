// Writing the snapshot tree of a checkout: the page and card answers as
// read-only files under .tarnvue/, their records for the manifest, and the
// manifest itself (its format and the build-time check live with the
// conversion, convert/checkout_manifest.h).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "convert/checkout_manifest.h"

namespace tv::checkout {

// The manifest's file records: relative path -> record.
using checkoutManifestFiles = std::map<std::string, convert::checkoutManifestFile>;

// The lower-case hexadecimal SHA-256 of the bytes.
std::string checkoutFileHash(std::string_view bytes);

// Writes a snapshot once: a new file is created exclusively, without
// following links, with mode 0444 whatever the umask. A file already there
// with the same bytes is left as it is; with other bytes: "checkout
// snapshot conflict: %s already written with different content (the same
// resource appears multiple times in the page graph with mismatched
// payloads)". A link at the path is never written through nor read.
Error writeCheckoutSnapshotFile(const std::string& path, std::string_view bytes);
// Writes a script into a checkout's staging folder `root` at the relative
// path `rel`: created new there (mode 0644 under the umask), with no
// symbolic link followed on the way or at the end. An entry already there
// was put there by someone else and is refused ("open <path>: file
// exists"), never written through. A script larger than the project reads
// back is refused before anything is written
// (scripttext::checkReadableSnapshot).
Error writeStagedFile(const std::string& root, const std::string& rel, std::string_view bytes);

// Records a snapshot under its path relative to the snapshot root. The same
// record twice is harmless; a different one: "checkout manifest conflict:
// %s recorded twice with different content/role (%s/%s/%s vs %s/%s/%s)".
Error addCheckoutManifestFile(checkoutManifestFiles& files, const std::string& root, const std::string& path,
                              const std::string& role, const std::string& resourceType,
                              const std::string& resourceId, std::string_view bytes);

// Writes <root>/.tarnvue/manifest.json (mode 0444, created exclusively).
Error writeCheckoutManifest(const std::string& root, const convert::checkoutManifest& manifest);

}  // namespace tv::checkout
