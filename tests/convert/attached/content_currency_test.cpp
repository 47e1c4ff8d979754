// The custom-chart content of existing cards (content files below the
// script directory, inline values, asset placeholders, libraries) and the
// currency symbol replacement in the card meta.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "convert/attached/family.h"
#include "convert/attached/family_stage.h"
#include "base/json/json.h"

namespace tv::convert {
namespace {

namespace stdfs = std::filesystem;

// One family on a payload with the given kind and meta: the meta
// afterwards, or "error: <message>".
std::string applied(AttachedFamilyStage stage, const std::string& record, const std::optional<std::string>& meta,
                    const std::string& scriptDir = "", int64_t cdType = 10) {
  payload::CardPayload p;
  p.Card.CdID = "c1";
  // With 10 the content edits go through. With 0 a record that holds content ops is refused as not
  // being a custom chart, while a record without them still passes.
  p.Card.CdType = cdType;
  // Without a meta argument the field stays unset. That is a different input from a blank text
  // such as " ", which is set but holds nothing to decode.
  if (meta) p.Card.setText(p.Card.Meta, *meta);
  // A failed stage yields its message alone, so a case that expects an error says nothing about
  // what the stage left in the meta.
  if (Error e = testing::runStage(stage, record, p, scriptDir)) return "error: " + e.message();
  // The dash stands for a meta that is still unset, which keeps it apart from an empty text. The
  // currency case without replacements and without meta expects exactly this.
  return p.Card.Meta.valueOr(payload::CardText("-")).str();
}

// Gives each test a real directory tree: project_ serves as the script directory and "outside" is
// its sibling, so a path or link that leaves project_ can still reach an existing file. The stages
// read from disk, so a test writes its files before it calls content().
class AttachedContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps test processes that run at the same time apart. Tests within one
    // process share the path, which works because TearDown empties it between them.
    root_ = (stdfs::temp_directory_path() / ("tv-attached-content-" + std::to_string(::getpid()))).string();
    project_ = root_ + "/project";
    // This also creates root_, project_ and charts on the way. It must come before any write(),
    // because an ofstream does not create missing directories.
    stdfs::create_directories(project_ + "/charts/c1_assets");
    stdfs::create_directories(root_ + "/outside");
  }
  // Symbolic links are removed as links and not followed. This also runs after a failed
  // expectation, so leftovers do not reach the next test.
  void TearDown() override { stdfs::remove_all(root_); }
  // The temporary stream closes at the end of the statement, so the text is on disk before a stage
  // reads it. A path that cannot be opened fails silently and shows up only as a wrong result
  // later.
  void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  std::string content(const std::string& record, const std::string& meta = kMeta, int64_t cdType = 10) {
    return applied(&applyAttachedContentOps, record, meta, project_, cdType);
  }

  // The odd details are there to be checked: the spaces around SDK must survive although the
  // subType is accepted, 1.50 must keep its last zero, and the unsorted keys come out sorted once
  // the meta is rewritten. It is static because a default argument cannot use a non-static member.
  static inline const std::string kMeta =
      R"({"subType":" SDK ","script":"old;","html":"<old>","css":"old{}","libs":["a.js","b.js"],"n":1.50})";
  // Holds everything the fixture creates, project_ included, so removing this one directory cleans
  // up.
  std::string root_;
  std::string project_;
};

TEST_F(AttachedContentTest, FilesInlineValuesAndLibraries) {
  // The placeholder path is relative to the script file, so it means charts/c1_assets/conf.json.
  // The call's argument becomes a quoted string literal of that file's text.
  write(project_ + "/charts/c1.js", "draw(__asset_text(\"./c1_assets/conf.json\")__);");
  write(project_ + "/charts/c1.html", "<div id=\"c\"></div>");
  write(project_ + "/charts/c1_assets/conf.json", "{\"k\": \"<v>\"}\n");
  // An asset of the same name beside the scripts is not the one used.
  stdfs::create_directories(project_ + "/c1_assets");
  // The inline css case below does use this file: inline text has no file of its own, so its
  // placeholder starts at the script directory and yields "wrong" in quotes.
  write(project_ + "/c1_assets/conf.json", "wrong");

  struct Case {
    const char* name;
    std::string record;
    std::string want;
  };
  // Each case expects the whole meta, so a change to a neighbouring key shows as well. No
  // charts/c1.css is written, which is why loading the files leaves "old{}" in place, while a css
  // that is set to "" does empty it.
  const std::vector<Case> cases = {
      {"files without css keep the stored css; placeholders resolve beside the files",
       R"({"contentOps": {"baseName": "charts/c1"}})",
       R"({"css":"old{}","html":"\u003cdiv id=\"c\"\u003e\u003c/div\u003e","libs":["a.js","b.js"],"n":1.50,)"
       R"("script":"draw(\"{\\\"k\\\": \\\"\\u003cv\\u003e\\\"}\\n\");","subType":" SDK "})"},
      {"an inline script overrides the file, the file's html stays",
       R"({"contentOps": {"baseName": " /charts/c1 ", "script": "inline;", "scriptSet": true}})",
       R"({"css":"old{}","html":"\u003cdiv id=\"c\"\u003e\u003c/div\u003e","libs":["a.js","b.js"],"n":1.50,)"
       R"("script":"inline;","subType":" SDK "})"},
      {"setContent with html only empties css and script",
       R"({"contentOps": {"html": "<p>", "htmlSet": true, "css": "", "cssSet": true, "script": "",)"
       R"( "scriptSet": true}})",
       R"({"css":"","html":"\u003cp\u003e","libs":["a.js","b.js"],"n":1.50,"script":"","subType":" SDK "})"},
      {"inline placeholders resolve against the script directory",
       R"({"contentOps": {"css": "x{}/*__asset_text(\"c1_assets/conf.json\")__*/", "cssSet": true}})",
       R"({"css":"x{}/*\"wrong\"*/","html":"\u003cold\u003e","libs":["a.js","b.js"],"n":1.50,)"
       R"("script":"old;","subType":" SDK "})"},
      {"addLib appends to the stored libraries",
       R"({"contentOps": {"libs": ["c.js"], "libsSet": true, "libsAppend": true}})",
       R"({"css":"old{}","html":"\u003cold\u003e","libs":["a.js","b.js","c.js"],"n":1.50,"script":"old;",)"
       R"("subType":" SDK "})"},
      {"setLibs([]) empties them", R"({"contentOps": {"libs": [], "libsSet": true, "libsAppend": false}})",
       R"({"css":"old{}","html":"\u003cold\u003e","libs":[],"n":1.50,"script":"old;","subType":" SDK "})"},
      {"no content ops, no change", R"({"contentOps": null})", kMeta},
  };
  // The cases share the files but each starts again from kMeta, so their order does not matter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(content(c.record), c.want);
  }
  // addLib on a meta without libraries starts a new list.
  EXPECT_EQ(content(R"({"contentOps": {"libs": ["c.js"], "libsSet": true, "libsAppend": true}})",
                    R"({"subType":"ECHARTS_LITE"})"),
            R"({"libs":["c.js"],"subType":"ECHARTS_LITE"})");
  // Without content ops any kind of card passes.
  EXPECT_EQ(content(R"({})", "{}", 0), "{}");
}

TEST_F(AttachedContentTest, Refusals) {
  // A good script, so that the cases about the kind of card, the subType and the meta cannot fail
  // over a missing file instead.
  write(project_ + "/charts/c1.js", "ok()");
  // From charts, two steps up lead to root_, so this names the existing outside/secret.txt. The
  // refusal therefore comes from where the file lies, not from its absence.
  write(project_ + "/charts/bad.js", "x(__asset_text(\"../../outside/secret.txt\")__)");
  write(root_ + "/outside/secret.txt", "secret");
  write(root_ + "/outside/away.js", "away()");
  // The path charts/linked has no dot-dot segment, so comparing path texts would not notice it;
  // the link has to be resolved to see that it leads out.
  stdfs::create_symlink(root_ + "/outside/away.js", project_ + "/charts/linked.js");
  stdfs::create_symlink(root_ + "/outside", project_ + "/charts/out");
  // The name exists but is a directory, which must give the read error and not "content file not
  // found".
  stdfs::create_directories(project_ + "/charts/dir.js");
  // The script is fine here and only the css beside it is a link, so the case shows that the
  // optional files are checked for their location too.
  write(project_ + "/charts/css_link.js", "ok()");
  stdfs::create_symlink(root_ + "/outside/secret.txt", project_ + "/charts/css_link.css");

  const std::string load = R"({"contentOps": {"baseName": ")";
  const std::string end = R"("}})";
  const std::string prefix = "error: attached card c1 ";
  struct Case {
    const char* name;
    std::string record;
    std::string meta;
    int64_t cdType;
    std::string want;
  };
  // The base name gets its extension before it is opened. For "charts/.." the base is project_
  // itself, and adding .js names a file next to that directory, so it counts as outside.
  const std::vector<Case> cases = {
      {"a chart card, even for inline html", R"({"contentOps": {"html": "<p>", "htmlSet": true}})", kMeta, 0,
       prefix + "is not a custom chart (cdType=0); loadContent()/setScript()/setHtml()/setCss()/setLibs() only "
                "apply to custom chart cards"},
      {"a plugin chart", load + "charts/c1" + end, R"({"subType":"PLUGIN"})", 10,
       prefix + "has subType \"PLUGIN\"; content editing only applies to SDK/ECHARTS_LITE custom charts "
                "(COMPLEX_REPORT uses the Pro workflow; PLUGIN/PLUGIN_LITE content lives in the plugin "
                "marketplace; REPORT_FORM is a form template)"},
      {"a subType that is no text", load + "charts/c1" + end, R"({"subType":7})", 10,
       prefix + "has subType \"\"; content editing only applies to SDK/ECHARTS_LITE custom charts "
                "(COMPLEX_REPORT uses the Pro workflow; PLUGIN/PLUGIN_LITE content lives in the plugin "
                "marketplace; REPORT_FORM is a form template)"},
      {"no meta", load + "charts/c1" + end, " ", 10, prefix + "has no card.meta for content updates"},
      {"a meta that does not decode", load + "charts/c1" + end, "[1]", 10,
       "error: decode attached card meta: cannot decode a JSON array into an object"},
      {"dot-dot segments", load + "charts/../../outside/away" + end, kMeta, 10,
       prefix + "content path escapes script directory: charts/../../outside/away"},
      {"the script directory itself: its .js lies beside it", load + "charts/.." + end, kMeta, 10,
       prefix + "content path escapes script directory: charts/.."},
      {"a linked script file leading out", load + "charts/linked" + end, kMeta, 10,
       prefix + "content path escapes script directory: charts/linked"},
      {"a linked directory leading out", load + "charts/out/away" + end, kMeta, 10,
       prefix + "content path escapes script directory: charts/out/away"},
      {"a linked css file leading out", load + "charts/css_link" + end, kMeta, 10,
       prefix + "content path escapes script directory: charts/css_link"},
      {"no script file", load + "charts/none" + end, kMeta, 10,
       prefix + "content file not found: " + project_ + "/charts/none.js"},
      {"a script that is a directory", load + "charts/dir" + end, kMeta, 10,
       prefix + "read content file " + project_ + "/charts/dir.js: read " + project_ +
           "/charts/dir.js: not a regular file"},
      {"an asset outside the content directory", load + "charts/bad" + end, kMeta, 10,
       prefix + "script: unresolved asset placeholder(s) __asset_text(\"../../outside/secret.txt\")__: file "
                "missing, unreadable, or escapes the content directory " + project_ + "/charts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(content(c.record, c.meta, c.cdType), c.want);
  }
}

TEST(AttachedCurrencySymbols, ReplacementsWalkTheMeta) {
  // One sample of each situation: a lower-case "currency" with a prefix, a NUMBER that must stay
  // alone, a CURRENCY holding a nested format without a prefix, and a prefix that is a number.
  const std::string meta =
      R"({"a":{"formatType":"currency","prefix":"$","d":2.50},"b":[{"formatType":"NUMBER","prefix":"$"},)"
      R"({"formatType":"CURRENCY","prefix":"$","inner":{"formatType":"Currency"}}],"c":{"formatType":"CURRENCY",)"
      R"("prefix":1}})";
  struct Case {
    const char* name;
    std::string record;
    // Unset means a card without meta, which is an error only when there is something to replace.
    std::optional<std::string> meta;
    std::string want;
  };
  // In the chain case the first pair turns "$" into "€" and the second then finds "€" and makes it
  // "£", so the pairs run in list order on the result so far. An empty "from" matches the absent
  // prefix of "inner" and the 1 in "c", but not an existing "$".
  const std::vector<Case> cases = {
      {"currency formats only, nested ones too", R"({"currencySymbolReplacements": [{"from": "$", "to": "¥"}]})",
       meta,
       R"({"a":{"d":2.50,"formatType":"currency","prefix":"¥"},"b":[{"formatType":"NUMBER","prefix":"$"},)"
       R"({"formatType":"CURRENCY","inner":{"formatType":"Currency"},"prefix":"¥"}],"c":{"formatType":"CURRENCY",)"
       R"("prefix":1}})"},
      {"an empty from fills missing and non-text prefixes", R"({"currencySymbolReplacements": [{"from": "", "to": "€"}]})",
       meta,
       R"({"a":{"d":2.50,"formatType":"currency","prefix":"$"},"b":[{"formatType":"NUMBER","prefix":"$"},)"
       R"({"formatType":"CURRENCY","inner":{"formatType":"Currency","prefix":"€"},"prefix":"$"}],)"
       R"("c":{"formatType":"CURRENCY","prefix":"€"}})"},
      {"a chain applies as a chain",
       R"({"currencySymbolReplacements": [{"from": "$", "to": "€"}, {"from": "€", "to": "£"}]})",
       R"({"f":{"formatType":"CURRENCY","prefix":"$"}})", R"({"f":{"formatType":"CURRENCY","prefix":"£"}})"},
      {"no replacements, no meta needed", R"({"currencySymbolReplacements": []})", std::nullopt, "-"},
      {"no meta", R"({"currencySymbolReplacements": [{"from": "$", "to": "€"}]})", std::nullopt,
       "error: attached card c1 has no card.meta for currency symbol updates"},
      {"a meta that does not decode", R"({"currencySymbolReplacements": [{"from": "$", "to": "€"}]})",
       std::string("{"), "error: decode attached card meta: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = applied(&applyAttachedCurrencySymbols, c.record, c.meta);
    // For the broken meta only the start of the message is fixed; the parser's own words after it
    // are left open.
    if (c.want == "error: decode attached card meta: ") {
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test.
      EXPECT_EQ(got.rfind(c.want, 0), 0u) << got;
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

}  // namespace
}  // namespace tv::convert
