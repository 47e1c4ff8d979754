// Which server environment a usage report belongs to: the chosen profile of
// the sibling client, its service domain, the external sign-in mode and the
// masked login of a hosted trial account.
#pragma once

#include <string>
#include <string_view>

#include "bridge/usagestats/config.h"

namespace tv::usagestats {

// The hosted service whose trial workspaces report a masked login.
struct TrialSettings {
  std::string host;          // host name of the hosted service
  std::string domainPrefix;  // prefix of the trial workspaces' domain
};

// The settings of this build.
TrialSettings buildTrialSettings();

// True when TARNCTL_OIDC_BASE_URL or TARNCTL_OIDC_ACCESS_TOKEN is set.
bool externalSignInMode();
// Service domain in external sign-in mode: the host of the OIDC address when
// both variables are set, else empty.
std::string externalServiceDomain();

// The given name when non-blank; else a profile flagged default; else
// "default" when it exists; else any profile; "default" without profiles.
std::string selectedProfileName(const ConfigFile& cfg, std::string_view name);

// The host of the chosen profile's base address, else of TARNCTL_BASE_URL.
std::string currentServiceDomain(const ConfigFile& cfg, std::string_view profile);

// The masked login of a hosted trial account, or empty.
std::string maskedTrialAccount(const ConfigFile& cfg, std::string_view profile, std::string_view serviceDomain,
                               const TrialSettings& trial);

// 11 ASCII digits as the first three, "****" and the last four; else empty.
std::string maskMobile(std::string_view login);

}  // namespace tv::usagestats
