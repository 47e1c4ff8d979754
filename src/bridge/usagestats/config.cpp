// The sibling client's configuration file: location, decoding, the
// "usage_stats" state and its safe rewrite.
#include "bridge/usagestats/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "base/json/json_format.h"
#include "base/strutil.h"

namespace tv::usagestats {

namespace {

// Thirty minutes, or 1800 seconds, without use; ensureUsageStatsState begins a new session beyond
// that.
constexpr int64_t kSessionIdleSeconds = 30 * 60;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// ---- raw top-level members ---------------------------------------------------------

size_t skipSpace(std::string_view t, size_t i) {
  while (i < t.size() && json::isSpace(t[i])) ++i;
  return i;
}

// End of the string literal starting at t[i] == '"'.
size_t skipString(std::string_view t, size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') {
      // Steps over the escaped character, so an escaped quote does not end the string.
      ++i;
    } else if (t[i] == '"') {
      return i + 1;
    }
  }
  return t.size();
}

// End of the (valid) JSON value starting at t[i].
size_t skipValue(std::string_view t, size_t i) {
  // Reads t[i] unchecked: the caller must pass the position of an actual value in text that has
  // already parsed as JSON.
  if (t[i] == '"') return skipString(t, i);
  if (t[i] == '{' || t[i] == '[') {
    // One counter serves both bracket kinds because valid JSON nests them properly. Strings are
    // skipped whole, so the brace inside {"a":"}"} is not counted.
    int depth = 0;
    while (i < t.size()) {
      char c = t[i];
      if (c == '"') {
        i = skipString(t, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return t.size();
  }
  while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && !json::isSpace(t[i])) ++i;
  return i;
}

// Splits an object's text (already checked to be valid JSON) into its
// members; for a repeated key the last one wins.
std::map<std::string, std::string> splitMembers(std::string_view t) {
  // Values are kept as source text rather than decoded, so members this code does not understand
  // can be written back without loss, large or unusual numbers included.
  std::map<std::string, std::string> out;
  size_t i = skipSpace(t, 0);
  if (i >= t.size() || t[i] != '{') return out;
  ++i;
  while (true) {
    i = skipSpace(t, i);
    if (i >= t.size() || t[i] == '}') break;
    if (t[i] == ',') {
      ++i;
      continue;
    }
    size_t keyEnd = skipString(t, i);
    // Decoding the key makes an escaped and a plain spelling of the same name one entry, which the
    // later member overwrites.
    auto key = json::parse(t.substr(i, keyEnd - i));
    i = skipSpace(t, keyEnd);
    if (i < t.size() && t[i] == ':') ++i;
    i = skipSpace(t, i);
    size_t valEnd = skipValue(t, i);
    if (key.ok() && key->isString()) out[key->asString()] = std::string(t.substr(i, valEnd - i));
    i = valEnd;
  }
  return out;
}

// Re-indents valid JSON text with two blanks per level, keeping member order
// and number texts, escaping "<", ">", "&", U+2028 and U+2029 in strings.
void indentInto(std::string& out, std::string_view t, int level) {
  // The level is the depth at which the value already sits: marshalConfig passes 1 for a member of
  // the outer object. The first line gets no indentation, since it follows the key.
  auto newline = [&](int lv) {
    out.push_back('\n');
    out.append(static_cast<size_t>(lv) * 2, ' ');
  };
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '"') {
      size_t end = skipString(t, i);
      for (size_t j = i; j < end; ++j) {
        unsigned char b = static_cast<unsigned char>(t[j]);
        if (b == '<') {
          out += "\\u003c";
        } else if (b == '>') {
          out += "\\u003e";
        } else if (b == '&') {
          out += "\\u0026";
        } else if (b == 0xE2 && j + 2 < end && static_cast<unsigned char>(t[j + 1]) == 0x80 &&
                   (static_cast<unsigned char>(t[j + 2]) == 0xA8 || static_cast<unsigned char>(t[j + 2]) == 0xA9)) {
          // In UTF-8 the two separators are E2 80 A8 and E2 80 A9. All three bytes are replaced by
          // one escape, so the index moves two further here and one more in the loop.
          out += static_cast<unsigned char>(t[j + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          j += 2;
        } else {
          out.push_back(static_cast<char>(b));
        }
      }
      // The loop's own increment then lands just behind the closing quote.
      i = end - 1;
      continue;
    }
    switch (c) {
      case ' ': case '\t': case '\n': case '\r':
        break;
      case '{': case '[': {
        size_t next = skipSpace(t, i + 1);
        // An empty object or array stays on one line as {} or []. Its closing bracket is consumed
        // here, so the level must not change.
        if (next < t.size() && (t[next] == '}' || t[next] == ']')) {
          out.push_back(c);
          out.push_back(t[next]);
          i = next;
        } else {
          out.push_back(c);
          ++level;
          newline(level);
        }
        break;
      }
      case '}': case ']':
        --level;
        newline(level);
        out.push_back(c);
        break;
      case ',':
        out.push_back(',');
        newline(level);
        break;
      case ':':
        out += ": ";
        break;
      default:
        out.push_back(c);
    }
  }
}

// ---- decoding of the understood keys ---------------------------------------------------

Error typeError(std::string_view what, const json::Value& v) {
  return errorf("cannot decode %s from %s", what, typeName(v));
}

// An absent or null member leaves the destination at its default; only a value of another type is
// an error. decodeInt follows the same rule.
Error decodeString(const json::Value* v, std::string_view what, std::string& out) {
  if (v == nullptr || v->isNull()) return Error();
  if (!v->isString()) return typeError(what, *v);
  out = v->asString();
  return Error();
}

Error decodeInt(const json::Value* v, std::string_view what, int64_t& out) {
  if (v == nullptr || v->isNull()) return Error();
  if (v->kind() == json::Kind::Int) {
    out = v->asInt();
    return Error();
  }
  if (v->kind() == json::Kind::Number) {
    const std::string& text = v->numberText();
    // strtoll sets errno on overflow but never clears it, so it is reset first. The whole text
    // must be consumed: 1.5 stops at the point and is refused as a type error, like a number
    // beyond 64 bits.
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(text.c_str(), &end, 10);
    if (errno == 0 && end != nullptr && *end == '\0' && !text.empty()) {
      out = n;
      return Error();
    }
  }
  return typeError(what, *v);
}

// The first wrong type ends the decoding with an error, which parseConfig passes on; a null
// profile still gets an entry, with default fields.
Error decodeProfiles(const json::Value& v, std::map<std::string, ProfileConfig>& out) {
  if (v.isNull()) return Error();
  if (!v.isObject()) return typeError("profiles", v);
  for (const auto& [name, pv] : v.asObject()) {
    ProfileConfig p;
    if (!pv.isNull()) {
      if (!pv.isObject()) return typeError("profile " + quote(name), pv);
      struct Field {
        const char* key;
        std::string* dst;
      };
      // The pointers lead into p of this pass, so they must be used before p is moved into the
      // map.
      const Field fields[] = {{"name", &p.name},           {"base_url", &p.baseURL},
                              {"domain", &p.domain},       {"login_id", &p.loginID},
                              {"auth_method", &p.authMethod},
                              {"usage_stats_trial_account_masked", &p.trialAccountMasked}};
      for (const auto& f : fields) {
        if (Error e = decodeString(pv.get(f.key), f.key, *f.dst)) return e;
      }
      if (const json::Value* d = pv.get("is_default"); d != nullptr && !d->isNull()) {
        if (!d->isBool()) return typeError("is_default", *d);
        p.isDefault = d->asBool();
      }
    }
    out[name] = std::move(p);
  }
  return Error();
}

Error decodeUsageStats(const json::Value& v, UsageStatsConfig& out) {
  if (v.isNull()) return Error();
  if (!v.isObject()) return typeError("usage_stats", v);
  if (Error e = decodeString(v.get("anonymous_id"), "anonymous_id", out.anonymousID)) return e;
  if (Error e = decodeInt(v.get("session_id"), "session_id", out.sessionID)) return e;
  if (Error e = decodeInt(v.get("session_updated_at"), "session_updated_at", out.sessionUpdatedAt)) return e;
  return Error();
}

// Empty and zero fields are left out; decodeUsageStats reads their absence as the same defaults,
// so the state survives the round trip.
std::string marshalUsageStats(const UsageStatsConfig& s) {
  json::Value v = json::Value::record();
  if (!s.anonymousID.empty()) v.asObject().set("anonymous_id", s.anonymousID);
  if (s.sessionID != 0) v.asObject().set("session_id", s.sessionID);
  if (s.sessionUpdatedAt != 0) v.asObject().set("session_updated_at", s.sessionUpdatedAt);
  return json::writeCompact(v);
}

// Writes `data` to `path` through a temporary file in the same directory and
// a rename, with the given permission bits.
Error writeFileAtomic(const std::string& path, const std::string& data, mode_t mode) {
  // The temporary file sits beside the target because a rename cannot cross file systems, and only
  // a rename replaces the old file in one step.
  std::string tmpl = files::dirName(path) + "/.config.json.tmp-XXXXXX";
  // mkstemp writes the chosen name into its argument, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return errorf("write %s: %s", path, std::strerror(errno));
  std::string tmp(name.data());
  auto fail = [&](const char* op) {
    // Saved first, because close and unlink may overwrite errno before the message is built.
    int saved = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return errorf("%s %s: %s", op, path, std::strerror(saved));
  };
  // mkstemp creates the file for its owner alone; fchmod sets the wanted bits without the umask
  // taking any away.
  if (::fchmod(fd, mode) != 0) return fail("chmod");
  size_t off = 0;
  // write may take only part of the data, so the loop continues at the offset reached, and an
  // interrupted call is repeated.
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    off += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename; otherwise a crash could leave the new name on an
  // incomplete file.
  if (::fsync(fd) != 0) return fail("sync");
  // The fail helper is not used from here on, as it would close the descriptor a second time.
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    return errorf("close %s: %s", path, std::strerror(saved));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    return errorf("rename %s: %s", path, std::strerror(saved));
  }
  return Error();
}

}  // namespace

std::string ConfigDir() {
  // The override wins and is used as the directory itself, without "tarnctl" appended; a blank
  // value counts as unset. When no source gives a directory the result is empty, which loadConfig
  // and saveUsageStats turn into an error.
  std::string dir = strutil::trimAsciiSpace(env("TARNCTL_CONFIG_DIR"));
  if (!dir.empty()) return files::cleanPath(dir);
  Result<std::string> base = files::userConfigDir();
  if (base.ok() && !base->empty()) return *base + "/tarnctl";
  std::string home = env("HOME");
  if (!home.empty()) return home + "/.config/tarnctl";
  return "";
}

std::string ConfigFilePath() {
  std::string dir = ConfigDir();
  return dir.empty() ? "" : dir + "/config.json";
}

// Fills two views of the same text: decoded fields for use here, and the raw members that
// saveUsageStats needs for the rewrite. A top-level null gives an empty configuration.
Result<ConfigFile> parseConfig(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc.ok()) return errorf("parse config object: %w", doc.error());
  ConfigFile cfg;
  if (doc->isNull()) return cfg;
  if (!doc->isObject()) return errorf("parse config object: %w", typeError("config object", *doc));
  cfg.raw = splitMembers(text);
  if (const json::Value* p = doc->get("profiles")) {
    if (Error e = decodeProfiles(*p, cfg.profiles)) return errorf("parse config: %w", e);
  }
  if (const json::Value* u = doc->get("usage_stats")) {
    if (Error e = decodeUsageStats(*u, cfg.usageStats)) return errorf("parse config: %w", e);
  }
  return cfg;
}

Result<ConfigFile> loadConfig(const std::string& path) {
  if (path.empty()) return errorf("read config: %w", Error::New("no configuration directory"));
  Result<std::string> text = files::readFile(path);
  if (!text) {
    // A missing file is the normal first run and yields an empty configuration; any other read
    // failure is reported.
    if (files::isNotExist(text.error())) return ConfigFile{};
    return errorf("read config: %w", text.error());
  }
  return parseConfig(*text);
}

// Members come out in the map's key order, not the order of the file they were read from. A single
// member a with the value [] gives "{", then "  "a": []" on its own line, then "}", with no line
// feed at the end.
std::string marshalConfig(const std::map<std::string, std::string>& raw) {
  if (raw.empty()) return "{}";
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : raw) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    out += json::quoteString(key, true);
    out += ": ";
    indentInto(out, value, 1);
  }
  out += "\n}";
  return out;
}

Error saveUsageStats(const std::string& path, const UsageStatsConfig& state) {
  if (path.empty()) return Error::New("no configuration directory");
  // Read again right before writing: the sibling client may have rewritten
  // the file since it was loaded, and its keys must survive.
  Result<std::string> text = files::readFile(path);
  // Only a file known to be absent may start from an empty map; after any other failure, writing
  // would discard the members it holds.
  if (!text && !files::isNotExist(text.error())) return errorf("read config: %w", text.error());
  std::map<std::string, std::string> raw;
  if (text) {
    auto cfg = parseConfig(*text);
    if (!cfg.ok()) return cfg.error();  // never replace a file we cannot read back
    raw = std::move(cfg->raw);
  }
  // Replaces this one member as a whole; the others keep the texts just read.
  raw["usage_stats"] = marshalUsageStats(state);
  std::string data = marshalConfig(raw);

  std::string dir = files::dirName(path);
  if (Error e = files::makeDirAll(dir, 0700)) return e;

  // Write through the link to the real file when config.json is a symbolic
  // link, keeping the mode of an existing file.
  std::string target = path;
  mode_t mode = 0600;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // stat follows a link, so these are the real file's bits; the mask removes the file type.
    mode = st.st_mode & 07777;
    struct stat lst {};
    // A rename onto the link's own path would replace the link with a plain file, so the resolved
    // path becomes the target.
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      if (auto real = files::resolveLinks(path); real.ok()) target = *real;
    }
  }
  return writeFileAtomic(target, data, mode);
}

// Completes the identity, renews or extends the session, and saves only if something changed. The
// fields in cfg are updated before the save, so they hold the new values even when it returns an
// error.
Error ensureUsageStatsState(ConfigFile& cfg, const std::string& path, int64_t now) {
  UsageStatsConfig& s = cfg.usageStats;
  bool changed = false;
  if (strutil::trimAsciiSpace(s.anonymousID).empty()) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return Error::New("random source failed");
    static const char* hex = "0123456789abcdef";
    // Each byte gives two digits, high half first: 0xAF becomes "af", and 16 bytes make 32
    // characters.
    std::string id;
    for (unsigned char b : bytes) {
      id.push_back(hex[b >> 4]);
      id.push_back(hex[b & 15]);
    }
    s.anonymousID = id;
    changed = true;
  }
  // The limit itself still belongs to the session: last used at 1000, it continues at 2800 and is
  // replaced at 2801. The new ID is the time at which the session starts.
  if (s.sessionID <= 0 || s.sessionUpdatedAt <= 0 || now - s.sessionUpdatedAt > kSessionIdleSeconds) {
    s.sessionID = now;
    changed = true;
  }
  // Every use pushes the idle limit forward. A second call within the same second finds nothing to
  // change and leaves the file alone.
  if (s.sessionUpdatedAt != now) {
    s.sessionUpdatedAt = now;
    changed = true;
  }
  if (!changed) return Error();
  return saveUsageStats(path, s);
}

}  // namespace tv::usagestats
