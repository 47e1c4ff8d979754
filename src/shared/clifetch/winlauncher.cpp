// Windows launcher resolution: reads an npm batch-file shim, follows the
// script it starts to the installed package and picks the native executable
// from the package's "binaries" folder.
#include "shared/clifetch/winlauncher.h"

#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/format.h"
#include "base/json.h"
#include "base/strutil.h"
#include "shared/clifetch/client.h"

namespace tv::clifetch {

namespace {

// The line of an npm shim that starts the package script with all arguments.
const RE2& launcherPattern() {
  // Matches a quoted path that starts with %dp0% or %~dp0, ends in .js and is followed by %*, in
  // any letter case. Only the part after that prefix and one optional separator is captured, so it
  // is relative to the shim's own folder.
  static const RE2 re(R"re((?i)"%(?:dp0%|~dp0)[\\/]?([^"\r\n]+\.js)"[ \t]+%\*)re");
  return re;
}

// Base name of a launcher path; either separator counts, as on Windows.
std::string launcherBase(std::string_view path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  size_t pos = path.find_last_of("/\\");
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

// Lexical clean of a '/'-separated path: drops empty and "." elements and
// resolves ".." against the element before it.
std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  // The bound includes path.size() so that the text after the last '/' is handled; an empty tail
  // is dropped like any other empty element.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      // A ".." with nothing left to undo is kept in a relative path and dropped at the root:
      // "a/../../b" becomes "../b", while "/../b" becomes "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

// The second part is appended even when it starts with '/', so "/a" and "/b" join to "/a/b".
std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return cleanPath(b);
  std::string s(a);
  s += '/';
  s += b;
  return cleanPath(s);
}

std::string dirName(std::string_view path) {
  size_t pos = path.find_last_of('/');
  if (pos == std::string_view::npos) return ".";
  // The slash stays in the cut so that "/x" gives "/" and "/" gives itself; the upward walk in
  // npmShimCLIPackage ends on that fixed point.
  return cleanPath(path.substr(0, pos + 1));
}

std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t pos = path.find_last_of('/');
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string sysMessage(int err) {
  std::string msg = std::strerror(err);
  if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z') msg[0] = static_cast<char>(msg[0] - 'A' + 'a');
  return msg;
}

Result<std::string> readFile(const std::string& path) {
  struct stat st {};
  // The stat comes before the open because opening a directory for reading can succeed on POSIX
  // systems; this way it gets its own error.
  if (::stat(path.c_str(), &st) != 0) {
    return Error::New("open " + path + ": " + sysMessage(errno));
  }
  if (S_ISDIR(st.st_mode)) return Error::New("read " + path + ": " + sysMessage(EISDIR));
  std::ifstream in(path, std::ios::binary);
  // A stream need not set errno when it fails to open, so EACCES stands in for zero.
  if (!in) return Error::New("open " + path + ": " + sysMessage(errno ? errno : EACCES));
  std::ostringstream buf;
  buf << in.rdbuf();
  // Only the input is checked: inserting an empty file sets the fail bit on buf, yet an empty text
  // is a valid result.
  if (in.bad()) return Error::New("read " + path + ": " + sysMessage(EIO));
  return buf.str();
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isExistingNonDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Absolute form of a path: joined to the working directory when relative.
Result<std::string> absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return cleanPath(path);
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return Error::New("getwd: " + sysMessage(errno));
  return joinPath(cwd, path);
}

// The resolved path of an existing entry, symbolic links followed.
Result<std::string> resolveLinks(const std::string& path) {
  // With a null buffer realpath allocates the result, which must be freed once copied. It fails on
  // a missing entry, so success also proves that the path exists.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Error::New("lstat " + path + ": " + sysMessage(errno));
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// The "name" of a package's package.json; nothing when unreadable or malformed.
bool packageName(const std::string& packageDir, std::string& name) {
  auto text = readFile(joinPath(packageDir, "package.json"));
  if (!text.ok()) return false;
  auto doc = json::parse(*text);
  if (!doc.ok()) return false;
  // A null document or a missing name still counts as read, with an empty name; that matches no
  // package the caller looks for, so it moves on to the next script.
  name.clear();
  if (doc->isNull()) return true;
  if (!doc->isObject()) return false;
  const json::Value* v = doc->get("name");
  if (v == nullptr || v->isNull()) return true;
  if (!v->isString()) return false;
  name = v->asString();
  return true;
}

}  // namespace

bool isBatchFile(std::string_view path) {
  std::string l = strutil::lower(path);
  return l.ends_with(".cmd") || l.ends_with(".bat");
}

Error unsupportedBatchFileError(const std::string& launcherPath) {
  return errorf(
      "无法识别 Windows 批处理启动器 %q 的官方 npm 安装布局；为避免 cmd.exe 重解析 fetch "
      "参数，不直接运行该脚本。请将 TARNCTL_PATH 指向实际存在的原生 CLI 完整路径，例如 "
      "tarnctl-win32-x64.exe 或 tarnctl-lite-win32-x64.exe",
      launcherPath);
}

// Tries each script line of the shim in turn and skips those that do not lead to a known package.
// The result is the folder of the package that holds the native executable, which for the
// aggregate package is a dependency and not the script's own package.
Result<std::string> npmShimCLIPackage(const std::string& launcherPath, const std::string& flavour) {
  auto content = readFile(launcherPath);
  if (!content.ok()) {
    return errorf("无法读取 Windows 启动脚本 %q: %w；请将 TARNCTL_PATH 指向实际存在的 %s-win32-x64.exe 完整路径",
                  launcherPath, content.error(), flavour);
  }
  const std::string launcherDir = dirName(launcherPath);

  // The piece only views the text in content, which must stay alive and unchanged during the loop;
  // each match moves it forward.
  re2::StringPiece input(*content);
  std::string script;
  while (RE2::FindAndConsume(&input, launcherPattern(), &script)) {
    for (char& c : script) {
      if (c == '\\') c = '/';
    }
    // A '%' left over is a variable that was not expanded, and a ':' or leading '/' means the path
    // is not relative to the shim. front() is valid because the pattern captures at least one
    // character before ".js".
    if (script.find('%') != std::string::npos || script.find(':') != std::string::npos ||
        script.front() == '/') {
      continue;
    }
    auto abs = absolutePath(joinPath(launcherDir, script));
    if (!abs.ok()) continue;
    // Links are followed before the folder names are looked at, so a package linked into
    // node_modules is judged by its real location.
    auto resolved = resolveLinks(*abs);
    if (!resolved.ok()) continue;
    const std::string binDir = dirName(*resolved);
    // The expected layout is <package>/bin/<script>, so the package folder is two levels above the
    // script.
    if (strutil::lower(baseName(binDir)) != "bin") continue;
    const std::string packageDir = dirName(binDir);
    std::string name;
    if (!packageName(packageDir, name)) continue;

    const std::string scriptBase = strutil::lower(baseName(*resolved));
    if (name == "@tarnwerk/" + flavour && scriptBase == "run.js") return packageDir;
    if (name == "@tarnwerk/tarnpack" && flavour == "tarnctl" && scriptBase == "tarnctl.js") {
      // Looks for the dependency the way Node does: in the node_modules of the script's folder and
      // of each folder above it. A folder that is itself called node_modules is passed over, so
      // from /p/node_modules/@tarnwerk/tarnpack/bin the walk reaches /p and tries
      // /p/node_modules/@tarnwerk/tarnctl.
      std::string dir = binDir;
      for (;;) {
        if (baseName(dir) != "node_modules") {
          std::string nested = joinPath(dir, "node_modules/@tarnwerk/" + flavour);
          if (isDirectory(nested)) return nested;
        }
        std::string parent = dirName(dir);
        if (parent == dir) break;
        dir = parent;
      }
      // The package was recognised, so the search stops with an error that names the missing
      // dependency instead of trying further scripts.
      return errorf(
          "聚合包 %q 缺少 @tarnwerk/%s 依赖；请重新安装 @tarnwerk/tarnpack，或将 TARNCTL_PATH "
          "指向实际存在的 %s-win32-x64.exe 完整路径",
          packageDir, flavour, flavour);
    }
  }
  return unsupportedBatchFileError(launcherPath);
}

Result<NativeCLIExecutable> resolveNativeCLIExecutableForPlatform(const std::string& foundPath,
                                                                  std::string_view goos,
                                                                  std::string_view goarch) {
  // Off Windows, or for a file that is not a batch file, the path is returned unchanged and
  // without a check that it exists.
  if (goos != "windows" || !isBatchFile(foundPath)) {
    return NativeCLIExecutable{foundPath, cliKindFromPath(foundPath)};
  }

  std::string flavour = strutil::lower(launcherBase(foundPath));
  // Both endings are tried in this order, so "TarnCtl.CMD" and "tarnctl.bat.cmd" both end as
  // "tarnctl".
  if (flavour.ends_with(".cmd")) flavour.resize(flavour.size() - 4);
  if (flavour.ends_with(".bat")) flavour.resize(flavour.size() - 4);
  // The flavour becomes part of the package and file names below, so only these two pass.
  if (flavour != "tarnctl" && flavour != "tarnctl-lite") return unsupportedBatchFileError(foundPath);

  if (goarch != "amd64" && goarch != "x64") {
    return errorf("Windows 架构 %q 暂无 %s 原生可执行程序", goarch, flavour);
  }

  auto packageDir = npmShimCLIPackage(foundPath, flavour);
  if (!packageDir.ok()) return packageDir.error();

  const std::string nativeName = flavour + "-win32-x64.exe";
  const std::string candidate = joinPath(*packageDir, "binaries/" + nativeName);
  // Only existence is tested, with links followed; whether the file can be run is not checked
  // here.
  if (isExistingNonDirectory(candidate)) return NativeCLIExecutable{candidate, flavour};
  return errorf(
      "Windows 启动脚本 %q 对应的原生文件不可用: %q；请重新安装对应的 "
      "@tarnwerk/tarnctl、@tarnwerk/tarnctl-lite 或 @tarnwerk/tarnpack 包，或将 TARNCTL_PATH "
      "指向实际存在的 %s 完整路径；若文件安装后消失，再检查 Microsoft Defender 隔离记录",
      foundPath, candidate, nativeName);
}

}  // namespace tv::clifetch
