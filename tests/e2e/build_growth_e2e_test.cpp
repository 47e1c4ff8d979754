// What a build holds as its cards grow: preview and pack of many bar cards on
// one wide dataset (each card's dataset info carrying every column, and a
// card's own calculated fields after them) hold little more than a few cards
// do, and a thousand cards on two thousand columns build within 512 MB, the
// package and .preview.json holding every card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"
#include "support/temp_dir.h"
#include "support/zip_probe.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;
using testsupport::TempDir;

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
  FakeServer::writeFile(dir + "/page.js", "var page = createPage('Wide').setId('p0000000000000000000wide');\n"
                                          "for (var i = 0; i < " + std::to_string(cards) +
                                          "; i++) page.addFullWidthCard(i);\nregisterPage(page.build());\n");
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

}  // namespace
}  // namespace tv::e2e
