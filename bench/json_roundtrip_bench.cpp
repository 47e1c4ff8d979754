// Benchmark: reading and writing back a large card-meta-like JSON document
// with the tool's JSON value type, against nlohmann::json doing the same.
// Prints both mean times and their ratio, which is held below 3.0.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json/json.h"

namespace {

// A deterministic document of about 5 MB: cards with chartMain.zoneData lists
// of field objects, Chinese names, exact decimals, integers and booleans.
const std::string& document() {
  // Built once, on the first call, and shared, so both benchmarks parse the same bytes. main makes
  // that first call to print the size, which keeps the building out of the timed loops.
  static const std::string doc = [] {
    uint32_t seed = 12345;
    auto next = [&seed] {
      // A linear congruential step that relies on uint32_t wrapping modulo 2^32. The lowest bits
      // of such a generator repeat after short periods, so the shift drops eight of them.
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    const char* names[] = {"销售额", "利润率", "订单数量", "客户名称", "地区", "产品类别", "日期", "同比增长"};
    const char* zones[] = {"row", "column", "metric", "filters", "tooltip"};
    std::string s;
    s.reserve(5500000);
    s += "{\"cards\":[";
    int card = 0;
    // The size is tested between cards, so the last card is complete and the text ends slightly
    // past 5,000,000 bytes; the reserve above covers that overshoot.
    while (s.size() < 5000000) {
      if (card > 0) s += ',';
      s += "{\"cdId\":\"card-" + std::to_string(card) + "\",\"name\":\"经营分析看板 第" + std::to_string(card) +
           "页 <总览>\",\"version\":" + std::to_string(card % 7) + ",\"published\":" +
           (card % 2 ? "true" : "false") + ",\"meta\":{\"chartMain\":{\"zoneData\":{";
      for (int z = 0; z < 5; ++z) {
        if (z > 0) s += ',';
        s += "\"" + std::string(zones[z]) + "\":[";
        int fields = 2 + static_cast<int>(next() % 4);
        for (int f = 0; f < fields; ++f) {
          if (f > 0) s += ',';
          uint32_t r = next();
          // One draw sets the varying values of a field: r = 1234 gives fd_1234, names[2], ds-70,
          // width 34, scale 234.74 and visible true. Adding 10 to r % 90 keeps the fraction at two
          // digits.
          s += "{\"fdId\":\"fd_" + std::to_string(r % 100000) + "\",\"name\":\"" + names[r % 8] +
               "\",\"dsId\":\"ds-" + std::to_string(r % 97) + "\",\"aggrType\":\"SUM\",\"width\":" +
               std::to_string(r % 400) + ",\"ratio\":1.50,\"scale\":" + std::to_string(r % 1000) + "." +
               std::to_string(10 + r % 90) + ",\"visible\":" + (r % 3 ? "true" : "false") +
               ",\"format\":{\"decimal\":2,\"unit\":\"万\",\"prefix\":null},\"tags\":[\"a\",\"b\\n\\\"c\\\"\"]}";
        }
        s += "]";
      }
      // The first brace closes zoneData, the last four close props, chartMain, meta and the card.
      // The number in big exceeds the int64_t maximum but fits uint64_t.
      s += "},\"zoneInfo\":[{\"zoneId\":\"metric\",\"setting\":{\"sort\":\"desc\",\"limit\":10}}],"
           "\"props\":{\"title\":{\"show\":true,\"text\":\"标题 & 副标题\",\"fontSize\":14},\"opacity\":0.85,"
           "\"big\":12345678901234567890,\"tiny\":1e-7}}}}";
      ++card;
    }
    s += "]}";
    return s;
  }();
  return doc;
}

void BM_NlohmannParseDump(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    nlohmann::json j = nlohmann::json::parse(doc);
    std::string out = j.dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

void BM_TvJsonParseWrite(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto v = tv::json::parse(doc);
    // Leaves the loop before v.value() is asked of a failed parse.
    if (!v.ok()) {
      state.SkipWithError(v.error().message().c_str());
      break;
    }
    std::string out = tv::json::write(v.value());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

BENCHMARK(BM_NlohmannParseDump)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_TvJsonParseWrite)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the mean real time per iteration of every benchmark it reports.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      // function_name is the bare name main looks up; the full benchmark name would also carry the
      // min_time setting. With repetitions the last one overwrites the others.
      means[run.run_name.function_name] = run.GetAdjustedRealTime();  // in the run's unit (ms)
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> means;
};

}  // namespace

int main(int argc, char** argv) {
  std::printf("document: %.1f MB\n", static_cast<double>(document().size()) / 1e6);
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto nl = reporter.means.find("BM_NlohmannParseDump");
  auto tv = reporter.means.find("BM_TvJsonParseWrite");
  // A benchmark left out by a command-line filter has no entry and counts as a failure. The check
  // of nl->second also protects the division below.
  if (nl == reporter.means.end() || tv == reporter.means.end() || nl->second <= 0) {
    std::printf("ratio: not measured\nheld to: < 3.0 FAIL\n");
    return 1;
  }
  const double ratio = tv->second / nl->second;
  std::printf("nlohmann parse+dump mean: %.2f ms\n", nl->second);
  std::printf("tv::json parse+write mean: %.2f ms\n", tv->second);
  std::printf("ratio tv/nlohmann: %.2f\n", ratio);
  // Compares the unrounded ratio, so 2.996 prints as 3.00 and still passes.
  const bool pass = ratio < 3.0;
  std::printf("held to: < 3.0 %s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
