// theme-colors.js: fetching the server's chart theme colours, writing and
// reading the snapshot, its environment check, and the scan for scripts that
// use setThemeColor.
#include "snapshots/theme_colors.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <set>

#include "base/files/fsutil.h"
#include "base/format.h"
#include "base/json/json_decode.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "bridge/clifetch/api_error.h"
#include "bridge/clifetch/base_url.h"
#include "scripttext/script_text.h"

namespace tv::snapshots {

namespace {

constexpr std::string_view kSourcePrefix = "// tarnvue-theme-color-source: ";

std::string envTrimmed(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(unicode::trimSpace(v)) : std::string();
}

std::string trimmed(std::string_view s) { return std::string(unicode::trimSpace(s)); }

// White space of the method pattern: blank, tab, line feed, carriage return, form feed.
bool isPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The script with comments and string literals blanked out byte for byte.
std::string blankCommentsAndStrings(std::string_view src) {
  enum class State { Code, Line, Block, Str };
  std::string out(src);
  State state = State::Code;
  char quote = 0;
  bool escaped = false;
  for (size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    char next = i + 1 < out.size() ? out[i + 1] : '\0';
    switch (state) {
      case State::Code:
        if (c == '/' && next == '/') {
          out[i] = out[i + 1] = ' ';
          ++i;
          state = State::Line;
        } else if (c == '/' && next == '*') {
          out[i] = out[i + 1] = ' ';
          ++i;
          state = State::Block;
        } else if (c == '\'' || c == '"' || c == '`') {
          out[i] = ' ';
          quote = c;
          escaped = false;
          state = State::Str;
        }
        break;
      case State::Str:
        out[i] = ' ';
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == quote) {
          state = State::Code;
        }
        break;
      case State::Line:
        if (c == '\n' || c == '\r') {
          state = State::Code;
        } else {
          out[i] = ' ';
        }
        break;
      case State::Block:
        if (c == '*' && next == '/') {
          out[i] = out[i + 1] = ' ';
          ++i;
          state = State::Code;
        } else {
          out[i] = ' ';
        }
        break;
    }
  }
  return out;
}

bool skippedScanDir(const std::string& name) {
  return name == ".git" || name == "charts" || name == "themes" || name == ".tarnvue" || name == "templates" ||
         name == "node_modules";
}

// Walks one directory in name order; true at the first script that calls
// the method. Subdirectories that cannot be listed are passed over, and
// links to directories are not followed.
Result<bool> scanDir(runtime::Project& project, const std::string& dir, bool top) {
  Result<const std::vector<files::DirEntry>*> entries = project.entries(dir);
  if (!entries) {
    if (top) return entries.error();
    return false;
  }
  for (const files::DirEntry& e : **entries) {
    std::string path = files::joinPath(dir, e.name);
    if (e.isDir) {
      if (skippedScanDir(e.name)) continue;
      Result<bool> found = scanDir(project, path, false);
      if (!found) return found.error();
      if (*found) return true;
      continue;
    }
    if (e.name == kThemeColorsFile || e.name.size() < 3 || e.name.compare(e.name.size() - 3, 3, ".js") != 0) {
      continue;
    }
    if (!e.isRegular) {
      // A link counts when it leads to a regular file.
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    Result<std::string> data = project.text(path);
    if (!data) return errorf("read script %s while checking theme color usage: %w", path, data.error());
    if (containsThemeColorMethod(*data)) return true;
  }
  return false;
}

// The client given, else one made by the factory (kept alive in `made`).
Error clientOrNew(const clifetch::Doer*& client, const ThemeColorClientFactory& newClient,
                  std::shared_ptr<const clifetch::Doer>& made) {
  if (client != nullptr) return Error();
  if (!newClient) return Error::New("no server client");
  Result<std::shared_ptr<const clifetch::Doer>> c = newClient();
  if (!c) return c.error();
  made = *c;
  client = made.get();
  return Error();
}

Error decodeSource(const json::Value& v, themeColorSnapshotSource& out) {
  const json::Object* obj = nullptr;
  if (Error e = json::recordObject(v, "themeColorSnapshotSource", obj)) return e;
  return json::FieldReader(obj, "themeColorSnapshotSource")
      .str("profile", out.Profile)
      .str("baseUrl", out.BaseURL)
      .str("domain", out.Domain)
      .strList("domIds", out.DomIDs)
      .error();
}

// Payload of the failure to get a missing snapshot.
struct missingNotFetched : ErrorPayload {};

}  // namespace

// ---- records ------------------------------------------------------------------------

json::Value chartThemeColor::toJSON() const {
  json::RecordWriter w;
  w.addIfNotEmpty("domId", DomID).add("tcId", TcID).add("name", Name).add("tcType", TcType);
  w.add("colors", Colors ? json::stringList(*Colors) : json::Value());
  w.add("isDefault", IsDefault).add("display", Display).add("sequentialPaletteEnabled", SequentialPaletteEnabled);
  w.addIfNotEmpty("sequentialPaletteColors", SequentialPaletteColors);
  w.addIfNotEmpty("sequentialPaletteBaseColor", SequentialPaletteBaseColor);
  return w.value();
}

Error decodeJSON(const json::Value& v, chartThemeColor& out) {
  const json::Object* obj = nullptr;
  if (Error e = json::recordObject(v, "chartThemeColor", obj)) return e;
  return json::FieldReader(obj, "chartThemeColor")
      .str("domId", out.DomID)
      .str("tcId", out.TcID)
      .str("name", out.Name)
      .str("tcType", out.TcType)
      .strList("colors", out.Colors)
      .boolean("isDefault", out.IsDefault)
      .boolean("display", out.Display)
      .boolean("sequentialPaletteEnabled", out.SequentialPaletteEnabled)
      .strList("sequentialPaletteColors", out.SequentialPaletteColors)
      .str("sequentialPaletteBaseColor", out.SequentialPaletteBaseColor)
      .error();
}

json::Value themeColorSnapshotSource::toJSON() const {
  json::RecordWriter w;
  w.addIfNotEmpty("profile", Profile).addIfNotEmpty("baseUrl", BaseURL).addIfNotEmpty("domain", Domain);
  w.addIfNotEmpty("domIds", DomIDs);
  return w.value();
}

// ---- fetching -----------------------------------------------------------------------

Result<std::vector<chartThemeColor>> fetchThemeColors(const themeColorClient& client) {
  Result<std::string> body = client.Do("GET", "/api/theme-color/list", "");
  // A refusal reads as the server's own message, as one in the list does below.
  if (!body) return clifetch::requestFailedAs("fetch theme colors", body.error());
  Result<json::Value> parsed = json::parse(*body);
  std::string result, message;
  std::vector<chartThemeColor> colors;
  Error err = parsed.error();
  if (!err) {
    const json::Object* obj = nullptr;
    err = json::recordObject(*parsed, "themeColorListResponse", obj);
    if (!err) {
      err = json::FieldReader(obj, "themeColorListResponse")
                .str("result", result)
                .recordList("response", colors)
                .str("message", message)
                .error();
    }
  }
  if (err) return errorf("decode theme colors: %w", err);
  if (!result.empty() && strutil::lower(result) != "ok") {
    if (!message.empty()) return errorf("fetch theme colors: %s", message);
    return errorf("fetch theme colors: result=%s", result);
  }
  std::stable_sort(colors.begin(), colors.end(), [](const chartThemeColor& a, const chartThemeColor& b) {
    if (a.IsDefault != b.IsDefault) return a.IsDefault;
    if (a.Display != b.Display) return a.Display;
    if (a.Name != b.Name) return a.Name < b.Name;
    return a.TcID < b.TcID;
  });
  return colors;
}

// ---- the environment ----------------------------------------------------------------

std::string snapshotBaseURL(std::string_view url) { return clifetch::cleanBaseURL(url); }

themeColorSnapshotSource currentThemeColorSnapshotSource(const std::vector<chartThemeColor>& colors,
                                                         const clifetch::Doer* client) {
  themeColorSnapshotSource src;
  src.Profile = envTrimmed("TARNCTL_PROFILE");
  src.BaseURL = envTrimmed("TARNCTL_BASE_URL");
  if (src.BaseURL.empty()) src.BaseURL = envTrimmed("CLIFETCH_BASE_URL");
  if (const auto* identity = dynamic_cast<const clifetch::IdentityProvider*>(client)) {
    clifetch::EnvironmentIdentity id = identity->EnvironmentIdentity();
    if (!trimmed(id.Profile).empty()) src.Profile = id.Profile;
    if (!trimmed(id.BaseURL).empty()) src.BaseURL = id.BaseURL;
    if (!trimmed(id.Domain).empty()) src.Domain = id.Domain;
  }
  std::set<std::string> domIDs;
  for (const chartThemeColor& c : colors) {
    std::string d = trimmed(c.DomID);
    if (!d.empty()) domIDs.insert(std::move(d));
  }
  src.DomIDs.assign(domIDs.begin(), domIDs.end());
  src.Profile = trimmed(src.Profile);
  src.Domain = trimmed(src.Domain);
  src.BaseURL = snapshotBaseURL(src.BaseURL);
  return src;
}

// ---- the file -----------------------------------------------------------------------

Error writeThemeColorsJS(const std::vector<chartThemeColor>& colors, const themeColorSnapshotSource& source,
                         scripttext::ScriptSplit split, const PieceSink& sink) {
  std::string out = "// Auto-generated by tarnvue theme-color sync — DO NOT EDIT\n\n";
  out += kSourcePrefix;
  out += json::writeCompact(source.toJSON());
  out += "\n\ndefineThemeColors(";
  if (split != scripttext::ScriptSplit::None) {
    // The palettes are few members each: their list is split over functions
    // alike in both split forms. What is held is handed on once it is a piece.
    constexpr size_t kPiece = size_t(1) << 20;
    const scripttext::ScriptSpill spill = [&](std::string& text) {
      if (text.size() < kPiece) return;
      sink(text);
      text.clear();
    };
    scripttext::appendSplitScriptList(
        out, [&](const std::function<void(const json::Value&)>& visit) {
          for (const chartThemeColor& c : colors) visit(c.toJSON());
        },
        [](std::string& to, const json::Value& v) { to += json::writeCompact(v); }, &spill);
  } else if (colors.empty()) {
    out += "[]";
  } else {
    // The list indented as the JSON writer indents it, a palette at a time.
    out += "[\n";
    sink(out);
    for (size_t i = 0; i < colors.size(); ++i) {
      sink("  ");
      json::writeStreamed(colors[i].toJSON(), json::WriteOptions{2, true}, 1, sink);
      sink(i + 1 < colors.size() ? ",\n" : "\n");
    }
    sink("]");
    out.clear();
  }
  out += ");\n";
  sink(out);
  return Error();
}

Result<std::string> generateThemeColorsJS(const std::vector<chartThemeColor>& colors, const clifetch::Doer* client) {
  const themeColorSnapshotSource source = currentThemeColorSnapshotSource(colors, client);
  Result<scripttext::ScriptForm> form = scripttext::compilableSnapshotForm(
      kThemeColorsFile, [&](scripttext::ScriptSplit split, const PieceSink& sink) {
        return writeThemeColorsJS(colors, source, split, sink);
      });
  if (!form) return form.error();
  std::string out;
  out.reserve(form->bytes);
  if (Error e = writeThemeColorsJS(colors, source, form->split, [&](std::string_view piece) { out += piece; })) {
    return e;
  }
  return out;
}

Result<std::string> writeMeasuredThemeColors(const MeasuredSnapshotWriter& write, const std::string& dir,
                                             std::vector<chartThemeColor>& colors, const clifetch::Doer* client) {
  size_t palette = 0;
  for (const chartThemeColor& c : colors) palette += c.Colors ? c.Colors->size() : 0;
  // The text is written as it is made, never held whole.
  const themeColorSnapshotSource source = currentThemeColorSnapshotSource(colors, client);
  Result<scripttext::ScriptForm> form =
      scripttext::compilableSnapshotForm(kThemeColorsFile, [&](scripttext::ScriptSplit split, const PieceSink& sink) {
        return writeThemeColorsJS(colors, source, split, sink);
      });
  if (!form) return form.error();
  MeasuredSnapshotWrite snapshot;
  snapshot.dir = dir;
  snapshot.name = kThemeColorsFile;
  snapshot.text = [&](const PieceSink& sink) { return writeThemeColorsJS(colors, source, form->split, sink); };
  snapshot.letGo = [&] { std::vector<chartThemeColor>().swap(colors); };
  snapshot.subject = sprintf("theme-colors.js would define %d theme color(s) of %d colors in all", colors.size(), palette);
  snapshot.place = [&](const PieceWriter& measured) -> Result<std::string> {
    if (Error e = files::makeDirAll(dir, 0755)) return errorf("create theme color snapshot directory %s: %w", dir, e);
    const std::string path = files::joinPath(dir, kThemeColorsFile);
    if (Error e = files::atomicWriteFile(path, measured)) return errorf("write theme color snapshot %s: %w", path, e);
    return path;
  };
  return write(snapshot);
}

Error writeThemeColorsSnapshot(const std::string& path, const std::vector<chartThemeColor>& colors,
                               const clifetch::Doer* client) {
  Result<std::string> text = generateThemeColorsJS(colors, client);
  if (!text) return text.error();
  if (Error e = files::atomicWriteFile(path, *text)) return errorf("write theme color snapshot %s: %w", path, e);
  return Error();
}

namespace {

// Where the value of the member whose quoted name of `nameSize` bytes
// begins at `at` begins; npos when the text there names no member (it is a
// value, say) or its value does not begin before `to`.
size_t valueOfMemberAt(std::string_view text, size_t at, size_t nameSize, size_t to) {
  auto blank = [&](size_t i) {
    return i < to && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t');
  };
  size_t i = at + nameSize;
  while (blank(i)) ++i;
  if (i >= to || text[i] != ':') return std::string_view::npos;
  ++i;
  while (blank(i)) ++i;
  return i < to ? i : std::string_view::npos;
}

// Where the value of the first member `key` (a quoted name) between `from`
// and `to` begins; npos when there is none before `to`.
size_t memberValue(std::string_view text, std::string_view key, size_t from, size_t to) {
  for (size_t at = text.find(key, from); at != std::string_view::npos && at < to; at = text.find(key, at + 1)) {
    const size_t value = valueOfMemberAt(text, at, key.size(), to);
    if (value != std::string_view::npos) return value;
  }
  return std::string_view::npos;
}

}  // namespace

std::string lastUsableThemeColor(std::string_view text) {
  const std::string_view key = "\"tcId\"";
  size_t next = text.size();  // where the palette after this one begins
  for (size_t at = text.rfind(key); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : text.rfind(key, at - 1)) {
    // The text "tcId" as a value is no palette's start: the palette goes on
    // before it.
    const size_t id = valueOfMemberAt(text, at, key.size(), next);
    if (id == std::string_view::npos) continue;
    const size_t end = next;
    next = at;
    if (text[id] != '"') continue;
    size_t colors = memberValue(text, "\"colors\"", at, end);
    if (colors == std::string_view::npos || text[colors] != '[') continue;
    ++colors;
    while (colors < end && (text[colors] == ' ' || text[colors] == '\n' || text[colors] == '\r')) ++colors;
    if (colors + 1 >= end || text[colors] != '"' || text[colors + 1] == '"') continue;
    size_t close = id + 1;
    while (close < end && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
    if (close >= end) continue;
    Result<json::Value> value = json::parse(text.substr(id, close + 1 - id));
    if (value && value->isString()) return std::string(value->asString());
  }
  return "";
}

Result<std::optional<themeColorSnapshotSource>> parseThemeColorSnapshotSource(std::string_view bytes) {
  for (const std::string& line : strutil::splitAll(bytes, '\n')) {
    std::string_view t = unicode::trimSpace(line);
    if (t.substr(0, kSourcePrefix.size()) != kSourcePrefix) continue;
    Result<json::Value> v = json::parse(unicode::trimSpace(t.substr(kSourcePrefix.size())));
    if (!v) return v.error();
    themeColorSnapshotSource src;
    if (Error e = decodeSource(*v, src)) return e;
    return std::optional<themeColorSnapshotSource>(std::move(src));
  }
  return std::optional<themeColorSnapshotSource>();
}

Error validateThemeColorSnapshotSource(const std::string& path, const clifetch::Doer* client,
                                       const ThemeColorClientFactory& newClient) {
  Result<std::string> data = files::readFile(path);
  if (!data) return errorf("read theme color snapshot source %s: %w", path, data.error());
  Result<std::optional<themeColorSnapshotSource>> recorded = parseThemeColorSnapshotSource(*data);
  if (!recorded) return errorf("decode theme color snapshot source %s: %w", path, recorded.error());
  if (!*recorded) return Error();
  std::shared_ptr<const clifetch::Doer> made;
  if (Error e = clientOrNew(client, newClient, made)) {
    return errorf("resolve environment for theme color snapshot: %w", e);
  }
  themeColorSnapshotSource current = currentThemeColorSnapshotSource({}, client);
  const themeColorSnapshotSource& snap = **recorded;
  // Both sides in their recorded form, so an older snapshot that kept user
  // information or a trailing "/" still compares by address.
  std::string snapBase = snapshotBaseURL(snap.BaseURL);
  if (snap.Profile == current.Profile && snapBase == current.BaseURL && snap.Domain == current.Domain) return Error();
  return errorf("theme color snapshot %s belongs to a different BI environment (snapshot profile=%q baseUrl=%q "
                "domain=%q, current profile=%q baseUrl=%q domain=%q); run tarnvue theme-color sync -d %s",
                path, snap.Profile, snapBase, snap.Domain, current.Profile, current.BaseURL, current.Domain,
                files::dirName(path));
}

// ---- the scan --------------------------------------------------------------------------

bool containsThemeColorMethod(std::string_view script) {
  const std::string code = blankCommentsAndStrings(script);
  static constexpr std::string_view kName = "setThemeColor";
  for (size_t i = code.find('.'); i != std::string::npos; i = code.find('.', i + 1)) {
    size_t j = i + 1;
    while (j < code.size() && isPatternSpace(code[j])) ++j;
    if (code.compare(j, kName.size(), kName) != 0) continue;
    j += kName.size();
    while (j < code.size() && isPatternSpace(code[j])) ++j;
    if (j < code.size() && code[j] == '(') return true;
  }
  return false;
}

Result<bool> projectUsesThemeColorMethods(const std::string& dir) {
  runtime::Project project(dir);
  return projectUsesThemeColorMethods(project, dir);
}

Result<bool> projectUsesThemeColorMethods(runtime::Project& project, const std::string& dir) {
  Result<bool> found = scanDir(project, dir, true);
  if (!found) return errorf("scan project %s for theme color usage: %w", dir, found.error());
  return found;
}

Result<std::string> themeColorsProjectDir(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errorf("stat %s: %w", path, files::pathError("stat", path, errno));
  if (S_ISDIR(st.st_mode)) return files::cleanPath(path);
  return files::dirName(path);
}

bool isMissingThemeColorsNotFetched(const Error& e) { return e.as<missingNotFetched>() != nullptr; }

Result<bool> ensureThemeColorsSnapshotForProject(const std::string& path, const clifetch::Doer* client,
                                                 const ThemeColorClientFactory& newClient,
                                                 const MeasuredSnapshotWriter& write, std::ostream* progress) {
  runtime::Project project(path);
  return ensureThemeColorsSnapshotForProject(project, client, newClient, write, progress);
}

Result<bool> ensureThemeColorsSnapshotForProject(runtime::Project& project, const clifetch::Doer* client,
                                                 const ThemeColorClientFactory& newClient,
                                                 const MeasuredSnapshotWriter& write, std::ostream* progress) {
  Result<std::string> dir = themeColorsProjectDir(project.path());
  if (!dir) return dir.error();
  std::string snapshot = files::joinPath(*dir, kThemeColorsFile);
  struct stat st {};
  if (::stat(snapshot.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return errorf("theme color snapshot %s is a directory", snapshot);
    Result<bool> uses = projectUsesThemeColorMethods(project, *dir);
    if (!uses) return uses.error();
    if (*uses) {
      if (Error e = validateThemeColorSnapshotSource(snapshot, client, newClient)) return e;
    }
    return false;
  }
  int code = errno;
  if (code != ENOENT) {
    return errorf("stat theme color snapshot %s: %w", snapshot, files::pathError("stat", snapshot, code));
  }
  Result<bool> uses = projectUsesThemeColorMethods(project, *dir);
  if (!uses) return uses.error();
  if (!*uses) return false;
  // Only the measured road writes it: a list the project's build could not
  // hold is refused there, with nothing written.
  if (!write) {
    return errorf("%s is missing from %s and a script calls setThemeColor; run tarnvue theme-color sync -d %s",
                  kThemeColorsFile, *dir, *dir);
  }
  std::shared_ptr<const clifetch::Doer> made;
  auto notFetched = [](Error e) {
    return Error::Typed(e.message(), std::make_shared<missingNotFetched>(), e);
  };
  if (Error e = clientOrNew(client, newClient, made)) {
    return notFetched(errorf("auth for theme color snapshot: %w", e));
  }
  Result<std::vector<chartThemeColor>> colors = fetchThemeColors(*client);
  if (!colors) return notFetched(errorf("generate missing theme color snapshot: %w", colors.error()));
  const size_t count = colors->size();
  Result<std::string> written = writeMeasuredThemeColors(write, *dir, *colors, client);
  if (!written) return errorf("generate missing theme color snapshot: %w", written.error());
  project.noteWritten(snapshot);
  if (progress != nullptr) {
    *progress << sprintf("Generated theme color snapshot: %s (%d theme color(s))\n", snapshot, count);
  }
  return true;
}

}  // namespace tv::snapshots
