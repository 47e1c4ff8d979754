// The ZIP resource package the server imports: one root folder named by the
// package ID ("PK-" and a fresh resource ID) holding, in this order and
// nothing else, meta.json (the package header), descriptor.json (every card
// and page with its whole payload, cards first) and one entry per attached
// file. Every entry is Deflate-compressed with a zero DOS date and time; both
// JSON files are indented by two blanks without a final line break.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "package/zip_writer.h"
#include "payload/card_payload.h"
#include "payload/package_records.h"
#include "payload/packager_config.h"
#include "payload/page_payload.h"

namespace tv::package {

// Writes the package of a build into `archive` (and finishes nothing: the
// caller finishes the archive). The inputs are not changed; every call draws
// a new package ID, new attachment entry names and the current time. The
// attachment files are checked after every other check has passed, before
// anything is written, and each is read as its entry is written, one at a
// time, never held whole; the descriptor is deflated into the archive as
// its windows of cards are written. Errors (callers add "build package: %w"):
//   invalid resource package: <membership messages joined by "; ">
//   attachment %s has unsupported resource type %d
//   attachment %s has empty resource ID
//   attachment owner resource type %d ID %s is not present in the package
//   read attachment %s: %w
//   write zip entry %s: %w (the archive's failure, "write archive in
//     <folder>: <cause>", or "read attachment %s: %w" when a file fails or
//     changes between its check and its reading)
Error WriteResourcePackage(const std::vector<payload::CardPayload>& cards,
                           const std::vector<payload::PagePayload>& pages,
                           const std::vector<payload::AppendixEntry>& attachments,
                           const payload::PackagerConfig& config, ZipArchiveWriter& archive);
// The same package written into a file of a temporary run folder named by
// `folderPrefix` and handed over as that file (writeArchiveFile, whose
// errors come too, and "write zip directory: %w").
Result<ArchiveFile> BuildResourcePackageFile(const std::vector<payload::CardPayload>& cards,
                                             const std::vector<payload::PagePayload>& pages,
                                             const std::vector<payload::AppendixEntry>& attachments,
                                             const payload::PackagerConfig& config,
                                             std::string_view folderPrefix = kArchiveFolderPrefix);

// The header's ID namespace mapping: cdIds (every card, in order), dsIds
// (distinct non-empty, first appearance), fdIds (field IDs of the card
// metas, distinct across the package) and pgIds (every page); empty lists
// are left out.
payload::IDNamespaceMap buildIDNamespaceMapping(const std::vector<payload::CardPayload>& cards,
                                                const std::vector<payload::PagePayload>& pages);

// Appends the field IDs of one card meta not yet in `seen`: the fdId of each
// object field of every zone of chartMain.zoneData (zones in the order the
// meta lists them), then source.field.fdId. A meta that does not parse as an
// object adds nothing.
void extractFieldIDs(std::string_view metaJSON, std::vector<std::string>& fieldIDs, std::set<std::string>& seen);

// The extension an attachment entry name takes from a local file: from the
// last "." of the path's last element, kept only when it is one to ten
// ASCII letters and digits after the dot; anything else gives none, so a
// local file name can never put a separator or other odd text into an entry
// name.
std::string attachmentEntryExtension(std::string_view filePath);

}  // namespace tv::package
