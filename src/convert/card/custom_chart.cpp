// The custom-chart converter: content files, asset placeholders, the
// content meta and the data-view child cards.
#include "convert/card/custom_chart.h"

#include <optional>
#include <utility>

#include "convert/card/asset_placeholders.h"
#include "convert/card/card_envelope.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json_helpers.h"

namespace tv::convert {

namespace {

// Builds the payload of a custom chart and of the data-view cards under it. loadContent settles
// the three texts first: inline values, then content files over them, then asset placeholders,
// which come last so that those inside the files are replaced too. The finished texts go into the
// content meta of the parent, and the data views are converted into children afterwards. File
// access is bound to the chart's directory, which must itself lie inside the script directory when
// both are given.
constexpr int64_t kCustomCardType = payload::cardTypeCode(payload::CardType::Custom);
constexpr int64_t kDataGridChartType = 68;

// The texts on their way into the meta, with assetDir as the directory their placeholders are
// resolved against.
struct Content {
  std::string html;
  std::string css;
  std::string script;
  std::string assetDir;
};

// A content file's text; nullopt when the file is missing.
Result<std::optional<std::string>> readContentFile(const std::string& absDir, const std::string& path) {
  // A missing file is returned as an empty optional, not as an error, because the caller decides
  // what it means: html and css may be absent, the script may not.
  Result<std::string> data = files::readRegularFileWithin(absDir, path);
  if (data) return std::optional<std::string>(std::move(*data));
  if (files::isNotExist(data.error())) return std::optional<std::string>();
  return data.error();
}

Error contentEscapes(const std::string& baseName) {
  return errorf("custom chart content path escapes script directory: %s", baseName);
}

// True when dir is root or lies below it: as absolute paths and, where both
// exist, with their links resolved.
bool dirInside(const std::string& root, const std::string& dir) {
  Result<std::string> absRoot = files::absolutePath(root);
  Result<std::string> absDir = files::absolutePath(dir);
  // A path that cannot be made absolute counts as outside.
  if (!absRoot || !absDir) return false;
  if (*absDir != *absRoot && !files::isWithin(*absRoot, *absDir)) return false;
  Result<std::string> realRoot = files::resolveLinks(*absRoot);
  Result<std::string> realDir = files::resolveLinks(*absDir);
  return !realRoot || !realDir || *realDir == *realRoot || files::isWithin(*realRoot, *realDir);
}

// The final html, css and script: the inline texts, replaced by the
// content files when a base name is set, then with their asset
// placeholders replaced.
Result<Content> loadContent(const runtime::CustomChartResult& result, const std::string& scriptDir) {
  Content c{json::stringMember(result.Raw, "html"), json::stringMember(result.Raw, "css"),
            json::stringMember(result.Raw, "script"), ""};
  const std::string baseName = json::stringMember(result.Raw, "contentBaseName");
  const std::string sourceDir = json::stringMember(result.Raw, "sourceDir");
  const std::string dir = sourceDir.empty() ? scriptDir : sourceDir;
  // A chart's own directory (a subproject's) lies inside the project: a
  // script that rewrote __scriptDir__ cannot point the reads elsewhere.
  if (!sourceDir.empty() && !scriptDir.empty() && !dirInside(scriptDir, sourceDir)) {
    return contentEscapes(baseName);
  }
  if (baseName.empty()) {
    // Without content files, placeholders resolve against the chart's own directory.
    c.assetDir = dir;
  } else {
    // The base name may contain directories and has no extension: "charts/sales" in /p leads to
    // /p/charts/sales.html, .css and .js.
    const std::string base = files::joinPath(dir, baseName);
    Result<std::string> absDir = files::absolutePath(dir);
    if (!absDir) return absDir.error();
    Result<std::string> absBase = files::absolutePath(base);
    if (!absBase) return absBase.error();
    // The lexical test comes before any file is touched; the resolved one
    // with each file.
    if (*absBase != *absDir && !files::isWithin(*absDir, *absBase)) return contentEscapes(baseName);
    // The pointers lead into c, so a file that was read replaces the inline text in place.
    for (auto [ext, text] : {std::pair{".html", &c.html}, std::pair{".css", &c.css}}) {
      const std::string path = base + ext;
      Result<std::optional<std::string>> file = readContentFile(*absDir, path);
      if (!file) {
        if (files::isOutsideDir(file.error())) return contentEscapes(baseName);
        return errorf("custom chart read content file %s: %w", path, file.error());
      }
      // An absent file keeps the inline text; a file that exists but is empty replaces it with
      // nothing.
      if (*file) *text = std::move(**file);
    }
    const std::string scriptPath = base + ".js";
    Result<std::optional<std::string>> script = readContentFile(*absDir, scriptPath);
    if (!script && files::isOutsideDir(script.error())) return contentEscapes(baseName);
    // Once a base name is set, the script has to come from its file; the inline script does not
    // stand in for it. The test for leaving the directory comes first so that it keeps its own
    // message.
    if (!script || !*script) return errorf("custom chart content file not found: %s", scriptPath);
    c.script = std::move(**script);
    // Placeholders follow the content files, not the chart's directory: for "charts/sales" in /p
    // they resolve against /p/charts.
    c.assetDir = files::dirName(base);
  }
  // Runs for inline and file texts alike; the error names the part that failed.
  for (auto [part, text] : {std::pair{"html", &c.html}, std::pair{"css", &c.css}, std::pair{"script", &c.script}}) {
    Result<std::string> replaced = replaceAssetPlaceholders(*text, c.assetDir);
    if (!replaced) return errorf("custom chart %s %s: %w", result.Name, part, replaced.error());
    *text = std::move(*replaced);
  }
  return c;
}

}  // namespace

Result<CustomChartPayloadResult> CustomChartResultToPayload(runtime::CustomChartResult& result, std::string_view cdID,
                                                            const payload::PackagerConfig& config,
                                                            const SchemaMap& schemas, const std::string& scriptDir,
                                                            DsInfoCache* dsInfos) {
  Result<Content> content = loadContent(result, scriptDir);
  if (!content) return content.error();
  json::Object meta;
  meta.set("subType", json::stringMember(result.Raw, "subType"));
  meta.set("html", std::move(content->html));
  meta.set("css", std::move(content->css));
  meta.set("script", std::move(content->script));
  const json::Value* libs = result.Raw.find("libs");
  // libs is written in either case, as an empty array when missing or of another type, while props
  // is left out when missing or null.
  meta.set("libs", libs != nullptr && libs->isArray() ? *libs : json::Value::array());
  if (const json::Value* props = result.Raw.find("props"); props != nullptr && !props->isNull()) {
    meta.set("props", *props);
  }
  CustomChartPayloadResult out{contentCardPayload(kCustomCardType, cdID, config, result.Name, result.Raw,
                                                  json::writeCompact(json::Value(std::move(meta)))),
                               {}};
  Result<std::vector<payload::CardPayload>> children = childCardPayloads(
      result.DataViews, cdID, "build child data view",
      [&](size_t i, const runtime::CardResult& view) {
        // A view without a card ID gets one made from the parent's ID and its index, so it stays
        // the same between runs while the order of the views does: index 1 under card c1 gives
        // child_c1_1.
        return view.CardID.empty() ? sprintf("child_%s_%d", cdID, i) : view.CardID;
      },
      config, schemas, dsInfos);
  if (!children) return children.error();
  // Set after the conversion so that it overrides the chart type each view had as a card of its
  // own.
  for (payload::CardPayload& child : *children) child.Card.ChartType = kDataGridChartType;
  out.ChildPayloads = std::move(*children);
  return out;
}

}  // namespace tv::convert
