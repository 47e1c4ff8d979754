// The script reference (docs/script-reference.md) against the frameworks,
// through the script-reference tool: the document names every global,
// builder method, calculation helper and constant-table member the
// frameworks publish, and nothing they lack; a document that drifted is
// refused with the names that differ; writing it again keeps the
// explaining lines and marks a new name.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "e2e/run_binary.h"

namespace tv::e2e {
namespace {

const std::string kDocument = std::string(TARNVUE_SOURCE_DIR) + "/docs/script-reference.md";

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The whole line of `text` that starts with `start` (its first one), with
// its line break.
std::string lineStarting(const std::string& text, const std::string& start) {
  size_t at = text.find("\n" + start);
  if (at == std::string::npos) return "";
  size_t end = text.find('\n', at + 1);
  return text.substr(at + 1, end - at);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ScriptReferenceE2E, TheReferenceMatchesTheFrameworks) {
  RunOutput r = runProgram(SCRIPT_REFERENCE_BIN, {"--check", kDocument});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// A copy of the reference that drifted from the frameworks: createCard's
// addMetric gone and a misspelt addMetirc in its place, Granularity.MONTH
// gone and a FORTNIGHT added, one explaining line left unwritten and one
// parameter list changed.
struct Drifted {
  std::string original = readText(kDocument);
  std::string addMetric = lineStarting(original, "- `addMetric(");
  std::string month = lineStarting(original, "| `MONTH` |");
  std::string setLimit = lineStarting(original, "- `setLimit(");
  std::string text;

  Drifted() {
    text = replaced(original, addMetric, replaced(addMetric, "addMetric(", "addMetirc("));
    text = replaced(text, month, "| `FORTNIGHT` | `\"FORTNIGHT\"` |\n");
    text = replaced(text, setLimit, "- `setLimit(count)`: (not described yet)\n");
    text = replaced(text, "- `setShowTitle(show)`", "- `setShowTitle(visible)`");
  }
};

TEST(ScriptReferenceE2E, ADriftedReferenceIsRefusedNamingWhatDiffers) {
  Drifted drifted;
  ASSERT_NE(drifted.addMetric, "");
  ASSERT_NE(drifted.month, "");
  ASSERT_NE(drifted.setLimit, "");
  TempDir dir;
  const std::string path = dir.path() + "/script-reference.md";
  writeText(path, drifted.text);

  RunOutput r = runProgram(SCRIPT_REFERENCE_BIN, {"--check", path});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, path + " does not match the frameworks.\n"
                   "Names the frameworks have and the reference lacks (2):\n"
                   "  - createCard(): addMetric\n"
                   "  - Granularity.MONTH\n"
                   "Names the reference has and the frameworks lack (2):\n"
                   "  - createCard(): addMetirc\n"
                   "  - Granularity.FORTNIGHT\n"
                   "Names without an explaining line (2):\n"
                   "  - createCard(): addMetric\n"
                   "  - createCard(): setLimit\n"
                   "Write it again with `build/script-reference " + path +
                   "` (the explaining lines are kept; write one for each name marked \"(not described yet)\").\n");

  // Only a parameter list differs: the first line that differs is shown.
  writeText(path, replaced(drifted.original, "- `setShowTitle(show)`", "- `setShowTitle(visible)`"));
  r = runProgram(SCRIPT_REFERENCE_BIN, {"--check", path});
  EXPECT_EQ(r.exitCode, 1);
  const std::string shown = lineStarting(drifted.original, "- `setShowTitle(show)`");
  EXPECT_NE(r.err.find("  the reference:  " + replaced(shown, "(show)", "(visible)") +
                       "  the frameworks: " + shown),
            std::string::npos)
      << r.err;
}

TEST(ScriptReferenceE2E, WritingAgainKeepsTheExplainingLinesAndMarksNewNames) {
  Drifted drifted;
  TempDir dir;
  const std::string path = dir.path() + "/script-reference.md";
  writeText(path, drifted.text);

  RunOutput r = runProgram(SCRIPT_REFERENCE_BIN, {path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err,
            "New names, each marked \"(not described yet)\": write its line (2):\n"
            "  - createCard(): addMetric\n"
            "  - Granularity.MONTH\n"
            "Names gone from the frameworks, taken out with their lines (2):\n"
            "  - createCard(): addMetirc\n"
            "  - Granularity.FORTNIGHT\n"
            "Still without an explaining line (2):\n"
            "  - createCard(): addMetric\n"
            "  - createCard(): setLimit\n");
  // Everything as it was but the two lines still to write: the parameters
  // come from the frameworks, the members' values with them.
  std::string expected = replaced(drifted.original, drifted.addMetric, "- `addMetric(f)`: (not described yet)\n");
  expected = replaced(expected, drifted.setLimit, "- `setLimit(count)`: (not described yet)\n");
  EXPECT_EQ(readText(path), expected);

  // Once written, the lines are the document's own again.
  writeText(path, drifted.original);
  r = runProgram(SCRIPT_REFERENCE_BIN, {path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readText(path), drifted.original);
}

}  // namespace
}  // namespace tv::e2e
