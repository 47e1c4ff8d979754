// A ZIP archive written straight into a file as its entries come, each
// compressed with Deflate as its text is handed on (never held whole, never
// put anywhere uncompressed) and stamped with a zero DOS date and time. An
// entry's header is filled in once its data is written; the central
// directory and end records close the archive, with the ZIP64 records that
// an archive past 4 GiB or 65,535 entries, or an entry past 4 GiB, needs.
// No folder entries and no archive comment are ever written. The bytes are
// those the ZIP library makes of the same entries added with Deflate.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/files/run_folder.h"
#include "base/piece_writer.h"

namespace tv::package {

// Where an archive is written: an empty file open for reading and writing,
// which the writer fills from its start and goes back into, and the folder
// it stands in, which the writer's failures name.
struct ArchiveTarget {
  int fd = -1;
  std::string folder;
};

// An entry larger than this may deflate to 4 GiB or more, so its local
// header carries both sizes in a ZIP64 extra field (which the ZIP library
// decides from the size before it compresses).
inline constexpr uint64_t kLargestClassicEntry = 4293656963u;

class ZipArchiveWriter {
 public:
  // `largestClassicEntry` is lowered only by tests, to see entries of a few
  // kilobytes take the ZIP64 sizes.
  explicit ZipArchiveWriter(ArchiveTarget target, uint64_t largestClassicEntry = kLargestClassicEntry);
  ~ZipArchiveWriter();
  ZipArchiveWriter(const ZipArchiveWriter&) = delete;
  ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

  // Adds the entry `name` holding the text `write` hands on, deflated and
  // written as it comes. Errors: "write zip entry <name>: <cause>", the
  // cause being what `write` returned or the archive's own failure, "write
  // archive in <folder>: <cause>" (a file-system failure: no space left,
  // the folder removed, an I/O error). After the first failure nothing more
  // is written and every later call gives it again.
  Error add(const std::string& name, const PieceWriter& write);
  Error add(const std::string& name, std::string_view content);
  // Adds the entry `name` holding the regular file at `path`, read in
  // pieces, which must still have `size` bytes (at most `maxBytes`). Errors
  // as above, and "read <what> <path>: <cause>", the cause as
  // files::RegularFileReader gives it or "changed while the archive was
  // written".
  Error addFile(const std::string& name, const std::string& path, int64_t size, int64_t maxBytes,
                std::string_view what);
  // Whether the archive has failed: a long text being handed on may stop.
  bool failed() const { return bool(failed_); }
  // Writes the central directory and the end records; the archive takes
  // nothing after. Error: "write zip directory: write archive in <folder>:
  // <cause>".
  Error finish();

  // One entry as the central directory lists it.
  struct Entry {
    std::string name;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t offset = 0;  // of its local header
    // Its local header carries the ZIP64 sizes (a size past the largest
    // classic entry).
    bool zip64Sizes = false;
  };
  // The local header and the central directory record of an entry, as the
  // ZIP library writes them for a Deflate entry.
  static std::string localHeader(const Entry& entry);
  static std::string centralRecord(const Entry& entry);
  // The end records of a central directory of `count` records, `size`
  // bytes, at `offset`: the ZIP64 end record and its locator when
  // `anyZip64Record` or the count or offset does not fit the classic one,
  // then the classic end record.
  static std::string endRecords(uint64_t count, uint64_t size, uint64_t offset, bool anyZip64Record);

 private:
  class Deflater;
  Error entryFailed(const std::string& name, const Error& cause);
  Error writeRaw(std::string_view bytes);
  Error writeAt(uint64_t at, std::string_view bytes);
  Error shiftForward(uint64_t from, uint64_t to, uint64_t by);

  ArchiveTarget target_;
  uint64_t largestClassicEntry_;
  uint64_t end_ = 0;  // bytes written so far
  std::vector<Entry> entries_;
  bool finished_ = false;
  Error failed_;
};

// A finished archive in the file `path`, "<folder>/<folder's name>.zip", of
// a temporary run folder of its own, which goes with the value (or at exit,
// or on a signal).
struct ArchiveFile {
  std::unique_ptr<files::RunFolder> folder;
  std::string path;
};

// The prefix of the temporary folders archives are written in.
inline constexpr std::string_view kArchiveFolderPrefix = "tarnvue-zip-";

// Makes the archive's file in a new temporary run folder named by `prefix`
// and writes the archive into it with `write`, which is given the writer and
// adds the entries (finish() is called after it). Errors: the folder's
// failure and "create archive in <folder>: <cause>", or what `write` or the
// archive's finish returned; the folder goes on every failure.
Result<ArchiveFile> writeArchiveFile(std::string_view prefix,
                                     const std::function<Error(ZipArchiveWriter&)>& write);

}  // namespace tv::package
