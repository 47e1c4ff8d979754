// Benchmark: inspecting a generated complex-report template of 100,000 cells
// (every tenth a template expression) and 5,000 merged ranges, end to end
// (package, worksheet scan, cells, references, merge checks, parent graph),
// with the peak memory of a process that does it once. Then the merged-range
// geometry alone (overlap sweep and covered-cell flags over the 100,000
// cells) at 5,000 and 10,000 merges: doubling the merges is held to at most
// 2.5 times the time. Last, templates of 1,000 and 2,000 small sheets (one
// template cell and one merge each) are inspected: the package is read once
// per inspection, so doubling the sheets is held to at most 2.5 times the
// time as well.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_files.h"
#include "report/inspect.h"
#include "report/merge_geometry.h"
#include "xlsx/cellref.h"
#include "xlsx/zip_handle.h"

namespace {

using benchfiles::childPeakKiB;
using benchfiles::writeZip;

constexpr int kRows = 2000;
constexpr int kCols = 50;  // 100,000 cells

// Set by main before the first fork, so that the child writing the templates and the benchmarks
// reading them build the same paths.
std::string g_dir;

std::string templatePath(int merges) { return g_dir + "/template-" + std::to_string(merges) + ".xlsx"; }

// 2x2 merges in columns right of the cells, 25 per band of three rows.
std::vector<tv::report::mergeRect> mergeLayout(int count) {
  std::vector<tv::report::mergeRect> out;
  for (int k = 0; k < count; ++k) {
    // Steps of three leave one free row and column between neighbours, so no two ranges overlap.
    // For k = 26 this gives r1 = 4 and c1 = 63, a merge over rows 4-5 and columns 63-64. The
    // leftmost column, 60, is clear of the kCols cells.
    const int64_t r1 = int64_t(k / 25) * 3 + 1, c1 = 60 + int64_t(k % 25) * 3;
    out.push_back({c1, r1, c1 + 1, r1 + 1});
  }
  return out;
}

std::string sheetXML(int merges) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (int r = 1; r <= kRows; ++r) {
    xml += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 1; c <= kCols; ++c) {
      const std::string ref = tv::xlsx::coordinatesToCellName(c, r);
      // Since r * kCols is a multiple of 10, this picks columns 10, 20, 30, 40 and 50 of each row,
      // 10,000 expressions in all. Another kCols could shift the pattern from row to row.
      if ((r * kCols + c) % 10 == 0) {
        // Of the five columns chosen, just 30 is divisible by 3, so each row has one SUM
        // expression, which names column A of its own row: row 7 gets
        // {{=SUM(sales.amount30)(S=None,C=A7)}}.
        std::string expr = c % 3 == 0 ? "{{=SUM(sales.amount" + std::to_string(c) + ")(S=None,C=A" + std::to_string(r) + ")}}"
                                       : "{{sales.field" + std::to_string(c) + "(S=None)}}";
        xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + expr + "</t></is></c>";
      } else {
        xml += "<c r=\"" + ref + "\"><v>" + std::to_string(r * c) + "</v></c>";
      }
    }
    xml += "</row>";
  }
  xml += "</sheetData><mergeCells count=\"" + std::to_string(merges) + "\">";
  // The corners are written in A1 form; the first merge, columns 60-61 of rows 1-2, becomes
  // BH1:BI2.
  for (const auto& m : mergeLayout(merges)) {
    xml += "<mergeCell ref=\"" + tv::xlsx::coordinatesToCellName(m.C1, m.R1) + ":" +
           tv::xlsx::coordinatesToCellName(m.C2, m.R2) + "\"/>";
  }
  return xml + "</mergeCells></worksheet>";
}

// The package relationships of a workbook at xl/workbook.xml.
const char* const kRootRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
    "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

bool writeTemplate(const std::string& path, int merges) {
  // The parts have to outlive the writeZip call: libzip is handed pointers to their bytes and
  // reads them when the archive is closed.
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/></Types>"},
      {"_rels/.rels", kRootRels},
      {"xl/workbook.xml",
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
       "name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
       "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
       "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", sheetXML(merges)},
  };
  return writeZip(path, parts);
}

std::string sheetsPath(int sheets) { return g_dir + "/sheets-" + std::to_string(sheets) + ".xlsx"; }

bool writeSheets(const std::string& path, int sheets) {
  std::string list, rels;
  std::vector<std::pair<std::string, std::string>> parts;
  for (int i = 1; i <= sheets; ++i) {
    // One number ties a sheet together: its r:id in the workbook, the relationship with that Id,
    // and the part the relationship targets. If they drift apart, the sheet can't be resolved.
    const std::string n = std::to_string(i);
    list += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet" + n + ".xml\"/>";
    parts.push_back({"xl/worksheets/sheet" + n + ".xml",
                     "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row "
                     "r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>{{sales.f" + n +
                         "(S=None)}}</t></is></c></row></sheetData><mergeCells><mergeCell "
                         "ref=\"B1:C1\"/></mergeCells></worksheet>"});
  }
  parts.push_back({"_rels/.rels", kRootRels});
  benchfiles::addWorkbookParts(parts, list, rels);
  return writeZip(path, parts);
}

bool inspectOnce(const std::string& path) {
  auto in = tv::report::Inspect(path);
  // The parent graph is checked only after a successful inspection, as there is no value to point
  // to otherwise. ValidateParentGraph returns an error that tests true on failure, hence the
  // negation.
  return in.ok() && !tv::report::ValidateParentGraph(&*in);
}

void BM_Inspect(benchmark::State& state) {
  const std::string path = templatePath(int(state.range(0)));
  for (auto _ : state) {
    if (!inspectOnce(path)) state.SkipWithError("inspection failed");
  }
}

// Here the cells and merges per sheet stay fixed and the number of sheets grows, so work repeated
// for the whole package on each sheet would show as more than linear time.
void BM_InspectSheets(benchmark::State& state) {
  const std::string path = sheetsPath(int(state.range(0)));
  for (auto _ : state) {
    if (!inspectOnce(path)) state.SkipWithError("inspection failed");
  }
}

struct GeometryInput {
  std::vector<tv::report::mergeRect> ranges;
  std::vector<std::string> refs;
};

const GeometryInput& geometryInput(int merges) {
  // The library may call a benchmark function several times while it settles on an iteration
  // count, so the input is kept per merge count. References into a std::map stay valid when other
  // keys are added, which makes returning one sound.
  static std::map<int, GeometryInput> cache;
  GeometryInput& in = cache[merges];
  // A new entry is recognised by its empty refs; both vectors are filled in this one block.
  if (in.refs.empty()) {
    // Merges laid over the cell area this time, so that the flags have work.
    for (int k = 0; k < merges; ++k) {
      // Sixteen merges to a band reach column 47 at most, and 10,000 of them end at row 1874, so
      // they all lie inside the 2,000 by 50 cells. For k = 17 the merge covers rows 4-5 and
      // columns 4-5.
      const int64_t r1 = int64_t(k / 16) * 3 + 1, c1 = int64_t(k % 16) * 3 + 1;
      in.ranges.push_back({c1, r1, c1 + 1, r1 + 1});
    }
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) in.refs.push_back(tv::xlsx::coordinatesToCellName(c, r));
    }
  }
  return in;
}

void BM_MergeGeometry(benchmark::State& state) {
  const GeometryInput& in = geometryInput(int(state.range(0)));
  for (auto _ : state) {
    // The ranges are laid out without overlaps, so the search can't finish early on a found pair.
    // A negative i means that there is none.
    auto pair = tv::report::findOverlappingMergePair(in.ranges);
    if (pair.i >= 0) state.SkipWithError("unexpected overlap");
    benchmark::DoNotOptimize(tv::report::mergedInteriorFlags(in.ranges, in.refs));
  }
}

// The arguments become part of the names, as in BM_Inspect/5000, which main looks up. For the two
// inspecting benchmarks they also choose the file, so a new value needs a template written in
// main.
BENCHMARK(BM_Inspect)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeGeometry)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectSheets)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      // The full name, argument included, keeps the two sizes of one benchmark apart. Options such
      // as MinTime would add to that name and break the lookups in main.
      means[run.benchmark_name()] = run.GetAdjustedRealTime();  // in ms
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> means;
};

}  // namespace

int main(int argc, char** argv) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/tarnvue-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  g_dir = tmpl;
  // The templates are written in a child, so that the peak memory measured
  // below is that of inspecting alone.
  const long written = childPeakKiB([] { return writeTemplate(templatePath(5000), 5000) &&
                                                writeTemplate(templatePath(10000), 10000) &&
                                                writeSheets(sheetsPath(1000), 1000) &&
                                                writeSheets(sheetsPath(2000), 2000); });
  // The peak of a child that does nothing: what a forked process holds before any inspecting,
  // printed beside the real figure for comparison.
  const long baseline = childPeakKiB([] { return true; });
  const long peak = childPeakKiB([] { return inspectOnce(templatePath(5000)); });
  if (written < 0 || peak < 0) {
    std::printf("could not write or inspect the generated template\n");
    return 1;
  }
  std::printf("template: %d cells (every tenth a template expression), 5,000 merges, %.1f KB package\n",
              kRows * kCols, double(std::filesystem::file_size(templatePath(5000))) / 1024.0);
  std::printf("peak memory of a process inspecting it once: %.1f MB (%.1f MB before inspecting)\n",
              double(peak) / 1024.0, double(baseline) / 1024.0);

  // One inspection first, so that the timed runs do not pay for the
  // process's first touch of fresh memory.
  inspectOnce(templatePath(5000));
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The benchmarks read the templates from this directory, so it is removed after they have run.
  std::filesystem::remove_all(g_dir);

  auto mean = [&](const std::string& name) {
    auto it = reporter.means.find(name);
    // The -1 for a benchmark that did not run, for instance because of a filter, fails the same
    // checks as a zero time.
    return it == reporter.means.end() ? -1.0 : it->second;
  };
  const double inspect5 = mean("BM_Inspect/5000"), inspect10 = mean("BM_Inspect/10000");
  const double geo5 = mean("BM_MergeGeometry/5000"), geo10 = mean("BM_MergeGeometry/10000");
  if (inspect5 > 0) std::printf("inspect, 5,000 merges:  %.1f ms\n", inspect5);
  if (inspect10 > 0) std::printf("inspect, 10,000 merges: %.1f ms (ratio %.2f, for information)\n", inspect10,
                                 inspect10 / inspect5);
  const double sheets1 = mean("BM_InspectSheets/1000"), sheets2 = mean("BM_InspectSheets/2000");
  // The result rests on these four times; those of BM_Inspect are printed but not required.
  if (geo5 <= 0 || geo10 <= 0 || sheets1 <= 0 || sheets2 <= 0) {
    std::printf("ratios: not measured\nheld to: <= 2.5 FAIL\n");
    return 1;
  }
  const double sheetRatio = sheets2 / sheets1;
  std::printf("inspect, 1,000 / 2,000 sheets: %.2f ms / %.2f ms\n", sheets1, sheets2);
  std::printf("ratio 2,000/1,000 sheets: %.2f\n", sheetRatio);
  const double ratio = geo10 / geo5;
  std::printf("merge geometry, 5,000 / 10,000 merges: %.2f ms / %.2f ms\n", geo5, geo10);
  std::printf("ratio 10,000/5,000 merges: %.2f\n", ratio);
  // Linear work doubles to a ratio of about 2 and quadratic work to about 4. The limit leaves room
  // for noise and a logarithmic factor (n log n gives about 2.16 from 5,000 to 10,000) and still
  // catches quadratic growth.
  const bool pass = ratio <= 2.5 && sheetRatio <= 2.5;
  std::printf("held to: <= 2.5 %s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
