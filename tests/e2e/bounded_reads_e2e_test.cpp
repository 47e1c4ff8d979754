// End-to-end tests of what a project and the client configuration may put
// in the tool's way, through the real binary against the stand-in: a pipe
// or a device in place of the checkout manifest, of theme-colors.js or of
// the client's config.json is refused at once (never read, never hanging);
// and a card or page answer larger than the project can read back from its
// snapshot is refused by checkout before anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/checkout_example.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

const char* const kPageID = "pSalesOverview0000000001";
const char* const kCardID = "cRegionSales000000000001";

// `count` ordinary dataset columns of 15 members (about 440 bytes each),
// separated by commas.
void writeColumns(std::ostream& out, int count) {
  for (int i = 0; i < count; ++i) {
    char column[600];
    std::snprintf(column, sizeof column,
                  R"(%s{"fdId":"fd_%08d","name":"字段名称%08d","alias":"区域销售额字段别名%08d","fdType":"STRING",)"
                  R"("metaType":"DIMENSION","dsId":"ds_sales_detail_2026","seq":%d,"aggregated":false,)"
                  R"c("virtual":false,"formula":"SUM([销售额]) / COUNT([订单号])","calcType":"NONE",)c"
                  R"("format":"#,##0.00","visible":true,"description":"门店所在的区域名称，按月汇总的销售额与客流量",)"
                  R"("tableName":"t_sales_detail_by_month"})",
                  i > 0 ? "," : "", i, i, i, i);
    out << column;
  }
}

class BoundedReadsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    serveCheckoutExample(fake_, kPageID, {kCardID});
    fake_.routeParameterStore();
    fake_.routeThemeLists();
    work_ = fake_.workDir();
    dir_ = work_ + "/proj";
    pipe_ = work_ + "/pipe";
    ASSERT_EQ(::mkfifo(pipe_.c_str(), 0644), 0);
  }
  RunOutput run(const std::vector<std::string>& args) { return runTarnvue(args, fake_.env()); }
  // The example page's answer as the stand-in keeps it, without the blanks after it.
  std::string storedPage() {
    std::string page = FakeServer::readFile(fake_.stateDir() + "/data/checkout/pages/" + kPageID + ".json");
    while (!page.empty() && json::isSpace(page.back())) page.pop_back();
    return page;
  }
  // Puts a link to `target` at `path`, replacing what is there.
  static void linkAt(const std::string& path, const std::string& target) {
    stdfs::remove(path);
    stdfs::create_directories(stdfs::path(path).parent_path());
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  }

  FakeServer fake_;
  std::string work_;
  std::string dir_;
  std::string pipe_;
};

TEST_F(BoundedReadsE2E, PipesAndDevicesInPlaceOfProjectFilesAreRefused) {
  ASSERT_EQ(run({"checkout", kPageID, "-d", dir_}).exitCode, 0);
  // A script that sets theme colours, so that theme-colors.js is read.
  writeUnder(dir_, "card_99_colours.js", "var colours = createPage('x');\nif (false) colours.setThemeColor('t1');\n");
  for (const std::string& target : {pipe_, std::string("/dev/zero")}) {
    SCOPED_TRACE(target);
    // The manifest that checkout --overwrite reads to know what it wrote.
    const std::string manifest = dir_ + "/.tarnvue/manifest.json";
    const std::string kept = FakeServer::readFile(manifest);
    linkAt(manifest, target);
    const auto before = treeContents(dir_);
    RunOutput overwrite = run({"checkout", kPageID, "-d", dir_, "--overwrite"});
    EXPECT_EQ(overwrite.exitCode, 1);
    EXPECT_NE(overwrite.err.find("Error: read checkout manifest: read " + manifest + ": not a regular file\n"),
              std::string::npos)
        << overwrite.err;
    EXPECT_EQ(treeContents(dir_), before);
    stdfs::remove(manifest);
    FakeServer::writeFile(manifest, kept);

    // The theme-colour snapshot of a project whose script sets theme colours.
    const std::string colours = dir_ + "/theme-colors.js";
    linkAt(colours, target);
    RunOutput preview = run({"preview", dir_});
    EXPECT_EQ(preview.exitCode, 1);
    EXPECT_NE(preview.err.find(colours + ": not a regular file\n"), std::string::npos) << preview.err;
    stdfs::remove(colours);
  }
}

// The client configuration is read for the environment's identity and the
// usage statistics: one that is a pipe or a device counts as unreadable, and
// the commands go on as without one.
TEST_F(BoundedReadsE2E, APipeOrDeviceAsTheClientConfigurationIsNotRead) {
  writeUnder(work_ + "/plain", "schema.js", kOneDatasetSchema);
  writeUnder(work_ + "/plain", "card_a.js", kOneDatasetCard);
  writeUnder(work_ + "/plain", "page.js",
             "registerPage(createPage('Overview').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
  const std::string config = fake_.configDir() + "/config.json";
  for (const std::string& target : {pipe_, std::string("/dev/zero")}) {
    SCOPED_TRACE(target);
    linkAt(config, target);
    stdfs::remove_all(dir_);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"genid"},
                                                 {"preview", work_ + "/plain"},
                                                 {"checkout", kPageID, "-d", dir_}}) {
      RunOutput r = run(args);
      EXPECT_EQ(r.exitCode, 0) << args[0] << "\n" << r.err;
    }
    EXPECT_TRUE(stdfs::is_symlink(config));
  }
}

// A card answer the project could not read back (more than 64 MiB) is
// refused with that limit named, before anything is written: a new checkout
// leaves no folder, and an --overwrite or --refresh-base of an existing one
// leaves it as it was. The large answer comes from a client that copies it
// from a file into its batch answer (the stand-in for everything else).
TEST_F(BoundedReadsE2E, AnAnswerTooLargeForASnapshotLeavesNoProject) {
  ASSERT_EQ(run({"checkout", kPageID, "-d", dir_}).exitCode, 0);
  const auto existing = treeContents(dir_);

  // The card's answer with a member added that brings it one byte past the
  // limit, written as the JSON string a batch answer carries.
  std::string card = FakeServer::readFile(kCheckoutExample + "cards/" + kCardID + ".json");
  card = card.substr(0, card.rfind('}'));
  while (!card.empty() && (card.back() == '\n' || card.back() == ' ')) card.pop_back();
  card += ",\"padding\":\"";
  const size_t limit = size_t(64) << 20;
  const size_t padding = limit + 1 - card.size() - 2;
  std::string escaped;
  for (char c : card) {
    if (static_cast<unsigned char>(c) < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      escaped += hex;
      continue;
    }
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  const std::string body = work_ + "/big-answer";
  {
    std::ofstream out(body, std::ios::binary);
    out << escaped;
    const std::string xs(1 << 20, 'x');
    for (size_t left = padding, n = 0; left > 0; left -= n) {
      n = std::min(left, xs.size());
      out.write(xs.data(), static_cast<std::streamsize>(n));
    }
    out << "\\\"}";
  }
  const std::vector<std::string> env =
      envWithClient(fake_, work_ + "/big-tarnctl",
                    "import json, shutil\n"
                    "if '--batch' in sys.argv:\n"
                    "    out = sys.stdout.buffer\n"
                    "    for line in sys.stdin:\n"
                    "        if not line.strip(): continue\n"
                    "        out.write(b'{\"id\":' + json.dumps(json.loads(line)['id']).encode() + "
                    "b',\"ok\":true,\"body\":\"')\n"
                    "        with open(os.environ['BIG_ANSWER'], 'rb') as f: shutil.copyfileobj(f, out)\n"
                    "        out.write(b'\"}\\n')\n"
                    "    sys.exit(0)\n",
                    {"BIG_ANSWER=" + body});

  const std::string refused = std::string("Error: card ") + kCardID +
                              ": the answer of 67108865 bytes is larger than 67108864 bytes, the most a project reads "
                              "back from a snapshot file; nothing was written\n";
  const std::string fresh = work_ + "/fresh";
  RunOutput r = runTarnvue({"checkout", kPageID, "-d", fresh}, env);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(refused), std::string::npos) << r.err.substr(0, 2000);
  EXPECT_FALSE(stdfs::exists(fresh));
  for (const auto& e : stdfs::directory_iterator(work_)) {
    EXPECT_EQ(e.path().filename().string().rfind(".tarnvue-checkout-", 0), std::string::npos) << e.path();
  }
  for (const char* mode : {"--overwrite", "--refresh-base"}) {
    RunOutput again = runTarnvue({"checkout", kPageID, "-d", dir_, mode}, env);
    EXPECT_EQ(again.exitCode, 1) << mode;
    EXPECT_NE(again.err.find(refused), std::string::npos) << mode << "\n" << again.err.substr(0, 2000);
    EXPECT_EQ(treeContents(dir_), existing) << mode;
  }
}

// A JSON input whose values would take more memory than one read may hold
// (many small values: a value of the tree takes a few words besides its
// bytes) is refused, naming the input and the limit, and nothing is written;
// the run stays within 512 MiB. A dataset answer of init, a design-rule.json
// and a page's base in preview.
TEST_F(BoundedReadsE2E, JSONWhoseValuesPassTheReadersBudgetIsRefused) {
  auto repeated = [](std::string head, const std::string& item, size_t bytes, const std::string& tail) {
    while (head.size() < bytes) head += item + ",";
    head.pop_back();
    return head + tail;
  };
  const std::string tooLarge = "JSON too large to read: its values take more than 192 MiB of memory";
  auto withinBound = [&](const std::vector<std::string>& args, const std::vector<std::string>& env) {
    if (sanitizersHoldMemory()) return;  // the sanitizer's own memory is part of the peak
    PeakRun peak = runMeasured(args, env);
    EXPECT_EQ(peak.exitCode, 1);
    EXPECT_LT(peak.peakBytes, 512LL << 20) << "peaked at " << (peak.peakBytes >> 20) << " MiB";
  };

  // A dataset answer of 15 MB, as the client gives it.
  const std::string answer = work_ + "/dataset-answer";
  FakeServer::writeFile(answer, repeated(R"({"result":"ok","response":{"dsId":"dsBig","name":"big","columns":[],"x":[)",
                                         R"([1,{"a":null}])", 15000000, "]}}"));
  const std::vector<std::string> env =
      catAnswerEnv(fake_, "/api/data-source/dsBig", answer);
  const std::string fresh = work_ + "/fresh";
  RunOutput r = runTarnvue({"init", "dsBig", "-d", fresh}, env);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: fetch schema for dsBig: parse API output: " + tooLarge + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(stdfs::exists(fresh));
  withinBound({"init", "dsBig", "-d", fresh}, env);

  // A checked-out project with a design-rule.json of 14 MB of numbers.
  ASSERT_EQ(run({"checkout", kPageID, "-d", dir_}).exitCode, 0);
  ASSERT_EQ(run({"preview", dir_}).exitCode, 0);
  const auto before = treeContents(dir_);
  const std::string rule = dir_ + "/design-rule.json";
  FakeServer::writeFile(rule, repeated(R"({"schemaVer":1,"x":[)", "1", 14000000, "]}"));
  r = run({"preview", dir_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: apply design rules: parse design-rule.json: " + tooLarge + "\n");
  withinBound({"preview", dir_}, fake_.env());
  stdfs::remove(rule);

  // The page's base with the same numbers in its settings.
  const std::string base = dir_ + "/.tarnvue/base/page.json";
  const std::string kept = FakeServer::readFile(base);
  std::string big = kept;
  const std::string settings = "\"settings\":{";
  ASSERT_NE(big.find(settings), std::string::npos);
  big.insert(big.find(settings) + settings.size(), repeated(R"("padding":[)", "1", 14000000, "],"));
  ::chmod(base.c_str(), 0644);
  FakeServer::writeFile(base, big);
  r = run({"preview", dir_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: page 销售概览: resolve checkout base theme: normalize base page JSON " + base + ": " + tooLarge + "\n");
  withinBound({"preview", dir_}, fake_.env());
  FakeServer::writeFile(base, kept);
  EXPECT_EQ(treeContents(dir_), before);
}

// A page answer of 64 MiB made of long texts is read whole, and its
// checkout and the checkout's preview stay under 512 MB while holding it.
TEST_F(BoundedReadsE2E, APageOfLongTextsAtTheCapIsCheckedOutAndPreviewedWithinTheBound) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  std::string page = storedPage();
  const std::string settings = "\"settings\":{";
  ASSERT_NE(page.find(settings), std::string::npos);
  const std::string text = "\"" + std::string(1000, 'x') + "\"";
  std::string padding = "\"padding\":[";
  const size_t room = (size_t(64) << 20) - 64 - page.size();
  while (padding.size() + text.size() + 3 < room) padding += text + ",";
  padding.back() = ']';
  page.insert(page.find(settings) + settings.size(), padding + ",");
  const std::string answer = work_ + "/page-answer";
  FakeServer::writeFile(answer, page);
  // The client answers the page with cat, so the peak is the tool's.
  const std::vector<std::string> env =
      catAnswerEnv(fake_, std::string("/api/page/") + kPageID, answer);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"checkout", kPageID, "-d", dir_},
                                               std::vector<std::string>{"preview", dir_}}) {
    expectWithinBound(args, env);
  }
  EXPECT_NE(FakeServer::readFile(dir_ + "/.tarnvue/base/page.json").find(text), std::string::npos);
}

// A page whose settings hold as much ordinary JSON as one read admits
// (about 50 MB of column objects) is checked out, with its self-check, and
// previewed, each within 512 MB: once written, the checkout lets go of the
// page it fetched before its self-check reads the project back; a base
// page's members are walked without reading them; the change summary holds
// no canonical copy beside each tree, nor reads settings passed on
// unchanged.
TEST_F(BoundedReadsE2E, APageOfOrdinarySettingsAsLargeAsAReadAdmitsStaysWithinTheBound) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  std::string page = storedPage();
  const std::string settings = "\"settings\":{";
  ASSERT_NE(page.find(settings), std::string::npos);
  const std::string answer = work_ + "/page-answer";
  {
    std::ofstream out(answer, std::ios::binary);
    out << page.substr(0, page.find(settings) + settings.size()) << "\"columns\":[";
    writeColumns(out, 112000);
    out << "]," << page.substr(page.find(settings) + settings.size());
  }
  ASSERT_GT(stdfs::file_size(answer), 49000000u);
  const std::vector<std::string> env = catAnswerEnv(fake_, std::string("/api/page/") + kPageID, answer);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"checkout", kPageID, "-d", dir_},
                                               std::vector<std::string>{"preview", dir_}}) {
    expectWithinBound(args, env);
  }
  EXPECT_NE(FakeServer::readFile(dir_ + "/.tarnvue/base/page.json").find("fd_00111999"), std::string::npos);
  // A new description rewrites the settings (descriptionVisible): the
  // change summary still holds no two trees of them.
  std::string pageJS = FakeServer::readFile(dir_ + "/page.js");
  const size_t description = pageJS.find(".setDescription(");
  ASSERT_NE(description, std::string::npos);
  pageJS.replace(description, pageJS.find(')', description) + 1 - description, ".setDescription(\"新的描述\")");
  FakeServer::writeFile(dir_ + "/page.js", pageJS);
  expectWithinBound({"preview", dir_}, env);
  EXPECT_NE(FakeServer::readFile(dir_ + "/.preview.json").find("descriptionVisible"), std::string::npos);
}

// A card whose meta holds tens of megabytes of ordinary JSON (40 MB of
// column objects in meta.chartMain) is checked out, packed and compared
// with its base within 512 MB: its base is read once, member by member,
// the dynamic parameters copy only the objects on the way to what they
// change, and the meta's text is written into room for its size.
TEST_F(BoundedReadsE2E, ACardOfLargeOrdinaryMetaIsCheckedOutPackedAndComparedWithinTheBound) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  const std::string path = fake_.stateDir() + "/data/checkout/cards/" + kCardID + ".json";
  std::string card = FakeServer::readFile(path);
  while (!card.empty() && json::isSpace(card.back())) card.pop_back();
  const std::string chartMain = "\"chartMain\":{";
  ASSERT_NE(card.find(chartMain), std::string::npos);
  {
    std::ofstream out(path, std::ios::binary);
    out << card.substr(0, card.find(chartMain) + chartMain.size()) << "\"padding\":[";
    writeColumns(out, 90000);
    out << "]," << card.substr(card.find(chartMain) + chartMain.size());
  }
  ASSERT_GT(stdfs::file_size(path), 39000000u);
  const std::string zip = work_ + "/out.zip";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"checkout", kPageID, "-d", dir_},
                                               std::vector<std::string>{"pack", dir_, "-o", zip},
                                               std::vector<std::string>{"diff", dir_}}) {
    expectWithinBound(args, fake_.env());
  }
  EXPECT_GT(stdfs::file_size(zip), 0u);
}

// Inputs whose texts grow past what one input may take once the tool
// writes them again (every <, > and & of a text becomes six bytes) are
// refused before anything is written, naming the input: a page answer with
// such a text in its meta and a card answer with one in meta.chartMain in
// checkout, a design-rule.json and a page's base in preview.
TEST_F(BoundedReadsE2E, InputsThatGrowPastTheBoundOnceWrittenAreRefusedNamingThem) {
  const std::string angles((size_t(64) << 20) / 6 + 1000, '<');
  auto grown = [](const std::string& text) {
    const auto escaped = std::count_if(text.begin(), text.end(), [](char c) { return c == '<' || c == '>' || c == '&'; });
    return std::to_string(text.size() + 5 * static_cast<size_t>(escaped));
  };
  auto refusal = [&](const std::string& what, const std::string& text, const std::string& after) {
    return "Error: " + what + "written again it takes " + grown(text) +
           " bytes (each <, > and & of its texts becomes the six bytes of \\u003c, \\u003e or \\u0026), more than "
           "67108864 bytes, the most the tool writes from one input" + after + "\n";
  };
  const std::string pageAnswer = FakeServer::readFile(kCheckoutExample + "pages/" + kPageID + ".json");
  const std::string cardAnswer = FakeServer::readFile(kCheckoutExample + "cards/" + kCardID + ".json");
  // An answer reaches the tool without the line end of its fixture file.
  auto received = [](std::string answer) {
    while (!answer.empty() && json::isSpace(answer.back())) answer.pop_back();
    return answer;
  };
  auto withText = [&](std::string answer, const std::string& at) {
    const size_t where = answer.find(at);
    EXPECT_NE(where, std::string::npos) << at;
    answer.insert(where + at.size(), "\"note\":\"" + angles + "\",");
    return answer;
  };

  // The page answer, then the card answer (the page as it was).
  const std::string fresh = work_ + "/fresh";
  const std::string page = withText(pageAnswer, "\"meta\":{");
  fake_.writeCheckoutFixture("pages", kPageID, page);
  RunOutput r = run({"checkout", kPageID, "-d", fresh});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(refusal(std::string("page ") + kPageID + ": ", received(page), "; nothing was written")),
            std::string::npos)
      << r.err.substr(0, 2000);
  EXPECT_FALSE(stdfs::exists(fresh));
  fake_.writeCheckoutFixture("pages", kPageID, pageAnswer);
  const std::string card = withText(cardAnswer, "\"chartMain\":{");
  fake_.writeCheckoutFixture("cards", kCardID, card);
  r = run({"checkout", kPageID, "-d", fresh});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(refusal(std::string("card ") + kCardID + ": ", received(card), "; nothing was written")),
            std::string::npos)
      << r.err.substr(0, 2000);
  EXPECT_FALSE(stdfs::exists(fresh));
  fake_.writeCheckoutFixture("cards", kCardID, cardAnswer);

  // A checked-out project, previewed with such a design-rule.json, then
  // with such a page base.
  ASSERT_EQ(run({"checkout", kPageID, "-d", dir_}).exitCode, 0);
  ASSERT_EQ(run({"preview", dir_}).exitCode, 0);
  const auto before = treeContents(dir_);
  const std::string rule = "{\"schemaVer\":1,\"themePatch\":{\"page\":{\"note\":\"" + angles + "\"}}}";
  FakeServer::writeFile(dir_ + "/design-rule.json", rule);
  r = run({"preview", dir_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, refusal("apply design rules: design-rule.json: ", rule, ""));
  stdfs::remove(dir_ + "/design-rule.json");
  const std::string base = dir_ + "/.tarnvue/base/page.json";
  const std::string kept = FakeServer::readFile(base);
  const std::string big = withText(kept, "\"meta\":{");
  ::chmod(base.c_str(), 0644);
  FakeServer::writeFile(base, big);
  r = run({"preview", dir_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, refusal("page 销售概览: resolve checkout base theme: read base page JSON " + base + ": ", big, ""));
  FakeServer::writeFile(base, kept);
  ::chmod(base.c_str(), 0444);
  EXPECT_EQ(treeContents(dir_), before);
}

// Ordinary JSON (objects of short keys, short texts and numbers) is read
// well past what a tree of a few words a value held: a dataset answer of
// 120,000 columns of 15 members (about 53 MB) makes its schema.js, a
// design-rule.json of small objects of four members reads up to the 64 MiB
// cap of a file, and blanks cost nothing on either reading road (60 MiB of
// them behind a byte-order mark, which only the full road reads). Each run
// stays under 512 MB.
TEST_F(BoundedReadsE2E, OrdinaryJSONIsReadWithinTheBound) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  const std::string answer = work_ + "/dataset-answer";
  {
    std::ofstream out(answer, std::ios::binary);
    out << R"({"result":"ok","response":{"dsId":"dsBig","name":"big","displayType":"MYSQL","columns":[)";
    for (int i = 0; i < 120000; ++i) {
      char column[600];
      std::snprintf(column, sizeof column,
                    R"(%s{"fdId":"fd_%08d","name":"字段名称%08d","alias":"区域销售额字段别名%08d","fdType":"%s",)"
                    R"("metaType":"%s","dsId":"ds_sales_detail_2026","seq":%d,"aggregated":false,"virtual":false,)"
                    R"c("formula":"SUM([销售额]) / COUNT([订单号])","calcType":"NONE","format":"#,##0.00","visible":true,)c"
                    R"("description":"门店所在的区域名称，按月汇总的销售额与客流量","tableName":"t_sales_detail_by_month"})",
                    i > 0 ? "," : "", i, i, i, i % 3 == 0 ? "DOUBLE" : "STRING", i % 3 == 0 ? "METRIC" : "DIMENSION",
                    i);
      out << column;
    }
    out << "]}}";
  }
  ASSERT_GT(stdfs::file_size(answer), 52500000u);
  const std::vector<std::string> env =
      catAnswerEnv(fake_, "/api/data-source/dsBig", answer);
  const std::string fresh = work_ + "/fresh";
  expectWithinBound({"init", "dsBig", "-d", fresh}, env);
  const std::string schema = FakeServer::readFile(fresh + "/schema.js");
  EXPECT_NE(schema.find("fd_00119999"), std::string::npos);
  stdfs::remove(answer);

  ASSERT_EQ(run({"checkout", kPageID, "-d", dir_}).exitCode, 0);
  {
    std::ofstream out(dir_ + "/design-rule.json", std::ios::binary);
    out << "\xEF\xBB\xBF{\"schemaVer\":1,\"cardDefaults\":";
    const std::string blanks(1 << 20, ' ');
    for (int i = 0; i < 60; ++i) out << blanks;
    out << "{}}";
  }
  expectWithinBound({"preview", dir_}, fake_.env());

  const std::string rule = dir_ + "/design-rule.json";
  {
    std::ofstream out(rule, std::ios::binary);
    out << R"({"schemaVer":1,"fields":[)";
    const std::string field = R"({"fdId":"fd_12345678","name":"门店名称","fdType":"STRING","metaType":"DIMENSION"})";
    for (size_t written = 0; written + 2 * (field.size() + 1) < (size_t(64) << 20) - 64; written += field.size() + 1) {
      out << (written > 0 ? "," : "") << field;
    }
    out << "]}";
  }
  ASSERT_GT(stdfs::file_size(rule), (size_t(63) << 20));
  ASSERT_LE(stdfs::file_size(rule), (size_t(64) << 20));
  expectWithinBound({"preview", dir_}, fake_.env());
}

}  // namespace
}  // namespace tv::e2e
