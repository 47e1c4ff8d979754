// Tests of the client handle: binary discovery and flavour, the server
// environment named by EnvironmentIdentity, the child's environment and the
// path-segment check.
#include "bridge/clifetch/client.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "bridge/clifetch/pathseg.h"
#include "bridge/clifetch/request.h"

namespace tv::clifetch {
namespace {

namespace stdfs = std::filesystem;

const char* const kBridgeVars[] = {
    "TARNCTL_PATH", "TARNCTL_PROFILE", "TARNCTL_CONFIG_DIR", "TARNCTL_OIDC_BASE_URL", "TARNCTL_OIDC_ACCESS_TOKEN",
    "TARNCTL_BASE_URL", "CLIFETCH_BASE_URL", "TARNCTL_STRUCTURED_ERROR", "XDG_CONFIG_HOME",
};

// A temporary folder and a clean bridge environment, restored afterwards.
class ClientEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (stdfs::temp_directory_path() / "clifetch-client-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    for (const char* name : kBridgeVars) {
      const char* v = getenv(name);
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
      unsetenv(name);
    }
    const char* path = getenv("PATH");
    savedPath_ = path ? path : "";
    setenv("XDG_CONFIG_HOME", (dir_ + "/xdg").c_str(), 1);
  }
  void TearDown() override {
    for (auto& [name, v] : saved_) {
      if (v) setenv(name.c_str(), v->c_str(), 1);
      else unsetenv(name.c_str());
    }
    setenv("PATH", savedPath_.c_str(), 1);
    std::error_code ec;
    stdfs::remove_all(dir_, ec);
  }

  std::string makeExecutable(const std::string& relPath, mode_t mode = 0755) {
    std::string p = dir_ + "/" + relPath;
    stdfs::create_directories(stdfs::path(p).parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    chmod(p.c_str(), mode);
    return p;
  }
  void writeConfig(const std::string& text) {
    stdfs::create_directories(dir_ + "/cfg");
    std::ofstream(dir_ + "/cfg/config.json") << text;
    setenv("TARNCTL_CONFIG_DIR", (dir_ + "/cfg").c_str(), 1);
  }

  std::string dir_;
  std::map<std::string, std::optional<std::string>> saved_;
  std::string savedPath_;
};

TEST_F(ClientEnvTest, TarnctlPathMissingFailsWithoutFallback) {
  std::string bin = makeExecutable("path/tarnctl");
  setenv("PATH", stdfs::path(bin).parent_path().c_str(), 1);
  setenv("TARNCTL_PATH", (dir_ + "/nope/tarnctl").c_str(), 1);
  Result<Client> c = New();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), "TARNCTL_PATH=\"" + dir_ + "/nope/tarnctl\" 不存在");
}

TEST_F(ClientEnvTest, TarnctlPathWinsAndMayNameAnExecutableOnPath) {
  std::string onPath = makeExecutable("path/tarnctl");
  std::string custom = makeExecutable("other/my-cli");
  makeExecutable("path/mycli-by-name");
  setenv("PATH", (dir_ + "/path").c_str(), 1);

  setenv("TARNCTL_PATH", custom.c_str(), 1);
  Result<Client> c = New();
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->BinPath(), custom);
  EXPECT_EQ(c->Kind(), "custom");

  setenv("TARNCTL_PATH", "mycli-by-name", 1);
  c = New();
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->BinPath(), dir_ + "/path/mycli-by-name");
}

TEST_F(ClientEnvTest, SearchPathPrefersTarnctlThenLite) {
  std::string lite = makeExecutable("b/tarnctl-lite");
  makeExecutable("a/tarnctl", 0644);  // not executable: skipped
  setenv("PATH", (dir_ + "/a:" + dir_ + "/b").c_str(), 1);
  Result<Client> c = New();
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->BinPath(), lite);
  EXPECT_EQ(c->Kind(), "tarnctl-lite");

  std::string full = makeExecutable("c/tarnctl");
  setenv("PATH", (dir_ + "/b:" + dir_ + "/c").c_str(), 1);
  c = New();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->BinPath(), full);
  EXPECT_EQ(c->Kind(), "tarnctl");
}

TEST_F(ClientEnvTest, NothingFound) {
  setenv("PATH", (dir_ + "/empty").c_str(), 1);
  Result<Client> c = New();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), "找不到 tarnctl 或 tarnctl-lite 二进制。请设置 TARNCTL_PATH 环境变量或将其加入 PATH");
}

TEST_F(ClientEnvTest, RelativePathEntriesAreNotSearched) {
  makeExecutable("rel/tarnctl");
  std::error_code ec;
  auto old = stdfs::current_path();
  stdfs::current_path(dir_);
  setenv("PATH", "rel:.", 1);
  Result<Client> c = New();
  stdfs::current_path(old, ec);
  EXPECT_FALSE(c);
}

TEST(CLIKindFromPath, Names) {
  struct Case {
    const char* path;
    const char* kind;
  };
  for (const Case& c : std::vector<Case>{
           {"/usr/local/bin/tarnctl", "tarnctl"},
           {"/opt/tarnctl-lite", "tarnctl-lite"},
           {"/x/tarnctl-darwin-arm64", "tarnctl"},
           {"/x/tarnctl-linux-x64", "tarnctl"},
           {"C:\\bin\\TARNCTL.EXE", "tarnctl"},
           {"C:\\npm\\tarnctl-lite-win32-x64.exe", "tarnctl-lite"},
           {"tarnctl.cmd", "tarnctl"},
           {"/x/my-tarnctl", "custom"},
           {"/x/cli", "custom"},
           {"/x/tarnctl.sh", "custom"},
           {"/x/tarnctl-freebsd-amd64", "custom"},
       }) {
    EXPECT_EQ(cliKindFromPath(c.path), c.kind) << c.path;
  }
}

struct IdentityCase {
  const char* name;
  std::string binName;                          // flavour of the client
  std::map<std::string, std::string> env;       // process environment
  std::optional<std::string> config;            // config.json text
  EnvironmentIdentity want;
};

TEST_F(ClientEnvTest, EnvironmentIdentityTable) {
  const std::string twoProfiles =
      R"({"profiles":{"b":{"base_url":"https://b.example/","domain":"b"},"a":{"base_url":" https://a.example// ","domain":" a "}}})";
  std::vector<IdentityCase> cases = {
      {"oidc token only", "tarnctl", {{"TARNCTL_OIDC_ACCESS_TOKEN", "t"}}, twoProfiles, {"external-oidc", "", ""}},
      {"oidc base url", "tarnctl", {{"TARNCTL_OIDC_BASE_URL", " https://sso.example/ "}}, std::nullopt,
       {"external-oidc", "https://sso.example", ""}},
      {"lite never oidc nor config", "tarnctl-lite", {{"TARNCTL_OIDC_ACCESS_TOKEN", "t"}, {"TARNCTL_PROFILE", "p"}},
       twoProfiles, {"p", "", ""}},
      {"explicit base url", "tarnctl", {{"TARNCTL_BASE_URL", "https://x.example/ "}, {"TARNCTL_PROFILE", " prod "}},
       twoProfiles, {"prod", "https://x.example", ""}},
      {"clifetch base url", "tarnctl-lite", {{"CLIFETCH_BASE_URL", "https://y.example"}}, std::nullopt,
       {"", "https://y.example", ""}},
      {"first name without default", "tarnctl", {}, twoProfiles, {"a", "https://a.example", "a"}},
      {"flagged default wins", "tarnctl", {},
       R"({"profiles":{"a":{"base_url":"u1"},"default":{"base_url":"u2"},"z":{"base_url":"u3","is_default":true}}})",
       {"z", "u3", ""}},
      {"named default", "cli", {}, R"({"profiles":{"a":{"base_url":"u1"},"default":{"base_url":"u2"}}})",
       {"default", "u2", ""}},
      {"asked profile missing", "tarnctl", {{"TARNCTL_PROFILE", "gone"}}, twoProfiles, {"gone", "", ""}},
      {"asked profile", "tarnctl", {{"TARNCTL_PROFILE", "b"}}, twoProfiles, {"b", "https://b.example", "b"}},
      {"no profiles", "tarnctl", {}, R"({"profiles":{}})", {"", "", ""}},
      {"undecodable", "tarnctl", {{"TARNCTL_PROFILE", "a"}}, R"({"profiles":{"a":{"base_url":1}}})", {"a", "", ""}},
      {"not json", "tarnctl", {}, "{", {"", "", ""}},
      {"no file", "tarnctl", {}, std::nullopt, {"", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : kBridgeVars) unsetenv(name);
    setenv("XDG_CONFIG_HOME", (dir_ + "/xdg").c_str(), 1);
    stdfs::remove_all(dir_ + "/cfg");
    std::string bin = makeExecutable("bins/" + c.binName);
    setenv("TARNCTL_PATH", bin.c_str(), 1);
    for (const auto& [k, v] : c.env) setenv(k.c_str(), v.c_str(), 1);
    if (c.config) writeConfig(*c.config);
    Result<Client> client = New();
    ASSERT_TRUE(client) << client.error().message();
    EnvironmentIdentity got = client->EnvironmentIdentity();
    EXPECT_EQ(got.Profile, c.want.Profile);
    EXPECT_EQ(got.BaseURL, c.want.BaseURL);
    EXPECT_EQ(got.Domain, c.want.Domain);
  }
}

TEST_F(ClientEnvTest, ConfigFromUserConfigDirAndExtraEnvFirst) {
  std::string bin = makeExecutable("bins/tarnctl");
  setenv("TARNCTL_PATH", bin.c_str(), 1);
  stdfs::create_directories(dir_ + "/xdg/tarnctl");
  std::ofstream(dir_ + "/xdg/tarnctl/config.json") << R"({"profiles":{"only":{"base_url":"https://u/","domain":"d"}}})";
  Result<Client> c = New();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->EnvironmentIdentity().BaseURL, "https://u");
  EXPECT_EQ(c->EnvironmentIdentity().Domain, "d");

  setenv("TARNCTL_BASE_URL", "https://from-process", 1);
  c = New({WithExtraEnv({"TARNCTL_BASE_URL=https://first", "TARNCTL_BASE_URL=https://last/"})});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->effectiveEnv("TARNCTL_BASE_URL"), "https://last/");
  EXPECT_EQ(c->EnvironmentIdentity().BaseURL, "https://last");
}

TEST(ChildEnv, OrderAndOverrides) {
  RequestMetadata md{"tarnvue", "", "page.rename", true};
  std::vector<std::string> env = buildChildEnv({"HOME=/h", "PATH=/bin"}, {}, md);
  EXPECT_EQ(env, (std::vector<std::string>{"HOME=/h", "PATH=/bin", "TARNCTL_USAGE_STATS=0",
                                           "TARNCTL_STRUCTURED_ERROR=1", "TARNWERK_REQUEST_CLIENT=tarnvue",
                                           "TARNWERK_REQUEST_CLIENT_VERSION=", "TARNWERK_REQUEST_COMMAND=page.rename"}));

  env = buildChildEnv({"TARNCTL_USAGE_STATS=1", "TARNWERK_REQUEST_COMMAND=stale", "TARNCTL_STRUCTURED_ERROR=2",
                       "A=1"},
                      {"A=2"}, md);
  EXPECT_EQ(env, (std::vector<std::string>{"TARNCTL_STRUCTURED_ERROR=2", "TARNCTL_USAGE_STATS=0", "A=2",
                                           "TARNWERK_REQUEST_CLIENT=tarnvue", "TARNWERK_REQUEST_CLIENT_VERSION=",
                                           "TARNWERK_REQUEST_COMMAND=page.rename"}));

  // Without metadata inherited request names pass; an empty structured flag counts as unset.
  env = buildChildEnv({"TARNWERK_REQUEST_COMMAND=x", "TARNCTL_STRUCTURED_ERROR="}, {}, RequestMetadata{});
  EXPECT_EQ(env, (std::vector<std::string>{"TARNWERK_REQUEST_COMMAND=x", "TARNCTL_USAGE_STATS=0",
                                           "TARNCTL_STRUCTURED_ERROR=1"}));
}

TEST(RequestMetadataOption, TrimsValues) {
  Client c;
  WithRequestMetadataVersion(" tarnvue ", " 1.0 ", " init ")(c);
  EXPECT_TRUE(c.requestMetadata().Enabled);
  EXPECT_EQ(c.requestMetadata().Client, "tarnvue");
  EXPECT_EQ(c.requestMetadata().ClientVersion, "1.0");
  EXPECT_EQ(c.requestMetadata().Command, "init");
  EXPECT_EQ(c.Kind(), "custom");
}

TEST(HeaderArgs, MergedSortedAndEmptyDropped) {
  Client c;
  WithHeaders({{"x-base", "1"}, {"b", "client"}})(c);
  EXPECT_EQ(c.headerArgs({{"b", "call"}, {"a", "2"}, {"empty", ""}, {"", "v"}}),
            (std::vector<std::string>{"--header", "a=2", "--header", "b=call", "--header", "x-base=1"}));
  EXPECT_TRUE(Client().headerArgs({}).empty());
}

TEST(PathSegment, RefusesWhatWouldLeaveTheSegment) {
  for (std::string bad : {"", ".", "a/b", "..", "a..b", "x?y", "x#y", "a b", "tab\there", "nl\n", "del\x7f", "%2F",
                          "back\\slash", "nbsp\xC2\xA0", "ideo\xE3\x80\x80space", "bad\xFF"}) {
    Error e = checkPathSegment("dataset ID", bad);
    ASSERT_TRUE(e) << bad;
    EXPECT_EQ(e.message().rfind("dataset ID ", 0), 0u) << e.message();
  }
  for (std::string good : {"ds_123", "a.b", ".x", "x.", "A-Z~", "数据集", "e8f1c0d2"}) {
    EXPECT_FALSE(checkPathSegment("dataset ID", good)) << good;
  }
}

struct FakeCmd {
  std::string n;
  FakeCmd* p = nullptr;
  std::string name() const { return n; }
  FakeCmd* parent() const { return p; }
};

TEST(CommandPathTest, DottedBelowRoot) {
  FakeCmd root{"tarnvue"};
  FakeCmd live{"live", &root};
  FakeCmd card{"card", &live};
  FakeCmd patch{"patch", &card};
  EXPECT_EQ(CommandPath(patch), "live.card.patch");
  EXPECT_EQ(CommandPath(root), "");
}

}  // namespace
}  // namespace tv::clifetch
