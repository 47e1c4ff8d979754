// The ZIP package reader on libzip, with its bounds, and the entry index.
#include "xlsx/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>

#include <algorithm>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/strutil.h"

namespace tv::xlsx {

namespace {

std::string zipErrorText(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  std::string text = zip_error_strerror(&err);
  zip_error_fini(&err);
  return text;
}

// Whether a reading error of the archive library says that a part's stored
// bytes are damaged, rather than that the part is encrypted, compressed by
// a method the library lacks, or that memory ran out.
bool damagedData(const zip_error* err) {
  switch (zip_error_code_zip(err)) {
    case ZIP_ER_MEMORY:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return false;
    default: return true;
  }
}

}  // namespace

Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

Result<Package> Package::fromArchive(ZipHandle<zip> owned, std::shared_ptr<const std::string> bytes,
                                     std::string kind) {
  Package pkg;
  zip* archive = owned.get();
  pkg.zip_ = std::move(owned);
  pkg.bytes_ = std::move(bytes);
  pkg.kind_ = std::move(kind);
  zip_int64_t n = zip_get_num_entries(archive, 0);
  if (n < 0) n = 0;
  if (uint64_t(n) > kMaxEntries) {
    return errorf("%s package holds %d entries (limit %d); the package cannot be read safely", pkg.kind_, int64_t(n),
                  kMaxEntries);
  }
  pkg.entries_.reserve(size_t(n));
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0) {
      return Error::New(zip_strerror(archive));
    }
    Entry e;
    e.name = (st.valid & ZIP_STAT_NAME) && st.name != nullptr ? st.name : "";
    e.index = uint64_t(i);
    e.size = (st.valid & ZIP_STAT_SIZE) ? uint64_t(st.size) : 0;
    pkg.entries_.push_back(std::move(e));
  }
  return pkg;
}

Result<Package> Package::open(const std::string& path) {
  if (Error e = files::checkNoNUL(path)) return e;
  // Opened without blocking and checked to be a regular file before the
  // archive reader sees it: a pipe or a device is refused, never read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Error::New(zipErrorText(ZIP_ER_NOENT));
    return files::pathError("open", path, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::New("read " + path + ": not a regular file");
  }
  files::noteFileRead(st);
  if (st.st_size == 0) {  // read by the archive library as an archive without entries
    ::close(fd);
    return Error::New(zipErrorText(ZIP_ER_NOZIP));
  }
  int code = 0;
  ZipHandle<zip> archive(zip_fdopen(fd, 0, &code));  // owns the descriptor from here on success
  if (archive == nullptr) {
    ::close(fd);
    return Error::New(zipErrorText(code));
  }
  auto pkg = fromArchive(std::move(archive), nullptr, "xlsx");
  if (pkg) pkg->file_ = path;
  return pkg;
}

Error Package::readFailure(const Entry& e, const zip_error* err) const {
  const std::string why = zip_error_strerror(const_cast<zip_error*>(err));
  if (!damagedData(err)) return errorf("read %s part %s: %s", kind_, e.name, why);
  return damaged(e, why);
}

Error Package::damaged(const Entry& e, const std::string& why) const {
  auto payload = std::make_shared<PartDamaged>();
  payload->name = e.name;
  const std::string of = file_.empty() ? "" : " of " + file_;
  return Error::Typed(sprintf("%s part %s%s is damaged (%s); the %s is corrupt", kind_, e.name, of, why,
                              kind_ == "xlsx" ? "workbook" : "package"),
                      payload);
}

Result<Package> Package::openBytes(std::string bytes, std::string kind) {
  // The archive library reads an empty buffer as an archive without entries.
  if (bytes.empty()) return Error::New(zipErrorText(ZIP_ER_NOZIP));
  auto store = std::make_shared<const std::string>(std::move(bytes));
  zip_error_t err;
  zip_error_init(&err);
  ZipHandle<zip_source_t> src(zip_source_buffer_create(store->data(), store->size(), 0, &err));
  if (src == nullptr) {
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return Error::New(text);
  }
  ZipHandle<zip> archive(zip_open_from_source(src.get(), ZIP_RDONLY, &err));
  if (archive == nullptr) {
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return Error::New(text);
  }
  src.release();  // the archive owns it now
  zip_error_fini(&err);
  return fromArchive(std::move(archive), std::move(store), std::move(kind));
}

Result<std::string> Package::read(const Entry& e, uint64_t limit) const {
  if (e.size > limit) {
    auto payload = std::make_shared<PartTooLarge>();
    payload->name = e.name;
    payload->limit = limit;
    payload->declared = true;
    return Error::Typed(sprintf("%s part %s declares %d bytes (limit %d); the package cannot be read safely", kind_,
                                e.name, e.size, limit),
                        payload);
  }
  if (e.size > totalLimit_ - std::min(totalRead_, totalLimit_)) {
    return errorf("%s package inflates to more than %d bytes in all; the package cannot be read safely", kind_,
                  totalLimit_);
  }
  totalRead_ += e.size;
  ZipHandle<zip_file_t> f(zip_fopen_index(zip_.get(), e.index, 0));
  if (f == nullptr) return readFailure(e, zip_get_error(zip_.get()));
  // One byte past the declared size tells a part that inflates to more than
  // it claims; nothing beyond that is ever read.
  const uint64_t cap = e.size + 1;
  std::string out;
  out.reserve(size_t(cap));  // the declared size is already held to the limit
  char buf[65536];
  while (out.size() < cap) {
    zip_int64_t n = zip_fread(f.get(), buf, std::min<uint64_t>(sizeof buf, cap - out.size()));
    if (n < 0) return readFailure(e, zip_file_get_error(f.get()));
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  f.reset();
  if (out.size() > e.size) {
    if (out.size() > limit) {
      auto payload = std::make_shared<PartTooLarge>();
      payload->name = e.name;
      payload->limit = limit;
      return Error::Typed(
          sprintf("%s part %s exceeds %d bytes; the package cannot be read safely", kind_, e.name, limit), payload);
    }
    // What the archive records of the part and what its stored bytes hold
    // disagree: the same fault as bytes that do not inflate.
    return damaged(e, sprintf("it holds more than the %d bytes it declares", e.size));
  }
  return out;
}

std::string canonicalZipEntryName(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  const std::string lowered = strutil::lower(out);
  if (lowered == "[content_types].xml") return "[Content_Types].xml";
  if (lowered == "xl/sharedstrings.xml") return "xl/sharedStrings.xml";
  return out;
}

Result<EntryIndex> indexZipEntries(const Package& pkg) {
  EntryIndex index;
  const auto& entries = pkg.entries();
  index.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string name = canonicalZipEntryName(entries[i].name);
    if (!index.emplace(name, i).second) {
      return errorf("xlsx contains duplicate entries for %s (aliases included); the package cannot be read faithfully",
                    name);
    }
  }
  return index;
}

Result<std::string> readPart(const Package& pkg, const EntryIndex& index, std::string_view name) {
  auto it = index.find(std::string(name));
  if (it == index.end()) return errorf("xlsx part %s not found", name);
  return pkg.read(pkg.entries()[it->second]);
}

}  // namespace tv::xlsx
