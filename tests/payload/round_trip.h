// Test helpers for the payload records: decode a JSON text into a record and
// write it back, or decode it expecting an error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json/json.h"

namespace tv::payload_testing {

// The compact JSON of the record decoded from `text`.
template <class T>
std::string reencode(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed.ok()) {
    ADD_FAILURE() << "bad fixture JSON: " << parsed.error().message() << "\n" << text;
    return "";
  }
  T record;
  if (Error err = decodeJSON(*parsed, record)) {
    ADD_FAILURE() << "decode failed: " << err.message() << "\n" << text;
    return "";
  }
  return json::write(record.toJSON());
}

// The message of the error decoding `text` gives ("" when it decodes).
template <class T>
std::string decodeError(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed.ok()) {
    ADD_FAILURE() << "bad fixture JSON: " << parsed.error().message() << "\n" << text;
    return "";
  }
  T record;
  return decodeJSON(*parsed, record).message();
}

// A case of a round-trip table: the input and the expected output (the input
// itself when `want` is empty).
struct RoundTripCase {
  const char* name;
  std::string_view input;
  std::string_view want = {};
};

inline std::string_view wanted(const RoundTripCase& c) { return c.want.empty() ? c.input : c.want; }

}  // namespace tv::payload_testing
