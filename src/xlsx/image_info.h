// The type and pixel size of a picture, read from its first bytes (PNG,
// JPEG or GIF); the file name plays no part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::xlsx {

struct ImageInfo {
  std::string extension;    // "png", "jpeg" or "gif"
  std::string contentType;  // "image/png", ...
  int64_t width = 0;        // pixels
  int64_t height = 0;
};

// nullopt when the bytes are none of the three types or their header is cut
// short.
std::optional<ImageInfo> sniffImage(std::string_view bytes);

// The extent in EMU of `pixels` drawn at `scale`: 0 when not positive,
// capped at the largest coordinate a drawing may carry.
int64_t pictureExtentEMU(int64_t pixels, double scale);

}  // namespace tv::xlsx
