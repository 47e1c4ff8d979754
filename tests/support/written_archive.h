// An archive made by the package's ZIP writer, read back as bytes, for tests
// that want archives of their own entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/files/fsutil.h"
#include "package/zip_writer.h"

namespace tv::testsupport {

// The bytes of the archive whose entries `write` adds, made in a file of a
// run folder of the temporary folder, which goes before this returns.
inline Result<std::string> writtenArchive(const std::function<Error(package::ZipArchiveWriter&)>& write) {
  Result<package::ArchiveFile> file = package::writeArchiveFile("tarnvue-test-zip-", write);
  if (!file) return file.error();
  return files::readRegularFile(file->path, int64_t(1) << 40);
}

// The same for entries given as (name, text).
inline Result<std::string> writtenArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  return writtenArchive([&](package::ZipArchiveWriter& archive) {
    for (const auto& [name, text] : entries) {
      if (Error e = archive.add(name, text)) return e;
    }
    return Error();
  });
}

}  // namespace tv::testsupport
