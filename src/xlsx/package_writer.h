// Writing a ZIP package (an XLSX file or any other package the tool makes):
// parts are added in order and the archive is built in memory. The output
// depends on the parts alone: every entry carries the same fixed time stamp
// and no extra fields, so equal parts give equal bytes. What is written here
// opens again with Package (package.h), the one reader of packages.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace tv::xlsx {

class PackageWriter {
 public:
  // Adds a part under its name (a canonical part name such as
  // "xl/workbook.xml"); a name added twice fails at bytes().
  void add(std::string name, std::string data);

  // The ZIP archive of the parts in the order they were added, deflated.
  // Failures carry the ZIP writer's text ("write package: %s").
  Result<std::string> bytes() const;

 private:
  struct Part {
    std::string name;
    std::string data;
  };
  std::vector<Part> parts_;
};

}  // namespace tv::xlsx
