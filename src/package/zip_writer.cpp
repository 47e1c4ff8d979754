// The in-memory ZIP writer over libzip: the archive is written into a
// growing buffer source that is kept past the archive's close and read back
// whole.
#include "package/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <utility>

#include "base/files/fsutil.h"
#include "base/files/run_folder.h"
#include "base/format.h"
#include "xlsx/zip_handle.h"

namespace tv::package {

namespace {

Error libzipError(zip_error_t* err) {
  std::string text = zip_error_strerror(err);
  return Error::New(text);
}

Error archiveError(zip_t* archive) { return Error::New(zip_strerror(archive)); }


uint32_t readLE(const std::string& b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
  return v;
}

// The `n` bytes at `at` of the open file (fewer at its end).
Result<std::string> readAt(int fd, const std::string& path, size_t at, size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out.data() + got, n - got, off_t(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return files::pathError("read", path, errno);
    if (r == 0) break;
    got += size_t(r);
  }
  out.resize(got);
  return out;
}

// The library keeps entry times as calendar times and cannot store the zero
// DOS date, so the finished archive gets its time and date fields zeroed in
// every central directory record and in the local header it points to (no
// checksum covers them).
Error zeroEntryTimes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return files::pathError("open", path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return files::pathError("stat", path, errno);
  Result<std::vector<zipEntryHeaders>> headers =
      zipEntryHeaderOffsets(size_t(st.st_size), [&](size_t at, size_t n) { return readAt(fd, path, at, n); });
  if (!headers) return headers.error();
  static const char kZero[4] = {0, 0, 0, 0};
  for (const auto& h : *headers) {
    for (size_t at : {h.central + 12, h.local + 10}) {
      if (::pwrite(fd, kZero, sizeof kZero, off_t(at)) != ssize_t(sizeof kZero)) {
        return files::pathError("write", path, errno != 0 ? errno : EIO);
      }
    }
  }
  return Error();
}


// What every source of the writer answers alike, as a buffer source does:
// its stat (a stored entry of `size` bytes made at the reader's time), its
// error, its end and the commands it takes. The reading itself (open, read,
// close) is each reader's own.
template <class Reader>
zip_int64_t answerAlike(Reader* r, uint64_t size, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->mtime = r->mtime;
      st->size = size;
      st->comp_size = st->size;
      st->comp_method = ZIP_CM_STORE;
      st->encryption_method = ZIP_EM_NONE;
      st->valid = ZIP_STAT_MTIME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                  ZIP_STAT_ENCRYPTION_METHOD;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&r->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&r->error);
      delete r;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&r->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The reading end of a spooled text, as a source the archive reads when it
// is written.
struct SpooledReader {
  SpooledText* text;
  std::time_t mtime;
  zip_error_t error;
};

zip_int64_t readSpooled(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* r = static_cast<SpooledReader*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      if (std::fseek(r->text->file(), 0, SEEK_SET) != 0) {
        zip_error_set(&r->error, ZIP_ER_READ, errno);
        return -1;
      }
      return 0;
    case ZIP_SOURCE_READ: {
      const size_t n = std::fread(data, 1, size_t(len), r->text->file());
      if (n < size_t(len) && std::ferror(r->text->file())) {
        zip_error_set(&r->error, ZIP_ER_READ, errno);
        return -1;
      }
      return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    default:
      return answerAlike(r, r->text->size(), data, len, cmd);
  }
}

// The reading end of a file entry: the file is opened when the archive
// reads the entry and closed when it has read it, so that one attachment
// is open at a time.
struct FileEntryReader {
  zipWriter::FileEntry* entry;
  std::optional<files::RegularFileReader> file;
  std::time_t mtime;
  zip_error_t error;

  zip_int64_t fail(const Error& cause) {
    entry->failed = errorf("read %s %s: %w", entry->what, entry->path, cause);
    zip_error_set(&error, ZIP_ER_READ, 0);
    return -1;
  }
};

zip_int64_t readFileEntry(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* r = static_cast<FileEntryReader*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: {
      Result<files::RegularFileReader> opened = files::RegularFileReader::open(r->entry->path, r->entry->maxBytes);
      if (!opened) return r->fail(opened.error());
      if (opened->size() != r->entry->size) return r->fail(Error::New("changed while the archive was written"));
      r->file = std::move(*opened);
      return 0;
    }
    case ZIP_SOURCE_READ: {
      if (!r->file) return r->fail(Error::New("file is closed"));
      Result<size_t> n = r->file->read(static_cast<char*>(data), size_t(len));
      if (!n) return r->fail(n.error());
      return zip_int64_t(*n);
    }
    case ZIP_SOURCE_CLOSE:
      r->file.reset();
      return 0;
    default:
      return answerAlike(r, uint64_t(r->entry->size), data, len, cmd);
  }
}

}  // namespace

Result<SpooledText> SpooledText::create() {
  std::string dir;
  Result<int> fd = files::createUnnamedTempFile(dir);
  if (!fd) return fd.error();
  std::FILE* f = ::fdopen(*fd, "w+b");
  if (f == nullptr) {
    const int code = errno;
    ::close(*fd);
    return files::pathError("create temporary file in", dir, code);
  }
  SpooledText t;
  t.file_ = f;
  t.dir_ = dir;
  return t;
}

SpooledText::SpooledText(SpooledText&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      dir_(std::move(other.dir_)),
      size_(other.size_),
      failed_(std::move(other.failed_)) {}

SpooledText& SpooledText::operator=(SpooledText&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
    dir_ = std::move(other.dir_);
    size_ = other.size_;
    failed_ = std::move(other.failed_);
  }
  return *this;
}

SpooledText::~SpooledText() {
  if (file_ != nullptr) std::fclose(file_);
}

void SpooledText::write(std::string_view piece) {
  if (failed_ || piece.empty()) return;
  if (std::fwrite(piece.data(), 1, piece.size(), file_) != piece.size()) {
    failed_ = files::pathError("write temporary file in", dir_, errno);
    return;
  }
  size_ += piece.size();
}

Result<std::vector<zipEntryHeaders>> zipEntryHeaderOffsets(const std::string& b) {
  return zipEntryHeaderOffsets(b.size(), [&](size_t at, size_t n) -> Result<std::string> {
    return at < b.size() ? b.substr(at, n) : std::string();
  });
}

Result<std::vector<zipEntryHeaders>> zipEntryHeaderOffsets(size_t size, const ArchiveReader& read) {
  const Error layout = Error::New("unexpected archive layout");
  if (size < 22) return layout;
  // The end record lies in the last 22 bytes and the longest comment.
  const size_t tailAt = size - std::min(size, size_t(22 + 0xFFFF));
  Result<std::string> tail = read(tailAt, size - tailAt);
  if (!tail) return tail.error();
  if (tail->size() != size - tailAt) return layout;
  const std::string& t = *tail;
  size_t eocd = std::string::npos;
  for (size_t at = t.size() - 22 + 1; at-- > 0;) {
    if (readLE(t, at, 4) == 0x06054b50) {
      eocd = at;
      break;
    }
  }
  if (eocd == std::string::npos) return layout;
  const uint32_t count = readLE(t, eocd + 10, 2);
  size_t pos = readLE(t, eocd + 16, 4);
  std::vector<zipEntryHeaders> out;
  for (uint32_t i = 0; i < count; ++i) {
    if (pos + 46 > size) return layout;
    Result<std::string> record = read(pos, 46);
    if (!record) return record.error();
    if (record->size() != 46 || readLE(*record, 0, 4) != 0x02014b50) return layout;
    const size_t local = readLE(*record, 42, 4);
    if (local + 30 > size) return layout;
    Result<std::string> header = read(local, 4);
    if (!header) return header.error();
    if (header->size() != 4 || readLE(*header, 0, 4) != 0x04034b50) return layout;
    out.push_back(zipEntryHeaders{pos, local});
    pos += 46 + readLE(*record, 28, 2) + readLE(*record, 30, 2) + readLE(*record, 32, 2);
  }
  return out;
}

std::pair<uint16_t, uint16_t> zipEntryDOSTime(const std::string& b, const zipEntryHeaders& h) {
  return {uint16_t(readLE(b, h.central + 12, 2)), uint16_t(readLE(b, h.central + 14, 2))};
}

void setZipEntryDOSTime(std::string& b, const zipEntryHeaders& h, uint16_t time, uint16_t date) {
  for (size_t base : {h.central + 12, h.local + 10}) {
    b[base] = char(time & 0xff);
    b[base + 1] = char(time >> 8);
    b[base + 2] = char(date & 0xff);
    b[base + 3] = char(date >> 8);
  }
}

Result<zipWriter> zipWriter::create(std::string_view folderPrefix) {
  // The archive is written into a file of a temporary folder of its own
  // (removed with the writer or its file, at exit or on a signal), never
  // into memory: it is handed over as that file, or read back whole once.
  Result<std::unique_ptr<files::RunFolder>> folder = files::makeTempRunFolder(folderPrefix);
  if (!folder) return folder.error();
  const std::string path = files::joinPath((*folder)->path(), files::baseName((*folder)->path()) + ".zip");
  zip_error_t err;
  zip_error_init(&err);
  xlsx::ZipHandle<zip_source_t> target(zip_source_file_create(path.c_str(), 0, -1, &err));
  if (target == nullptr) {
    Error e = libzipError(&err);
    zip_error_fini(&err);
    return e;
  }
  xlsx::ZipHandle<zip_t> archive(zip_open_from_source(target.get(), ZIP_CREATE | ZIP_TRUNCATE, &err));
  if (archive == nullptr) {
    Error e = libzipError(&err);
    zip_error_fini(&err);
    return e;
  }
  zip_error_fini(&err);
  // The archive took our reference; this one outlives the archive's close.
  zip_source_keep(target.get());
  zipWriter w;
  w.archive_ = std::move(archive);
  w.target_ = std::move(target);
  w.file_.folder = std::move(*folder);
  w.file_.path = path;
  return w;
}

zipWriter::zipWriter(zipWriter&& other) noexcept = default;

zipWriter& zipWriter::operator=(zipWriter&& other) noexcept {
  if (this != &other) {
    discard();
    archive_ = std::move(other.archive_);
    target_ = std::move(other.target_);
    file_ = std::move(other.file_);
    contents_ = std::move(other.contents_);
    spooled_ = std::move(other.spooled_);
    files_ = std::move(other.files_);
  }
  return *this;
}

zipWriter::~zipWriter() { discard(); }

// The archive goes before the contents it points into and the file it
// writes.
void zipWriter::discard() {
  archive_.reset();
  target_.reset();
  contents_.clear();
  spooled_.clear();
  files_.clear();
  file_ = ArchiveFile();
}

namespace {

// Adds the source as a Deflate entry; the archive owns the source from the
// call on, whatever its outcome.
Error addSource(zip_t* archive, const std::string& name, zip_source_t* source) {
  xlsx::ZipHandle<zip_source_t> src(source);
  if (src == nullptr) return errorf("create zip entry %s: %w", name, archiveError(archive));
  zip_int64_t index = zip_file_add(archive, name.c_str(), src.get(), ZIP_FL_ENC_UTF_8);
  if (index < 0) return errorf("create zip entry %s: %w", name, archiveError(archive));
  src.release();  // the archive owns it now
  const auto at = zip_uint64_t(index);
  if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 0) != 0) {
    return errorf("write zip entry %s: %w", name, archiveError(archive));
  }
  return Error();
}

// Adds an entry read by `reader` through `read` when the archive is
// written; the source owns the reader from the call on, whatever its outcome.
template <class Reader>
Error addReader(zip_t* archive, const std::string& name, zip_source_callback read, Reader* reader) {
  zip_error_init(&reader->error);
  zip_source_t* source = zip_source_function(archive, read, reader);
  if (source == nullptr) {
    zip_error_fini(&reader->error);
    delete reader;
  }
  return addSource(archive, name, source);
}

}  // namespace

Error zipWriter::add(const std::string& name, std::string content) {
  if (archive_ == nullptr) return errorf("create zip entry %s: %w", name, Error::New("archive is closed"));
  const std::string& held = contents_.emplace_back(std::move(content));
  return addSource(archive_.get(), name, zip_source_buffer(archive_.get(), held.data(), held.size(), 0));
}

Error zipWriter::add(const std::string& name, SpooledText content) {
  if (archive_ == nullptr) return errorf("create zip entry %s: %w", name, Error::New("archive is closed"));
  if (content.failed()) return errorf("write zip entry %s: %w", name, content.failed());
  if (std::fflush(content.file()) != 0) {
    return errorf("write zip entry %s: %w", name, files::pathError("write temporary file in", content.dir(), errno));
  }
  SpooledText& held = spooled_.emplace_back(std::move(content));
  return addReader(archive_.get(), name, readSpooled, new SpooledReader{&held, std::time(nullptr), {}});
}

Error zipWriter::addFile(const std::string& name, const std::string& path, int64_t maxBytes, std::string_view what) {
  if (archive_ == nullptr) return errorf("create zip entry %s: %w", name, Error::New("archive is closed"));
  // Checked now, read when the archive is written.
  Result<files::RegularFileReader> file = files::RegularFileReader::open(path, maxBytes);
  if (!file) return errorf("read %s %s: %w", what, path, file.error());
  FileEntry& entry = files_.emplace_back(FileEntry{path, std::string(what), file->size(), maxBytes, Error()});
  return addReader(archive_.get(), name, readFileEntry,
                   new FileEntryReader{&entry, std::nullopt, std::time(nullptr), {}});
}

Result<ArchiveFile> zipWriter::closeFile() {
  if (archive_ == nullptr) return errorf("close zip: %w", Error::New("archive is closed"));
  if (zip_close(archive_.get()) != 0) {
    for (const FileEntry& entry : files_) {
      if (entry.failed) return errorf("close zip: %w", entry.failed);
    }
    return errorf("close zip: %w", archiveError(archive_.get()));
  }
  archive_.release();  // closed and freed by zip_close
  contents_.clear();
  spooled_.clear();
  files_.clear();
  target_.reset();
  ArchiveFile file = std::move(file_);
  if (Error e = zeroEntryTimes(file.path)) return errorf("close zip: %w", e);
  return file;
}

Result<std::string> zipWriter::close() {
  Result<ArchiveFile> file = closeFile();
  if (!file) return file.error();
  return readArchive(*file);
}

Result<std::string> readArchive(const ArchiveFile& file) {
  // Read into a text of the archive's size, whatever its size.
  Result<std::string> bytes = files::readRegularFile(file.path, std::numeric_limits<int64_t>::max());
  if (!bytes) return errorf("close zip: %w", bytes.error());
  return bytes;
}

}  // namespace tv::package
