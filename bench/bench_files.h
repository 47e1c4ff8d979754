// Helpers of the report benchmarks: a generated ZIP package written to a
// file, and the peak memory of a piece of work run in a child process.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "xlsx/zip_handle.h"

namespace benchfiles {

// Writes the parts, in order, as a new ZIP file at `path`.
inline bool writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& parts) {
  int code = 0;
  tv::xlsx::ZipHandle<zip_t> archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (archive == nullptr) return false;
  zip_t* z = archive.get();
  for (const auto& [name, data] : parts) {
    tv::xlsx::ZipHandle<zip_source_t> src(zip_source_buffer(z, data.data(), data.size(), 0));
    if (src == nullptr || zip_file_add(z, name.c_str(), src.get(), 0) < 0) return false;
    src.release();  // the archive owns it now
  }
  if (zip_close(z) != 0) return false;
  archive.release();  // closed and freed by zip_close
  return true;
}

// Appends xl/workbook.xml listing the <sheet> elements given and its
// relationships part holding the <Relationship> elements given.
inline void addWorkbookParts(std::vector<std::pair<std::string, std::string>>& parts, const std::string& sheets,
                             const std::string& rels) {
  parts.push_back({"xl/workbook.xml",
                   "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>" +
                       sheets + "</sheets></workbook>"});
  parts.push_back({"xl/_rels/workbook.xml.rels",
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels +
                       "</Relationships>"});
}

// Runs `work` in a child process and returns its peak resident set in KiB,
// or -1 when the child fails.
template <class Work>
long childPeakKiB(Work work) {
  pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

}  // namespace benchfiles
