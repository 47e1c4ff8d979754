// The in-memory ZIP writer over libzip.
#include "xlsx/package_writer.h"

#include <zip.h>

#include <memory>
#include <set>

#include "base/format.h"
#include "xlsx/zip_handle.h"

namespace tv::xlsx {

namespace {

// 1980-01-01 00:00, the first time a ZIP entry can carry.
constexpr zip_uint16_t kDosTime = 0;
// The date packs years since 1980 from bit 9 up, the month in bits 5 to 8 and the day in bits 0 to
// 4, so year 0, month 1, day 1 gives 33. Month and day count from 1, which is why a plain 0 would
// not do.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

std::string zipErrorText(zip_error_t* err) { return zip_error_strerror(err); }

}  // namespace

void PackageWriter::add(std::string name, std::string data) { parts_.push_back({std::move(name), std::move(data)}); }

Result<std::string> PackageWriter::bytes() const {
  // Names are compared byte for byte before any libzip object exists.
  std::set<std::string> names;
  for (const Part& p : parts_) {
    if (!names.insert(p.name).second) return errorf("write package: part %s added twice", p.name);
  }
  zip_error_t err;
  zip_error_init(&err);
  ZipHandle<zip_source_t> source(zip_source_buffer_create(nullptr, 0, 0, &err));
  if (source == nullptr) {
    std::string text = zipErrorText(&err);
    zip_error_fini(&err);
    return errorf("write package: %s", text);
  }
  zip_source_t* src = source.get();
  ZipHandle<zip_t> archive(zip_open_from_source(src, ZIP_TRUNCATE, &err));
  if (archive == nullptr) {
    std::string text = zipErrorText(&err);
    zip_error_fini(&err);
    return errorf("write package: %s", text);
  }
  zip_error_fini(&err);
  // From here there are two references: the archive drops one when it closes, and the handle
  // `source` drops the other on each way out of the function.
  zip_source_keep(src);  // the archive took our reference; this one survives zip_close for reading back
  zip_t* z = archive.get();
  auto fail = [&](std::string what) -> Error {
    return errorf("write package: %s: %s", what, std::string(zip_strerror(z)));
  };
  for (const Part& p : parts_) {
    // The source points into parts_ without copying (last argument 0). libzip reads it only in
    // zip_close, so parts_ must stay unchanged until then.
    ZipHandle<zip_source_t> data(zip_source_buffer(z, p.data.data(), p.data.size(), 0));
    if (data == nullptr) return fail(p.name);
    const zip_int64_t index = zip_file_add(z, p.name.c_str(), data.get(), ZIP_FL_ENC_UTF_8);
    if (index < 0) return fail(p.name);
    data.release();  // the archive owns it now
    if (zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_dostime(z, zip_uint64_t(index), kDosTime, kDosDate, 0) != 0) {
      return fail(p.name);
    }
  }
  // Deflating and writing happen here, so a failure of any part can first show at this call. On
  // failure the archive is still open: `fail` can read its text and the handle frees it.
  if (zip_close(z) != 0) return fail("close");
  archive.release();  // closed and freed by zip_close

  // The finished archive is read back from the source it was written to, which must be opened
  // again first.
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
