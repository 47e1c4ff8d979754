// An in-process stand-in for the server client of the import road: canned
// replies per "METHOD path" (the n-th call gets the n-th reply, the last one
// repeats), the requests in order, what the upload carried, and a fake
// clock for the waits.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "bridge/clifetch/api_error.h"
#include "bridge/clifetch/client.h"
#include "bridge/pollutil/poll.h"

namespace tv::publish::testing {

class ScriptedImportClient : public clifetch::UploadDoer {
 public:
  void reply(const std::string& key, std::vector<Result<std::string>> replies) { replies_[key] = std::move(replies); }
  void reply(const std::string& key, Result<std::string> one) { replies_[key] = {std::move(one)}; }

  Result<std::string> Do(const std::string& method, const std::string& path, const std::string& body) const override {
    requests.push_back(method + " " + path + (body.empty() ? "" : " " + body));
    return next(method + " " + path);
  }
  Result<std::string> DoMultipartWithHeaders(const std::string& method, const std::string& path,
                                             const std::map<std::string, std::string>& files,
                                             const std::map<std::string, std::string>& fields,
                                             const clifetch::HeaderMap& headers) const override {
    requests.push_back("UPLOAD " + method + " " + path);
    uploadFiles = files;
    uploadFields = fields;
    uploadHeaders = headers;
    auto f = files.find("new-file");
    if (f != files.end()) {
      std::ifstream in(f->second, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      uploadedBytes = ss.str();
    }
    return next(method + " " + path);
  }
  clifetch::EnvironmentIdentity EnvironmentIdentity() const override { return identity; }

  mutable std::vector<std::string> requests;
  mutable std::map<std::string, std::string> uploadFiles, uploadFields;
  mutable clifetch::HeaderMap uploadHeaders;
  mutable std::string uploadedBytes;
  clifetch::EnvironmentIdentity identity;

 private:
  Result<std::string> next(const std::string& key) const {
    auto it = replies_.find(key);
    if (it == replies_.end() || it->second.empty()) {
      return httpError(404, "no route for " + key);
    }
    size_t n = calls_[key]++;
    return it->second[std::min(n, it->second.size() - 1)];
  }

 public:
  // A failed request carrying an HTTP status (and a business status).
  static Error httpError(int status, const std::string& message, int business = 0) {
    clifetch::APIError api;
    api.StatusCode = status;
    api.Status = std::to_string(status);
    api.BusinessStatus = business;
    api.Message = message;
    return clifetch::makeAPIError(api, sprintf("API %d: message=%s", status, message));
  }

 private:
  std::map<std::string, std::vector<Result<std::string>>> replies_;
  mutable std::map<std::string, size_t> calls_;
};

// A clock that only moves when the waits sleep; every sleep is recorded.
struct FakeClock {
  pollutil::TimePoint now{};
  std::vector<Duration> sleeps;
  pollutil::Clock clock() {
    return pollutil::Clock{[this](Duration d) {
                             sleeps.push_back(d);
                             now += d;
                           },
                           [this] { return now; }};
  }
};

}  // namespace tv::publish::testing
