// The content of a custom chart taken over by checkout: its script, HTML
// and CSS become plain files under charts/ in the project, long string
// literals of the script and the HTML move into asset files of their own
// (charts/<cdId>_assets/asset_NN.<ext>) with placeholders in their place,
// and the card gets a script that attaches it to its base snapshot and
// loads its content back from those files. Assets are kept only when the
// placeholder replacement of the build reproduces the stored content byte
// for byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"

namespace tv::checkout {

struct checkoutCustomChart {
  std::string CdID;
  std::string Name;
  std::string SubType;
  std::string Script;
  std::string HTML;
  std::string CSS;
};

struct checkoutExtractedAsset {
  std::string FileName;     // asset_NN.<ext>
  std::string Data;         // the bytes written to the file
  std::string Placeholder;  // __asset_text("./<dir>/<file>")__ or __asset_base64(...)__
};

// What writing a chart's content gave: the content base "charts/<cdId>" and
// the asset paths "charts/<cdId>_assets/asset_NN.<ext>" in extraction order.
struct checkoutCustomChartFiles {
  std::string ContentBase;
  std::vector<std::string> AssetPaths;
  // False when not even the stored content comes back unchanged from the
  // build's placeholder replacement (it holds placeholder-shaped text):
  // nothing was written and the card keeps its stored content.
  bool Exported = true;
};

// True for a JSON number that is 10 once cut toward zero, and for a text
// that, trimmed of white space, is "CUSTOM" in any letter case.
bool isCheckoutCustomCdType(const json::Value* cdType);

// The custom chart of a card answer ({"response": card} or the bare card),
// or none when the card is not one whose content checkout exports: cdType
// custom, subType "SDK" or "ECHARTS_LITE", a script or HTML, and a card ID
// that is one plain file-name component. The subType and sources are those
// of the content's `meta` when it holds one (the card meta a build edits),
// else of the content. Members of other types give none too. Error: the answer is not a JSON object.
Result<std::optional<checkoutCustomChart>> decodeCheckoutCustomChart(std::string_view answer);

// The image extension of the bytes (".png", ".jpg", ".gif", ".webp"), or
// empty when none matches.
std::string sniffCheckoutImageExt(std::string_view bytes);

// One double-quoted literal (quotes included) of at least 2048 bytes: the
// asset it becomes, raising `counter`, or none when it is not in canonical
// JSON form. A base64 image (strict alphabet, re-encoding to the same text)
// becomes an image asset holding the bytes; anything else a ".json" or
// ".txt" asset holding the decoded text.
std::optional<checkoutExtractedAsset> classifyCheckoutAssetLiteral(std::string_view literal,
                                                                   std::string_view assetDirName, int& counter);

// The content with every extractable double-quoted literal of 2048 bytes or
// more replaced by its placeholder; a content shorter than 2048 bytes is
// returned unchanged.
std::string extractCheckoutContentAssets(std::string_view content, std::string_view assetDirName, int& counter,
                                         std::vector<checkoutExtractedAsset>& assets);

// Writes charts/<cdId>.js (always), .html and .css (when not empty;
// otherwise a file of that name is removed) and the asset files under the
// project directory. When the assets do not reproduce the stored script and
// HTML, the asset directory is removed again and the content is written
// as stored; when the stored content itself would not come back byte for
// byte, nothing is written and Exported is false.
Result<checkoutCustomChartFiles> writeCheckoutCustomChartContent(const std::string& projectDir,
                                                                 const checkoutCustomChart& chart);

// The card script of an exported custom chart: comment lines naming the
// content files and assets, then attachCard(...).loadContent(<content base>)
// and its registration.
std::string renderAttachedCustomChartJS(std::string_view cardId, std::string_view name, std::string_view basePath,
                                        std::string_view contentBase, const std::vector<std::string>& assetPaths);

// The script of a checked-out card that is not a complex report: a custom
// chart gets its content files under projectDir/charts and the script that
// loads them; every other card, and a custom chart whose content a build
// would not reproduce, the ordinary attachCard script.
struct checkoutCardScript {
  std::string Text;
  // What the content export wrote, relative to the project directory
  // (charts/<cdId>.js, .html, .css and the asset directory); empty for an
  // ordinary card.
  std::vector<std::string> ContentPaths;
};
// Errors: "decode custom chart %s: %w", "decompile custom chart %s: %w".
Result<checkoutCardScript> renderCheckoutCardScript(const std::string& projectDir, const std::string& cardId,
                                                    const std::string& name, const std::string& basePath,
                                                    std::string_view answer);

}  // namespace tv::checkout
