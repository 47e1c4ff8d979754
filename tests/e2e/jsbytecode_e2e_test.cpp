// End-to-end tests of the build-time framework compiler (tv_jsbytecode): the
// sources of a framework sit in family subfolders and are joined in the
// order of its FILES.txt; a listing that does not match the folder fails the
// build with a message naming the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "e2e/run_binary.h"

namespace tv::e2e {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;  // path under js/, content

void writeFiles(const std::string& root, const Files& files) {
  for (const auto& [rel, content] : files) {
    std::filesystem::path p = std::filesystem::path(root) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
}

// A card-builder framework that compiles; the chart-property framework of
// each case comes on top.
const Files kCardBuilder = {
    {"card_builder/FILES.txt", "core/a.js\n"},
    {"card_builder/core/a.js", "var cardBuilder = 1;\n"},
};

// The text of the first framework as the generated source holds it.
std::string firstSource(const std::string& generated) {
  std::smatch m;
  static const std::regex array(R"(const unsigned char kSource0\[\] = \{([^}]*)\};)");
  if (!std::regex_search(generated, m, array)) return "<no kSource0>";
  std::string text;
  std::string numbers = m[1].str();
  static const std::regex number(R"(\d+)");
  for (auto it = std::sregex_iterator(numbers.begin(), numbers.end(), number); it != std::sregex_iterator(); ++it) {
    text.push_back(static_cast<char>(std::stoi(it->str())));
  }
  if (!text.empty()) text.pop_back();  // the closing 0
  return text;
}

TEST(JsBytecodeE2E, JoinsSubfolderSourcesInListedOrder) {
  TempDir dir;
  Files files = kCardBuilder;
  files.insert(files.end(), {
      {"chart_properties/FILES.txt", "# the order is the file's\n\nz/first.js\n  a/second.js  \n"},
      {"chart_properties/z/first.js", "var first = 1;"},  // no final newline
      {"chart_properties/a/second.js", "var second = 2;\n"},
      {"chart_properties/a/notes.txt", "not a source\n"},
  });
  writeFiles(dir.path() + "/js", files);
  std::string out = dir.path() + "/frameworks_data.cpp";
  RunOutput r = runProgram(JSBYTECODE_BIN, {dir.path() + "/js", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::ifstream in(out, std::ios::binary);
  std::string generated((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(firstSource(generated), "var first = 1;\nvar second = 2;\n");
}

TEST(JsBytecodeE2E, ListingThatDoesNotMatchTheFolderFails) {
  struct Case {
    const char* name;
    Files files;       // of the chart-property framework, under js/chart_properties/
    std::string want;  // the message, <js> standing for the js folder
  };
  const Case cases[] = {
      {"missing entry",
       {{"FILES.txt", "core/a.js\ncore/gone.js\n"}, {"core/a.js", "var a;\n"}},
       "jsbytecode: <js>/chart_properties/FILES.txt:2: listed file <js>/chart_properties/core/gone.js is missing or "
       "not a regular file\n"},
      {"folder listed as a file",
       {{"FILES.txt", "core\n"}, {"core/a.js", "var a;\n"}},
       "jsbytecode: <js>/chart_properties/FILES.txt:1: listed file <js>/chart_properties/core is missing or not a "
       "regular file\n"},
      {"listed twice",
       {{"FILES.txt", "core/a.js\ncore/b.js\ncore/a.js\n"}, {"core/a.js", "var a;\n"}, {"core/b.js", "var b;\n"}},
       "jsbytecode: <js>/chart_properties/FILES.txt:3: core/a.js is listed twice\n"},
      {"source not listed",
       {{"FILES.txt", "core/a.js\n"}, {"core/a.js", "var a;\n"}, {"extra/deep/b.js", "var b;\n"}},
       "jsbytecode: <js>/chart_properties/extra/deep/b.js is not listed in <js>/chart_properties/FILES.txt\n"},
      {"entry leaving the folder",
       {{"FILES.txt", "core/../../card_builder/core/a.js\n"}, {"core/a.js", "var a;\n"}},
       "jsbytecode: <js>/chart_properties/FILES.txt:1: not a path inside <js>/chart_properties: "
       "core/../../card_builder/core/a.js\n"},
      {"absolute entry",
       {{"FILES.txt", "/etc/hostname\n"}},
       "jsbytecode: <js>/chart_properties/FILES.txt:1: not a path inside <js>/chart_properties: /etc/hostname\n"},
      {"empty listing",
       {{"FILES.txt", "# nothing yet\n"}},
       "jsbytecode: <js>/chart_properties/FILES.txt lists no files\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string js = dir.path() + "/js";
    Files files = kCardBuilder;
    for (const auto& [rel, content] : c.files) files.emplace_back("chart_properties/" + rel, content);
    writeFiles(js, files);
    std::string out = dir.path() + "/frameworks_data.cpp";
    RunOutput r = runProgram(JSBYTECODE_BIN, {js, out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, std::regex_replace(c.want, std::regex("<js>"), js));
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace tv::e2e
