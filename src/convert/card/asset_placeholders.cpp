// Asset placeholders of custom-chart content.
#include "convert/card/asset_placeholders.h"

#include <optional>

#include "base/base64.h"
#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "base/strutil.h"

namespace tv::convert {

namespace {

constexpr std::string_view kTextOpen = "__asset_text(\"";
constexpr std::string_view kBase64Open = "__asset_base64(\"";
constexpr std::string_view kClose = "\")__";

// The file's bytes when the path, relative to dir, names a regular file
// inside dir: lexically (absolute forms) and with links resolved.
std::optional<std::string> readAsset(const std::string& dir, const std::string& rel) {
  Result<std::string> absDir = files::absolutePath(dir);
  Result<std::string> absPath = files::absolutePath(files::joinPath(dir, rel));
  if (!absDir || !absPath) return std::nullopt;
  if (*absPath != *absDir && !files::isWithin(*absDir, *absPath)) return std::nullopt;
  Result<std::string> data = files::readRegularFileWithin(*absDir, *absPath);
  if (!data) return std::nullopt;
  return std::move(*data);
}

// Replaces every placeholder `open` + path + `close` (a path of one or more
// characters other than a double quote), left to right.
std::string replaceKind(std::string_view content, std::string_view open, const std::string& dir, bool base64,
                        std::vector<std::string>& unresolved) {
  std::string out;
  size_t pos = 0;
  while (pos < content.size()) {
    const size_t start = content.find(open, pos);
    if (start == std::string_view::npos) break;
    const size_t pathStart = start + open.size();
    const size_t quote = content.find('"', pathStart);
    if (quote == std::string_view::npos || quote == pathStart || content.substr(quote, kClose.size()) != kClose) {
      // Not a placeholder here; one may still start inside it.
      out.append(content.substr(pos, start + 1 - pos));
      pos = start + 1;
      continue;
    }
    const std::string path(content.substr(pathStart, quote - pathStart));
    const size_t end = quote + kClose.size();
    out.append(content.substr(pos, start - pos));
    std::optional<std::string> data = readAsset(dir, path);
    if (!data) {
      out.append(content.substr(start, end - start));
      unresolved.push_back(sprintf(base64 ? "__asset_base64(%q)__" : "__asset_text(%q)__", path));
    } else if (base64) {
      out.append("\"" + base64::encode(*data) + "\"");
    } else {
      out.append(json::quoteString(*data, true));
    }
    pos = end;
  }
  out.append(content.substr(pos));
  return out;
}

}  // namespace

AssetReplacement replaceAssetPlaceholdersImpl(std::string_view content, const std::string& dir) {
  AssetReplacement r;
  if (content.empty()) return r;
  std::string texts = replaceKind(content, kTextOpen, dir, false, r.unresolved);
  r.content = replaceKind(texts, kBase64Open, dir, true, r.unresolved);
  return r;
}

Result<std::string> replaceAssetPlaceholders(std::string_view content, const std::string& dir) {
  AssetReplacement r = replaceAssetPlaceholdersImpl(content, dir);
  if (!r.unresolved.empty()) {
    return errorf("unresolved asset placeholder(s) %s: file missing, unreadable, or escapes the content directory %s",
                  strutil::join(r.unresolved, ", "), dir);
  }
  return std::move(r.content);
}

}  // namespace tv::convert
