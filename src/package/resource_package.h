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

// The package bytes of a build. Nothing is written to disk and the inputs
// are not changed; every call draws a new package ID, new attachment entry
// names and the current time. Attachment files are checked only after every
// other check has passed, and read as the archive is written, one at a
// time, never held whole. Errors (callers add "build package: %w"):
//   invalid resource package: <membership messages joined by "; ">
//   attachment %s has unsupported resource type %d
//   attachment %s has empty resource ID
//   attachment owner resource type %d ID %s is not present in the package
//   marshal meta.json: %w / marshal descriptor.json: %w (the descriptor is
//     spooled into the temporary folder: "create temporary file in %s: %s",
//     "write temporary file in %s: %s", file-system failures)
//   read attachment %s: %w (also after "close zip: " when the file fails
//     or changes size between its check and its reading)
//   create zip entry %s: %w / write zip entry %s: %w / close zip: %w
// The package is written into a file of a temporary run folder named by
// `folderPrefix`, never held in memory, and handed over as that file.
Result<ArchiveFile> BuildResourcePackageFile(const std::vector<payload::CardPayload>& cards,
                                             const std::vector<payload::PagePayload>& pages,
                                             const std::vector<payload::AppendixEntry>& attachments,
                                             const payload::PackagerConfig& config,
                                             std::string_view folderPrefix = kArchiveFolderPrefix);
// The same package's bytes.
Result<std::string> BuildResourcePackageWithAttachments(const std::vector<payload::CardPayload>& cards,
                                                        const std::vector<payload::PagePayload>& pages,
                                                        const std::vector<payload::AppendixEntry>& attachments,
                                                        const payload::PackagerConfig& config);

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
