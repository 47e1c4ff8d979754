// Usage statistics: completing a run's event and handing it to the collector.
#include "bridge/usagestats/usagestats.h"

#include <cstdlib>
#include <ctime>

#include "base/strutil.h"
#include "bridge/usagestats/collector.h"
#include "bridge/usagestats/config.h"
#include "bridge/usagestats/profile.h"

namespace tv::usagestats {

namespace {

bool containsAny(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (text.find(w) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool EffectiveEnabled() {
  const char* v = std::getenv("TARNCTL_USAGE_STATS");
  // Only an unset variable ends here; a blank one is compared below and also leaves reporting
  // enabled.
  if (v == nullptr) return true;
  std::string s = strutil::lower(strutil::trimAsciiSpace(v));
  return !(s == "0" || s == "no" || s == "off" || s == "false");
}

std::string ErrorCategory(const Error& err) {
  if (!err) return "none";
  // The tests run in order and the first match wins: "token validation failed" is "auth", not
  // "validation". The words must be lower case, as the message is lowered first.
  std::string text = strutil::lower(err.message());
  if (containsAny(text, {"auth", "认证", "token", "unauthorized"})) return "auth";
  if (containsAny(text, {"validation", "校验"})) return "validation";
  if (containsAny(text, {"timeout", "connection", "network", "no such host"})) return "network";
  if (containsAny(text, {"api", "backend", "task", "后端"})) return "backend";
  // The trailing blanks keep words such as "already" or "opened" from matching.
  if (containsAny(text, {"open ", "read ", "write ", "stat "})) return "local_io";
  return "unknown";
}

void Observe(const Event& in) {
  if (strutil::trimAsciiSpace(in.Command).empty()) return;
  std::string path = ConfigFilePath();
  // A missing file loads as an empty configuration and goes on; other load failures end the report
  // silently.
  auto cfg = loadConfig(path);
  if (!cfg.ok()) return;
  if (!EffectiveEnabled()) return;

  Event event = in;
  std::string profile = strutil::trimAsciiSpace(event.ProfileName);
  if (profile.empty()) {
    const char* p = std::getenv("TARNCTL_PROFILE");
    profile = strutil::trimAsciiSpace(p ? p : "");
  }
  // In this mode the caller's domain and trial account are overwritten; otherwise values already
  // filled in are kept.
  if (externalSignInMode()) {
    event.ServiceDomain = externalServiceDomain();
    event.TrialAccount.clear();
  } else {
    if (strutil::trimAsciiSpace(event.ServiceDomain).empty()) event.ServiceDomain = currentServiceDomain(*cfg, profile);
    if (strutil::trimAsciiSpace(event.TrialAccount).empty()) {
      // The domain must be settled first, because maskedTrialAccount compares it with the trial
      // host.
      event.TrialAccount = maskedTrialAccount(*cfg, profile, event.ServiceDomain, buildTrialSettings());
    }
  }
  // Leaving before the state is touched means that no anonymous ID or session is stored for a run
  // that is not reported.
  if (strutil::trimAsciiSpace(event.ServiceDomain).empty()) return;  // unknown environment: nothing is sent

  int64_t now = static_cast<int64_t>(std::time(nullptr));
  // An error counts as true. Nothing is sent when the state cannot be saved, since a fresh ID
  // would otherwise be reported without being remembered for the next run.
  if (ensureUsageStatsState(*cfg, path, now)) return;
  // Read only after the call above, which updates cfg in place.
  event.AnonymousID = cfg->usageStats.anonymousID;
  event.SessionID = cfg->usageStats.sessionID;
  sendBestEffort(collectorSettings(), std::move(event));
}

}  // namespace tv::usagestats
