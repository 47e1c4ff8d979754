// The analytics collector: its settings, the request that carries one usage
// event, and the best-effort background send that never holds the process
// up for more than half a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "bridge/usagestats/usagestats.h"

namespace tv::usagestats {

// Where events go. Any empty field switches sending off.
struct CollectorSettings {
  std::string endpoint;       // https://.../mp/collect
  std::string measurementID;
  std::string apiSecret;      // never printed or logged
};

// The settings of this build; each can be replaced for tests through the
// environment variables TARNVUE_USAGE_ENDPOINT, TARNVUE_USAGE_MEASUREMENT_ID
// and TARNVUE_USAGE_API_SECRET (a set variable wins, even when empty).
CollectorSettings collectorSettings();

struct CollectorRequest {
  std::string url;   // endpoint with the measurement ID and API secret in its query
  std::string body;  // compact JSON
  bool loopback = false;  // the collector is this machine: no proxy
};

// The request for `event` at `now` (Unix seconds), or nothing when a setting,
// the event name or the command is empty or the endpoint has no scheme and
// host.
std::optional<CollectorRequest> buildRequest(const CollectorSettings& settings, const Event& event, int64_t now);

// "client_id": the first 16 bytes of SHA-256(serviceDomain ":" anonymousID)
// in lower-case hex.
std::string clientID(const std::string& serviceDomain, const std::string& anonymousID);

// Sends `event` on a background thread and waits for it at most `wait`; a
// send still running then is abandoned and may outlive the process.
void sendBestEffort(const CollectorSettings& settings, Event event,
                    std::chrono::milliseconds wait = std::chrono::milliseconds(500));

}  // namespace tv::usagestats
