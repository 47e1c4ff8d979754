// The sweep over merged ranges and its two trees.
#include "report/merge_geometry.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "base/format.h"
#include "xlsx/cellref.h"

namespace tv::report {

namespace {

// Finds two merged ranges that overlap, and the cells that ranges cover, by sweeping rows
// downwards. Both sweeps order the ranges by first and by last row and keep those that reach the
// current row in colStabTree, which answers which range covers a column. The overlap sweep also
// counts first columns in fenwick, to find ranges that begin further right. mergeColSpans stands
// apart and joins sorted column spans.
constexpr int64_t kColumns = xlsx::kMaxColumns;

int64_t clampCol(int64_t c) { return std::min(std::max<int64_t>(c, 1), kColumns); }

std::vector<size_t> orderBy(const std::vector<mergeRect>& ranges, int64_t mergeRect::*key) {
  std::vector<size_t> order(ranges.size());
  // Indices are sorted and the ranges stay in place, so an index serves as the range's id
  // throughout. Ranges with equal keys come in no fixed order.
  std::iota(order.begin(), order.end(), size_t(0));
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ranges[a].*key < ranges[b].*key; });
  return order;
}

}  // namespace

std::string mergeRangeText(const mergeRect& r) {
  return xlsx::coordinatesToCellName(r.C1, r.R1) + ":" + xlsx::coordinatesToCellName(r.C2, r.R2);
}

// ---- fenwick ----

fenwick::fenwick() : counts_(size_t(kColumns) + 1, 0), n_(kColumns) {}

void fenwick::add(int64_t col, int64_t delta) {
  // Column 0 has no lowest set bit, so the loop below would never advance from it.
  if (col <= 0) return;
  // k & -k is the lowest set bit: adding at column 6 touches 6, 8, 16 and so on, and prefix(6)
  // reads 6 and 4.
  for (int64_t k = col; k <= n_; k += k & -k) counts_[size_t(k)] += delta;
}

int64_t fenwick::prefix(int64_t col) const {
  int64_t sum = 0;
  for (int64_t k = std::min(col, n_); k > 0; k -= k & -k) sum += counts_[size_t(k)];
  return sum;
}

int64_t fenwick::firstInRange(int64_t lo, int64_t hi) const {
  lo = std::max<int64_t>(lo, 1);
  hi = std::min(hi, n_);
  if (hi < lo) return -1;
  const int64_t base = prefix(lo - 1);
  if (prefix(hi) - base <= 0) return -1;
  // Halving needs sums that never fall, so no column's count may be negative. With counts at 5 and
  // 9, searching 3..10 tries 6, 4 and 5 and returns 5.
  while (lo < hi) {
    int64_t mid = (lo + hi) / 2;
    if (prefix(mid) - base > 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// ---- colStabTree ----

colStabTree::colStabTree() : nodes_(size_t(4 * kColumns)), n_(kColumns) {}

void colStabTree::update(size_t node, int64_t lo, int64_t hi, int64_t qlo, int64_t qhi, int64_t id, bool add) {
  if (qhi < lo || hi < qlo || qhi < qlo) return;
  // The id stops at the highest nodes that fit: columns 2..4 are held by the nodes 2..2 and 3..4.
  // These never overlap, so a stab meets a range at most once.
  if (qlo <= lo && hi <= qhi) {
    auto& set = nodes_[node];
    if (add) {
      if (!set) set = std::make_unique<std::unordered_set<int64_t>>();
      set->insert(id);
    } else if (set) {
      set->erase(id);
    }
    return;
  }
  int64_t mid = (lo + hi) / 2;
  update(2 * node, lo, mid, qlo, qhi, id, add);
  update(2 * node + 1, mid + 1, hi, qlo, qhi, id, add);
}

void colStabTree::insert(int64_t c1, int64_t c2, int64_t id) {
  update(1, 1, n_, std::max<int64_t>(c1, 1), std::min(c2, n_), id, true);
}

void colStabTree::remove(int64_t c1, int64_t c2, int64_t id) {
  // The columns must be those given to insert; the same clipping then leads to the same nodes.
  update(1, 1, n_, std::max<int64_t>(c1, 1), std::min(c2, n_), id, false);
}

// ---- the sweep ----

mergeOverlap findOverlappingMergePair(const std::vector<mergeRect>& ranges) {
  if (ranges.size() < 2) return {};
  const std::vector<size_t> top = orderBy(ranges, &mergeRect::R1);
  const std::vector<size_t> bottom = orderBy(ranges, &mergeRect::R2);
  colStabTree tree;
  fenwick counts;
  std::unordered_map<int64_t, std::vector<int64_t>> startingAt;  // first column -> active ranges, in activation order
  size_t retired = 0;
  for (size_t cur : top) {
    const mergeRect& r = ranges[cur];
    const int64_t a = r.C1, b = r.R1, c = r.C2;
    // The comparison is strict because a range ending in row b still shares that row: B2:D4 stays
    // for a start in row 4 and leaves at row 5. With R1 <= R2, whatever leaves here was inserted
    // earlier.
    while (retired < bottom.size() && ranges[bottom[retired]].R2 < b) {
      const size_t gone = bottom[retired++];
      const mergeRect& g = ranges[gone];
      tree.remove(g.C1, g.C2, int64_t(gone));
      counts.add(clampCol(g.C1), -1);
      auto& list = startingAt[g.C1];
      if (auto it = std::find(list.begin(), list.end(), int64_t(gone)); it != list.end()) list.erase(it);
    }
    // Active ranges all reach row b, so only columns matter. An overlap either covers column a or
    // starts within a..c: for new columns 1..4 against active 3..5, the stab at 1 finds nothing
    // and the count finds start 3.
    int64_t j = tree.stab(a, [](int64_t) { return true; });
    if (j < 0 && c >= a) {
      const int64_t count = counts.prefix(std::min(c, kColumns)) - counts.prefix(std::min(a - 1, kColumns));
      if (count > 0) {
        const int64_t f = counts.firstInRange(a, c);
        if (f > 0) {
          auto it = startingAt.find(f);
          if (it != startingAt.end() && !it->second.empty()) j = it->second.front();
        }
      }
    }
    if (j >= 0) {
      mergeOverlap out;
      out.description = sprintf("%s overlaps %s", mergeRangeText(r), mergeRangeText(ranges[size_t(j)]));
      out.i = int64_t(cur);
      out.j = j;
      return out;
    }
    // Inserted only after both tests, so a range never meets itself and the active ranges share no
    // column.
    tree.insert(a, c, int64_t(cur));
    counts.add(clampCol(a), +1);
    startingAt[a].push_back(int64_t(cur));
  }
  return {};
}

std::vector<bool> mergedInteriorFlags(const std::vector<mergeRect>& ranges, const std::vector<std::string>& refs) {
  std::vector<bool> flags(refs.size(), false);
  if (ranges.empty() || refs.empty()) return flags;
  std::vector<cellPos> cells;
  cells.reserve(refs.size());
  for (size_t i = 0; i < refs.size(); ++i) {
    // A reference that does not convert is skipped and keeps its false flag; idx leads back to the
    // caller's order after sorting.
    if (auto c = xlsx::cellNameToCoordinates(refs[i])) cells.push_back({i, c->col, c->row});
  }
  std::sort(cells.begin(), cells.end(), [](const cellPos& x, const cellPos& y) { return x.row < y.row; });
  const std::vector<size_t> top = orderBy(ranges, &mergeRect::R1);
  const std::vector<size_t> bottom = orderBy(ranges, &mergeRect::R2);

  colStabTree tree;
  size_t activated = 0, retired = 0;
  for (size_t k = 0; k < cells.size();) {
    const int64_t row = cells[k].row;
    while (activated < top.size() && ranges[top[activated]].R1 <= row) {
      const size_t id = top[activated++];
      tree.insert(ranges[id].C1, ranges[id].C2, int64_t(id));
    }
    // Retiring must follow activating: a range lying wholly between two cell rows is inserted and
    // removed in the same step, and in the other order it would stay in the tree.
    while (retired < bottom.size() && ranges[bottom[retired]].R2 < row) {
      const size_t id = bottom[retired++];
      tree.remove(ranges[id].C1, ranges[id].C2, int64_t(id));
    }
    for (; k < cells.size() && cells[k].row == row; ++k) {
      const cellPos& cell = cells[k];
      // A range covers the cell unless the cell is its own top-left one
      // (the top-left cell of one range may lie inside another).
      auto covers = [&](int64_t id) {
        const mergeRect& r = ranges[size_t(id)];
        return r.R1 <= row && row <= r.R2 && !(r.C1 == cell.col && r.R1 == row);
      };
      flags[cell.idx] = tree.stab(cell.col, covers) >= 0;
    }
  }
  return flags;
}

std::vector<scanColSpan> mergeColSpans(const std::vector<scanColSpan>& spans) {
  if (spans.size() < 2) return spans;
  std::vector<scanColSpan> sorted = spans;
  std::sort(sorted.begin(), sorted.end(), [](const scanColSpan& a, const scanColSpan& b) { return a.Min < b.Min; });
  std::vector<scanColSpan> out = {sorted.front()};
  for (size_t i = 1; i < sorted.size(); ++i) {
    scanColSpan& last = out.back();
    // Adding 1 joins touching spans: 1..3 and 4..6 become 1..6, while 1..3 and 5..6 stay apart.
    if (last.Max + 1 < sorted[i].Min) {
      out.push_back(sorted[i]);
    } else if (sorted[i].Max > last.Max) {
      last.Max = sorted[i].Max;
    }
  }
  return out;
}

}  // namespace tv::report
