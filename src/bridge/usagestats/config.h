// The sibling client's configuration file as usage statistics reads and
// writes it: where it lives, the profiles, the "usage_stats" state, and a
// rewrite that keeps every other top-level key as it was.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tv::usagestats {

struct ProfileConfig {
  std::string name;
  std::string baseURL;
  std::string domain;
  std::string loginID;
  std::string authMethod;
  std::string trialAccountMasked;  // "usage_stats_trial_account_masked"
  bool isDefault = false;
};

// The stored state: installation ID, session start and last report (Unix
// seconds).
struct UsageStatsConfig {
  std::string anonymousID;
  int64_t sessionID = 0;
  int64_t sessionUpdatedAt = 0;
};

struct ConfigFile {
  // Every top-level key with its value as raw JSON text, so a rewrite keeps
  // what it does not understand.
  std::map<std::string, std::string> raw;
  std::map<std::string, ProfileConfig> profiles;
  UsageStatsConfig usageStats;
};

// The configuration directory: TARNCTL_CONFIG_DIR (trimmed, cleaned), else
// "tarnctl" in the user configuration directory, else ~/.config/tarnctl;
// empty when none can be found.
std::string ConfigDir();
// "config.json" in ConfigDir(); empty when there is no directory.
std::string ConfigFilePath();

// Decodes the file's text: "parse config object: %w" when it is not one JSON
// object, "parse config: %w" when "profiles" or "usage_stats" do not decode.
Result<ConfigFile> parseConfig(std::string_view text);
// Reads the file: a missing file is an empty configuration; other failures
// give "read config: %w".
Result<ConfigFile> loadConfig(const std::string& path);

// The whole file as written: keys sorted, two-space indentation, "<", ">" and
// "&" escaped, no final line feed.
std::string marshalConfig(const std::map<std::string, std::string>& raw);

// Stores `state` under "usage_stats". The file is read again first so that
// keys another program wrote meanwhile are kept, then replaced through a
// temporary file (mode 0600 when new, the old mode otherwise); the directory
// is created with mode 0700 when missing.
Error saveUsageStats(const std::string& path, const UsageStatsConfig& state);

// Brings the state up to date for a report at `now` (Unix seconds): a fresh
// anonymous ID when there is none, a new session after 30 minutes of
// silence, the update time; saves when anything changed.
Error ensureUsageStatsState(ConfigFile& cfg, const std::string& path, int64_t now);

}  // namespace tv::usagestats
