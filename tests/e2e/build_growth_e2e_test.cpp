// What a build holds as its cards grow: preview and pack of many cards on
// one wide dataset (each card's dataset info carrying every column, and a
// card's own calculated fields after them) hold little more than a few cards
// do, and a thousand cards on two thousand columns build within 512 MB, the
// package and .preview.json holding every card. Bar cards, and the kinds
// that hold chart cards of their own (custom charts, DuPont charts, drill
// paths, complex reports) or read their cards from stored bases (attached
// cards). Cards whose own texts are large hold one card's texts at a time,
// and the pictures of many image cards are packed one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zip.h>

#include "base/json/json.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"
#include "support/temp_dir.h"
#include "support/zip_probe.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;
using testsupport::TempDir;

// The page of a project, placing its `cards` cards one under another.
void writePlacingPage(const std::string& dir, const std::string& title, int cards) {
  FakeServer::writeFile(dir + "/page.js", "var page = createPage('" + title +
                                          "').setId('p0000000000000000000wide');\n"
                                          "for (var i = 0; i < " + std::to_string(cards) +
                                          "; i++) page.addFullWidthCard(i);\nregisterPage(page.build());\n");
}

// A project of `cards` bar cards on one dataset of `columns` columns of four
// members, and a page placing every card. With `calculated`, each card counts
// its column through a calculated field of its own.
void writeWideProject(const std::string& dir, int cards, int columns, bool calculated) {
  std::filesystem::create_directories(dir);
  std::string schema = "defineDataset('ds_wide', [\n";
  for (int i = 0; i < columns; ++i) {
    const std::string n = std::to_string(i);
    schema += (i ? ",\n" : "") + std::string("  {fdId: 'fd_") + n + "', name: 'name_" + n +
              "', fdType: 'STRING', alias: 'al_" + n + "'}";
  }
  FakeServer::writeFile(dir + "/schema.js", schema + "\n], {displayType: 'MYSQL'});\n");
  for (int i = 0; i < cards; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "w%023d", i);
    char file[32];
    std::snprintf(file, sizeof file, "/card_%04d.js", i);
    const std::string counted = "name_" + std::to_string((i + 1) % columns);
    const std::string metric = calculated ? "calcField('Count " + std::to_string(i) + "', 'COUNT([" + counted + "])')"
                                          : "f('" + counted + "', {aggrType: AggrType.COUNT})";
    FakeServer::writeFile(dir + file, "registerCard(createCard(ChartType.BASIC_BAR, 'Wide " + std::to_string(i) +
                                          "').setId('" + id + "').bindDataset('ds_wide')\n  .addRow(f('name_" +
                                          std::to_string(i % columns) + "')).addMetric(" + metric +
                                          ").build());\n");
  }
  writePlacingPage(dir, "Wide", cards);
}

struct Peaks {
  long long preview = 0;
  long long pack = 0;
};

Peaks buildPeaks(const TempDir& tmp, int cards, int columns, bool calculated = false) {
  const std::string dir =
      tmp.file(std::string(calculated ? "c" : "p") + std::to_string(cards) + "_" + std::to_string(columns));
  writeWideProject(dir, cards, columns, calculated);
  const std::vector<std::string> env = {"TMPDIR=" + tmp.path(), "TARNCTL_CONFIG_DIR=" + tmp.file("config")};
  const std::string zip = dir + ".zip";
  PeakRun preview = runMeasured({"preview", dir}, env);
  PeakRun pack = runMeasured({"pack", dir, "-o", zip}, env);
  EXPECT_EQ(preview.exitCode, 0) << cards << " cards on " << columns << " columns";
  EXPECT_EQ(pack.exitCode, 0) << cards << " cards on " << columns << " columns";
  // Every card is in .preview.json and, with the page, in the package's
  // descriptor (read back for the smaller projects).
  Result<json::Value> written = json::parse(FakeServer::readFile(dir + "/.preview.json"));
  EXPECT_TRUE(written.ok() && written->get("cards")->asArray().size() == size_t(cards));
  if (columns <= 500) {
    const std::vector<testsupport::LibzipEntry> entries = testsupport::readZipWithLibzip(FakeServer::readFile(zip));
    EXPECT_EQ(entries.size(), 2u);
    if (entries.size() == 2) {
      Result<json::Value> descriptor = json::parse(entries[1].content);
      EXPECT_TRUE(descriptor.ok() && descriptor->asArray().size() == size_t(cards) + 1);
    }
  }
  return {std::max(preview.peakBytes, preview.treePeakBytes), std::max(pack.peakBytes, pack.treePeakBytes)};
}

void expectLittleGrowthAndWideWithinBound(bool calculated) {
  TempDir tmp;
  const Peaks few = buildPeaks(tmp, 100, 500, calculated);
  const Peaks many = buildPeaks(tmp, 1000, 500, calculated);
  EXPECT_LE(many.preview - few.preview, 96LL << 20)
      << "preview: " << (few.preview >> 20) << " MiB at 100 cards, " << (many.preview >> 20) << " MiB at 1000";
  EXPECT_LE(many.pack - few.pack, 96LL << 20)
      << "pack: " << (few.pack >> 20) << " MiB at 100 cards, " << (many.pack >> 20) << " MiB at 1000";
  const Peaks wide = buildPeaks(tmp, 1000, 2000, calculated);
  EXPECT_LT(wide.preview, 512LL * 1000 * 1000) << "preview peaked at " << (wide.preview >> 20) << " MiB";
  EXPECT_LT(wide.pack, 512LL * 1000 * 1000) << "pack peaked at " << (wide.pack >> 20) << " MiB";
}

TEST(BuildGrowthE2E, ManyCardsOnAWideDatasetHoldLittleMoreThanAFew) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  expectLittleGrowthAndWideWithinBound(false);
}

TEST(BuildGrowthE2E, CardsWithCalculatedFieldsOfTheirOwnHoldLittleMoreThanAFew) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  expectLittleGrowthAndWideWithinBound(true);
}

// The kinds whose cards hold chart cards of their own, or read their cards
// from stored bases.
enum class Holder { CustomChart, DuPont, Drill, Report, Attached };

struct HolderKind {
  Holder holder;
  const char* name;
  int payloadsPerCard;  // the payloads one registration makes
};

const HolderKind kHolderKinds[] = {
    {Holder::CustomChart, "custom charts", 2}, {Holder::DuPont, "DuPont charts", 3},
    {Holder::Drill, "drill paths", 2},         {Holder::Report, "complex reports", 2},
    {Holder::Attached, "attached cards", 1},
};

std::string resourceID(char first, int i) {
  char id[32];
  std::snprintf(id, sizeof id, "%c%023d", first, i);
  return id;
}

// A chart card on column `column`, counted by the next.
std::string wideCard(const std::string& type, const std::string& name, const std::string& id, int column,
                     int columns, bool withRow = true) {
  return "createCard(ChartType." + type + ", '" + name + "').setId('" + id + "').bindDataset('ds_wide')" +
         (withRow ? ".addRow(f('name_" + std::to_string(column % columns) + "'))" : std::string()) +
         ".addMetric(f('name_" + std::to_string((column + 1) % columns) + "', {aggrType: AggrType.COUNT}))";
}

// A project of `cards` registrations of one holder kind on the wide dataset
// of writeWideProject, and a page placing every one. Attached cards read
// bases that store the dataset's every column, as a checkout writes them.
void writeHolderProject(const std::string& dir, Holder holder, int cards, int columns) {
  writeWideProject(dir, 0, columns, false);
  std::string storedInfo;
  if (holder == Holder::Attached) {
    json::Array list;
    for (int i = 0; i < columns; ++i) {
      const std::string n = std::to_string(i);
      json::Object column;
      column.set("fdId", "fd_" + n);
      column.set("name", "name_" + n);
      column.set("fdType", "STRING");
      column.set("alias", "al_" + n);
      list.push_back(json::Value(std::move(column)));
    }
    json::Object info;
    info.set("columns", json::Value(std::move(list)));
    storedInfo = json::write(json::Value(std::move(info)));
  }
  for (int i = 0; i < cards; ++i) {
    const std::string n = std::to_string(i);
    std::string script;
    switch (holder) {
      case Holder::CustomChart:
        script = "registerCustomChart(createCustomChart('Custom " + n + "').setId('" + resourceID('u', i) +
                 "').addDataView(" + wideCard("DATA_GRID", "View " + n, resourceID('v', i), i, columns) +
                 ").setContent('<div></div>', '', 'render();').build());\n";
        break;
      case Holder::DuPont:
        script = "registerDuPontChart(createDuPontChart('DuPont " + n + "').setId('" + resourceID('d', i) +
                 "').setRoot(" + wideCard("KPI_CARD", "Root " + n, resourceID('r', i), i, columns, false) +
                 ").addChild('" + resourceID('r', i) + "', " +
                 wideCard("KPI_CARD", "Child " + n, resourceID('k', i), i + 1, columns, false) + ").build());\n";
        break;
      case Holder::Drill:
        script = "registerCard(" + wideCard("BASIC_BAR", "Wide " + n, resourceID('w', i), i, columns) +
                 ".build());\nregisterDrillPath(" + n + ", [" +
                 wideCard("BASIC_BAR", "Drill " + n, resourceID('x', i), i + 1, columns) + ".build()]);\n";
        break;
      case Holder::Report:
        script = "registerComplexReportPro(createComplexReportPro('Report " + n + "').setId('" + resourceID('q', i) +
                 "').addDataView('v', " + wideCard("DATA_GRID", "View " + n, resourceID('y', i), i, columns) +
                 ").setWorkbook(createReportWorkbook().addSheet('S', function (sheet) {\n"
                 "  sheet.bindDimension('A2', reportField('v', 'al_" + std::to_string(i % columns) +
                 "')); })).build());\n";
        break;
      case Holder::Attached: {
        const std::string id = resourceID('a', i);
        const std::string base = ".tarnvue/base/cards/" + id + ".json";
        json::Object stored;
        stored.set("cdId", id);
        stored.set("name", "Stored " + n);
        stored.set("cdType", 0);
        stored.set("chartType", 4);
        stored.set("dsId", "ds_wide");
        stored.set("meta", R"({"chartMain":{}})");
        stored.set("dsInfo", storedInfo);
        std::filesystem::create_directories(dir + "/.tarnvue/base/cards");
        FakeServer::writeFile(dir + "/" + base, json::write(json::Value(stored)));
        script = "registerCard(attachCard('" + id + "', '" + base + "').build());\n";
        break;
      }
    }
    char file[32];
    std::snprintf(file, sizeof file, "/card_%04d.js", i);
    FakeServer::writeFile(dir + file, script);
  }
  writePlacingPage(dir, "Wide", cards);
}

// The card payloads written into a .preview.json, counted as it is read.
size_t previewCardPayloads(const std::string& path) {
  const std::string mark = "\"payLoadType\": \"CardPayload\"";
  std::ifstream in(path, std::ios::binary);
  std::string carried, chunk(size_t(1) << 20, '\0');
  size_t count = 0;
  while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0) {
    std::string text = carried + chunk.substr(0, size_t(in.gcount()));
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + mark.size())) ++count;
    carried = text.size() >= mark.size() ? text.substr(text.size() - mark.size() + 1) : text;
  }
  return count;
}

Peaks holderPeaks(const TempDir& tmp, const HolderKind& kind, int cards, int columns) {
  const std::string dir = tmp.file("h" + std::to_string(int(kind.holder)) + "_" + std::to_string(cards));
  writeHolderProject(dir, kind.holder, cards, columns);
  const std::vector<std::string> env = {"TMPDIR=" + tmp.path(), "TARNCTL_CONFIG_DIR=" + tmp.file("config")};
  PeakRun preview = runMeasured({"preview", dir}, env);
  EXPECT_EQ(preview.exitCode, 0) << cards << " " << kind.name;
  EXPECT_EQ(previewCardPayloads(dir + "/.preview.json"), size_t(cards * kind.payloadsPerCard)) << kind.name;
  std::filesystem::remove(dir + "/.preview.json");
  PeakRun pack = runMeasured({"pack", dir, "-o", dir + ".zip"}, env);
  EXPECT_EQ(pack.exitCode, 0) << cards << " " << kind.name;
  std::filesystem::remove(dir + ".zip");
  return {std::max(preview.peakBytes, preview.treePeakBytes), std::max(pack.peakBytes, pack.treePeakBytes)};
}

// Each of these once held its own copy of the dataset's every column for
// each chart card it holds or reads: a thousand of them on two thousand
// columns took a gigabyte or more.
TEST(BuildGrowthE2E, CardsThatHoldChartCardsOrReadTheirBasesHoldLittleMoreThanAFew) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  for (const HolderKind& kind : kHolderKinds) {
    SCOPED_TRACE(kind.name);
    TempDir tmp;
    const Peaks few = holderPeaks(tmp, kind, 100, 2000);
    const Peaks many = holderPeaks(tmp, kind, 1000, 2000);
    EXPECT_LE(many.preview - few.preview, 96LL << 20)
        << "preview: " << (few.preview >> 20) << " MiB at 100, " << (many.preview >> 20) << " MiB at 1000";
    EXPECT_LE(many.pack - few.pack, 96LL << 20)
        << "pack: " << (few.pack >> 20) << " MiB at 100, " << (many.pack >> 20) << " MiB at 1000";
    EXPECT_LT(many.preview, 512LL * 1000 * 1000) << "preview peaked at " << (many.preview >> 20) << " MiB";
    EXPECT_LT(many.pack, 512LL * 1000 * 1000) << "pack peaked at " << (many.pack >> 20) << " MiB";
  }
}

// A project of `cards` custom charts on no dataset, each loading its content
// from one folder: a script of about 330 KB that every chart's meta carries.
void writeContentProject(const std::string& dir, int cards) {
  std::filesystem::create_directories(dir + "/charts");
  std::string script;
  uint32_t x = 2026;
  for (int k = 0; k < 15000; ++k) {
    x = x * 1103515245u + 12345u;
    script += "var v" + std::to_string(k) + " = " + std::to_string(x % 1000000000u) + ";\n";
  }
  FakeServer::writeFile(dir + "/charts/lib.js", script);
  FakeServer::writeFile(dir + "/charts/lib.html", "<div id=\"c\"></div>");
  FakeServer::writeFile(dir + "/charts/lib.css", "#c {height: 100%;}");
  for (int i = 0; i < cards; ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "/card_%04d.js", i);
    FakeServer::writeFile(dir + file, "registerCustomChart(createCustomChart('Content " + std::to_string(i) +
                                          "').setId('" + resourceID('u', i) + "').loadContent('charts/lib').build());\n");
  }
  writePlacingPage(dir, "Content", cards);
}

// Cards whose own texts are large are put away as each is converted and
// read back one at a time: before, a build held every chart's meta, the
// script and all, to its end (400 such charts took some 150 MiB more than 40).
TEST(BuildGrowthE2E, CardsOfLargeTextsOfTheirOwnHoldOneCardsTextsAtATime) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  TempDir tmp;
  const std::vector<std::string> env = {"TMPDIR=" + tmp.path(), "TARNCTL_CONFIG_DIR=" + tmp.file("config")};
  Peaks peaks[2];
  const int counts[2] = {40, 400};
  for (int k = 0; k < 2; ++k) {
    const std::string dir = tmp.file("content" + std::to_string(counts[k]));
    writeContentProject(dir, counts[k]);
    PeakRun preview = runMeasured({"preview", dir}, env);
    EXPECT_EQ(preview.exitCode, 0) << counts[k];
    EXPECT_EQ(previewCardPayloads(dir + "/.preview.json"), size_t(counts[k]));
    PeakRun pack = runMeasured({"pack", dir, "-o", dir + ".zip"}, env);
    EXPECT_EQ(pack.exitCode, 0) << counts[k];
    if (k == 0) {  // the package carries each chart's script
      const std::vector<testsupport::LibzipEntry> entries =
          testsupport::readZipWithLibzip(FakeServer::readFile(dir + ".zip"));
      ASSERT_EQ(entries.size(), 2u);
      size_t scripts = 0;
      for (size_t at = entries[1].content.find("var v14999 = "); at != std::string::npos;
           at = entries[1].content.find("var v14999 = ", at + 1)) {
        ++scripts;
      }
      EXPECT_EQ(scripts, size_t(counts[k]));
    }
    std::filesystem::remove(dir + ".zip");
    peaks[k] = {std::max(preview.peakBytes, preview.treePeakBytes), std::max(pack.peakBytes, pack.treePeakBytes)};
  }
  EXPECT_LE(peaks[1].preview - peaks[0].preview, 32LL << 20)
      << "preview: " << (peaks[0].preview >> 20) << " MiB at 40, " << (peaks[1].preview >> 20) << " MiB at 400";
  EXPECT_LE(peaks[1].pack - peaks[0].pack, 32LL << 20)
      << "pack: " << (peaks[0].pack >> 20) << " MiB at 40, " << (peaks[1].pack >> 20) << " MiB at 400";
}

// A project of `cards` image cards, each showing a local picture of its own
// of `bytes` bytes (links to one file, so that the disk holds it once).
void writeImageProject(const std::string& dir, int cards, size_t bytes) {
  std::filesystem::create_directories(dir + "/images");
  // A PNG signature and header, then bytes the picture's reader skips.
  std::string picture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0\x90\x91h6", 33);
  uint32_t x = 2026;
  while (picture.size() < bytes) {
    x = x * 1103515245u + 12345u;
    picture.push_back(char((x >> 16) & 0xff));
  }
  FakeServer::writeFile(dir + "/picture.png", picture);
  for (int i = 0; i < cards; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "images/p%04d.png", i);
    std::filesystem::create_hard_link(dir + "/picture.png", dir + "/" + name);
    char file[32];
    std::snprintf(file, sizeof file, "/card_%04d.js", i);
    FakeServer::writeFile(dir + file, "registerImageCard(createImageCard('Picture " + std::to_string(i) + "').setId('" +
                                          resourceID('i', i) + "').setLocalImage('" + name + "').build());\n");
  }
  writePlacingPage(dir, "Pictures", cards);
}

// The pictures a package carries are read as its archive is written, one at
// a time: before, pack held every one of them until the archive was done.
TEST(BuildGrowthE2E, ThePicturesOfManyImageCardsArePackedOneAtATime) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  TempDir tmp;
  const std::vector<std::string> env = {"TMPDIR=" + tmp.path(), "TARNCTL_CONFIG_DIR=" + tmp.file("config")};
  const size_t picture = size_t(4) << 20;
  long long peaks[2] = {0, 0};
  const int counts[2] = {20, 200};
  for (int k = 0; k < 2; ++k) {
    const std::string dir = tmp.file("images" + std::to_string(counts[k]));
    writeImageProject(dir, counts[k], picture);
    const std::string zip = dir + ".zip";
    PeakRun pack = runMeasured({"pack", dir, "-o", zip}, env);
    EXPECT_EQ(pack.exitCode, 0) << counts[k] << " image cards";
    peaks[k] = std::max(pack.peakBytes, pack.treePeakBytes);
    // Every picture is in the package, which holds more than all of them
    // (they barely compress).
    int errorCode = 0;
    zip_t* archive = zip_open(zip.c_str(), ZIP_RDONLY, &errorCode);
    ASSERT_NE(archive, nullptr) << zip;
    EXPECT_EQ(zip_get_num_entries(archive, 0), counts[k] + 2);
    zip_close(archive);
    EXPECT_GT(std::filesystem::file_size(zip), counts[k] * picture);
    std::filesystem::remove(zip);
  }
  EXPECT_LE(peaks[1] - peaks[0], 96LL << 20)
      << "pack: " << (peaks[0] >> 20) << " MiB at 20 image cards, " << (peaks[1] >> 20) << " MiB at 200";
  EXPECT_LT(peaks[1], 512LL * 1000 * 1000) << "pack peaked at " << (peaks[1] >> 20) << " MiB";
}

}  // namespace
}  // namespace tv::e2e
