// What the end-to-end tests of a project folder share: writing its files,
// listing a folder and its contents, a file's mode, and the stand-in answers a publish of the
// one-dataset project needs.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/fixture.h"
#include "support/fake_server.h"

namespace tv::e2e {

// The schema of the one-dataset project: ds1 with Region (a text) and Sales
// (a number).
inline constexpr const char* kOneDatasetSchema =
    "defineDataset('ds1', [{fdId: 'f_region', name: 'Region', fdType: 'STRING'},\n"
    "  {fdId: 'f_sales', name: 'Sales', fdType: 'DOUBLE'}], {displayType: 'MYSQL'});\n";
// A bar card of Sales by Region on it.
inline constexpr const char* kOneDatasetCard =
    "registerCard(createCard(ChartType.BASIC_BAR, 'Sales').setId('c00000000000000000000001').bindDataset('ds1')\n"
    "  .addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM})).build());\n";

// Every entry under `dir` (none when it is missing), relative, with its
// content: "<dir>" for a folder, "<link>" for a symbolic link.
inline std::map<std::string, std::string> treeContents(const std::string& dir) {
  std::map<std::string, std::string> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string rel = std::filesystem::relative(e.path(), dir).string();
    out[rel] = e.is_symlink()     ? "<link>"
               : e.is_directory() ? "<dir>"
                                  : testsupport::FakeServer::readFile(e.path().string());
  }
  return out;
}

// The environment of a run whose client is a Python script at `path`: the
// lines of `prelude` (with os and sys imported) run first, and every call
// they do not end is handed on to the stand-in; `extra` entries are added.
inline std::vector<std::string> envWithClient(const testsupport::FakeServer& fake, const std::string& path,
                                              const std::string& prelude, const std::vector<std::string>& extra) {
  using testsupport::FakeServer;
  FakeServer::writeFile(path, "#!/usr/bin/env python3\nimport os, sys\n" + prelude + "os.execv('" +
                                  FakeServer::binary() + "', ['" + FakeServer::binary() + "'] + sys.argv[1:])\n");
  ::chmod(path.c_str(), 0755);
  std::vector<std::string> env = fake.env();
  std::erase_if(env, [](const std::string& v) { return v.rfind("TARNCTL_PATH=", 0) == 0; });
  env.push_back("TARNCTL_PATH=" + path);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The environment of a run whose client answers a GET of `apiPath` with the
// file `answer` through cat, so that the peak measured is the tool's own;
// every other call goes to the stand-in.
inline std::vector<std::string> catAnswerEnv(const testsupport::FakeServer& fake, const std::string& apiPath,
                                             const std::string& answer) {
  return envWithClient(fake, fake.workDir() + "/cat-tarnctl",
                       "if sys.argv[1:4] == ['fetch', 'GET', '" + apiPath +
                           "']:\n    os.execv('/bin/cat', ['cat', os.environ['BIG_ANSWER']])\n",
                       {"BIG_ANSWER=" + answer});
}

// The environment of a run whose client answers every batch with the file
// `answer` (the batch's wire responses) through cat, so that the peak
// measured is the tool's own; every other call goes to the stand-in.
inline std::vector<std::string> catBatchEnv(const testsupport::FakeServer& fake, const std::string& answer) {
  return envWithClient(fake, fake.workDir() + "/cat-batch-tarnctl",
                       "if '--batch' in sys.argv:\n    sys.stdin.read()\n"
                       "    os.execv('/bin/cat', ['cat', os.environ['BIG_ANSWER']])\n",
                       {"BIG_ANSWER=" + answer});
}

// The environment of a run whose client has no batch mode (it refuses
// "--batch" as an old client does) and answers each GET with the file of
// `answers` named by the last segment of its path, through cat; every other
// call goes to the stand-in.
inline std::vector<std::string> catOneByOneEnv(const testsupport::FakeServer& fake, const std::string& answers) {
  return envWithClient(fake, fake.workDir() + "/cat-one-by-one-tarnctl",
                       "if '--batch' in sys.argv:\n"
                       "    sys.stderr.write('Error: unknown flag: --batch\\nUsage:\\n  tarnctl fetch [flags]\\n')\n"
                       "    sys.exit(1)\n"
                       "if sys.argv[1:3] == ['fetch', 'GET']:\n"
                       "    name = sys.argv[3].rsplit('/', 1)[-1]\n"
                       "    os.execv('/bin/cat', ['cat', os.path.join(os.environ['ANSWERS'], name)])\n",
                       {"ANSWERS=" + answers});
}

// The theme colour list of `count` palettes of `colours` colours each,
// sorted by name as the commands write them: the last is "tc_<count - 1>"
// (eight digits).
inline void writeThemeColorAnswer(const std::string& path, int count, int colours) {
  std::ofstream out(path, std::ios::binary);
  out << R"({"result":"ok","response":[)";
  for (int i = 0; i < count; ++i) {
    char head[160];
    std::snprintf(head, sizeof head,
                  R"(%s{"tcId":"tc_%08d","name":"配色%08d","tcType":"CUSTOM","isDefault":false,"display":true,"colors":[)",
                  i > 0 ? "," : "", i, i);
    out << head;
    for (int k = 0; k < colours; ++k) {
      char color[16];
      std::snprintf(color, sizeof color, "%s\"#%06X\"", k > 0 ? "," : "", (i * colours + k) % 0xFFFFFF);
      out << color;
    }
    out << "]}";
  }
  out << "]}";
}

// Writes to `path` the answer of dataset dsBig ("big") with `count`
// columns of three short members.
inline void writeBigColumns(const std::string& path, int count) {
  std::ofstream out(path, std::ios::binary);
  out << R"({"result":"ok","response":{"dsId":"dsBig","name":"big","displayType":"MYSQL","columns":[)";
  for (int i = 0; i < count; ++i) {
    out << (i > 0 ? "," : "") << "{\"fdId\":\"f" << i << "\",\"name\":\"n" << i << "\",\"fdType\":\"STRING\"}";
  }
  out << "]}}";
}

// Removes the tree at `dir`, read-only entries (a checkout's snapshots)
// included, without following a link (nor changing what one leads to); a
// missing one is fine.
inline void removeTree(const std::string& dir) {
  namespace stdfs = std::filesystem;
  std::error_code ec;
  if (!stdfs::exists(dir) && !stdfs::is_symlink(dir)) return;
  for (auto it = stdfs::recursive_directory_iterator(dir); it != stdfs::recursive_directory_iterator(); ++it) {
    if (!it->is_symlink()) stdfs::permissions(it->path(), stdfs::perms::owner_write, stdfs::perm_options::add, ec);
  }
  stdfs::remove_all(dir, ec);
}

// Writes `text` to root/rel, making its folders.
inline void writeUnder(const std::string& root, const std::string& rel, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(root + "/" + rel).parent_path());
  std::ofstream(root + "/" + rel, std::ios::binary) << text;
}

// The names of the entries of a folder, sorted.
inline std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The permission bits of a file (0 when it is missing).
inline mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// The page tree, the import and the columns of dataset ds1 (Region, Sales)
// that publishing the one-dataset project asks the stand-in for.
inline void routeOneDatasetPublish(testsupport::FakeServer& fake) {
  fake.routePageTree(fixture("publish_page_tree.json"));
  fake.routeImport();
  fake.route("GET", "/api/data-source/ds1",
             R"({"body":{"result":"ok","response":{"columns":[{"fdId":"f_region","name":"Region"},)"
             R"({"fdId":"f_sales","name":"Sales"}]}}})");
}

// The one-dataset project at `proj` (its card on a page of its own, ID
// p00000000000000000000001), with the stand-in answers its publish asks for.
inline void writeOneDatasetPublishProject(testsupport::FakeServer& fake, const std::string& proj) {
  writeUnder(proj, "schema.js", kOneDatasetSchema);
  writeUnder(proj, "card_a.js", kOneDatasetCard);
  writeUnder(proj, "page.js",
             "registerPage(createPage('Overview').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
  routeOneDatasetPublish(fake);
}

}  // namespace tv::e2e
