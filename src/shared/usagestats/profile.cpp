// The server environment of a usage report.
#include "shared/usagestats/profile.h"

#include <cctype>
#include <cstdlib>

#include "shared/usagestats/hostname.h"

#ifndef TARNVUE_USAGE_TRIAL_HOST
#define TARNVUE_USAGE_TRIAL_HOST ""
#endif
#ifndef TARNVUE_USAGE_TRIAL_DOMAIN_PREFIX
#define TARNVUE_USAGE_TRIAL_DOMAIN_PREFIX ""
#endif

namespace tv::usagestats {

namespace {

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An unset variable and an empty one look the same to the callers.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string oidcBaseURL() {
  std::string v = trim(env("TARNCTL_OIDC_BASE_URL"));
  while (!v.empty() && v.back() == '/') v.pop_back();
  return v;
}

bool allDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The shape that maskMobile produces, such as "123****8901".
bool isMaskedMobile(std::string_view s) {
  return s.size() == 11 && allDigits(s.substr(0, 3)) && s.substr(3, 4) == "****" && allDigits(s.substr(7));
}

}  // namespace

TrialSettings buildTrialSettings() {
  return TrialSettings{TARNVUE_USAGE_TRIAL_HOST, TARNVUE_USAGE_TRIAL_DOMAIN_PREFIX};
}

// Either variable alone turns the mode on, while externalServiceDomain needs both.
bool externalSignInMode() {
  return !oidcBaseURL().empty() || !trim(env("TARNCTL_OIDC_ACCESS_TOKEN")).empty();
}

std::string externalServiceDomain() {
  std::string base = oidcBaseURL();
  // With only one of the two set the domain stays empty, and currentServiceDomain reports that
  // rather than a profile's host.
  if (base.empty() || trim(env("TARNCTL_OIDC_ACCESS_TOKEN")).empty()) return "";
  return Hostname(base);
}

// A given name wins even when no such profile exists, so callers must look the result up and
// handle a miss. After it come a profile marked as default, one named "default", and the first in
// the container's order.
std::string selectedProfileName(const ConfigFile& cfg, std::string_view name) {
  std::string given = trim(name);
  if (!given.empty()) return given;
  for (const auto& [n, p] : cfg.profiles) {
    if (p.isDefault) return n;
  }
  if (cfg.profiles.count("default")) return "default";
  if (!cfg.profiles.empty()) return cfg.profiles.begin()->first;
  return "default";
}

std::string currentServiceDomain(const ConfigFile& cfg, std::string_view profile) {
  if (externalSignInMode()) return externalServiceDomain();
  auto it = cfg.profiles.find(selectedProfileName(cfg, profile));
  // A missing profile, or one whose address yields no host, falls through to the environment's
  // address.
  if (it != cfg.profiles.end()) {
    std::string host = Hostname(it->second.baseURL);
    if (!host.empty()) return host;
  }
  return Hostname(env("TARNCTL_BASE_URL"));
}

// Keeps the first three and last four digits: "12345678901" gives "123****8901". Any other login
// gives an empty text, so it is not passed on unmasked.
std::string maskMobile(std::string_view login) {
  std::string t = trim(login);
  if (t.size() != 11 || !allDigits(t)) return "";
  return t.substr(0, 3) + "****" + t.substr(7);
}

std::string maskedTrialAccount(const ConfigFile& cfg, std::string_view profile, std::string_view serviceDomain,
                               const TrialSettings& trial) {
  if (externalSignInMode()) return "";
  auto it = cfg.profiles.find(selectedProfileName(cfg, profile));
  if (it == cfg.profiles.end()) return "";
  const ProfileConfig& p = it->second;
  std::string host = lower(trim(trial.host));
  // Without this exit an address that yields no host would equal an empty trial host.
  if (host.empty()) return "";
  // Both the profile's address and the domain being reported must be the trial host.
  bool hosted = Hostname(p.baseURL) == host && lower(trim(serviceDomain)) == host;
  if (!hosted) return "";
  if (p.authMethod == "personal_token") {
    // The stored text is checked again, so a full number kept there is not returned.
    std::string masked = trim(p.trialAccountMasked);
    return isMaskedMobile(masked) ? masked : "";
  }
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  if (lower(trim(p.domain)).rfind(trial.domainPrefix, 0) == 0) return maskMobile(p.loginID);
  return "";
}

}  // namespace tv::usagestats
