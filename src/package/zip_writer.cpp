// The ZIP writer: entries deflated into the archive's file as their text
// comes, headers filled in after their data, the central directory last.
#include "package/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "base/files/fsutil.h"
#include "base/format.h"

namespace tv::package {

namespace {

// Doubles as the marker for "the value is in the ZIP64 field", so a real value of exactly
// 0xFFFFFFFF cannot stand in a 32-bit field on its own. That is why the headers compare with >=
// rather than >.
constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kMax16 = 0xFFFFu;
// The ZIP64 extra field of a local header: its tag, its length, both sizes.
constexpr uint64_t kLocalZip64Extra = 20;
// Version made by: the library's version on a Unix host; the general
// purpose flags of the best compression; the external attributes of a
// regular file readable and writable by all.
constexpr uint16_t kMadeBy = 63 | (3 << 8);
constexpr uint16_t kMaxCompressionFlag = 1 << 1;
constexpr uint16_t kUTF8NameFlag = 1 << 11;
// The upper 16 bits hold the Unix mode, read as such because kMadeBy names a Unix host: 0100666 is
// 0x81B6, giving 0x81B60000.
constexpr uint32_t kExternalAttributes = 0100666u << 16;
constexpr uint16_t kDeflate = 8;
// Pieces smaller than this are gathered before they are deflated.
constexpr size_t kGather = size_t(64) << 10;
// Also the chunk size for moving data, reading files and flushing the central directory. It has to
// fit zlib's 32-bit avail_out.
constexpr size_t kOutBuffer = size_t(256) << 10;

// ZIP fields are little-endian whatever the host, so the bytes are taken out by shifting:
// 0x04034b50 through put32 becomes 50 4b 03 04.
void put16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xff));
  out.push_back(char(v >> 8));
}
void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}
void put64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}
uint32_t clamp32(uint64_t v) { return v >= kMax32 ? kMax32 : uint32_t(v); }

uint16_t flagsOf(const std::string& name) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
  // pass as ASCII. An ASCII name gives flags 2, another one 2050.
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x80; });
  return uint16_t(kMaxCompressionFlag | (ascii ? 0 : kUTF8NameFlag));
}

// The version needed: 4.5 where ZIP64 is or may be needed, else 2.0.
uint16_t versionNeeded(const ZipArchiveWriter::Entry& e, bool central) {
  // The offset counts only for the central record, since a local header does not store it. A small
  // entry starting at 5 GiB thus has 20 in its local header and 45 in its central record.
  const bool zip64 = e.zip64Sizes || e.size >= kMax32 || e.compressedSize >= kMax32 ||
                     (central && e.offset >= kMax32);
  return zip64 ? 45 : 20;
}

// The fields both headers of an entry share, from the version needed to
// the CRC-32 (the DOS time and date zero).
void putSharedFields(std::string& out, const ZipArchiveWriter::Entry& e, bool central) {
  // These 14 bytes start at offset 4 of a local header and at 6 of a central record, so the DOS
  // time and date land at 10 and 12, or at 12 and 14, where entryDOSTime and setEntryDOSTime
  // expect them.
  put16(out, versionNeeded(e, central));
  put16(out, flagsOf(e.name));
  put16(out, kDeflate);
  put16(out, 0);  // time
  put16(out, 0);  // date
  put32(out, e.crc);
}

}  // namespace

// The length depends only on the name and zip64Sizes: 30 bytes plus the name, or 50 plus the name
// with the extra field. add() relies on this to write a draft first and overwrite it in place
// later.
std::string ZipArchiveWriter::localHeader(const Entry& e) {
  std::string out;
  out.reserve(30 + e.name.size() + kLocalZip64Extra);
  put32(out, 0x04034b50);
  putSharedFields(out, e, false);
  // If either size reaches the marker, both fields take it. An entry with zip64Sizes whose sizes
  // still fit keeps the real values here and repeats them in the extra field.
  if (e.compressedSize >= kMax32 || e.size >= kMax32) {
    put32(out, kMax32);
    put32(out, kMax32);
  } else {
    put32(out, uint32_t(e.compressedSize));
    put32(out, uint32_t(e.size));
  }
  put16(out, uint16_t(e.name.size()));
  put16(out, e.zip64Sizes ? uint16_t(kLocalZip64Extra) : 0);
  out += e.name;
  if (e.zip64Sizes) {
    put16(out, 0x0001);
    put16(out, 16);
    // The uncompressed size comes first here, the reverse of the order in the fixed fields above.
    put64(out, e.size);
    put64(out, e.compressedSize);
  }
  return out;
}

std::string ZipArchiveWriter::centralRecord(const Entry& e) {
  // The ZIP64 extra field holds the values that do not fit; one of exactly
  // 0xFFFFFFFF makes the record a ZIP64 one with an empty field, as the
  // library writes it.
  std::string extra;
  if (e.size >= kMax32 || e.compressedSize >= kMax32 || e.offset >= kMax32) {
    std::string values;
    // For a size of 5 GiB with the other two values small, the field is 4 + 8 = 12 bytes. For a
    // size of exactly 0xFFFFFFFF and nothing larger, it is the 4 bytes of tag and zero length.
    if (e.size > kMax32 || e.compressedSize > kMax32 || e.offset > kMax32) {
      // The values carry no labels: a reader matches them to the clamped fields by this fixed
      // order, so the tests must agree with clamp32 below. The offset stays last, which
      // archiveEntryHeaders counts on.
      if (e.size >= kMax32) put64(values, e.size);
      if (e.compressedSize >= kMax32) put64(values, e.compressedSize);
      if (e.offset >= kMax32) put64(values, e.offset);
    }
    put16(extra, 0x0001);
    put16(extra, uint16_t(values.size()));
    extra += values;
  }
  std::string out;
  out.reserve(46 + e.name.size() + extra.size());
  put32(out, 0x02014b50);
  put16(out, kMadeBy);
  putSharedFields(out, e, true);
  put32(out, clamp32(e.compressedSize));
  put32(out, clamp32(e.size));
  put16(out, uint16_t(e.name.size()));
  put16(out, uint16_t(extra.size()));
  put16(out, 0);  // comment
  put16(out, 0);  // disk
  put16(out, 0);  // internal attributes
  put32(out, kExternalAttributes);
  put32(out, clamp32(e.offset));
  out += e.name;
  out += extra;
  return out;
}

std::string ZipArchiveWriter::endRecords(uint64_t count, uint64_t size, uint64_t offset, bool anyZip64Record) {
  std::string out;
  // The count and offset are compared with > here but clamped with >= below. 65,535 entries
  // therefore fill the classic count with no ZIP64 record, while 65,536 bring one in.
  if (anyZip64Record || offset > kMax32 || count > kMax16) {
    put32(out, 0x06064b50);
    // The length of the rest of this record, without the signature and this field: 2 + 2 + 4 + 4 +
    // 4 * 8 = 44, for 56 bytes in all.
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    // Written twice, as the entries on this disk and the entries in total, which are equal in a
    // single-disk archive.
    put64(out, count);
    put64(out, count);
    put64(out, size);
    put64(out, offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    // The ZIP64 end record directly follows the directory, so it starts at offset + size. The
    // caller must write these bytes right there for the locator to hold.
    put64(out, offset + size);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put32(out, 0);
  put16(out, count >= kMax16 ? kMax16 : uint16_t(count));
  put16(out, count >= kMax16 ? kMax16 : uint16_t(count));
  put32(out, clamp32(size));
  put32(out, clamp32(offset));
  put16(out, 0);  // comment
  return out;
}

// One entry's data: the text gathered, checked (CRC-32), deflated and
// written after the header, the way the library's Deflate at its best
// compression makes it.
class ZipArchiveWriter::Deflater {
 public:
  explicit Deflater(ZipArchiveWriter& archive) : archive_(archive) {
    stream_.zalloc = Z_NULL;
    stream_.zfree = Z_NULL;
    stream_.opaque = Z_NULL;
    // Negative window bits ask zlib for a raw Deflate stream without its own header and checksum,
    // as ZIP keeps the CRC-32 in its headers.
    ready_ = deflateInit2(&stream_, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL,
                          Z_DEFAULT_STRATEGY) == Z_OK;
    if (!ready_) failed_ = Error::New("deflate: cannot start");
    gathered_.reserve(kGather);
    out_.resize(kOutBuffer);
  }
  ~Deflater() {
    // deflateEnd needs a stream that deflateInit2 has set up.
    if (ready_) deflateEnd(&stream_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void write(std::string_view piece) {
    // The sink has no way to report an error, so pieces after a failure are dropped and finish()
    // or add() returns the failure.
    if (failed_ || archive_.failed_ || piece.empty()) return;
    size_ += piece.size();
    // gathered_ stays within 65,536 bytes. With 60,000 gathered, a piece of 10,000 does not fit:
    // the 60,000 are deflated and the 10,000 start a new gathering. A piece of 100,000 is deflated
    // directly, after what was gathered, so the text keeps its order.
    if (gathered_.size() + piece.size() <= kGather) {
      gathered_.append(piece);
      return;
    }
    feed(gathered_, Z_NO_FLUSH);
    gathered_.clear();
    if (piece.size() < kGather) {
      gathered_.append(piece);
    } else {
      feed(piece, Z_NO_FLUSH);
    }
  }

  // Ends the stream; the CRC and sizes of what was written.
  Error finish(uint32_t& crc, uint64_t& size, uint64_t& compressed) {
    // Needed even with nothing gathered, since Z_FINISH writes the stream's last block. The
    // compressed size is final only after this.
    feed(gathered_, Z_FINISH);
    gathered_.clear();
    if (failed_) return failed_;
    if (archive_.failed_) return archive_.failed_;
    crc = crc_;
    size = size_;
    compressed = compressed_;
    return Error();
  }

 private:
  void feed(std::string_view text, int flush) {
    if (failed_ || archive_.failed_) return;
    // Z_FINISH enters the loop for empty text too, with n = 0, so an empty entry still gets a
    // complete stream. Empty text with Z_NO_FLUSH does nothing.
    for (size_t at = 0; at < text.size() || flush == Z_FINISH;) {
      // avail_in is a 32-bit count, so longer text goes in steps of 1 GiB, and only the last step
      // passes on the caller's flush mode.
      const size_t n = std::min(text.size() - at, size_t(1) << 30);
      crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(text.data() + at), n);
      stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
      stream_.avail_in = uInt(n);
      at += n;
      const int mode = at < text.size() ? Z_NO_FLUSH : flush;
      for (;;) {
        stream_.next_out = reinterpret_cast<Bytef*>(out_.data());
        stream_.avail_out = uInt(out_.size());
        const int r = deflate(&stream_, mode);
        if (r == Z_STREAM_ERROR) {
          failed_ = Error::New("deflate: stream error");
          return;
        }
        const size_t made = out_.size() - stream_.avail_out;
        if (made > 0) {
          // writeRaw has already recorded the failure in archive_.failed_, so nothing is set here.
          if (archive_.writeRaw(std::string_view(out_.data(), made))) return;
          compressed_ += made;
        }
        // Without a finish, room left in the output buffer means deflate has taken its input. A
        // full buffer may hide more output, so it is called again; a Z_BUF_ERROR from having
        // nothing left to do leaves the buffer empty and ends the loop. Finishing goes on until
        // Z_STREAM_END.
        if (mode == Z_FINISH ? r == Z_STREAM_END : stream_.avail_out != 0) break;
      }
      if (mode == Z_FINISH) return;
    }
  }

  ZipArchiveWriter& archive_;
  z_stream stream_{};
  bool ready_ = false;
  std::string gathered_;
  std::string out_;
  uLong crc_ = crc32_z(0L, Z_NULL, 0);
  uint64_t size_ = 0;
  uint64_t compressed_ = 0;
  Error failed_;
};

ZipArchiveWriter::ZipArchiveWriter(ArchiveTarget target, uint64_t largestClassicEntry)
    : target_(std::move(target)), largestClassicEntry_(largestClassicEntry) {}

ZipArchiveWriter::~ZipArchiveWriter() = default;

Error ZipArchiveWriter::writeAt(uint64_t at, std::string_view bytes) {
  // Leaves end_ alone, so it serves for going back to a header as well as for appending through
  // writeRaw. A failure is kept in failed_, which stops later appends.
  if (const int code = files::writeAt(target_.fd, at, bytes)) {
    return failed_ = files::pathError("write archive in", target_.folder, code);
  }
  return Error();
}

Error ZipArchiveWriter::writeRaw(std::string_view bytes) {
  if (failed_) return failed_;
  if (Error e = writeAt(end_, bytes)) return e;
  end_ += bytes.size();
  return Error();
}

// Moves the bytes [from, to) of the archive `by` bytes on, the last first.
Error ZipArchiveWriter::shiftForward(uint64_t from, uint64_t to, uint64_t by) {
  std::string chunk;
  // Source and target overlap, so going from the front would overwrite bytes not yet read. Moving
  // [31, 600000) on by 20 copies from 337856 first, then from 75712, then the rest from 31.
  for (uint64_t high = to; high > from;) {
    const uint64_t low = high - std::min<uint64_t>(high - from, kOutBuffer);
    const int code = files::readAt(target_.fd, low, size_t(high - low), chunk);
    // A short read without an error code is reported as EIO, since the range was written earlier
    // and should be there in full.
    if (code != 0 || chunk.size() != high - low) {
      return failed_ = files::pathError("read archive in", target_.folder, code != 0 ? code : EIO);
    }
    if (Error e = writeAt(low + by, chunk)) return e;
    high = low;
  }
  return Error();
}

Error ZipArchiveWriter::entryFailed(const std::string& name, const Error& cause) {
  return errorf("write zip entry %s: %w", name, cause);
}

Error ZipArchiveWriter::add(const std::string& name, const PieceWriter& write) {
  if (failed_) return entryFailed(name, failed_);
  if (finished_) return entryFailed(name, Error::New("archive is finished"));
  Entry entry;
  entry.name = name;
  entry.offset = end_;
  // The header goes first with what is known, and again once the data is
  // written; an entry that turns out to need the ZIP64 sizes in its header
  // has its data moved on to make room for them.
  const std::string draft = localHeader(entry);
  if (Error e = writeRaw(draft)) return entryFailed(name, e);
  const uint64_t dataStart = end_;
  Deflater deflater(*this);
  Error made = write([&](std::string_view piece) { deflater.write(piece); });
  // Checked before `made`, because a writer that stopped early on an archive failure may return
  // success or an error of its own.
  if (failed_) return entryFailed(name, failed_);
  if (made) return entryFailed(name, made);
  if (Error e = deflater.finish(entry.crc, entry.size, entry.compressedSize)) return entryFailed(name, e);
  // Decided from the uncompressed size, known only now. The header then grows by the 20 bytes of
  // the extra field.
  entry.zip64Sizes = entry.size > largestClassicEntry_;
  std::string header = localHeader(entry);
  if (header.size() != draft.size()) {
    const uint64_t by = header.size() - draft.size();
    if (Error e = shiftForward(dataStart, end_, by)) return entryFailed(name, e);
    // The next entry's offset is taken from end_, so it has to include the move.
    end_ += by;
  }
  if (Error e = writeAt(entry.offset, header)) return entryFailed(name, e);
  // Listed only once its data and final header are written, so the central directory names
  // complete entries.
  entries_.push_back(std::move(entry));
  return Error();
}

Error ZipArchiveWriter::add(const std::string& name, std::string_view content) {
  return add(name, [&](const PieceSink& sink) {
    sink(content);
    return Error();
  });
}

Error ZipArchiveWriter::addFile(const std::string& name, const std::string& path, int64_t size, int64_t maxBytes,
                                std::string_view what) {
  return add(name, [&](const PieceSink& sink) -> Error {
    auto fail = [&](const Error& cause) { return errorf("read %s %s: %w", what, path, cause); };
    Result<files::RegularFileReader> file = files::RegularFileReader::open(path, maxBytes);
    if (!file) return fail(file.error());
    // Checked at opening and again against the bytes read, as the file may grow or shrink in
    // between.
    if (file->size() != size) return fail(Error::New("changed while the archive was written"));
    std::string buffer(kOutBuffer, '\0');
    int64_t total = 0;
    for (;;) {
      Result<size_t> n = file->read(buffer.data(), buffer.size());
      if (!n) return fail(n.error());
      if (*n == 0) break;
      total += int64_t(*n);
      sink(std::string_view(buffer.data(), *n));
      // Stops reading once the archive has failed; add() looks at failed_ first and reports that
      // cause.
      if (failed_) return Error();
    }
    if (total != size) return fail(Error::New("changed while the archive was written"));
    return Error();
  });
}

Error ZipArchiveWriter::finish() {
  auto fail = [](const Error& e) { return errorf("write zip directory: %w", e); };
  if (failed_) return fail(failed_);
  if (finished_) return fail(Error::New("archive is finished"));
  finished_ = true;
  const uint64_t start = end_;
  bool anyZip64 = false;
  std::string records;
  for (const Entry& e : entries_) {
    // The same test centralRecord uses for its ZIP64 field, so one such record brings in the ZIP64
    // end record.
    anyZip64 = anyZip64 || e.size >= kMax32 || e.compressedSize >= kMax32 || e.offset >= kMax32;
    records += centralRecord(e);
    // Flushed in pieces so that a directory of many entries is not gathered whole in memory.
    if (records.size() >= kOutBuffer) {
      if (Error err = writeRaw(records)) return fail(err);
      records.clear();
    }
  }
  if (Error err = writeRaw(records)) return fail(err);
  // end_ - start is the directory's size only after the last records are written, so this call
  // must follow the one above.
  if (Error err = writeRaw(endRecords(entries_.size(), end_ - start, start, anyZip64))) return fail(err);
  return Error();
}

Result<ArchiveFile> writeArchiveFile(std::string_view prefix, const std::function<Error(ZipArchiveWriter&)>& write) {
  Result<std::unique_ptr<files::RunFolder>> folder = files::makeTempRunFolder(prefix);
  if (!folder) return folder.error();
  ArchiveFile file;
  file.path = files::joinPath((*folder)->path(), files::baseName((*folder)->path()) + ".zip");
  file.folder = std::move(*folder);
  // Opened for reading too, because shiftForward reads data back. O_EXCL makes an existing file an
  // error instead of reusing it.
  const int fd = ::open(file.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return files::pathError("create archive in", file.folder->path(), errno);
  struct Closer {
    int fd;
    // Declared after `file`, so on a failure the descriptor is closed before the folder is
    // released.
    ~Closer() { ::close(fd); }
  } closer{fd};
  ZipArchiveWriter archive(ArchiveTarget{fd, file.folder->path()});
  if (Error e = write(archive)) return e;
  if (Error e = archive.finish()) return e;
  return file;
}

}  // namespace tv::package
