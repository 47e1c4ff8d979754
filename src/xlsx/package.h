// Read-only access to the ZIP package of an XLSX file (or of any other ZIP
// package the tool reads, named in messages by its kind): its entries with
// their declared sizes, bounded reading of one entry, and the index of
// entries by canonical part name. Part names are lookup keys only: nothing
// here turns one into a file-system path.
//
// Bounds: a package may hold at most kMaxEntries entries, and a part is read
// only when it declares at most kMaxPartBytes and then never past the size
// it declares, so a package whose parts inflate to far more than they claim
// (a "zip bomb") is refused after reading little.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "xlsx/zip_handle.h"

struct zip_error;

namespace tv::xlsx {

inline constexpr uint64_t kMaxEntries = 10000;
inline constexpr uint64_t kMaxPartBytes = uint64_t(64) << 20;

// One entry of the archive: its name as stored, its position in the archive
// and the uncompressed size its directory record declares.
struct Entry {
  std::string name;
  uint64_t index = 0;
  uint64_t size = 0;
};

// Payload of a read that found the part's stored bytes damaged (they do not
// inflate, or not to what the archive records): its message names the
// file (when the package was opened from one) and the part.
struct PartDamaged : ErrorPayload {
  std::string name;
};

// Payload of a read refused because the part is larger than the limit the
// reader was given (declared, or found while reading).
struct PartTooLarge : ErrorPayload {
  std::string name;
  uint64_t limit = 0;
  bool declared = false;  // the declared size was over the limit (nothing was read)
};

class Package {
 public:
  // Opens a file / package bytes held in memory. Failures carry the ZIP
  // reader's text ("Not a zip archive"); callers add their own context.
  // `kind` names the package in the messages of the bounds ("xlsx part %s
  // declares ...").
  static Result<Package> open(const std::string& path);
  static Result<Package> openBytes(std::string bytes, std::string kind = "xlsx");

  Package(Package&&) noexcept;
  Package& operator=(Package&&) noexcept;
  ~Package();

  // In archive order.
  const std::vector<Entry>& entries() const { return entries_; }

  // The whole uncompressed content of the entry, at most `limit` bytes and
  // never more than the entry declares. Errors (with the package's kind in
  // place of "xlsx"): "xlsx part %s declares %d bytes (limit %d); ...",
  // "xlsx part %s exceeds %d bytes; ..."; a part whose stored bytes are
  // damaged (they do not inflate, or hold more than the part declares)
  // "xlsx part %s of %s is damaged (%s); the workbook is corrupt" (the
  // part, the file, the reason: the reader's, or "it holds more than the %d
  // bytes it declares"; without "of %s" for bytes held in memory, and
  // "package" for "workbook" when the kind is not xlsx), with a PartDamaged
  // payload; the reader's other failures as "read xlsx part %s: %s".
  Result<std::string> read(const Entry& e, uint64_t limit = kMaxPartBytes) const;

  // Bounds what all reads of this package inflate together (no bound until
  // set): a read whose declared size would pass it fails with "xlsx package
  // inflates to more than %d bytes in all; the package cannot be read
  // safely", so that a small file naming one large part many times cannot
  // make a command read without end.
  void limitTotalRead(uint64_t bytes) { totalLimit_ = bytes; }

 private:
  Package() = default;
  static Result<Package> fromArchive(ZipHandle<zip> archive, std::shared_ptr<const std::string> bytes,
                                     std::string kind);
  // The error of a part the archive library failed to read.
  Error readFailure(const Entry& e, const zip_error* err) const;
  // The error of a part whose stored bytes are damaged, for the reason why.
  Error damaged(const Entry& e, const std::string& why) const;

  ZipHandle<zip> zip_;
  std::shared_ptr<const std::string> bytes_;  // backing store of openBytes
  std::vector<Entry> entries_;
  std::string kind_;
  std::string file_;  // the file opened, "" for bytes held in memory
  uint64_t totalLimit_ = UINT64_MAX;
  mutable uint64_t totalRead_ = 0;
};

// The canonical name of an entry: backslashes become "/", and the two names
// that writers spell in varying case are fixed ([Content_Types].xml,
// xl/sharedStrings.xml); every other name keeps its case.
std::string canonicalZipEntryName(std::string_view name);

// Entries by canonical name (values index Package::entries()).
using EntryIndex = std::unordered_map<std::string, size_t>;

// Files every entry under its canonical name; two entries with one canonical
// name fail with "xlsx contains duplicate entries for %s (aliases included);
// the package cannot be read faithfully".
Result<EntryIndex> indexZipEntries(const Package& pkg);

// The whole content of the part with this exact name: "xlsx part %s not
// found" when the index lacks it; read failures as Package::read gives them.
Result<std::string> readPart(const Package& pkg, const EntryIndex& index, std::string_view name);

}  // namespace tv::xlsx
