// The script frameworks' sources as the build tools read them: each
// framework's files joined in the order of its FILES.txt.
#pragma once

#include <string>

namespace tv::tools {

struct Framework {
  const char* dir;       // folder under js/
  const char* fileName;  // name of the joined framework
  const char* accessor;  // generated accessor function
};

// The frameworks in load order.
extern const Framework kFrameworks[2];

bool readFile(const std::string& path, std::string& out);

// Joins the files a framework's FILES.txt lists under jsDir/<fw.dir>. A
// listed entry must be a relative path inside the folder, listed once, and
// every .js file under the folder must be listed; each problem is reported
// on standard error (prefixed with `tool`) and gives false.
bool joinFramework(const std::string& jsDir, const Framework& fw, std::string& joined, const char* tool = "jsbytecode");

// Compiles a joined framework as program code (no file name) in a fresh
// heap and dumps it as bytecode; a failure is reported on standard error
// (prefixed with `tool` and the framework's name) and gives false.
bool compileFramework(const std::string& source, std::string& bytecode, const Framework& fw, const char* tool);

}  // namespace tv::tools
