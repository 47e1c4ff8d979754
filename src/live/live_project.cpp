// The live project bundle: strict reading, materialisation and the path
// checks of the road.
#include "live/live_project.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <iostream>
#include <istream>
#include <set>
#include <utility>

#include "base/base64.h"
#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "base/json/json_decode.h"
#include "base/json/json_helpers.h"
#include "base/files/scope_guards.h"
#include "base/unicode.h"

namespace tv::live {

namespace {

// Turns a JSON bundle from a stream into files in a temporary directory, and checks that paths
// named by a later run stay under that directory. withLiveProject drives the first half:
// materializeLiveProject reads the input under a size cap, decodes it and writes the files one by
// one, then the action runs and the directory is dropped. Reading and decoding come before the
// directory is made, so a malformed bundle touches no disk. The validate functions are the second
// half; they take the root and the run's results as arguments, and stop at the first path that
// fails requireLiveProjectPath.
constexpr std::string_view kBundleRecord = "liveProjectBundle";
constexpr std::string_view kFileRecord = "liveProjectFile";

// Members the record does not list are refused.
Error refuseUnknownMembers(const json::Object* obj, std::initializer_list<std::string_view> known) {
  // With no object there are no members to check, and the loop below would dereference null.
  if (obj == nullptr) return Error();
  for (const auto& [key, value] : *obj) {
    bool listed = false;
    // The comparison is exact, so "Path" is refused where "path" is listed.
    for (std::string_view k : known) listed = listed || key == k;
    if (!listed) return errorf("json: unknown field %q", key);
  }
  return Error();
}

}  // namespace

Error decodeJSON(const json::Value& v, liveProjectFile& out) {
  // Starting from a fresh record keeps values of an earlier decode from surviving where the new
  // object leaves a member out.
  out = liveProjectFile{};
  const json::Object* obj = nullptr;
  if (Error e = json::recordObject(v, kFileRecord, obj)) return e;
  // Runs before the fields are read, so an unknown member is reported ahead of a wrongly typed
  // one.
  if (Error e = refuseUnknownMembers(obj, {"path", "content", "base64"})) return e;
  json::FieldReader r(obj, std::string(kFileRecord));
  r.str("path", out.path).str("content", out.content).str("base64", out.base64);
  return r.error();
}

Error decodeJSON(const json::Value& v, liveProjectBundle& out) {
  out = liveProjectBundle{};
  const json::Object* obj = nullptr;
  if (Error e = json::recordObject(v, kBundleRecord, obj)) return e;
  if (Error e = refuseUnknownMembers(obj, {"version", "files"})) return e;
  json::FieldReader r(obj, std::string(kBundleRecord));
  // The entries of "files" are records of their own, decoded by the liveProjectFile overload
  // above, so its refusal of unknown members covers them too.
  r.integer("version", out.version).recordList("files", out.files);
  return r.error();
}

Result<std::string> readLiveProjectInput(std::istream& in) {
  std::string data;
  char buf[65536];
  // One byte past the limit is enough to tell "exactly 24 MiB" from "too long". An input of
  // 25165824 bytes passes; a longer one stops at 25165825 here and decodeLiveProjectBundle refuses
  // it by its size, without the rest being read.
  const size_t cap = size_t(kLiveProjectMaxInputBytes) + 1;
  if (&in == &std::cin) {
    // The process's own standard input is read from its descriptor, so that
    // a read that fails (a directory, a closed descriptor) says why instead
    // of looking like an empty input.
    while (data.size() < cap) {
      ssize_t n = ::read(STDIN_FILENO, buf, std::min(sizeof buf, cap - data.size()));
      if (n > 0) {
        data.append(buf, size_t(n));
        continue;
      }
      // Zero is the end of the input; a signal that interrupts the read is retried below, and
      // other errors are reported with their errno.
      if (n == 0) break;
      if (errno == EINTR) continue;
      return errorf("读取 live 工程失败: %w", files::pathError("read", "standard input", errno));
    }
    return data;
  }
  while (data.size() < cap && in) {
    // A short last read sets the stream's fail state, which ends the loop, but the bytes it did
    // deliver are counted by gcount and must still be appended.
    in.read(buf, std::streamsize(std::min(sizeof buf, cap - data.size())));
    data.append(buf, size_t(in.gcount()));
  }
  // Only badbit means a real read error; eofbit and failbit are the normal result of reaching the
  // end.
  if (in.bad()) return errorf("读取 live 工程失败: %w", Error::New("read error on standard input"));
  return data;
}

Result<liveProjectBundle> decodeLiveProjectBundle(std::string_view input) {
  // Only a zero-length input gets this message; one made of white space goes on to the parser.
  if (input.empty()) return Error::New("stdin 缺少 live 工程 JSON");
  if (int64_t(input.size()) > kLiveProjectMaxInputBytes) {
    return errorf("live 工程输入超过 %d MiB", kLiveProjectMaxInputBytes >> 20);
  }
  // parsePrefix reports where the document stopped, so that trailing text can be judged separately
  // after the record itself has decoded.
  size_t end = 0;
  // The reader bounds the nesting depth; the bundle itself needs three levels.
  Result<json::Value> doc = json::parsePrefix(input, &end);
  if (!doc) return errorf("解析 live 工程 JSON 失败: %w", doc.error());
  liveProjectBundle bundle;
  if (Error e = decodeJSON(*doc, bundle)) return errorf("解析 live 工程 JSON 失败: %w", e);
  // A final newline is fine, a second JSON document is not. This comes after decodeJSON, so a bad
  // record is reported before trailing text.
  for (size_t i = end; i < input.size(); ++i) {
    if (!json::isSpace(input[i])) return Error::New("live 工程 JSON 后存在多余内容");
  }
  // The version starts at 0 in a fresh bundle, so one that was never given is refused here as
  // well.
  if (bundle.version != 1) return errorf("live 工程 version 必须为 %d", 1);
  if (bundle.files.empty() || bundle.files.size() > size_t(kLiveProjectMaxFiles)) {
    return errorf("live 工程文件数必须为 1..%d", kLiveProjectMaxFiles);
  }
  return bundle;
}

Result<std::string> cleanLiveProjectPath(std::string_view path) {
  const std::string_view trimmed = unicode::trimSpace(path);
  // A NUL would cut the name short once it is passed as a C string to the system calls, and a
  // backslash could act as a separator on some systems.
  if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos ||
      trimmed.find('\\') != std::string_view::npos) {
    return Error::New("路径无效");
  }
  const std::string cleaned = files::cleanPath(trimmed);
  // Matches a letter followed by a colon, with or without a slash: "C:x" and "c:/x" are both drive
  // paths, "1:x" is not.
  const bool drive = trimmed.size() >= 2 && trimmed[1] == ':' &&
                     ((trimmed[0] >= 'a' && trimmed[0] <= 'z') || (trimmed[0] >= 'A' && trimmed[0] <= 'Z'));
  // The climb is judged on the cleaned text, so "a/../../b", which reduces to "../b", is refused
  // while "a/../b" becomes "b". The slash in "../" matters: a name such as "..data/x" only begins
  // with dots and is accepted.
  if (trimmed[0] == '/' || drive || cleaned == "." || cleaned == ".." || cleaned.rfind("../", 0) == 0) {
    return errorf("路径必须是工程内相对路径: %s", path);
  }
  return cleaned;
}

Result<std::string> decodeLiveProjectFile(const liveProjectFile& file) {
  const bool hasContent = file.content.has_value();
  const bool hasBase64 = !file.base64.empty();
  // Equal flags mean both or neither were given. An empty content string still counts as given,
  // which is how a bundle describes an empty file; an empty base64 string counts as absent.
  if (hasContent == hasBase64) return Error::New("必须且只能提供 content 或 base64");
  if (hasContent) return *file.content;
  Result<std::string> bytes = base64::decode(file.base64);
  if (!bytes) return errorf("base64 无效: %w", bytes.error());
  return bytes;
}

namespace {

using files::Fd;

// Opens one directory without following a link in its last component, retrying when a signal
// interrupts. On failure it returns a negative value and leaves errno for the caller to report.
int openDirAt(int at, const char* name) {
  int fd;
  do {
    fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The directory of `rel` below the root, every missing step created (0700)
// and none followed when it is a link.
Result<Fd> openParentDir(const Fd& root, const std::string& rootPath, const std::string& rel) {
  // A duplicate lets the walk replace `dir` at each step while the caller keeps `root` for the
  // next file.
  Fd dir(::dup(root.get()));
  if (dir.get() < 0) return files::pathError("open", rootPath, errno);
  std::string walked = rootPath;
  size_t start = 0;
  // Handles only the parts that end in a slash. For "a/b/c.txt" it makes and enters "a", then "b",
  // and leaves "c.txt" to writeNewFile; for "c.txt" the loop does not run and the root's duplicate
  // is returned.
  for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', start)) {
    const std::string step = rel.substr(start, slash - start);
    start = slash + 1;
    walked += "/" + step;
    // An existing entry is accepted because an earlier file of the bundle may have made the
    // directory. If the entry is a file instead, as when "a" comes before "a/b", the open below
    // fails.
    if (::mkdirat(dir.get(), step.c_str(), 0700) != 0 && errno != EEXIST) {
      return files::pathError("mkdir", walked, errno);
    }
    int next = openDirAt(dir.get(), step.c_str());
    // ELOOP is what O_NOFOLLOW gives for a link; it is reported as "not a directory", the same as
    // for any other entry that cannot be entered.
    if (next < 0) return files::pathError("mkdir", walked, errno == ELOOP ? ENOTDIR : errno);
    dir = Fd(next);
  }
  return dir;
}

// A new file (0600) in the directory; an existing entry or a link is refused.
Error writeNewFile(const Fd& dir, const std::string& name, const std::string& fullPath, std::string_view data) {
  int raw;
  do {
    raw = ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return files::pathError("open", fullPath, errno);
  Fd fd(raw);
  size_t off = 0;
  // write may take only part of the data, so the loop goes on from the offset reached. Empty data
  // skips it and leaves an empty file.
  while (off < data.size()) {
    ssize_t n = ::write(fd.get(), data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno; EIO stands in for it, and returning keeps the loop
    // from spinning.
    if (n <= 0) return files::pathError("write", fullPath, n < 0 ? errno : EIO);
    off += size_t(n);
  }
  // The descriptor is gone either way; a failed close may have lost data.
  if (::close(fd.release()) != 0 && errno != EINTR) return files::pathError("close", fullPath, errno);
  return Error();
}

}  // namespace

Result<liveProject> materializeLiveProject(std::istream& in) {
  Result<std::string> input = readLiveProjectInput(in);
  if (!input) return input.error();
  Result<liveProjectBundle> bundle = decodeLiveProjectBundle(*input);
  if (!bundle) return bundle.error();

  Result<std::unique_ptr<files::RunFolder>> made = files::makeTempRunFolder(kLiveProjectDirPrefix);
  if (!made) return errorf("创建 live 临时工程失败: %w", made.error());
  liveProject out;
  // Ownership moves into `out` at once, so every error return below destroys the folder object and
  // with it the files written so far.
  out.Cleanup = std::move(*made);
  // The scripts see the directory with its links resolved: the path checks
  // compare against the same text.
  Result<std::string> real = files::resolveLinks(out.Cleanup->path());
  if (!real) return errorf("创建 live 临时工程失败: %w", real.error());
  out.Dir = *real;
  Fd root(openDirAt(AT_FDCWD, out.Dir.c_str()));
  if (root.get() < 0) return errorf("创建 live 临时工程失败: %w", files::pathError("open", out.Dir, errno));

  std::set<std::string> seen;
  int64_t total = 0;
  for (size_t i = 0; i < bundle->files.size(); ++i) {
    liveProjectFile& file = bundle->files[i];
    Result<std::string> rel = cleanLiveProjectPath(file.path);
    // The message names the entry by its zero-based position, since its path is what could not be
    // used.
    if (!rel) return errorf("live 文件[%d]: %w", i, rel.error());
    // Names a file system may take for one: case, Unicode normalisation.
    if (!seen.insert(unicode::sameNameKey(*rel)).second) return errorf("live 工程包含大小写冲突或重复路径 %s", *rel);
    Result<std::string> bytes = decodeLiveProjectFile(file);
    if (!bytes) return errorf("live 文件 %s: %w", *rel, bytes.error());
    file = liveProjectFile{};  // the input's copy is no longer needed
    // The limit applies to the decoded bytes, not to the longer Base64 text.
    if (int64_t(bytes->size()) > kLiveProjectMaxFileBytes) {
      return errorf("live 文件 %s 超过 %d MiB", *rel, kLiveProjectMaxFileBytes >> 20);
    }
    // Counted before the write, so the file that would cross the limit is never written. Two files
    // of 8 MiB reach 16 MiB and pass; one more byte in a third fails.
    total += int64_t(bytes->size());
    if (total > kLiveProjectMaxTotalBytes) return errorf("live 工程解码后超过 %d MiB", kLiveProjectMaxTotalBytes >> 20);
    Result<Fd> dir = openParentDir(root, out.Dir, *rel);
    if (!dir) return errorf("创建 live 工程目录失败: %w", dir.error());
    const std::string full = out.Dir + "/" + *rel;
    if (Error e = writeNewFile(*dir, files::baseName(*rel), full, *bytes)) return errorf("写入 live 文件 %s 失败: %w", *rel, e);
  }
  out.Files = int(bundle->files.size());
  out.Bytes = total;
  return out;
}

Error withLiveProject(std::istream& in, const liveProjectAction& action) {
  Result<liveProject> project = materializeLiveProject(in);
  if (!project) return project.error();
  Error e = action(project->Dir, project->Files, project->Bytes);
  // Removal happens here, after the action's result is held in `e` and before the caller sees it.
  project->Cleanup.reset();
  return e;
}

Error requireLiveProjectPath(const std::string& root, const std::string& baseDir, const std::string& path,
                             std::string_view label) {
  if (unicode::trimSpace(path).empty()) return errorf("%s 路径为空", label);
  // An absolute path is taken as it is, so it passes only when it already points below the root.
  const std::string joined = !path.empty() && path[0] == '/' ? path : files::joinPath(baseDir, path);
  Result<std::string> absRoot = files::absolutePath(root);
  if (!absRoot) return absRoot.error();
  Result<std::string> absPath = files::absolutePath(joined);
  if (!absPath) return absPath.error();
  Result<std::string> rel = files::relativePath(*absRoot, *absPath);
  // Comparing the relative path avoids the trap of a plain prefix test. With root /t/p, the path
  // /t/pq becomes "../pq" and is refused; "../b" from /t/p/a becomes "b" and passes. The root
  // itself is accepted too. Failure to form a relative path counts as leaving.
  if (!rel || *rel == ".." || rel->rfind("../", 0) == 0) return errorf("%s 路径逃逸 live 工程: %s", label, path);
  return Error();
}

namespace {

// The base names of an attached card's content edits: the edit record's
// own, or each listed edit's.
std::vector<std::string> contentBaseNames(const json::Object& raw) {
  std::vector<std::string> out;
  const json::Value* ops = raw.find("contentOps");
  if (ops == nullptr) return out;
  if (ops->isObject()) {
    // A missing or blank name may be listed here; the caller's requireUnlessBlank passes over it.
    out.push_back(json::stringMember(*ops, "baseName"));
  } else if (ops->isArray()) {
    for (const json::Value& op : ops->asArray()) {
      if (op.isObject()) out.push_back(json::stringMember(op, "baseName"));
    }
  }
  return out;
}

// Checks a path unless it is blank.
Error requireUnlessBlank(const std::string& root, const std::string& baseDir, const std::string& path,
                         std::string_view label) {
  if (unicode::trimSpace(path).empty()) return Error();
  return requireLiveProjectPath(root, baseDir, path, label);
}

// Only an empty value falls back. One made of blanks is kept, so as a sourceDir it is refused as a
// blank path instead of silently becoming the run directory.
std::string orElse(const std::string& value, const std::string& fallback) { return value.empty() ? fallback : value; }

}  // namespace

Error validateLiveProjectResultPaths(const std::string& root, const runtime::RunResults& results) {
  const std::string& runDir = results.ScriptDir;
  if (Error e = requireLiveProjectPath(root, root, runDir, "scriptDir")) return e;
  for (const auto& card : results.AttachedCards) {
    if (card == nullptr) continue;
    // A card's relative names resolve in its own script directory when it has one, else in the
    // run's.
    const std::string dir = orElse(card->ScriptDir, runDir);
    // The base is mandatory for an attached card, so a blank one is an error, unlike the content
    // names below.
    if (Error e = requireLiveProjectPath(root, dir, card->BasePath, "attached card base")) return e;
    for (const std::string& name : contentBaseNames(card->Raw)) {
      if (Error e = requireUnlessBlank(root, dir, name, "attached card content")) return e;
    }
  }
  for (const auto& page : results.Pages) {
    if (page == nullptr) continue;
    if (Error e = requireUnlessBlank(root, orElse(page->ScriptDir, runDir), page->BasePath, "page base")) return e;
  }
  for (const auto& chart : results.CustomCharts) {
    if (chart == nullptr) continue;
    const std::string dir = orElse(json::stringMember(chart->Raw, "sourceDir"), runDir);
    // The directory is checked before it serves as the base for the chart's content path.
    if (Error e = requireLiveProjectPath(root, root, dir, "custom chart sourceDir")) return e;
    const std::string content = json::stringMember(chart->Raw, "contentBaseName");
    if (Error e = requireUnlessBlank(root, dir, content, "custom chart content")) return e;
  }
  for (const auto& report : results.ComplexReports) {
    if (report == nullptr) continue;
    const std::string dir = orElse(json::stringMember(report->Raw, "sourceDir"), runDir);
    if (Error e = requireLiveProjectPath(root, root, dir, "complex report sourceDir")) return e;
    if (Error e = requireUnlessBlank(root, dir, report->BasePath, "complex report base")) return e;
    const std::string templatePath = json::stringMember(report->Raw, "templatePath");
    if (Error e = requireUnlessBlank(root, dir, templatePath, "complex report template")) return e;
    // The workbook carries a template path of its own, separate from the report's templatePath
    // checked above.
    if (const json::Object* workbook = json::objectMember(report->Raw, "workbook")) {
      // A workbook's relative paths resolve in the report's directory.
      if (Error e = requireLiveProjectPath(root, root, dir, "complex report workbook baseDir")) return e;
      const std::string workbookTemplate = json::stringMember(*workbook, "templatePath");
      if (Error e = requireUnlessBlank(root, dir, workbookTemplate, "complex report workbook template")) return e;
    }
    for (const auto& view : report->DataViews) {
      // A view without an attached card names no base and is passed over; one with a card must
      // give a base, as for the cards above.
      if (view.AttachedCard == nullptr) continue;
      if (Error e = requireLiveProjectPath(root, dir, view.AttachedCard->BasePath, "complex report data view base")) {
        return e;
      }
    }
  }
  return Error();
}

// Relative upload paths are joined to the root itself, not to a script directory, and a blank one
// is an error.
Error validateLiveProjectImagePaths(const std::string& root, const std::vector<convert::resourceImageAsset>& assets) {
  for (const auto& asset : assets) {
    if (Error e = requireLiveProjectPath(root, root, asset.uploadPath, "image asset")) return e;
  }
  return Error();
}

}  // namespace tv::live
