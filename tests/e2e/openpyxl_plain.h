// A Python script that leaves out of an openpyxl file (given as its one
// argument, rewritten in place) what every file openpyxl writes carries and
// a from-scratch workbook script cannot rebuild: document properties, the
// theme, page margins and set-up, workbook protection and calculation
// settings. What is left is decompiled into a from-scratch script.
#pragma once

#include <string>

namespace tv::e2e {

inline constexpr const char* kOpenpyxlPlain = R"PY(
import sys, re, zipfile
z = zipfile.ZipFile(sys.argv[1])
parts = [(i, z.read(i.filename)) for i in z.infolist()]
z.close()
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as w:
    for info, data in parts:
        if info.filename.startswith(("docProps/", "xl/theme/")):
            continue
        x = data.decode()
        if info.filename.startswith("xl/worksheets/sheet"):
            x = re.sub(r"<pageMargins[^>]*/>", "", x).replace("<pageSetUpPr/>", "")
        elif info.filename == "xl/workbook.xml":
            x = re.sub(r"<calcPr[^>]*/>", "", x.replace("<workbookProtection/>", ""))
        elif info.filename.endswith(".rels") or info.filename == "[Content_Types].xml":
            x = re.sub(r"<(Relationship|Override)[^>]*(docProps|theme)[^>]*/>", "", x)
        w.writestr(info, x.encode())
)PY";

// A Python script that makes a workbook of one sheet S with openpyxl and
// saves it to its one argument: `body` fills the sheet ws; `patch`, the
// lines of a function patch(name, x), edits the text x of the part called
// name before it is written back (x is kept when they return nothing).
inline std::string openpyxlWorkbookScript(const std::string& body, const std::string& patch) {
  return "import sys, re, zipfile, openpyxl\n"
         "from openpyxl.styles import Font, Border, Side, Color\n"
         "wb = openpyxl.Workbook()\nws = wb.active\nws.title = 'S'\n" +
         body + "wb.save(sys.argv[1])\n"
         "z = zipfile.ZipFile(sys.argv[1])\n"
         "parts = [(i, z.read(i.filename)) for i in z.infolist()]\nz.close()\n"
         "def patch(name, x):\n" + patch + "    return x\n"
         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as w:\n"
         "    for info, data in parts:\n"
         "        w.writestr(info, patch(info.filename, data.decode()).encode())\n";
}

}  // namespace tv::e2e
