// Build-time tool: joins each framework's source files in the order of its
// FILES.txt, compiles the joined text with the embedded interpreter and
// writes a C++ source holding both the text and the dumped bytecode.
//
//   jsbytecode <js-dir> <output.cpp>
//
// A framework's sources may sit in subfolders of its folder (one per
// builder family); FILES.txt lists each by its path relative to the
// framework folder ("core/prologue.js"), one a line, blank lines and lines
// starting with # ignored. Every listed file must exist, none may be listed
// twice, and every .js file under the folder must be listed.
#include <duktape.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/cesu8.h"

namespace {

struct Framework {
  const char* dir;       // folder under js/
  const char* fileName;  // name of the joined framework
  const char* accessor;  // generated accessor function
};

const Framework kFrameworks[] = {
    {"chart_properties", "chart_properties.js", "chartPropertiesFramework"},
    {"card_builder", "card_builder.js", "cardBuilderFramework"},
};

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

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
    size_t slash = entry.find('/', start);
    std::string part = entry.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// The .js files under the framework folder, as paths relative to it with
// "/" between parts, sorted.
bool listSources(const std::string& dir, std::vector<std::string>& out) {
  std::error_code ec;
  namespace fs = std::filesystem;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".js") {
      out.push_back(it->path().lexically_relative(dir).generic_string());
    }
  }
  if (ec) {
    std::cerr << "jsbytecode: cannot list " << dir << ": " << ec.message() << "\n";
    return false;
  }
  std::sort(out.begin(), out.end());
  return true;
}

bool joinFramework(const std::string& jsDir, const Framework& fw, std::string& joined) {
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
      std::cerr << "jsbytecode: " << where << "not a path inside " << dir << ": " << entry << "\n";
      return false;
    }
    if (!listed.insert(entry).second) {
      std::cerr << "jsbytecode: " << where << entry << " is listed twice\n";
      return false;
    }
    std::string path = dir + "/" + entry;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
      std::cerr << "jsbytecode: " << where << "listed file " << path << " is missing or not a regular file\n";
      return false;
    }
    std::string text;
    if (!readFile(path, text)) {
      std::cerr << "jsbytecode: " << where << "cannot read listed file " << path << "\n";
      return false;
    }
    joined += text;
    if (!text.empty() && text.back() != '\n') joined += '\n';
  }
  if (listed.empty()) {
    std::cerr << "jsbytecode: " << listPath << " lists no files\n";
    return false;
  }
  std::vector<std::string> sources;
  if (!listSources(dir, sources)) return false;
  bool complete = true;
  for (const std::string& source : sources) {
    if (listed.count(source) == 0) {
      std::cerr << "jsbytecode: " << dir << "/" << source << " is not listed in " << listPath << "\n";
      complete = false;
    }
  }
  return complete;
}

duk_ret_t dumpProgram(duk_context* ctx, void*) {
  // [ source filename ] -> [ buffer ]
  duk_compile(ctx, 0);
  duk_dump_function(ctx);
  return 1;
}

bool compile(const std::string& source, std::string& bytecode, const Framework& fw) {
  duk_context* ctx = duk_create_heap_default();
  if (ctx == nullptr) {
    std::cerr << "jsbytecode: cannot create interpreter\n";
    return false;
  }
  std::string cesu = tv::runtime::toCESU8(source);
  duk_push_lstring(ctx, cesu.data(), cesu.size());
  duk_push_string(ctx, "");
  bool ok = duk_safe_call(ctx, dumpProgram, nullptr, 2, 1) == DUK_EXEC_SUCCESS;
  if (!ok) {
    std::cerr << "jsbytecode: " << fw.fileName << ": " << duk_safe_to_string(ctx, -1) << "\n";
  } else {
    duk_size_t size = 0;
    void* p = duk_get_buffer_data(ctx, -1, &size);
    bytecode.assign(static_cast<const char*>(p), size);
  }
  duk_destroy_heap(ctx);
  return ok;
}

void writeArray(std::ostringstream& out, const std::string& name, const std::string& bytes) {
  out << "const unsigned char " << name << "[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) out << "\n ";
    out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  out << "\n  0};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: jsbytecode <js-dir> <output.cpp>\n";
    return 2;
  }
  std::string jsDir = argv[1];
  std::string outPath = argv[2];

  std::ostringstream out;
  out << "// Generated by tools/jsbytecode from js/*/FILES.txt; do not edit.\n"
      << "#include \"runtime/frameworks.h\"\n\n"
      << "namespace tv::runtime {\n\nnamespace {\n\n";
  std::vector<std::pair<size_t, size_t>> sizes;
  for (size_t i = 0; i < std::size(kFrameworks); ++i) {
    const Framework& fw = kFrameworks[i];
    std::string source, bytecode;
    if (!joinFramework(jsDir, fw, source) || !compile(source, bytecode, fw)) return 1;
    writeArray(out, "kSource" + std::to_string(i), source);
    writeArray(out, "kBytecode" + std::to_string(i), bytecode);
    out << "\n";
    sizes.emplace_back(source.size(), bytecode.size());
  }
  out << "}  // namespace\n\n";
  for (size_t i = 0; i < std::size(kFrameworks); ++i) {
    const Framework& fw = kFrameworks[i];
    out << "const EmbeddedFramework& " << fw.accessor << "() {\n"
        << "  static const EmbeddedFramework fw{\n"
        << "      \"" << fw.fileName << "\",\n"
        << "      std::string_view(reinterpret_cast<const char*>(kSource" << i << "), "
        << sizes[i].first << "),\n"
        << "      std::string_view(reinterpret_cast<const char*>(kBytecode" << i << "), "
        << sizes[i].second << ")};\n"
        << "  return fw;\n}\n\n";
  }
  out << "}  // namespace tv::runtime\n";

  std::string content = out.str();
  std::ofstream f(outPath, std::ios::binary | std::ios::trunc);
  if (!f || !(f << content) || !f.flush()) {
    std::cerr << "jsbytecode: cannot write " << outPath << "\n";
    return 1;
  }
  return 0;
}
