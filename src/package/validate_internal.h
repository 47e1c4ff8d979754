// What the card and page checks of one validation share: the message list,
// the registries the card checks fill for the page checks, and the reading
// of JSON texts inside payloads.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "payload/card_payload.h"
#include "payload/page_payload.h"
#include "base/format.h"
#include "base/json/json.h"
#include "package/validate.h"

namespace tv::package {

using Messages = std::vector<std::string>;

template <class... Args>
void add(Messages& out, std::string_view format, const Args&... args) {
  out.push_back(sprintf(format, args...));
}

// A JSON text read as an object, or the reader's complaint.
struct ParsedObject {
  const json::Object* object = nullptr;  // nullptr when the text is no object
  std::string error;
  json::Value owned;  // the parsed value, which holds the object
};
ParsedObject parseObjectText(std::string_view text);

// Filled by the card checks, read by the page checks.
struct CardRegistry {
  std::map<std::string, std::string> names;  // resource ID -> name of the card holding it (the latest)
  std::set<std::string> selectors;           // cdId of every selector-kind card
  std::set<std::string> topLevel;            // cdId of every other card without pId
};

void validateCards(Messages& out, const std::vector<payload::CardPayload>& cards, CardRegistry& registry);
// The page checks; `findings`, when given, gets the page and the meta
// values of each message they add (see PayloadFinding).
void validatePages(Messages& out, const std::vector<payload::PagePayload>& pages, const CardRegistry& registry,
                   std::map<size_t, PayloadFinding>* findings = nullptr);

}  // namespace tv::package
