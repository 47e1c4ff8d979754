// XML helpers that the files of an edited template base share.
#include "report/compile/base_xml.h"

#include <algorithm>
#include <functional>
#include <sstream>

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "xlsx/cell_text.h"
#include "xlsx/cellref.h"
#include "xlsx/opc.h"
#include "xlsx/workbook_writer.h"

namespace tv::report::basexml {

// orderedChild compares positions in this list, so its order decides where a missing element is
// put into a worksheet. The list is built on the first call and lives until the program ends, so
// callers may keep the reference.
const std::vector<std::string_view>& worksheetOrder() {
  static const std::vector<std::string_view> order = {
      "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr", "sheetProtection",
      "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate", "customSheetViews",
      "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions",
      "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches",
      "ignoredErrors", "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF", "picture",
      "oleObjects", "controls", "webPublishItems", "tableParts", "extLst"};
  return order;
}

const std::vector<std::string_view>& stylesOrder() {
  static const std::vector<std::string_view> order = {"numFmts", "fonts", "fills", "borders", "cellStyleXfs",
                                                      "cellXfs", "cellStyles", "dxfs", "tableStyles", "colors",
                                                      "extLst"};
  return order;
}


// The last matching declaration on the root wins. A default namespace ("xmlns" without a prefix)
// does not count, because an attribute needs a prefix to be in a namespace. The id is appended
// without looking for an older one, so the element must not carry one yet.
void setRelationshipID(pugi::xml_node root, pugi::xml_node element, const std::string& id) {
  std::string relPrefix;
  for (pugi::xml_attribute a : root.attributes()) {
    const std::string_view n = a.name();
    // Dropping the six characters of "xmlns:" leaves the bare prefix: "xmlns:rel" gives "rel", and
    // the attribute written below becomes "rel:id".
    if (n.starts_with("xmlns:") && std::string_view(a.value()) == xlsx::kOfficeRelNS) relPrefix = std::string(n.substr(6));
  }
  if (relPrefix.empty()) {
    relPrefix = "r";
    element.append_attribute("xmlns:r").set_value(xlsx::kOfficeRelNS);
  }
  element.append_attribute((relPrefix + ":id").c_str()).set_value(id.c_str());
}

// The colon stays in the result so that it can be put straight before a local name, and an element
// without a prefix needs no special case.
std::string prefixOf(pugi::xml_node n) {
  std::string_view name = n.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? "" : std::string(name.substr(0, colon + 1));
}

pugi::xml_node orderedChild(pugi::xml_node parent, std::string_view local,
                            const std::vector<std::string_view>& order) {
  // A child that is already there is returned where it stands, even if it is out of order.
  if (pugi::xml_node c = xlsx::childByLocal(parent, local)) return c;
  // The new element takes its parent's prefix and so lands in the same namespace: under
  // "x:worksheet", "cols" is created as "x:cols".
  const std::string name = prefixOf(parent) + std::string(local);
  auto at = std::find(order.begin(), order.end(), local);
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    auto pos = std::find(order.begin(), order.end(), xlsx::localName(c));
    // With sheetViews (2) and sheetData (5) present, a new "cols" (4) passes the first and goes in
    // before the second. Children that the order does not list are stepped over, and a name that
    // is itself unlisted ends up last.
    if (at != order.end() && pos != order.end() && pos > at) return parent.insert_child_before(name.c_str(), c);
  }
  return parent.append_child(name.c_str());
}

void removeChildren(pugi::xml_node n, std::string_view local) {
  for (pugi::xml_node c : xlsx::childrenByLocal(n, local)) n.remove_child(c);
}

pugi::xml_attribute attrOf(pugi::xml_node n, const char* name) {
  pugi::xml_attribute a = n.attribute(name);
  return a ? a : n.append_attribute(name);
}

// child_value gives only the first text or CDATA child, so text split by a comment or a nested
// element is not joined.
std::string nodeText(pugi::xml_node n) { return n ? std::string(n.child_value()) : std::string(); }

std::string itemText(pugi::xml_node item) {
  // A direct t settles the text even when it is empty; the runs are read only when there is none.
  if (pugi::xml_node t = xlsx::childByLocal(item, "t")) return xlsx::unescapeCellText(nodeText(t));
  std::string out;
  for (pugi::xml_node r : xlsx::childrenByLocal(item, "r")) {
    // Each run is unescaped by itself before joining, so characters on both sides of a run border
    // are never read together as one escape.
    out += xlsx::unescapeCellText(nodeText(xlsx::childByLocal(r, "t")));
  }
  return out;
}

std::string serialise(const pugi::xml_document& doc) {
  std::ostringstream out;
  // The flag keeps pugixml from adding its default declaration, since kXMLDeclaration goes in
  // front. Raw format adds no line breaks or indents to the part.
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::string(xlsx::kXMLDeclaration) + out.str();
}

Result<std::pair<int64_t, int64_t>> coords(std::string_view cell) {
  auto c = xlsx::cellNameToCoordinates(unicode::trimSpace(cell));
  // The error quotes the name as it was given, with its spaces. A valid "C5" comes back as (3, 5),
  // column first.
  if (!c) return errorf("invalid cell name %q", cell);
  return std::make_pair(c->col, c->row);
}

std::string rectText(const mergeRect& r) {
  // Both corners are always written, so a single cell reads "A1:A1".
  return xlsx::coordinatesToCellName(r.C1, r.R1) + ":" + xlsx::coordinatesToCellName(r.C2, r.R2);
}

std::optional<mergeRect> rectOf(std::string_view ref) {
  const std::string t = strutil::upper(unicode::trimSpace(ref));
  const size_t colon = t.find(':');
  // Without a colon the position is npos, so substr takes the whole text and the second corner
  // below is a copy of the first.
  auto a = xlsx::cellNameToCoordinates(t.substr(0, colon));
  auto b = colon == std::string::npos ? a : xlsx::cellNameToCoordinates(t.substr(colon + 1));
  if (!a || !b) return std::nullopt;
  // Corners may come in any order: "b5:a2" is read as (2, 5) and (1, 2) and becomes columns 1 to
  // 2, rows 2 to 5.
  return mergeRect{std::min(a->col, b->col), std::min(a->row, b->row), std::max(a->col, b->col),
                   std::max(a->row, b->row)};
}

std::vector<pugi::xml_node> elementsBelow(pugi::xml_node n, const std::vector<std::string_view>& locals) {
  std::vector<pugi::xml_node> out;
  // A std::function lets the lambda call itself. The recursion goes as deep as the elements are
  // nested.
  std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node at) {
    for (pugi::xml_node c : at.children()) {
      if (c.type() != pugi::node_element) continue;
      if (std::find(locals.begin(), locals.end(), xlsx::localName(c)) != locals.end()) {
        out.push_back(c);
      } else {
        walk(c);
      }
    }
  };
  walk(n);
  return out;
}

}  // namespace tv::report::basexml
