// Asset placeholders in custom-chart content (and in the content edits of
// existing custom charts): __asset_text("<path>")__ becomes the file's text
// as a JSON string literal, __asset_base64("<path>")__ the file's bytes in
// Base64 between double quotes. Paths are relative to a content directory
// and must stay inside it, symbolic links followed; only regular files are
// read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tv::convert {

struct AssetReplacement {
  std::string content;                  // the content with every resolved placeholder replaced
  std::vector<std::string> unresolved;  // __asset_text("p")__ / __asset_base64("p")__, text ones first
};

// Replaces the text placeholders left to right, then the Base64 ones over
// the result. A placeholder whose file is missing, unreadable, not a
// regular file or outside `dir` (lexically, or once links are resolved)
// stays as written and is listed, each kind in order of appearance.
AssetReplacement replaceAssetPlaceholdersImpl(std::string_view content, const std::string& dir);

// The same, failing when any placeholder stays unresolved:
//   unresolved asset placeholder(s) <list>: file missing, unreadable, or escapes the content directory <dir>
Result<std::string> replaceAssetPlaceholders(std::string_view content, const std::string& dir);

}  // namespace tv::convert
