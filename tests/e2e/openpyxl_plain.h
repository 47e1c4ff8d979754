// A Python script that leaves out of an openpyxl file (given as its one
// argument, rewritten in place) the parts every file openpyxl writes
// carries and a from-scratch workbook script does not write: document
// properties, the theme, the empty page set-up, workbook protection and
// calculation settings (the decompile names none of them as they stand, so
// a file with them decompiles the same); its page margins become those a
// rebuild writes. Tests use it for a template closer to what a rebuild
// writes.
#pragma once

#include <string>

namespace tv::e2e {

// Python: rewrite_parts(path, edit) writes the package at path again, each
// part with the text edit(name, text) returns for it; a part for which it
// returns None is left out. Scripts that patch what a library wrote start
// with it.
inline constexpr const char* kRewriteParts = R"PY(
import zipfile
def rewrite_parts(path, edit):
    z = zipfile.ZipFile(path)
    parts = [(i, z.read(i.filename)) for i in z.infolist()]
    z.close()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as w:
        for info, data in parts:
            x = edit(info.filename, data.decode())
            if x is not None:
                w.writestr(info, x.encode())
)PY";

inline const std::string kOpenpyxlPlain = std::string(kRewriteParts) + R"PY(
import sys, re
def plain(name, x):
    if name.startswith(("docProps/", "xl/theme/")):
        return None
    if name.startswith("xl/worksheets/sheet"):
        x = re.sub(r"<pageMargins[^>]*/>", '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" '
                   'header="0.3" footer="0.3"/>', x).replace("<pageSetUpPr/>", "")
    elif name == "xl/workbook.xml":
        x = re.sub(r"<calcPr[^>]*/>", "", x.replace("<workbookProtection/>", ""))
    elif name.endswith(".rels") or name == "[Content_Types].xml":
        x = re.sub(r"<(Relationship|Override)[^>]*(docProps|theme)[^>]*/>", "", x)
    return x
rewrite_parts(sys.argv[1], plain)
)PY";

// A Python script that makes a workbook of one sheet S with openpyxl and
// saves it to its one argument: `body` fills the sheet ws; `patch`, the
// lines of a function patch(name, x), edits the text x of the part called
// name before it is written back (x is kept when they return nothing).
inline std::string openpyxlWorkbookScript(const std::string& body, const std::string& patch) {
  return std::string(kRewriteParts) +
         "import sys, re, zipfile, openpyxl\n"
         "from openpyxl.styles import Font, Border, Side, Color\n"
         "wb = openpyxl.Workbook()\nws = wb.active\nws.title = 'S'\n" +
         body + "wb.save(sys.argv[1])\n"
         "def patch(name, x):\n" + patch + "    return x\n"
         "rewrite_parts(sys.argv[1], patch)\n";
}

}  // namespace tv::e2e
