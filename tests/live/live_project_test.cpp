// The live project bundle in-process: path cleaning, the input and size
// bounds at their edges, what materialising writes (modes, bytes, Base64
// with line breaks, empty files) and that it goes away, and the path checks
// of the run results and the image assets.
#include "live/live_project.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "base/json/json_helpers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tv::live {
namespace {

namespace stdfs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// An Error tests true when it holds a failure. Success becomes the empty string, so the tables
// below can write "" for a path that is accepted.
std::string message(const Error& e) { return e ? e.message() : std::string(); }

TEST(CleanLiveProjectPath, CleansOrRefuses) {
  // Cleaning works on the text alone: "a/b/../../c/" goes up twice to nothing and ends as "c",
  // while "a/.." ends at the project root and is refused. Blanks around a path are trimmed, the
  // wide blank U+3000 included, but the error quotes the path as given. One letter and a colon
  // count as a drive, a digit and a colon do not. The last row gives its length, since a plain
  // literal would end at the NUL byte.
  const struct {
    std::string path;
    std::string want;  // the cleaned path, or the error
  } cases[] = {
      {" a/b.js \t", "a/b.js"},
      {"a/../b.js", "b.js"},
      {"./x.js", "x.js"},
      {"a//b/./c.js", "a/b/c.js"},
      {"a/b/../../c/", "c"},
      {"a/..", "路径必须是工程内相对路径: a/.."},
      {"..", "路径必须是工程内相对路径: .."},
      {" ../x.js", "路径必须是工程内相对路径:  ../x.js"},
      {"a/../../x.js", "路径必须是工程内相对路径: a/../../x.js"},
      {"/etc/x", "路径必须是工程内相对路径: /etc/x"},
      {"C:x", "路径必须是工程内相对路径: C:x"},
      {"z:/x", "路径必须是工程内相对路径: z:/x"},
      {"1:x", "1:x"},
      {"a\\b.js", "路径无效"},
      {"", "路径无效"},
      {" \u3000 ", "路径无效"},
      {std::string("a\0b", 3), "路径无效"},
  };
  for (const auto& c : cases) {
    Result<std::string> got = cleanLiveProjectPath(c.path);
    // Cleaned path and error text share one column, so a path accepted by mistake shows up as a
    // mismatch too.
    EXPECT_EQ(got ? *got : got.error().message(), c.want) << c.path;
  }
}

// A valid bundle of one file, padded with blanks to `size` bytes.
std::string paddedBundle(size_t size) {
  // JSON permits blanks after the value, so padding changes the size and nothing else. The size
  // must be at least the length of this text, or resize would cut the bundle short.
  std::string b = R"({"version":1,"files":[{"path":"a.js","content":""}]})";
  b.resize(size, ' ');
  return b;
}

TEST(LiveProjectInput, BoundedAtTwentyFourMiB) {
  const size_t limit = size_t(kLiveProjectMaxInputBytes);
  // The limit itself is still accepted; one byte more is refused.
  EXPECT_TRUE(decodeLiveProjectBundle(paddedBundle(limit)).ok());
  EXPECT_EQ(decodeLiveProjectBundle(paddedBundle(limit + 1)).error().message(), "live 工程输入超过 24 MiB");
  // Reading stops one byte past the limit.
  std::istringstream in(std::string(limit + 4096, ' '));
  Result<std::string> read = readLiveProjectInput(in);
  ASSERT_TRUE(read.ok());
  // Reading an oversized stream is no error in itself. The one extra byte is what lets the decoder
  // see that the limit was passed, without loading the rest of the input.
  EXPECT_EQ(read->size(), limit + 1);
}

// Each test points TMPDIR at a directory of its own, so a project directory left behind can be
// found by looking for anything in it.
class Materialize : public ::testing::Test {
 protected:
  Result<liveProject> run(const std::string& input) {
    std::istringstream in(input);
    return materializeLiveProject(in);
  }
  bool tmpEmpty() const { return stdfs::is_empty(tmp_.path()); }

  // Must stay declared before env_: members are built in this order, and env_ reads the path of
  // tmp_. They are destroyed in reverse, so env_ goes before the directory does.
  TempDir tmp_;
  ScopedEnv env_{"TMPDIR", tmp_.path().c_str()};
};

// Covers nested directories, Base64 broken over lines, an empty file, and a null content beside a
// base64 member, which then supplies the bytes.
TEST_F(Materialize, WritesPrivateFilesAndRemovesThem) {
  Result<liveProject> p = run(
      R"({"version":1,"files":[{"path":"sub/dir/a.js","content":"var a = 1;"},)"
      R"({"path":"img/x.bin","base64":"AAEC\r\n/w==\n"},{"path":"empty.js","content":""},)"
      R"({"path":"n.js","content":null,"base64":"eA=="}]})");
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(p->Files, 4);
  // Bytes counts decoded data, not the Base64 text: 10 for "var a = 1;", 4 for the binary file, 0
  // for the empty one and 1 for "eA==", which is "x".
  EXPECT_EQ(p->Bytes, 10 + 4 + 0 + 1);
  EXPECT_EQ(files::baseName(p->Dir).rfind("tarnvue-live-project-", 0), 0u);
  EXPECT_EQ(*files::readFile(p->Dir + "/sub/dir/a.js"), "var a = 1;");
  // "AAEC" decodes to 00 01 02 and "/w==" to ff; the line breaks between them are skipped. The
  // explicit length is needed because the data begins with a NUL byte.
  EXPECT_EQ(*files::readFile(p->Dir + "/img/x.bin"), std::string("\x00\x01\x02\xff", 4));
  EXPECT_EQ(*files::readFile(p->Dir + "/empty.js"), "");
  EXPECT_EQ(*files::readFile(p->Dir + "/n.js"), "x");
  struct stat st {};
  // Every level is checked, because the directories made on the way to a nested file must be as
  // private as the project directory itself. The mask 0777 leaves out the file type bits.
  for (const std::string& dir : {p->Dir, p->Dir + "/sub", p->Dir + "/sub/dir"}) {
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }
  ASSERT_EQ(::stat((p->Dir + "/sub/dir/a.js").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Releasing Cleanup removes the directory at once, while p itself is still alive. Dir is a dead
  // path from here on.
  p->Cleanup.reset();
  EXPECT_TRUE(tmpEmpty());
}

TEST_F(Materialize, SizeBoundsOfDecodedBytes) {
  const std::string eight(size_t(kLiveProjectMaxFileBytes), 'x');
  // Builds the bundle through the JSON library. Contents are passed as pointers, so the 8 MiB
  // strings are not copied into the list and have to outlive the call.
  auto bundle = [](std::initializer_list<std::pair<const char*, const std::string*>> files) {
    json::Array list;
    for (const auto& [path, content] : files) {
      json::Object f;
      f.set("path", path);
      f.set("content", *content);
      list.push_back(json::Value(std::move(f)));
    }
    json::Object b;
    b.set("version", 1);
    b.set("files", json::Value(std::move(list)));
    return json::writeCompact(json::Value(std::move(b)));
  };
  {
    // Two files of 8 MiB each meet both limits exactly. The block around p ends its life, so its
    // directory must be gone at the check that follows.
    Result<liveProject> p = run(bundle({{"a", &eight}, {"b", &eight}}));
    ASSERT_TRUE(p.ok()) << p.error().message();
    EXPECT_EQ(p->Bytes, 2 * kLiveProjectMaxFileBytes);
  }
  EXPECT_TRUE(tmpEmpty());
  const std::string one = "y";
  // One byte past 16 MiB in total, with no single file over its own limit. The input text stays
  // well below 24 MiB, so it is the decoded size that stops it.
  EXPECT_EQ(run(bundle({{"a", &eight}, {"b", &eight}, {"c", &one}})).error().message(), "live 工程解码后超过 16 MiB");
  const std::string over = eight + "x";
  // A single file one byte too large: the total is far below 16 MiB, so this reaches the limit per
  // file.
  EXPECT_EQ(run(bundle({{"a", &over}})).error().message(), "live 文件 a 超过 8 MiB");
  // Refused bundles must leave nothing behind either.
  EXPECT_TRUE(tmpEmpty());
}

TEST_F(Materialize, WithLiveProjectRemovesTheDirectoryAfterTheAction) {
  std::istringstream in(R"({"version":1,"files":[{"path":"a.js","content":"1"}]})");
  std::string seen;
  Error e = withLiveProject(in, [&](const std::string& dir, int files, int64_t bytes) -> Error {
    seen = dir;
    EXPECT_EQ(files, 1);
    EXPECT_EQ(bytes, 1);
    EXPECT_TRUE(stdfs::exists(dir + "/a.js"));
    // The action fails on purpose: its error has to come back unchanged, and the directory has to
    // be removed all the same.
    return Error::New("action failed");
  });
  EXPECT_EQ(message(e), "action failed");
  // Shows that the action was given a directory; an empty TMPDIR alone would also fit a run that
  // never made one.
  EXPECT_FALSE(seen.empty());
  EXPECT_TRUE(tmpEmpty());
}

// A relative path is resolved against base, an absolute one stands by itself, and the result must
// be root or lie below it. From root + "/sub", "../x.json" lands in root and passes, while
// "../../x.json" lands in /tmp and is refused. The directory ending in "-10" begins with the text
// of root, so comparing plain prefixes would wrongly accept it.
TEST(RequireLiveProjectPath, BlankEscapesAndInside) {
  const std::string root = "/tmp/tarnvue-live-project-1";
  const struct {
    std::string base;
    std::string path;
    std::string want;
  } cases[] = {
      {root, "x.json", ""},
      {root + "/sub", "../x.json", ""},
      {root, root + "/base/x.json", ""},
      {root, ".", ""},
      {root + "/sub", "../../x.json", "label 路径逃逸 live 工程: ../../x.json"},
      {root, "/etc/passwd", "label 路径逃逸 live 工程: /etc/passwd"},
      {root, "/tmp/tarnvue-live-project-10/x", "label 路径逃逸 live 工程: /tmp/tarnvue-live-project-10/x"},
      {"/elsewhere", "x.json", "label 路径逃逸 live 工程: x.json"},
      {root, " ", "label 路径为空"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message(requireLiveProjectPath(root, c.base, c.path, "label")), c.want) << c.path;
  }
}

// Each row starts from results that pass and changes one thing. The error names the kind of path
// and quotes it as given, not as resolved.
TEST(ValidateLiveProjectResultPaths, EveryPathOfTheResultsInOrder) {
  const std::string root = "/tmp/tarnvue-live-project-1";
  auto base = [&] {
    runtime::RunResults r;
    r.ScriptDir = root;
    return r;
  };
  // ScriptDir is one level below root, so "../base.json" is still inside and "../../x.json" is
  // not. This shows that a card's paths are resolved against its own ScriptDir, not that of the
  // run.
  auto attached = [&](const std::string& basePath, const std::string& contentOps = "null") {
    auto card = std::make_shared<runtime::AttachedCardResult>();
    card->BasePath = basePath;
    card->ScriptDir = root + "/sub";
    card->Raw.set("contentOps", *json::parse(contentOps));
    return card;
  };
  // Unlike an attached card, a page may have an empty base path; a path that is given must stay
  // inside.
  auto page = [&](const std::string& basePath) {
    auto p = std::make_shared<runtime::PageResult>();
    p->BasePath = basePath;
    return p;
  };
  // Empty arguments leave the member out altogether, so a row can test the source directory or the
  // content name alone.
  auto chart = [&](const std::string& sourceDir, const std::string& content) {
    auto c = std::make_shared<runtime::CustomChartResult>();
    if (!sourceDir.empty()) c->Raw.set("sourceDir", sourceDir);
    if (!content.empty()) c->Raw.set("contentBaseName", content);
    return c;
  };
  // "-" stands for no data view, because the empty string is itself a case: a data view with a
  // blank base path is refused.
  auto report = [&](const std::string& rawJSON, const std::string& viewBase = "-") {
    auto r = std::make_shared<runtime::ComplexReportProResult>();
    r->Raw = json::parse(rawJSON)->asObject();
    r->BasePath = json::stringMember(r->Raw, "basePath");
    if (viewBase != "-") {
      runtime::ComplexReportDataViewResult view;
      view.AttachedCard = std::make_shared<runtime::AttachedCardResult>();
      view.AttachedCard->BasePath = viewBase;
      r->DataViews.push_back(view);
    }
    return r;
  };

  struct Case {
    std::function<void(runtime::RunResults&)> setUp;
    std::string want;
  };
  // contentOps may be one object or a list. In the list row the blank baseName is skipped and the
  // check goes on to "/c", which is refused. The chart content "../../x" is resolved from root +
  // "/c" and so ends up in /tmp.
  const std::vector<Case> cases = {
      {[](runtime::RunResults&) {}, ""},
      {[](runtime::RunResults& r) { r.ScriptDir = ""; }, "scriptDir 路径为空"},
      {[](runtime::RunResults& r) { r.ScriptDir = "/tmp"; }, "scriptDir 路径逃逸 live 工程: /tmp"},
      {[&](runtime::RunResults& r) { r.AttachedCards.push_back(attached("../base.json")); }, ""},
      {[&](runtime::RunResults& r) { r.AttachedCards.push_back(attached("")); }, "attached card base 路径为空"},
      {[&](runtime::RunResults& r) { r.AttachedCards.push_back(attached("../../x.json")); },
       "attached card base 路径逃逸 live 工程: ../../x.json"},
      {[&](runtime::RunResults& r) { r.AttachedCards.push_back(attached("b.json", R"({"baseName":"../../c"})")); },
       "attached card content 路径逃逸 live 工程: ../../c"},
      {[&](runtime::RunResults& r) {
         r.AttachedCards.push_back(attached("b.json", R"([{"baseName":""},{"baseName":"/c"}])"));
       },
       "attached card content 路径逃逸 live 工程: /c"},
      {[&](runtime::RunResults& r) { r.Pages.push_back(page("")); }, ""},
      {[&](runtime::RunResults& r) { r.Pages.push_back(page("../../x.json")); }, "page base 路径逃逸 live 工程: ../../x.json"},
      {[&](runtime::RunResults& r) { r.Pages.push_back(page(root + "/bases/p.json")); }, ""},
      {[&](runtime::RunResults& r) { r.CustomCharts.push_back(chart("", "charts/c")); }, ""},
      {[&](runtime::RunResults& r) { r.CustomCharts.push_back(chart("/opt", "")); },
       "custom chart sourceDir 路径逃逸 live 工程: /opt"},
      {[&](runtime::RunResults& r) { r.CustomCharts.push_back(chart(root + "/c", "../../x")); },
       "custom chart content 路径逃逸 live 工程: ../../x"},
      {[&](runtime::RunResults& r) { r.ComplexReports.push_back(report(R"({"sourceDir":"/opt"})")); },
       "complex report sourceDir 路径逃逸 live 工程: /opt"},
      {[&](runtime::RunResults& r) { r.ComplexReports.push_back(report(R"({"basePath":"../b.json"})")); },
       "complex report base 路径逃逸 live 工程: ../b.json"},
      {[&](runtime::RunResults& r) { r.ComplexReports.push_back(report(R"({"templatePath":"/t.xlsx"})")); },
       "complex report template 路径逃逸 live 工程: /t.xlsx"},
      {[&](runtime::RunResults& r) {
         r.ComplexReports.push_back(report(R"({"workbook":{"templatePath":"../t.xlsx"}})"));
       },
       "complex report workbook template 路径逃逸 live 工程: ../t.xlsx"},
      {[&](runtime::RunResults& r) { r.ComplexReports.push_back(report("{}", "")); },
       "complex report data view base 路径为空"},
      {[&](runtime::RunResults& r) { r.ComplexReports.push_back(report("{}", "../v.json")); },
       "complex report data view base 路径逃逸 live 工程: ../v.json"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // Fresh results for each row, so nothing that one row adds reaches the next.
    runtime::RunResults r = base();
    cases[i].setUp(r);
    EXPECT_EQ(message(validateLiveProjectResultPaths(root, r)), cases[i].want) << i;
  }
}

TEST(ValidateLiveProjectImagePaths, BlankAndOutside) {
  const std::string root = "/tmp/tarnvue-live-project-1";
  using Asset = convert::resourceImageAsset;
  EXPECT_EQ(message(validateLiveProjectImagePaths(root, {Asset{7, "c", "s", "img/a.png", ""}})), "");
  // The bad asset stands second, so the check must go on after an asset that passes.
  EXPECT_EQ(message(validateLiveProjectImagePaths(root, {Asset{7, "c", "s", "img/a.png", ""},
                                                         Asset{7, "c", "s", "../a.png", ""}})),
            "image asset 路径逃逸 live 工程: ../a.png");
  EXPECT_EQ(message(validateLiveProjectImagePaths(root, {Asset{7, "c", "s", "", ""}})), "image asset 路径为空");
}

}  // namespace
}  // namespace tv::live
