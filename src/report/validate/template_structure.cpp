// The template structure check of a new sheet.
#include "report/validate/template_structure.h"

#include <algorithm>
#include <set>

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/validate/edit_rules.h"
#include "report/value_rules.h"
#include "xlsx/cellref.h"

namespace tv::report {

namespace {

// Checks that the template cells of a sheet fit together: their blocks, their context parents and
// their filters. validateSheetTemplate gathers the cells into a table keyed by trimmed, upper-case
// cell name, whose pointers lead into the sheet's operations. It checks the blocks over the whole
// table first, then takes the cells one by one: contextParents yields the parent names, a block
// member and a free cell follow different parent rules, and the filter rules come last. The first
// problem found is returned. Positions are compared as column and row numbers, since names do not
// sort by position.
struct coords {
  int64_t col = 0;
  int64_t row = 0;
};

// Coordinates for comparisons; a name that does not convert reads as 0, 0
// (such cells are refused later by the writer).
coords at(std::string_view name) {
  auto c = xlsx::cellNameToCoordinates(name);
  return c ? coords{c->col, c->row} : coords{};
}

// The key must already be in the table's form, trimmed and upper case. Null means that no template
// operation sits in that cell.
const Operation* lookup(const templateCellTable& cells, const std::string& key) {
  auto it = cells.find(key);
  return it == cells.end() ? nullptr : it->second;
}

// Null is accepted so that a lookup result can be passed in directly. An image binding counts as a
// dimension here, though not in validateTemplateFilters.
bool isDimensionWithField(const Operation* op) {
  return op != nullptr && (op->Op == "bindDimension" || op->Op == "bindImage") && op->Field.has_value();
}

// A block is named after its anchor cell, so the result doubles as a table key.
std::string blockName(const Operation& op) { return trimmedUpper(op.Block); }

}  // namespace

// Operations outside this list never enter the table, so a parent that points at such a cell is
// reported as missing or of the wrong kind.
bool isTemplateCellOperation(std::string_view op) {
  return op == "bindDimension" || op == "bindMetric" || op == "bindImage" || op == "bindSubtotal" ||
         op == "bindGrandTotal" || op == "setDynamicFormula" || op == "setContextText";
}

std::string boundsRange(int64_t minCol, int64_t minRow, int64_t maxCol, int64_t maxRow) {
  // For columns 2 to 4 and rows 3 to 6 this gives B3:D6.
  return xlsx::coordinatesToCellName(minCol, minRow) + ":" + xlsx::coordinatesToCellName(maxCol, maxRow);
}

Result<std::vector<std::string>> contextParents(const json::Object& options) {
  // Upper case makes the names match the table keys: "a2*b1" gives A2 and B1, in that order. An
  // empty context and "none" both mean no parents.
  const std::string context = strutil::upper(stringOption(options, "context"));
  if (context.empty() || context == "NONE") return std::vector<std::string>{};
  if (Error e = validateContextExpression(context)) return e;
  std::vector<std::string> parents;
  for (const std::string& part : strutil::splitAll(context, '*')) {
    std::string p(unicode::trimSpace(part));
    // A repeated name is refused here, so the rules that count parents can rely on distinct cells.
    if (std::find(parents.begin(), parents.end(), p) != parents.end()) {
      return errorf("context %q repeats parent %s", context, p);
    }
    parents.push_back(std::move(p));
  }
  return parents;
}

Error validateSheetBlocks(const templateCellTable& cells) {
  struct bounds {
    int64_t minCol = 0, minRow = 0, maxCol = 0, maxRow = 0;
    bool set = false;
  };
  std::map<std::string, bounds> blocks;
  for (const auto& [key, op] : cells) {
    if (op->Block.empty()) continue;
    const std::string name = blockName(*op);
    const Operation* anchor = lookup(cells, name);
    // The anchor must name itself as its block: a cell with block B2 needs a bindDimension in B2
    // whose own block is B2.
    if (anchor == nullptr || anchor->Block != name || anchor->Op != "bindDimension") {
      return errorf("cell %s belongs to block %s, but the anchor is not a block dimension binding", key, name);
    }
    auto c = cellCoordinates(key);
    if (!c) return errorf("cell %s: %w", key, c.error());
    bounds& b = blocks[name];
    // The first cell sets the four edges outright. Taking the minimum against the initial zeros
    // would leave the top-left edges at 0.
    if (!b.set) {
      b = bounds{c->first, c->second, c->first, c->second, true};
    } else {
      b.minCol = std::min(b.minCol, c->first);
      b.minRow = std::min(b.minRow, c->second);
      b.maxCol = std::max(b.maxCol, c->first);
      b.maxRow = std::max(b.maxRow, c->second);
    }
  }
  // This needs a second pass, because a later cell can still widen a block during the first.
  for (const auto& [name, b] : blocks) {
    const std::string span = boundsRange(b.minCol, b.minRow, b.maxCol, b.maxRow);
    const coords a = at(name);
    // Block B3 with members B3 and C2 spans B2:C3, so its anchor is not in the corner and the
    // block is refused.
    if (a.col != b.minCol || a.row != b.minRow) {
      return errorf("block anchor %s must be at the block's top-left; block spans %s", name, span);
    }
    for (const auto& [key, op] : cells) {
      // Cells of other blocks are tested too, so two blocks cannot claim the same cell. The span
      // is the full rectangle, gaps included: with members B2 and D4, an outside cell at C3 is
      // refused.
      if (!op->Block.empty() && blockName(*op) == name) continue;
      auto c = xlsx::cellNameToCoordinates(key);
      if (!c) continue;
      if (c->col >= b.minCol && c->col <= b.maxCol && c->row >= b.minRow && c->row <= b.maxRow) {
        return errorf(
            "template cell %s overlaps block %s (%s); cells inside a repeated block must be added through the "
            "block builder",
            key, name, span);
      }
    }
  }
  return Error();
}

Error validateBlockMember(const std::string& key, const std::vector<std::string>& parents,
                          const templateCellTable& /*cells*/, const Operation& op) {
  const std::string name = blockName(op);
  // The anchor has rules of its own and returns early. It takes no parent, since the other members
  // hang from it, and an empty expansion counts as vertical.
  if (key == name) {
    if (!parents.empty()) return errorf("block anchor %s must not declare a context parent", name);
    const std::string expansion = stringOption(op.Options, "expansion");
    if (!expansion.empty() && expansion != "vertical") return errorf("block anchor %s must expand vertically", name);
    return Error();
  }
  // Both sides are upper case, the parents from contextParents and the name from blockName, so
  // plain string equality is enough.
  if (parents.size() != 1 || parents[0] != name) {
    return errorf("block cell %s must use the block anchor %s as its only context parent", key, name);
  }
  if (op.Op == "bindSubtotal" || op.Op == "bindGrandTotal") {
    return errorf("block cell %s: subtotal/grand-total bindings are not supported inside a repeated block", key);
  }
  return Error();
}

Error validateTemplateParents(const std::string& key, const std::vector<std::string>& parents,
                              const templateCellTable& cells, const Operation& op) {
  // Context texts and subtotals each need exactly one parent and return from their own branch. The
  // remaining operations reach the loop below and may have no parent at all.
  const coords self = at(key);
  if (op.Op == "setContextText") {
    if (parents.size() != 1) return errorf("cell %s context text requires exactly one dimension parent", key);
    const Operation* p = lookup(cells, parents[0]);
    if (!isDimensionWithField(p)) return errorf("cell %s context text parent %s must be a dimension binding", key, parents[0]);
    // Only columns are compared, so the parent may stand in any row, and the cell's own column is
    // allowed.
    if (at(parents[0]).col > self.col) {
      return errorf("cell %s context text parent %s must be in its column or to the left (any row)", key, parents[0]);
    }
    return Error();
  }
  if (op.Op == "bindSubtotal") {
    if (parents.size() != 1) return errorf("cell %s subtotal requires exactly one setContextText parent", key);
    const Operation* p = lookup(cells, parents[0]);
    if (p == nullptr || p->Op != "setContextText") {
      return errorf("cell %s subtotal parent %s must be a setContextText cell", key, parents[0]);
    }
    const coords pc = at(parents[0]);
    // Stricter than for a context text: a subtotal in D5 accepts B5, but neither B4 nor a cell in
    // column D.
    if (pc.row != self.row || pc.col >= self.col) {
      return errorf("cell %s subtotal parent %s must be on the same row to the left", key, parents[0]);
    }
    return Error();
  }
  // A cell can have at most one left and one upper parent; these flags record which places are
  // taken.
  bool left = false, upper = false;
  const bool dynamic = op.Op == "setDynamicFormula";
  for (const std::string& parent : parents) {
    const Operation* p = lookup(cells, parent);
    if (p == nullptr) return errorf("cell %s context parent %s is not a template data cell", key, parent);
    const coords pc = at(parent);
    // For a dynamic formula a context text label fills the left place, so it cannot be combined
    // with a vertical dimension parent.
    if (dynamic && p->Op == "setContextText") {
      if (pc.row != self.row || pc.col >= self.col) {
        return errorf("cell %s subtotal formula parent %s must be a setContextText label on the same row to the left",
                      key, parent);
      }
      if (left) return errorf("cell %s has more than one left context parent", key);
      left = true;
      continue;
    }
    if (isDimensionWithField(p)) {
      const std::string expansion = stringOption(p->Options, "expansion");
      bool* role = &left;
      const char* roleName = "left";
      // For a cell in C5, a horizontal dimension in C2 is the upper parent and a vertical one in
      // A5 the left parent, and both may be given together. A horizontal one in A2 fails this test
      // and is refused in the branch below.
      if (pc.col == self.col && pc.row < self.row && expansion == "horizontal") {
        role = &upper;
        roleName = "upper";
      } else {
        if (!expansion.empty() && expansion != "vertical") {
          return errorf(
              "cell %s context parent %s must be a vertical parent in the upper-left area or a horizontal parent "
              "above in the same column",
              key, parent);
        }
        // The one exception to the column rule is a dynamic formula on its parent's row: in B5 it
        // may refer to D5, but not to D4.
        if (pc.col > self.col && !(dynamic && pc.row == self.row)) {
          return errorf("cell %s context parent %s must be in its column or to the left (any row)", key, parent);
        }
      }
      // The pointer selects the flag, so one test covers both places.
      if (*role) return errorf("cell %s has more than one %s context parent", key, roleName);
      *role = true;
      continue;
    }
    // Reached by parents that are template cells of another kind, such as a metric, and by a
    // dimension binding without a field.
    return errorf("cell %s context parent %s must be a dimension binding, got %s", key, parent, p->Op);
  }
  return Error();
}

Error validateTemplateFilters(const std::string& key, const std::vector<std::string>& parents,
                              const templateCellTable& cells, const Operation& op) {
  const json::Value* filterBy = op.Options.find("filterBy");
  // A filter list that is missing, null or not an array passes without a check here.
  if (filterBy == nullptr || filterBy->isNull() || !filterBy->isArray()) return Error();
  const std::string bindingView = op.Field ? op.Field->View : "";
  const std::string ownView(unicode::trimSpace(bindingView));
  const json::Array& items = filterBy->asArray();
  for (size_t k = 0; k < items.size(); ++k) {
    // Items that are not objects are passed over but still counted, so k in the messages is the
    // position in the list as written.
    if (!items[k].isObject()) continue;
    const json::Object& item = items[k].asObject();
    std::string view;
    if (const json::Value* f = item.find("field"); f != nullptr && f->isObject()) view = stringOption(f->asObject(), "view");
    const std::string target = strutil::upper(stringOption(item, "cell"));
    if (view != ownView) {
      return errorf("cell %s filterBy[%d] field view %q must match binding view %q", key, k, view, bindingView);
    }
    // The filter cell was put in upper case above, which lets it be compared with the parent names
    // directly.
    if (std::find(parents.begin(), parents.end(), target) == parents.end()) {
      return errorf("cell %s filterBy[%d] cell %s must also be listed in context", key, k, target);
    }
    const Operation* dim = lookup(cells, target);
    // Only bindDimension will do here; an image binding is accepted as a parent but not as a
    // filter source.
    if (dim == nullptr || dim->Op != "bindDimension" || !dim->Field) {
      return errorf("cell %s filterBy[%d] cell %s must reference a dimension binding", key, k, target);
    }
    // The dimension has to come from another view: a binding on view "orders" may be filtered
    // through a dimension on "customers", but not through one on "orders".
    if (std::string(unicode::trimSpace(dim->Field->View)) == view) {
      return errorf(
          "cell %s filterBy[%d] redundantly filters the same view %q through %s; use context only for "
          "same-view hierarchy/crosstab",
          key, k, view, target);
    }
  }
  return Error();
}

Error validateSheetTemplate(const Sheet& sheet) {
  templateCellTable cells;
  for (const Operation& op : sheet.Operations) {
    if (!isTemplateCellOperation(op.Op)) continue;
    const std::string key = trimmedUpper(op.Cell);
    // emplace leaves the first entry in place on a duplicate, so the message can name both
    // operations. Because keys are normalised, " a1" and "A1" collide.
    auto [it, fresh] = cells.emplace(key, &op);
    if (!fresh) return errorf("cell %s contains multiple template operations (%s and %s)", key, it->second->Op, op.Op);
  }
  // Runs before the loop because validateBlockMember does not look at the anchor's own binding; by
  // then each named block is known to have a valid anchor.
  if (Error e = validateSheetBlocks(cells)) return e;
  for (const auto& [key, op] : cells) {
    auto parents = contextParents(op->Options);
    if (!parents) return errorf("cell %s: %w", key, parents.error());
    if (!op->Block.empty()) {
      if (Error e = validateBlockMember(key, *parents, cells, *op)) return e;
    } else {
      if (Error e = validateTemplateParents(key, *parents, cells, *op)) return e;
    }
    // Filters come after the parent rules and apply to block members and free cells alike.
    if (Error e = validateTemplateFilters(key, *parents, cells, *op)) return e;
  }
  return Error();
}

}  // namespace tv::report
