// Picture headers.
#include "xlsx/image_info.h"

#include <cmath>

namespace tv::xlsx {

namespace {

// The casts to uint8_t keep bytes above 0x7F from being sign-extended. Callers must check the
// length first.
uint32_t be16(std::string_view b, size_t at) { return uint32_t(uint8_t(b[at])) << 8 | uint8_t(b[at + 1]); }
uint32_t be32(std::string_view b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
uint32_t le16(std::string_view b, size_t at) { return uint32_t(uint8_t(b[at + 1])) << 8 | uint8_t(b[at]); }

std::optional<ImageInfo> jpeg(std::string_view b) {
  // Walk the markers up to a start-of-frame segment.
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (uint8_t(b[at]) != 0xFF) return std::nullopt;
    const uint8_t marker = uint8_t(b[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers stand alone, with no length field to read.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const uint32_t len = be16(b, at + 2);
    // The length counts its own two bytes, so a smaller value is malformed.
    if (len < 2) return std::nullopt;
    // C4, C8 and CC lie in the same range but do not start a frame.
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (at + 9 > b.size()) return std::nullopt;
      // A frame header stores the height before the width, hence offset 7 before 5.
      return ImageInfo{"jpeg", "image/jpeg", be16(b, at + 7), be16(b, at + 5)};
    }
    at += 2 + len;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageInfo> sniffImage(std::string_view b) {
  static constexpr std::string_view kPNG("\x89PNG\r\n\x1a\n", 8);
  // 24 bytes reach just past the height, the last field read.
  if (b.size() >= 24 && b.substr(0, 8) == kPNG && b.substr(12, 4) == "IHDR") {
    return ImageInfo{"png", "image/png", be32(b, 16), be32(b, 20)};
  }
  if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
    return ImageInfo{"gif", "image/gif", le16(b, 6), le16(b, 8)};
  }
  if (b.size() >= 4 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8) return jpeg(b);
  return std::nullopt;
}

int64_t pictureExtentEMU(int64_t pixels, double scale) {
  constexpr int64_t kEMUPerPixel = 9525;
  constexpr int64_t kMaxCoordinate = 27273042316900;
  const double v = double(pixels) * scale * double(kEMUPerPixel);
  // Written as a negation so that NaN also gives 0.
  if (!(v > 0)) return 0;
  // The cap is tested before rounding, so llround gets a value that fits. 100 pixels at 0.5 give
  // 476250.
  return v >= double(kMaxCoordinate) ? kMaxCoordinate : int64_t(std::llround(v));
}

}  // namespace tv::xlsx
