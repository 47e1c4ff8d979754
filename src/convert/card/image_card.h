// The image-card converter: a registered image card becomes a card payload
// of card type 4 whose meta names the image, a web address or, for a local
// file of the project, the store path the package uploads it to.
#pragma once

#include <string>
#include <string_view>

#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "runtime/run_results.h"
#include "base/error.h"

namespace tv::convert {

struct ImageCardPayloadResult {
  payload::CardPayload Payload;
  // The local file as the script gave it (page assembly uploads it to the
  // meta's url); empty for a web image.
  std::string LocalPath;
};

// The payload of one image card with the resource ID `cdID`. Meta:
// {"sourceType", "url", "body": {"renderType"}} (body only for a render
// type above 0); a local image (source type 2) has the url
// "/tarnwerk-store/images/" + cdID + the local file's extension (lower
// case, dot included; ".png" when the file name has none). Writing the
// texts cannot fail, so no error comes back today.
Result<ImageCardPayloadResult> ImageCardResultToPayload(const runtime::ImageCardResult& result, std::string_view cdID,
                                                        const payload::PackagerConfig& config);

// The extension of the last element of a slash-separated path: from its
// last "." on, lower-cased; ".png" when it has no ".".
std::string imageFileExtension(std::string_view path);

}  // namespace tv::convert
