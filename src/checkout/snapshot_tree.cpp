/*
 * Writes the files of a checkout's snapshot tree and keeps the records for its manifest. Files are
 * created exclusively, so one that already exists is not overwritten. Repeating a snapshot or a
 * record is accepted when it is identical and is a conflict when it differs, while staged files
 * and the manifest itself may be written only once.
 */
#include "checkout/snapshot_tree.h"

#include "base/digest.h"
#include "base/files/fsutil.h"
#include "base/format.h"
#include "runtime/project_swap.h"
#include "scripttext/script_text.h"

namespace tv::checkout {

std::string checkoutFileHash(std::string_view bytes) { return sha256Hex(bytes); }

Error writeCheckoutSnapshotFile(const std::string& path, std::string_view bytes) {
  Error created = files::createFileExclusive(path, bytes, 0444);
  if (!created) return Error();
  // Only "already exists" leads on to the comparison; any other failure is returned as it is.
  if (!files::isExist(created)) return created;
  Result<std::string> existing = files::readFileNoFollow(path);
  if (!existing) return existing.error();
  if (*existing == bytes) return Error();
  return errorf(
      "checkout snapshot conflict: %s already written with different content (the same resource appears multiple "
      "times in the page graph with mismatched payloads)",
      path);
}

Error writeStagedFile(const std::string& root, const std::string& rel, std::string_view bytes) {
  // Size and path are checked before the file is created, so a refusal leaves nothing behind.
  if (Error e = scripttext::checkReadableSnapshot(rel, bytes.size())) return e;
  if (Error e = runtime::checkNoLinkOnTheWay(root, rel)) return e;
  return files::createFileExclusive(files::joinPath(root, rel), bytes, files::underUmask(0644));
}

Error addCheckoutManifestFile(checkoutManifestFiles& files, const std::string& root, const std::string& path,
                              const std::string& role, const std::string& resourceType,
                              const std::string& resourceId, std::string_view bytes) {
  Result<std::string> rel = files::relativePath(root, path);
  if (!rel) return rel.error();
  convert::checkoutManifestFile record{checkoutFileHash(bytes), role, resourceType, resourceId};
  // emplace leaves a held record untouched, so the first one stands and the message can show both.
  auto [it, added] = files.emplace(*rel, record);
  if (added || it->second == record) return Error();
  const convert::checkoutManifestFile& held = it->second;
  return errorf("checkout manifest conflict: %s recorded twice with different content/role (%s/%s/%s vs %s/%s/%s)",
                *rel, held.Role, held.ResourceType, held.ResourceID, role, resourceType, resourceId);
}

Error writeCheckoutManifest(const std::string& root, const convert::checkoutManifest& manifest) {
  return files::createFileExclusive(files::joinPath(root, convert::kCheckoutManifestRel),
                                 convert::encodeCheckoutManifest(manifest), 0444);
}

}  // namespace tv::checkout
