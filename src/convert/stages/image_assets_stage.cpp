// Stages 6 and 22: local image files (__tarnvueUploadPath) of image cards,
// card backgrounds and title images, and page images, which must travel
// with the package under their store paths.
#include "convert/stages.h"
#include "base/format.h"

namespace tv::convert {

namespace {

constexpr std::string_view kUploadMarker = "__tarnvueUploadPath";

bool carriesUploadMarker(const json::Opt<std::string>& text) {
  return text.hasValue() && text->find(kUploadMarker) != std::string::npos;
}

}  // namespace

Result<std::string> imageCardStorePathStage(const std::string& cardID, const std::string&) {
  return errorf("card %s: %w", cardID, stageNotAvailable("uploading local image files"));
}

Result<std::vector<resourceImageAsset>> collectLocalCardImageAssetsStage(
    const std::vector<payload::CardPayload*>& payloads) {
  for (const payload::CardPayload* card : payloads) {
    if (card == nullptr || !carriesUploadMarker(card->Card.Settings)) continue;
    return errorf("[card:%s] %w", card->Card.Name.empty() ? card->Card.CdID : card->Card.Name,
                  stageNotAvailable("uploading local image files"));
  }
  return std::vector<resourceImageAsset>{};
}

Result<std::vector<resourceImageAsset>> collectLocalPageBackgroundAssetsStage(
    std::vector<payload::PagePayload>& pages) {
  for (const payload::PagePayload& page : pages) {
    if (!carriesUploadMarker(page.Page.Meta)) continue;
    return errorf("[page:%s] %w", page.Page.Name, stageNotAvailable("uploading local image files"));
  }
  return std::vector<resourceImageAsset>{};
}

}  // namespace tv::convert
