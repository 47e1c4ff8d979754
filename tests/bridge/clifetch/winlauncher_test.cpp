// Tests of the Windows launcher resolution against fake npm install layouts
// built in a temporary directory.
#include "bridge/clifetch/winlauncher.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tv::clifetch {
namespace {

namespace fs = std::filesystem;

// The line npm's cmd shim uses to start a package script.
std::string shim(const std::string& script) {
  // Resolution depends on the last line, where a quoted path under %dp0% is followed by %*. The
  // node.exe paths above it are quoted too, but no %* follows them, so they must not be taken for
  // the script.
  return "@ECHO off\r\nGOTO start\r\n:find_dp0\r\nSET dp0=%~dp0\r\nEXIT /b\r\n:start\r\n"
         "SETLOCAL\r\nCALL :find_dp0\r\n\r\n"
         "IF EXIST \"%dp0%\\node.exe\" (\r\n  SET \"_prog=%dp0%\\node.exe\"\r\n) ELSE (\r\n"
         "  SET \"_prog=node\"\r\n  SET PATHEXT=%PATHEXT:;.JS;=;%\r\n)\r\n\r\n"
         "endLocal & goto #_undefined_# 2>NUL || title %COMSPEC% & \"%_prog%\"  \"%dp0%\\" +
         script + "\" %*\r\n";
}

// The %s is a plain marker that unsupported() replaces; no printf-style formatting takes place.
const std::string kUnsupported =
    "无法识别 Windows 批处理启动器 %s 的官方 npm 安装布局；为避免 cmd.exe 重解析 fetch 参数，不直接运行该脚本。请将 TARNCTL_PATH 指向实际存在的原生 CLI 完整路径，例如 tarnctl-win32-x64.exe 或 tarnctl-lite-win32-x64.exe";

// Adds the quotes and escapes nothing, which suits the forward-slash temporary paths used here.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string unsupported(const std::string& launcher) {
  // replace() works in place, so the constant is copied first; the 2 is the length of "%s".
  std::string msg = kUnsupported;
  return msg.replace(msg.find("%s"), 2, quoted(launcher));
}

// Gives a test its own directory tree, in which write() and package() lay out npm installs. Paths
// are handed over relative to root_, and path() makes them absolute for the resolver and for the
// expected messages.
class WinLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in the buffer it is given, so the template must be a
    // mutable string and end in six of them.
    std::string tmpl = (fs::temp_directory_path() / "winlauncher-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    // The resolver returns paths with symlinks followed. If the temporary directory itself lies
    // behind a symlink, an uncanonical root would make the expected paths differ from the results.
    root_ = fs::canonical(tmpl).string();
  }
  // remove_all deletes a symlink without following it, so the linked package folder of the symlink
  // test is no problem.
  void TearDown() override { fs::remove_all(root_); }

  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  // Creates missing parent folders and replaces an existing file, which lets a loop rewrite the
  // same launcher. Binary mode keeps the \r\n line ends as given.
  void write(const std::string& rel, const std::string& content) {
    fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

  // A package folder with its package.json and bin script.
  void package(const std::string& dir, const std::string& name, const std::string& script) {
    // The name goes into the JSON unescaped, so it must not contain quotes or backslashes.
    write(dir + "/package.json", "{\"name\": \"" + name + "\", \"version\": \"1.0.0\"}");
    write(dir + "/bin/" + script, "// script\n");
  }

  std::string root_;
};

TEST_F(WinLauncherTest, IsBatchFile) {
  // Only the last extension counts, in any letter case: "tarnctl.cmd.exe" is no batch file, and
  // neither is "cmd", which has no dot.
  struct Case {
    const char* path;
    bool want;
  } cases[] = {
      {"tarnctl.cmd", true}, {"C:\\npm\\TARNCTL.CMD", true}, {"x/tarnctl.Bat", true},
      {"tarnctl.exe", false}, {"tarnctl", false},           {"tarnctl.cmd.exe", false},
      {"cmd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isBatchFile(c.path), c.want) << c.path;
}

TEST_F(WinLauncherTest, PathUnchangedOutsideWindowsOrForNonBatchFiles) {
  // The /nowhere paths don't exist, which shows that a batch file is not opened when the platform
  // isn't Windows. The kind comes from the file name alone: "tarnctl-lite-win32-x64.exe" must not
  // pass as plain tarnctl although it starts that way, and "my-tarnctl" is custom because the
  // known name has to come first. Backslash paths must be split even though the tests run where a
  // backslash is an ordinary character.
  struct Case {
    const char* path;
    const char* goos;
    const char* kind;
  } cases[] = {
      {"/nowhere/tarnctl.cmd", "darwin", "tarnctl"},
      {"/nowhere/tarnctl-lite.bat", "linux", "tarnctl-lite"},
      {"/usr/bin/tarnctl-linux-x64", "linux", "tarnctl"},
      {"/usr/bin/tarnctl-darwin-arm64", "darwin", "tarnctl"},
      {"/usr/bin/cli", "darwin", "custom"},
      {"/usr/bin/my-tarnctl", "darwin", "custom"},
      {"C:\\tools\\TARNCTL.EXE", "windows", "tarnctl"},
      {"C:\\tools\\tarnctl-lite-win32-x64.exe", "windows", "tarnctl-lite"},
  };
  for (const auto& c : cases) {
    // arm64 is accepted in all these cases, because the architecture matters only when a Windows
    // batch launcher has to be resolved.
    auto got = resolveNativeCLIExecutableForPlatform(c.path, c.goos, "arm64");
    ASSERT_TRUE(got.ok()) << c.path << ": " << got.error().message();
    EXPECT_EQ(got->path, c.path);
    EXPECT_EQ(got->kind, c.kind) << c.path;
  }
}

TEST_F(WinLauncherTest, LauncherResolvesToPackageBinary) {
  package("npm/node_modules/@tarnwerk/tarnctl", "@tarnwerk/tarnctl", "run.js");
  // Two bytes are enough, since the binary is looked up and never started.
  write("npm/node_modules/@tarnwerk/tarnctl/binaries/tarnctl-win32-x64.exe", "MZ");
  write("npm/tarnctl.CMD", shim("node_modules\\@tarnwerk\\tarnctl\\bin\\run.js"));

  // Both spellings of the architecture lead to the same x64 binary. The launcher's upper-case
  // extension must not stop it from being recognised.
  for (const char* arch : {"amd64", "x64"}) {
    auto got = resolveNativeCLIExecutableForPlatform(path("npm/tarnctl.CMD"), "windows", arch);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->path, path("npm/node_modules/@tarnwerk/tarnctl/binaries/tarnctl-win32-x64.exe"));
    EXPECT_EQ(got->kind, "tarnctl");
  }
}

TEST_F(WinLauncherTest, LiteLauncherFromNodeModulesBin) {
  // The .bin shim of a local install reaches the package with "..".
  package("proj/node_modules/@tarnwerk/tarnctl-lite", "@tarnwerk/tarnctl-lite", "RUN.JS");
  write("proj/node_modules/@tarnwerk/tarnctl-lite/binaries/tarnctl-lite-win32-x64.exe", "MZ");
  // This line differs from shim() in several ways: it starts with @, uses %~dp0 directly, has
  // three spaces before %* and spells the script in capitals. From .bin, the ".." leads to
  // node_modules and on to @tarnwerk/tarnctl-lite.
  write("proj/node_modules/.bin/tarnctl-lite.bat",
        "@\"%~dp0\\..\\@tarnwerk\\tarnctl-lite\\bin\\RUN.JS\"   %*\r\n");

  auto got = resolveNativeCLIExecutableForPlatform(path("proj/node_modules/.bin/tarnctl-lite.bat"),
                                                   "windows", "amd64");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->path,
            path("proj/node_modules/@tarnwerk/tarnctl-lite/binaries/tarnctl-lite-win32-x64.exe"));
  EXPECT_EQ(got->kind, "tarnctl-lite");
}

TEST_F(WinLauncherTest, ScriptSymlinkIsFollowedToItsPackage) {
  package("store/tarnctl-1.0.0", "@tarnwerk/tarnctl", "run.js");
  write("store/tarnctl-1.0.0/binaries/tarnctl-win32-x64.exe", "MZ");
  fs::create_directories(path("npm/node_modules/@tarnwerk"));
  // Links the whole package folder, as a package store does. The shim names the linked path, but
  // the expected binary lies under store/, so the script path must be resolved before the package
  // folder is derived from it.
  fs::create_directory_symlink(path("store/tarnctl-1.0.0"), path("npm/node_modules/@tarnwerk/tarnctl"));
  write("npm/tarnctl.cmd", shim("node_modules\\@tarnwerk\\tarnctl\\bin\\run.js"));

  auto got = resolveNativeCLIExecutableForPlatform(path("npm/tarnctl.cmd"), "windows", "amd64");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->path, path("store/tarnctl-1.0.0/binaries/tarnctl-win32-x64.exe"));
}

TEST_F(WinLauncherTest, MissingNativeBinary) {
  package("npm/node_modules/@tarnwerk/tarnctl", "@tarnwerk/tarnctl", "run.js");
  write("npm/tarnctl.cmd", shim("node_modules\\@tarnwerk\\tarnctl\\bin\\run.js"));
  // The package itself is complete apart from this file, so the refusal can only come from the
  // check of the binary. The message names both the launcher and the path that was tried.
  const std::string candidate = path("npm/node_modules/@tarnwerk/tarnctl/binaries/tarnctl-win32-x64.exe");
  const std::string want =
      "Windows 启动脚本 " + quoted(path("npm/tarnctl.cmd")) + " 对应的原生文件不可用: " +
      quoted(candidate) +
      "；请重新安装对应的 @tarnwerk/tarnctl、@tarnwerk/tarnctl-lite 或 @tarnwerk/tarnpack 包，或将 TARNCTL_PATH 指向实际存在的 tarnctl-win32-x64.exe 完整路径；若文件安装后消失，再检查 Microsoft Defender 隔离记录";

  auto got = resolveNativeCLIExecutableForPlatform(path("npm/tarnctl.cmd"), "windows", "amd64");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), want);

  // A directory in the binary's place is no binary either.
  fs::create_directories(candidate);
  // The same message is expected again: mere existence of the path isn't enough.
  got = resolveNativeCLIExecutableForPlatform(path("npm/tarnctl.cmd"), "windows", "amd64");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), want);
}

TEST_F(WinLauncherTest, EarlyRefusals) {
  package("npm/node_modules/@tarnwerk/tarnctl", "@tarnwerk/tarnctl", "run.js");
  // Launcher, package and binary are all in place, so the architecture is the only reason left to
  // refuse.
  write("npm/node_modules/@tarnwerk/tarnctl/binaries/tarnctl-win32-x64.exe", "MZ");
  write("npm/tarnctl.cmd", shim("node_modules\\@tarnwerk\\tarnctl\\bin\\run.js"));

  auto got = resolveNativeCLIExecutableForPlatform(path("npm/tarnctl.cmd"), "windows", "arm64");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "Windows 架构 \"arm64\" 暂无 tarnctl 原生可执行程序");

  // Another name is refused before the file is read (it does not even exist).
  got = resolveNativeCLIExecutableForPlatform(path("npm/mycli.cmd"), "windows", "amd64");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), unsupported(path("npm/mycli.cmd")));
}

TEST_F(WinLauncherTest, UnreadableLauncher) {
  // The launcher is never written, so its name and the architecture pass and the reading fails.
  const std::string launcher = path("npm/tarnctl.cmd");
  auto got = resolveNativeCLIExecutableForPlatform(launcher, "windows", "amd64");
  ASSERT_FALSE(got.ok());
  const std::string& msg = got.error().message();
  // The message is checked in three parts, its start, the system's reason and the closing advice,
  // so wording between them may vary.
  EXPECT_EQ(msg.rfind("无法读取 Windows 启动脚本 " + quoted(launcher) + ": ", 0), 0u) << msg;
  EXPECT_NE(msg.find(launcher + ": no such file or directory"), std::string::npos) << msg;
  const std::string tail = "；请将 TARNCTL_PATH 指向实际存在的 tarnctl-win32-x64.exe 完整路径";
  EXPECT_EQ(msg.substr(msg.size() - tail.size()), tail);
  // An error's ok() is false when it holds a failure, so this demands that a cause is present.
  EXPECT_FALSE(got.error().cause().ok()) << "the read error is kept as the cause";
}

TEST_F(WinLauncherTest, UnusableScriptPathsAreSkipped) {
  // Each folder holds a complete package, so only the path checks keep
  // these launchers from resolving.
  package("npm/%APPDATA%/pkg", "@tarnwerk/tarnctl", "run.js");
  package("npm/C:/pkg", "@tarnwerk/tarnctl", "run.js");
  package("npm/lib/tarnctl", "@tarnwerk/tarnctl", "run.js");               // script not in bin
  package("npm/lite", "@tarnwerk/tarnctl-lite", "run.js");                 // other flavour
  package("npm/main", "@tarnwerk/tarnctl", "main.js");                     // not run.js
  // The script exists outside bin, so the "not in bin" case is refused for its place and not for a
  // missing file.
  write("npm/lib/tarnctl/run.js", "");
  write("npm/broken/bin/run.js", "");
  write("npm/broken/package.json", "{\"name\": ");                       // undecodable
  write("npm/noname/bin/run.js", "");                                    // no package.json
  // With the binaries present, a check that wrongly let one of these folders through would yield a
  // path, and the ASSERT_FALSE below would name it.
  for (const auto& dir : {"npm/%APPDATA%/pkg", "npm/C:/pkg", "npm/lib/tarnctl", "npm/lite", "npm/main"}) {
    write(std::string(dir) + "/binaries/tarnctl-win32-x64.exe", "MZ");
  }

  // The launcher is always tarnctl.cmd, so the lite package is the wrong flavour for it. The
  // folders called %APPDATA% and C: really exist on disk, which means that only a check of the
  // text can refuse them. The "no arguments passed" case points at a valid script and differs from
  // a usable launcher just by the absent %*.
  struct Case {
    const char* name;
    std::string launcher;
  } cases[] = {
      {"unexpanded variable", "\"%dp0%\\%APPDATA%\\pkg\\bin\\run.js\" %*"},
      {"drive letter", "\"%dp0%\\C:\\pkg\\bin\\run.js\" %*"},
      {"absolute path", "\"%dp0%/" + path("npm/lib/tarnctl/bin/run.js") + "\" %*"},
      {"missing script", "\"%dp0%\\nothing\\bin\\run.js\" %*"},
      {"not in bin", "\"%dp0%\\lib\\tarnctl\\run.js\" %*"},
      {"other flavour", "\"%dp0%\\lite\\bin\\run.js\" %*"},
      {"other script", "\"%dp0%\\main\\bin\\main.js\" %*"},
      {"undecodable package.json", "\"%dp0%\\broken\\bin\\run.js\" %*"},
      {"no package.json", "\"%dp0%\\noname\\bin\\run.js\" %*"},
      {"no arguments passed", "\"%dp0%\\lib\\tarnctl\\bin\\run.js\"\r\n"},
      {"no launcher line", "@ECHO off\r\nnode run.js %*\r\n"},
  };
  for (const auto& c : cases) {
    write("npm/tarnctl.cmd", c.launcher);
    auto got = resolveNativeCLIExecutableForPlatform(path("npm/tarnctl.cmd"), "windows", "amd64");
    ASSERT_FALSE(got.ok()) << c.name << " resolved to " << got->path;
    // All cases end in the same general refusal; an unusable candidate gives no error of its own.
    EXPECT_EQ(got.error().message(), unsupported(path("npm/tarnctl.cmd"))) << c.name;
  }
}

TEST_F(WinLauncherTest, LaterMatchWinsAfterSkippedOnes) {
  package("npm/node_modules/@tarnwerk/tarnctl", "@tarnwerk/tarnctl", "run.js");
  write("npm/node_modules/@tarnwerk/tarnctl/binaries/tarnctl-win32-x64.exe", "MZ");
  // The first line matches the pattern but holds an unexpanded %PREFIX%, so the search has to go
  // on to the second. That one also varies the form: upper-case %DP0%, forward slashes and a tab
  // before %*.
  write("npm/tarnctl.cmd",
        "\"%~dp0%PREFIX%\\bin\\run.js\" %*\r\n"
        "\"%DP0%/node_modules/@tarnwerk/tarnctl/bin/run.js\"\t%*\r\n");

  // Called directly, this gives the package folder, one step before the binary's path is built
  // from it.
  auto pkg = npmShimCLIPackage(path("npm/tarnctl.cmd"), "tarnctl");
  ASSERT_TRUE(pkg.ok()) << pkg.error().message();
  EXPECT_EQ(*pkg, path("npm/node_modules/@tarnwerk/tarnctl"));
}

TEST_F(WinLauncherTest, AggregatePackage) {
  const std::string aggregate = "npm/node_modules/@tarnwerk/tarnpack";
  package(aggregate, "@tarnwerk/tarnpack", "tarnctl.js");
  // Both launchers point at the same script of the aggregate, so only the launcher's own name
  // tells the wanted flavour.
  write("npm/tarnctl.cmd", shim("node_modules\\@tarnwerk\\tarnpack\\bin\\tarnctl.js"));
  write("npm/tarnctl-lite.cmd", shim("node_modules\\@tarnwerk\\tarnpack\\bin\\tarnctl.js"));

  // No @tarnwerk/tarnctl anywhere up to the root.
  auto got = resolveNativeCLIExecutableForPlatform(path("npm/tarnctl.cmd"), "windows", "amd64");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "聚合包 " + quoted(path(aggregate)) +
                " 缺少 @tarnwerk/tarnctl 依赖；请重新安装 @tarnwerk/tarnpack，或将 TARNCTL_PATH 指向实际存在的 tarnctl-win32-x64.exe 完整路径");

  // The aggregate only ever carries the full edition.
  got = resolveNativeCLIExecutableForPlatform(path("npm/tarnctl-lite.cmd"), "windows", "amd64");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), unsupported(path("npm/tarnctl-lite.cmd")));

  // A dependency hoisted next to the aggregate: the walk skips the
  // node_modules folder itself and finds it from the install root.
  package("npm/node_modules/@tarnwerk/tarnctl", "@tarnwerk/tarnctl", "run.js");
  // An empty decoy at the place a plain upward walk would try from node_modules itself. The
  // expected result is the real package one level higher.
  fs::create_directories(path("npm/node_modules/node_modules/@tarnwerk/tarnctl"));
  auto pkg = npmShimCLIPackage(path("npm/tarnctl.cmd"), "tarnctl");
  ASSERT_TRUE(pkg.ok()) << pkg.error().message();
  // The result is the folder of the dependency and not that of the aggregate whose script the
  // launcher names.
  EXPECT_EQ(*pkg, path("npm/node_modules/@tarnwerk/tarnctl"));

  // A nested dependency is nearer and wins.
  const std::string nested = aggregate + "/node_modules/@tarnwerk/tarnctl";
  package(nested, "@tarnwerk/tarnctl", "run.js");
  // Only the nested package has a binary; stopping at the hoisted one would end in the
  // missing-file error.
  write(nested + "/binaries/tarnctl-win32-x64.exe", "MZ");
  got = resolveNativeCLIExecutableForPlatform(path("npm/tarnctl.cmd"), "windows", "amd64");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->path, path(nested + "/binaries/tarnctl-win32-x64.exe"));
  EXPECT_EQ(got->kind, "tarnctl");
}

}  // namespace
}  // namespace tv::clifetch
