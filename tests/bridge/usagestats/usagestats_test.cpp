// Tests of usage statistics: the event sent to a loopback collector, the
// stored state in the shared configuration file, switches, categories and
// the half-second bound.
#include "bridge/usagestats/usagestats.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "base/json/json.h"
#include "bridge/usagestats/collector.h"
#include "bridge/usagestats/config.h"
#include "bridge/usagestats/curl_loader.h"
#include "bridge/usagestats/profile.h"
#include "bridge/usagestats/loopback_server.h"

namespace tv::usagestats {
namespace {

namespace fs = std::filesystem;
using tv::testing::LoopbackServer;

const char* kEnvNames[] = {"TARNCTL_USAGE_STATS",          "TARNCTL_CONFIG_DIR",       "TARNCTL_PROFILE",
                           "TARNCTL_BASE_URL",             "CLIFETCH_BASE_URL",        "TARNCTL_OIDC_BASE_URL",
                           "TARNCTL_OIDC_ACCESS_TOKEN",    "TARNVUE_USAGE_ENDPOINT",   "TARNVUE_USAGE_MEASUREMENT_ID",
                           "TARNVUE_USAGE_API_SECRET",     "http_proxy",               "HTTP_PROXY",
                           "https_proxy",                  "HTTPS_PROXY",              "ALL_PROXY",
                           "all_proxy"};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

std::string sha256Prefix(const std::string& input) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(input.data(), input.size(), d, &len, EVP_sha256(), nullptr);
  char hex[3];
  std::string out;
  for (int i = 0; i < 16; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", d[i]);
    out += hex;
  }
  return out;
}

int64_t nowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

class UsageStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : kEnvNames) {
      const char* v = std::getenv(n);
      saved_[n] = v ? std::optional<std::string>(v) : std::nullopt;
      ::unsetenv(n);
    }
    dir_ = fs::temp_directory_path() /
           ("usagestats-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    configDir_ = dir_ / "cfg";
    setenv("TARNCTL_CONFIG_DIR", configDir_.string());
    setenv("TARNCTL_USAGE_STATS", "1");
    setenv("TARNVUE_USAGE_MEASUREMENT_ID", "G-TEST000001");
    setenv("TARNVUE_USAGE_API_SECRET", "s3cretS3cretS3cretS3cr");
  }
  void TearDown() override {
    for (const auto& [n, v] : saved_) {
      if (v) {
        ::setenv(n.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(n.c_str());
      }
    }
    fs::remove_all(dir_);
  }

  static void setenv(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

  fs::path configFile() const { return configDir_ / "config.json"; }
  void writeConfig(const std::string& text) {
    fs::create_directories(configDir_);
    writeFile(configFile(), text);
  }
  json::Value readConfig() const {
    auto v = json::parse(readFile(configFile()));
    EXPECT_TRUE(v.ok());
    return v.ok() ? *v : json::Value();
  }

  static Event commandEvent() {
    Event e;
    e.Name = "tarnvue_command";
    e.AppVersion = "0.1.44";
    e.Command = "page save-as";
    e.DurationMS = 1234;
    e.Success = false;
    e.ErrorCategory = "backend";
    return e;
  }

  std::map<std::string, std::optional<std::string>> saved_;
  fs::path dir_;
  fs::path configDir_;
};

TEST_F(UsageStatsTest, SendsOnePostAndKeepsUnknownKeys) {
  LoopbackServer server;
  setenv("TARNVUE_USAGE_ENDPOINT", server.endpoint());
  writeConfig(R"({"theme": {"z": 1, "a": [1, 2.50]}, "other":"x<y",
    "profiles": {"test": {"base_url": "https://test.example.com"},
                 "prod": {"base_url": "https://BI.Example.com:8443/bi/", "is_default": true}}})");
  ::chmod(configFile().c_str(), 0640);

  int64_t before = nowSeconds();
  Observe(commandEvent());
  int64_t after = nowSeconds();

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].requestLine,
            "POST /mp/collect?api_secret=s3cretS3cretS3cretS3cr&measurement_id=G-TEST000001 HTTP/1.1");
  EXPECT_NE(reqs[0].headers.find("Content-Type: application/json"), std::string::npos) << reqs[0].headers;

  json::Value cfg = readConfig();
  const json::Value* stats = cfg.get("usage_stats");
  ASSERT_NE(stats, nullptr);
  std::string anon = stats->get("anonymous_id")->asString();
  EXPECT_EQ(anon.size(), 32u);
  EXPECT_EQ(anon.find_first_not_of("0123456789abcdef"), std::string::npos);
  int64_t session = std::stoll(stats->get("session_id")->numberText());
  EXPECT_GE(session, before);
  EXPECT_LE(session, after);
  std::string sessionText = std::to_string(session);

  EXPECT_EQ(reqs[0].body,
            "{\"client_id\":\"" + sha256Prefix("bi.example.com:" + anon) +
                "\",\"events\":[{\"name\":\"tarnvue_command\",\"params\":{\"app_version\":\"0.1.44\","
                "\"command\":\"page save-as\",\"duration_ms\":1234,\"engagement_time_msec\":1,"
                "\"error_category\":\"backend\",\"service_domain\":\"bi.example.com\",\"session_id\":" +
                sessionText + ",\"success\":false}}]}");

  // Unknown keys keep their values (member order and number text included),
  // re-indented with two blanks, keys sorted, no final line feed.
  std::string updated = stats->get("session_updated_at")->numberText();
  EXPECT_EQ(readFile(configFile()),
            "{\n"
            "  \"other\": \"x\\u003cy\",\n"
            "  \"profiles\": {\n"
            "    \"test\": {\n"
            "      \"base_url\": \"https://test.example.com\"\n"
            "    },\n"
            "    \"prod\": {\n"
            "      \"base_url\": \"https://BI.Example.com:8443/bi/\",\n"
            "      \"is_default\": true\n"
            "    }\n"
            "  },\n"
            "  \"theme\": {\n"
            "    \"z\": 1,\n"
            "    \"a\": [\n"
            "      1,\n"
            "      2.50\n"
            "    ]\n"
            "  },\n"
            "  \"usage_stats\": {\n"
            "    \"anonymous_id\": \"" + anon + "\",\n"
            "    \"session_id\": " + sessionText + ",\n"
            "    \"session_updated_at\": " + updated + "\n"
            "  }\n"
            "}");
  struct stat st {};
  ASSERT_EQ(::stat(configFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // an existing file keeps its mode
}

TEST_F(UsageStatsTest, SessionReusedWithinThirtyMinutesAndRenewedAfter) {
  struct Case {
    const char* name;
    int64_t idleSeconds;
    bool renewed;
  };
  const Case cases[] = {{"ten minutes", 10 * 60, false}, {"thirty-one minutes", 31 * 60, true}};
  setenv("TARNCTL_BASE_URL", "https://bi.example.com/");
  const std::string anon = "0123456789abcdef0123456789abcdef";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    setenv("TARNVUE_USAGE_ENDPOINT", server.endpoint());
    int64_t last = nowSeconds() - c.idleSeconds;
    writeConfig(R"({"usage_stats": {"anonymous_id": ")" + anon + R"(", "session_id": 1000, "session_updated_at": )" +
                std::to_string(last) + "}}");
    int64_t before = nowSeconds();
    Observe(commandEvent());
    int64_t after = nowSeconds();

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    auto body = json::parse(reqs[0].body);
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(body->get("client_id")->asString(), sha256Prefix("bi.example.com:" + anon));
    const json::Value& params = *body->get("events")->asArray()[0].get("params");
    int64_t sent = std::stoll(params.get("session_id")->numberText());

    json::Value cfg = readConfig();
    const json::Value* stats = cfg.get("usage_stats");
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->get("anonymous_id")->asString(), anon);
    int64_t stored = std::stoll(stats->get("session_id")->numberText());
    int64_t updated = std::stoll(stats->get("session_updated_at")->numberText());
    EXPECT_EQ(sent, stored);
    EXPECT_GE(updated, before);
    EXPECT_LE(updated, after);
    if (c.renewed) {
      EXPECT_GE(stored, before);
      EXPECT_LE(stored, after);
    } else {
      EXPECT_EQ(stored, 1000);
    }
  }
}

TEST_F(UsageStatsTest, NewConfigFileHoldsOnlyTheState) {
  LoopbackServer server;
  setenv("TARNVUE_USAGE_ENDPOINT", server.endpoint());
  configDir_ = dir_ / "cfg" / "nested";
  setenv("TARNCTL_CONFIG_DIR", "  " + configDir_.string() + "/ ");
  setenv("TARNCTL_BASE_URL", "https://Host.Example.com:9000/x");
  Observe(commandEvent());

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_NE(reqs[0].body.find("\"service_domain\":\"host.example.com\""), std::string::npos) << reqs[0].body;
  json::Value cfg = readConfig();
  ASSERT_TRUE(cfg.isObject());
  EXPECT_EQ(cfg.asObject().size(), 1u);
  EXPECT_NE(cfg.get("usage_stats"), nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(configDir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(configFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary files are left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(configDir_)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(UsageStatsTest, NothingSentOrWritten) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string command = "genid";
  };
  const Case cases[] = {
      {"switched off", {{"TARNCTL_USAGE_STATS", " OFF "}, {"TARNCTL_BASE_URL", "https://bi.example.com"}}},
      {"no service domain known", {}},
      {"external sign-in without an address", {{"TARNCTL_OIDC_ACCESS_TOKEN", "tok"},
                                               {"TARNCTL_BASE_URL", "https://bi.example.com"}}},
      {"blank command", {{"TARNCTL_BASE_URL", "https://bi.example.com"}}, "  "},
      {"no API secret", {{"TARNVUE_USAGE_API_SECRET", ""}, {"TARNCTL_BASE_URL", "https://bi.example.com"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    setenv("TARNVUE_USAGE_ENDPOINT", server.endpoint());
    setenv("TARNVUE_USAGE_API_SECRET", "s3cretS3cretS3cretS3cr");
    setenv("TARNCTL_USAGE_STATS", "1");
    for (const char* n : {"TARNCTL_BASE_URL", "TARNCTL_OIDC_ACCESS_TOKEN"}) ::unsetenv(n);
    for (const auto& [k, v] : c.env) setenv(k.c_str(), v);
    Event e = commandEvent();
    e.Command = c.command;
    Observe(e);
    EXPECT_EQ(server.requests(std::chrono::milliseconds(100)).size(), 0u);
    EXPECT_EQ(server.accepted(), 0);
    bool created = fs::exists(configDir_);
    bool statsWritten = created && fs::exists(configFile());
    // Without a secret the state is still kept up to date; nothing else writes.
    if (std::string(c.name) == "no API secret") {
      EXPECT_TRUE(statsWritten);
    } else {
      EXPECT_FALSE(created);
    }
    fs::remove_all(configDir_);
  }
}

TEST_F(UsageStatsTest, ExternalSignInReportsTheOIDCHost) {
  LoopbackServer server;
  setenv("TARNVUE_USAGE_ENDPOINT", server.endpoint());
  setenv("TARNCTL_OIDC_BASE_URL", " https://SSO.Example.com/ ");
  setenv("TARNCTL_OIDC_ACCESS_TOKEN", "tok");
  writeConfig(R"({"profiles": {"default": {"base_url": "https://bi.example.com"}}})");
  Observe(commandEvent());
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_NE(reqs[0].body.find("\"service_domain\":\"sso.example.com\""), std::string::npos) << reqs[0].body;
}

TEST_F(UsageStatsTest, BrokenConfigStopsTheReportAndIsLeftAlone) {
  LoopbackServer server;
  setenv("TARNVUE_USAGE_ENDPOINT", server.endpoint());
  setenv("TARNCTL_BASE_URL", "https://bi.example.com");
  for (const std::string text : {"[1, 2]", "{\"profiles\": [1]}", "{\"usage_stats\": {\"session_id\": \"x\"}}",
                                 "{\"profiles\": "}) {
    SCOPED_TRACE(text);
    writeConfig(text);
    Observe(commandEvent());
    EXPECT_EQ(readFile(configFile()), text);
  }
  EXPECT_EQ(server.requests(std::chrono::milliseconds(100)).size(), 0u);
}

// The collector never answers (it holds the connection until the test
// ends): the report gives up long before that. Only the lower bound is
// exact; the upper one leaves room for any load of the machine.
TEST_F(UsageStatsTest, SilentCollectorDoesNotHoldTheRunUp) {
  LoopbackServer server(/*silent=*/true);
  setenv("TARNVUE_USAGE_ENDPOINT", server.endpoint());
  setenv("TARNCTL_BASE_URL", "https://bi.example.com");
  auto start = std::chrono::steady_clock::now();
  Observe(commandEvent());
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(15));
  EXPECT_GE(elapsed, std::chrono::milliseconds(450));  // it did wait for the answer
  server.requests(std::chrono::milliseconds(50));
  EXPECT_EQ(server.accepted(), 1);
}

TEST(ConfigFile, RewriteKeepsKeysWrittenMeanwhile) {
  fs::path dir = fs::temp_directory_path() / ("usagestats-rewrite-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string path = (dir / "config.json").string();
  writeFile(path, R"({"profiles": {"default": {"base_url": "https://a.example.com"}}})");
  auto cfg = loadConfig(path);
  ASSERT_TRUE(cfg.ok());
  // The sibling client rewrites the file after it was loaded.
  writeFile(path, R"({"profiles": {"default": {"base_url": "https://b.example.com"}}, "token_cache": "kept"})");
  ASSERT_FALSE(ensureUsageStatsState(*cfg, path, 5000));
  auto again = loadConfig(path);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->profiles["default"].baseURL, "https://b.example.com");
  EXPECT_EQ(again->raw["token_cache"], "\"kept\"");
  EXPECT_EQ(again->usageStats.sessionID, 5000);
  EXPECT_EQ(again->usageStats.sessionUpdatedAt, 5000);

  // Unchanged state (same second, same session) writes nothing.
  writeFile(path, "{\"usage_stats\": {\"anonymous_id\": \"a\", \"session_id\": 5000, \"session_updated_at\": 5000}}");
  auto same = loadConfig(path);
  ASSERT_TRUE(same.ok());
  ASSERT_FALSE(ensureUsageStatsState(*same, path, 5000));
  EXPECT_EQ(readFile(path), "{\"usage_stats\": {\"anonymous_id\": \"a\", \"session_id\": 5000, \"session_updated_at\": 5000}}");

  // A file that no longer reads back is not replaced.
  writeFile(path, "{\"profiles\": ");
  EXPECT_TRUE(saveUsageStats(path, UsageStatsConfig{"a", 1, 1}));
  EXPECT_EQ(readFile(path), "{\"profiles\": ");
  fs::remove_all(dir);
}

TEST(ConfigFile, LoadErrors) {
  struct Case {
    std::string text;
    std::string prefix;  // empty: loads
  };
  const Case cases[] = {
      {"{}", ""},
      {"null", ""},
      {R"({"profiles": null, "usage_stats": {}})", ""},
      {"[]", "parse config object: "},
      {"{", "parse config object: "},
      {R"({"profiles": {"a": {"is_default": "yes"}}})", "parse config: "},
      {R"({"usage_stats": {"session_id": 1.5}})", "parse config: "},
      {R"({"usage_stats": "x"})", "parse config: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto cfg = parseConfig(c.text);
    if (c.prefix.empty()) {
      EXPECT_TRUE(cfg.ok()) << cfg.error().message();
    } else {
      ASSERT_FALSE(cfg.ok());
      EXPECT_EQ(cfg.error().message().rfind(c.prefix, 0), 0u) << cfg.error().message();
    }
  }
}

TEST(ConfigFile, ProfileChoice) {
  auto cfg = parseConfig(R"({"profiles": {"b": {}, "a": {}, "default": {}, "c": {"is_default": true}}})");
  ASSERT_TRUE(cfg.ok());
  EXPECT_EQ(selectedProfileName(*cfg, " b "), "b");
  EXPECT_EQ(selectedProfileName(*cfg, ""), "c");
  cfg->profiles["c"].isDefault = false;
  EXPECT_EQ(selectedProfileName(*cfg, ""), "default");
  cfg->profiles.erase("default");
  std::string any = selectedProfileName(*cfg, "");
  EXPECT_TRUE(any == "a" || any == "b" || any == "c") << any;
  EXPECT_EQ(selectedProfileName(ConfigFile{}, ""), "default");
}

TEST(UsageStats, EffectiveEnabled) {
  const char* saved = std::getenv("TARNCTL_USAGE_STATS");
  std::string keep = saved ? saved : "";
  struct Case {
    const char* value;  // nullptr: unset
    bool enabled;
  };
  const Case cases[] = {{nullptr, true}, {"1", true},      {"yes", true},     {"", true},     {"0", false},
                        {"no", false},   {" OFF ", false}, {"False", false},  {"off", false}, {"disabled", true}};
  for (const auto& c : cases) {
    if (c.value) {
      ::setenv("TARNCTL_USAGE_STATS", c.value, 1);
    } else {
      ::unsetenv("TARNCTL_USAGE_STATS");
    }
    EXPECT_EQ(EffectiveEnabled(), c.enabled) << (c.value ? c.value : "(unset)");
  }
  if (saved) {
    ::setenv("TARNCTL_USAGE_STATS", keep.c_str(), 1);
  } else {
    ::unsetenv("TARNCTL_USAGE_STATS");
  }
}

TEST(UsageStats, ErrorCategory) {
  struct Case {
    const char* text;  // nullptr: no error
    const char* category;
  };
  const Case cases[] = {
      {nullptr, "none"},
      {"read config.json: permission denied", "local_io"},
      {"API 500 Internal Server Error: task failed", "backend"},
      {"invalid token while reading task", "auth"},
      {"认证失败", "auth"},
      {"Unauthorized", "auth"},
      {"schema Validation failed: connection reset", "validation"},
      {"dial tcp: lookup bi.example.com: no such host", "network"},
      {"Request Timeout", "network"},
      {"后端返回错误", "backend"},
      {"open /tmp/x: no such file", "local_io"},
      {"opened nothing", "unknown"},
      {"something odd", "unknown"},
  };
  for (const auto& c : cases) {
    Error err = c.text ? Error::New(c.text) : Error();
    EXPECT_EQ(ErrorCategory(err), c.category) << (c.text ? c.text : "(none)");
  }
}

TEST(UsageStats, Hostname) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://BI.Example.com:8443/bi/", "bi.example.com"},
      {"  bi.example.com  ", "bi.example.com"},
      {"bi.example.com:8443", "bi.example.com"},
      {"http://user:pw@host.example.com/x?y#z", "host.example.com"},
      {"http://[::1]:8080", "::1"},
      {"", ""},
      {"   ", ""},
      {"https://", ""},
      {"https://exa mple.com", ""},
      {"https://host.example.com:80a", ""},
      {"://host", ""},
      {"mailto:someone@example.com", "example.com"},  // read as https://mailto:someone@example.com
      {"https://host.example.com%2F", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Hostname(in), want) << in;
}

TEST(UsageStats, RequestQueryAndOptionalTrialAccount) {
  CollectorSettings s{"https://collector.example.com/mp/collect?z=1&a=b+c", "G-ABCDEFGHIJ", "secret"};
  Event e;
  e.Name = "tarnvue_command";
  e.Command = "genid";
  e.ServiceDomain = "bi.example.com";
  e.AnonymousID = "abc";
  e.TrialAccount = " 138****5678 ";
  auto req = buildRequest(s, e, 777);
  ASSERT_TRUE(req.has_value());
  EXPECT_EQ(req->url,
            "https://collector.example.com/mp/collect?a=b+c&api_secret=secret&measurement_id=G-ABCDEFGHIJ&z=1");
  EXPECT_FALSE(req->loopback);
  EXPECT_NE(req->body.find("\"session_id\":777"), std::string::npos);  // no session: now
  EXPECT_NE(req->body.find("\"trial_account_masked\":\"138****5678\""), std::string::npos);
  EXPECT_NE(req->body.find("\"client_id\":\"" + sha256Prefix("bi.example.com:abc") + "\""), std::string::npos);

  for (auto bad : {CollectorSettings{"", "G-1", "s"}, CollectorSettings{"https://c.example.com", "", "s"},
                   CollectorSettings{"https://c.example.com", "G-1", ""}, CollectorSettings{"/mp/collect", "G-1", "s"},
                   CollectorSettings{"not a url", "G-1", "s"}}) {
    EXPECT_FALSE(buildRequest(bad, e, 1).has_value()) << bad.endpoint;
  }
  e.Command = "";
  EXPECT_FALSE(buildRequest(s, e, 1).has_value());
}

// libcurl is loaded only when a report is sent; a library that is missing or
// lacks one of the functions gives nothing to send with.
TEST(UsageStats, CurlLoadedAtRunTime) {
  EXPECT_FALSE(loadCurl("libtarnvue-no-such-library.so.0").has_value());
  EXPECT_FALSE(loadCurl("libz.so.1").has_value());  // loads, but is not libcurl
  auto curl = loadCurl("libcurl.so.4");
  ASSERT_TRUE(curl.has_value());
  ASSERT_NE(curlApi(), nullptr);
  EXPECT_EQ(curlApi(), curlApi());  // loaded and initialised once
}

TEST(UsageStats, MaskedTrialAccount) {
  const TrialSettings trial{"bi.hosted.example", "trialws-"};
  auto cfgFor = [](const std::string& profile) {
    auto cfg = parseConfig(R"({"profiles": {"default": )" + profile + "}}");
    EXPECT_TRUE(cfg.ok());
    return *cfg;
  };
  struct Case {
    const char* name;
    std::string profile;
    std::string serviceDomain;
    std::string want;
  };
  const Case cases[] = {
      {"trial workspace login", R"({"base_url": "https://bi.hosted.example", "domain": " TrialWS-acme ", "login_id": "13812345678"})",
       "bi.hosted.example", "138****5678"},
      {"ten digits", R"({"base_url": "https://bi.hosted.example", "domain": "trialws-acme", "login_id": "1381234567"})",
       "bi.hosted.example", ""},
      {"not a trial workspace", R"({"base_url": "https://bi.hosted.example", "domain": "acme", "login_id": "13812345678"})",
       "bi.hosted.example", ""},
      {"other host", R"({"base_url": "https://bi.example.com", "domain": "trialws-acme", "login_id": "13812345678"})",
       "bi.example.com", ""},
      {"personal token", R"({"base_url": "https://bi.hosted.example", "auth_method": "personal_token", "usage_stats_trial_account_masked": " 139****0000 "})",
       "BI.Hosted.Example", "139****0000"},
      {"personal token, not masked", R"({"base_url": "https://bi.hosted.example", "auth_method": "personal_token", "usage_stats_trial_account_masked": "13900000000"})",
       "bi.hosted.example", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(maskedTrialAccount(cfgFor(c.profile), "", c.serviceDomain, trial), c.want) << c.name;
  }
  EXPECT_EQ(maskMobile(" 13812345678 "), "138****5678");
  EXPECT_EQ(maskMobile("1381234567a"), "");
}

}  // namespace
}  // namespace tv::usagestats
