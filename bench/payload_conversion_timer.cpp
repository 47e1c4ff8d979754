// Times, in one process and run by run, the script run of a project
// (RunDirectory: both frameworks, the scripts, the read-back of the results)
// and the conversion of its chart cards into card payloads (each card with
// CardResultToPayload, the package defaults and the run's schemas, and its
// payload written as JSON). Prints both means side by side; the conversion
// is held to take no longer than the script run.
//   usage: payload_conversion_timer <project-dir> [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "convert/card/chart_card.h"
#include "payload/packager_config.h"
#include "runtime/project_runner.h"
#include "base/json/json.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: payload_conversion_timer <project-dir> [runs]\n");
    return 2;
  }
  const int runs = argc == 3 ? std::atoi(argv[2]) : 5;
  using Clock = std::chrono::steady_clock;
  double scriptMs = 0, convertMs = 0;
  size_t cards = 0, bytes = 0;
  const tv::payload::PackagerConfig config;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    auto results = tv::runtime::RunDirectory(argv[1]);
    auto t1 = Clock::now();
    if (!results.ok()) {
      std::fprintf(stderr, "Error: %s\n", results.error().message().c_str());
      return 1;
    }
    cards = (*results)->Cards.size();
    bytes = 0;
    for (auto& card : (*results)->Cards) {
      auto payload = tv::convert::CardResultToPayload(*card, card->CardID, config, (*results)->Schemas);
      if (!payload.ok()) {
        std::fprintf(stderr, "Error: %s\n", payload.error().message().c_str());
        return 1;
      }
      bytes += tv::json::writeCompact(payload->toJSON()).size();
    }
    auto t2 = Clock::now();
    scriptMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    convertMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  scriptMs /= runs;
  convertMs /= runs;
  std::printf("chart cards: %zu, runs: %d, payload JSON: %.1f KB per run\n", cards, runs, bytes / 1024.0);
  std::printf("script run:  %.1f ms per run\n", scriptMs);
  std::printf("conversion:  %.1f ms per run (%.3f ms per card)\n", convertMs, cards ? convertMs / cards : 0.0);
  const double ratio = scriptMs > 0 ? convertMs / scriptMs : 0;
  std::printf("ratio conversion/script run: %.3f\n", ratio);
  const bool pass = scriptMs > 0 && ratio <= 1.0;
  std::printf("held to: <= 1 %s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
