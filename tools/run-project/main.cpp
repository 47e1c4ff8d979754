// run-project: a test probe (not a tarnvue subcommand). Runs a project
// directory through the script runner and prints the run's results as
// indented JSON on standard output.
//
//   run-project <dir>
//   run-project --payloads <dir-or-script>
//
// With --payloads it takes the build road instead: the scripts' warnings and
// errors on standard error (errors stop it), the result conversion with the
// package defaults and the built-in theme, then on standard output the
// payloads it would publish as {"cards": [...], "pages": [...]} (pages only
// when there are any), and on standard error the payload validation errors
// and the resources without an explicit ID. TARNVUE_TEST_FIXED_CLOCK and
// TARNVUE_TEST_FIXED_SEED fix the time stamps and the generated keys and
// IDs, so tests can compare the output byte for byte.
//
// Exit 0 on success; a run, conversion or validation failure prints
// "Error: " and the message on standard error and exits 1, as does a call
// with the wrong arguments (after the usage line).
#include <iostream>
#include <string>
#include <string_view>

#include "convert/driver.h"
#include "package/build_road.h"
#include "package/build_run.h"
#include "package/validate.h"
#include "runtime/project_runner.h"
#include "base/json/json.h"

namespace {

int fail(const std::string& message) {
  std::cerr << "Error: " << message << "\n";
  return 1;
}

int payloads(const std::string& path) {
  // The build road with the built-in theme (adjusted for checked-out
  // pages), no design rules, no server request and no theme line.
  tv::package::BuildRoadOptions opts;
  opts.err = &std::cerr;
  opts.subdirThemes = tv::package::SubdirThemeCheck::Never;
  opts.themeColorSnapshot = false;
  opts.runScriptsContext = "";
  opts.projectTheme = false;
  opts.designRules = false;
  tv::runtime::Project project(path);
  auto road = tv::package::runBuildRoad(project, opts);
  if (!road.ok()) return fail(road.error().message());
  const tv::convert::ConvertedResults* converted = &road->Converted;

  tv::json::Object out;
  tv::json::Array cards, pages;
  for (const auto& card : converted->CardPayloads) cards.push_back(card.toJSON());
  for (const auto& page : converted->PagePayloads) pages.push_back(page.toJSON());
  out.set("cards", std::move(cards));
  if (!pages.empty()) out.set("pages", std::move(pages));
  std::cout << tv::json::writeIndented(tv::json::Value(std::move(out))) << "\n";
  std::cout.flush();

  tv::Error invalid = tv::package::printPayloadValidationErrors(
      tv::package::ValidatePackagePayloads(converted->CardPayloads, converted->PagePayloads), std::cerr);
  tv::Error implicitIDs = tv::package::checkIDAssignments(converted->IDAssignments, std::cerr);
  if (invalid) return fail(invalid.message());
  if (implicitIDs) return fail(implicitIDs.message());
  return std::cout.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool withPayloads = argc == 3 && std::string_view(argv[1]) == "--payloads";
  if (argc != 2 && !withPayloads) {
    std::cerr << "usage: run-project <dir> | run-project --payloads <dir-or-script>\n";
    return 1;
  }
  if (withPayloads) return payloads(argv[2]);
  auto results = tv::runtime::RunDirectory(argv[1]);
  if (!results.ok()) return fail(results.error().message());
  std::cout << tv::json::writeIndented((*results)->toJSON()) << "\n";
  return std::cout.good() ? 0 : 1;
}
