// Builds XLSX packages for tests from inline XML: a ZIP writer over libzip,
// the parts of a minimal workbook around given sheet bodies, and a patch of
// an entry's declared size (to build packages that lie about their parts).
#pragma once

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "xlsx/zip_handle.h"

namespace tv::testsupport {

struct ZipPart {
  std::string name;
  std::string data;
};

// Writes the parts (deflated, or stored when `store` is set, in order) into a
// new ZIP file at `path`.
inline void writeZip(const std::string& path, const std::vector<ZipPart>& parts, bool store = false) {
  std::remove(path.c_str());
  int code = 0;
  xlsx::ZipHandle<zip_t> archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (archive == nullptr) throw std::runtime_error("zip_open failed for " + path);
  zip_t* z = archive.get();
  for (const ZipPart& p : parts) {
    xlsx::ZipHandle<zip_source_t> src(zip_source_buffer(z, p.data.data(), p.data.size(), 0));
    zip_int64_t index = src == nullptr ? -1 : zip_file_add(z, p.name.c_str(), src.get(), ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip_file_add failed for " + p.name);
    src.release();  // the archive owns it now
    if (store) zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed for " + path);
  archive.release();  // closed and freed by zip_close
}

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Rewrites the uncompressed size that the local header and the central
// directory record of entry `name` declare (the data stays as it is).
inline void patchDeclaredSize(const std::string& path, const std::string& name, uint32_t size) {
  std::string bytes = readBytes(path);
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8; };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char((v >> (8 * i)) & 0xff);
  };
  bool patched = false;
  for (size_t i = 0; i + 46 <= bytes.size(); ++i) {
    if (bytes.compare(i, 4, "PK\x03\x04") == 0 && i + 30 <= bytes.size()) {
      if (bytes.compare(i + 30, u16(i + 26), name) == 0 && u16(i + 26) == name.size()) put32(i + 22, size);
    } else if (bytes.compare(i, 4, "PK\x01\x02") == 0) {
      if (u16(i + 28) == name.size() && bytes.compare(i + 46, name.size(), name) == 0) {
        put32(i + 24, size);
        patched = true;
      }
    }
  }
  if (!patched) throw std::runtime_error("no central directory record for " + name);
  writeBytes(path, bytes);
}

inline const char* kSpreadsheetNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* kRelNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// One sheet of a fixture: its name and the XML inside <worksheet> (for
// instance "<sheetData>...</sheetData><mergeCells>...</mergeCells>").
struct FixtureSheet {
  std::string name;
  std::string body;
};

// A worksheet part around a body.
inline std::string worksheetXML(const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"") +
         kSpreadsheetNS + "\" xmlns:r=\"" + kRelNS + "\">" + body + "</worksheet>";
}

inline std::string packageRelsXML(const std::string& workbookTarget = "xl/workbook.xml",
                                  const std::string& extraAttrs = "") {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"") +
         workbookTarget + "\"" + extraAttrs + "/></Relationships>";
}

// The parts of a workbook: content types, package and workbook
// relationships, the workbook, one worksheet part per sheet
// (xl/worksheets/sheetN.xml) and, when given, a shared-string table.
inline std::vector<ZipPart> workbookParts(const std::vector<FixtureSheet>& sheets,
                                          const std::vector<std::string>& sharedStrings = {}) {
  std::string sheetList, rels, overrides;
  for (size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    sheetList += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet" + n + ".xml\"/>";
    overrides += "<Override PartName=\"/xl/worksheets/sheet" + n +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  }
  if (!sharedStrings.empty()) {
    rels += "<Relationship Id=\"rIdS\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
            "Target=\"sharedStrings.xml\"/>";
  }
  std::vector<ZipPart> parts = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/>" + overrides + "</Types>"},
      {"_rels/.rels", packageRelsXML()},
      {"xl/workbook.xml", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<workbook xmlns=\"") +
                              kSpreadsheetNS + "\" xmlns:r=\"" + kRelNS + "\"><sheets>" + sheetList +
                              "</sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels + "</Relationships>"},
  };
  for (size_t i = 0; i < sheets.size(); ++i) {
    parts.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", worksheetXML(sheets[i].body)});
  }
  if (!sharedStrings.empty()) {
    std::string sst = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"") + kSpreadsheetNS +
                      "\" count=\"" + std::to_string(sharedStrings.size()) + "\">";
    for (const std::string& s : sharedStrings) sst += s.rfind("<", 0) == 0 ? s : "<si><t>" + s + "</t></si>";
    parts.push_back({"xl/sharedStrings.xml", sst + "</sst>"});
  }
  return parts;
}

// A cell holding an inline string (XML special characters escaped).
inline std::string inlineCell(const std::string& ref, const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '<') {
      escaped += "&lt;";
    } else if (c == '>') {
      escaped += "&gt;";
    } else if (c == '&') {
      escaped += "&amp;";
    } else {
      escaped += c;
    }
  }
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + escaped + "</t></is></c>";
}

// A <row> of inline-string cells: (reference, text) pairs.
inline std::string inlineRow(int r, const std::vector<std::pair<std::string, std::string>>& cells) {
  std::string out = "<row r=\"" + std::to_string(r) + "\">";
  for (const auto& [ref, text] : cells) out += inlineCell(ref, text);
  return out + "</row>";
}

// Replaces the part of that name (or appends it).
inline void setPart(std::vector<ZipPart>& parts, const std::string& name, std::string data) {
  for (ZipPart& p : parts) {
    if (p.name == name) {
      p.data = std::move(data);
      return;
    }
  }
  parts.push_back({name, std::move(data)});
}

inline void removePart(std::vector<ZipPart>& parts, const std::string& name) {
  std::vector<ZipPart> kept;
  for (ZipPart& p : parts) {
    if (p.name != name) kept.push_back(std::move(p));
  }
  parts = std::move(kept);
}

}  // namespace tv::testsupport
