// A scripted server for the page and directory operations: answers by
// "METHOD path", the n-th call of a route with its n-th answer (the last one
// repeats); a request without a route fails the test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/scripted_client.h"

namespace tv::live {

using Answers = std::vector<Result<std::string>>;

inline testsupport::ScriptedClient routedClient(std::map<std::string, Answers> routes) {
  auto table = std::make_shared<std::map<std::string, Answers>>(std::move(routes));
  auto calls = std::make_shared<std::map<std::string, size_t>>();
  return testsupport::ScriptedClient([table, calls](const std::string& method, const std::string& path) {
    std::string key = method + " " + path;
    auto it = table->find(key);
    if (it == table->end() || it->second.empty()) {
      ADD_FAILURE() << "unexpected request " << key;
      return Result<std::string>(Error::New("no route for " + key));
    }
    size_t n = (*calls)[key]++;
    return it->second[std::min(n, it->second.size() - 1)];
  });
}

// A reply {"result":"ok","response":<responseJson>}.
inline Result<std::string> okReply(const std::string& responseJson) {
  return std::string(R"({"result":"ok","response":)") + responseJson + "}";
}

}  // namespace tv::live
