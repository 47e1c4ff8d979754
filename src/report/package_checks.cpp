// The office-document path check and the shared-string scan.
#include "report/package_checks.h"

#include "base/format.h"
#include "xlsx/opc.h"
#include "xlsx/package.h"

namespace tv::report {

namespace {

// Answers two questions straight from a package's parts: whether the workbook sits at the one
// supported place, and which shared strings hold rich or phonetic runs. For both, an overload
// taking a path opens and indexes the file, then hands the package and its index to the overload
// that does the work. That one decodes a relationships part, selects entries by type, refuses a
// target mode other than internal and compares the resolved part name with a fixed one. The
// shared-string scan then streams the part and counts its items.
constexpr uint64_t kPackageRelsLimit = 1048576;

}  // namespace

std::pair<std::string, bool> xmlAnyAttrs::attr(std::string_view name) const {
  // Only the local name is compared, so two attributes that differ just in namespace are told
  // apart by order alone. The bool separates an attribute with an empty value from an absent one.
  for (const xlsx::XMLAttr& a : attrs) {
    if (a.local == name) return {a.value, true};
  }
  return {"", false};
}

xmlAnyAttrs anyAttrsOf(const pugi::xml_node& element) { return xmlAnyAttrs{xlsx::attributesOf(element)}; }

xmlAnyAttrs anyAttrsOf(const xlsx::XMLReader& reader) {
  xmlAnyAttrs out;
  for (const xlsx::XMLReader::Attr& a : reader.attributes()) {
    // Namespace declarations are not kept as attributes; they only supply the prefixes resolved
    // below.
    if (a.name == "xmlns" || a.name.substr(0, 6) == "xmlns:") continue;
    const size_t colon = a.name.find(':');
    xlsx::XMLAttr attr;
    if (colon != std::string_view::npos) {
      // For "r:id" the space is whatever the reader binds to "r" and the local name is "id". A
      // name without a colon keeps the default space, since a default namespace does not apply to
      // attributes in XML.
      attr.space = reader.resolvePrefix(a.name.substr(0, colon));
      attr.local = a.name.substr(colon + 1);
    } else {
      attr.local = a.name;
    }
    attr.value = a.value;
    out.attrs.push_back(std::move(attr));
  }
  return out;
}

Error verifyOfficeDocumentPath(const std::string& path) {
  auto pkg = xlsx::Package::open(path);
  if (!pkg.ok()) return errorf("open xlsx %s: %w", path, pkg.error());
  auto index = xlsx::indexZipEntries(*pkg);
  if (!index.ok()) return index.error();
  return verifyOfficeDocumentPath(*pkg, *index);
}

Error verifyOfficeDocumentPath(const xlsx::Package& pkg, const xlsx::EntryIndex& index) {
  auto it = index.find("_rels/.rels");
  if (it == index.end()) return Error::New("package has no _rels/.rels; the workbook cannot be located");
  const xlsx::Entry& entry = pkg.entries()[it->second];
  // The size declared in the entry is tested before anything is read. A part of exactly 1048576
  // bytes still passes.
  if (entry.size > kPackageRelsLimit) {
    return errorf("package relationships part declares %d bytes (limit %d); the package cannot be read safely",
                  entry.size, kPackageRelsLimit);
  }
  // The limit is passed again so that it also binds the bytes actually read, not just the declared
  // size. PartTooLarge gets its own message; other read errors are wrapped.
  auto bytes = pkg.read(entry, kPackageRelsLimit);
  if (!bytes.ok()) {
    if (bytes.error().as<xlsx::PartTooLarge>() != nullptr) {
      return errorf("package relationships part exceeds %d bytes; the package cannot be read safely",
                    kPackageRelsLimit);
    }
    return errorf("read package relationships: %w", bytes.error());
  }
  auto rels = xlsx::decodeRelationships(*bytes);
  if (!rels.ok()) return errorf("decode package relationships: %w", rels.error());
  bool found = false;
  // The loop does not stop at the first match: a package with two office document relationships
  // passes only if both are internal and lead to xl/workbook.xml.
  for (const xlsx::Relationship& r : *rels) {
    if (!xlsx::hasRelType(r.Type, "officeDocument")) continue;
    found = true;
    if (xlsx::targetModeOf(r.TargetMode) != xlsx::TargetMode::Internal) {
      return errorf("package office document relationship has target mode %q; the workbook cannot be read faithfully",
                    r.TargetMode);
    }
    // The base is empty because these relationships belong to the package root; the shared-string
    // scan resolves against "xl" instead.
    const std::string part = xlsx::resolvePartName("", r.Target);
    if (part != "xl/workbook.xml") {
      return errorf(
          "package office document lives at non-default part %s; the toolchain's scanners cannot follow it — "
          "repackage the workbook at xl/workbook.xml",
          part);
    }
  }
  if (!found) return Error::New("package has no office document relationship; the workbook cannot be located");
  return Error();
}

Result<sharedStringsInfo> scanSharedStringsInfo(const std::string& path) {
  auto pkg = xlsx::Package::open(path);
  if (!pkg.ok()) return errorf("open xlsx %s: %w", path, pkg.error());
  auto index = xlsx::indexZipEntries(*pkg);
  if (!index.ok()) return index.error();
  return scanSharedStringsInfo(*pkg, *index);
}

Result<sharedStringsInfo> scanSharedStringsInfo(const xlsx::Package& package, const xlsx::EntryIndex& entries) {
  const xlsx::Package* pkg = &package;
  const xlsx::EntryIndex* index = &entries;
  auto relsBytes = xlsx::readPart(*pkg, *index, "xl/_rels/workbook.xml.rels");
  // Workbook relationships that are missing or cannot be decoded give an empty result, not an
  // error. Once a shared strings relationship is found, a failure to reach or decode its part is
  // an error.
  if (!relsBytes.ok()) return sharedStringsInfo{};
  auto rels = xlsx::decodeRelationships(*relsBytes);
  if (!rels.ok()) return sharedStringsInfo{};
  // Every path past the type test returns, so only the first sharedStrings relationship counts.
  for (const xlsx::Relationship& r : *rels) {
    if (!xlsx::hasRelType(r.Type, "sharedStrings")) continue;
    if (xlsx::targetModeOf(r.TargetMode) != xlsx::TargetMode::Internal) {
      return errorf("shared strings relationship has target mode %q and cannot be read from the package",
                    r.TargetMode);
    }
    const std::string part = xlsx::resolvePartName("xl", r.Target);
    if (part != "xl/sharedStrings.xml") {
      return errorf("shared strings live at non-default part %s, which the xlsx library cannot read faithfully", part);
    }
    if (index->find(part) == index->end()) return errorf("shared strings part %s is referenced but missing", part);
    auto bytes = xlsx::readPart(*pkg, *index, part);
    if (!bytes.ok()) return errorf("read shared strings: %w", bytes.error());
    // Walked as a stream: a large table costs the part's bytes, not a tree.
    sharedStringsInfo info;
    xlsx::XMLReader rd(*bytes);
    while (true) {
      const xlsx::XMLReader::Kind k = rd.next();
      if (k == xlsx::XMLReader::Failed) return errorf("decode shared strings: %w", rd.error());
      if (k == xlsx::XMLReader::Done) break;
      // The root start tag is passed over without skipElement, because skipping it would consume
      // the whole table.
      if (k != xlsx::XMLReader::Start || rd.depth() == 1) continue;
      if (rd.depth() == 2 && rd.local() == "si") {
        // Items are numbered from zero: the first si gets item 0 and leaves Count at 1.
        const int64_t item = info.Count++;
        while (true) {
          const xlsx::XMLReader::Kind c = rd.next();
          // Running out of input is a normal end in the outer loop but an error here, inside an
          // open item. The reader may then hold no error of its own, hence the substitute text.
          if (c == xlsx::XMLReader::Failed || c == xlsx::XMLReader::Done) {
            return errorf("decode shared strings: %w", rd.error() ? rd.error() : Error::New("unexpected end"));
          }
          if (c == xlsx::XMLReader::End && rd.depth() == 2) break;
          if (c != xlsx::XMLReader::Start) continue;
          // Only direct children of the item are looked at. An item with three r children still
          // adds one index, since Rich is a set.
          if (rd.local() == "r" || rd.local() == "rPh") info.Rich.insert(item);
          // Consuming the child whole keeps its nested tags out of this loop, so the end tag at
          // depth 2 is the one that closes the item.
          if (!rd.skipElement()) return errorf("decode shared strings: %w", rd.error());
        }
        continue;
      }
      // Other children of the root are skipped whole and do not advance the item number.
      if (!rd.skipElement()) return errorf("decode shared strings: %w", rd.error());
    }
    return info;
  }
  return sharedStringsInfo{};
}

}  // namespace tv::report
