/*
 * Turns the JSON answer of a card into the text of its card script and, for an exportable custom
 * chart, writes the chart's sources to files on the way. renderCheckoutCardScript drives the
 * steps: the answer is decoded, long literals are cut out of the script and the HTML, the files
 * are written, and a script that loads them is rendered. The asset files must be on disk before
 * the round trip is tested, because that test puts the literals back from them. A card that does
 * not qualify gets the ordinary attach script, while a failed write is returned as an error.
 */
#include "checkout/custom_chart.h"

#include <cmath>

#include "base/base64.h"
#include "base/files/fsutil.h"
#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/unicode.h"
#include "checkout/card_script.h"
#include "convert/card/asset_placeholders.h"
#include "payload/code_tables.h"
#include "scripttext/script_text.h"

namespace tv::checkout {

using scripttext::scriptCommentText;
using scripttext::scriptStringLiteral;

namespace {

// Literals (quotes included) shorter than this stay inline, and so does
// every literal of a content shorter than this.
constexpr size_t kMinAssetLiteral = 2048;
// Decoded texts shorter than this are never taken for images.
constexpr size_t kMinImageText = 512;

// A member of the card that must be a text when present; null counts as absent.
bool optionalText(const json::Object& o, std::string_view key, std::string& out) {
  // `out` stays untouched when the member is absent or null, so the caller's default remains;
  // false means only that the member holds another type.
  const json::Value* v = o.find(key);
  if (v == nullptr || v->isNull()) return true;
  if (!v->isString()) return false;
  out = v->asString();
  return true;
}

// One file-name component: no separator, not "." or "..", and no control
// character (a NUL would cut the path short).
bool isPlainFileName(std::string_view id) {
  // An empty ID passes this check, so both callers test for emptiness themselves.
  if (id == "." || id == "..") return false;
  for (char c : id) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters, refusing names with UTF-8 letters.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// At most two trailing "=" are taken as padding; a third stays in the text and fails the alphabet
// test. The length is not checked here: "QQ=" passes, and it is the caller's test for a multiple
// of four that turns it away.
bool isBase64Text(std::string_view s) {
  size_t end = s.size();
  int fill = 0;
  while (end > 0 && s[end - 1] == '=' && fill < 2) {
    --end;
    ++fill;
  }
  for (size_t i = 0; i < end; ++i) {
    const char c = s[i];
    const bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                       c == '/';
    if (!digit) return false;
  }
  return true;
}

// The number is padded to two digits but not cut: 7 gives asset_07.txt and 100 gives
// asset_100.txt.
std::string assetFileName(int counter, std::string_view ext) { return sprintf("asset_%02d%s", counter, ext); }

// The path is relative to charts/, the directory the replacement is run against, as in
// __asset_text("./c1_assets/asset_01.json")__. The result stands in for the whole literal, its
// quotes included.
std::string placeholder(std::string_view kind, std::string_view assetDirName, std::string_view fileName) {
  return sprintf("__asset_%s(\"./%s/%s\")__", kind, assetDirName, fileName);
}

}  // namespace

bool isCheckoutCustomCdType(const json::Value* cdType) {
  if (cdType == nullptr) return false;
  // 10.7 is cut to 10 and matches, while 9.9 is cut to 9 and does not. A text "10" does not match
  // either, since texts are compared with the word only.
  if (cdType->isNumber()) return std::trunc(cdType->asDouble()) == payload::cardTypeCode(payload::CardType::Custom);
  if (cdType->isString()) return unicode::toUpper(unicode::trimSpace(cdType->asString())) == "CUSTOM";
  return false;
}

Result<std::optional<checkoutCustomChart>> decodeCheckoutCustomChart(std::string_view answer) {
  Result<json::Value> doc = json::parse(answer);
  if (!doc) return doc.error();
  if (!doc->isObject()) return errorf("card answer is a JSON %s, not an object", json::kindName(*doc));
  const json::Value* response = doc->get("response");
  // An absent or null `response` means the document itself is the card. A `response` of another
  // non-object type does not fall back; it gives none just below.
  const json::Value& cardValue = response != nullptr && !response->isNull() ? *response : *doc;
  if (!cardValue.isObject()) return std::optional<checkoutCustomChart>();
  const json::Object& card = cardValue.asObject();

  checkoutCustomChart chart;
  const json::Value* cdType = card.find("cdType");
  const json::Value* content = card.find("content");
  if (!optionalText(card, "cdId", chart.CdID) || !optionalText(card, "name", chart.Name)) {
    return std::optional<checkoutCustomChart>();
  }
  if (content == nullptr || !content->isObject()) return std::optional<checkoutCustomChart>();
  // The chart's kind and sources are read where a build reads them: in the
  // content's meta when it holds one, else in the content itself.
  const json::Value* meta = content->asObject().find("meta");
  // A `meta` of the wrong type ends the decoding instead of falling back to the content, so
  // sources are not taken from a place the build would not read.
  if (meta != nullptr && !meta->isNull() && !meta->isObject()) return std::optional<checkoutCustomChart>();
  const json::Object& c = meta != nullptr && meta->isObject() ? meta->asObject() : content->asObject();
  if (!optionalText(c, "subType", chart.SubType) || !optionalText(c, "script", chart.Script) ||
      !optionalText(c, "html", chart.HTML) || !optionalText(c, "css", chart.CSS)) {
    return std::optional<checkoutCustomChart>();
  }
  // The card ID is checked here because it becomes the stem of the file names under charts/; a
  // card with an ID such as "a/b" keeps the ordinary script instead of causing an error later.
  const bool accepted = !chart.CdID.empty() && isCheckoutCustomCdType(cdType) &&
                        (chart.SubType == "SDK" || chart.SubType == "ECHARTS_LITE") &&
                        (!chart.Script.empty() || !chart.HTML.empty()) && isPlainFileName(chart.CdID);
  if (!accepted) return std::optional<checkoutCustomChart>();
  return std::optional<checkoutCustomChart>(std::move(chart));
}

std::string sniffCheckoutImageExt(std::string_view b) {
  if (b.size() >= 4 && b.substr(0, 4) == std::string_view("\x89PNG", 4)) return ".png";
  if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") return ".jpg";
  if (b.size() >= 6 && b.substr(0, 4) == "GIF8") return ".gif";
  // RIFF is a container shared with other formats such as WAV, so the form type at bytes 8 to 11
  // must match too; bytes 4 to 7 hold a size and are ignored.
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return ".webp";
  return "";
}

std::optional<checkoutExtractedAsset> classifyCheckoutAssetLiteral(std::string_view literal,
                                                                   std::string_view assetDirName, int& counter) {
  // The literal comes from script or markup but is read as JSON, so one with escapes that JSON
  // lacks, such as \x41, gives none and stays inline. The counter rises only when an asset is
  // really made, which keeps the file numbers free of gaps.
  Result<json::Value> decoded = json::parse(literal);
  if (!decoded || !decoded->isString()) return std::nullopt;
  const std::string& text = decoded->asString();
  // Only the canonical form: the build writes a text asset back this way.
  if (json::quoteString(text, true) != literal) return std::nullopt;

  // The length tests come first because they are cheap; only a text that passes the alphabet scan
  // is decoded.
  if (text.size() >= kMinImageText && text.size() % 4 == 0 && isBase64Text(text)) {
    Result<std::string> bytes = base64::decode(text);
    if (bytes) {
      const std::string ext = sniffCheckoutImageExt(*bytes);
      // Different base64 texts can stand for the same bytes: "QR==" and "QQ==" differ only in
      // unused bits. Only bytes that encode back to this very text may replace it; otherwise it
      // becomes a text asset below.
      if (!ext.empty() && base64::encode(*bytes) == text) {
        ++counter;
        checkoutExtractedAsset a;
        a.FileName = assetFileName(counter, ext);
        a.Data = std::move(*bytes);
        a.Placeholder = placeholder("base64", assetDirName, a.FileName);
        return a;
      }
    }
  }

  ++counter;
  const std::string_view trimmed = unicode::trimSpace(text);
  // The first character is looked at before parsing, so a bare number or word stays ".txt". Only
  // the extension depends on this: the data written is the whole text, with its outer white space.
  const bool isJSON = !trimmed.empty() && (trimmed.front() == '{' || trimmed.front() == '[') && json::parse(text).ok();
  checkoutExtractedAsset a;
  a.FileName = assetFileName(counter, isJSON ? ".json" : ".txt");
  a.Data = text;
  a.Placeholder = placeholder("text", assetDirName, a.FileName);
  return a;
}

std::string extractCheckoutContentAssets(std::string_view content, std::string_view assetDirName, int& counter,
                                         std::vector<checkoutExtractedAsset>& assets) {
  if (content.size() < kMinAssetLiteral) return std::string(content);
  std::string out;
  out.reserve(content.size());
  size_t i = 0;
  while (i < content.size()) {
    const char c = content[i];
    if (c != '"') {
      out += c;
      ++i;
      continue;
    }
    size_t close = std::string_view::npos;
    // A backslash skips the character after it, so an escaped quote does not end the literal. When
    // no closing quote is found, `close` keeps npos and the text stays inline.
    for (size_t j = i + 1; j < content.size(); ++j) {
      if (content[j] == '\\') {
        ++j;
      } else if (content[j] == '"') {
        close = j;
        break;
      }
    }
    // The length counts both quotes: 2046 bytes between them are just enough to reach 2048.
    if (close != std::string_view::npos && close + 1 - i >= kMinAssetLiteral) {
      const std::string_view literal = content.substr(i, close + 1 - i);
      if (std::optional<checkoutExtractedAsset> asset = classifyCheckoutAssetLiteral(literal, assetDirName, counter)) {
        out += asset->Placeholder;
        assets.push_back(std::move(*asset));
      } else {
        out += literal;
      }
      i = close + 1;
      continue;
    }
    // For a short or unclosed literal only the opening quote is copied, and the scan goes on right
    // behind it. Each later quote is then tried as an opener, so a lone quote shortly before a
    // long literal does not use up that literal's own opening quote.
    out += '"';
    ++i;
  }
  return out;
}

Result<checkoutCustomChartFiles> writeCheckoutCustomChartContent(const std::string& projectDir,
                                                                 const checkoutCustomChart& chart) {
  const std::string& id = chart.CdID;
  if (!isPlainFileName(id) || id.empty()) return errorf("card ID %q is not a plain file name", id);
  const std::string chartsDir = files::joinPath(projectDir, "charts");
  const std::string assetDirName = id + "_assets";
  const std::string assetDir = files::joinPath(chartsDir, assetDirName);

  // One counter and one list serve both the script and the HTML, since their assets share a
  // directory: if the script yields asset_01 and asset_02, the HTML starts at asset_03.
  int counter = 0;
  std::vector<checkoutExtractedAsset> assets;
  std::string script = extractCheckoutContentAssets(chart.Script, assetDirName, counter, assets);
  std::string html = extractCheckoutContentAssets(chart.HTML, assetDirName, counter, assets);

  // The build puts the literals back from the files and resolves every
  // placeholder-shaped text against charts/ (in the CSS too): content is
  // exported only when that gives the stored texts byte for byte.
  auto reproduces = [&](const std::string& text, const std::string& stored) {
    convert::AssetReplacement r = convert::replaceAssetPlaceholdersImpl(text, chartsDir);
    return r.unresolved.empty() && r.content == stored;
  };

  checkoutCustomChartFiles files;
  files.ContentBase = "charts/" + id;
  if (!assets.empty()) {
    if (Error e = files::makeDirBelow(projectDir, "charts")) return errorf("create charts dir: %w", e);
    // Files of an earlier export are cleared first, so the directory ends up with just the assets
    // of this run.
    if (Error e = files::removeAll(assetDir)) return errorf("clear stale assets dir: %w", e);
    if (Error e = files::makeDirBelow(projectDir, "charts/" + assetDirName)) return errorf("create assets dir: %w", e);
    for (const checkoutExtractedAsset& a : assets) {
      if (Error e = files::atomicWriteFile(files::joinPath(assetDir, a.FileName), a.Data)) {
        return errorf("write asset %s: %w", a.FileName, e);
      }
    }
    // The CSS has no literals extracted but is loaded through the same replacement, so it is
    // checked against itself for placeholder-shaped text.
    if (reproduces(script, chart.Script) && reproduces(html, chart.HTML) && reproduces(chart.CSS, chart.CSS)) {
      for (const checkoutExtractedAsset& a : assets) files.AssetPaths.push_back("charts/" + assetDirName + "/" + a.FileName);
    } else {
      // AssetPaths stays empty on this path, which makes the next check test the stored texts on
      // their own before they are written.
      if (Error e = files::removeAll(assetDir)) return errorf("rollback assets dir: %w", e);
      script = chart.Script;
      html = chart.HTML;
    }
  }
  if (files.AssetPaths.empty() && !(reproduces(chart.Script, chart.Script) && reproduces(chart.HTML, chart.HTML) &&
                                    reproduces(chart.CSS, chart.CSS))) {
    // Stored text that looks like a placeholder would be rewritten (or
    // refused) by a build that loads it from files.
    files.Exported = false;
    return files;
  }
  // Without assets nothing has created charts/ yet; with assets it is already there.
  if (Error e = files::makeDirBelow(projectDir, "charts")) return errorf("create charts dir: %w", e);
  if (files.AssetPaths.empty()) {
    if (Error e = files::removeAll(assetDir)) return errorf("clear stale assets dir: %w", e);
  }

  if (Error e = files::atomicWriteFile(files::joinPath(chartsDir, id + ".js"), script)) {
    return errorf("write %s.js: %w", id, e);
  }
  // An empty text removes the file instead of skipping it, because a .html or .css left from an
  // earlier export would otherwise be loaded along with the new script.
  for (const auto& [ext, text] : {std::pair<std::string_view, const std::string*>{".html", &html},
                                  std::pair<std::string_view, const std::string*>{".css", &chart.CSS}}) {
    const std::string path = files::joinPath(chartsDir, id + std::string(ext));
    if (!text->empty()) {
      if (Error e = files::atomicWriteFile(path, *text)) return errorf("write %s%s: %w", id, ext, e);
    } else if (Error e = files::removeAll(path)) {
      return errorf("remove stale %s: %w", path, e);
    }
  }
  return files;
}

// Names and paths pass through scriptCommentText where they stand in comment lines and through
// scriptStringLiteral where they are arguments; values added later need the same treatment for
// their place.
std::string renderAttachedCustomChartJS(std::string_view cardId, std::string_view name, std::string_view basePath,
                                        std::string_view contentBase, const std::vector<std::string>& assetPaths) {
  std::string out = "// " + scriptCommentText(name) + "\n";
  out += "// 自定义图表内容已反编译到 " + scriptCommentText(contentBase) + ".js（.html/.css 同名文件存在时一并生效）；\n";
  out += "// 直接编辑这些文件即可修改图表，pack/publish 会自动回填进卡片。\n";
  if (!assetPaths.empty()) {
    out += "// 内嵌资源已抽取为可替换文件（脚本中以 __asset_text/__asset_base64 占位符引用）：\n";
    for (const std::string& p : assetPaths) out += "//   " + scriptCommentText(p) + "\n";
  }
  out += "var card = attachCard(" + scriptStringLiteral(cardId) + ", " + scriptStringLiteral(basePath) + ")\n";
  out += "    .loadContent(" + scriptStringLiteral(contentBase) + ");\n";
  out += "\n";
  out += "registerCard(card.build());\n";
  return out;
}

Result<checkoutCardScript> renderCheckoutCardScript(const std::string& projectDir, const std::string& cardId,
                                                    const std::string& name, const std::string& basePath,
                                                    std::string_view answer) {
  Result<std::optional<checkoutCustomChart>> chart = decodeCheckoutCustomChart(answer);
  if (!chart) return errorf("decode custom chart %s: %w", cardId, chart.error());
  checkoutCardScript out;
  // No chart here is not a failure: it covers ordinary cards and custom charts of a kind that is
  // not exported.
  if (!*chart) {
    out.Text = renderAttachedCardJS(cardId, name, basePath);
    return out;
  }
  Result<checkoutCustomChartFiles> files = writeCheckoutCustomChartContent(projectDir, **chart);
  if (!files) return errorf("decompile custom chart %s: %w", cardId, files.error());
  if (!files->Exported) {
    out.Text = renderAttachedCardJS(cardId, name, basePath);
    return out;
  }
  out.Text = renderAttachedCustomChartJS(cardId, name, basePath, files->ContentBase, files->AssetPaths);
  // The paths use the ID found in the answer, not the `cardId` argument, because the files were
  // named after it. All four are listed even when the chart has no HTML, CSS or assets, so some of
  // them may not exist on disk.
  const std::string& id = (*chart)->CdID;
  for (const char* ext : {".js", ".html", ".css", "_assets"}) out.ContentPaths.push_back("charts/" + id + ext);
  return out;
}

}  // namespace tv::checkout
