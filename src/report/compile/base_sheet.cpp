// The worksheets of a template base: reading and writing their cells,
// merges, columns, rows and sheet extras.
#include "report/compile/base_workbook.h"

#include <cmath>
#include <cstdlib>

#include "base/format.h"
#include "base/json/json.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/compile/base_xml.h"
#include "report/compile/reference_shift.h"
#include "xlsx/cell_text.h"
#include "xlsx/cellref.h"
#include "xlsx/opc.h"
#include "xlsx/workbook_writer.h"

namespace tv::report {

using namespace basexml;

// The row index is built here because rowNode, cellNode and the scans over rows_ rely on it.
// Building it can write missing r attributes into the document, even for a sheet that is opened
// just to be read.
BaseSheet::BaseSheet(BaseWorkbook* book, std::string name, pugi::xml_node root)
    : book_(book), name_(std::move(name)), root_(root) {
  indexRows();
}

std::string BaseSheet::qualified(std::string_view local) const { return prefixOf(root_) + std::string(local); }

// Finds the element or adds it at its place in the worksheet's fixed child order. Methods that
// must not leave an empty element behind look with xlsx::childByLocal first.
pugi::xml_node BaseSheet::child(std::string_view local) { return orderedChild(root_, local, worksheetOrder()); }

// Files every row by number; rows and cells without their optional r
// attribute get it written, counting on from the one before.
void BaseSheet::indexRows() {
  rows_.clear();
  pugi::xml_node data = child("sheetData");
  // A row without a number follows the one before it: after row 5 comes 6, and a first row without
  // one becomes 1.
  int64_t last = 0;
  for (pugi::xml_node row : xlsx::childrenByLocal(data, "row")) {
    int64_t r = row.attribute("r").as_llong();
    if (r <= 0) {
      r = last + 1;
      attrOf(row, "r").set_value(r);
    }
    last = r;
    rows_[r] = row;
    int64_t col = 0;
    for (pugi::xml_node c : xlsx::childrenByLocal(row, "c")) {
      // A readable reference resets the column count, and a cell without one takes the next
      // column. In row 4, a bare cell after B4 is written as C4. cellNode skips cells whose
      // reference it cannot read, so this step is what makes them findable.
      auto at = xlsx::cellNameToCoordinates(c.attribute("r").value());
      if (at) {
        col = at->col;
      } else {
        ++col;
        attrOf(c, "r").set_value(xlsx::coordinatesToCellName(col, r).c_str());
      }
    }
  }
}

// Returns an empty node when the row is absent and create is false. A new row must enter both the
// document and rows_, or a later call would add it twice.
pugi::xml_node BaseSheet::rowNode(int64_t row, bool create) {
  auto it = rows_.find(row);
  if (it != rows_.end()) return it->second;
  if (!create) return pugi::xml_node();
  pugi::xml_node data = child("sheetData");
  // The next higher row marks the place, which keeps rows ascending: with rows 2 and 5 stored, row
  // 3 goes in before 5. With no higher row it is appended.
  auto next = rows_.upper_bound(row);
  pugi::xml_node n = next == rows_.end() ? data.append_child(qualified("row").c_str())
                                         : data.insert_child_before(qualified("row").c_str(), next->second);
  n.append_attribute("r").set_value(row);
  rows_[row] = n;
  return n;
}

// Scans the row's cells from the left and stops at the first column beyond the one wanted, which
// is also where a new cell belongs. This relies on the cells standing in column order. With create
// false nothing is added, and an empty node means that there is no record.
pugi::xml_node BaseSheet::cellNode(int64_t col, int64_t row, bool create) {
  pugi::xml_node r = rowNode(row, create);
  if (!r) return r;
  pugi::xml_node after;
  for (pugi::xml_node c : xlsx::childrenByLocal(r, "c")) {
    auto at = xlsx::cellNameToCoordinates(c.attribute("r").value());
    if (!at) continue;
    if (at->col == col) return c;
    if (at->col > col) {
      after = c;
      break;
    }
  }
  if (!create) return pugi::xml_node();
  pugi::xml_node c = after ? r.insert_child_before(qualified("c").c_str(), after) : pugi::xml_node();
  if (!c) {
    // Before a row's extension list, if it has one.
    pugi::xml_node ext = xlsx::childByLocal(r, "extLst");
    c = ext ? r.insert_child_before(qualified("c").c_str(), ext) : r.append_child(qualified("c").c_str());
  }
  c.append_attribute("r").set_value(xlsx::coordinatesToCellName(col, row).c_str());
  // The spans attribute is an optional hint about the columns a row uses. A new cell may lie
  // outside it, so it is dropped rather than worked out again.
  r.remove_attribute("spans");
  return c;
}

// Creates the row and the cell when they are missing, so it is meant for writers. A bad reference
// fails before anything is added.
Result<pugi::xml_node> BaseSheet::cellFor(std::string_view cell) {
  auto at = coords(cell);
  if (!at) return at.error();
  return cellNode(at->first, at->second, true);
}

// Gives no value just for a shared-string reference that cannot be resolved. A cell without a
// value element reads as empty text, and numbers and booleans come back as they are stored, so
// true reads as 1.
std::optional<std::string> BaseSheet::cellText(pugi::xml_node c) const {
  const std::string_view t = c.attribute("t").value();
  if (t == "inlineStr") return itemText(xlsx::childByLocal(c, "is"));
  const std::string v = nodeText(xlsx::childByLocal(c, "v"));
  if (t == "s") {
    // A shared-string reference that names no item cannot be read.
    char* end = nullptr;
    const long long i = std::strtoll(v.c_str(), &end, 10);
    // The empty check is needed because strtoll turns empty text into 0, which would pass for the
    // first shared string. The check on end refuses text such as 12x.
    if (v.empty() || *end != '\0' || !book_->hasSharedString(i)) return std::nullopt;
    return book_->sharedString(i);
  }
  return v;
}

std::optional<std::string> BaseSheet::readText(int64_t col, int64_t row) const {
  // The cast keeps its promise because cellNode adds nothing when create is false.
  pugi::xml_node c = const_cast<BaseSheet*>(this)->cellNode(col, row, false);
  if (!c) return std::string();
  return cellText(c);
}

// Turns an unreadable cell into empty text. The overload that takes a cell name reports it as an
// error instead, so use that one where the difference matters.
std::string BaseSheet::text(int64_t col, int64_t row) const { return readText(col, row).value_or(""); }

Result<std::string> BaseSheet::text(std::string_view cell) const {
  auto at = coords(cell);
  if (!at) return at.error();
  auto got = readText(at->first, at->second);
  if (!got) return errorf("the value of cell %s cannot be read (a shared string that is not there)", cell);
  return *got;
}

Result<int64_t> BaseSheet::styleOf(std::string_view cell) const {
  auto at = coords(cell);
  if (!at) return at.error();
  pugi::xml_node c = const_cast<BaseSheet*>(this)->cellNode(at->first, at->second, false);
  if (!c) {
    // A cell without a record takes its row's style, if the row has one.
    auto it = rows_.find(at->second);
    // The row's s attribute counts just when customFormat is set, which is why setRowStyle writes
    // both.
    if (it != rows_.end() && it->second.attribute("customFormat").as_bool()) return it->second.attribute("s").as_llong();
    return int64_t(0);
  }
  // A record without an s attribute gives 0 and does not fall back to its row.
  return int64_t(c.attribute("s").as_llong());
}

namespace {

// Drops the content of a cell record (formula, value, inline string, type).
void dropContent(pugi::xml_node c) {
  // The s attribute is left alone, so a cell keeps its style when its content is replaced or
  // cleared.
  removeChildren(c, "f");
  removeChildren(c, "v");
  removeChildren(c, "is");
  c.remove_attribute("t");
}

pugi::xml_node addContent(pugi::xml_node c, const std::string& local) {
  const std::string name = prefixOf(c) + local;
  // A cell's extension list has to stay its last child, so new content goes in before it.
  pugi::xml_node ext = xlsx::childByLocal(c, "extLst");
  return ext ? c.insert_child_before(name.c_str(), ext) : c.append_child(name.c_str());
}

}  // namespace

// Content changes go through here so that the workbook learns which sheet they touched. A setter
// that called dropContent directly would leave the workbook unaware of the edit.
void BaseSheet::dropCellContent(pugi::xml_node c) {
  dropContent(c);
  book_->noteCellsChanged(name_);
}

// The text is stored inside the cell as an inline string, so the shared string table needs no new
// item and its numbering stays as it is.
Error BaseSheet::setString(std::string_view cell, const std::string& text) {
  auto c = cellFor(cell);
  if (!c) return c.error();
  dropCellContent(*c);
  attrOf(*c, "t").set_value("inlineStr");
  pugi::xml_node is = addContent(*c, "is");
  pugi::xml_node t = is.append_child(qualified("t").c_str());
  // Without xml:space, a reader may trim blanks at either end, so " a" could come back as "a".
  // Text with a line break is marked as well.
  if (!text.empty() && (unicode::isSpace(static_cast<unsigned char>(text.front())) ||
                        unicode::isSpace(static_cast<unsigned char>(text.back())) || text.find('\n') != std::string::npos)) {
    t.append_attribute("xml:space").set_value("preserve");
  }
  t.text().set(xlsx::escapeCellText(text).c_str());
  return Error();
}

Error BaseSheet::setNumber(std::string_view cell, double value) {
  auto c = cellFor(cell);
  if (!c) return c.error();
  dropCellContent(*c);
  // No type is written, because a cell without a t attribute is a number. The old type has to be
  // gone by now, or the digits could be read as a shared-string index.
  addContent(*c, "v").text().set(json::formatDouble(value).c_str());
  return Error();
}

Error BaseSheet::setBool(std::string_view cell, bool value) {
  auto c = cellFor(cell);
  if (!c) return c.error();
  dropCellContent(*c);
  attrOf(*c, "t").set_value("b");
  addContent(*c, "v").text().set(value ? "1" : "0");
  return Error();
}

// Stores the formula without a value, so nothing in the cell claims to be its result. The text is
// written as given.
Error BaseSheet::setFormula(std::string_view cell, const std::string& formula) {
  auto c = cellFor(cell);
  if (!c) return c.error();
  dropCellContent(*c);
  addContent(*c, "f").text().set(formula.c_str());
  return Error();
}

// In a shared formula one cell holds the text and the others carry just the group number si. For
// such a follower the sheet is searched for the cell with the text, and that is moved by the
// distance between the two. No value means that the cell has no formula or that its group has no
// readable head.
std::optional<std::string> BaseSheet::formulaAt(int64_t col, int64_t row) const {
  pugi::xml_node f = xlsx::childByLocal(const_cast<BaseSheet*>(this)->cellNode(col, row, false), "f");
  if (!f) return std::nullopt;
  if (*f.child_value() != '\0' || std::string_view(f.attribute("t").value()) != "shared") return f.child_value();
  const std::string_view si = f.attribute("si").value();
  for (const auto& [r, rowNode] : rows_) {
    for (pugi::xml_node c : xlsx::childrenByLocal(rowNode, "c")) {
      pugi::xml_node head = xlsx::childByLocal(c, "f");
      if (!head || *head.child_value() == '\0' || std::string_view(head.attribute("t").value()) != "shared" ||
          si != head.attribute("si").value()) {
        continue;
      }
      auto at = xlsx::cellNameToCoordinates(c.attribute("r").value());
      // With the head in C2 and the question asked for C5, the formula moves by 0 columns and 3
      // rows.
      if (at) return offsetFormula(head.child_value(), col - at->col, row - r);
    }
  }
  return std::nullopt;
}

// Creates the cell if needed, so an empty one can carry a style. Content stays, and the workbook
// is not told of a cell change.
Error BaseSheet::setStyle(std::string_view cell, int64_t style) {
  auto c = cellFor(cell);
  if (!c) return c.error();
  attrOf(*c, "s").set_value(style);
  return Error();
}

Error BaseSheet::clear(std::string_view cell) {
  auto at = coords(cell);
  if (!at) return at.error();
  // Looks without creating, since clearing an absent cell should not add a record. An existing
  // record stays, with its style.
  if (pugi::xml_node c = cellNode(at->first, at->second, false)) dropCellContent(c);
  return Error();
}

// Freezes the first view of the sheet. To hold the top row, xSplit is 0, ySplit is 1, topLeftCell
// is A2 and activePane is bottomLeft; a split of 0 is left out.
void BaseSheet::setPane(int64_t xSplit, int64_t ySplit, const std::string& topLeftCell,
                        const std::string& activePane) {
  pugi::xml_node views = child("sheetViews");
  pugi::xml_node view = xlsx::childByLocal(views, "sheetView");
  if (!view) {
    view = views.append_child(qualified("sheetView").c_str());
    view.append_attribute("workbookViewId").set_value("0");
  }
  // The old selections go with the old pane, because they may name panes that the new split does
  // not have.
  removeChildren(view, "pane");
  removeChildren(view, "selection");
  // The pane has to be the view's first child, with the selection after it.
  pugi::xml_node pane = view.prepend_child(qualified("pane").c_str());
  if (xSplit > 0) pane.append_attribute("xSplit").set_value(xSplit);
  if (ySplit > 0) pane.append_attribute("ySplit").set_value(ySplit);
  pane.append_attribute("topLeftCell").set_value(topLeftCell.c_str());
  pane.append_attribute("activePane").set_value(activePane.c_str());
  pane.append_attribute("state").set_value("frozen");
  view.insert_child_after(qualified("selection").c_str(), pane).append_attribute("pane").set_value(activePane.c_str());
}

void BaseSheet::addConditionalFormat(const std::string& sqref, const std::vector<xlsx::ConditionalRule>& rules) {
  // New rules are numbered on from the highest priority in the sheet, so they rank below the
  // existing ones and keep their given order. With 1 and 4 in use, two new rules get 5 and 6.
  int64_t priority = 0;
  std::vector<pugi::xml_node> blocks = xlsx::childrenByLocal(root_, "conditionalFormatting");
  for (pugi::xml_node cf : blocks) {
    for (pugi::xml_node r : xlsx::childrenByLocal(cf, "cfRule")) priority = std::max<int64_t>(priority, r.attribute("priority").as_llong());
  }
  // A new block goes straight after the last one, which keeps the blocks together. Without any,
  // child finds the right place.
  pugi::xml_node cf = blocks.empty() ? child("conditionalFormatting")
                                     : root_.insert_child_after(qualified("conditionalFormatting").c_str(), blocks.back());
  cf.append_attribute("sqref").set_value(sqref.c_str());
  for (const xlsx::ConditionalRule& rule : rules) {
    pugi::xml_node r = cf.append_child(qualified("cfRule").c_str());
    r.append_attribute("type").set_value(rule.type.c_str());
    r.append_attribute("dxfId").set_value(rule.dxf);
    r.append_attribute("priority").set_value(++priority);
    if (rule.stopIfTrue) r.append_attribute("stopIfTrue").set_value("1");
    if (!rule.op.empty()) {
      const std::string_view word = xlsx::cellIsOperator(rule.op);
      // An operator that cellIsOperator has no word for is written as it was given.
      r.append_attribute("operator").set_value(word.empty() ? rule.op.c_str() : std::string(word).c_str());
    }
    r.append_child(qualified("formula").c_str()).text().set(rule.formula.c_str());
  }
}

Error BaseSheet::addHyperlink(std::string_view cell, const std::string& target, const std::string& display,
                              const std::string& tooltip) {
  auto at = coords(cell);
  if (!at) return at.error();
  const std::string ref = xlsx::coordinatesToCellName(at->first, at->second);
  // The relationship comes before the element is touched, so a failure here leaves no empty
  // hyperlinks element in the sheet.
  auto id = book_->addRelationship(part_, std::string(xlsx::kOfficeRelNS) + "/hyperlink", target, true);
  if (!id) return id.error();
  pugi::xml_node links = child("hyperlinks");
  for (pugi::xml_node h : xlsx::childrenByLocal(links, "hyperlink")) {
    // A cell keeps one link: an earlier one with the same reference is replaced. Upper case on the
    // stored side lets b3 match B3.
    if (strutil::upper(h.attribute("ref").value()) == ref) links.remove_child(h);
  }
  pugi::xml_node h = links.append_child(qualified("hyperlink").c_str());
  h.append_attribute("ref").set_value(ref.c_str());
  setRelationshipID(root_, h, *id);
  if (!display.empty()) h.append_attribute("display").set_value(display.c_str());
  if (!tooltip.empty()) h.append_attribute("tooltip").set_value(tooltip.c_str());
  return Error();
}

// Needs three linked things: the sheet points to a drawing, the drawing to the image part, and an
// anchor in the drawing shows the image at the cell. A sheet refers to one drawing, so an existing
// one is extended.
Error BaseSheet::addPicture(std::string_view cell, std::string bytes, const std::string& extension,
                            const std::string& contentType, int64_t cx, int64_t cy) {
  auto at = coords(cell);
  if (!at) return at.error();
  // The sheet's drawing, or a new one.
  std::string drawing;
  if (pugi::xml_node d = xlsx::childByLocal(root_, "drawing")) {
    drawing = book_->relationshipTarget(part_, xlsx::attributeByLocal(d, "id").value());
    if (drawing.empty()) return Error::New("the sheet's drawing cannot be found in the template base");
  } else {
    drawing = book_->addPart("xl/drawings/drawing", ".xml",
                             std::string(xlsx::kXMLDeclaration) + "<xdr:wsDr xmlns:xdr=\"" + xlsx::kDrawingNS + "\" xmlns:a=\"" +
                                 xlsx::kDrawingMainNS + "\"/>",
                             "application/vnd.openxmlformats-officedocument.drawing+xml", false);
    // Targets are relative to the folder of the part that holds the relationship. Cutting the
    // leading xl/ turns xl/drawings/drawing1.xml into ../drawings/drawing1.xml.
    auto id = book_->addRelationship(part_, std::string(xlsx::kOfficeRelNS) + "/drawing", "../" + drawing.substr(3), false);
    if (!id) return id.error();
    pugi::xml_node element = child("drawing");
    setRelationshipID(root_, element, *id);
  }
  auto ddoc = book_->partDocument(drawing);
  if (!ddoc) return ddoc.error();
  pugi::xml_node wsDr = xlsx::rootElement(**ddoc);
  if (xlsx::localName(wsDr) != "wsDr") return errorf("part %s is no drawing", drawing);

  const std::string media = book_->addPart("xl/media/image", "." + extension, std::move(bytes), contentType, true);
  auto imageID = book_->addRelationship(drawing, std::string(xlsx::kOfficeRelNS) + "/image", "../" + media.substr(3), false);
  if (!imageID) return imageID.error();
  // Shape ids must be unique within a drawing, so the highest one is looked up at every depth,
  // shapes inside groups included. If it is 7, the new picture gets id 8 and the name Picture 8.
  int64_t shapeID = 0;
  std::vector<pugi::xml_node> stack = {wsDr};
  while (!stack.empty()) {
    pugi::xml_node n = stack.back();
    stack.pop_back();
    if (xlsx::localName(n) == "cNvPr") shapeID = std::max<int64_t>(shapeID, n.attribute("id").as_llong());
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_element) stack.push_back(c);
    }
  }
  const std::string anchor = xlsx::pictureAnchorXML(at->first, at->second, cx, cy, shapeID + 1,
                                                     "Picture " + std::to_string(shapeID + 1), *imageID, true);
  pugi::xml_document scratch;
  if (!scratch.load_string(anchor.c_str())) return Error::New("drawing anchor does not parse");
  // The anchor is copied because its own document ends with this function.
  wsDr.append_copy(scratch.first_child());
  return Error();
}

std::vector<mergeRect> BaseSheet::merges() const {
  std::vector<mergeRect> out;
  for (pugi::xml_node m : xlsx::childrenByLocal(xlsx::childByLocal(root_, "mergeCells"), "mergeCell")) {
    // A merge whose reference cannot be read is left out of the list but stays in the sheet.
    if (auto r = rectOf(m.attribute("ref").value())) out.push_back(*r);
  }
  return out;
}

// Replaces the whole list. An empty one removes the element, since mergeCells may not stand
// without entries.
void BaseSheet::setMerges(const std::vector<mergeRect>& merges) {
  pugi::xml_node mc = xlsx::childByLocal(root_, "mergeCells");
  if (merges.empty()) {
    if (mc) root_.remove_child(mc);
    return;
  }
  if (!mc) mc = child("mergeCells");
  removeChildren(mc, "mergeCell");
  for (const mergeRect& r : merges) {
    mc.append_child(qualified("mergeCell").c_str()).append_attribute("ref").set_value(rectText(r).c_str());
  }
  attrOf(mc, "count").set_value(int64_t(merges.size()));
}

Error BaseSheet::merge(const mergeRect& r) {
  // One cell is no merge. Returning before child is called also avoids adding an empty mergeCells.
  if (r.C1 == r.C2 && r.R1 == r.R2) return Error();
  // Overlaps with existing merges are not looked for here; unmerge takes those out.
  pugi::xml_node mc = child("mergeCells");
  mc.append_child(qualified("mergeCell").c_str()).append_attribute("ref").set_value(rectText(r).c_str());
  attrOf(mc, "count").set_value(int64_t(xlsx::childrenByLocal(mc, "mergeCell").size()));
  return Error();
}

void BaseSheet::unmerge(const mergeRect& r) {
  pugi::xml_node mc = xlsx::childByLocal(root_, "mergeCells");
  if (!mc) return;
  for (pugi::xml_node m : xlsx::childrenByLocal(mc, "mergeCell")) {
    auto o = rectOf(m.attribute("ref").value());
    // Any overlap is enough, not just an equal range. Unmerging B2:C3 removes A1:B2, since they
    // share B2, but leaves D1:E2.
    if (o && r.C1 <= o->C2 && o->C1 <= r.C2 && r.R1 <= o->R2 && o->R1 <= r.R2) mc.remove_child(m);
  }
  const int64_t n = int64_t(xlsx::childrenByLocal(mc, "mergeCell").size());
  if (n == 0) {
    root_.remove_child(mc);
  } else {
    attrOf(mc, "count").set_value(n);
  }
}

std::vector<std::pair<int64_t, int64_t>> BaseSheet::columnSpans() const {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (pugi::xml_node c : xlsx::childrenByLocal(xlsx::childByLocal(root_, "cols"), "col")) {
    // One entry may cover many columns, and both ends belong to it.
    out.push_back({c.attribute("min").as_llong(), c.attribute("max").as_llong()});
  }
  return out;
}

double BaseSheet::defaultColumnWidth() const {
  pugi::xml_node f = xlsx::childByLocal(root_, "sheetFormatPr");
  if (const double w = f.attribute("defaultColWidth").as_double(); w > 0) return w;
  if (const double b = f.attribute("baseColWidth").as_double(); b > 0) {
    // Turns a count of characters into a width with 5 pixels of padding, at 7 pixels a digit, cut
    // to 1/256. For 8 that is 61 / 7 = 8.714, which becomes 2230 / 256 = 8.7109375.
    return std::trunc(((7 * b + 5) / 7) * 256) / 256;
  }
  return xlsx::kDefaultColumnWidth;
}

Error BaseSheet::setRowHeight(int64_t row, double height) {
  // The range is checked before rowNode, which would otherwise create a row outside the sheet.
  if (row < 1 || row > xlsx::kMaxRows) return errorf("invalid row %d", row);
  pugi::xml_node r = rowNode(row, true);
  attrOf(r, "ht").set_value(json::formatDouble(height).c_str());
  // Without customHeight the height counts as automatic and may be worked out anew when the file
  // is opened.
  attrOf(r, "customHeight").set_value("1");
  return Error();
}

Error BaseSheet::setRowHidden(int64_t row) {
  if (row < 1 || row > xlsx::kMaxRows) return errorf("invalid row %d", row);
  attrOf(rowNode(row, true), "hidden").set_value("1");
  return Error();
}

// Applies to cells without a record. Those that have one keep their own style number.
Error BaseSheet::setRowStyle(int64_t row, int64_t style) {
  if (row < 1 || row > xlsx::kMaxRows) return errorf("invalid row %d", row);
  pugi::xml_node r = rowNode(row, true);
  attrOf(r, "s").set_value(style);
  attrOf(r, "customFormat").set_value("1");
  return Error();
}

// Works in two passes: first the cells that hold a formula, then the other cells inside array and
// data table ranges, which carry results but no formula of their own. Formulas and styles stay.
// The return value tells settleCalculation whether the part was altered.
bool BaseSheet::dropStoredResults() {
  bool changed = false;
  auto drop = [&](pugi::xml_node c) {
    for (const char* local : {"v", "is"}) {
      for (pugi::xml_node n : xlsx::childrenByLocal(c, local)) changed = c.remove_child(n) || changed;
    }
    // The type goes with the value it described, and vm, which links the value to its metadata,
    // would have nothing left to refer to.
    for (const char* name : {"t", "vm"}) changed = c.remove_attribute(name) || changed;
  };
  std::vector<mergeRect> ranges;
  for (const auto& [r, row] : rows_) {
    for (pugi::xml_node c : xlsx::childrenByLocal(row, "c")) {
      pugi::xml_node f = xlsx::childByLocal(c, "f");
      if (!f) continue;
      drop(c);
      const std::string_view kind = f.attribute("t").value();
      if (kind != "array" && kind != "dataTable") continue;
      // A range of one cell is the formula cell itself, which has just been handled. For an array
      // formula in B2 with ref B2:B4, the second pass reaches B3 and B4.
      if (auto range = rectOf(f.attribute("ref").value()); range && (range->C1 != range->C2 || range->R1 != range->R2)) {
        ranges.push_back(*range);
      }
    }
  }
  for (const mergeRect& range : ranges) {
    // Visits just the stored rows between R1 and R2, so a tall range over a nearly empty sheet
    // costs little.
    for (auto it = rows_.lower_bound(range.R1); it != rows_.end() && it->first <= range.R2; ++it) {
      for (pugi::xml_node c : xlsx::childrenByLocal(it->second, "c")) {
        auto at = xlsx::cellNameToCoordinates(c.attribute("r").value());
        if (at && at->col >= range.C1 && at->col <= range.C2) drop(c);
      }
    }
  }
  return changed;
}

std::vector<BaseSheet::textCell> BaseSheet::templateCells() const {
  std::vector<textCell> out;
  for (const auto& [r, row] : rows_) {
    for (pugi::xml_node c : xlsx::childrenByLocal(row, "c")) {
      auto at = xlsx::cellNameToCoordinates(c.attribute("r").value());
      if (!at) continue;
      // A cell whose text cannot be read counts as empty and is passed over without an error.
      std::string t = cellText(c).value_or("");
      if (t.find("{{") != std::string::npos) out.push_back({at->col, r, std::move(t)});
    }
  }
  return out;
}

}  // namespace tv::report
