// RunDirectory, the multi-subdirectory run and the merge of subprojects.
#include "runtime/project_runner.h"

#include <algorithm>

#include "runtime/script_order.h"
#include "runtime/script_paths.h"
#include "base/fsutil.h"
#include "base/format.h"

namespace tv::runtime {

Result<std::shared_ptr<RunResults>> RunDirectory(const std::string& dir) {
  return RunDirectory(dir, RunOptions{});
}

Result<std::shared_ptr<RunResults>> RunDirectory(const std::string& dir, const RunOptions& options) {
  Result<MultiSubdirProject> multi = DetectMultiSubdirProject(dir);
  if (!multi.ok()) return multi.error();
  if (multi->isMulti) return runMultiSubdirProject(dir, multi->subdirs, options);
  Result<std::vector<std::string>> order = orderedScriptFiles(dir);
  if (!order.ok()) return order.error();
  if (order->empty()) return tv::errorf("no .js files found in %s", dir);
  return RunScripts(*order, options);
}

std::vector<std::string> useSharedThemeColors(const std::vector<std::string>& paths,
                                              const std::string& shared) {
  std::vector<std::string> out;
  out.reserve(paths.size() + 1);
  for (const std::string& p : paths) {
    if (fs::baseName(p) != "theme-colors.js") out.push_back(p);
  }
  size_t insertAt = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    std::string base = fs::baseName(out[i]);
    if (base == "schema.js" || base == "metrics.js" || base == "dynamic-parameters.js") insertAt = i + 1;
  }
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt), shared);
  return out;
}

Result<std::shared_ptr<RunResults>> runMultiSubdirProject(const std::string& dir,
                                                          std::vector<std::string> subdirs,
                                                          const RunOptions& options) {
  std::sort(subdirs.begin(), subdirs.end());

  std::string sharedTheme = fs::joinPath(dir, "theme-colors.js");
  Result<PathKind> kind = statPath(sharedTheme);
  if (!kind.ok()) return tv::errorf("stat theme color snapshot %s: %w", sharedTheme, kind.error());
  if (*kind == PathKind::Directory) return tv::errorf("theme color snapshot %s is a directory", sharedTheme);
  bool shared = *kind == PathKind::File;

  auto merged = std::make_shared<RunResults>();
  merged->ScriptDir = dir;
  MergeState state;
  bool ran = false;
  for (const std::string& name : subdirs) {
    Result<std::vector<std::string>> order = orderedScriptFiles(fs::joinPath(dir, name));
    if (!order.ok()) return order.error();
    if (order->empty()) continue;
    std::vector<std::string> paths = shared ? useSharedThemeColors(*order, sharedTheme) : *order;
    Result<std::shared_ptr<RunResults>> sub = RunScripts(paths, options);
    if (!sub.ok()) return tv::errorf("run subproject %s: %w", name, sub.error());
    mergeRunResults(*merged, **sub, name, state);
    ran = true;
  }
  if (!ran) return tv::errorf("no .js files found in subdirectories of %s", dir);

  std::stable_sort(merged->Parameters.begin(), merged->Parameters.end(),
                   [](const DynamicParameter& a, const DynamicParameter& b) { return a.DPID < b.DPID; });
  validateMergedResourceIDs(*merged);
  return merged;
}

void mergeRunResults(RunResults& merged, const RunResults& sub, const std::string& name, MergeState& state) {
  auto append = [](auto& into, const auto& from) { into.insert(into.end(), from.begin(), from.end()); };
  append(merged.Cards, sub.Cards);
  append(merged.AttachedCards, sub.AttachedCards);
  append(merged.MetricCharts, sub.MetricCharts);
  append(merged.Selectors, sub.Selectors);
  append(merged.TextCards, sub.TextCards);
  append(merged.ImageCards, sub.ImageCards);
  append(merged.CustomCharts, sub.CustomCharts);
  append(merged.ComplexReports, sub.ComplexReports);
  append(merged.DrillPaths, sub.DrillPaths);
  append(merged.DuPontCharts, sub.DuPontCharts);
  append(merged.LayoutCardIDs, sub.LayoutCardIDs);
  append(merged.Pages, sub.Pages);
  for (const auto& [key, schema] : sub.Schemas) merged.Schemas[key] = schema;
  for (const std::string& e : sub.ValidationErrors) merged.ValidationErrors.push_back(tv::sprintf("[%s] %s", name, e));
  for (const std::string& w : sub.ValidationWarnings) {
    merged.ValidationWarnings.push_back(tv::sprintf("[%s] %s", name, w));
  }

  for (const DynamicParameter& p : sub.Parameters) {
    auto it = state.parameterIndex.find(p.DPID);
    if (it == state.parameterIndex.end()) {
      state.parameterIndex.emplace(p.DPID, merged.Parameters.size());
      merged.Parameters.push_back(p);
      continue;
    }
    const DynamicParameter& kept = merged.Parameters[it->second];
    if (kept.Name != p.Name || kept.ValueType != p.ValueType || kept.Multiple != p.Multiple) {
      merged.ValidationErrors.push_back(tv::sprintf(
          "[%s] global parameter %s has conflicting identity fields in another subproject", name, p.DPID));
      continue;
    }
    bool same = kept.DefaultValue == p.DefaultValue && kept.Description == p.Description &&
                kept.Customize == p.Customize && kept.OptionValue == p.OptionValue;
    if (!same && state.warnedParameters.insert(p.DPID).second) {
      merged.ValidationWarnings.push_back(tv::sprintf(
          "global parameter %s has mutable settings that differ across subprojects; run `tarnvue parameter "
          "sync %s -d <subproject>` to refresh stale snapshots",
          p.DPID, p.DPID));
    }
  }
}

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
  auto card = [&](const CardResultPtr& c, const char* kind) {
    if (c) use(c->CardID, std::string(kind) + " " + c->Name);
  };
  for (const auto& c : merged.Cards) card(c, "card");
  for (const auto& a : merged.AttachedCards) {
    if (a) use(a->CardID, "attached card");
  }
  for (const auto& m : merged.MetricCharts) {
    if (m) use(m->CardID, "metric chart " + m->Name);
  }
  for (const auto& s : merged.Selectors) {
    if (s) use(s->CardID, "selector " + s->Name);
  }
  for (const auto& t : merged.TextCards) {
    if (t) use(t->CardID, "text card " + t->Name);
  }
  for (const auto& i : merged.ImageCards) {
    if (i) use(i->CardID, "image card " + i->Name);
  }
  for (const auto& cc : merged.CustomCharts) {
    if (!cc) continue;
    use(cc->CardID, "custom chart " + cc->Name);
    for (const auto& v : cc->DataViews) card(v, "custom chart data view");
  }
  for (const auto& d : merged.DrillPaths) {
    for (const auto& c : d.Cards) card(c, "drill card");
  }
  for (const auto& dp : merged.DuPontCharts) {
    if (!dp) continue;
    use(dp->CardID, "DuPont chart " + dp->Name);
    for (const auto& c : dp->ChildCards) card(c, "DuPont child card");
  }
  for (const auto& p : merged.Pages) {
    if (p) use(p->PgID, "page " + p->Name);
  }
}

}  // namespace tv::runtime
