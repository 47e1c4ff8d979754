// Direct reading of a template package where the object model hides what
// the toolchain must know: the office-document path check that runs before
// a template is opened, the shared-string facts, and attribute sets.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "xlsx/package.h"
#include "xlsx/xml.h"
#include "xlsx/xml_stream.h"

namespace tv::report {

// Every attribute of an element with its namespace, local name and value,
// in document order.
struct xmlAnyAttrs {
  std::vector<xlsx::XMLAttr> attrs;

  // The value of the first attribute with this local name, and whether
  // there was one.
  std::pair<std::string, bool> attr(std::string_view name) const;
};
xmlAnyAttrs anyAttrsOf(const pugi::xml_node& element);
// The same for the start tag a reader stands on.
xmlAnyAttrs anyAttrsOf(const xlsx::XMLReader& reader);

// Checks that the file is a package whose office document is
// "xl/workbook.xml"; no error means the template may be opened.
Error verifyOfficeDocumentPath(const std::string& path);
// The same check on a package already opened and indexed.
Error verifyOfficeDocumentPath(const xlsx::Package& pkg, const xlsx::EntryIndex& index);

// Rich: indexes of the shared-string items with a rich (r) or phonetic (rPh)
// run; Count: the number of items. Empty for a package without a table.
struct sharedStringsInfo {
  std::set<int64_t> Rich;
  int64_t Count = 0;
};
Result<sharedStringsInfo> scanSharedStringsInfo(const std::string& path);
// The same on a package already opened and indexed.
Result<sharedStringsInfo> scanSharedStringsInfo(const xlsx::Package& pkg, const xlsx::EntryIndex& index);

}  // namespace tv::report
