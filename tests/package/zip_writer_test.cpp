// The ZIP writer: its archives are byte for byte the ones the ZIP library
// makes of the same Deflate entries (with the zero DOS times of our
// packages), whether a text comes whole, in pieces or from a file, past
// 65,535 entries too; the ZIP64 fields where sizes or offsets do not fit;
// an entry that turns out to need ZIP64 sizes after its data is written;
// and failures that name the entry and the folder.
#include "package/zip_writer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/files/fsutil.h"
#include "package/zip_layout.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/written_archive.h"
#include "support/zip_probe.h"
#include "xlsx/zip_handle.h"

namespace tv::package {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The archive the ZIP library makes of the entries, each added with
// Deflate, with every entry's DOS time zeroed afterwards.
std::string libraryArchive(const Entries& entries) {
  zip_error_t err;
  zip_error_init(&err);
  xlsx::ZipHandle<zip_source_t> out(zip_source_buffer_create(nullptr, 0, 0, &err));
  EXPECT_NE(out, nullptr);
  zip_source_keep(out.get());
  zip_t* za = zip_open_from_source(out.get(), ZIP_TRUNCATE, &err);
  EXPECT_NE(za, nullptr);
  for (const auto& [name, text] : entries) {
    zip_source_t* src = zip_source_buffer(za, text.data(), text.size(), 0);
    const zip_int64_t at = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(at, 0) << name;
    EXPECT_EQ(zip_set_file_compression(za, zip_uint64_t(at), ZIP_CM_DEFLATE, 0), 0);
  }
  EXPECT_EQ(zip_close(za), 0) << zip_strerror(za);
  zip_stat_t st;
  zip_stat_init(&st);
  EXPECT_EQ(zip_source_stat(out.get(), &st), 0);
  EXPECT_EQ(zip_source_open(out.get()), 0);
  std::string bytes(size_t(st.size), '\0');
  EXPECT_EQ(zip_source_read(out.get(), bytes.data(), bytes.size()), zip_int64_t(bytes.size()));
  zip_source_close(out.get());
  zip_error_fini(&err);
  Result<std::vector<ArchiveEntryHeaders>> headers = archiveEntryHeaders(bytes);
  EXPECT_TRUE(headers.ok());
  if (headers.ok()) {
    for (const ArchiveEntryHeaders& h : *headers) setEntryDOSTime(bytes, h, 0, 0);
  }
  return bytes;
}

std::string writerArchive(const std::function<Error(ZipArchiveWriter&)>& write) {
  Result<std::string> bytes = testsupport::writtenArchive(write);
  EXPECT_TRUE(bytes.ok()) << bytes.error().message();
  return bytes.ok() ? *bytes : std::string();
}

// The entries added whole, or each handed on in pieces of `piece` bytes.
std::string writerArchive(const Entries& entries, size_t piece = 0) {
  return writerArchive([&](ZipArchiveWriter& archive) {
    for (const auto& [name, text] : entries) {
      Error e = piece == 0 ? archive.add(name, text) : archive.add(name, [&](const PieceSink& sink) {
        for (size_t at = 0; at < text.size(); at += piece) sink(std::string_view(text).substr(at, piece));
        return Error();
      });
      if (e) return e;
    }
    return Error();
  });
}

std::string varied(size_t n, uint32_t seed, int span) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    out.push_back(char(span == 256 ? (seed >> 16) & 0xff : ' ' + (seed >> 16) % unsigned(span)));
  }
  return out;
}

TEST(ZipWriterTest, ArchivesAreTheOnesTheLibraryMakes) {
  // Text that compresses well and text that barely does, across the
  // writer's gathering size and the library's read size, nothing at all,
  // and a name that is not ASCII (the UTF-8 flag).
  std::string repeated;
  for (int i = 0; i < 200000; ++i) repeated += "{\"fdId\":\"fd_" + std::to_string(i % 7) + "\"},";
  const std::string printable = varied(3 << 20, 12345, 90), bytes = varied(300000, 777, 256);
  const struct {
    const char* label;
    Entries entries;
  } cases[] = {
      {"three", {{"root/meta.json", "{\n  \"a\": 1\n}"}, {"root/big", repeated}, {"root/after", "tail"}}},
      {"varied", {{"root/meta.json", "{}"}, {"root/varied", printable}, {"root/bytes", bytes}}},
      {"empty", {{"only/empty", ""}}},
      {"utf-8 name", {{"根/图片.png", "picture"}, {"root/x", std::string(70000, 'x')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string expected = libraryArchive(c.entries);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(writerArchive(c.entries), expected);
    EXPECT_EQ(writerArchive(c.entries, 4093), expected);
    EXPECT_EQ(writerArchive(c.entries, 1 << 20), expected);
  }
  const Entries small = {{"a", "tiny text in single bytes"}, {"b", ""}};
  EXPECT_EQ(writerArchive(small, 1), libraryArchive(small));
}

// 65,535 entries fill the classic count; past them the ZIP64 end record and
// its locator come before the classic one, as the library writes them.
TEST(ZipWriterTest, ManyEntriesTakeTheZip64EndRecordsPast65535) {
  for (size_t count : {size_t(65535), size_t(65537)}) {
    SCOPED_TRACE(count);
    Entries entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) entries.emplace_back("e/" + std::to_string(i), i % 3 == 0 ? "" : "x");
    const std::string ours = writerArchive(entries);
    EXPECT_EQ(ours, libraryArchive(entries));
    Result<std::vector<ArchiveEntryHeaders>> headers = archiveEntryHeaders(ours);
    ASSERT_TRUE(headers.ok());
    EXPECT_EQ(headers->size(), count);
  }
}

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
  return v;
}
uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

std::string hex(const std::string& b) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (char c : b) {
    out.push_back(d[uint8_t(c) >> 4]);
    out.push_back(d[uint8_t(c) & 15]);
  }
  return out;
}

// The fields that sizes and offsets past 32 bits change, in both headers
// and the end records, as the library sets them: sizes of 0xFFFFFFFF or
// more stand as 0xFFFFFFFF with the value in the ZIP64 field (a local
// header's holds both sizes, a central record's only what does not fit),
// and version 4.5 where ZIP64 is or may be needed.
TEST(ZipWriterTest, ValuesPast32BitsTakeTheZip64Fields) {
  const uint64_t big = 0x100000005ull;
  struct Case {
    const char* label;
    ZipArchiveWriter::Entry entry;
    uint16_t localVersion;
    uint32_t localCompressed, localSize;
    std::string localExtra;  // hex
    uint16_t centralVersion;
    uint32_t centralCompressed, centralSize, centralOffset;
    std::string centralExtra;  // hex
  };
  const Case cases[] = {
      {"classic", {"n", 1, 10, 20, 30, false}, 20, 10, 20, "", 20, 10, 20, 30, ""},
      {"sizes that may deflate past 4 GiB", {"n", 1, 4293000000u, 4293656964u, 30, true}, 45, 4293000000u,
       4293656964u, "0100" "1000" "8401ecff00000000" "40fbe1ff00000000", 45, 4293000000u, 4293656964u, 30, ""},
      {"a size past 4 GiB", {"n", 1, 1000, big, 30, true}, 45, 0xFFFFFFFFu, 0xFFFFFFFFu,
       "0100" "1000" "0500000001000000" "e803000000000000", 45, 1000, 0xFFFFFFFFu, 30,
       "0100" "0800" "0500000001000000"},
      {"a size of exactly 0xFFFFFFFF", {"n", 1, 1000, 0xFFFFFFFFull, 30, true}, 45, 0xFFFFFFFFu, 0xFFFFFFFFu,
       "0100" "1000" "ffffffff00000000" "e803000000000000", 45, 1000, 0xFFFFFFFFu, 30, "0100" "0000"},
      {"an offset past 4 GiB", {"n", 1, 10, 20, big, false}, 20, 10, 20, "", 45, 10, 20, 0xFFFFFFFFu,
       "0100" "0800" "0500000001000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string local = ZipArchiveWriter::localHeader(c.entry);
    EXPECT_EQ(le32(local, 0), 0x04034b50u);
    EXPECT_EQ(le16(local, 4), c.localVersion);
    EXPECT_EQ(le16(local, 6), 0x0002);
    EXPECT_EQ(le32(local, 18), c.localCompressed);
    EXPECT_EQ(le32(local, 22), c.localSize);
    EXPECT_EQ(le16(local, 28), c.localExtra.size() / 2);
    EXPECT_EQ(hex(local.substr(31)), c.localExtra);
    const std::string central = ZipArchiveWriter::centralRecord(c.entry);
    EXPECT_EQ(le16(central, 4), 0x033f);
    EXPECT_EQ(le16(central, 6), c.centralVersion);
    EXPECT_EQ(le32(central, 20), c.centralCompressed);
    EXPECT_EQ(le32(central, 24), c.centralSize);
    EXPECT_EQ(le32(central, 38), 0x81b60000u);
    EXPECT_EQ(le32(central, 42), c.centralOffset);
    EXPECT_EQ(le16(central, 30), c.centralExtra.size() / 2);
    EXPECT_EQ(hex(central.substr(47)), c.centralExtra);
  }
  // The end records: the ZIP64 ones for a ZIP64 record, a directory past
  // 4 GiB or more than 65,535 entries; the classic one's fields clamped.
  EXPECT_EQ(ZipArchiveWriter::endRecords(2, 100, 1000, false).size(), 22u);
  EXPECT_EQ(ZipArchiveWriter::endRecords(65535, 100, 0xFFFFFFFFull, false).size(), 22u);
  for (const auto& [count, offset, zip64] :
       {std::tuple<uint64_t, uint64_t, bool>{2, 1000, true}, {2, big, false}, {65536, 1000, false}}) {
    const std::string end = ZipArchiveWriter::endRecords(count, 100, offset, zip64);
    ASSERT_EQ(end.size(), 56u + 20u + 22u);
    EXPECT_EQ(le32(end, 0), 0x06064b50u);
    EXPECT_EQ(le32(end, 56), 0x07064b50u);
    EXPECT_EQ(le32(end, 56 + 8), uint32_t(offset + 100));
    EXPECT_EQ(le32(end, 76), 0x06054b50u);
    EXPECT_EQ(le16(end, 76 + 10), uint16_t(count >= 65535 ? 0xFFFF : count));
    EXPECT_EQ(le32(end, 76 + 16), offset >= 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(offset));
  }
}

// An entry whose size turns out past the largest classic one only once its
// data is written gets the ZIP64 sizes in its header, its data moved on to
// make room: outside readers read every entry whole (the bound lowered so
// that a few hundred kilobytes pass it).
TEST(ZipWriterTest, AnEntryFoundLargeAfterItsDataHasItsDataMovedForTheZip64Sizes) {
  testsupport::TempDir tmp;
  const std::string big = varied(700000, 99, 256), text = varied(300000, 5, 40);
  const int fd = ::open(tmp.file("a.zip").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  {
    ZipArchiveWriter archive(ArchiveTarget{fd, tmp.path()}, 100000);
    ASSERT_FALSE(archive.add("small", "small"));
    ASSERT_FALSE(archive.add("big", [&](const PieceSink& sink) {
      for (size_t at = 0; at < big.size(); at += 5000) sink(std::string_view(big).substr(at, 5000));
      return Error();
    }));
    ASSERT_FALSE(archive.add("text", text));
    ASSERT_FALSE(archive.finish());
  }
  ::close(fd);
  Result<std::string> bytes = files::readRegularFile(tmp.file("a.zip"));
  ASSERT_TRUE(bytes.ok());
  testsupport::PyZipListing py = testsupport::readZipWithPython(*bytes);
  ASSERT_TRUE(py.ok) << py.error;
  ASSERT_EQ(py.entries.size(), 3u);
  EXPECT_EQ(py.entries[0].content, "small");
  EXPECT_EQ(py.entries[1].content, big);
  EXPECT_EQ(py.entries[2].content, text);
  auto lz = testsupport::readZipWithLibzip(*bytes);
  ASSERT_EQ(lz.size(), 3u);
  EXPECT_EQ(lz[1].content, big);
  EXPECT_EQ(lz[2].content, text);
}

// A file entry is read as it is written: the very archive its content
// added as text makes; what is wrong with the file is told then, naming it.
TEST(ZipWriterTest, FileEntriesAreReadAsTheyAreWritten) {
  testsupport::TempDir tmp;
  const std::string picture = tmp.file("p.png"), content = varied(3 << 20, 54321, 256);
  ASSERT_FALSE(files::writeFile(picture, content));
  const int64_t size = int64_t(content.size());
  EXPECT_EQ(writerArchive([&](ZipArchiveWriter& archive) {
              if (Error e = archive.add("root/meta.json", "{}")) return e;
              return archive.addFile("root/p.png", picture, size, size, "attachment");
            }),
            libraryArchive({{"root/meta.json", "{}"}, {"root/p.png", content}}));

  const std::string prefix = "write zip entry root/p.png: read attachment " + picture + ": ";
  struct Case {
    const char* name;
    std::function<void()> change;
    int64_t maxBytes;
    std::string message;
  };
  const Case cases[] = {
      {"missing", [&] { std::filesystem::remove(picture); }, 100, prefix + "open " + picture + ": no such file or directory"},
      {"a folder", [&] { std::filesystem::remove(picture), std::filesystem::create_directory(picture); }, 100,
       prefix + "read " + picture + ": not a regular file"},
      {"too large", [] {}, 9, prefix + "read " + picture + ": file is larger than 9 bytes"},
      {"changed", [&] { ASSERT_FALSE(files::writeFile(picture, "0123")); }, 100, prefix + "changed while the archive was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(picture);
    ASSERT_FALSE(files::writeFile(picture, "0123456789"));
    c.change();
    Result<std::string> made = testsupport::writtenArchive([&](ZipArchiveWriter& archive) {
      return archive.addFile("root/p.png", picture, 10, c.maxBytes, "attachment");
    });
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().message(), c.message);
  }
}

// The archive's failures name the entry being written and the folder the
// archive stands in: a full device at the first header, a file that may
// grow no further (RLIMIT_FSIZE) in the middle of a long text, which sees
// that the archive has failed; a failed archive takes nothing more. A
// writer's own failure is named with its entry.
TEST(ZipWriterTest, FailuresNameTheEntryAndTheFolder) {
  const int full = ::open("/dev/full", O_RDWR);
  ASSERT_GE(full, 0);
  {
    ZipArchiveWriter archive(ArchiveTarget{full, "/some/folder"});
    EXPECT_EQ(archive.add("root/meta.json", "{}").message(),
              "write zip entry root/meta.json: write archive in /some/folder: no space left on device");
  }
  ::close(full);

  testsupport::TempDir tmp;
  const int fd = ::open(tmp.file("a.zip").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  {
    ZipArchiveWriter archive(ArchiveTarget{fd, tmp.path()});
    ASSERT_FALSE(archive.add("root/meta.json", "{}"));
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    int pieces = 0;
    const Error failed = archive.add("root/descriptor.json", [&](const PieceSink& sink) {
      for (; pieces < 100 && !archive.failed(); ++pieces) sink(varied(100000, uint32_t(pieces), 256));
      return Error();
    });
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(failed.message(), "write zip entry root/descriptor.json: write archive in " + tmp.path() +
                                    ": file too large");
    EXPECT_LT(pieces, 100);
    EXPECT_EQ(archive.add("root/x", "x").message(),
              "write zip entry root/x: write archive in " + tmp.path() + ": file too large");
    EXPECT_EQ(archive.finish().message(),
              "write zip directory: write archive in " + tmp.path() + ": file too large");
  }
  ::close(fd);

  Result<std::string> made = testsupport::writtenArchive([](ZipArchiveWriter& archive) {
    return archive.add("root/descriptor.json", [](const PieceSink& sink) {
      sink("[");
      return Error::New("marshal descriptor.json: broken");
    });
  });
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message(), "write zip entry root/descriptor.json: marshal descriptor.json: broken");
}

// The archive's file stands in a run folder named by the prefix, as
// "<folder>/<folder's name>.zip", and goes with the value; a failed archive
// leaves nothing behind.
TEST(ZipWriterTest, TheArchiveIsMadeInAFileOfItsOwnFolderWhichGoesWithIt) {
  namespace fs = std::filesystem;
  testsupport::TempDir tmp;
  const testsupport::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  auto entries = [](ZipArchiveWriter& archive) {
    if (Error e = archive.add("root/meta.json", "{}")) return e;
    return archive.add("root/descriptor.json", std::string(100000, 'x'));
  };
  std::string folder;
  {
    Result<ArchiveFile> file = writeArchiveFile("tarnvue-pkg-", entries);
    ASSERT_TRUE(file.ok()) << file.error().message();
    folder = file->folder->path();
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(tmp.path()));
    EXPECT_EQ(fs::path(folder).filename().string().rfind("tarnvue-pkg-", 0), 0u) << folder;
    EXPECT_EQ(file->path, folder + "/" + fs::path(folder).filename().string() + ".zip");
    Result<std::string> onDisk = files::readRegularFile(file->path);
    ASSERT_TRUE(onDisk.ok());
    EXPECT_EQ(*onDisk, libraryArchive({{"root/meta.json", "{}"}, {"root/descriptor.json", std::string(100000, 'x')}}));
  }
  EXPECT_FALSE(fs::exists(folder));
  Result<ArchiveFile> failed = writeArchiveFile("tarnvue-zip-", [](ZipArchiveWriter&) { return Error::New("no"); });
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace
}  // namespace tv::package
