// Opens a ZIP archive the way outside tools do, for tests of the archives
// the tool writes: Python's zipfile module (a child process given an
// argument vector) and libzip, each giving the entries in archive order.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "base/strutil.h"
#include "e2e/run_binary.h"
#include "support/temp_dir.h"
#include "support/xlsx_fixture.h"
#include "xlsx/zip_handle.h"

namespace tv::testsupport {

// One entry as zipfile reads it.
struct PyZipEntry {
  std::string name;
  int compressType = -1;     // 8 is Deflate
  std::string dateTime;      // "Y,M,D,h,m,s"
  int flagBits = 0;
  std::string extraHex;      // the extra field, hex
  std::string comment;
  bool isDir = false;
  std::string content;
};

struct PyZipListing {
  bool ok = false;
  std::string error;         // zipfile's complaint when it cannot read the archive
  std::string comment;       // the archive comment
  std::vector<PyZipEntry> entries;
};

inline PyZipListing readZipWithPython(const std::string& bytes) {
  static const char* kScript = R"PY(
import json, sys, zipfile
try:
    z = zipfile.ZipFile(sys.argv[1])
    bad = z.testzip()
    if bad is not None:
        raise ValueError("bad CRC in " + bad)
    out = {"comment": z.comment.decode("latin-1"), "entries": []}
    for i in z.infolist():
        out["entries"].append({
            "name": i.filename, "compress_type": i.compress_type,
            "date_time": ",".join(str(x) for x in i.date_time), "flag_bits": i.flag_bits,
            "extra": i.extra.hex(), "comment": i.comment.decode("latin-1"), "is_dir": i.is_dir(),
            "content": z.read(i).hex()})
    print(json.dumps(out))
except Exception as e:
    print(json.dumps({"error": str(e)}))
)PY";
  TempDir dir;
  writeBytes(dir.file("probe.zip"), bytes);
  e2e::RunOutput run = e2e::runProgram("/usr/bin/python3", {"-c", kScript, dir.file("probe.zip")});
  PyZipListing listing;
  auto parsed = json::parse(run.out);
  if (run.exitCode != 0 || !parsed.ok() || !parsed->isObject()) {
    listing.error = "python3 failed: " + run.err + run.out;
    return listing;
  }
  const json::Object& top = parsed->asObject();
  if (const json::Value* e = top.find("error")) {
    listing.error = e->asString();
    return listing;
  }
  listing.ok = true;
  listing.comment = top.find("comment")->asString();
  for (const json::Value& v : top.find("entries")->asArray()) {
    const json::Object& o = v.asObject();
    PyZipEntry e;
    e.name = o.find("name")->asString();
    e.compressType = int(o.find("compress_type")->asDouble());
    e.dateTime = o.find("date_time")->asString();
    e.flagBits = int(o.find("flag_bits")->asDouble());
    e.extraHex = o.find("extra")->asString();
    e.comment = o.find("comment")->asString();
    e.isDir = o.find("is_dir")->asBool();
    const std::string& hex = o.find("content")->asString();
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
      e.content.push_back(char(strutil::hexDigitValue(hex[k]) * 16 + strutil::hexDigitValue(hex[k + 1])));
    listing.entries.push_back(std::move(e));
  }
  return listing;
}

// Checks the layout every resource package has, as zipfile reads it: one
// root folder "PK-" and a 24-character ID, meta.json then descriptor.json
// first, every entry inside the root folder, deflated, with a zero DOS date
// and time, no extra field and no comment, no folder entries and no archive
// comment. Gives the root folder with its "/".
inline std::string expectResourcePackageLayout(const PyZipListing& py) {
  EXPECT_TRUE(py.ok) << py.error;
  if (py.entries.size() < 2) {
    ADD_FAILURE() << "only " << py.entries.size() << " entries";
    return "";
  }
  const std::string root = py.entries[0].name.substr(0, py.entries[0].name.find('/') + 1);
  EXPECT_EQ(root.size(), 3u + 24u + 1u) << root;
  EXPECT_EQ(root.substr(0, 3), "PK-");
  EXPECT_EQ(py.comment, "");
  EXPECT_EQ(py.entries[0].name, root + "meta.json");
  EXPECT_EQ(py.entries[1].name, root + "descriptor.json");
  for (const auto& e : py.entries) {
    EXPECT_EQ(e.name.rfind(root, 0), 0u) << e.name;
    EXPECT_EQ(e.compressType, 8) << e.name;
    EXPECT_EQ(e.dateTime, "1980,0,0,0,0,0") << e.name;
    EXPECT_FALSE(e.isDir) << e.name;
    EXPECT_EQ(e.extraHex, "") << e.name;
    EXPECT_EQ(e.comment, "") << e.name;
  }
  return root;
}

// JSON read back keeping its member order (null when it does not
// parse, after a test failure), and the member names of an object in that
// order.
inline json::Value parseOrderedJSON(const std::string& text) {
  auto v = json::parseOrdered(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

inline std::vector<std::string> memberNames(const json::Value& v) {
  std::vector<std::string> keys;
  if (!v.isObject()) return keys;
  for (const auto& [k, _] : v.asObject()) keys.push_back(k);
  return keys;
}

// One entry as libzip reads it.
struct LibzipEntry {
  std::string name;
  uint16_t method = 0;
  std::string content;
};

// Empty when libzip cannot open or read the archive.
inline std::vector<LibzipEntry> readZipWithLibzip(const std::string& bytes) {
  std::vector<LibzipEntry> out;
  zip_error_t err;
  zip_error_init(&err);
  xlsx::ZipHandle<zip_source_t> src(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err));
  xlsx::ZipHandle<zip_t> archive(src == nullptr ? nullptr
                                                : zip_open_from_source(src.get(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
  zip_error_fini(&err);
  if (archive == nullptr) return out;
  src.release();  // the archive owns it now
  zip_t* z = archive.get();
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0) break;
    LibzipEntry e;
    e.name = st.name;
    e.method = st.comp_method;
    xlsx::ZipHandle<zip_file_t> f(zip_fopen_index(z, zip_uint64_t(i), 0));
    if (f == nullptr) break;
    char buf[65536];
    zip_int64_t got;
    while ((got = zip_fread(f.get(), buf, sizeof buf)) > 0) e.content.append(buf, size_t(got));
    out.push_back(std::move(e));
  }
  return out;  // a read-only archive is let go without writing
}

}  // namespace tv::testsupport
