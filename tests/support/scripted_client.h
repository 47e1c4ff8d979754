// A stand-in for the server client in unit tests: answers every single
// request from a function and records what was asked.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/clifetch/client.h"

namespace tv::testsupport {

class ScriptedClient : public clifetch::Doer {
 public:
  using Answer = std::function<Result<std::string>(const std::string& method, const std::string& path)>;
  // No answer function: every request gets "{}".
  explicit ScriptedClient(Answer answer = nullptr) : answer_(std::move(answer)) {}
  // Every request gets the same answer.
  static ScriptedClient always(Result<std::string> answer) {
    return ScriptedClient([answer](const std::string&, const std::string&) { return answer; });
  }

  Result<std::string> Do(const std::string& method, const std::string& path, const std::string& body) const override {
    requests.push_back(method + " " + path + (body.empty() ? "" : " " + body));
    if (!answer_) return std::string("{}");
    return answer_(method, path);
  }

  // "<method> <path>", followed by " <body>" when there is a body.
  mutable std::vector<std::string> requests;

 private:
  Answer answer_;
};

}  // namespace tv::testsupport
