// A Python script that leaves out of an openpyxl file (given as its one
// argument, rewritten in place) what every file openpyxl writes carries and
// a from-scratch workbook script cannot rebuild: document properties, the
// theme, page margins and set-up, workbook protection and calculation
// settings. What is left is decompiled into a from-scratch script.
#pragma once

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

}  // namespace tv::e2e
