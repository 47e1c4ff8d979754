// Tests of the custom-chart content export of a checkout: which cards are
// exported, the literals that move into asset files and those that stay,
// the files written (and the stale ones removed), the reproduction check
// that keeps assets only when the build puts the stored content back, and
// the card script that loads the content.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "checkout/custom_chart.h"
#include "convert/card/asset_placeholders.h"
#include "support/temp_dir.h"

namespace tv::checkout {
namespace {

namespace stdfs = std::filesystem;

// A PNG header followed by filler: `size` bytes.
std::string pngBytes(size_t size) {
  std::string b("\x89PNG\r\n\x1a\n", 8);
  for (size_t i = 0; b.size() < size; ++i) b += static_cast<char>(i * 7 + 3);
  return b;
}

std::string jsonLiteral(const std::string& text) { return json::quoteString(text, true); }

// A long text literal: "abc..." of `bytes` bytes, quotes included.
std::string longLiteral(size_t bytes, char fill = 'x') { return "\"" + std::string(bytes - 2, fill) + "\""; }

std::string read(const std::string& path) {
  auto r = files::readFile(path);
  return r.ok() ? *r : "<missing>";
}

TEST(CustomChartTest, CustomCardTypes) {
  struct Case {
    const char* json;
    bool custom;
  };
  for (const Case& c : std::vector<Case>{{"10", true},       {"10.9", true},        {"-10", false},
                                         {"11", false},      {"\"CUSTOM\"", true}, {"\" custom\\n\"", true},
                                         {"\"Custom\"", true}, {"\"cuſtom\"", true}, {"\"CUSTOM1\"", false},
                                         {"null", false},    {"true", false},       {"[10]", false}}) {
    auto v = json::parse(c.json);
    ASSERT_TRUE(v.ok()) << c.json;
    EXPECT_EQ(isCheckoutCustomCdType(&*v), c.custom) << c.json;
  }
  EXPECT_FALSE(isCheckoutCustomCdType(nullptr));
}

TEST(CustomChartTest, WhichCardsAreExported) {
  auto decode = [](const std::string& answer) { return decodeCheckoutCustomChart(answer); };
  const std::string content = R"("content":{"subType":"SDK","script":"s","html":"","css":"c"})";

  auto wrapped = decode(R"({"result":"ok","response":{"cdId":"c1","name":"N","cdType":10,)" + content + "}}");
  ASSERT_TRUE(wrapped.ok() && wrapped->has_value());
  EXPECT_EQ((*wrapped)->CdID, "c1");
  EXPECT_EQ((*wrapped)->Name, "N");
  EXPECT_EQ((*wrapped)->Script, "s");
  EXPECT_EQ((*wrapped)->CSS, "c");
  auto bare = decode(R"({"cdId":"c1","cdType":" custom ","content":{"subType":"ECHARTS_LITE","html":"h"}})");
  ASSERT_TRUE(bare.ok() && bare->has_value());
  EXPECT_EQ((*bare)->HTML, "h");

  for (const std::string& refused : std::vector<std::string>{
           R"({"response":{"cdId":"c1","cdType":11,)" + content + "}}",
           R"({"response":{"cdId":"c1","cdType":10,"content":{"subType":"sdk","script":"s"}}})",
           R"({"response":{"cdId":"c1","cdType":10,"content":{"subType":"PLUGIN","script":"s"}}})",
           R"({"response":{"cdId":"c1","cdType":10,"content":{"subType":"SDK","script":"","html":""}}})",
           R"({"response":{"cdId":"..","cdType":10,)" + content + "}}",
           R"({"response":{"cdId":"a/b","cdType":10,)" + content + "}}",
           R"({"response":{"cdId":"a\\b","cdType":10,)" + content + "}}",
           R"({"response":{"cdId":"a\u0000b","cdType":10,)" + content + "}}",
           R"({"response":{"cdId":"","cdType":10,)" + content + "}}",
           R"({"response":{"cdId":5,"cdType":10,)" + content + "}}",
           R"({"response":{"cdId":"c1","cdType":10,"content":[]}})",
           R"({"response":{"cdId":"c1","cdType":10,"content":{"subType":"SDK","script":1}}})",
           R"({"response":"text"})",
       }) {
    auto r = decode(refused);
    ASSERT_TRUE(r.ok()) << refused << ": " << r.error().message();
    EXPECT_FALSE(r->has_value()) << refused;
  }
  EXPECT_FALSE(decode("not json").ok());
  EXPECT_FALSE(decode("[1]").ok());
}

TEST(CustomChartTest, ImageTypes) {
  EXPECT_EQ(sniffCheckoutImageExt(std::string("\x89PNG", 4)), ".png");
  EXPECT_EQ(sniffCheckoutImageExt(std::string("\x89PN", 3)), "");
  EXPECT_EQ(sniffCheckoutImageExt("\xFF\xD8\xFF"), ".jpg");
  EXPECT_EQ(sniffCheckoutImageExt("GIF89a"), ".gif");
  EXPECT_EQ(sniffCheckoutImageExt("GIF8"), "");
  EXPECT_EQ(sniffCheckoutImageExt("RIFF\x01\x02\x03\x04WEBP"), ".webp");
  EXPECT_EQ(sniffCheckoutImageExt("RIFF\x01\x02\x03\x04WAVE"), "");
  EXPECT_EQ(sniffCheckoutImageExt(""), "");
}

TEST(CustomChartTest, LiteralClassification) {
  int counter = 0;
  // 600 characters of base64 that decode to a PNG.
  const std::string png = pngBytes(450);
  const std::string pngText = base64::encode(png);
  ASSERT_EQ(pngText.size(), 600u);
  auto image = classifyCheckoutAssetLiteral(jsonLiteral(pngText), "c1_assets", counter);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->FileName, "asset_01.png");
  EXPECT_EQ(image->Data, png);
  EXPECT_EQ(image->Placeholder, "__asset_base64(\"./c1_assets/asset_01.png\")__");

  // Base64 of no known image, and base64 whose length is no multiple of 4, stay text.
  const std::string other = base64::encode(std::string(450, 'a'));
  auto text = classifyCheckoutAssetLiteral(jsonLiteral(other), "c1_assets", counter);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->FileName, "asset_02.txt");
  EXPECT_EQ(text->Data, other);
  EXPECT_EQ(text->Placeholder, "__asset_text(\"./c1_assets/asset_02.txt\")__");
  auto uneven = classifyCheckoutAssetLiteral(jsonLiteral(base64::encode(png) + "AAA"), "c1_assets", counter);
  ASSERT_TRUE(uneven.has_value());
  EXPECT_EQ(uneven->FileName, "asset_03.txt");

  // JSON inside a text literal; its decoded text is what the file holds.
  const std::string config = R"( {"levels":[1,2,3],"unit":"万元"})";
  auto jsonAsset = classifyCheckoutAssetLiteral(jsonLiteral(config), "c1_assets", counter);
  ASSERT_TRUE(jsonAsset.has_value());
  EXPECT_EQ(jsonAsset->FileName, "asset_04.json");
  EXPECT_EQ(jsonAsset->Data, config);
  auto notJSON = classifyCheckoutAssetLiteral(jsonLiteral("[1, 2"), "c1_assets", counter);
  EXPECT_EQ(notJSON->FileName, "asset_05.txt");

  // Not in the form the build writes back: stays inline, the counter unmoved.
  EXPECT_FALSE(classifyCheckoutAssetLiteral("\"a<b\"", "c1_assets", counter).has_value());
  EXPECT_FALSE(classifyCheckoutAssetLiteral("\"a\\/b\"", "c1_assets", counter).has_value());
  EXPECT_FALSE(classifyCheckoutAssetLiteral("\"\\u0041\"", "c1_assets", counter).has_value());
  EXPECT_FALSE(classifyCheckoutAssetLiteral("\"a\nb\"", "c1_assets", counter).has_value());
  EXPECT_EQ(counter, 5);

  counter = 99;
  EXPECT_EQ(classifyCheckoutAssetLiteral(jsonLiteral("x"), "d", counter)->FileName, "asset_100.txt");
}

TEST(CustomChartTest, WhichLiteralsAreExtracted) {
  int counter = 0;
  std::vector<checkoutExtractedAsset> assets;
  // A content under 2048 bytes stays as it is, even as one long literal.
  const std::string short2047 = longLiteral(2047);
  EXPECT_EQ(extractCheckoutContentAssets(short2047, "d", counter, assets), short2047);
  EXPECT_TRUE(assets.empty());

  // In a longer content a literal of 2048 bytes is taken, one of 2047 not;
  // single-quoted literals never; an escaped quote does not end a literal.
  const std::string kept = longLiteral(2047, 'k');
  const std::string taken = "\"" + std::string(2040, 'y') + "\\\"tail\"";
  ASSERT_EQ(taken.size(), 2048u);
  const std::string single = "'" + std::string(3000, 's') + "'";
  const std::string script = "var a = " + kept + ";\nvar b = " + taken + ";\nvar c = " + single + ";\n";
  const std::string out = extractCheckoutContentAssets(script, "d", counter, assets);
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets[0].Data, std::string(2040, 'y') + "\"tail");
  EXPECT_EQ(out, "var a = " + kept + ";\nvar b = __asset_text(\"./d/asset_01.txt\")__;\nvar c = " + single + ";\n");

  // A short literal's closing quote opens the next one: the text between
  // two short literals is taken for a literal when it is long enough.
  assets.clear();
  counter = 0;
  const std::string between = "\"a\" + " + std::string(2100, 'z') + " + \"b\"";
  const std::string shifted = extractCheckoutContentAssets(between, "d", counter, assets);
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(shifted, "\"a__asset_text(\"./d/asset_01.txt\")__b\"");
}

class ContentExport : public ::testing::Test {
 protected:
  std::string charts(const std::string& rel) const { return dir_.file("charts/" + rel); }
  testsupport::TempDir dir_;
};

TEST_F(ContentExport, ImageAndLongScriptRebuildUnchanged) {
  const std::string logo = base64::encode(pngBytes(1600));
  std::string config = "{\"levels\":[";
  for (int i = 0; i < 400; ++i) config += (i ? "," : "") + std::to_string(i * 100);
  config += "]}";
  checkoutCustomChart chart;
  chart.CdID = "c1";
  chart.Name = "Gauge";
  chart.SubType = "SDK";
  chart.Script = "var logo = \"data:image/png;base64,\" + " + jsonLiteral(logo) + ";\nvar cfg = JSON.parse(" +
                 jsonLiteral(config) + ");\nvar s = " + longLiteral(2500, 'q') + ";\n";
  chart.HTML = "<div title=" + longLiteral(2100, 'h') + "></div>";
  chart.CSS = ".g{}";

  // What an earlier checkout left: stale assets go, other charts stay.
  ASSERT_FALSE(files::makeDirAll(charts("c1_assets")));
  ASSERT_FALSE(files::writeFile(charts("c1_assets/asset_09.txt"), "old"));
  ASSERT_FALSE(files::writeFile(charts("c2.js"), "other chart"));

  auto files = writeCheckoutCustomChartContent(dir_.path(), chart);
  ASSERT_TRUE(files.ok()) << files.error().message();
  EXPECT_EQ(files->ContentBase, "charts/c1");
  EXPECT_EQ(files->AssetPaths, (std::vector<std::string>{"charts/c1_assets/asset_01.png",
                                                         "charts/c1_assets/asset_02.json",
                                                         "charts/c1_assets/asset_03.txt",
                                                         "charts/c1_assets/asset_04.txt"}));
  EXPECT_EQ(read(charts("c1_assets/asset_01.png")), pngBytes(1600));
  EXPECT_EQ(read(charts("c1_assets/asset_02.json")), config);
  EXPECT_EQ(read(charts("c1_assets/asset_04.txt")), std::string(2098, 'h'));
  EXPECT_FALSE(files::fileExists(charts("c1_assets/asset_09.txt")));
  EXPECT_EQ(read(charts("c2.js")), "other chart");
  EXPECT_EQ(read(charts("c1.js")),
            "var logo = \"data:image/png;base64,\" + __asset_base64(\"./c1_assets/asset_01.png\")__;\n"
            "var cfg = JSON.parse(__asset_text(\"./c1_assets/asset_02.json\")__);\n"
            "var s = __asset_text(\"./c1_assets/asset_03.txt\")__;\n");
  EXPECT_EQ(read(charts("c1.html")), "<div title=__asset_text(\"./c1_assets/asset_04.txt\")__></div>");
  EXPECT_EQ(read(charts("c1.css")), ".g{}");

  // What the build makes of the files is the stored content.
  for (const auto& [file, stored] : {std::pair<std::string, std::string>{"c1.js", chart.Script}, {"c1.html", chart.HTML}}) {
    auto back = convert::replaceAssetPlaceholders(read(charts(file)), dir_.file("charts"));
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, stored) << file;
  }
}

TEST_F(ContentExport, EmptyPartsAndStaleFiles) {
  ASSERT_FALSE(files::makeDirAll(dir_.file("charts")));
  ASSERT_FALSE(files::writeFile(charts("c1.css"), "old css"));
  ASSERT_FALSE(files::writeFile(charts("c1.html"), "old html"));
  checkoutCustomChart chart{"c1", "N", "SDK", "", "<p>hi</p>", ""};
  auto files = writeCheckoutCustomChartContent(dir_.path(), chart);
  ASSERT_TRUE(files.ok()) << files.error().message();
  EXPECT_TRUE(files->AssetPaths.empty());
  EXPECT_EQ(read(charts("c1.js")), "");
  EXPECT_EQ(read(charts("c1.html")), "<p>hi</p>");
  EXPECT_FALSE(files::fileExists(charts("c1.css")));
  EXPECT_FALSE(files::fileExists(charts("c1_assets")));

  chart.HTML = "";
  chart.Script = "s";
  ASSERT_TRUE(writeCheckoutCustomChartContent(dir_.path(), chart).ok());
  EXPECT_FALSE(files::fileExists(charts("c1.html")));
}

// Stored content that holds placeholder-shaped text does not come back byte
// for byte from a build that loads it from files (the placeholder is
// replaced by a file under charts/, or refused when there is none): the
// chart is not exported at all, with or without a literal to extract, and
// keeps its stored content; the check covers the script, the HTML and the CSS.
TEST_F(ContentExport, StoredPlaceholderTextIsNotExported) {
  ASSERT_FALSE(files::makeDirAll(dir_.file("charts")));
  ASSERT_FALSE(files::writeFile(charts("existing.txt"), "file text"));
  const std::string placeholder = "var a = __asset_text(\"./existing.txt\")__;\n";
  const std::string missing = "var a = __asset_base64(\"./nowhere.png\")__;\n";
  struct Case {
    const char* what;
    checkoutCustomChart chart;
  };
  const std::vector<Case> cases = {
      {"script with a literal to extract", {"c1", "N", "SDK", placeholder + "var b = " + longLiteral(2200) + ";\n", "", ""}},
      {"script without a literal", {"c1", "N", "SDK", placeholder, "", ""}},
      {"unresolvable placeholder", {"c1", "N", "SDK", missing, "", ""}},
      {"html", {"c1", "N", "SDK", "s", "<p>" + placeholder + "</p>", ""}},
      {"css", {"c1", "N", "SDK", "s", "", "a{}" + placeholder}},
  };
  for (const Case& c : cases) {
    auto files = writeCheckoutCustomChartContent(dir_.path(), c.chart);
    ASSERT_TRUE(files.ok()) << c.what << ": " << files.error().message();
    EXPECT_FALSE(files->Exported) << c.what;
    EXPECT_TRUE(files->AssetPaths.empty()) << c.what;
    EXPECT_FALSE(files::fileExists(charts("c1_assets"))) << c.what;
    EXPECT_FALSE(files::fileExists(charts("c1.js"))) << c.what;
  }
  // A file of the user's under charts/ stays as it was.
  EXPECT_EQ(read(charts("existing.txt")), "file text");

  // Content without placeholder-shaped text is exported.
  checkoutCustomChart plain{"c1", "N", "SDK", "var a = '__asset_text';\n", "", ""};
  auto files = writeCheckoutCustomChartContent(dir_.path(), plain);
  ASSERT_TRUE(files.ok());
  EXPECT_TRUE(files->Exported);
  EXPECT_EQ(read(charts("c1.js")), plain.Script);
}

TEST_F(ContentExport, WriteFailuresNameTheStep) {
  ASSERT_FALSE(files::writeFile(dir_.file("charts"), "a file where the directory goes"));
  checkoutCustomChart chart{"c1", "N", "SDK", "s", "", ""};
  auto r = writeCheckoutCustomChartContent(dir_.path(), chart);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message().rfind("create charts dir: ", 0), 0u) << r.error().message();

  stdfs::remove(dir_.file("charts"));
  ASSERT_FALSE(files::makeDirAll(charts("c1.js")));
  ASSERT_FALSE(files::writeFile(charts("c1.js/inside"), "x"));
  r = writeCheckoutCustomChartContent(dir_.path(), chart);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message().rfind("write c1.js: ", 0), 0u) << r.error().message();
}

TEST(CustomChartTest, CardScript) {
  EXPECT_EQ(renderAttachedCustomChartJS("c1", "仪表\n盘", ".tarnvue/base/cards/c1.json", "charts/c1",
                                        {"charts/c1_assets/asset_01.png", "charts/c1_assets/asset_02.txt"}),
            "// 仪表 盘\n"
            "// 自定义图表内容已反编译到 charts/c1.js（.html/.css 同名文件存在时一并生效）；\n"
            "// 直接编辑这些文件即可修改图表，pack/publish 会自动回填进卡片。\n"
            "// 内嵌资源已抽取为可替换文件（脚本中以 __asset_text/__asset_base64 占位符引用）：\n"
            "//   charts/c1_assets/asset_01.png\n"
            "//   charts/c1_assets/asset_02.txt\n"
            "var card = attachCard(\"c1\", \".tarnvue/base/cards/c1.json\")\n"
            "    .loadContent(\"charts/c1\");\n"
            "\n"
            "registerCard(card.build());\n");
  EXPECT_EQ(renderAttachedCustomChartJS("c1", "", "b.json", "charts/c1", {}),
            "// \n"
            "// 自定义图表内容已反编译到 charts/c1.js（.html/.css 同名文件存在时一并生效）；\n"
            "// 直接编辑这些文件即可修改图表，pack/publish 会自动回填进卡片。\n"
            "var card = attachCard(\"c1\", \"b.json\")\n"
            "    .loadContent(\"charts/c1\");\n"
            "\n"
            "registerCard(card.build());\n");
}

}  // namespace
}  // namespace tv::checkout
