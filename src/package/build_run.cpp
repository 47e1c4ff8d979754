// Script runs from a path, validation messages and the explicit-ID check.
#include "package/build_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <ostream>

#include "package/template_base.h"
#include "runtime/project_runner.h"
#include "runtime/runner.h"
#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/unicode.h"

namespace tv::package {

namespace {

// Looked up only beside a single script; a project directory is handed whole to RunProject, with
// nothing put in front of it here.
constexpr const char* kThemeColorsFile = "theme-colors.js";

}  // namespace

Error statProjectPath(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return files::pathError("stat", path, errno);
  return Error();
}

// The Project lives only as long as this call. A caller that needs it afterwards, or has
// frameworks loading ahead, uses the overload below with its own.
Result<std::shared_ptr<runtime::RunResults>> runScriptsFromPath(const std::string& path) {
  runtime::Project project(path);
  return runScriptsFromPath(project);
}

Result<std::shared_ptr<runtime::RunResults>> runScriptsFromPath(runtime::Project& project,
                                                                runtime::FrameworksAhead* ahead) {
  const std::string& path = project.path();
  runtime::RunOptions options;
  options.frameworksAhead = ahead;
  struct stat st{};
  // Returning here means the mode tested next is one that stat really filled in.
  if (::stat(path.c_str(), &st) != 0) return files::pathError("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return runtime::RunProject(project, options);
  options.project = &project;
  const std::string snapshot = files::joinPath(files::dirName(path), kThemeColorsFile);
  // The cleaned paths are compared so that a script which is itself the snapshot is not listed
  // twice: for "charts/theme-colors.js" both sides are equal and it runs alone. A directory of
  // that name is passed over.
  if (files::fileExists(snapshot) && !files::isDir(snapshot) && files::cleanPath(snapshot) != files::cleanPath(path)) {
    // The snapshot stands first in the list, ahead of the script that may use its colours.
    return runtime::RunScripts({snapshot, path}, options);
  }
  return runtime::RunScripts({path}, options);
}

Error printValidationMessages(const runtime::RunResults& results, std::ostream& err) {
  if (!results.ValidationWarnings.empty()) {
    err << "Validation warnings:\n";
    for (const std::string& w : results.ValidationWarnings) err << "  ⚠ " << w << "\n";
  }
  // Comes before the early return, so stale template bases are told even when the scripts reported
  // no errors. Warnings alone never fail the build.
  warnStaleTemplateBases(results, err);
  if (results.ValidationErrors.empty()) return Error();
  err << "Validation errors:\n";
  for (const std::string& e : results.ValidationErrors) err << "  ✗ " << e << "\n";
  return errorf("validation failed with %d error(s)", results.ValidationErrors.size());
}

Error printPayloadValidationErrors(const std::vector<std::string>& messages, std::ostream& err) {
  if (messages.empty()) return Error();
  err << "Payload validation errors:\n";
  for (const std::string& m : messages) err << "  ✗ " << m << "\n";
  return errorf("payload validation failed with %d error(s)", messages.size());
}

Error checkIDAssignments(const std::vector<convert::idAssignment>& assignments, std::ostream& err) {
  // Points into `assignments`, which outlives this call; the order found is the order printed.
  std::vector<const convert::idAssignment*> missing;
  for (const convert::idAssignment& a : assignments) {
    if (!a.WasExplicit) missing.push_back(&a);
  }
  if (missing.empty()) return Error();
  err << "\n"
      << sprintf("✗ %d resource(s) missing .setId() — all resources must have explicit IDs.\n", missing.size())
      << "  Run `tarnvue genid` to generate IDs, then add .setId() calls:\n";
  for (const convert::idAssignment* a : missing) {
    // Labels are padded to 30 columns so the suggestions line up; a longer label is printed in
    // full and pushes its suggestion right.
    err << sprintf("  → %-30s (suggested: .setId(\"%s\"))\n", a->Label, a->ID);
  }
  err << "\n";
  return errorf("%d resource(s) missing .setId(); all cards, selectors, and pages must have explicit IDs",
                missing.size());
}

}  // namespace tv::package
