// The ZIP writer: an entry spooled through a temporary file or read from a
// file makes the very archive the same content added as text makes,
// whatever its size; a file entry's file is checked when it is added and
// when it is read; the
// archive is made in a file of a temporary folder of its own, which goes
// with it.
#include "package/zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/files/fsutil.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tv::package {
namespace {

// An archive of a small entry, then `content` under "big", then another
// small one; the middle one spooled in pieces of `piece` bytes, added whole,
// or read from the file `file` when one is named.
std::string archiveOf(const std::string& content, bool spooled, size_t piece, const std::string& file = "") {
  Result<zipWriter> w = zipWriter::create();
  EXPECT_TRUE(w.ok());
  EXPECT_FALSE(w->add("root/meta.json", "{\n  \"a\": 1\n}"));
  if (!file.empty()) {
    EXPECT_FALSE(files::writeFile(file, content));
    EXPECT_FALSE(w->addFile("root/big", file, int64_t(content.size()), "attachment"));
  } else if (spooled) {
    Result<SpooledText> text = SpooledText::create();
    EXPECT_TRUE(text.ok());
    for (size_t at = 0; at < content.size(); at += piece) text->write(std::string_view(content).substr(at, piece));
    EXPECT_EQ(text->size(), content.size());
    EXPECT_FALSE(w->add("root/big", std::move(*text)));
  } else {
    EXPECT_FALSE(w->add("root/big", content));
  }
  EXPECT_FALSE(w->add("root/after", "tail"));
  Result<std::string> bytes = w->close();
  EXPECT_TRUE(bytes.ok()) << bytes.error().message();
  return bytes.ok() ? *bytes : std::string();
}

TEST(ZipWriterTest, SpooledEntriesMakeTheSameArchiveAsTextEntries) {
  // Text that compresses well and text that barely does, across the
  // archive's read size, and nothing at all.
  std::string repeated, varied;
  for (int i = 0; i < 200000; ++i) repeated += "{\"fdId\":\"fd_" + std::to_string(i % 7) + "\"},";
  uint32_t x = 12345;
  for (int i = 0; i < 3 << 20; ++i) {
    x = x * 1103515245u + 12345u;
    varied.push_back(char(' ' + (x >> 16) % 90));
  }
  for (const std::string* content : {&repeated, &varied}) {
    const std::string whole = archiveOf(*content, false, 0);
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(archiveOf(*content, true, 1 << 20), whole);
    EXPECT_EQ(archiveOf(*content, true, 4093), whole);
  }
  EXPECT_EQ(archiveOf("", true, 1), archiveOf("", false, 0));
}

// A file entry is read when the archive is written: the very archive its
// content added as text makes, whatever its size.
TEST(ZipWriterTest, FileEntriesMakeTheSameArchiveAsTextEntries) {
  testsupport::TempDir tmp;
  std::string varied;
  uint32_t x = 54321;
  for (int i = 0; i < 3 << 20; ++i) {
    x = x * 1103515245u + 12345u;
    varied.push_back(char((x >> 16) & 0xff));
  }
  for (const std::string& content : {std::string(), std::string("small"), varied}) {
    EXPECT_EQ(archiveOf(content, false, 0, tmp.file("picture.png")), archiveOf(content, false, 0)) << content.size();
  }
}

// What is wrong with a file entry's file is told as it is added, and what
// becomes wrong with it before the archive is written fails the close,
// naming the file; the archive's folder goes either way.
TEST(ZipWriterTest, AFileEntryIsCheckedWhenAddedAndWhenRead) {
  testsupport::TempDir tmp;
  const testsupport::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  const std::string picture = tmp.file("p.png");
  struct Case {
    const char* name;
    std::function<void()> before;  // before the add
    std::function<void()> after;   // between the add and the close
    std::string atAdd, atClose;
  };
  const Case cases[] = {
      {"missing", [&] { std::filesystem::remove(picture); }, [] {},
       "read attachment " + picture + ": open " + picture + ": no such file or directory", ""},
      {"a folder", [&] { std::filesystem::remove(picture), std::filesystem::create_directory(picture); }, [] {},
       "read attachment " + picture + ": read " + picture + ": not a regular file", ""},
      {"too large", [&] { ASSERT_FALSE(files::writeFile(picture, std::string(11, 'x'))); }, [] {},
       "read attachment " + picture + ": read " + picture + ": file is larger than 10 bytes", ""},
      {"removed", [] {}, [&] { std::filesystem::remove(picture); }, "",
       "close zip: read attachment " + picture + ": open " + picture + ": no such file or directory"},
      {"changed", [] {}, [&] { ASSERT_FALSE(files::writeFile(picture, "0123")); }, "",
       "close zip: read attachment " + picture + ": changed while the archive was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(picture);
    ASSERT_FALSE(files::writeFile(picture, "0123456789"));
    c.before();
    {
      Result<zipWriter> w = zipWriter::create();
      ASSERT_TRUE(w.ok());
      ASSERT_FALSE(w->add("root/meta.json", "{}"));
      Error added = w->addFile("root/p.png", picture, 10, "attachment");
      EXPECT_EQ(added.message(), c.atAdd);
      if (!added) {
        c.after();
        Result<ArchiveFile> closed = w->closeFile();
        EXPECT_EQ(closed ? std::string() : closed.error().message(), c.atClose);
      }
    }
    std::filesystem::remove_all(picture);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  }
}

TEST(ZipWriterTest, AClosedArchiveTakesNoSpooledEntry) {
  Result<zipWriter> w = zipWriter::create();
  ASSERT_TRUE(w.ok());
  ASSERT_FALSE(w->add("first", "x"));
  ASSERT_TRUE(w->close().ok());
  Result<SpooledText> text = SpooledText::create();
  ASSERT_TRUE(text.ok());
  text->write("x");
  EXPECT_EQ(w->add("late", std::move(*text)).message(), "create zip entry late: archive is closed");
}


// The archive's file stands in a run folder named by the prefix, as
// "<folder>/<folder's name>.zip", holds the bytes close() gives with every
// entry's DOS time zeroed, and goes with the value; a writer dropped before
// its close leaves nothing behind.
TEST(ZipWriterTest, TheArchiveIsMadeInAFileOfItsOwnFolderWhichGoesWithIt) {
  namespace fs = std::filesystem;
  testsupport::TempDir tmp;
  const testsupport::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  auto entries = [](zipWriter& w) {
    EXPECT_FALSE(w.add("root/meta.json", "{}"));
    EXPECT_FALSE(w.add("root/descriptor.json", std::string(100000, 'x')));
  };
  Result<zipWriter> inMemory = zipWriter::create();
  ASSERT_TRUE(inMemory.ok());
  entries(*inMemory);
  Result<std::string> bytes = inMemory->close();
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  std::string folder;
  {
    Result<zipWriter> w = zipWriter::create("tarnvue-pkg-");
    ASSERT_TRUE(w.ok());
    entries(*w);
    Result<ArchiveFile> file = w->closeFile();
    ASSERT_TRUE(file.ok()) << file.error().message();
    folder = file->folder->path();
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(tmp.path()));
    EXPECT_EQ(fs::path(folder).filename().string().rfind("tarnvue-pkg-", 0), 0u) << folder;
    EXPECT_EQ(file->path, folder + "/" + fs::path(folder).filename().string() + ".zip");
    Result<std::string> onDisk = files::readRegularFile(file->path);
    ASSERT_TRUE(onDisk.ok());
    EXPECT_EQ(*onDisk, *bytes);
    Result<std::vector<zipEntryHeaders>> headers = zipEntryHeaderOffsets(*onDisk);
    ASSERT_TRUE(headers.ok());
    ASSERT_EQ(headers->size(), 2u);
    for (const zipEntryHeaders& h : *headers) {
      EXPECT_EQ(zipEntryDOSTime(*onDisk, h), std::make_pair(uint16_t(0), uint16_t(0)));
    }
  }
  EXPECT_FALSE(fs::exists(folder));
  {
    Result<zipWriter> dropped = zipWriter::create();
    ASSERT_TRUE(dropped.ok());
    entries(*dropped);
  }
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace
}  // namespace tv::package
