// The expected outputs kept as files under tests/e2e/fixtures/.
#pragma once

#include <string>

#include "support/fake_server.h"

namespace tv::e2e {

// The text of tests/e2e/fixtures/<name>.
inline std::string fixture(const std::string& name) {
  return testsupport::FakeServer::readFile(std::string(TARNVUE_SOURCE_DIR) + "/tests/e2e/fixtures/" + name);
}

}  // namespace tv::e2e
