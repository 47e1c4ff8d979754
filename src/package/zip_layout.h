// Where the headers of a ZIP archive's entries lie, for what the ZIP library
// cannot do itself: it keeps entry times as calendar times and cannot write
// some DOS values (the zero date among them) back, so a rewritten archive
// gets its entries' DOS times put back field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tv::package {

// The headers of one entry: its central directory record and the local
// header that record points to.
struct ArchiveEntryHeaders {
  size_t central = 0;
  size_t local = 0;
};

// The headers of every entry, in central directory order (the order the ZIP
// library numbers entries in), found through the classic end record or,
// where it points on, the ZIP64 one; "unexpected archive layout" for an
// archive that cannot be walked.
Result<std::vector<ArchiveEntryHeaders>> archiveEntryHeaders(const std::string& bytes);

// The DOS (time, date) fields of an entry, and setting them in both of its
// headers (no checksum covers them).
std::pair<uint16_t, uint16_t> entryDOSTime(const std::string& bytes, const ArchiveEntryHeaders& headers);
void setEntryDOSTime(std::string& bytes, const ArchiveEntryHeaders& headers, uint16_t time, uint16_t date);

}  // namespace tv::package
