// The live project bundle reader: strict decoding of the bundle, path
// cleaning and file decoding (`src/live/live_project.*`), on any input.
//
// Properties:
// - a decoded bundle has version 1 and 1 to 512 files;
// - a cleaned path is relative, clean (cleaning it again changes nothing),
//   holds no NUL or backslash, is neither "." nor "..", does not climb out
//   ("../" at its start) and, joined to a root, lies strictly below it;
// - a Base64 file decodes to three bytes for every four digits less one per
//   "=", and its bytes encode and decode back to themselves; a content file
//   gives its content unchanged; exactly one of the two is given.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "base/files/fsutil.h"
#include "fuzz_check.h"
#include "live/live_project.h"

namespace {

using namespace tv;

void checkPath(const std::string& given) {
  Result<std::string> cleaned = live::cleanLiveProjectPath(given);
  if (!cleaned) return;
  const std::string& p = *cleaned;
  FUZZ_CHECK(!p.empty() && p[0] != '/', fuzz::shown(given));
  FUZZ_CHECK(files::cleanPath(p) == p, fuzz::shown(p));
  FUZZ_CHECK(p.find('\0') == std::string::npos && p.find('\\') == std::string::npos, fuzz::shown(p));
  FUZZ_CHECK(p != "." && p != ".." && p.rfind("../", 0) != 0, fuzz::shown(p));
  FUZZ_CHECK(files::isWithin("/root", "/root/" + p), fuzz::shown(p));
}

void checkFile(const live::liveProjectFile& file) {
  Result<std::string> bytes = live::decodeLiveProjectFile(file);
  const bool hasContent = file.content.has_value();
  const bool hasBase64 = !file.base64.empty();
  if (hasContent == hasBase64) {
    FUZZ_CHECK(!bytes, "both or neither given");
    return;
  }
  if (hasContent) {
    FUZZ_CHECK(bytes && *bytes == *file.content, fuzz::shown(*file.content));
    return;
  }
  if (!bytes) return;
  size_t digits = 0, fill = 0;
  for (char c : file.base64) {
    if (c == '=') ++fill;
    else if (c != '\r' && c != '\n') ++digits;
  }
  FUZZ_CHECK((digits + fill) % 4 == 0 && bytes->size() == (digits + fill) / 4 * 3 - fill, fuzz::shown(file.base64));
  Result<std::string> again = base64::decode(base64::encode(*bytes));
  FUZZ_CHECK(again && *again == *bytes, fuzz::shown(file.base64));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Result<live::liveProjectBundle> bundle = live::decodeLiveProjectBundle(input);
  if (!bundle) return 0;
  FUZZ_CHECK(bundle->version == 1, "version");
  FUZZ_CHECK(!bundle->files.empty() && bundle->files.size() <= size_t(live::kLiveProjectMaxFiles), "file count");
  for (const auto& file : bundle->files) {
    checkPath(file.path);
    checkFile(file);
  }
  return 0;
}
