// Benchmark: getting both script frameworks into a fresh interpreter heap
// from their build-time bytecode, against compiling them from their source
// text. Heap creation is outside the timed part of both; the ratio
// bytecode/source is held to at most 0.2. Also prints, for information, the
// whole start of a run (fresh heap, both frameworks loaded and evaluated)
// along either road, and the export of a run's results (the registry read
// back through getResults and decoded into records) per registered card.
#include <benchmark/benchmark.h>
#include <duktape.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "runtime/cesu8.h"
#include "runtime/frameworks.h"
#include "runtime/runner.h"
#include "runtime/vm.h"

namespace {

using tv::runtime::EmbeddedFramework;

const EmbeddedFramework* const kFrameworks[] = {&tv::runtime::chartPropertiesFramework(),
                                                &tv::runtime::cardBuilderFramework()};

duk_ret_t loadOne(duk_context* ctx, void* udata) {
  auto* fw = static_cast<const EmbeddedFramework*>(udata);
  duk_push_external_buffer(ctx);
  duk_config_buffer(ctx, -1, const_cast<char*>(fw->bytecode.data()), fw->bytecode.size());
  duk_load_function(ctx);
  return 1;
}

duk_ret_t compileOne(duk_context* ctx, void* udata) {
  auto* fw = static_cast<const EmbeddedFramework*>(udata);
  std::string source = tv::runtime::toCESU8(fw->source);
  duk_push_lstring(ctx, source.data(), source.size());
  duk_push_string(ctx, "");
  duk_compile(ctx, 0);
  return 1;
}

template <duk_safe_call_function Step>
void timeIntoFreshHeap(benchmark::State& state) {
  for (auto _ : state) {
    duk_context* ctx = duk_create_heap_default();
    auto start = std::chrono::steady_clock::now();
    for (const EmbeddedFramework* fw : kFrameworks) {
      if (duk_safe_call(ctx, Step, const_cast<EmbeddedFramework*>(fw), 0, 1) != DUK_EXEC_SUCCESS) {
        state.SkipWithError(duk_safe_to_string(ctx, -1));
      }
      duk_pop(ctx);
    }
    auto end = std::chrono::steady_clock::now();
    duk_destroy_heap(ctx);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

void BM_LoadBytecode(benchmark::State& state) { timeIntoFreshHeap<loadOne>(state); }
void BM_CompileSource(benchmark::State& state) { timeIntoFreshHeap<compileOne>(state); }

template <tv::runtime::FrameworkLoad How>
void BM_ReadyHeap(benchmark::State& state) {
  for (auto _ : state) {
    tv::runtime::VM vm;
    for (const EmbeddedFramework* fw : kFrameworks) {
      if (tv::Error e = vm.runFramework(*fw, How)) state.SkipWithError(e.message().c_str());
    }
  }
}

// A heap that has run a project of kExportCards chart cards (one dataset,
// each card a grouped column with a row and two metrics, as in
// run_project_bench.sh); each iteration reads the whole registry back.
constexpr int kExportCards = 1000;

void BM_ExportResults(benchmark::State& state) {
  tv::runtime::VM vm;
  for (const EmbeddedFramework* fw : kFrameworks) {
    if (tv::Error e = vm.runFramework(*fw, tv::runtime::defaultFrameworkLoad())) state.SkipWithError(e.message().c_str());
  }
  std::string schema =
      "defineDataset('ds_bench', [{fdId: 'f_region', name: '地区', fdType: 'STRING'},"
      "{fdId: 'f_date', name: '日期', fdType: 'DATE'}, {fdId: 'f_sales', name: '销售额', fdType: 'DOUBLE'},"
      "{fdId: 'f_profit', name: '利润', fdType: 'DOUBLE'}], {displayType: 'MYSQL'});";
  if (tv::Error e = vm.evalScript(schema, "schema.js")) state.SkipWithError(e.message().c_str());
  for (int i = 0; i < kExportCards; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "b%023d", i);
    std::string card = "registerCard(createCard(ChartType.GROUPED_COLUMN, '销售分析 " + std::to_string(i) +
                       "').setId('" + id + "').bindDataset('ds_bench').setDescription('card " + std::to_string(i) +
                       "').addRow(f('地区')).addMetric(f('销售额', {aggrType: AggrType.SUM}))"
                       ".addMetric(f('利润', {aggrType: AggrType.SUM})).build());";
    if (tv::Error e = vm.evalScript(card, "card.js")) state.SkipWithError(e.message().c_str());
  }
  for (auto _ : state) {
    tv::runtime::RunResults results;
    if (tv::Error e = tv::runtime::readRegisteredResults(vm, results)) state.SkipWithError(e.message().c_str());
    if (results.Cards.size() != kExportCards) state.SkipWithError("cards missing");
    benchmark::DoNotOptimize(results);
  }
}

BENCHMARK(BM_LoadBytecode)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_CompileSource)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_ReadyHeap<tv::runtime::FrameworkLoad::Bytecode>)->Name("BM_ReadyHeapFromBytecode")
    ->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_ReadyHeap<tv::runtime::FrameworkLoad::Source>)->Name("BM_ReadyHeapFromSource")
    ->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_ExportResults)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the mean time per iteration of every benchmark it reports.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      means[run.run_name.function_name] = run.GetAdjustedRealTime();  // in the run's unit
      cpuMeans[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> means;
  std::map<std::string, double> cpuMeans;
};

}  // namespace

int main(int argc, char** argv) {
  size_t sourceBytes = 0, bytecodeBytes = 0;
  for (const EmbeddedFramework* fw : kFrameworks) {
    sourceBytes += fw->source.size();
    bytecodeBytes += fw->bytecode.size();
  }
  std::printf("frameworks: %.1f KB source, %.1f KB bytecode\n", sourceBytes / 1024.0, bytecodeBytes / 1024.0);
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // CPU time: on a machine shared with other work it moves less than the
  // wall clock.
  auto exportRun = reporter.cpuMeans.find("BM_ExportResults");
  if (exportRun != reporter.cpuMeans.end()) {
    std::printf("export of %d cards (CPU): %.2f ms, per card: %.1f µs\n", kExportCards, exportRun->second,
                exportRun->second * 1000.0 / kExportCards);
  }
  auto load = reporter.means.find("BM_LoadBytecode");
  auto compile = reporter.means.find("BM_CompileSource");
  if (load == reporter.means.end() || compile == reporter.means.end() || compile->second <= 0) {
    std::printf("ratio: not measured\nheld to: <= 0.2 FAIL\n");
    return 1;
  }
  auto readyB = reporter.means.find("BM_ReadyHeapFromBytecode");
  auto readyS = reporter.means.find("BM_ReadyHeapFromSource");
  const double ratio = load->second / compile->second;
  std::printf("load from bytecode mean:    %.1f µs\n", load->second);
  std::printf("compile from source mean:   %.1f µs\n", compile->second);
  if (readyB != reporter.means.end() && readyS != reporter.means.end()) {
    std::printf("ready heap (bytecode/source): %.1f µs / %.1f µs\n", readyB->second, readyS->second);
  }
  std::printf("ratio bytecode/source: %.3f\n", ratio);
  const bool pass = ratio <= 0.2;
  std::printf("held to: <= 0.2 %s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
