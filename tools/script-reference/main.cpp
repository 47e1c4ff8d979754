// script-reference: keeps docs/script-reference.md, the reference of every
// name a project script can call, equal to the frameworks (not a tarnvue
// subcommand; a build tool of this repository).
//
//   script-reference <document>           writes the document again
//   script-reference --check <document>    says whether it is up to date
//
// Both load the frameworks into an interpreter and read from them the
// globals, the methods of every builder (by making one), and the members of
// every constant table; the parameter lists come from the frameworks'
// text. The explaining lines are written by hand in the document and kept
// when it is written again; a new name gets the mark "(not described yet)".
//
// Each builder method also carries a hand-written call, kept the same way
// (the tests run every call through the tool), and, when it takes a config
// object, the keys it accepts, read from the frameworks.
//
// --check exits 1, naming what differs, when the document lacks a name the
// frameworks have, names one they lack, has a name without its explaining
// line or a builder method without its call, or differs in anything else the frameworks give (parameters,
// members' values); it exits 0 when the document is as it should stand.
// Writing exits 1 only when the frameworks cannot be read.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "runtime/frameworks.h"
#include "runtime/vm.h"

namespace tv::tools {
// reference_script.js, joined in by the build.
extern const char* const kReferenceScript;
}  // namespace tv::tools

namespace {

int fail(const std::string& message) {
  std::cerr << "Error: " << message << "\n";
  return 1;
}

std::vector<std::string> texts(const tv::json::Value& value) {
  std::vector<std::string> out;
  if (!value.isArray()) return out;
  for (const auto& item : value.asArray()) {
    if (item.isString()) out.push_back(item.asString());
  }
  return out;
}

// "  - a\n  - b\n" under a title, or nothing for an empty list.
void printList(std::ostream& err, std::string_view title, const std::vector<std::string>& names) {
  if (names.empty()) return;
  err << title << " (" << names.size() << "):\n";
  for (const auto& name : names) err << "  - " << name << "\n";
}

// The first line where two texts differ, from 1.
size_t firstDifferentLine(std::string_view a, std::string_view b) {
  size_t line = 1;
  for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; i++) {
    if (a[i] == '\n') line++;
  }
  return line;
}

std::string lineAt(std::string_view text, size_t line) {
  size_t start = 0;
  for (size_t n = 1; n < line && start != std::string_view::npos; n++) {
    start = text.find('\n', start);
    if (start != std::string_view::npos) start++;
  }
  if (start == std::string_view::npos || start >= text.size()) return "(the end of the text)";
  size_t end = text.find('\n', start);
  return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::cerr << "usage: script-reference [--check] <document>\n";
    return 1;
  }
  const std::string path = argv[argc - 1];
  std::string document;
  if (auto text = tv::files::readFile(path); text.ok()) {
    document = *text;
  } else if (check) {
    return fail(text.error().message());
  }

  tv::runtime::VM vm;
  const auto& chartProperties = tv::runtime::chartPropertiesFramework();
  const auto& cardBuilder = tv::runtime::cardBuilderFramework();
  for (const auto* fw : {&chartProperties, &cardBuilder}) {
    if (tv::Error e = vm.runFramework(*fw, tv::runtime::defaultFrameworkLoad())) {
      return fail(std::string(fw->name) + ": " + e.message());
    }
  }
  vm.setGlobalString("__referenceSource__", std::string(chartProperties.source) + "\n" + std::string(cardBuilder.source));
  vm.setGlobalString("__referenceDocument__", document);
  if (tv::Error e = vm.evalScript(tv::tools::kReferenceScript, "script-reference.js")) return fail(e.message());
  auto made = vm.exportCompletionValue();
  if (!made.ok()) return fail(made.error().message());
  const tv::json::Value* wanted = made->get("document");
  if (wanted == nullptr || !wanted->isString()) return fail("the reference script gave no document");
  const std::string& expected = wanted->asString();
  const auto missing = texts(*made->get("missing"));
  const auto extra = texts(*made->get("extra"));
  const auto undescribed = texts(*made->get("undescribed"));
  const auto uncalled = texts(*made->get("uncalled"));
  const auto problems = texts(*made->get("problems"));

  if (!check) {
    if (tv::Error e = tv::files::atomicWriteFile(path, expected)) return fail(e.message());
    printList(std::cerr, "New names, each marked \"(not described yet)\": write its line", missing);
    printList(std::cerr, "Names gone from the frameworks, taken out with their lines", extra);
    printList(std::cerr, "Still without an explaining line", undescribed);
    printList(std::cerr, "Builder methods still without a \"  Call: `...`\" line", uncalled);
    printList(std::cerr, "Could not be read from the frameworks", problems);
    return 0;
  }

  if (expected == document && undescribed.empty() && uncalled.empty() && problems.empty()) return 0;
  std::cerr << path << " does not match the frameworks.\n";
  printList(std::cerr, "Names the frameworks have and the reference lacks", missing);
  printList(std::cerr, "Names the reference has and the frameworks lack", extra);
  printList(std::cerr, "Names without an explaining line", undescribed);
  printList(std::cerr, "Builder methods without a \"  Call: `...`\" line", uncalled);
  printList(std::cerr, "Could not be read from the frameworks", problems);
  if (missing.empty() && extra.empty() && expected != document) {
    size_t line = firstDifferentLine(expected, document);
    std::cerr << "First difference at line " << line << ":\n  the reference:  " << lineAt(document, line)
              << "\n  the frameworks: " << lineAt(expected, line) << "\n";
  }
  std::cerr << "Write it again with `build/script-reference " << path
            << "` (the explaining lines and calls are kept; write one for each name marked \"(not described yet)\", "
               "and a call for each builder method without one).\n";
  return 1;
}
