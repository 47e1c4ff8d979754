// The merge-cost simulation of one sheet.
#include "report/validate/merge_budget.h"

#include <algorithm>
#include <limits>

#include "report/validate/edit_rules.h"
#include "report/value_rules.h"

namespace tv::report {

namespace {
// Predicts what a sheet's merged ranges will cost by replaying its operations on a list of
// rectangles. simulateSheetSession starts from the base merges and hands each predicted cost to
// the caller's charge function, whose error ends the run. The mergeCostSim carries the state
// between steps: its list gives the current n, and its dirty flag decides whether a snapshot adds
// n². Row and column edits reach it through applySimStructural, which reads options leniently, so
// a malformed value does not stop the replay.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
}  // namespace

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t out = 0;
  // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
  // the direction.
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kMax : std::numeric_limits<int64_t>::min();
  return out;
}

int64_t saturatingMul(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return (a < 0) == (b < 0) ? kMax : std::numeric_limits<int64_t>::min();
  return out;
}

int64_t saturatingSquare(int64_t n) { return n <= 0 ? 0 : saturatingMul(n, n); }

void mergeCostSim::applyStructural(bool rows, int64_t start, int64_t count) {
  dirty = true;
  std::vector<mergeRect> kept;
  kept.reserve(merges.size());
  for (mergeRect m : merges) {
    int64_t& lo = rows ? m.R1 : m.C1;
    int64_t& hi = rows ? m.R2 : m.C2;
    // For a merge on rows 3 to 5 and two inserted rows, start 3 moves it to 5 to 7, start 4
    // stretches it to 3 to 7, and start 6 leaves it alone.
    if (start <= lo) {
      lo = saturatingAdd(lo, count);
      hi = saturatingAdd(hi, count);
    } else if (start <= hi) {
      hi = saturatingAdd(hi, count);
    }
    // A merge of one cell is dropped so that it does not count towards n.
    if (m.C1 == m.C2 && m.R1 == m.R2) continue;
    kept.push_back(m);
  }
  merges = std::move(kept);
}

void mergeCostSim::applyStructuralDelete(bool rows, int64_t start, int64_t count) {
  dirty = true;
  if (count < 1) return;
  std::vector<mergeRect> kept;
  kept.reserve(merges.size());
  for (mergeRect m : merges) {
    int64_t& p1 = rows ? m.R1 : m.C1;
    int64_t& p2 = rows ? m.R2 : m.C2;
    // Each edge moves back by the number of deleted lines before it, and the far edge also counts
    // its own line. Deleting two rows from 4 turns a merge on rows 3 to 6 into 3 to 4.
    const int64_t n1 = p1 - std::min(count, std::max<int64_t>(p1 - start, 0));
    const int64_t n2 = p2 - std::min(count, std::max<int64_t>(p2 - start + 1, 0));
    // The edges cross when the deletion swallows the merge: rows 3 to 4 with two rows deleted from
    // 3 give 3 and 2.
    if (n2 < n1) continue;
    p1 = n1;
    p2 = n2;
    if (m.C1 == m.C2 && m.R1 == m.R2) continue;
    kept.push_back(m);
  }
  merges = std::move(kept);
}

void applySimStructural(mergeCostSim& sim, const Operation& op) {
  const int64_t start = lenientIntOption(op.Options, "start");
  int64_t count = lenientIntOption(op.Options, "count");
  // The lenient reader returns 0 for an absent count, which stands for one line.
  if (count == 0) count = 1;
  if (op.Op == "insertRows") {
    sim.applyStructural(true, start, count);
  } else if (op.Op == "insertCols") {
    sim.applyStructural(false, start, count);
  } else if (op.Op == "removeRows") {
    sim.applyStructuralDelete(true, start, count);
  } else if (op.Op == "removeCols") {
    sim.applyStructuralDelete(false, start, count);
  }
}

int64_t structuralDeleteCharge(int64_t n, const Operation& op) {
  if (op.Op != "removeRows" && op.Op != "removeCols") return 0;
  int64_t count = lenientIntOption(op.Options, "count");
  if (count == 0) count = 1;
  // With 8 merges and 3 deleted lines the charge is 3 × (8 + 8192) = 24600, so a deletion costs
  // something even without merges.
  return saturatingMul(count, saturatingAdd(n, 8192));
}

int64_t hiddenBatchFlattenCost(int64_t pins, int64_t spans, int64_t hidden, int64_t defined) {
  const int64_t w = saturatingAdd(saturatingAdd(pins, hidden), defined);
  // With 2 pins, 3 spans, 4 hidden and 1 defined, w is 7 and the cost is 5 × 49 = 245.
  return saturatingMul(saturatingAdd(pins, spans), saturatingSquare(w));
}

Result<int64_t> simulateSheetSession(const Sheet& sheet, const std::vector<mergeRect>& baseMerges, int64_t prior,
                                     const chargeFn& charge) {
  mergeCostSim sim;
  sim.merges = baseMerges;
  const bool edit = sheet.editsExistingSheet();
  // A sheet that does not edit an existing one starts dirty, so its first snapshot already
  // includes n².
  sim.dirty = !edit;

  std::vector<const Operation*> ordered;
  ordered.reserve(sheet.Operations.size());
  for (const Operation& op : sheet.Operations) {
    // setSheetDefaults operations are replayed before the others; both groups keep their own
    // order. The pointers refer into sheet.Operations, which must stay unchanged meanwhile.
    if (op.Op == "setSheetDefaults") ordered.push_back(&op);
  }
  for (const Operation& op : sheet.Operations) {
    if (op.Op != "setSheetDefaults") ordered.push_back(&op);
  }

  bool hiddenPending = false;
  bool snapshotFresh = false;
  auto n = [&] { return int64_t(sim.merges.size()); };
  // The lambda reads the state at the moment of the call, so whether it runs before or after a
  // change to the list matters.
  auto snapshotCost = [&] { return sim.dirty ? saturatingAdd(prior, saturatingSquare(n())) : prior; };

  for (const Operation* op : ordered) {
    const std::string& name = op->Op;
    if (name == "merge") {
      // A run of merges on an edited sheet pays for one snapshot, taken before the first is added.
      // An unmerge or a row or column edit makes the next merge pay again.
      if (edit && !snapshotFresh) {
        if (Error e = charge(snapshotCost())) return e;
        snapshotFresh = true;
      }
      if (auto r = parseMergeRect(op->Range)) sim.merges.push_back(*r);
      sim.dirty = true;
    } else if (name == "unmerge") {
      // Charged on the count before removal, since the list shrinks just below.
      if (Error e = charge(saturatingSquare(n()))) return e;
      sim.dirty = true;
      if (auto r = parseMergeRect(op->Range)) {
        std::erase_if(sim.merges, [&](const mergeRect& m) {
          // Edges are inclusive, so one shared cell is enough: unmerging B2:C3 also removes A1:B2.
          return m.C1 <= r->C2 && r->C1 <= m.C2 && m.R1 <= r->R2 && r->R1 <= m.R2;
        });
      }
      snapshotFresh = false;
    } else if (name == "insertRows" || name == "removeRows" || name == "insertCols" || name == "removeCols") {
      const bool cols = name == "insertCols" || name == "removeCols";
      // Hidden columns are collected and paid for as one batch. A column insert or delete closes
      // the batch first, while row edits leave it open.
      if (cols && hiddenPending) {
        if (Error e = charge(snapshotCost())) return e;
        sim.dirty = true;
        hiddenPending = false;
      }
      // The charge depends on n, so it is taken before the edit can drop merges. It is 0 for
      // inserts, which then make no charge call.
      const int64_t c = structuralDeleteCharge(n(), *op);
      if (c > 0) {
        if (Error e = charge(c)) return e;
      }
      applySimStructural(sim, *op);
      snapshotFresh = false;
    } else if (name == "setColumnHidden") {
      hiddenPending = true;
    } else {
      sim.dirty = true;
    }
  }
  // A batch still open after the last operation is paid for here.
  if (hiddenPending) {
    if (Error e = charge(snapshotCost())) return e;
  }
  return n();
}

}  // namespace tv::report
