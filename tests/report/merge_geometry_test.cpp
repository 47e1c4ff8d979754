// Merged-range geometry: the edge cases, and the sweep and the covered-cell
// flags against a brute-force count on random rectangles.
#include <gtest/gtest.h>

#include <random>

#include "report/merge_geometry.h"
#include "xlsx/cellref.h"

namespace tv::report {
namespace {

bool overlaps(const mergeRect& a, const mergeRect& b) {
  return a.C1 <= b.C2 && b.C1 <= a.C2 && a.R1 <= b.R2 && b.R1 <= a.R2;
}

TEST(MergeGeometryTest, OverlapCases) {
  EXPECT_EQ(findOverlappingMergePair({}).i, -1);
  EXPECT_EQ(findOverlappingMergePair({{1, 1, 2, 2}}).i, -1);
  mergeOverlap corner = findOverlappingMergePair({{1, 1, 2, 2}, {2, 2, 3, 3}});
  EXPECT_EQ(corner.description, "B2:C3 overlaps A1:B2");
  EXPECT_EQ(corner.i, 1);
  EXPECT_EQ(corner.j, 0);
  EXPECT_EQ(findOverlappingMergePair({{1, 1, 2, 2}, {3, 1, 4, 2}}).i, -1);  // side by side
  EXPECT_EQ(findOverlappingMergePair({{1, 1, 2, 2}, {1, 3, 2, 4}}).i, -1);  // one below the other
  EXPECT_NE(findOverlappingMergePair({{2, 2, 3, 3}, {2, 2, 3, 3}}).i, -1);  // identical
  // A2:E2 met after C1:C3 starts left of it: found by the count of first
  // columns, not by the probe of column A.
  mergeOverlap wide = findOverlappingMergePair({{3, 1, 3, 3}, {1, 2, 5, 2}});
  EXPECT_EQ(wide.description, "A2:E2 overlaps C1:C3");
  EXPECT_EQ(wide.i, 1);
  EXPECT_EQ(wide.j, 0);
}

TEST(MergeGeometryTest, InteriorFlags) {
  const std::vector<mergeRect> ranges = {{1, 1, 2, 2}, {4, 3, 4, 5}};
  const std::vector<std::string> refs = {"A1", "B1", "A2", "B2", "C1", "D3", "D4", "D5", "D6", "bad", "b2"};
  EXPECT_EQ(mergedInteriorFlags(ranges, refs),
            (std::vector<bool>{false, true, true, true, false, false, true, true, false, false, true}));
  EXPECT_EQ(mergedInteriorFlags({}, refs), std::vector<bool>(refs.size(), false));
  EXPECT_EQ(mergedInteriorFlags({{1, 1, 1, 1}}, {"A1"}), std::vector<bool>{false});
  // Overlapping ranges (a template the checks refuse later): A2 is the
  // top-left cell of A2:B3 but lies inside A1:A2.
  EXPECT_EQ(mergedInteriorFlags({{1, 1, 1, 2}, {1, 2, 2, 3}}, {"A1", "A2", "B2", "B3", "C3"}),
            (std::vector<bool>{false, true, true, true, false}));
}

TEST(MergeGeometryTest, ColumnSpans) {
  using S = std::vector<scanColSpan>;
  EXPECT_EQ(mergeColSpans(S{{3, 4}, {1, 2}}), (S{{1, 4}}));
  EXPECT_EQ(mergeColSpans(S{{1, 2}, {4, 5}}), (S{{1, 2}, {4, 5}}));
  EXPECT_EQ(mergeColSpans(S{{1, 5}, {2, 3}}), (S{{1, 5}}));
  EXPECT_EQ(mergeColSpans(S{{7, 9}}), (S{{7, 9}}));
  EXPECT_EQ(mergeColSpans(S{}), S{});
}

TEST(MergeGeometryTest, FenwickFirstInRange) {
  fenwick f;
  f.add(5, 1);
  f.add(9, 2);
  EXPECT_EQ(f.firstInRange(1, 16384), 5);
  EXPECT_EQ(f.firstInRange(6, 100), 9);
  EXPECT_EQ(f.firstInRange(10, 100), -1);
  EXPECT_EQ(f.firstInRange(9, 5), -1);
  EXPECT_EQ(f.firstInRange(-3, 5), 5);
  f.add(5, -1);
  EXPECT_EQ(f.firstInRange(1, 8), -1);
}

// Random rectangles in a small area, so that overlaps are common but not
// certain; every reported pair must overlap, and a pair is reported exactly
// when the brute force finds one.
TEST(MergeGeometryTest, SweepAgreesWithBruteForce) {
  std::mt19937 rng(20240611);
  int withOverlap = 0, without = 0;
  for (int round = 0; round < 3000; ++round) {
    std::uniform_int_distribution<int> count(0, 12);
    const int area = round % 3 == 0 ? 16384 : 40;
    std::uniform_int_distribution<int64_t> pos(1, area);
    std::uniform_int_distribution<int64_t> extent(0, 4);
    std::vector<mergeRect> ranges;
    for (int k = count(rng); k > 0; --k) {
      int64_t c1 = pos(rng), r1 = pos(rng) % 40 + 1;
      ranges.push_back({c1, r1, std::min<int64_t>(c1 + extent(rng), 16384), r1 + extent(rng)});
    }
    bool brute = false;
    for (size_t a = 0; a < ranges.size() && !brute; ++a) {
      for (size_t b = a + 1; b < ranges.size() && !brute; ++b) brute = overlaps(ranges[a], ranges[b]);
    }
    mergeOverlap got = findOverlappingMergePair(ranges);
    ASSERT_EQ(got.i >= 0, brute) << "round " << round;
    if (got.i >= 0) {
      ++withOverlap;
      ASSERT_NE(got.i, got.j);
      ASSERT_TRUE(overlaps(ranges[size_t(got.i)], ranges[size_t(got.j)])) << "round " << round;
    } else {
      ++without;
      EXPECT_TRUE(got.description.empty());
    }
  }
  EXPECT_GT(withOverlap, 300);
  EXPECT_GT(without, 300);
}

TEST(MergeGeometryTest, InteriorFlagsAgreeWithBruteForce) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    // Non-overlapping ranges: a random tiling of disjoint boxes on a grid.
    std::vector<mergeRect> ranges;
    std::uniform_int_distribution<int64_t> size(1, 3);
    for (int64_t r = 1; r <= 20; r += 4) {
      for (int64_t c = 1; c <= 20; c += 4) {
        if (rng() % 2 == 0) ranges.push_back({c, r, c + size(rng) - 1, r + size(rng) - 1});
      }
    }
    std::vector<std::string> refs;
    for (int k = 0; k < 60; ++k) {
      refs.push_back(xlsx::coordinatesToCellName(int64_t(rng() % 22) + 1, int64_t(rng() % 22) + 1));
    }
    std::vector<bool> got = mergedInteriorFlags(ranges, refs);
    for (size_t k = 0; k < refs.size(); ++k) {
      auto c = xlsx::cellNameToCoordinates(refs[k]);
      bool want = false;
      for (const mergeRect& m : ranges) {
        const bool inside = m.C1 <= c->col && c->col <= m.C2 && m.R1 <= c->row && c->row <= m.R2;
        const bool corner = c->col == m.C1 && c->row == m.R1;
        if (inside && !corner) want = true;
      }
      ASSERT_EQ(got[k], want) << refs[k] << " round " << round;
    }
  }
}

}  // namespace
}  // namespace tv::report
