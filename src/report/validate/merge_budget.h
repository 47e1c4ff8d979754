// The merge-cost session budget: the writer normalises a sheet's merged
// ranges pairwise on every save and on every snapshot the compiler takes, so
// one compilation is charged n² units per normalisation of a sheet with n
// merges, against one budget of 2^32 units. The simulation here predicts the
// charges of one sheet from its operations, without opening any file.
//
// All costs are signed 64-bit integers; sums and products saturate at the
// largest value instead of overflowing.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/error.h"
#include "report/workbook.h"

namespace tv::report {

inline constexpr int64_t kSessionBudget = int64_t(1) << 32;

int64_t saturatingAdd(int64_t a, int64_t b);
int64_t saturatingMul(int64_t a, int64_t b);
// 0 for n <= 0, else the saturated n·n.
int64_t saturatingSquare(int64_t n);

// The simulated merges of one sheet during compilation.
struct mergeCostSim {
  std::vector<mergeRect> merges;
  bool dirty = false;

  // Inserting `count` rows (rows) or columns at `start`.
  void applyStructural(bool rows, int64_t start, int64_t count);
  // Deleting `count` rows or columns from `start` on.
  void applyStructuralDelete(bool rows, int64_t start, int64_t count);
};

// insertRows/insertCols/removeRows/removeCols on the simulation; any other
// operation is ignored.
void applySimStructural(mergeCostSim& sim, const Operation& op);

// The cost of a row or column deletion on a sheet with n merges; 0 for any
// other operation.
int64_t structuralDeleteCharge(int64_t n, const Operation& op);

// The cost of one hidden-column batch.
int64_t hiddenBatchFlattenCost(int64_t pins, int64_t spans, int64_t hidden, int64_t defined);

// Takes one predicted cost; an error stops the simulation.
using chargeFn = std::function<Error(int64_t)>;

// Charges every predicted normalisation of the sheet in operation order and
// returns its merge count at the end. `baseMerges` are the merges of the
// template base's sheet (copied); `prior` the cost of the sheets before.
Result<int64_t> simulateSheetSession(const Sheet& sheet, const std::vector<mergeRect>& baseMerges, int64_t prior,
                                     const chargeFn& charge);

}  // namespace tv::report
