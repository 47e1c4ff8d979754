// A template base opened for editing in place: its parts, their
// relationships and content types, its sheets and defined names.
#include "report/compile/base_workbook.h"

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/compile/base_xml.h"
#include "xlsx/cell_text.h"
#include "xlsx/opc.h"
#include "xlsx/package.h"

namespace tv::report {

namespace {

// Reads a spreadsheet package into memory as a list of named parts and lets callers look up and
// add sheets, parts, relationships and sheet-scoped names. Opening copies out the sheet list and
// shared strings, then drops the trees parsed for them, so the parts count as untouched again.
// Later edits go through doc(), which parses a part on first use and keeps the tree; from then on
// the tree, not the stored bytes, is the part's current content. A new part has to be entered in
// parts_, in the content types and usually in a relationship, and addSheet does all three before
// opening the sheet like an existing one.
constexpr const char* kWorksheetType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr const char* kWorksheetContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

}  // namespace

using namespace basexml;

Result<bool> BaseWorkbook::editPartIfChanged(const std::string& name, const std::function<bool(pugi::xml_node)>& fn) {
  Part* p = part(name);
  if (p == nullptr) return false;
  // A part that already has a tree is edited in place, since its stored bytes no longer show
  // earlier edits. It stays counted as touched whatever fn returns.
  if (p->doc) return fn(xlsx::rootElement(*p->doc));
  // Tried on a copy, which becomes the part only when fn changes it: a
  // part that does not change stays as it was.
  auto trial = xlsx::parseXML(std::string_view(p->data));
  if (!trial) {
    return Error::Typed(sprintf("%s: %s", name, trial.error().message()), std::make_shared<BasePartUnreadable>(),
                        trial.error());
  }
  // When fn returns false the copy is thrown away with anything fn wrote to it, so fn must return
  // true for every change it wants kept.
  if (!fn(xlsx::rootElement(**trial))) return false;
  p->doc = std::move(*trial);
  return true;
}

Result<std::unique_ptr<BaseWorkbook>> BaseWorkbook::open(const std::string& path) {
  auto pkg = xlsx::Package::open(path);
  if (!pkg) return pkg.error();
  // Just the error is used here: a package whose entries cannot be indexed is refused before any
  // part is read.
  if (auto index = xlsx::indexZipEntries(*pkg); !index) return index.error();
  std::unique_ptr<BaseWorkbook> book(new BaseWorkbook());
  uint64_t total = 0;
  for (const xlsx::Entry& e : pkg->entries()) {
    if (!e.name.empty() && e.name.back() == '/') continue;  // a directory record
    auto bytes = pkg->read(e);
    if (!bytes) return bytes.error();
    total += bytes->size();
    // The sum is checked after each read, so the part that crosses the limit has already been
    // loaded. A total of exactly kMaxBaseBytes (268,435,456) still passes.
    if (total > kMaxBaseBytes) {
      return errorf("the template's parts hold more than %d bytes in total", int64_t(kMaxBaseBytes));
    }
    book->parts_.push_back({xlsx::canonicalZipEntryName(e.name), std::move(*bytes), nullptr});
  }
  // Taken before anything else can append, so parts at this index or later were added in this
  // session. Directory records are not counted.
  book->baseParts_ = book->parts_.size();

  // The sheets in workbook order with their parts.
  auto wb = book->doc(book->workbookPart_);
  if (!wb) return wb.error();
  std::map<std::string, std::string> targets;
  if (Part* rels = book->part(xlsx::relationshipsPartOf(book->workbookPart_))) {
    auto list = xlsx::decodeRelationships(rels->data);
    if (!list) return errorf("decode workbook rels: %w", list.error());
    for (const xlsx::Relationship& r : *list) {
      if (xlsx::targetModeOf(r.TargetMode) != xlsx::TargetMode::Internal) continue;
      // Targets are resolved against the workbook's folder: "worksheets/sheet1.xml" becomes
      // "xl/worksheets/sheet1.xml", the form in which parts_ is searched.
      targets[r.Id] = xlsx::resolvePartName("xl", r.Target);
      if (xlsx::hasRelType(r.Type, "sharedStrings")) {
        auto ss = book->doc(targets[r.Id]);
        if (!ss) return ss.error();
        for (pugi::xml_node si : xlsx::childrenByLocal(xlsx::rootElement(**ss), "si")) {
          // Cells refer to shared strings by position, so each item takes a slot, even one with
          // empty text; skipping one would shift all later indexes.
          book->shared_.push_back(itemText(si));
        }
        // Read only: the shared strings stay as they were.
        book->part(targets[r.Id])->doc.reset();
      }
    }
  }
  for (pugi::xml_node sheet : xlsx::childrenByLocal(xlsx::childByLocal(xlsx::rootElement(**wb), "sheets"), "sheet")) {
    // Matched by local name, so the relationship id is found whatever prefix the file uses for it;
    // sheetId has a different local name and is not confused with it.
    const std::string id(xlsx::attributeByLocal(sheet, "id").value());
    auto it = targets.find(id);
    // A sheet whose id leads to no internal relationship is still listed, with an empty part.
    // Opening the workbook succeeds, and sheet() fails when that sheet is asked for.
    book->sheetList_.push_back({xlsx::unescapeCellText(sheet.attribute("name").value()), it == targets.end() ? "" : it->second});
  }
  // Must come after the loop, whose nodes point into this tree. The list holds its own copies of
  // the strings.
  book->part(book->workbookPart_)->doc.reset();
  return book;
}

// Names are compared exactly. The pointer goes stale when parts_ grows, so look the part up again
// after an append.
BaseWorkbook::Part* BaseWorkbook::part(std::string_view name) {
  for (Part& p : parts_) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Asking for a tree marks the part as touched, even if the caller changes nothing. The tree is
// held on the heap by its part, so the returned pointer survives parts_ growing, but not a reset
// of doc.
Result<pugi::xml_document*> BaseWorkbook::doc(std::string_view name) {
  Part* p = part(name);
  if (p == nullptr) return errorf("xlsx part %s not found", name);
  if (!p->doc) {
    auto parsed = xlsx::parseXML(std::string_view(p->data));
    if (!parsed) return errorf("decode %s: %w", name, parsed.error());
    p->doc = std::move(*parsed);
  }
  return static_cast<pugi::xml_document*>(p->doc.get());
}

// The scope is the sheet's zero-based position in the workbook, not its sheetId: the third sheet
// gives 2. The sheet name must be spelled as the list holds it, unlike in findSheet.
Error BaseWorkbook::setSheetDefinedName(std::string_view sheet, const std::string& name, const std::string& value) {
  int64_t index = -1;
  for (size_t i = 0; i < sheetList_.size(); ++i) {
    if (sheetList_[i].name == sheet) index = int64_t(i);
  }
  if (index < 0) return errorf("sheet %s does not exist", sheet);
  auto wb = doc(workbookPart_);
  if (!wb) return wb.error();
  static const std::vector<std::string_view> order = {
      "fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews", "sheets", "functionGroups",
      "externalReferences", "definedNames", "calcPr", "oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr",
      "smartTagTypes", "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"};
  pugi::xml_node names = orderedChild(xlsx::rootElement(**wb), "definedNames", order);
  for (pugi::xml_node d : xlsx::childrenByLocal(names, "definedName")) {
    // The test that localSheetId exists matters: a missing attribute reads as 0, so a
    // workbook-wide name would otherwise be taken for one scoped to the first sheet and removed.
    if (name == d.attribute("name").value() && d.attribute("localSheetId") && d.attribute("localSheetId").as_llong() == index) {
      names.remove_child(d);
    }
  }
  pugi::xml_node d = names.append_child((prefixOf(names) + "definedName").c_str());
  d.append_attribute("name").set_value(name.c_str());
  d.append_attribute("localSheetId").set_value(index);
  d.text().set(value.c_str());
  return Error();
}

// Tells a missing index from a string that is empty, which sharedString returns alike.
bool BaseWorkbook::hasSharedString(int64_t i) const { return i >= 0 && i < int64_t(shared_.size()); }

const std::string& BaseWorkbook::sharedString(int64_t i) const {
  static const std::string empty;
  return i >= 0 && i < int64_t(shared_.size()) ? shared_[size_t(i)] : empty;
}

std::optional<std::string> BaseWorkbook::findSheet(std::string_view name) const {
  // A name the base holds is found whatever a new sheet could be called.
  if (name.empty()) return std::nullopt;
  const std::string want = unicode::toLower(name);
  for (const SheetEntry& s : sheetList_) {
    if (unicode::toLower(s.name) == want) return s.name;
  }
  return std::nullopt;
}

Result<BaseSheet*> BaseWorkbook::sheet(std::string_view name) {
  auto found = findSheet(name);
  if (!found) return errorf("sheet %s does not exist", name);
  // Keyed by the base's own spelling, so "DATA" and "Data" reach the same BaseSheet. Repeated
  // calls return the same pointer, which the workbook owns.
  auto it = open_.find(*found);
  if (it != open_.end()) return it->second.get();
  std::string partName;
  for (const SheetEntry& s : sheetList_) {
    if (s.name == *found) partName = s.part;
  }
  if (partName.empty()) return errorf("sheet %s has no worksheet part", *found);
  auto d = doc(partName);
  if (!d) return d.error();
  pugi::xml_node root = xlsx::rootElement(**d);
  // The sheet list can also name other kinds, such as chart sheets, which have no cells to edit.
  if (xlsx::localName(root) != "worksheet") return errorf("part %s of sheet %s is no worksheet", partName, *found);
  // The sheet keeps a node of the part's tree, so that tree must not be reset while the sheet is
  // in open_.
  std::unique_ptr<BaseSheet> s(new BaseSheet(this, *found, root));
  s->part_ = partName;
  BaseSheet* out = s.get();
  open_.emplace(*found, std::move(s));
  return out;
}

std::string BaseWorkbook::addPart(const std::string& prefix, const std::string& suffix, std::string data,
                                  const std::string& contentType, bool byExtension) {
  std::string name;
  for (int64_t k = 1;; ++k) {
    // Takes the lowest free number: with image1.png and image3.png present, the prefix "image" and
    // suffix ".png" give image2.png.
    name = prefix + std::to_string(k) + suffix;
    if (part(name) == nullptr) break;
  }
  parts_.push_back({name, std::move(data), nullptr});
  auto types = doc("[Content_Types].xml");
  if (!types) return name;
  pugi::xml_node root = xlsx::rootElement(**types);
  const std::string px = prefixOf(root);
  if (byExtension) {
    // The suffix must start with its dot, as ".png" gives "png". If the extension already has a
    // default, that declaration stands and contentType is not used.
    const std::string ext = suffix.substr(1);
    for (pugi::xml_node d : xlsx::childrenByLocal(root, "Default")) {
      if (strutil::lower(d.attribute("Extension").value()) == ext) return name;
    }
    pugi::xml_node d = root.prepend_child((px + "Default").c_str());
    d.append_attribute("Extension").set_value(ext.c_str());
    d.append_attribute("ContentType").set_value(contentType.c_str());
    return name;
  }
  pugi::xml_node o = root.append_child((px + "Override").c_str());
  // Content types name parts with a leading slash, while parts_ holds the names without one.
  o.append_attribute("PartName").set_value(("/" + name).c_str());
  o.append_attribute("ContentType").set_value(contentType.c_str());
  return name;
}

std::string BaseWorkbook::relationshipTarget(const std::string& partName, const std::string& id) {
  Part* rels = part(xlsx::relationshipsPartOf(partName));
  if (rels == nullptr) return "";
  // Once the .rels part has a tree, it is serialised for decoding, so relationships added in this
  // session are found too.
  auto list = xlsx::decodeRelationships(rels->doc ? serialise(*rels->doc) : rels->data);
  if (!list) return "";
  for (const xlsx::Relationship& r : *list) {
    if (r.Id == id && xlsx::targetModeOf(r.TargetMode) == xlsx::TargetMode::Internal) {
      return xlsx::resolvePartName(xlsx::partDirectory(partName), r.Target);
    }
  }
  return "";
}

std::vector<std::string> BaseWorkbook::relationshipTargets(const std::string& partName, std::string_view kind) {
  std::vector<std::string> out;
  Part* rels = part(xlsx::relationshipsPartOf(partName));
  if (rels == nullptr) return out;
  auto list = xlsx::decodeRelationships(rels->doc ? serialise(*rels->doc) : rels->data);
  if (!list) return out;
  for (const xlsx::Relationship& r : *list) {
    if (!xlsx::hasRelType(r.Type, kind) || xlsx::targetModeOf(r.TargetMode) != xlsx::TargetMode::Internal) continue;
    const std::string name = xlsx::resolvePartName(xlsx::partDirectory(partName), r.Target);
    // Targets that name no part of the package are left out, a check relationshipTarget does not
    // make.
    if (part(name) != nullptr && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

Result<std::string> BaseWorkbook::addRelationship(const std::string& partName, const std::string& type,
                                                  const std::string& target, bool external) {
  const std::string relsName = xlsx::relationshipsPartOf(partName);
  if (part(relsName) == nullptr) {
    parts_.push_back({relsName,
                      std::string(xlsx::kXMLDeclaration) +
                          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>",
                      nullptr});
    // Packages declare the type of .rels parts once; a base without it
    // gets it.
    auto types = doc("[Content_Types].xml");
    if (!types) return types.error();
    pugi::xml_node root = xlsx::rootElement(**types);
    bool declared = false;
    for (pugi::xml_node d : xlsx::childrenByLocal(root, "Default")) {
      declared = declared || strutil::lower(d.attribute("Extension").value()) == "rels";
    }
    if (!declared) {
      pugi::xml_node d = root.prepend_child((prefixOf(root) + "Default").c_str());
      d.append_attribute("Extension").set_value("rels");
      d.append_attribute("ContentType").set_value("application/vnd.openxmlformats-package.relationships+xml");
    }
  }
  auto rels = doc(relsName);
  if (!rels) return rels.error();
  pugi::xml_node root = xlsx::rootElement(**rels);
  std::set<std::string> ids;
  for (pugi::xml_node r : xlsx::childrenByLocal(root, "Relationship")) ids.insert(r.attribute("Id").value());
  std::string id;
  for (int64_t k = 1;; ++k) {
    // Gaps are filled: with rId1 and rId3 taken, the new id is rId2.
    id = sprintf("rId%d", k);
    if (ids.count(id) == 0) break;
  }
  pugi::xml_node rel = root.append_child((prefixOf(root) + "Relationship").c_str());
  rel.append_attribute("Id").set_value(id.c_str());
  rel.append_attribute("Type").set_value(type.c_str());
  rel.append_attribute("Target").set_value(target.c_str());
  // Without TargetMode a relationship counts as internal, so it is written just for external
  // targets.
  if (external) rel.append_attribute("TargetMode").set_value("External");
  return id;
}

Result<BaseSheet*> BaseWorkbook::addSheet(std::string_view name) {
  if (Error e = xlsx::checkSheetName(name)) return e;
  if (findSheet(name)) return errorf("sheet %s already exists", name);
  // A free part name and relationship id.
  std::string partName;
  for (int64_t k = 1;; ++k) {
    partName = sprintf("xl/worksheets/sheet%d.xml", k);
    if (part(partName) == nullptr) break;
  }
  // Cutting the three characters of "xl/" makes the target relative to the workbook part's folder.
  auto relID = addRelationship(workbookPart_, kWorksheetType, partName.substr(3), false);
  if (!relID) return relID.error();

  auto types = doc("[Content_Types].xml");
  if (!types) return types.error();
  pugi::xml_node typesRoot = xlsx::rootElement(**types);
  pugi::xml_node over = typesRoot.append_child((prefixOf(typesRoot) + "Override").c_str());
  over.append_attribute("PartName").set_value(("/" + partName).c_str());
  over.append_attribute("ContentType").set_value(kWorksheetContentType);

  auto wb = doc(workbookPart_);
  if (!wb) return wb.error();
  pugi::xml_node wbRoot = xlsx::rootElement(**wb);
  pugi::xml_node sheets = xlsx::childByLocal(wbRoot, "sheets");
  if (!sheets) return Error::New("workbook.xml lists no sheets");
  int64_t maxID = 0;
  // Sheet ids need not follow the sheet order, so the new one goes past the highest: 1, 7 and 2
  // give 8, and an empty list gives 1.
  for (pugi::xml_node s : xlsx::childrenByLocal(sheets, "sheet")) maxID = std::max<int64_t>(maxID, s.attribute("sheetId").as_llong());
  pugi::xml_node s = sheets.append_child((prefixOf(sheets) + "sheet").c_str());
  s.append_attribute("name").set_value(xlsx::escapeCellText(name).c_str());
  s.append_attribute("sheetId").set_value(maxID + 1);
  setRelationshipID(wbRoot, s, *relID);

  parts_.push_back({partName,
                    std::string(xlsx::kXMLDeclaration) + "<worksheet xmlns=\"" + xlsx::kSpreadsheetNS + "\" xmlns:r=\"" + xlsx::kOfficeRelNS +
                        "\"><sheetData/>" + xlsx::pageMarginsXML(xlsx::kStandardPageMargins) + "</worksheet>",
                    nullptr});
  // Needed before the call to sheet(), which searches this list. Appending here matches the
  // element appended to the workbook, so list positions still serve as localSheetId.
  sheetList_.push_back({std::string(name), partName});
  return sheet(name);
}

}  // namespace tv::report
