// run-project: a test probe (not a tarnvue subcommand). Runs a project
// directory through the script runner and prints the run's results as
// indented JSON on standard output.
//
//   run-project <dir>
//   run-project --payloads <dir>
//
// With --payloads it prints instead the card payloads of the registered
// chart cards, then text, image, custom-chart and DuPont cards (a parent
// followed by its child cards), each kind in registration order, each card
// converted with its own card ID and the package defaults, as one indented
// JSON list (script validation messages are shown by the plain form). TARNVUE_TEST_FIXED_CLOCK and
// TARNVUE_TEST_FIXED_SEED fix the time stamps and the generated keys and
// IDs, so tests can compare the output byte for byte.
//
// Exit 0 on success; a runner or conversion failure prints "Error: " and
// the message on standard error and exits 1.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "convert/card/chart_card.h"
#include "convert/card/custom_chart.h"
#include "convert/card/dupont_chart.h"
#include "convert/card/image_card.h"
#include "convert/card/text_card.h"
#include "payload/packager_config.h"
#include "runtime/project_runner.h"
#include "base/format.h"
#include "base/json.h"

namespace {

int fail(const std::string& message) {
  std::cerr << "Error: " << message << "\n";
  return 1;
}

tv::Result<tv::json::Value> cardPayloads(tv::runtime::RunResults& results) {
  const tv::payload::PackagerConfig config;
  tv::json::Array payloads;
  for (size_t i = 0; i < results.Cards.size(); ++i) {
    tv::runtime::CardResult& card = *results.Cards[i];
    auto payload = tv::convert::CardResultToPayload(card, card.CardID, config, results.Schemas);
    if (!payload.ok()) return tv::errorf("convert card %d (%s): %w", i, card.Name, payload.error());
    payloads.push_back(payload->toJSON());
  }
  for (size_t i = 0; i < results.TextCards.size(); ++i) {
    const tv::runtime::TextCardResult& card = *results.TextCards[i];
    auto payload = tv::convert::TextCardResultToPayload(card, card.CardID, config);
    if (!payload.ok()) return tv::errorf("convert text card %d (%s): %w", i, card.Name, payload.error());
    payloads.push_back(payload->toJSON());
  }
  for (size_t i = 0; i < results.ImageCards.size(); ++i) {
    const tv::runtime::ImageCardResult& card = *results.ImageCards[i];
    auto payload = tv::convert::ImageCardResultToPayload(card, card.CardID, config);
    if (!payload.ok()) return tv::errorf("convert image card %d (%s): %w", i, card.Name, payload.error());
    payloads.push_back(payload->Payload.toJSON());
  }
  for (size_t i = 0; i < results.CustomCharts.size(); ++i) {
    tv::runtime::CustomChartResult& chart = *results.CustomCharts[i];
    auto converted =
        tv::convert::CustomChartResultToPayload(chart, chart.CardID, config, results.Schemas, results.ScriptDir);
    if (!converted.ok()) return tv::errorf("convert custom chart %d (%s): %w", i, chart.Name, converted.error());
    payloads.push_back(converted->ParentPayload.toJSON());
    for (const auto& child : converted->ChildPayloads) payloads.push_back(child.toJSON());
  }
  for (size_t i = 0; i < results.DuPontCharts.size(); ++i) {
    tv::runtime::DuPontResult& chart = *results.DuPontCharts[i];
    auto converted = tv::convert::DuPontResultToPayload(chart, chart.CardID, config, results.Schemas);
    if (!converted.ok()) return tv::errorf("convert DuPont chart %d (%s): %w", i, chart.Name, converted.error());
    payloads.push_back(converted->ParentPayload.toJSON());
    for (const auto& child : converted->ChildPayloads) payloads.push_back(child.toJSON());
  }
  return tv::json::Value(std::move(payloads));
}

}  // namespace

int main(int argc, char** argv) {
  const bool payloads = argc == 3 && std::string_view(argv[1]) == "--payloads";
  if (argc != 2 && !payloads) {
    std::cerr << "usage: run-project [--payloads] <dir>\n";
    return 2;
  }
  auto results = tv::runtime::RunDirectory(argv[argc - 1]);
  if (!results.ok()) return fail(results.error().message());
  tv::json::Value out;
  if (payloads) {
    auto converted = cardPayloads(**results);
    if (!converted.ok()) return fail(converted.error().message());
    out = std::move(*converted);
  } else {
    out = (*results)->toJSON();
  }
  std::cout << tv::json::writeIndented(out) << "\n";
  return std::cout.good() ? 0 : 1;
}
