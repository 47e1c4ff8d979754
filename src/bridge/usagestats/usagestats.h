// Usage statistics: the one event a command run reports, completed with the
// server environment and the stored installation state, and sent best effort
// to the analytics collector. Nothing here prints or fails.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "bridge/usagestats/hostname.h"

namespace tv::usagestats {

// One report of a command run. The run fills Name, AppVersion, Command,
// DurationMS, Success and ErrorCategory; Observe fills the rest.
struct Event {
  std::string Name;           // "tarnvue_command"
  std::string ServiceDomain;  // host name of the server environment
  std::string ProfileName;    // profile of the sibling client
  std::string AppVersion;
  std::string Command;        // blank-separated command path without the root word
  int64_t DurationMS = 0;
  bool Success = false;
  std::string ErrorCategory;
  std::string AnonymousID;
  int64_t SessionID = 0;
  std::string TrialAccount;   // masked login of a hosted trial account
};

// Completes and sends the event, best effort: returns within about half a
// second whatever happens, never prints, never fails.
void Observe(const Event& event);

// False when TARNCTL_USAGE_STATS (trimmed, lower-cased) is "0", "no", "off"
// or "false"; true otherwise, unset included.
bool EffectiveEnabled();

// The broad category of a command's error: "none", "auth", "validation",
// "network", "backend", "local_io" or "unknown".
std::string ErrorCategory(const Error& err);

}  // namespace tv::usagestats
