// Windows launcher resolution: reads an npm batch-file shim, follows the
// script it starts to the installed package and picks the native executable
// from the package's "binaries" folder.
#include "bridge/clifetch/winlauncher.h"

#include <re2/re2.h>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "base/json/json_decode.h"
#include "base/strutil.h"
#include "bridge/clifetch/client.h"

namespace tv::clifetch {

namespace {

// The line of an npm shim that starts the package script with all arguments.
const RE2& launcherPattern() {
  // The match takes in both spellings of the shim's own folder, "%dp0%" and "%~dp0", with at most
  // one separator after it, and captures the rest up to ".js". For "%dp0%\node_modules\x\run.js"
  // %* the capture is node_modules\x\run.js, a path relative to the launcher's folder.
  static const RE2 re(R"re((?i)"%(?:dp0%|~dp0)[\\/]?([^"\r\n]+\.js)"[ \t]+%\*)re");
  return re;
}

// The "name" of a package's package.json; nothing when unreadable or malformed.
bool packageName(const std::string& packageDir, std::string& name) {
  auto text = files::readFile(files::joinPath(packageDir, "package.json"));
  if (!text.ok()) return false;
  auto doc = json::parse(*text);
  if (!doc.ok()) return false;
  const json::Object* obj = nullptr;
  if (json::recordObject(*doc, "package.json", obj)) return false;
  name.clear();
  return !json::FieldReader(obj, "package.json").str("name", name).error();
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

// Tries each script the shim names until one resolves to a known package. A package of the flavour
// itself is returned directly; the bundle package is only a starting point for finding the
// flavour's package among its dependencies. A candidate that fits neither is passed over, so the
// layout error comes only after the last match.
Result<std::string> npmShimCLIPackage(const std::string& launcherPath, const std::string& flavour) {
  auto content = files::readFile(launcherPath);
  if (!content.ok()) {
    return errorf("无法读取 Windows 启动脚本 %q: %w；请将 TARNCTL_PATH 指向实际存在的 %s-win32-x64.exe 完整路径",
                  launcherPath, content.error(), flavour);
  }
  const std::string launcherDir = files::dirName(launcherPath);

  // FindAndConsume moves this view past every match, which lets the loop end; the view points into
  // content, so content must stay alive and unchanged meanwhile.
  re2::StringPiece input(*content);
  std::string script;
  while (RE2::FindAndConsume(&input, launcherPattern(), &script)) {
    for (char& c : script) {
      if (c == '\\') c = '/';
    }
    // Only a path relative to the launcher can be joined to its folder. A remaining "%" is a
    // variable that nothing here expands, and a colon or leading slash marks an absolute path.
    if (script.find('%') != std::string::npos || script.find(':') != std::string::npos ||
        script.front() == '/') {
      continue;
    }
    auto abs = files::absolutePath(files::joinPath(launcherDir, script));
    if (!abs.ok()) continue;
    // The folder checks below need the real location, because package managers may link a package
    // into node_modules from elsewhere.
    auto resolved = files::resolveLinks(*abs);
    if (!resolved.ok()) continue;
    const std::string binDir = files::dirName(*resolved);
    if (strutil::lower(files::baseName(binDir)) != "bin") continue;
    const std::string packageDir = files::dirName(binDir);
    std::string name;
    if (!packageName(packageDir, name)) continue;

    const std::string scriptBase = strutil::lower(files::baseName(*resolved));
    if (name == "@tarnwerk/" + flavour && scriptBase == "run.js") return packageDir;
    if (name == "@tarnwerk/tarnpack" && flavour == "tarnctl" && scriptBase == "tarnctl.js") {
      // Climbs from the script's folder to the root, looking in node_modules at each level as
      // Node's module lookup does. This finds a dependency nested inside the bundle as well as one
      // installed beside it. A folder itself called node_modules is not searched for another one
      // inside it.
      std::string dir = binDir;
      for (;;) {
        if (files::baseName(dir) != "node_modules") {
          std::string nested = files::joinPath(dir, "node_modules/@tarnwerk/" + flavour);
          if (files::isDir(nested)) return nested;
        }
        std::string parent = files::dirName(dir);
        // The root is its own parent, which ends the climb.
        if (parent == dir) break;
        dir = parent;
      }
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
  if (goos != "windows" || !isBatchFile(foundPath)) {
    return NativeCLIExecutable{foundPath, cliKindFromPath(foundPath)};
  }

  // Lower-cased so that "Tarnctl.CMD" is accepted too; without its four-character extension it
  // gives "tarnctl". The package name and the executable name are both built from this word, so
  // nothing but the two known flavours may pass.
  std::string flavour = strutil::lower(files::baseNameAnySeparator(foundPath));
  if (flavour.ends_with(".cmd")) flavour.resize(flavour.size() - 4);
  if (flavour.ends_with(".bat")) flavour.resize(flavour.size() - 4);
  if (flavour != "tarnctl" && flavour != "tarnctl-lite") return unsupportedBatchFileError(foundPath);

  // Both spellings of 64-bit x86 are accepted, as the executable name below is fixed to x64.
  if (goarch != "amd64" && goarch != "x64") {
    return errorf("Windows 架构 %q 暂无 %s 原生可执行程序", goarch, flavour);
  }

  auto packageDir = npmShimCLIPackage(foundPath, flavour);
  if (!packageDir.ok()) return packageDir.error();

  const std::string nativeName = flavour + "-win32-x64.exe";
  const std::string candidate = files::joinPath(*packageDir, "binaries/" + nativeName);
  if (files::fileExists(candidate) && !files::isDir(candidate)) return NativeCLIExecutable{candidate, flavour};
  return errorf(
      "Windows 启动脚本 %q 对应的原生文件不可用: %q；请重新安装对应的 "
      "@tarnwerk/tarnctl、@tarnwerk/tarnctl-lite 或 @tarnwerk/tarnpack 包，或将 TARNCTL_PATH "
      "指向实际存在的 %s 完整路径；若文件安装后消失，再检查 Microsoft Defender 隔离记录",
      foundPath, candidate, nativeName);
}

}  // namespace tv::clifetch
