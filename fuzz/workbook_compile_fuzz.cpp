// Workbook validation, style building and compiling from scratch, on
// workbooks decoded from the input (the JSON form that a project script
// registers), and the picture header reading on the input bytes.
//
// Properties:
// - picture sniffing reports a size only for a PNG, JPEG or GIF header;
// - a workbook that validates either compiles or is refused by the writer
//   with an error (never a crash); a compiled package opens again, its
//   workbook lists the sheets by their trimmed names in order, inspection
//   reads it, and a second compilation gives the same bytes.
#include <cstdint>
#include <string>

#include "base/json/json.h"
#include "base/unicode.h"
#include "fuzz_check.h"
#include "report/compile/compile.h"
#include "report/inspect.h"
#include "report/validate/workbook_validation.h"
#include "xlsx/image_info.h"
#include "xlsx/package.h"
#include "xlsx/workbook_reader.h"

namespace {

using namespace tv;

void checkImage(std::string_view bytes) {
  auto info = xlsx::sniffImage(bytes);
  if (!info) return;
  FUZZ_CHECK(info->extension == "png" || info->extension == "jpeg" || info->extension == "gif", info->extension);
  FUZZ_CHECK(info->width >= 0 && info->height >= 0, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64 << 10)) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  checkImage(input);

  auto v = json::parse(input);
  if (!v.ok()) return 0;
  auto wb = report::decodeWorkbook(*v);
  if (!wb.ok()) return 0;
  if (report::validateWorkbook(&*wb, false)) return 0;
  if (!std::string(unicode::trimSpace(wb->TemplatePath)).empty()) return 0;
  for (const report::Sheet& s : wb->Sheets) {
    for (const report::Operation& op : s.Operations) {
      if (op.Op == "setImage") return 0;  // would read files
    }
  }
  auto bytes = report::compileToBytes(*wb);
  if (!bytes.ok()) return 0;
  auto again = report::compileToBytes(*wb);
  FUZZ_CHECK(again.ok() && *again == *bytes, "a second compilation differs");

  auto pkg = xlsx::Package::openBytes(*bytes);
  FUZZ_CHECK(pkg.ok(), pkg.ok() ? "" : pkg.error().message());
  auto reader = xlsx::WorkbookReader::fromPackage(std::move(*pkg));
  FUZZ_CHECK(reader.ok(), reader.ok() ? "" : reader.error().message());
  FUZZ_CHECK(reader->sheetNames().size() == wb->Sheets.size(), "");
  for (size_t i = 0; i < wb->Sheets.size(); ++i) {
    FUZZ_CHECK(reader->sheetNames()[i] == std::string(unicode::trimSpace(wb->Sheets[i].Name)), reader->sheetNames()[i]);
    auto cells = reader->cells(reader->sheetNames()[i]);
    FUZZ_CHECK(cells.ok(), cells.ok() ? "" : cells.error().message());
  }
  return 0;
}
