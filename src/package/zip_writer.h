// A ZIP archive written into a temporary file: entries are added in order,
// each compressed with Deflate and stamped with a zero DOS date and time,
// and the finished archive comes back as bytes. No folder entries and no archive
// comment are ever written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/files/run_folder.h"
#include "xlsx/zip_handle.h"

namespace tv::package {

// Text written into an unnamed temporary file (in $TMPDIR, else /tmp) as it
// is made, so that an entry of any size is never held whole: the file goes
// with the last handle of it, whatever becomes of the command. After the
// first failure write() does nothing and failed() gives it ("write temporary
// file in <folder>: <cause>", a file-system failure of the temporary folder).
class SpooledText {
 public:
  // Error: "create temporary file in <folder>: <cause>".
  static Result<SpooledText> create();

  SpooledText(SpooledText&&) noexcept;
  SpooledText& operator=(SpooledText&&) noexcept;
  ~SpooledText();

  void write(std::string_view piece);
  const Error& failed() const { return failed_; }
  // The bytes written.
  uint64_t size() const { return size_; }
  std::FILE* file() const { return file_; }
  const std::string& dir() const { return dir_; }

 private:
  SpooledText() = default;
  std::FILE* file_ = nullptr;
  std::string dir_;
  uint64_t size_ = 0;
  Error failed_;
};

// The prefix of the temporary folders archives are written in.
inline constexpr std::string_view kArchiveFolderPrefix = "tarnvue-zip-";

// A finished archive in the file `path`, "<folder>/<folder's name>.zip", of
// a temporary run folder of its own, which goes with the value (or at exit,
// or on a signal).
struct ArchiveFile {
  std::unique_ptr<files::RunFolder> folder;
  std::string path;
};

class zipWriter {
 public:
  // A new empty archive, written into a file of a temporary run folder of
  // its own (named by `folderPrefix`); fails with the ZIP library's text or
  // the folder's failure.
  static Result<zipWriter> create(std::string_view folderPrefix = kArchiveFolderPrefix);

  zipWriter(zipWriter&&) noexcept;
  zipWriter& operator=(zipWriter&&) noexcept;
  ~zipWriter();

  // Adds one entry holding `content`. Errors: "create zip entry %s: %w" and
  // "write zip entry %s: %w" (the entry name, then the cause).
  Error add(const std::string& name, std::string content);
  // Adds one entry holding the text spooled (read when the archive is
  // written); the same errors, and the text's own failure as "write zip
  // entry %s: %w".
  Error add(const std::string& name, SpooledText content);
  // Adds one entry holding the file at `path`, a regular file of at most
  // `maxBytes` bytes, read when the archive is written and never held
  // whole: a package holds one attachment at a time, however many it
  // carries. Errors: "read <what> <path>: <cause>", the cause as
  // files::RegularFileReader::open gives it, checked now; the add's as
  // above. A file that fails to read when the archive is written, or is no
  // longer the size it had here, fails closeFile with "close zip: read
  // <what> <path>: <cause>", the reader's error or "changed while the
  // archive was written".
  Error addFile(const std::string& name, const std::string& path, int64_t maxBytes, std::string_view what);

  // A file to read when the archive is written: as addFile was given it,
  // its size when it was checked, and what failed of its reading.
  struct FileEntry {
    std::string path;
    std::string what;
    int64_t size = 0;
    int64_t maxBytes = 0;
    Error failed;
  };

  // Writes the archive out and gives its file; the writer is spent
  // afterwards. Error: "close zip: %w".
  Result<ArchiveFile> closeFile();
  // The same, giving the archive's bytes.
  Result<std::string> close();

 private:
  zipWriter() = default;
  void discard();

  // The file the archive is written into, then the archive; discard()
  // lets the archive go first, the folder last.
  xlsx::ZipHandle<zip_source> target_;
  xlsx::ZipHandle<zip> archive_;
  ArchiveFile file_;
  // Contents stay alive until the archive is written.
  std::deque<std::string> contents_;
  std::deque<SpooledText> spooled_;
  std::deque<FileEntry> files_;
};

// The bytes of a finished archive's file. Error: "close zip: %w".
Result<std::string> readArchive(const ArchiveFile& file);

// Where the headers of one entry of a finished archive lie: its central
// directory record and the local header that record points to.
struct zipEntryHeaders {
  size_t central = 0;
  size_t local = 0;
};
// The headers of every entry, in central directory order (the order the
// ZIP library numbers entries in); "unexpected archive layout" for an
// archive that cannot be walked.
Result<std::vector<zipEntryHeaders>> zipEntryHeaderOffsets(const std::string& bytes);
// The same for an archive of `size` bytes read through `read`, which gives
// the `n` bytes at `at` (fewer at the end) or a read's failure.
using ArchiveReader = std::function<Result<std::string>(size_t at, size_t n)>;
Result<std::vector<zipEntryHeaders>> zipEntryHeaderOffsets(size_t size, const ArchiveReader& read);
// The DOS (time, date) fields of an entry, and setting them in both headers
// (no checksum covers them). The ZIP library keeps times as calendar times
// and cannot write some DOS values (the zero date among them) back.
std::pair<uint16_t, uint16_t> zipEntryDOSTime(const std::string& bytes, const zipEntryHeaders& headers);
void setZipEntryDOSTime(std::string& bytes, const zipEntryHeaders& headers, uint16_t time, uint16_t date);

// Adds one Deflate entry with the given name and content to the archive.
inline Error addZipEntry(zipWriter& archive, const std::string& name, std::string content) {
  return archive.add(name, std::move(content));
}

}  // namespace tv::package
