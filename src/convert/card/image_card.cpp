// The image-card converter.
#include "convert/card/image_card.h"

#include "convert/card/card_envelope.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

// The sourceType value that selects the store-path branch below; any other value, including the 0
// read for a missing member, takes the record's url as it stands.
constexpr int64_t kLocalImage = 2;

// An integral member (0 when missing; the record's decoder has checked it).
int64_t intMember(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v == nullptr ? 0 : json::intFromInterface(*v).value_or(0);
}

}  // namespace

std::string imageFileExtension(std::string_view path) {
  const size_t slash = path.rfind('/');
  // The directories are cut off first, so a dot in one of them is not taken for an extension:
  // "v1.2/photo" gives ".png", not ".2/photo".
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return ".png";
  return unicode::toLower(name.substr(dot));
}

Result<ImageCardPayloadResult> ImageCardResultToPayload(const runtime::ImageCardResult& result, std::string_view cdID,
                                                        const payload::PackagerConfig& config) {
  const int64_t sourceType = intMember(result.Raw, "sourceType");
  const int64_t renderType = intMember(result.Raw, "renderType");
  // Stays empty for a web image even when the record holds a localPath, because page assembly
  // uploads whatever path is returned here.
  const std::string localPath = sourceType == kLocalImage ? json::stringMember(result.Raw, "localPath") : "";
  json::Object meta;
  meta.set("sourceType", sourceType);
  // The stored name comes from the card ID and keeps only the local file's extension: cdID "c1"
  // with "pics/Logo.PNG" gives "/tarnwerk-store/images/c1.png".
  meta.set("url", sourceType == kLocalImage ? "/tarnwerk-store/images/" + std::string(cdID) + imageFileExtension(localPath)
                                            : json::stringMember(result.Raw, "url"));
  if (renderType > 0) {
    json::Object body;
    body.set("renderType", renderType);
    meta.set("body", json::Value(std::move(body)));
  }
  ImageCardPayloadResult out{
      contentCardPayload(4, cdID, config, result.Name, result.Raw, json::writeCompact(json::Value(std::move(meta)))),
      localPath};
  return out;
}

}  // namespace tv::convert
