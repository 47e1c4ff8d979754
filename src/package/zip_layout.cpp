// Walking a ZIP archive's central directory.
#include "package/zip_layout.h"

#include <algorithm>

namespace tv::package {

namespace {

uint64_t readLE(const std::string& b, size_t at, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
  return v;
}

// A field of `width` bytes at `at`, or nothing past the end.
bool fits(const std::string& b, uint64_t at, uint64_t width) { return at <= b.size() && width <= b.size() - at; }

}  // namespace

Result<std::vector<ArchiveEntryHeaders>> archiveEntryHeaders(const std::string& b) {
  const Error layout = Error::New("unexpected archive layout");
  if (b.size() < 22) return layout;
  // The end record lies in the last 22 bytes and the longest comment.
  const size_t lowest = b.size() - std::min(b.size(), size_t(22 + 0xFFFF));
  size_t eocd = std::string::npos;
  for (size_t at = b.size() - 22 + 1; at-- > lowest;) {
    if (readLE(b, at, 4) == 0x06054b50) {
      eocd = at;
      break;
    }
  }
  if (eocd == std::string::npos) return layout;
  uint64_t count = readLE(b, eocd + 10, 2);
  uint64_t pos = readLE(b, eocd + 16, 4);
  if ((count == 0xFFFF || pos == 0xFFFFFFFF) && eocd >= 20 && readLE(b, eocd - 20, 4) == 0x07064b50) {
    // The ZIP64 end record, through its locator just before the classic
    // one (65,535 entries fill the classic count without it).
    const uint64_t at = readLE(b, eocd - 20 + 8, 8);
    if (!fits(b, at, 56) || readLE(b, at, 4) != 0x06064b50) return layout;
    count = readLE(b, at + 32, 8);
    pos = readLE(b, at + 48, 8);
  }
  std::vector<ArchiveEntryHeaders> out;
  for (uint64_t i = 0; i < count; ++i) {
    if (!fits(b, pos, 46) || readLE(b, pos, 4) != 0x02014b50) return layout;
    uint64_t local = readLE(b, pos + 42, 4);
    const uint64_t nameLen = readLE(b, pos + 28, 2), extraLen = readLE(b, pos + 30, 2);
    if (local == 0xFFFFFFFF) {
      // The offset is the last value of the ZIP64 extra field, which holds
      // only the values that did not fit.
      uint64_t extra = pos + 46 + nameLen;
      const uint64_t extraEnd = extra + extraLen;
      if (!fits(b, extra, extraLen)) return layout;
      local = UINT64_MAX;
      while (extra + 4 <= extraEnd) {
        const uint64_t tag = readLE(b, extra, 2), len = readLE(b, extra + 2, 2);
        if (extra + 4 + len > extraEnd) return layout;
        if (tag == 0x0001 && len >= 8) local = readLE(b, extra + 4 + len - 8, 8);
        extra += 4 + len;
      }
      if (local == UINT64_MAX) return layout;
    }
    if (!fits(b, local, 30) || readLE(b, local, 4) != 0x04034b50) return layout;
    out.push_back(ArchiveEntryHeaders{size_t(pos), size_t(local)});
    pos += 46 + nameLen + extraLen + readLE(b, pos + 32, 2);
  }
  return out;
}

std::pair<uint16_t, uint16_t> entryDOSTime(const std::string& b, const ArchiveEntryHeaders& h) {
  return {uint16_t(readLE(b, h.central + 12, 2)), uint16_t(readLE(b, h.central + 14, 2))};
}

void setEntryDOSTime(std::string& b, const ArchiveEntryHeaders& h, uint16_t time, uint16_t date) {
  for (size_t base : {h.central + 12, h.local + 10}) {
    b[base] = char(time & 0xff);
    b[base + 1] = char(time >> 8);
    b[base + 2] = char(date & 0xff);
    b[base + 3] = char(date >> 8);
  }
}

}  // namespace tv::package
