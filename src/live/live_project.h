// The live project bundle: a whole project handed over as one JSON document
// on standard input ({"version": 1, "files": [{"path", "content" |
// "base64"}]}), read strictly and within bounds, written into a private
// temporary directory "tarnvue-live-project-*" (0700, files 0600, created
// exclusively and without following links) and removed again on every
// path, an interrupt included. While the publish road runs on that
// directory, every path the scripts name must stay inside it.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/files/run_folder.h"
#include "convert/page/image_assets.h"
#include "runtime/run_results.h"

namespace tv::live {

inline constexpr int64_t kLiveProjectMaxInputBytes = int64_t(24) << 20;
inline constexpr int kLiveProjectMaxFiles = 512;
inline constexpr int64_t kLiveProjectMaxFileBytes = int64_t(8) << 20;
inline constexpr int64_t kLiveProjectMaxTotalBytes = int64_t(16) << 20;
inline constexpr std::string_view kLiveProjectDirPrefix = "tarnvue-live-project-";

// One entry of the bundle's files.
struct liveProjectFile {
  std::string path;
  std::optional<std::string> content;  // absent or null: not given
  std::string base64;                  // empty: not given
};

struct liveProjectBundle {
  int64_t version = 0;
  std::vector<liveProjectFile> files;
};

// The input up to the limit plus one byte ("读取 live 工程失败: %w").
Result<std::string> readLiveProjectInput(std::istream& in);

// The bundle out of the input read: not empty, within the input limit, one
// JSON object with no members but those listed at any level and nothing
// but white space after it, version 1 and 1 to 512 files.
Result<liveProjectBundle> decodeLiveProjectBundle(std::string_view input);

// The bundle path trimmed and cleaned; refused when empty, holding NUL or a
// backslash ("路径无效"), absolute, a drive path, the root itself or above
// it ("路径必须是工程内相对路径: <path as given>").
Result<std::string> cleanLiveProjectPath(std::string_view path);

// The file's bytes from exactly one of content and Base64.
Result<std::string> decodeLiveProjectFile(const liveProjectFile& file);

// A materialised project. Its directory goes when Cleanup is reset or
// destroyed, or when SIGINT, SIGTERM or SIGHUP ends the process before that.
struct liveProject {
  std::string Dir;    // absolute, links resolved
  int Files = 0;      // entries of the bundle's files
  int64_t Bytes = 0;  // decoded bytes of all files
  std::unique_ptr<files::RunFolder> Cleanup;
};

// Reads the bundle and writes it out. No directory is left behind by a
// failure.
Result<liveProject> materializeLiveProject(std::istream& in);

// Materialises the bundle, runs the action on it and removes the directory
// whatever the action gives; the bundle's error, else the action's.
using liveProjectAction = std::function<Error(const std::string& dir, int files, int64_t bytes)>;
Error withLiveProject(std::istream& in, const liveProjectAction& action);

// A blank path is "<label> 路径为空"; a relative one is joined to baseDir;
// one that leaves the root, lexically, is "<label> 路径逃逸 live 工程: <path>".
Error requireLiveProjectPath(const std::string& root, const std::string& baseDir, const std::string& path,
                             std::string_view label);

// Every directory and file the run results name (script directory, attached
// card bases and content, page bases, custom-chart and complex-report
// directories, bases, templates and data-view bases), in that order.
Error validateLiveProjectResultPaths(const std::string& root, const runtime::RunResults& results);

// Every local image that would be uploaded ("image asset").
Error validateLiveProjectImagePaths(const std::string& root, const std::vector<convert::resourceImageAsset>& assets);

}  // namespace tv::live
