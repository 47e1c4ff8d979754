// Client construction: the binary search, the flavour of a binary, the
// environment lookups of a client and the server environment it names.
#include "bridge/clifetch/client.h"

#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "base/json/json_decode.h"
#include "base/strutil.h"
#include "bridge/clifetch/winlauncher.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace tv::clifetch {

namespace {

std::string trimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// An unset variable and one set to nothing both give an empty string, so callers only test for
// empty. The null check is needed because a std::string must not be built from a null pointer.
std::string getenvString(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // stat follows links, so a link to a program counts. Directories usually carry execute bits too,
  // hence the regular-file test; any one of the three execute bits is enough.
  return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// The running executable's path, absolute (links not resolved where the
// platform reports the path it was started by); empty when unknown.
std::string executablePath() {
#if defined(__APPLE__)
  char buf[PATH_MAX];
  uint32_t size = sizeof buf;
  if (_NSGetExecutablePath(buf, &size) != 0) return "";
  std::string p(buf);
#else
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  // readlink does not terminate its result, so the length it returned bounds the string.
  std::string p(buf, static_cast<size_t>(n));
#endif
  // Dropping a leading "./" keeps the join below tidy: "./tool" started in /opt gives "/opt/tool",
  // not "/opt/./tool".
  if (p.rfind("./", 0) == 0) p = p.substr(2);
  if (!p.empty() && p[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return "";
    p = std::string(cwd) + "/" + p;
  }
  return p;
}

std::string dirOf(const std::string& path) {
  size_t pos = path.rfind('/');
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

const RE2& kindPattern() {
  // Compiled once, on first use. Only the flavour is a capturing group, so a full match fills
  // exactly one string: "tarnctl-lite-linux-arm64" yields "tarnctl-lite", while "tarnctl-foo" does
  // not match.
  static const RE2 re(R"re(^(tarnctl(?:-lite)?)(?:-(?:darwin|linux|win32)-[a-z0-9_]+)?$)re");
  return re;
}

// Name of the profile to use when none is asked for: the one flagged
// default, else "default", else the first name in byte order.
std::string selectedProfileName(const json::Object& profiles) {
  for (const auto& [name, p] : profiles) {
    if (p.isObject()) {
      const json::Value* d = p.get("is_default");
      if (d != nullptr && d->isBool() && d->asBool()) return name;
    }
  }
  if (profiles.contains("default")) return "default";
  // Needs at least one profile, since begin() of an empty object must not be read;
  // configProfileIdentity checks this before calling.
  return profiles.begin()->first;
}

// Decodes the profiles of config.json; false when the file does not decode
// into the shape the client writes.
bool decodeProfiles(const json::Value& root, json::Object& out) {
  if (root.isNull()) return true;
  if (!root.isObject()) return false;
  const json::Value* profiles = root.get("profiles");
  if (profiles == nullptr || profiles->isNull()) return true;
  if (!profiles->isObject()) return false;
  for (const auto& [name, p] : profiles->asObject()) {
    // A null profile is accepted and stays in the copy made below, so its name can still be
    // selected; it then gives an identity with an empty base URL and domain.
    if (p.isNull()) continue;
    if (!p.isObject()) return false;
    // Absent or null members are fine; another kind does not decode.
    std::string ignored;
    bool isDefault = false;
    json::FieldReader r(p.asObject(), "profile");
    r.str("base_url", ignored).str("domain", ignored).boolean("is_default", isDefault);
    if (r.error()) return false;
  }
  // Filled only after every profile has passed, so one malformed entry rejects the whole file and
  // leaves `out` untouched.
  out = profiles->asObject();
  return true;
}

// The environment of the chosen profile (the given name, else the one the
// file selects) in <dir>/config.json; nothing when the file is missing or
// malformed, has no profiles, or lacks that profile.
std::optional<EnvironmentIdentity> configProfileIdentity(const std::string& dir, const std::string& profile) {
  Result<std::string> text = files::readFile(dir + "/config.json");
  if (!text) return std::nullopt;
  Result<json::Value> doc = json::parse(*text);
  json::Object profiles;
  if (!doc || !decodeProfiles(*doc, profiles) || profiles.empty()) return std::nullopt;
  // The file's own choice applies only when no name was given. A given name that is absent yields
  // nothing rather than falling back to the default profile.
  std::string name = profile.empty() ? selectedProfileName(profiles) : profile;
  const json::Value* p = profiles.find(name);
  if (p == nullptr) return std::nullopt;
  std::string baseURL, domain;
  if (p->isObject()) json::FieldReader(p->asObject(), "profile").str("base_url", baseURL).str("domain", domain);
  return EnvironmentIdentity{name, trimTrailingSlashes(strutil::trimAsciiSpace(baseURL)), strutil::trimAsciiSpace(domain)};
}

}  // namespace

std::string_view runtimeGOOS() {
#if defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string_view runtimeGOARCH() {
#if defined(__aarch64__) || defined(__arm64__)
  return "arm64";
#elif defined(__x86_64__)
  return "amd64";
#elif defined(__i386__)
  return "386";
#else
  return "unknown";
#endif
}

std::string lookPath(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : "";
  std::string path = getenvString("PATH");
  size_t start = 0;
  // The bound is inclusive so that the last entry needs no colon after it. For "/a:/b" (size 5)
  // the starts are 0 and 3, then 6 ends the loop; an empty PATH gives one empty entry, which is
  // skipped.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    start = end + 1;
    // Relative entries (an empty one means ".") are not searched: a binary
    // that happens to lie in the working directory is never picked up.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return "";
}

Result<std::string> resolveBin() {
  std::string explicitPath = getenvString("TARNCTL_PATH");
  // An explicit setting is final: if it is neither an existing file nor found by lookPath, the
  // search fails here instead of quietly running some other binary.
  if (!explicitPath.empty()) {
    if (files::fileExists(explicitPath)) return explicitPath;
    std::string found = lookPath(explicitPath);
    if (!found.empty()) return found;
    return errorf("TARNCTL_PATH=%q 不存在", explicitPath);
  }
  // The whole PATH is searched for the first name before the second is tried, so "tarnctl" in the
  // last directory wins over "tarnctl-lite" in the first.
  for (const char* name : {"tarnctl", "tarnctl-lite"}) {
    std::string found = lookPath(name);
    if (!found.empty()) return found;
  }
  std::string self = executablePath();
  if (!self.empty()) {
    std::string dir = dirOf(self);
    for (const char* name : {"tarnctl", "tarnctl-lite"}) {
      std::string candidate = dir + "/" + name;
      if (files::fileExists(candidate)) return candidate;
    }
  }
  return Error::New("找不到 tarnctl 或 tarnctl-lite 二进制。请设置 TARNCTL_PATH 环境变量或将其加入 PATH");
}

CLIKind cliKindFromPath(std::string_view path) {
  // Lowercased first because both the suffix test and the pattern know only small letters. Other
  // endings are kept, so "tarnctl.old" fails the full match and is "custom".
  std::string base = strutil::lower(files::baseNameAnySeparator(path));
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) {
    std::string ext = base.substr(dot);
    if (ext == ".cmd" || ext == ".exe" || ext == ".bat") base = base.substr(0, dot);
  }
  std::string kind;
  if (RE2::FullMatch(base, kindPattern(), &kind)) return kind;
  return "custom";
}

Option WithRequestMetadataVersion(std::string client, std::string version, std::string command) {
  return [client = strutil::trimAsciiSpace(client), version = strutil::trimAsciiSpace(version),
          command = strutil::trimAsciiSpace(command)](Client& c) {
    // Replaces the whole record, so with several metadata options the last one wins, even where
    // its fields are empty.
    c.requestMetadata_ = RequestMetadata{client, version, command, true};
  };
}

Option WithRequestMetadata(std::string client, std::string command) {
  return WithRequestMetadataVersion(std::move(client), "", std::move(command));
}

Option WithExtraEnv(std::vector<std::string> entries) {
  return [entries = std::move(entries)](Client& c) {
    // Appends rather than replaces; effectiveEnv searches from the back, so entries of later
    // options override earlier ones of the same name.
    c.extraEnv_.insert(c.extraEnv_.end(), entries.begin(), entries.end());
  };
}

Option WithHeaders(HeaderMap headers) {
  return [headers = std::move(headers)](Client& c) {
    for (const auto& [k, v] : headers) c.headers_[k] = v;
  };
}

Option WithInitError(Error err) {
  return [err = std::move(err)](Client& c) { c.initErr_ = err; };
}

Result<Client> New(const std::vector<Option>& options) {
  Result<std::string> found = resolveBin();
  if (!found) return found.error();
  Result<NativeCLIExecutable> native =
      resolveNativeCLIExecutableForPlatform(*found, runtimeGOOS(), runtimeGOARCH());
  if (!native) return native.error();
  Client c;
  c.binPath_ = native->path;
  // The flavour reported by the launcher step takes precedence; the file name decides only when
  // that step gives none.
  c.kind_ = native->kind.empty() ? cliKindFromPath(native->path) : native->kind;
  for (const auto& opt : options) {
    // Options run last, on a client whose path and flavour are already set. Empty ones are skipped
    // because calling an empty std::function throws.
    if (opt) opt(c);
  }
  return c;
}

std::string Client::effectiveEnv(std::string_view name) const {
  for (auto it = extraEnv_.rbegin(); it != extraEnv_.rend(); ++it) {
    size_t eq = it->find('=');
    std::string_view key = eq == std::string::npos ? std::string_view(*it) : std::string_view(*it).substr(0, eq);
    // An entry without "=" counts as set to nothing and still hides the process variable. With
    // "A=1" and then "A=2", the backward walk returns "2".
    if (key == name) return eq == std::string::npos ? std::string() : it->substr(eq + 1);
  }
  return getenvString(std::string(name).c_str());
}

::tv::clifetch::EnvironmentIdentity Client::EnvironmentIdentity() const {
  // The sources are tried from strongest to weakest: external OIDC variables, a base URL variable,
  // the config file, then the bare profile name. The lite flavour skips the first and third.
  std::string profile = strutil::trimAsciiSpace(effectiveEnv("TARNCTL_PROFILE"));
  bool lite = Kind() == "tarnctl-lite";

  if (!lite) {
    std::string oidcBase = trimTrailingSlashes(strutil::trimAsciiSpace(effectiveEnv("TARNCTL_OIDC_BASE_URL")));
    std::string oidcToken = strutil::trimAsciiSpace(effectiveEnv("TARNCTL_OIDC_ACCESS_TOKEN"));
    // Either variable alone is enough, so the base URL may be empty here; the requested profile is
    // ignored.
    if (!oidcBase.empty() || !oidcToken.empty()) {
      return {"external-oidc", oidcBase, ""};
    }
  }
  std::string base = strutil::trimAsciiSpace(effectiveEnv("TARNCTL_BASE_URL"));
  if (base.empty()) base = strutil::trimAsciiSpace(effectiveEnv("CLIFETCH_BASE_URL"));
  if (!base.empty()) return {profile, trimTrailingSlashes(base), ""};

  if (!lite) {
    std::string dir = strutil::trimAsciiSpace(effectiveEnv("TARNCTL_CONFIG_DIR"));
    if (dir.empty()) {
      Result<std::string> userDir = files::userConfigDir();
      if (userDir && !userDir->empty()) dir = *userDir + "/tarnctl";
    }
    if (!dir.empty()) {
      // A missing or malformed file, or an unknown profile, is no error: control falls through to
      // an identity holding only the profile name, itself possibly empty.
      if (auto identity = configProfileIdentity(dir, profile)) return *identity;
    }
  }
  return {profile, "", ""};
}

}  // namespace tv::clifetch
