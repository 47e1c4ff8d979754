// RunDirectory, the multi-subdirectory run and the merge of subprojects.
#include "runtime/project_runner.h"

#include <algorithm>

#include "runtime/result_kinds.h"
#include "runtime/script_order.h"
#include "runtime/script_paths.h"
#include "base/files/fsutil.h"
#include "base/format.h"

namespace tv::runtime {

Result<std::shared_ptr<RunResults>> RunDirectory(const std::string& dir) {
  return RunDirectory(dir, RunOptions{});
}

// The description lives for this call only, so two calls on one folder read it afresh; a caller
// that wants to share the readings uses RunProject.
Result<std::shared_ptr<RunResults>> RunDirectory(const std::string& dir, const RunOptions& options) {
  Project project(dir);
  return RunProject(project, options);
}

Result<std::shared_ptr<RunResults>> RunProject(Project& project, const RunOptions& options) {
  const std::string& dir = project.path();
  Result<MultiSubdirProject> multi = project.layout(dir);
  if (!multi.ok()) return multi.error();
  if (multi->isMulti) return runMultiSubdirProject(project, dir, multi->subdirs, options);
  Result<std::vector<std::string>> order = project.scripts(dir);
  if (!order.ok()) return order.error();
  if (order->empty()) return tv::errorf("no .js files found in %s", dir);
  RunOptions withTexts = options;
  withTexts.project = &project;
  return RunScripts(*order, withTexts);
}

// Drops each subproject's own theme-colors.js and puts the shared one right after the last of
// schema.js, metrics.js and dynamic-parameters.js. For schema.js, theme-colors.js, a.js the
// remaining list is schema.js, a.js and insertAt is 1, which gives schema.js, shared, a.js. With
// none of the three present the shared file comes first.
std::vector<std::string> useSharedThemeColors(const std::vector<std::string>& paths,
                                              const std::string& shared) {
  std::vector<std::string> out;
  out.reserve(paths.size() + 1);
  for (const std::string& p : paths) {
    if (files::baseName(p) != "theme-colors.js") out.push_back(p);
  }
  size_t insertAt = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    std::string base = files::baseName(out[i]);
    if (base == "schema.js" || base == "metrics.js" || base == "dynamic-parameters.js") insertAt = i + 1;
  }
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt), shared);
  return out;
}

Result<std::shared_ptr<RunResults>> runMultiSubdirProject(const std::string& dir,
                                                          std::vector<std::string> subdirs,
                                                          const RunOptions& options) {
  Project project(dir);
  return runMultiSubdirProject(project, dir, std::move(subdirs), options);
}

Result<std::shared_ptr<RunResults>> runMultiSubdirProject(Project& project, const std::string& dir,
                                                          std::vector<std::string> subdirs,
                                                          const RunOptions& options) {
  // One time limit for the subprojects together.
  RunOptions together = options;
  together.project = &project;
  // A limit set by the caller wins; the environment is read only without one.
  if (!together.timeLimit) {
    Result<ScriptTimeLimit> limit = scriptTimeLimitFromEnv();
    if (!limit.ok()) return limit.error();
    together.timeLimit = *limit;
  }
  // The order decides which subproject's parameter is kept and how the messages follow each other,
  // so it is fixed here and does not hang on the caller's list.
  std::sort(subdirs.begin(), subdirs.end());

  std::string sharedTheme = files::joinPath(dir, "theme-colors.js");
  Result<PathKind> kind = statPath(sharedTheme);
  if (!kind.ok()) return tv::errorf("stat theme color snapshot %s: %w", sharedTheme, kind.error());
  if (*kind == PathKind::Directory) return tv::errorf("theme color snapshot %s is a directory", sharedTheme);
  // Without a file at the top, each subproject runs with its own script list unchanged.
  bool shared = *kind == PathKind::File;

  auto merged = std::make_shared<RunResults>();
  merged->ScriptDir = dir;
  MergeState state;
  bool ran = false;
  for (const std::string& name : subdirs) {
    Result<std::vector<std::string>> order = project.scripts(files::joinPath(dir, name));
    if (!order.ok()) return order.error();
    // A subproject without scripts is passed over; it is an error only when all of them are empty.
    if (order->empty()) continue;
    std::vector<std::string> paths = shared ? useSharedThemeColors(*order, sharedTheme) : *order;
    Result<std::shared_ptr<RunResults>> sub = RunScripts(paths, together);
    // The first failing subproject ends the whole run, and what was merged so far is dropped.
    if (!sub.ok()) return tv::errorf("run subproject %s: %w", name, sub.error());
    mergeRunResults(*merged, **sub, name, state);
    ran = true;
  }
  if (!ran) return tv::errorf("no .js files found in subdirectories of %s", dir);

  // Sorted only after the last merge: state.parameterIndex holds positions in this vector, which
  // sorting would make wrong.
  std::stable_sort(merged->Parameters.begin(), merged->Parameters.end(),
                   [](const DynamicParameter& a, const DynamicParameter& b) { return a.DPID < b.DPID; });
  validateMergedResourceIDs(*merged);
  return merged;
}

// Adds one subproject's results to the merged ones. The same state must go with the same merged
// results through all the calls, since it remembers where each parameter stands and which have
// been warned about.
void mergeRunResults(RunResults& merged, const RunResults& sub, const std::string& name, MergeState& state) {
  for (const ResultKind* kind : resultKinds()) kind->append(merged, sub);
  merged.LayoutCardIDs.insert(merged.LayoutCardIDs.end(), sub.LayoutCardIDs.begin(), sub.LayoutCardIDs.end());
  // On an equal key the later subproject's schema replaces the earlier one.
  for (const auto& [key, schema] : sub.Schemas) merged.Schemas[key] = schema;
  for (const std::string& e : sub.ValidationErrors) merged.ValidationErrors.push_back(tv::sprintf("[%s] %s", name, e));
  for (const std::string& w : sub.ValidationWarnings) {
    merged.ValidationWarnings.push_back(tv::sprintf("[%s] %s", name, w));
  }

  for (const DynamicParameter& p : sub.Parameters) {
    auto it = state.parameterIndex.find(p.DPID);
    if (it == state.parameterIndex.end()) {
      // The size before the push is the new element's position: with two parameters merged, the
      // third is stored under index 2.
      state.parameterIndex.emplace(p.DPID, merged.Parameters.size());
      merged.Parameters.push_back(p);
      continue;
    }
    const DynamicParameter& kept = merged.Parameters[it->second];
    // The first subproject's version stays and the other is not merged. Unlike the warning below,
    // this error is added for each subproject that disagrees.
    if (kept.Name != p.Name || kept.ValueType != p.ValueType || kept.Multiple != p.Multiple) {
      merged.ValidationErrors.push_back(tv::sprintf(
          "[%s] global parameter %s has conflicting identity fields in another subproject", name, p.DPID));
      continue;
    }
    bool same = kept.DefaultValue == p.DefaultValue && kept.Description == p.Description &&
                kept.Customize == p.Customize && kept.OptionValue == p.OptionValue;
    // The insertion is tried only when something differs, and succeeds once per DPID, so three
    // subprojects with three different defaults give one warning.
    if (!same && state.warnedParameters.insert(p.DPID).second) {
      merged.ValidationWarnings.push_back(tv::sprintf(
          "global parameter %s has mutable settings that differ across subprojects; run `tarnvue parameter "
          "sync %s -d <subproject>` to refresh stale snapshots",
          p.DPID, p.DPID));
    }
  }
}

// Looks for IDs used more than once across the merged results. The map keeps the first user of an
// ID, so three uses give two errors, both naming that first one. Empty IDs are left out, or all
// resources without one would clash.
void validateMergedResourceIDs(RunResults& merged) {
  std::map<std::string, std::string> firstUser;
  auto use = [&](const std::string& id, std::string label) {
    if (id.empty()) return;
    auto [it, inserted] = firstUser.emplace(id, label);
    if (!inserted) {
      merged.ValidationErrors.push_back(
          tv::sprintf("duplicate resource ID %s used by %s and %s", id, it->second, label));
    }
  };
  for (const ResultKind* kind : resultKinds()) {
    if (!kind->mergedIDCheck) continue;
    kind->forEach(merged, [&](const ResultView& rec) {
      if (rec.id != nullptr) {
        std::string label(kind->label);
        // Kinds marked mergedBareLabel, and records without a name, are reported by the kind's
        // label alone.
        if (!kind->mergedBareLabel && rec.name != nullptr) label += " " + *rec.name;
        use(*rec.id, std::move(label));
      }
      for (const NestedCard& n : rec.nested) {
        use(n.card->CardID, std::string(kind->nestedLabel) + " " + std::string(n.name));
      }
    });
  }
}

}  // namespace tv::runtime
