// The server environment of a usage report.
#include "bridge/usagestats/profile.h"

#include <cstdlib>

#include "base/strutil.h"
#include "bridge/usagestats/hostname.h"

#ifndef TARNVUE_USAGE_TRIAL_HOST
// A definition supplied by the build takes precedence over this fallback; buildTrialSettings
// passes the value on.
#define TARNVUE_USAGE_TRIAL_HOST ""
#endif
#ifndef TARNVUE_USAGE_TRIAL_DOMAIN_PREFIX
#define TARNVUE_USAGE_TRIAL_DOMAIN_PREFIX ""
#endif

namespace tv::usagestats {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Trailing slashes are dropped before callers test for emptiness, so a value of just "/" counts as
// unset.
std::string oidcBaseURL() {
  std::string v = strutil::trimAsciiSpace(env("TARNCTL_OIDC_BASE_URL"));
  while (!v.empty() && v.back() == '/') v.pop_back();
  return v;
}

// True for empty text, so callers must check the length themselves.
bool allDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Accepts the shape maskMobile produces: 3 digits, 4 asterisks and 4 digits, 11 characters in all.
bool isMaskedMobile(std::string_view s) {
  return s.size() == 11 && allDigits(s.substr(0, 3)) && s.substr(3, 4) == "****" && allDigits(s.substr(7));
}

}  // namespace

TrialSettings buildTrialSettings() {
  return TrialSettings{TARNVUE_USAGE_TRIAL_HOST, TARNVUE_USAGE_TRIAL_DOMAIN_PREFIX};
}

// One variable is enough to enter this mode, yet externalServiceDomain needs both. With only one
// set the domain stays empty and Observe sends nothing.
bool externalSignInMode() {
  return !oidcBaseURL().empty() || !strutil::trimAsciiSpace(env("TARNCTL_OIDC_ACCESS_TOKEN")).empty();
}

std::string externalServiceDomain() {
  std::string base = oidcBaseURL();
  if (base.empty() || strutil::trimAsciiSpace(env("TARNCTL_OIDC_ACCESS_TOKEN")).empty()) return "";
  return Hostname(base);
}

std::string selectedProfileName(const ConfigFile& cfg, std::string_view name) {
  // A given name is returned even when no such profile exists, so callers look it up with find and
  // handle a miss.
  std::string given = strutil::trimAsciiSpace(name);
  if (!given.empty()) return given;
  // The map is ordered by name, so with several flagged profiles the first in that order wins.
  for (const auto& [n, p] : cfg.profiles) {
    if (p.isDefault) return n;
  }
  if (cfg.profiles.count("default")) return "default";
  if (!cfg.profiles.empty()) return cfg.profiles.begin()->first;
  return "default";
}

std::string currentServiceDomain(const ConfigFile& cfg, std::string_view profile) {
  // This mode never falls back to a profile or TARNCTL_BASE_URL, even when its own domain is
  // empty.
  if (externalSignInMode()) return externalServiceDomain();
  auto it = cfg.profiles.find(selectedProfileName(cfg, profile));
  if (it != cfg.profiles.end()) {
    // A base address that yields no host falls through to the environment variable, just like a
    // missing profile.
    std::string host = Hostname(it->second.baseURL);
    if (!host.empty()) return host;
  }
  return Hostname(env("TARNCTL_BASE_URL"));
}

std::string maskMobile(std::string_view login) {
  std::string t = strutil::trimAsciiSpace(login);
  if (t.size() != 11 || !allDigits(t)) return "";
  // "12345678901" becomes "123****8901".
  return t.substr(0, 3) + "****" + t.substr(7);
}

std::string maskedTrialAccount(const ConfigFile& cfg, std::string_view profile, std::string_view serviceDomain,
                               const TrialSettings& trial) {
  if (externalSignInMode()) return "";
  auto it = cfg.profiles.find(selectedProfileName(cfg, profile));
  if (it == cfg.profiles.end()) return "";
  const ProfileConfig& p = it->second;
  std::string host = strutil::lower(strutil::trimAsciiSpace(trial.host));
  if (host.empty()) return "";
  // Both must match, because the service domain may come from the event and differ from the chosen
  // profile's address.
  bool hosted = Hostname(p.baseURL) == host && strutil::lower(strutil::trimAsciiSpace(serviceDomain)) == host;
  if (!hosted) return "";
  if (p.authMethod == "personal_token") {
    // The stored text is reported only if it already has the masked shape, so a full number in the
    // configuration is not passed on.
    std::string masked = strutil::trimAsciiSpace(p.trialAccountMasked);
    return isMaskedMobile(masked) ? masked : "";
  }
  // rfind with position 0 tests for a prefix. Only the domain is lower-cased, so the configured
  // prefix must be lower case to match.
  if (strutil::lower(strutil::trimAsciiSpace(p.domain)).rfind(trial.domainPrefix, 0) == 0) return maskMobile(p.loginID);
  return "";
}

}  // namespace tv::usagestats
