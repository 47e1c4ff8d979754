// RunScripts: frameworks, project scripts, getters read back, registered
// resources decoded and checked, run scope bound, new IDs checked.
#include "runtime/runner.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "runtime/frameworks.h"
#include "runtime/frameworks_ahead.h"
#include "runtime/new_resource_ids.h"
#include "runtime/precompile.h"
#include "runtime/script_paths.h"
#include "runtime/project.h"
#include "runtime/record_fields.h"
#include "runtime/result_kinds.h"
#include "runtime/schema_hint.h"
#include "base/files/fsutil.h"
#include "base/format.h"
#include "base/json/json_helpers.h"

namespace tv::runtime {

namespace {

Error decodeTextList(const json::Value& v, std::vector<std::string>& out) {
  out.clear();
  if (v.isNull()) return Error();
  if (!v.isArray()) return Error::New("expected list of strings, got " + json::kindName(v));
  const json::Array& items = v.asArray();
  out.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].isNull()) {
      out.emplace_back();
    } else if (items[i].isString()) {
      out.push_back(items[i].asString());
    } else {
      return Error::New("item " + std::to_string(i) + ": expected string, got " + json::kindName(items[i]));
    }
  }
  return Error();
}

template <class T>
Error decodeRecordList(const json::Value& v, std::vector<T>& out) {
  out.clear();
  if (v.isNull()) return Error();
  if (!v.isArray()) return Error::New("expected list, got " + json::kindName(v));
  const json::Array& items = v.asArray();
  for (size_t i = 0; i < items.size(); ++i) {
    T rec;
    if (Error e = decodeJSON(items[i], rec)) {
      return Error::Wrap("item " + std::to_string(i) + ": " + e.message(), e);
    }
    out.push_back(std::move(rec));
  }
  return Error();
}

// The lists of the result registry, as registered: one per result kind
// (in read order) and the layout IDs.
struct RawResults {
  std::vector<json::Array> lists;
  std::vector<std::string> layoutCardIds;
};

Error decodeRawResults(const json::Value& v, RawResults& out) {
  json::Object obj;
  if (Error e = json::recordObject(v, "results", obj)) return e;
  json::FieldReader r(obj, "results");
  std::span<const ResultKind* const> kinds = resultKindsInReadOrder();
  out.lists.assign(kinds.size(), json::Array());
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i]->followsLayoutIDs) r.strList("layoutCardIds", out.layoutCardIds);
    r.array(kinds[i]->registryKey, out.lists[i]);
  }
  return r.error();
}

Error decodeSchemas(const json::Value& v, std::map<std::string, std::shared_ptr<DatasetSchema>>& out) {
  if (v.isNull()) return Error();
  if (!v.isObject()) return Error::New("expected object of dataset entries, got " + json::kindName(v));
  for (const auto& [key, entry] : v.asObject()) {
    json::Object obj;
    if (Error e = json::recordObject(entry, "dataset " + key, obj)) return e;
    auto schema = std::make_shared<DatasetSchema>();
    json::FieldReader r(obj, "dataset " + key);
    r.str("dsId", schema->DsID)
        .str("displayType", schema->DisplayType)
        .str("sourceType", schema->SourceType)
        .str("displayTypeAnswer", schema->DisplayTypeAnswer);
    if (r.error()) return r.error();
    for (auto [field, target] : {std::pair<const char*, int>{"columns", 0}, {"dynamicParameters", 1}}) {
      const json::Value* list = obj.find(field);
      if (list == nullptr) continue;
      Error e = target == 0 ? decodeRecordList(*list, schema->Columns)
                            : decodeRecordList(*list, schema->DynamicParameters);
      if (e) {
        return Error::Wrap("decode dataset " + key + ": field " + json::quoteString(field, false) + ": " +
                               e.message(),
                           e);
      }
    }
    out[key] = std::move(schema);
  }
  return Error();
}

// What the framework recorded of the datasets schema.js defined: the
// entries that are objects with a dsId text (an alias that is no text
// counts as none).
Error decodeSchemaScriptDatasets(const json::Value& v, SchemaScriptDatasets& out) {
  if (!v.isArray()) return Error::New("expected a list of datasets, got " + json::kindName(v));
  for (const json::Value& entry : v.asArray()) {
    const json::Value* dsID = entry.get("dsId");
    if (dsID == nullptr || !dsID->isString()) continue;
    const json::Value* alias = entry.get("alias");
    out.Datasets.push_back({dsID->asString(), alias != nullptr && alias->isString() ? alias->asString() : ""});
  }
  return Error();
}

// Ties each dataset that the run's schema.js defined to what it defined.
Error readSchemaScriptDatasets(VM& vm, const std::vector<std::string>& paths, RunResults& res) {
  auto script = std::find_if(paths.begin(), paths.end(),
                             [](const std::string& p) { return files::baseName(p) == "schema.js"; });
  if (script == paths.end()) return Error();
  auto defined = std::make_shared<SchemaScriptDatasets>();
  defined->Dir = files::dirName(*script);
  if (Error e = exportVMValue(vm, "__schemaScriptDatasets__",
                              [&](const json::Value& v) { return decodeSchemaScriptDatasets(v, *defined); })) {
    return e;
  }
  for (const SchemaScriptDatasets::Entry& entry : defined->Datasets) {
    auto schema = res.Schemas.find(entry.DsID);
    if (schema != res.Schemas.end() && schema->second) schema->second->SchemaScript = defined;
  }
  return Error();
}

}  // namespace

// Kind by kind in read order: each entry decoded, checked and appended to
// its list.
Error readRegisteredResults(VM& vm, RunResults& res) {
  RawResults raw;
  if (Error e = exportVMValue(vm, "getResults",
                              [&](const json::Value& v) { return decodeRawResults(v, raw); })) {
    return e;
  }
  std::span<const ResultKind* const> kinds = resultKindsInReadOrder();
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i]->followsLayoutIDs) res.LayoutCardIDs = std::move(raw.layoutCardIds);
    if (Error e = kinds[i]->read(raw.lists[i], res)) return e;
  }
  return Error();
}

namespace {

// The completion-value rule: a last script whose value is a card build
// result stands for a registered card when nothing else made a card or page.
void applyCompletionValue(VM& vm, RunResults& res) {
  if (!res.Cards.empty() || !res.Pages.empty() || !vm.hasCompletionValue()) return;
  Result<json::Value> v = vm.exportCompletionValue();
  if (!v.ok()) return;
  auto card = std::make_shared<CardResult>();
  if (decodeJSON(*v, *card)) return;
  if (card->ChartType.empty()) return;
  res.Cards.push_back(std::move(card));
}

// A failure of the read-back after the scripts reported errors of their
// own: those come first, since they usually name the cause (a mistyped
// constant leaves a card without chart type, and the framework said so),
// and the failure they led to follows.
Error withScriptErrors(const Error& e, const std::vector<std::string>& scriptErrors) {
  if (scriptErrors.empty()) return e;
  std::string msg = scriptErrors.size() == 1 ? std::string("the scripts reported 1 error:")
                                             : tv::sprintf("the scripts reported %d errors:", scriptErrors.size());
  for (const std::string& s : scriptErrors) msg += "\n  " + s;
  msg += "\nthen reading what they registered failed: " + e.message();
  return Error::Wrap(std::move(msg), e);
}

// The messages the scripts reported, each with the file name of the script
// that reported it, as read from the framework's two lists after each
// script. Once a list no longer holds what was read of it before (a script
// emptied or rewrote it), the list is left unnamed.
class ScriptMessageNames {
 public:
  explicit ScriptMessageNames(bool held) { valid_[0] = valid_[1] = held; }

  // Notes what the script `script` added to both lists.
  void afterScript(VM& vm, const std::string& script) {
    for (int list = 0; list < 2; ++list) {
      if (!valid_[list]) continue;
      std::optional<std::vector<std::string>> added = vm.heldMessagesFrom(list, seen_[list].size());
      if (!added) {
        valid_[list] = false;
        continue;
      }
      for (std::string& message : *added) seen_[list].push_back({script, std::move(message)});
    }
  }

  // Puts "<script>: " before each message of `messages` (list 0 errors,
  // 1 warnings) when it begins with exactly the messages noted.
  void name(int list, std::vector<std::string>& messages) const {
    const std::vector<Noted>& seen = seen_[list];
    if (!valid_[list] || messages.size() < seen.size()) return;
    for (size_t i = 0; i < seen.size(); ++i) {
      if (messages[i] != seen[i].message) return;
    }
    for (size_t i = 0; i < seen.size(); ++i) messages[i] = seen[i].script + ": " + messages[i];
  }

 private:
  struct Noted {
    std::string script;
    std::string message;
  };
  bool valid_[2];
  std::vector<Noted> seen_[2];
};

// The script that registered each result, from the lengths of the
// registry's lists after each script. Once a list is shorter than before (a
// script emptied or rewrote it), or the getter is no longer the one read
// after each script, no result is named.
class ResultScripts {
 public:
  explicit ResultScripts(VM& vm) {
    for (const ResultKind* kind : resultKindsInReadOrder()) keys_.push_back(kind->registryKey);
    scripts_.resize(keys_.size());
    held_ = vm.holdRegistry("getResults");
  }

  void afterScript(VM& vm, const std::string& script) {
    if (!held_) return;
    std::optional<std::vector<size_t>> lengths = vm.heldRegistryLengths(keys_);
    held_ = lengths.has_value();
    for (size_t k = 0; held_ && k < keys_.size(); ++k) {
      if ((*lengths)[k] < scripts_[k].size()) held_ = false;
      if (held_) scripts_[k].resize((*lengths)[k], script);
    }
  }

  // Sets the scripts into the results as read back.
  void name(VM& vm, RunResults& results) const {
    if (!held_ || !vm.registryGetterKept("getResults")) return;
    std::span<const ResultKind* const> kinds = resultKindsInReadOrder();
    for (size_t k = 0; k < kinds.size(); ++k) kinds[k]->nameScripts(results, scripts_[k]);
  }

 private:
  bool held_ = false;
  std::vector<std::string_view> keys_;
  std::vector<std::vector<std::string>> scripts_;
};

}  // namespace

Error decodeRegisteredError(std::string_view kind, const Error& cause) {
  return tv::errorf(
      "decode registered %s: %w (the JS registry emitted an incompatible shape — register resources via the "
      "create*/attach* builders)",
      kind, cause);
}

Error exportVMValue(VM& vm, std::string_view name, const std::function<Error(const json::Value&)>& decode,
                    std::string_view dropped) {
  json::Value value;
  Error err;
  switch (vm.callGlobalWithout(name, dropped, value, err)) {
    case VM::CallStatus::NotFunction:
      return tv::errorf("framework function %s not found (corrupted card_builder.js?)", name);
    case VM::CallStatus::Threw:
      return tv::errorf("call %s: %w", name, err);
    case VM::CallStatus::Unencodable:
      return tv::errorf("encode %s result: %w", name, err);
    case VM::CallStatus::Ok:
      break;
  }
  if (Error e = decode(value)) return tv::errorf("decode %s result: %w", name, e);
  return Error();
}

void bindRunScope(RunResults& results) {
  RunScope scope{std::make_shared<const std::vector<DynamicParameter>>(results.Parameters),
                 std::make_shared<const std::vector<std::string>>(results.LayoutCardIDs)};
  for (const ResultKind* kind : resultKinds()) kind->bind(results, scope);
}

Result<std::shared_ptr<RunResults>> RunScripts(const std::vector<std::string>& paths) {
  return RunScripts(paths, RunOptions{});
}

namespace {

// A positive whole number from the environment variable `name`, up to 2^30
// (enough for any wish, far from overflow), or `fallback` when it is unset.
Result<int64_t> positiveFromEnv(const char* name, int64_t fallback, const char* unit) {
  const char* v = std::getenv(name);
  if (v == nullptr) return fallback;
  std::string_view text(v);
  constexpr int64_t kMax = int64_t(1) << 30;
  int64_t n = 0;
  bool ok = !text.empty() && text.size() <= 10;
  for (char c : text) {
    if (c < '0' || c > '9') ok = false;
    if (ok) n = n * 10 + (c - '0');
  }
  if (!ok || n <= 0 || n > kMax) {
    return tv::errorf("%s must be a positive whole number of %s, got %s", name, unit, json::quoteString(text));
  }
  return n;
}

}  // namespace

Result<ScriptTimeLimit> scriptTimeLimitFromEnv() {
  const auto start = std::chrono::steady_clock::now();
  Result<int64_t> n = positiveFromEnv(kScriptTimeoutEnv, kDefaultScriptTimeLimit.count(), "seconds");
  if (!n.ok()) return n.error();
  const std::chrono::seconds limit(*n);
  return ScriptTimeLimit{limit, start + limit};
}

Result<size_t> scriptHeapMiBFromEnv() {
  // Up to 2^30 MiB; the allocator's count of bytes is 64 bits wide.
  Result<int64_t> n = positiveFromEnv(kScriptHeapEnv, int64_t(kDefaultScriptHeapMiB), "mebibytes");
  if (!n.ok()) return n.error();
  return size_t(*n);
}

namespace {

// The error of a run stopped by its time limit while `what` was running.
Error timeLimitError(std::string_view what, const ScriptTimeLimit& limit) {
  const int64_t seconds = limit.limit.count();
  // Told alone: the watchdog may have to end the process with it.
  const std::string message = tv::sprintf("%s ran past the time limit of %d %s for the scripts of a run (set %s to change it)",
                                          what, seconds, seconds == 1 ? "second" : "seconds", kScriptTimeoutEnv);
  return Error::Typed(message, std::make_shared<const ToldAlone>(message));
}

// The failure of the script `path` of a run of `paths`, with what it says
// about a missing schema.js when the run has none: not among its scripts,
// nor beside that script (one run alone).
Error scriptFailure(const Error& e, const std::vector<std::string>& paths, const std::string& path) {
  std::string hint = missingSchemaHint(e.message());
  if (hint.empty()) return e;
  for (const std::string& p : paths) {
    if (files::baseName(p) == "schema.js") return e;
  }
  if (files::fileExists(files::joinPath(files::dirName(path), "schema.js"))) return e;
  return Error::New(e.message() + hint);
}

// The error of a run whose heap reached its bound while `what` was running.
Error heapLimitError(std::string_view what, size_t mebibytes) {
  return tv::errorf("%s needed more than the %d MiB of memory the scripts of a run may use (set %s to change it)",
                    what, mebibytes, kScriptHeapEnv);
}

}  // namespace

Result<std::shared_ptr<RunResults>> RunScripts(const std::vector<std::string>& paths,
                                               const RunOptions& options) {
  ScriptTimeLimit limit;
  if (options.timeLimit) {
    limit = *options.timeLimit;
  } else {
    Result<ScriptTimeLimit> fromEnv = scriptTimeLimitFromEnv();
    if (!fromEnv.ok()) return fromEnv.error();
    limit = *fromEnv;
  }
  Result<size_t> heapMiB = scriptHeapMiBFromEnv();
  if (!heapMiB.ok()) return heapMiB.error();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point readStarted = Clock::now();
  const char* clockFrom = std::getenv(kTestClockFromEnv);
  const Clock::duration timeLeft = limit.deadline - readStarted;

  // The texts are read first, up to the first that cannot be: its failure
  // is reported when the run gets to it, after the scripts before it ran.
  std::vector<std::string> texts;
  texts.reserve(paths.size());
  Error readFailure;
  for (const std::string& path : paths) {
    // A script named on the command line may be anything: a pipe or a
    // device is refused, never read.
    Result<std::string> text = options.project != nullptr ? options.project->runText(path) : files::readRegularFile(path);
    if (!text.ok()) {
      readFailure = tv::errorf("read script %s: %w", path, text.error());
      break;
    }
    texts.push_back(std::move(text).value());
  }
  // Compiled ahead by workers while the frameworks load and earlier
  // scripts run; stopped and joined on every way out of the run.
  std::optional<ScriptPrecompiler> ahead;
  const size_t workers = options.compileWorkers ? *options.compileWorkers : defaultCompileWorkers();
  if (workers > 0 && texts.size() >= kMinPrecompiledScripts) {
    std::vector<ScriptPrecompiler::Script> scripts;
    scripts.reserve(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) scripts.push_back({texts[i], scriptName(paths[i])});
    ahead.emplace(std::move(scripts), workers);
  }

  const Clock::time_point started = Clock::now();
  Clock::time_point scriptsStarted = started;
  std::unique_ptr<VM> loaded;
  if (options.frameworksAhead != nullptr) loaded = options.frameworksAhead->take(options.frameworks);
  const bool loadHere = !loaded;
  if (loadHere) loaded = std::make_unique<VM>();
  loaded->setHeapLimit(*heapMiB << 20);
  loaded->setDeadline(clockFrom == nullptr ? limit.deadline : Clock::now() + std::chrono::hours(24));
  VM& vm = *loaded;
  // A stop by either bound is reported as that bound's, naming what ran:
  // `what` is also what the watchdog names when it has to end the process.
  auto running = [&](std::string_view what) {
    if (clockFrom != nullptr && what == clockFrom) vm.setDeadline(Clock::now() + timeLeft);
    vm.setTimeoutMessage(timeLimitError(what, limit).message());
  };
  auto bounded = [&](std::string_view what, Error e) {
    if (vm.timedOut()) return timeLimitError(what, limit);
    if (vm.heapExhausted()) return heapLimitError(what, *heapMiB);
    return e;
  };
  if (loadHere) {
    running("the chart properties framework");
    if (Error e = loaded->runFramework(chartPropertiesFramework(), options.frameworks)) {
      return bounded("the chart properties framework", tv::errorf("execute chart properties framework: %w", e));
    }
    running("the card builder framework");
    if (Error e = loaded->runFramework(cardBuilderFramework(), options.frameworks)) {
      return bounded("the card builder framework", tv::errorf("execute framework: %w", e));
    }
  }
  if (options.split != nullptr) scriptsStarted = Clock::now();

  // Each message the scripts report is named after the script that
  // reported it: what each script added to the framework's lists is noted
  // after it.
  ScriptMessageNames messageNames(vm.holdMessageLists("getErrors", "getWarnings"));
  // A script that calls a method a builder or a constant table lacks is
  // told which one and the nearest names it has.
  vm.holdNotCallableDescriber("__describeNotCallable__");
  // So is each result, for the messages of its conversion.
  ResultScripts resultScripts(vm);

  // A palette that a script names and the chart palettes of the project
  // (theme-colors.js) lack may have been made on the server after they were
  // synced only when the script was written later: the framework offers
  // the sync then (and when there is no snapshot), else names the palettes
  // there are.
  std::optional<std::filesystem::file_time_type> palettesSynced;
  for (const std::string& path : paths) {
    std::error_code ec;
    if (files::baseName(path) != "theme-colors.js") continue;
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(path, ec);
    if (!ec) palettesSynced = written;
  }
  bool afterPalettes = false;

  std::string previousDir;
  bool first = true;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    if (i == texts.size()) return readFailure;
    std::string dir = files::dirName(path);
    if (first || dir != previousDir) {
      vm.setGlobalString("__scriptDir__", dir);
      previousDir = dir;
      first = false;
    }
    const std::string name = scriptName(path);
    // What the framework names a card after that a script built and never
    // registered.
    vm.setGlobalString("__scriptName__", name);
    if (palettesSynced) {
      std::error_code ec;
      const std::filesystem::file_time_type written = std::filesystem::last_write_time(path, ec);
      const bool after = !ec && written > *palettesSynced;
      if (after != afterPalettes) vm.setGlobalString("__scriptAfterThemeColors__", after ? "1" : "");
      afterPalettes = after;
    }
    // The dataset names of the snapshot, which its defineDataset calls do
    // not carry: a script that binds a dataset by its name is told the
    // name that binds it.
    if (files::baseName(path) == "schema.js") {
      vm.setGlobalString("__schemaDatasetNames__", schemaDatasetNames(texts[i]));
    }
    const std::string code = ahead ? ahead->take(i) : std::string();
    if (options.split != nullptr && !code.empty()) ++options.split->scriptsPrecompiled;
    running("script " + name);
    if (Error e = vm.evalScript(texts[i], name, code)) {
      return bounded("script " + name, tv::errorf("execute script %s: %w", name, scriptFailure(e, paths, path)));
    }
    messageNames.afterScript(vm, name);
    resultScripts.afterScript(vm, name);
  }

  ahead.reset();

  const Clock::time_point readBackStarted = options.split != nullptr ? Clock::now() : started;
  auto res = std::make_shared<RunResults>();
  if (!paths.empty()) res->ScriptDir = files::dirName(paths.front());

  // The getters run script code too: a stop there is the time limit's.
  running("the result getters");
  auto readBack = [&](Error e) { return bounded("the result getters", std::move(e)); };
  if (Error e = exportVMValue(vm, "getErrors",
                              [&](const json::Value& v) { return decodeTextList(v, res->ValidationErrors); })) {
    return readBack(e);
  }
  if (Error e = exportVMValue(vm, "getWarnings",
                              [&](const json::Value& v) { return decodeTextList(v, res->ValidationWarnings); })) {
    return readBack(e);
  }
  if (vm.messageGettersKept("getErrors", "getWarnings")) {
    messageNames.name(0, res->ValidationErrors);
    messageNames.name(1, res->ValidationWarnings);
  }
  if (Error e = readRegisteredResults(vm, *res)) return readBack(withScriptErrors(e, res->ValidationErrors));
  resultScripts.name(vm, *res);
  // The entries' field index is not read: it would hold every column again.
  if (Error e = exportVMValue(vm, "getSchemas",
                              [&](const json::Value& v) { return decodeSchemas(v, res->Schemas); }, "fields")) {
    return readBack(e);
  }
  if (Error e = readSchemaScriptDatasets(vm, paths, *res)) return readBack(e);
  for (const auto& [key, schema] : res->Schemas) {
    if (schema->DisplayType.empty()) {
      std::string warning = tv::sprintf(
          "dataset %s missing displayType in schema.js; card will default to CSV — rerun `tarnvue init` to fix",
          schema->DsID);
      // A rerun gives it none while the server answers the same.
      if (!schema->DisplayTypeAnswer.empty()) {
        warning += tv::sprintf(" (the server's answer holds displayType as %s, not a text, which init leaves out)",
                               schema->DisplayTypeAnswer);
      }
      res->ValidationWarnings.push_back(std::move(warning));
    }
  }
  if (Error e = exportVMValue(vm, "getGlobalParameters", [&](const json::Value& v) {
        return decodeRecordList(v, res->Parameters);
      })) {
    return readBack(e);
  }
  applyCompletionValue(vm, *res);
  bindRunScope(*res);
  validateNewResourceIDs(*res);
  if (options.split != nullptr) {
    options.split->frameworks += scriptsStarted - started;
    options.split->scripts += (readBackStarted - scriptsStarted) + (started - readStarted);
    options.split->readBack += Clock::now() - readBackStarted;
  }
  return res;
}

}  // namespace tv::runtime
