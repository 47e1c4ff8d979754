// The analytics collector request and its best-effort background send.
#include "bridge/usagestats/collector.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <ctime>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/digest.h"
#include "base/json/json.h"
#include "base/strutil.h"
#include "bridge/usagestats/curl_loader.h"
#include "bridge/usagestats/hostname.h"

#ifndef TARNVUE_USAGE_ENDPOINT
// With the empty defaults buildRequest yields nothing, so a build that defines none of the three
// values sends no events unless the environment supplies them.
#define TARNVUE_USAGE_ENDPOINT ""
#endif
#ifndef TARNVUE_USAGE_MEASUREMENT_ID
#define TARNVUE_USAGE_MEASUREMENT_ID ""
#endif
#ifndef TARNVUE_USAGE_API_SECRET
#define TARNVUE_USAGE_API_SECRET ""
#endif

namespace tv::usagestats {

namespace {

// A send may still be running when the process exits. The TLS library must
// not tear itself down at exit under it, so its exit handler is switched off
// before anything else initialises it.
const bool kNoTLSCleanupAtExit = [] {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  return true;
}();

std::string setting(const char* envName, const char* built) {
  if (const char* v = std::getenv(envName)) return v;
  return built;
}

// Query-component unescaping ("+" is a blank); false on a bad escape.
bool queryUnescape(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // Two digits must follow the percent sign: "%41" gives 4 * 16 + 1 = 65, the letter A, while
      // "%4" at the end is refused.
      if (i + 2 >= s.size()) return false;
      int h = strutil::hexDigitValue(s[i + 1]), l = strutil::hexDigitValue(s[i + 2]);
      if (h < 0 || l < 0) return false;
      out.push_back(static_cast<char>(h * 16 + l));
      i += 2;
    } else if (s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return true;
}

// The query with `set` replacing any earlier values of its keys, encoded with
// keys in sorted order.
std::string mergedQuery(std::string_view rawQuery, const std::map<std::string, std::string>& set) {
  // The map supplies the sorted key order, and each vector keeps repeated values of a key in their
  // original order. The query b=2&a=1&a=3 with a set to 9 becomes a=9&b=2.
  std::map<std::string, std::vector<std::string>> values;
  size_t start = 0;
  while (start <= rawQuery.size()) {
    size_t amp = rawQuery.find('&', start);
    std::string_view pair = rawQuery.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    // Past the last pair the start is put one beyond the end, which stops the loop; an empty query
    // takes one pass with an empty pair.
    start = amp == std::string_view::npos ? rawQuery.size() + 1 : amp + 1;
    // A pair with an unescaped semicolon is dropped whole, as are pairs with a bad escape below. A
    // key without "=" is kept with an empty value.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    std::string key, value;
    if (!queryUnescape(pair.substr(0, eq), key)) continue;
    if (eq != std::string_view::npos && !queryUnescape(pair.substr(eq + 1), value)) continue;
    values[key].push_back(value);
  }
  for (const auto& [k, v] : set) values[k] = {v};
  std::string out;
  for (const auto& [k, vs] : values) {
    for (const auto& v : vs) {
      if (!out.empty()) out.push_back('&');
      out += strutil::queryEscape(k) + "=" + strutil::queryEscape(v);
    }
  }
  return out;
}

bool isLoopbackHost(std::string_view hostname) {
  const std::string host = strutil::lower(hostname);
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.0/8 written as a dotted quad.
  if (host.rfind("127.", 0) != 0) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  // The digit test has already refused names such as 127.example.com; the dot count refuses short
  // forms such as 127.1.
  return dots == 3;
}

// A libcurl write callback that returns less than it was handed aborts the transfer. The answer is
// not needed, so at most 1024 bytes are accepted: after 1000, a block of 24 still passes and the
// next byte ends it.
size_t discardBody(char*, size_t size, size_t nmemb, void* userdata) {
  size_t& seen = *static_cast<size_t*>(userdata);
  size_t n = size * nmemb;
  if (seen + n > 1024) return 0;  // enough read: stop the transfer
  seen += n;
  return n;
}

void post(const CollectorRequest& req) {
  const CurlApi* curl = curlApi();
  if (curl == nullptr) return;
  CURL* h = curl->easyInit();
  if (h == nullptr) return;
  struct curl_slist* headers = nullptr;
  headers = curl->slistAppend(headers, "Content-Type: application/json");
  // A header name with nothing after the colon tells libcurl to leave that header out, so the send
  // never waits for a "100 Continue" answer.
  headers = curl->slistAppend(headers, "Expect:");
  size_t seen = 0;
  curl->easySetopt(h, CURLOPT_URL, req.url.c_str());
  curl->easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl->easySetopt(h, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying the body, so req must stay unchanged until
  // easyPerform returns.
  curl->easySetopt(h, CURLOPT_POSTFIELDS, req.body.data());
  curl->easySetopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(req.body.size()));
  curl->easySetopt(h, CURLOPT_HTTPHEADER, headers);
  // The request runs on a background thread, where libcurl must not use signals for its time-outs.
  curl->easySetopt(h, CURLOPT_NOSIGNAL, 1L);
  curl->easySetopt(h, CURLOPT_CONNECTTIMEOUT_MS, 3000L);  // connection and TLS handshake
  curl->easySetopt(h, CURLOPT_TIMEOUT_MS, 3000L);         // the whole request
  curl->easySetopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl->easySetopt(h, CURLOPT_TCP_KEEPIDLE, 30L);
  curl->easySetopt(h, CURLOPT_TCP_KEEPINTVL, 30L);
  curl->easySetopt(h, CURLOPT_WRITEFUNCTION, discardBody);
  curl->easySetopt(h, CURLOPT_WRITEDATA, &seen);
  // The asterisk matches every host and so switches off any proxy, including one from the
  // environment, which could not reach this machine's loopback address.
  if (req.loopback) curl->easySetopt(h, CURLOPT_NOPROXY, "*");
  curl->easyPerform(h);  // the outcome is not examined
  // The handle still refers to the header list, so the list is freed after it.
  curl->easyCleanup(h);
  curl->slistFreeAll(headers);
}

// Held jointly by the sending thread and the waiting caller through a shared pointer, so whichever
// finishes last releases it. The mutex guards the flag.
struct Completion {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
};

}  // namespace

CollectorSettings collectorSettings() {
  (void)kNoTLSCleanupAtExit;
  return CollectorSettings{setting("TARNVUE_USAGE_ENDPOINT", TARNVUE_USAGE_ENDPOINT),
                           setting("TARNVUE_USAGE_MEASUREMENT_ID", TARNVUE_USAGE_MEASUREMENT_ID),
                           setting("TARNVUE_USAGE_API_SECRET", TARNVUE_USAGE_API_SECRET)};
}

std::string clientID(const std::string& serviceDomain, const std::string& anonymousID) {
  std::string digest = sha256Hex(serviceDomain + ":" + anonymousID);
  return digest.substr(0, 32);
}

std::optional<CollectorRequest> buildRequest(const CollectorSettings& settings, const Event& event, int64_t now) {
  if (settings.endpoint.empty() || settings.measurementID.empty() || settings.apiSecret.empty() ||
      event.Name.empty() || event.Command.empty()) {
    return std::nullopt;
  }
  auto url = parseURL(settings.endpoint);
  if (!url || url->scheme.empty() || url->host.empty()) return std::nullopt;

  CollectorRequest req;
  std::string_view ep = settings.endpoint;
  std::string_view base = ep.substr(0, std::min(ep.find('?'), ep.find('#')));
  req.url = std::string(base) + "?" +
            mergedQuery(url->rawQuery, {{"measurement_id", settings.measurementID}, {"api_secret", settings.apiSecret}});
  req.loopback = isLoopbackHost(url->hostname);

  json::Value params = json::Value::object();
  json::Object& p = params.asObject();
  p.set("service_domain", event.ServiceDomain);
  p.set("app_version", event.AppVersion);
  p.set("command", event.Command);
  p.set("duration_ms", static_cast<int64_t>(event.DurationMS));
  p.set("success", event.Success);
  p.set("error_category", event.ErrorCategory);
  // Without a positive session ID the current time stands in, the same form ensureUsageStatsState
  // gives a new session.
  p.set("session_id", static_cast<int64_t>(event.SessionID > 0 ? event.SessionID : now));
  p.set("engagement_time_msec", static_cast<int64_t>(1));
  if (std::string trial = strutil::trimAsciiSpace(event.TrialAccount); !trial.empty()) p.set("trial_account_masked", trial);

  json::Value ev = json::Value::record();
  ev.asObject().set("name", event.Name);
  ev.asObject().set("params", params);
  json::Value body = json::Value::record();
  body.asObject().set("client_id", clientID(event.ServiceDomain, event.AnonymousID));
  body.asObject().set("events", json::Array{ev});
  req.body = json::writeCompact(body);
  return req;
}

void sendBestEffort(const CollectorSettings& settings, Event event, std::chrono::milliseconds wait) {
  auto req = buildRequest(settings, event, static_cast<int64_t>(std::time(nullptr)));
  if (!req) return;
  // Checked before the thread starts, because post would return at once without the library.
  if (curlApi() == nullptr) return;

  auto done = std::make_shared<Completion>();
  try {
    // The thread owns copies of everything it touches, so it may outlive
    // this call and even the exit of the process.
    std::thread([done, request = std::move(*req)] {
      // Nothing the post meets (out of memory included) may end the process.
      try {
        post(request);
      } catch (...) {
      }
      {
        std::lock_guard<std::mutex> lock(done->mu);
        // Set under the lock so that the waiter cannot miss it between testing the flag and going
        // to sleep.
        done->done = true;
      }
      done->cv.notify_all();
    }).detach();
  } catch (...) {
    // Starting a thread can fail when resources run out; the event is then dropped silently.
    return;
  }
  std::unique_lock<std::mutex> lock(done->mu);
  // The flag, not the wake-up, decides: this covers a send that finished before the wait began as
  // well as spurious wake-ups. After the time limit the caller simply leaves, and the thread's own
  // share keeps the state alive.
  done->cv.wait_for(lock, wait, [&] { return done->done; });
}

}  // namespace tv::usagestats
