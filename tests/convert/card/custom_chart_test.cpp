// The custom-chart converter: a chart with content files, assets and two
// data views against its payload fixture byte for byte; where content
// files are read from and what is refused (names and links that leave the
// script directory, files that are not regular); the data-view children.
#include "convert/card/custom_chart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "convert/card/json_fixture.h"
#include "support/temp_dir.h"
#include "base/files/fsutil.h"
#include "base/json/json_helpers.h"

namespace tv::convert {
namespace {

using testing::FixedClock;
using testing::parsed;
using testsupport::TempDir;

struct Input {
  runtime::CustomChartResult chart;
  SchemaMap schemas;
};

Input inputOf(const json::Value& doc) {
  Input in;
  if (const json::Value* schema = doc.get("schema")) {
    auto s = testing::schemaOf(*schema);
    in.schemas[s->DsID] = s;
  }
  in.chart = testing::decoded<runtime::CustomChartResult>(*doc.get("card"));
  return in;
}

TEST(CustomChartPayload, FixtureByteForByte) {
  FixedClock clock;
  Input in = inputOf(parsed(testing::readFile(testing::fixturePath("custom_chart.card.json"))));
  // The content files lie in the run's script directory: region_map.css
  // and .js (with a text and a Base64 asset), no .html.
  Result<CustomChartPayloadResult> p = CustomChartResultToPayload(
      in.chart, in.chart.CardID, payload::PackagerConfig{}, in.schemas, testing::fixturePath("custom_chart_content"));
  ASSERT_TRUE(p.ok()) << p.error().message();
  testing::expectFixture("custom_chart.payload.json", testing::payloadList(*p));

  json::Value meta = parsed(p->ParentPayload.Card.Meta->str());
  EXPECT_EQ(json::stringMember(meta, "html"), "<p>inline</p>");
  EXPECT_EQ(json::stringMember(meta, "css"), "#map { height: 100%; }\n");
  EXPECT_EQ(json::stringMember(meta, "script"),
            "var shape = \"\\u003csvg viewBox=\\\"0 0 1 1\\\"\\u003e\\n  \\u003cpath d=\\\"M0 0\\\"/\\u003e\\n"
            "\\u003c/svg\\u003e\\n\";\nvar icon = \"data:image/png;base64,\" + \"iVBO\";\ndraw(shape, icon);\n");
  ASSERT_EQ(p->ChildPayloads.size(), 2u);
  EXPECT_EQ(p->ChildPayloads[0].Card.CdID, "c00000000000000000000004");
  EXPECT_EQ(p->ChildPayloads[1].Card.CdID, "child_u00000000000000000000001_1");
  for (const payload::CardPayload& child : p->ChildPayloads) {
    EXPECT_EQ(*child.Card.PID, "u00000000000000000000001");
    EXPECT_EQ(*child.Card.ChartType, 68);
  }
}

// A throw-away project: the script directory `proj` and, beside it, a
// folder `outside` with files a chart must never read.
class CustomChartFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(files::makeDirAll(proj()));
    ASSERT_FALSE(files::makeDirAll(outside()));
    write(outside() + "/secret.js", "stolen()");
    write(outside() + "/secret.html", "<p>stolen</p>");
  }
  std::string proj() const { return tmp_.path() + "/proj"; }
  std::string outside() const { return tmp_.path() + "/outside"; }
  static void write(const std::string& path, const std::string& text) {
    ASSERT_FALSE(files::makeDirAll(files::dirName(path)));
    ASSERT_FALSE(files::writeFile(path, text));
  }
  static void link(const std::string& target, const std::string& at) {
    ASSERT_FALSE(files::makeDirAll(files::dirName(at)));
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
  }
  // A chart that names its content files `base` (none when empty), with
  // inline html, css and script, and a directory of its own when given.
  static runtime::CustomChartResult chart(const std::string& base, const std::string& sourceDir = "",
                                          const std::string& script = "inline()") {
    json::Object o;
    o.set("type", "customChart");
    o.set("name", "cc");
    o.set("cardId", "u1");
    o.set("subType", "SDK");
    o.set("html", "<i>");
    o.set("css", "i{}");
    o.set("script", script);
    if (!base.empty()) o.set("contentBaseName", base);
    if (!sourceDir.empty()) o.set("sourceDir", sourceDir);
    return testing::decoded<runtime::CustomChartResult>(json::Value(std::move(o)));
  }
  Result<CustomChartPayloadResult> convert(runtime::CustomChartResult c) {
    return CustomChartResultToPayload(c, "u00000000000000000000001", {}, {}, proj());
  }
  // The html, css and script of the converted chart, or the error.
  std::string content(runtime::CustomChartResult c) {
    Result<CustomChartPayloadResult> p = convert(std::move(c));
    if (!p.ok()) return "error: " + p.error().message();
    json::Value meta = parsed(p->ParentPayload.Card.Meta->str());
    return json::stringMember(meta, "html") + " | " + json::stringMember(meta, "css") + " | " +
           json::stringMember(meta, "script");
  }

  TempDir tmp_;
};

TEST_F(CustomChartFiles, FilesReplaceTheInlineContent) {
  write(proj() + "/viz/chart.js", "fromFile()");
  // No .html or .css: the inline ones stay.
  EXPECT_EQ(content(chart("viz/chart")), "<i> | i{} | fromFile()");
  write(proj() + "/viz/chart.html", "<b>");
  write(proj() + "/viz/chart.css", "");
  EXPECT_EQ(content(chart("viz/chart")), "<b> |  | fromFile()");
  // A link that stays inside the project is followed.
  link(proj() + "/viz", proj() + "/alias");
  EXPECT_EQ(content(chart("alias/chart")), "<b> |  | fromFile()");
  // A subproject's own directory lies inside the project.
  write(proj() + "/sub/viz/chart.js", "sub()");
  EXPECT_EQ(content(chart("viz/chart", proj() + "/sub")), "<i> | i{} | sub()");
}

TEST_F(CustomChartFiles, ScriptFileIsRequired) {
  EXPECT_EQ(content(chart("viz/none")), "error: custom chart content file not found: " + proj() + "/viz/none.js");
  // Only regular files are read: a directory or a pipe in the file's place
  // is refused, and reading never waits on the pipe.
  ASSERT_FALSE(files::makeDirAll(proj() + "/dir.js"));
  EXPECT_EQ(content(chart("dir")), "error: custom chart content file not found: " + proj() + "/dir.js");
  ASSERT_EQ(::mkfifo((proj() + "/pipe.js").c_str(), 0644), 0);
  EXPECT_EQ(content(chart("pipe")), "error: custom chart content file not found: " + proj() + "/pipe.js");
  ASSERT_FALSE(files::makeDirAll(proj() + "/page.html"));
  write(proj() + "/page.js", "x()");
  EXPECT_EQ(content(chart("page")), "error: custom chart read content file " + proj() + "/page.html: read " +
                                        proj() + "/page.html: not a regular file");
}

TEST_F(CustomChartFiles, ContentOutsideTheScriptDirectoryIsRefused) {
  const std::string escapes = "error: custom chart content path escapes script directory: ";
  // By name: refused before any file is touched.
  EXPECT_EQ(content(chart("../outside/secret")), escapes + "../outside/secret");
  EXPECT_EQ(content(chart("viz/../../outside/secret")), escapes + "viz/../../outside/secret");
  // Through links: a linked file, a linked folder, a link out of a folder
  // that is itself inside.
  link(outside() + "/secret.js", proj() + "/file.js");
  EXPECT_EQ(content(chart("file")), escapes + "file");
  link(outside(), proj() + "/folder");
  EXPECT_EQ(content(chart("folder/secret")), escapes + "folder/secret");
  link(outside() + "/secret.html", proj() + "/mixed/chart.html");
  write(proj() + "/mixed/chart.js", "ok()");
  EXPECT_EQ(content(chart("mixed/chart")), escapes + "mixed/chart");
  // The script directory itself as base names sibling files of it.
  write(tmp_.path() + "/proj.js", "sibling()");
  EXPECT_EQ(content(chart(".")), escapes + ".");
  // A chart directory outside the project (a script that rewrote its
  // directory) is refused as well.
  EXPECT_EQ(content(chart("secret", outside())), escapes + "secret");
  link(outside(), proj() + "/out");
  EXPECT_EQ(content(chart("secret", proj() + "/out")), escapes + "secret");
}

TEST_F(CustomChartFiles, AssetsBesideTheContentFiles) {
  write(proj() + "/viz/chart.js", "f(__asset_text(\"data/a.txt\")__, __asset_base64(\"bin\")__)");
  write(proj() + "/viz/data/a.txt", "A\n");
  write(proj() + "/viz/bin", "abc");
  EXPECT_EQ(content(chart("viz/chart")), "<i> | i{} | f(\"A\\n\", \"YWJj\")");
  // Without content files the assets are taken from the script directory.
  write(proj() + "/top.txt", "T");
  EXPECT_EQ(content(chart("", "", "t(__asset_text(\"top.txt\")__)")), "<i> | i{} | t(\"T\")");
  EXPECT_EQ(content(chart("", "", "t(__asset_text(\"../outside/secret.js\")__)")),
            "error: custom chart cc script: unresolved asset placeholder(s) "
            "__asset_text(\"../outside/secret.js\")__: file missing, unreadable, or escapes the content directory " +
                proj());
}

// ---- data views -----------------------------------------------------------------------------

runtime::CustomChartResult withViews(const std::string& views) {
  return testing::decoded<runtime::CustomChartResult>(
      parsed(R"({"type":"customChart","name":"cc","cardId":"P","subType":"PLUGIN_LITE",)"
             R"("html":"","css":"","script":"","libs":[],"settings":{},"dataViews":)" +
             views + "}"));
}

TEST(CustomChartPayload, DataViews) {
  FixedClock clock;
  const std::string view = R"({"chartType":"PIE","name":"v","dsId":"","zones":{},"settings":{},"description":""})";
  runtime::CustomChartResult none = withViews("[]");
  Result<CustomChartPayloadResult> p = CustomChartResultToPayload(none, "P", {}, {}, "");
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_TRUE(p->ChildPayloads.empty());
  EXPECT_EQ(p->ParentPayload.Card.Meta->str(), R"({"css":"","html":"","libs":[],"script":"","subType":"PLUGIN_LITE"})");
  EXPECT_FALSE(p->ParentPayload.Card.Settings.hasValue());
  EXPECT_FALSE(p->ParentPayload.Card.ChartType.hasValue());
  EXPECT_EQ(p->ParentPayload.Card.CdType, 10);

  // A data view without ID at position 2 is named after its parent.
  runtime::CustomChartResult three = withViews("[" + view + "," + view + "," + view + "]");
  p = CustomChartResultToPayload(three, "P", {}, {}, "");
  ASSERT_TRUE(p.ok()) << p.error().message();
  ASSERT_EQ(p->ChildPayloads.size(), 3u);
  EXPECT_EQ(p->ChildPayloads[2].Card.CdID, "child_P_2");
  EXPECT_EQ(*p->ChildPayloads[2].Card.PID, "P");
  EXPECT_EQ(*p->ChildPayloads[2].Card.ChartType, 68);  // not PIE's 8

  // A failing data view stops the chart.
  runtime::CustomChartResult bad =
      withViews("[" + view + R"(,{"chartType":"NOPE","name":"w","zones":{},"settings":{}}])");
  p = CustomChartResultToPayload(bad, "P", {}, {}, "");
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().message(),
            R"(build child data view[1]: card "w": unsupported chartType "NOPE"; this tarnvue version cannot build )"
            "this card type");
}

}  // namespace
}  // namespace tv::convert
