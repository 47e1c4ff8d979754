// Local image files named by scripts (card backgrounds and title images,
// image cards, page backgrounds, title-bar images, tab, panel, area-title and
// card-group images): each image object carrying an upload marker gets a
// path in the server's image store derived from its resource and slot and is
// rewritten to point there; each file is later checked (a regular, non-empty
// file of an accepted extension whose content agrees with it) and becomes a
// package attachment entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "payload/card_payload.h"
#include "payload/package_records.h"
#include "payload/packager_config.h"
#include "payload/page_payload.h"

namespace tv::convert {

inline constexpr std::string_view kUploadPathMarker = "__tarnvueUploadPath";
inline constexpr std::string_view kImageStorePrefix = "/tarnwerk-store/images/";

// Files larger than this are refused by their size, before anything reads
// them whole.
inline constexpr int64_t kMaxLocalImageBytes = int64_t(20) << 20;

// One local image to upload with the package.
struct resourceImageAsset {
  int64_t resourceType = 0;  // 7 card, 3 page
  std::string resourceID;
  std::string slot;
  std::string uploadPath;  // the marker's value as the script wrote it
  std::string storePath;
};

// Where an image object sits: the object holding it, its key and its slot.
struct imageLocation {
  json::Object* container = nullptr;
  std::string key;
  std::string slot;
};

// The image slots of a card's settings, in order.
std::vector<imageLocation> cardVisualImageLocations(json::Object& settings);
// The image slots of a page meta, in order (tab, panel and item IDs in byte
// order); containers that are not objects are passed over.
std::vector<imageLocation> pageVisualImageLocations(json::Object& meta);

// The accepted extension of a path (".jpg", ".jpeg", ".png", ".gif",
// lower-cased). Error: "unsupported image format %q; supported formats: jpg,
// jpeg, png, gif".
Result<std::string> supportedLocalImageExtension(std::string_view path);

// "/tarnwerk-store/images/" + the first 24 hex digits of SHA-256(type NUL ID
// NUL slot) + the extension.
std::string resourceImageStorePath(int64_t resourceType, std::string_view resourceID, std::string_view slot,
                                   std::string_view extension);
// "/tarnwerk-store/images/" + the card ID + the path's lower-cased extension.
std::string imageCardStorePath(std::string_view cardID, std::string_view path);

// The MIME type of a file head as content sniffing names an unknown type:
// HTML, XML, PDF and PostScript, text with a byte-order mark, images (PNG,
// JPEG, GIF, WebP, BMP, ICO), audio and video, fonts, archives, then plain
// text when no byte is binary data, else "application/octet-stream".
std::string sniffContentType(std::string_view head);

// One slot: no asset when the slot holds no object with the upload marker.
struct slotAsset {
  bool found = false;
  resourceImageAsset asset;
};
Result<slotAsset> collectCardImageAsset(const std::string& cardID, const imageLocation& location);
Result<slotAsset> collectPageImageAsset(const std::string& pageID, const imageLocation& location);

// The assets of every card's settings slots, settings rewritten where found.
Result<std::vector<resourceImageAsset>> collectLocalCardImageAssets(const std::vector<payload::CardPayload*>& cards);
// The assets of every page meta's slots, meta rewritten where found.
Result<std::vector<resourceImageAsset>> collectLocalPageBackgroundAssets(std::vector<payload::PagePayload>& pages);

// Refuses an image file that leaves `root`, before anything touches it: the
// file must lie below the root lexically (both made absolute) and, when it
// exists, with every link resolved. "image file <file> lies outside <root>".
Error requireImageWithin(const std::string& root, const std::string& file);

// The checked file path of an image: base is the project directory or a
// script file whose directory is used; a relative path is joined to it.
// With a non-empty `root` the file must stay inside it (requireImageWithin).
Result<std::string> validateLocalImageFile(const std::string& base, const std::string& path,
                                           const std::string& root = "");

// One package attachment entry per asset, every file checked first (inside
// `root` when one is given).
Result<std::vector<payload::AppendixEntry>> buildImageAssetAppendixes(const std::string& base,
                                                                      const std::vector<resourceImageAsset>& assets,
                                                                      const std::string& root = "");

}  // namespace tv::convert
