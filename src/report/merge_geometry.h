// Merged-range geometry of one sheet, near linear in the number of ranges:
// finding two ranges that share a cell (a sweep over rows with a column
// segment tree and a binary indexed tree of counts), flagging the cells that
// a range covers, and joining column spans. Every call builds its own
// structures and keeps nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "report/workbook.h"

namespace tv::report {

// An inclusive span of column numbers.
struct scanColSpan {
  int64_t Min = 0;
  int64_t Max = 0;
  bool operator==(const scanColSpan&) const = default;
};

// The position of one cell of a caller's list.
struct cellPos {
  size_t idx = 0;
  int64_t col = 0;
  int64_t row = 0;
};

// Counts over the sheet's 16,384 columns.
class fenwick {
 public:
  fenwick();
  void add(int64_t col, int64_t delta);
  // The sum over columns 1..col (clamped to the sheet).
  int64_t prefix(int64_t col) const;
  // The smallest column c in [lo, hi] whose sum over [lo, c] is positive; -1
  // when there is none.
  int64_t firstInRange(int64_t lo, int64_t hi) const;

 private:
  std::vector<int64_t> counts_;
  int64_t n_;
};

// A segment tree over the sheet's columns whose nodes hold the ranges that
// span all of the node's columns.
class colStabTree {
 public:
  colStabTree();
  void insert(int64_t c1, int64_t c2, int64_t id);
  void remove(int64_t c1, int64_t c2, int64_t id);
  // The first range on the path from the root to the leaf of `col` that
  // `accept` takes; -1 when there is none.
  template <class Accept>
  int64_t stab(int64_t col, Accept accept) const {
    if (col <= 0 || col > n_) return -1;
    size_t node = 1;
    int64_t lo = 1, hi = n_;
    while (true) {
      if (const auto& set = nodes_[node]) {
        for (int64_t id : *set) {
          if (accept(id)) return id;
        }
      }
      if (lo == hi) return -1;
      int64_t mid = (lo + hi) / 2;
      if (col <= mid) {
        node = 2 * node;
        hi = mid;
      } else {
        node = 2 * node + 1;
        lo = mid + 1;
      }
    }
  }

 private:
  void update(size_t node, int64_t lo, int64_t hi, int64_t qlo, int64_t qhi, int64_t id, bool add);
  std::vector<std::unique_ptr<std::unordered_set<int64_t>>> nodes_;
  int64_t n_;
};

// "B2:D4": the top-left and bottom-right cell names of a range.
std::string mergeRangeText(const mergeRect& r);

// Two ranges that share a cell: "%s:%s overlaps %s:%s" naming range i (the
// one the sweep reached second) and then range j; an empty description and
// -1, -1 when no two ranges overlap.
struct mergeOverlap {
  std::string description;
  int64_t i = -1;
  int64_t j = -1;
};
mergeOverlap findOverlappingMergePair(const std::vector<mergeRect>& ranges);

// For each cell reference (A1 names), whether it lies inside a range without
// being that range's top-left cell. References that do not convert are not
// flagged.
std::vector<bool> mergedInteriorFlags(const std::vector<mergeRect>& ranges, const std::vector<std::string>& refs);

// Overlapping or touching spans joined into one, sorted by Min.
std::vector<scanColSpan> mergeColSpans(const std::vector<scanColSpan>& spans);

}  // namespace tv::report
