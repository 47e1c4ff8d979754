// Archive inputs of the ZIP-reading targets: an input starting with "PK" is
// taken as an archive as it is; any other input is a list of parts as text,
// each starting with a line "@@ <entry name>", which the target packs into
// an archive itself (so the mutator works on the XML or JSON inside rather
// than on compressed bytes).
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "support/xlsx_fixture.h"

namespace tv::fuzz {

inline bool isArchive(std::string_view input) { return input.rfind("PK", 0) == 0; }

inline std::vector<testsupport::ZipPart> partsOf(std::string_view text) {
  std::vector<testsupport::ZipPart> parts;
  size_t pos = text.rfind("@@ ", 0) == 0 ? 0 : text.find("\n@@ ");
  if (pos != std::string_view::npos && pos != 0) ++pos;
  while (pos != std::string_view::npos && pos < text.size()) {
    size_t nameEnd = text.find('\n', pos);
    if (nameEnd == std::string_view::npos) nameEnd = text.size();
    std::string name(text.substr(pos + 3, nameEnd - pos - 3));
    size_t next = nameEnd < text.size() ? text.find("\n@@ ", nameEnd) : std::string_view::npos;
    size_t dataStart = std::min(nameEnd + 1, text.size());
    size_t dataEnd = next == std::string_view::npos ? text.size() : next;
    parts.push_back({std::move(name), std::string(text.substr(dataStart, dataEnd - dataStart))});
    pos = next == std::string_view::npos ? next : next + 1;
  }
  return parts;
}

// Whether a writer could have made an archive of these parts: every name
// present and none repeated.
inline bool writableParts(const std::vector<testsupport::ZipPart>& parts) {
  std::vector<std::string_view> names;
  for (const testsupport::ZipPart& p : parts) {
    if (p.name.empty()) return false;
    names.push_back(p.name);
  }
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) == names.end();
}

}  // namespace tv::fuzz
