// What checkout reads of the server's page and card answers (the page record
// and its card list, the complex-report recognition, the dataset and
// global-parameter IDs of a card), the manifest reader, and the texts it
// writes into scripts from them.
//
// Properties:
// - dataset IDs come without repeats, each trimmed and not empty;
// - parameter IDs are sorted, without repeats, trimmed and not empty; the
//   only error is the nesting bound;
// - a script string literal is valid UTF-8, starts and ends with a double
//   quote and holds no line terminator (LF, CR, U+2028, U+2029) nor an
//   unescaped double quote; a comment text is valid UTF-8 without line
//   terminators; the card script of any name is four lines;
// - a manifest that decodes encodes to a text that decodes to the same
//   records, and so does a refresh's recovery manifest, whose accepted
//   entries are only those a refresh swaps;
// - a page script that renders ends with the page's registration, and so
//   does a report's script with the report's; a report's children are
//   texts of the answer; the interpreter compiles either;
// - a dataset answer is refused as "parse API output: ..." or gives columns
//   with an ID and a name, whose schema.js, when one is made, compiles;
// - the template version of a report's base snapshot, when found in a bare
//   card record, is the same when the record is wrapped under "response";
// - a custom chart that is accepted has a card ID that is one plain file
//   name, and the assets extracted from its script and HTML put back in
//   place of their placeholders give the stored content byte for byte.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "base/base64.h"
#include "base/json/json.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "checkout/card_script.h"
#include "checkout/custom_chart.h"
#include "checkout/dataset_snapshots.h"
#include "checkout/page_answer.h"
#include "checkout/page_script.h"
#include "checkout/refresh.h"
#include "checkout/report_checkout.h"
#include "convert/checkout_manifest.h"
#include "fuzz_check.h"
#include "package/template_base.h"
#include "scripttext/script_text.h"
#include "snapshots/schema.h"
#include "support/script_compile.h"

namespace {

using namespace tv;

bool hasLineTerminator(std::string_view s) {
  return s.find('\n') != std::string_view::npos || s.find('\r') != std::string_view::npos ||
         s.find("\xe2\x80\xa8") != std::string_view::npos || s.find("\xe2\x80\xa9") != std::string_view::npos;
}

void checkTexts(const std::string& text) {
  const std::string literal = scripttext::scriptStringLiteral(text);
  FUZZ_CHECK(unicode::isValidUtf8(literal), fuzz::shown(literal));
  FUZZ_CHECK(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"', fuzz::shown(literal));
  FUZZ_CHECK(!hasLineTerminator(literal), fuzz::shown(literal));
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    if (literal[i] == '\\') {
      ++i;
    } else {
      FUZZ_CHECK(literal[i] != '"', fuzz::shown(literal));
    }
  }
  const std::string comment = scripttext::scriptCommentText(text);
  FUZZ_CHECK(unicode::isValidUtf8(comment) && !hasLineTerminator(comment), fuzz::shown(comment));
  const std::string script = checkout::renderAttachedCardJS(text, text, text);
  FUZZ_CHECK(std::count(script.begin(), script.end(), '\n') == 4, fuzz::shown(script));
}

// The content with every placeholder of the extracted assets replaced the
// way the build does.
std::string putBack(std::string content, const std::vector<checkout::checkoutExtractedAsset>& assets) {
  for (const checkout::checkoutExtractedAsset& a : assets) {
    const bool image = a.Placeholder.rfind("__asset_base64(", 0) == 0;
    const std::string literal = image ? "\"" + base64::encode(a.Data) + "\"" : json::quoteString(a.Data, true);
    const size_t at = content.find(a.Placeholder);
    FUZZ_CHECK(at != std::string::npos, a.Placeholder);
    content.replace(at, a.Placeholder.size(), literal);
  }
  return content;
}

void checkContent(const std::string& text) {
  int counter = 0;
  std::vector<checkout::checkoutExtractedAsset> assets;
  const std::string out = checkout::extractCheckoutContentAssets(text, "d_assets", counter, assets);
  FUZZ_CHECK(counter == static_cast<int>(assets.size()), "");
  if (text.find("__asset_") == std::string::npos) FUZZ_CHECK(putBack(out, assets) == text, fuzz::shown(out));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> datasets = checkout::collectCheckoutDatasetIDs(input);
  std::set<std::string> seen;
  for (const std::string& id : datasets) {
    FUZZ_CHECK(!id.empty() && id == strutil::trimAsciiSpace(id), fuzz::shown(id));
    FUZZ_CHECK(seen.insert(id).second, fuzz::shown(id));
  }
  Result<std::vector<std::string>> params = checkout::collectCheckoutDynamicParameterIDs(input);
  if (params) {
    FUZZ_CHECK(std::is_sorted(params->begin(), params->end()), "");
    FUZZ_CHECK(std::adjacent_find(params->begin(), params->end()) == params->end(), "");
    for (const std::string& id : *params) FUZZ_CHECK(!id.empty() && id == strutil::trimAsciiSpace(id), fuzz::shown(id));
  } else {
    FUZZ_CHECK(params.error().message() == "JSON nesting exceeds the maximum depth of 1000", params.error().message());
  }

  Result<json::Value> whole = json::parse(input);
  const bool bare = whole && whole->isObject() && (whole->get("response") == nullptr || whole->get("response")->isNull()) &&
                    (whole->get("result") == nullptr || whole->get("result")->isNull());
  if (Result<int64_t> version = package::templateBaseVersionOf(input, "base.json"); version && bare) {
    Result<int64_t> wrapped = package::templateBaseVersionOf("{\"response\":" + input + "}", "base.json");
    FUZZ_CHECK(wrapped.ok() && *wrapped == *version, "a wrapped base reads another version");
  }

  // A dataset answer gives a schema.js that compiles, or is refused; a
  // column of the wrong shape is refused naming its place.
  if (Result<snapshots::datasetSchema> ds = snapshots::parseDatasetSchemaResponse("ds", std::string(input))) {
    for (const snapshots::datasetColumn& c : ds->Columns) FUZZ_CHECK(!c.FdID.empty() && !c.Name.empty(), "");
    if (Result<std::string> schema = snapshots::generateSchemaJS({*ds})) {
      FUZZ_CHECK(!testsupport::compileError(*schema), testsupport::compileError(*schema).value_or(""));
    }
  } else {
    const std::string m = ds.error().message();
    FUZZ_CHECK(m.rfind("parse API output: ", 0) == 0, m);
  }
  if (Result<checkout::checkoutPage> page = checkout::decodeCheckoutPageResponse(input)) {
    checkTexts(page->Name);
    if (Result<std::string> js = checkout::renderCheckoutPageJS(*page)) {
      const std::string tail = "\nregisterPage(page.build());\n";
      FUZZ_CHECK(js->size() >= tail.size() && js->compare(js->size() - tail.size(), tail.size(), tail) == 0,
                 fuzz::shown(*js));
      FUZZ_CHECK(!testsupport::compileError(*js), testsupport::compileError(*js).value_or(""));
    }
    for (const checkout::checkoutCard& card : page->Cards) {
      checkTexts(card.Name);
      checkTexts(card.CdID);
      checkout::sanitizeJSFileName(card.Name, card.CdID);
    }
  }
  // A report's children are texts of the answer that read back on their
  // own; its script renders or refuses, never more.
  if (auto report = checkout::decodeCheckoutComplexReportPro(input); report && *report) {
    std::map<std::string, std::string> bases;
    for (const std::string& child : (*report)->Children) {
      FUZZ_CHECK(input.find(child) != std::string_view::npos, fuzz::shown(child));
      if (auto c = checkout::decodeCheckoutComplexReportChild(child)) bases[c->Name] = "base/" + c->CdID + ".json";
    }
    if (auto script = checkout::renderCheckedOutComplexReportProJS(bases, "templates/t.xlsx", **report)) {
      FUZZ_CHECK(script->find("\nregisterComplexReportPro(report.build());\n") != std::string::npos, "");
      FUZZ_CHECK(!testsupport::compileError(*script), testsupport::compileError(*script).value_or(""));
    }
  }
  if (auto chart = checkout::decodeCheckoutCustomChart(input); chart && *chart) {
    const std::string& id = (*chart)->CdID;
    FUZZ_CHECK(!id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos, fuzz::shown(id));
    checkContent((*chart)->Script);
    checkContent((*chart)->HTML);
  }
  checkContent(input);
  checkTexts(input.substr(0, 256));

  if (Result<convert::checkoutManifest> m = convert::decodeCheckoutManifest(input)) {
    const std::string text = convert::encodeCheckoutManifest(*m);
    Result<convert::checkoutManifest> back = convert::decodeCheckoutManifest(text);
    FUZZ_CHECK(back.ok(), back.error().message());
    FUZZ_CHECK(back->Files == m->Files && back->CardIDs == m->CardIDs && back->Version == m->Version &&
                   back->Templates == m->Templates,
               fuzz::shown(text));
  }

  // The recovery manifest of a refresh: what decodes round-trips, and an
  // entry recovery accepts is one a swap plans, inside the project.
  if (Result<checkout::refreshRecoveryManifest> r = checkout::decodeRefreshRecoveryManifest(input)) {
    const std::string text = checkout::encodeRefreshRecoveryManifest(*r);
    Result<checkout::refreshRecoveryManifest> back = checkout::decodeRefreshRecoveryManifest(text);
    FUZZ_CHECK(back.ok() && back->Entries == r->Entries && back->Restored == r->Restored, fuzz::shown(text));
    for (const std::string& entry : r->Entries) {
      if (Result<std::string> rel = checkout::checkRefreshRecoveryEntry(entry)) {
        const bool planned = *rel == ".tarnvue" || *rel == "schema.js" || *rel == "dynamic-parameters.js" ||
                             (rel->rfind("templates/", 0) == 0 && rel->size() > 10 &&
                              rel->find('/', 10) == std::string::npos && *rel != "templates/.." &&
                              *rel != "templates/.");
        FUZZ_CHECK(planned, fuzz::shown(*rel));
      }
    }
  }
  return 0;
}
