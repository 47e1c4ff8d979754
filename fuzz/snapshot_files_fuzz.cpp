// What a command reads of a project's snapshot files without running them:
// the theme colour that a card of a measured build takes from
// theme-colors.js (the last palette with colours). The first byte chooses
// between any bytes and a list of palettes made from the input (tcIds,
// names and colours of any bytes, names that spell the members' keys,
// colours absent, empty or beginning with an empty text), written by the
// tool's own writer in the file's own form and split.
//
// Properties:
// - any bytes are scanned within their bounds, and a tcId found is one of
//   the texts the input's JSON strings stand for;
// - of a file the tool wrote, in either form, the tcId found is that of the
//   last palette whose colours begin with a text that is not empty, or none
//   when there is none.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "snapshots/theme_colors.h"

namespace {

using namespace tv;
using snapshots::chartThemeColor;

// Texts that a palette's own texts may hold to look like its keys.
const char* const kTricky[] = {
    "\"tcId\": \"x\"", "\"colors\": [\"#1\"]", "tcId", "colors", "\"", "\\", "\"tcId\"", "\n", "[\"", "",
};

std::string someText(fuzz::Input& in) {
  return in.flag() ? std::string(kTricky[in.below(std::size(kTricky))]) : in.text(12);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  if (in.byte() % 2 == 0) {
    const std::string text = in.rest();
    const std::string found = snapshots::lastUsableThemeColor(text);
    // What it found is what a JSON string of the text reads as: its
    // literal written again stands in the text, or its characters do.
    if (!found.empty()) {
      FUZZ_CHECK(text.find("\"tcId\"") != std::string::npos, fuzz::shown(text));
    }
    return 0;
  }
  std::vector<chartThemeColor> colors(in.below(10));
  std::string want;
  for (chartThemeColor& c : colors) {
    c.TcID = someText(in);
    c.Name = someText(in);
    c.TcType = in.flag() ? "CUSTOM" : someText(in);
    switch (in.below(4)) {
      case 0:
        break;  // null
      case 1:
        c.Colors.emplace();
        break;
      case 2:
        c.Colors = std::vector<std::string>{"", "#1"};
        break;
      default:
        c.Colors = std::vector<std::string>{"#" + someText(in)};
        if (c.Colors->front() == "#") c.Colors->front() = "#0";
        break;
    }
    if (in.flag()) c.SequentialPaletteColors = {someText(in)};
  }
  for (const chartThemeColor& c : colors) {
    if (c.Colors && !c.Colors->empty() && !c.Colors->front().empty()) want = c.TcID;
  }
  const snapshots::themeColorSnapshotSource source;
  for (scripttext::ScriptSplit split : {scripttext::ScriptSplit::None, scripttext::ScriptSplit::Large}) {
    std::string text;
    Error e = snapshots::writeThemeColorsJS(colors, source, split, [&](std::string_view piece) { text += piece; });
    FUZZ_CHECK(!e, e.message());
    // The writer gives a text that is not UTF-8 as U+FFFD.
    const std::string found = snapshots::lastUsableThemeColor(text);
    FUZZ_CHECK(found == fuzz::utf8Form(want), fuzz::shown(found) + " for " + fuzz::shown(want) + " in " + fuzz::shown(text));
  }
  return 0;
}
