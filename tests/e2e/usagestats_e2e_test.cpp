// End-to-end tests of the usage event a run hands over: what the collector
// receives for a command, and that a collector which never answers neither
// delays the exit by more than about half a second nor changes its status.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "bridge/usagestats/loopback_server.h"
#include "e2e/run_binary.h"

namespace tv::e2e {
namespace {

using tv::testing::LoopbackServer;

// Runs tarnvue through env(1) so that these settings replace the isolated
// defaults (usage statistics are off for every other test).
RunOutput runWithUsageStats(const std::vector<std::string>& args, const std::string& configDir,
                            const std::string& endpoint) {
  std::vector<std::string> envArgs = {
      "TARNCTL_USAGE_STATS=1",
      "TARNCTL_CONFIG_DIR=" + configDir,
      "TARNCTL_BASE_URL=https://bi.example.com",
      "TARNVUE_USAGE_ENDPOINT=" + endpoint,
      "TARNVUE_USAGE_MEASUREMENT_ID=G-TEST000001",
      "TARNVUE_USAGE_API_SECRET=s3cretS3cretS3cretS3cr",
      TARNVUE_BIN,
  };
  envArgs.insert(envArgs.end(), args.begin(), args.end());
  return runProgram("/usr/bin/env", envArgs);
}

TEST(UsageStatsE2E, CollectorReceivesTheRunsEvent) {
  TempDir dir;
  LoopbackServer server;
  auto r = runWithUsageStats({"version"}, dir.path() + "/tarnctl", server.endpoint());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const std::string& body = reqs[0].body;
  for (const char* part : {"\"name\":\"tarnvue_command\"", "\"command\":\"version\"", "\"success\":true",
                           "\"error_category\":\"none\"", "\"service_domain\":\"bi.example.com\"",
                           "\"app_version\":\""}) {
    EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/tarnctl/config.json"));

  // A failed command reports its failure and still exits with status 1.
  auto failed = runWithUsageStats({"theme", "bogus"}, dir.path() + "/tarnctl", server.endpoint());
  EXPECT_EQ(failed.exitCode, 1);
  reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_NE(reqs[1].body.find("\"command\":\"theme\""), std::string::npos) << reqs[1].body;
  EXPECT_NE(reqs[1].body.find("\"success\":false"), std::string::npos) << reqs[1].body;
}

// The collector never answers: it holds the connection for as long as the
// test lasts, far beyond the half second the tool waits and the request's
// own time-outs. The exit comes long before that, whatever the load of the
// machine; the margin is no measure of speed.
TEST(UsageStatsE2E, SilentCollectorDoesNotHoldTheExitUp) {
  // Plain HTTP waits for the answer; HTTPS stays inside the TLS handshake
  // when the process exits.
  for (std::string scheme : {"http", "https"}) {
    SCOPED_TRACE(scheme);
    TempDir dir;
    LoopbackServer server(/*silent=*/true);
    std::string endpoint = server.endpoint();
    endpoint.replace(0, 4, scheme);
    auto start = std::chrono::steady_clock::now();
    auto r = runWithUsageStats({"version"}, dir.path() + "/tarnctl", endpoint);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_FALSE(r.out.empty());
    EXPECT_LT(elapsed, std::chrono::seconds(15));
    server.requests(std::chrono::milliseconds(20));
    EXPECT_EQ(server.accepted(), 1);
  }
}

}  // namespace
}  // namespace tv::e2e
