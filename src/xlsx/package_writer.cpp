// The in-memory ZIP writer over libzip.
#include "xlsx/package_writer.h"

#include <zip.h>

#include <memory>
#include <set>

#include "base/format.h"

namespace tv::xlsx {

namespace {

// 1980-01-01 00:00, the first time a ZIP entry can carry.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

std::string zipErrorText(zip_error_t* err) { return zip_error_strerror(err); }

}  // namespace

void PackageWriter::add(std::string name, std::string data) { parts_.push_back({std::move(name), std::move(data)}); }

Result<std::string> PackageWriter::bytes() const {
  std::set<std::string> names;
  for (const Part& p : parts_) {
    if (!names.insert(p.name).second) return errorf("write package: part %s added twice", p.name);
  }
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (src == nullptr) {
    std::string text = zipErrorText(&err);
    zip_error_fini(&err);
    return errorf("write package: %s", text);
  }
  auto freeSource = [](zip_source_t* s) { zip_source_free(s); };
  std::unique_ptr<zip_source_t, decltype(freeSource)> source(src, freeSource);
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  if (z == nullptr) {
    std::string text = zipErrorText(&err);
    zip_error_fini(&err);
    return errorf("write package: %s", text);
  }
  zip_error_fini(&err);
  zip_source_keep(src);  // survives zip_close for reading back
  auto fail = [&](std::string what) -> Error {
    std::string text = zip_strerror(z);
    zip_discard(z);
    return errorf("write package: %s: %s", what, text);
  };
  for (const Part& p : parts_) {
    zip_source_t* data = zip_source_buffer(z, p.data.data(), p.data.size(), 0);
    if (data == nullptr) return fail(p.name);
    const zip_int64_t index = zip_file_add(z, p.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(data);
      return fail(p.name);
    }
    if (zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_dostime(z, zip_uint64_t(index), kDosTime, kDosDate, 0) != 0) {
      return fail(p.name);
    }
  }
  if (zip_close(z) != 0) return fail("close");

  if (zip_source_open(src) != 0) return errorf("write package: %s", zip_error_strerror(zip_source_error(src)));
  std::string out;
  char buf[1 << 16];
  while (true) {
    const zip_int64_t n = zip_source_read(src, buf, sizeof buf);
    if (n < 0) {
      std::string text = zip_error_strerror(zip_source_error(src));
      zip_source_close(src);
      return errorf("write package: %s", text);
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  zip_source_close(src);
  return out;
}

}  // namespace tv::xlsx
