// The XLSX package reader, the workbook reader, the worksheet scan and
// template inspection, on packages made from the input.
//
// Input: either a ZIP archive as it is (starting with "PK"), or the parts of
// a package as text: each part starts with a line "@@ <entry name>" and runs
// to the next such line. The parts are packed into an archive (as a test
// fixture is), written to a file and read through every reader.
//
// Properties:
// - every entry reads back as exactly the bytes packed into it, and no read
//   returns more than the entry declares or than the limit asked for;
// - cells lie inside the sheet (columns 1 to 16,384, rows 1 to 1,048,576),
//   no cell is read twice and the warnings about cells stay bounded;
// - the pull XML reader ends on every part, with elements inside its depth
//   bound;
// - scanned merges are proper rectangles inside the sheet whose text reads
//   back as the same rectangle; the overlap search finds an overlapping pair
//   exactly when one exists (against a pairwise check), the covered-cell
//   flags and the joined column spans match plain brute-force answers;
//   hyperlink ranges expand to at most 4,096 cells;
// - inspection lists its references sorted without repeats, and names only
//   proper cells and merge ranges;
// - a relative relationship target (each entry name taken as one) resolves
//   to a clean part name: no empty or "." segments, ".." only leading;
// - a cell name that reads gives coordinates that write back as a name
//   reading as the same coordinates;
// - a template base opened for editing, with each of its sheets in turn
//   edited by row and column insertions and removals as a report edits it
//   (what every other part says about the sheet follows, so every sheet and
//   every related part is walked) and a cell restyled, packs into a package
//   that opens again, lists the base's parts in their order and keeps every
//   part no edit touched byte for byte, but for the calculation chain, which
//   goes whole with any edit;
// - a decompiled template renders as a script (from scratch and as an edit
//   scaffold) whose only control character is the line feed and which holds
//   no U+2028 or U+2029, so no template text can end a string or a comment.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "report/compile/base_workbook.h"
#include "report/compile/compile_on_base.h"
#include "report/decompile/decompile.h"
#include "report/inspect.h"
#include "report/merge_geometry.h"
#include "report/package_checks.h"
#include "report/value_rules.h"
#include "report/worksheet_scan.h"
#include "support/xlsx_fixture.h"
#include "zip_parts.h"
#include "base/strutil.h"
#include "xlsx/cellref.h"
#include "xlsx/opc.h"
#include "xlsx/package.h"
#include "base/unicode.h"
#include "xlsx/workbook_reader.h"
#include "xlsx/xml.h"
#include "xlsx/xml_stream.h"

namespace {

using namespace tv;
using testsupport::ZipPart;

// One scratch folder for the whole run, removed with its file when the
// program ends.
const std::string& scratchFile() {
  static const testsupport::TempDir dir;
  static const std::string path = dir.file("fuzz.xlsx");
  return path;
}

bool insideSheet(int64_t col, int64_t row) {
  return col >= 1 && col <= xlsx::kMaxColumns && row >= 1 && row <= xlsx::kMaxRows;
}

bool overlap(const report::mergeRect& a, const report::mergeRect& b) {
  return a.C1 <= b.C2 && b.C1 <= a.C2 && a.R1 <= b.R2 && b.R1 <= a.R2;
}

std::string rectText(const report::mergeRect& r) {
  return std::to_string(r.C1) + "," + std::to_string(r.R1) + ":" + std::to_string(r.C2) + "," + std::to_string(r.R2);
}

void checkPartName(std::string_view base, std::string_view target) {
  if (!target.empty() && target[0] == '/') return;  // absolute targets are taken as they are
  const std::string part = xlsx::resolvePartName(base, target);
  if (part.empty()) return;
  bool leading = true;
  for (const std::string& seg : strutil::splitAll(part, '/')) {
    FUZZ_CHECK(!seg.empty() && seg != ".", "part name " + fuzz::shown(part) + " from " + fuzz::shown(target));
    FUZZ_CHECK(seg != ".." || leading, "inner .. in " + fuzz::shown(part) + " from " + fuzz::shown(target));
    leading = leading && seg == "..";
  }
}

void checkCellName(std::string_view name) {
  auto c = xlsx::cellNameToCoordinates(name);
  if (!c) return;
  FUZZ_CHECK(insideSheet(c->col, c->row), "cell name " + fuzz::shown(name) + " reads outside the sheet");
  const std::string back = xlsx::coordinatesToCellName(c->col, c->row);
  auto again = xlsx::cellNameToCoordinates(back);
  FUZZ_CHECK(again && again->col == c->col && again->row == c->row, "cell name " + fuzz::shown(name) + " -> " + back);
}

// Walks a part with the pull reader: every element lies within the depth
// bound and the walk ends (done or failed) without reading past the part.
void checkXMLWalk(std::string_view doc) {
  xlsx::XMLReader r(doc);
  for (size_t steps = 0;; ++steps) {
    const xlsx::XMLReader::Kind k = r.next();
    if (k == xlsx::XMLReader::Done || k == xlsx::XMLReader::Failed) break;
    FUZZ_CHECK(steps <= doc.size() * 2 + 2, "the walk does not end");
    if (k == xlsx::XMLReader::Start || k == xlsx::XMLReader::End) {
      FUZZ_CHECK(r.depth() >= 1 && r.depth() <= xlsx::kMaxXMLDepth, "element depth " + std::to_string(r.depth()));
    }
    if (k == xlsx::XMLReader::Text) FUZZ_CHECK(!r.text().empty(), "empty text token");
  }
}

void checkPackage(const xlsx::Package& pkg, const std::vector<ZipPart>* packed) {
  for (const xlsx::Entry& e : pkg.entries()) {
    checkPartName("xl", e.name);
    checkPartName("", e.name);
    auto bytes = pkg.read(e);
    if (bytes.ok()) checkXMLWalk(*bytes);
    if (bytes.ok()) {
      FUZZ_CHECK(bytes->size() <= e.size, "read more than the entry declares: " + e.name);
      if (packed != nullptr) {
        for (const ZipPart& p : *packed) {
          if (p.name == e.name) FUZZ_CHECK(*bytes == p.data, "entry " + fuzz::shown(e.name) + " reads otherwise");
        }
      }
    }
    auto small = pkg.read(e, 16);
    if (small.ok()) FUZZ_CHECK(small->size() <= 16, "read past a limit of 16 bytes: " + e.name);
  }
  (void)xlsx::indexZipEntries(pkg);
}

void checkMerges(const std::vector<report::mergeRect>& merges, const std::vector<std::string>& refs) {
  for (const report::mergeRect& r : merges) {
    FUZZ_CHECK(r.C1 <= r.C2 && r.R1 <= r.R2 && insideSheet(r.C1, r.R1) && insideSheet(r.C2, r.R2),
               "merge " + rectText(r));
    auto back = report::parseMergeRect(report::mergeRangeText(r));
    FUZZ_CHECK(back && *back == r, "merge text " + report::mergeRangeText(r) + " reads otherwise");
  }
  if (merges.size() > 300) return;
  bool any = false;
  for (size_t i = 0; i < merges.size() && !any; ++i) {
    for (size_t j = i + 1; j < merges.size() && !any; ++j) any = overlap(merges[i], merges[j]);
  }
  report::mergeOverlap found = report::findOverlappingMergePair(merges);
  FUZZ_CHECK((found.i >= 0) == any, std::string("overlap search says ") + (any ? "none" : found.description));
  if (found.i >= 0) {
    FUZZ_CHECK(found.j >= 0 && found.i != found.j && size_t(found.i) < merges.size() &&
                   size_t(found.j) < merges.size() && overlap(merges[size_t(found.i)], merges[size_t(found.j)]),
               "reported pair does not overlap: " + found.description);
  }

  std::vector<bool> flags = report::mergedInteriorFlags(merges, refs);
  FUZZ_CHECK(flags.size() == refs.size(), "one flag per reference");
  for (size_t k = 0; k < refs.size(); ++k) {
    bool inside = false;
    if (auto c = xlsx::cellNameToCoordinates(refs[k])) {
      for (const report::mergeRect& r : merges) {
        inside = inside || (r.C1 <= c->col && c->col <= r.C2 && r.R1 <= c->row && c->row <= r.R2 &&
                            !(c->col == r.C1 && c->row == r.R1));
      }
    }
    FUZZ_CHECK(flags[k] == inside, "covered-cell flag of " + refs[k]);
  }
}

void checkSpans(const std::vector<report::scanColSpan>& spans) {
  std::vector<bool> cols(size_t(xlsx::kMaxColumns) + 2, false);
  for (const report::scanColSpan& s : spans) {
    FUZZ_CHECK(s.Min >= 1 && s.Max <= xlsx::kMaxColumns && s.Min <= s.Max, "column span");
    for (int64_t c = s.Min; c <= s.Max; ++c) cols[size_t(c)] = true;
  }
  std::vector<report::scanColSpan> want;
  for (int64_t c = 1; c <= xlsx::kMaxColumns; ++c) {
    if (!cols[size_t(c)]) continue;
    if (!want.empty() && want.back().Max == c - 1) {
      want.back().Max = c;
    } else {
      want.push_back({c, c});
    }
  }
  FUZZ_CHECK(report::mergeColSpans(spans) == want, "joined column spans");
}

void checkScan(const report::worksheetScan& scan) {
  std::vector<std::string> refs;
  for (const report::scanCell& c : scan.Cells) {
    refs.push_back(c.Ref);
    checkCellName(c.Ref);
  }
  checkMerges(scan.Merges, refs);
  checkSpans(scan.HiddenCols);
  for (const report::scanHyperlink& h : scan.Hyperlinks) {
    FUZZ_CHECK(h.Cells.size() <= 4096, "hyperlink range expanded to " + std::to_string(h.Cells.size()) + " cells");
  }
  FUZZ_CHECK(scan.ColDefCols >= 0, "column definitions count");
}

void checkWorkbook(const std::string& bytes) {
  auto pkg = xlsx::Package::openBytes(bytes);
  if (!pkg.ok()) return;
  auto scanPkg = xlsx::Package::openBytes(bytes);
  auto reader = xlsx::WorkbookReader::fromPackage(std::move(*pkg));
  if (!reader.ok()) return;
  for (const std::string& sheet : reader->sheetNames()) {
    if (auto cells = reader->cells(sheet); cells.ok()) {
      for (const xlsx::CellValue& c : *cells) {
        FUZZ_CHECK(insideSheet(c.col, c.row),
                   "cell outside the sheet: " + std::to_string(c.col) + "," + std::to_string(c.row));
      }
    }
    if (auto scan = report::scanWorksheetZip(*scanPkg, sheet); scan.ok()) checkScan(*scan);
  }
  for (size_t i = 0; i < reader->sheetNames().size(); ++i) {
    std::set<std::pair<int64_t, int64_t>> places;
    std::vector<std::string> warnings;
    (void)reader->visitCells(
        i,
        [&](const xlsx::CellView& c) {
          FUZZ_CHECK(places.emplace(c.col, c.row).second,
                     "cell read twice: " + std::to_string(c.col) + "," + std::to_string(c.row));
          return Error();
        },
        &warnings);
    FUZZ_CHECK(warnings.size() <= xlsx::kMaxSheetWarnings + 1, "warnings past the bound");
  }
}

void checkInspection(const std::string& path) {
  auto got = report::Inspect(path);
  (void)report::scanSharedStringsInfo(path);
  if (!got.ok()) return;
  for (size_t i = 1; i < got->References.size(); ++i) {
    const auto& a = got->References[i - 1];
    const auto& b = got->References[i];
    FUZZ_CHECK(a.View < b.View || (a.View == b.View && a.Field < b.Field), "references not sorted and unique");
  }
  for (const report::TemplateCell& tc : got->TemplateCells) {
    FUZZ_CHECK(xlsx::cellNameToCoordinates(tc.Cell).has_value(), "template cell named " + fuzz::shown(tc.Cell));
  }
  for (const auto& [sheet, ranges] : got->Merges) {
    for (const std::string& r : ranges) FUZZ_CHECK(report::parseMergeRect(r).has_value(), "merge " + r);
  }
  for (const report::ExpressionIssue& issue : got->ExpressionIssues) {
    FUZZ_CHECK(xlsx::cellNameToCoordinates(issue.Cell).has_value(), "issue named " + fuzz::shown(issue.Cell));
    FUZZ_CHECK(!issue.What.empty(), "issue without words at " + issue.Cell);
  }
  (void)report::fatalExpressionIssues("t.xlsx", got->ExpressionIssues);
  (void)report::ValidateParentGraph(&*got);
}

// The parts a package declares its calculation chain, lower-cased: the
// internal targets of the workbook's calcChain relationships and the parts
// its content types give the chain's type.
std::set<std::string> chainParts(const xlsx::Package& pkg) {
  std::set<std::string> out;
  auto index = xlsx::indexZipEntries(pkg);
  if (!index.ok()) return out;
  if (auto rels = xlsx::readPart(pkg, *index, "xl/_rels/workbook.xml.rels"); rels.ok()) {
    if (auto list = xlsx::decodeRelationships(*rels); list.ok()) {
      for (const xlsx::Relationship& r : *list) {
        if (xlsx::hasRelType(r.Type, "calcChain") && xlsx::targetModeOf(r.TargetMode) == xlsx::TargetMode::Internal) {
          out.insert(strutil::lower(xlsx::resolvePartName("xl", r.Target)));
        }
      }
    }
  }
  if (auto types = xlsx::readPart(pkg, *index, "[Content_Types].xml"); types.ok()) {
    if (auto doc = xlsx::parseXML(std::string_view(*types)); doc.ok()) {
      for (pugi::xml_node o : xlsx::childrenByLocal(xlsx::rootElement(**doc), "Override")) {
        std::string_view name = unicode::trimSpace(o.attribute("PartName").value());
        if (name.starts_with('/')) name.remove_prefix(1);
        if (unicode::trimSpace(o.attribute("ContentType").value()).ends_with(".calcChain+xml")) {
          out.insert(strutil::lower(name));
        }
      }
    }
  }
  return out;
}

void checkBaseEdit(const std::string& path) {
  auto book = report::BaseWorkbook::open(path);
  if (!book.ok()) return;
  auto before = xlsx::Package::open(path);
  FUZZ_CHECK(before.ok(), "a base that opened for editing does not open");
  const std::vector<std::string> names = (*book)->sheetNames();
  if (names.empty()) return;
  auto edit = [](const char* op, int64_t start, int64_t count) {
    report::Operation o;
    o.Op = op;
    o.Options.set("start", json::Value(start));
    o.Options.set("count", json::Value(count));
    return o;
  };
  const std::vector<report::Operation> edits = {edit("insertRows", 2, 1), edit("removeCols", 1, 1),
                                                edit("removeRows", 1, 2), edit("insertCols", 2, 1)};
  for (size_t i = 0; i < names.size() && i < 4; ++i) {
    auto other = (*book)->sheet(names[i]);
    if (!other.ok()) continue;
    (void)(*other)->templateCells();
    for (const report::Operation& op : edits) (void)report::applyStructuralEdit(**book, **other, op);
  }
  auto sheet = (*book)->sheet(names[0]);
  if (!sheet.ok()) return;
  if (auto style = (*sheet)->styleOf("A1"); style.ok()) {
    json::Object bold;
    bold.set("bold", json::Value(true));
    if (auto id = (*book)->styleFor(*style, bold, true); id.ok()) (void)(*sheet)->setStyle("A1", *id);
  }
  auto bytes = (*book)->bytes();
  if (!bytes.ok()) return;
  auto after = xlsx::Package::openBytes(*bytes);
  FUZZ_CHECK(after.ok(), "the edited base does not open again");
  std::vector<std::string> packed;
  for (const xlsx::Entry& e : after->entries()) packed.push_back(e.name);
  const std::set<std::string> chains = chainParts(*before);
  if (!(*book)->touchedParts().empty()) {
    for (const std::string& name : packed) {
      FUZZ_CHECK(chains.count(strutil::lower(name)) == 0, "the calculation chain " + name + " stayed");
    }
  }
  size_t at = 0;
  for (const xlsx::Entry& e : before->entries()) {
    if (!e.name.empty() && e.name.back() == '/') continue;
    const std::string name = xlsx::canonicalZipEntryName(e.name);
    if ((at >= packed.size() || packed[at] != name) && chains.count(strutil::lower(name)) != 0) continue;
    FUZZ_CHECK(at < packed.size() && packed[at] == name, "part " + e.name + " moved");
    if ((*book)->touchedParts().count(xlsx::canonicalZipEntryName(e.name)) == 0) {
      FUZZ_CHECK(after->read(after->entries()[at]).value() == before->read(e).value(), "part " + e.name + " changed");
    }
    ++at;
  }
}

void checkScriptText(const std::string& js) {
  for (size_t i = 0; i < js.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(js[i]);
    FUZZ_CHECK(c >= 0x20 || c == '\n', "control character in a rendered script");
    FUZZ_CHECK(c != 0x7F, "DEL in a rendered script");
    if (c == 0xE2 && i + 2 < js.size()) {
      FUZZ_CHECK(!(static_cast<unsigned char>(js[i + 1]) == 0x80 && (static_cast<unsigned char>(js[i + 2]) == 0xA8 ||
                                                                     static_cast<unsigned char>(js[i + 2]) == 0xA9)),
                 "line separator in a rendered script");
    }
  }
}

void checkDecompile(const std::string& path) {
  auto got = report::Decompile(path);
  if (!got.ok()) return;
  checkScriptText(report::renderWorkbookJS(got->Workbook));
  checkScriptText(report::renderEditScaffoldJS(got->Workbook, got->Lossy, "t.xlsx"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string& path = scratchFile();
  std::string bytes;
  std::vector<ZipPart> parts;
  if (fuzz::isArchive(input)) {
    bytes = std::string(input);
    testsupport::writeBytes(path, bytes);
  } else {
    parts = fuzz::partsOf(input);
    if (!fuzz::writableParts(parts)) return 0;  // not an archive a writer makes
    try {
      testsupport::writeZip(path, parts, /*store=*/true);
    } catch (const std::exception&) {
      return 0;
    }
    bytes = testsupport::readBytes(path);
  }

  if (auto pkg = xlsx::Package::openBytes(bytes); pkg.ok()) checkPackage(*pkg, parts.empty() ? nullptr : &parts);
  checkWorkbook(bytes);
  checkInspection(path);
  checkBaseEdit(path);
  checkDecompile(path);
  return 0;
}
