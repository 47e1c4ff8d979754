// Reading a ZIP resource package back (one written by `pack` or brought
// from elsewhere) without extracting anything to disk: its descriptor, the
// payloads it holds, the resources and page target directories it names,
// and the normalisation of the custom sort settings in its card metas.
//
// A foreign package is read within bounds: at most xlsx::kMaxEntries
// entries, and a descriptor of at most kMaxDescriptorBytes, checked against
// its declared size and again while it is inflated. The package header
// (meta.json) and the attachments are never read; a rewritten package
// copies them as they are.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "payload/card_payload.h"
#include "payload/page_payload.h"

namespace tv::package {

inline constexpr uint64_t kMaxDescriptorBytes = uint64_t(128) << 20;
// The largest package file read from disk.
inline constexpr int64_t kMaxPackageBytes = int64_t(512) << 20;

// One resource of a package offered to the overwrite guard.
struct packageResource {
  std::string ID;
  int64_t Type = 0;  // 3 page, 7 card
  std::string Name;  // may be empty
};

// Bytes (or a text) after a normalisation, and whether it changed them.
struct normalized {
  std::string bytes;
  bool changed = false;
};

// The raw descriptor.json of a package: the first entry, in archive order,
// whose name is at least 16 bytes long and ends with "/descriptor.json".
// Errors: "read package zip: %w", "descriptor.json not found in package
// zip", "read descriptor.json: %w".
Result<std::string> readPackageDescriptor(const std::string& packageBytes);

// The package with every card meta's customSort list turned into
// {"sortOrder": list, "turnedOn": true}. Unchanged packages come back as
// the very same bytes; a changed one is rewritten in memory with only the
// descriptor replaced (every other entry copied as stored).
Result<normalized> normalizePackagePayloadsFromZip(const std::string& packageBytes);
// The descriptor with its card metas normalised; when something changed it
// is written again indented by two blanks, keys in byte order, every number
// in its exact text.
Result<normalized> normalizeDescriptorPayloads(const std::string& descriptor);
// One card meta text; when something changed it is written again compact,
// keys in byte order, numbers in their exact text.
Result<normalized> normalizeCardMetaCustomSort(const std::string& meta);

// The card and page payloads of the package, in descriptor order (other
// resource types are passed over).
struct packagePayloads {
  std::vector<payload::CardPayload> Cards;
  std::vector<payload::PagePayload> Pages;
};
Result<packagePayloads> packagePayloadsFromZip(const std::string& packageBytes);

// The package validation (ValidatePackagePayloads) of the package's payloads.
Result<std::vector<std::string>> validatePackagePayloadsFromZip(const std::string& packageBytes);

// Every descriptor entry with a resource ID, in descriptor order.
Result<std::vector<packageResource>> packageResourcesFromZip(const std::string& packageBytes);

// The page name (type 3) or card name (type 7) of a payload; "" for
// anything else.
std::string resourceNameFromMeta(int64_t resourceType, const json::Value& payload);

// Page ID → the parent directory ID its page payload names.
std::map<std::string, std::string> pageTargetDirs(const packagePayloads& payloads);
Result<std::map<std::string, std::string>> pageTargetDirsFromZip(const std::string& packageBytes);

// What `upload` needs of a package, from one reading of its descriptor: the
// payloads (as packagePayloadsFromZip) and the resources (as
// packageResourcesFromZip).
struct packageContents {
  packagePayloads Payloads;
  std::vector<packageResource> Resources;
};
Result<packageContents> readPackageContents(const std::string& packageBytes);

}  // namespace tv::package
