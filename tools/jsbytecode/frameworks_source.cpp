/*
 * Turns a folder of script sources into one text and that text into Duktape bytecode, for build
 * tools that share these steps. Joining reads the list file line by line, checks and appends each
 * entry, then compares the list with the .js files found on disk. The joined text goes on to
 * compilation, which uses a temporary heap and hands back plain bytes. Failures in both steps are
 * printed and returned as false, so a caller must test each result before using the output.
 */
#include "frameworks_source.h"

#include <duktape.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/cesu8.h"

namespace tv::tools {

const Framework kFrameworks[2] = {
    {"chart_properties", "chart_properties.js", "chartPropertiesFramework"},
    {"card_builder", "card_builder.js", "cardBuilderFramework"},
};

// Replaces out with the file's bytes, untranslated because of binary mode. An empty file gives an
// empty string and true; if the file cannot be opened, out keeps its old value.
bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// A listed entry must be a relative path that stays inside the framework
// folder: parts separated by "/", none empty, "." or "..".
bool insideFolder(const std::string& entry) {
  if (entry.empty() || entry.front() == '/' || entry.find('\\') != std::string::npos) return false;
  size_t start = 0;
  while (true) {
    // Checks one part per pass: "core/prologue.js" passes as "core" and "prologue.js", while
    // "core//a.js" and "core/" fail on an empty part.
    size_t slash = entry.find('/', start);
    std::string part = entry.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// The .js files under the framework folder, as paths relative to it with
// "/" between parts, sorted.
bool listSources(const std::string& dir, std::vector<std::string>& out, const char* tool) {
  std::error_code ec;
  namespace fs = std::filesystem;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".js") {
      out.push_back(it->path().lexically_relative(dir).generic_string());
    }
  }
  // A folder that cannot be opened also ends the loop at once, so ec is what tells it from an
  // empty one.
  if (ec) {
    std::cerr << tool << ": cannot list " << dir << ": " << ec.message() << "\n";
    return false;
  }
  std::sort(out.begin(), out.end());
  return true;
}

}  // namespace

bool joinFramework(const std::string& jsDir, const Framework& fw, std::string& joined, const char* tool) {
  std::string dir = jsDir + "/" + fw.dir;
  std::string listPath = dir + "/FILES.txt";
  std::string list;
  if (!readFile(listPath, list)) {
    std::cerr << "jsbytecode: cannot read " << listPath << "\n";
    return false;
  }
  std::istringstream lines(list);
  std::string line;
  std::set<std::string> listed;
  int lineNo = 0;
  while (std::getline(lines, line)) {
    ++lineNo;
    std::string entry = trim(line);
    if (entry.empty() || entry[0] == '#') continue;
    std::string where = listPath + ":" + std::to_string(lineNo) + ": ";
    if (!insideFolder(entry)) {
      std::cerr << tool << ": " << where << "not a path inside " << dir << ": " << entry << "\n";
      return false;
    }
    // Comparing text is enough to find repeats spelled with extra parts, because insideFolder has
    // already refused forms such as "a/./b.js".
    if (!listed.insert(entry).second) {
      std::cerr << tool << ": " << where << entry << " is listed twice\n";
      return false;
    }
    std::string path = dir + "/" + entry;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
      std::cerr << tool << ": " << where << "listed file " << path << " is missing or not a regular file\n";
      return false;
    }
    std::string text;
    if (!readFile(path, text)) {
      std::cerr << tool << ": " << where << "cannot read listed file " << path << "\n";
      return false;
    }
    joined += text;
    // Without the line break, a file ending in a // comment would swallow the first line of the
    // next one.
    if (!text.empty() && text.back() != '\n') joined += '\n';
  }
  if (listed.empty()) {
    std::cerr << tool << ": " << listPath << " lists no files\n";
    return false;
  }
  std::vector<std::string> sources;
  if (!listSources(dir, sources, tool)) return false;
  // Unlike the checks above, which stop at the first problem, this one reports each unlisted file
  // before failing.
  bool complete = true;
  for (const std::string& source : sources) {
    if (listed.count(source) == 0) {
      std::cerr << tool << ": " << dir << "/" << source << " is not listed in " << listPath << "\n";
      complete = false;
    }
  }
  return complete;
}


namespace {

duk_ret_t dumpProgram(duk_context* ctx, void*) {
  // [ source filename ] -> [ buffer ]
  duk_compile(ctx, 0);
  duk_dump_function(ctx);
  return 1;
}

}  // namespace

bool compileFramework(const std::string& source, std::string& bytecode, const Framework& fw, const char* tool) {
  duk_context* ctx = duk_create_heap_default();
  if (ctx == nullptr) {
    std::cerr << tool << ": cannot create interpreter\n";
    return false;
  }
  std::string cesu = tv::runtime::toCESU8(source);
  duk_push_lstring(ctx, cesu.data(), cesu.size());
  duk_push_string(ctx, "");
  // The protected call turns a syntax error into a value on the stack; unprotected, it would reach
  // the heap's fatal error handler.
  bool ok = duk_safe_call(ctx, dumpProgram, nullptr, 2, 1) == DUK_EXEC_SUCCESS;
  if (!ok) {
    std::cerr << tool << ": " << fw.fileName << ": " << duk_safe_to_string(ctx, -1) << "\n";
  } else {
    duk_size_t size = 0;
    void* p = duk_get_buffer_data(ctx, -1, &size);
    // The buffer belongs to the heap, so its bytes are copied out before the heap is destroyed.
    bytecode.assign(static_cast<const char*>(p), size);
  }
  duk_destroy_heap(ctx);
  return ok;
}

}  // namespace tv::tools
