// The measured road of the snapshot writers: the project as it will be is
// put together in a measured project (the new snapshot, the project's other
// snapshots, and the cards that use them), built as a child of this program,
// and the new snapshot is written from there once that build passed.
#include "measure/snapshot_road.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/files/fsutil.h"
#include "base/format.h"
#include "measure/measure_scripts.h"
#include "refcheck/context.h"
#include "scripttext/script_text.h"
#include "snapshots/theme_colors.h"

namespace tv::measure {

namespace {

// What the measured project's snapshots give its cards to use: the metric
// IDs of metrics.js (as the reference checks read them) and the theme colour
// theme-colors.js defines last. Each file is read whole and let go.
Result<std::string> measureCards(const MeasuredProject& project, const std::set<std::string>& snapshots) {
  std::vector<std::string> metricIds;
  std::string themeColorId;
  for (const char* name : {"metrics.js", "theme-colors.js"}) {
    if (snapshots.count(name) == 0) continue;
    std::string text;
    if (Error e = project.read(name, [&](std::string_view piece) { text += piece; })) {
      return errorf("measure the build: %w", e);
    }
    if (std::string_view(name) == "metrics.js") {
      for (const std::string& id : refcheck::extractMetricSnapshotIDs(text)) metricIds.push_back(id);
    } else {
      themeColorId = snapshots::lastUsableThemeColor(text);
    }
  }
  std::string ids = "[";
  for (const std::string& id : metricIds) ids += (ids.size() > 1 ? ", " : "") + scripttext::scriptStringLiteral(id);
  ids += "]";
  // Only a project that has a theme colour to use calls setThemeColor: a
  // build of one that calls it without theme-colors.js would fetch them.
  const std::string themed =
      themeColorId.empty()
          ? std::string("null")
          : "function (card) { return card.setThemeColor(" + scripttext::scriptStringLiteral(themeColorId) + "); }";
  return std::string(kMeasureCardsScript) + "__measureCardsFor(" + ids + ", " + themed + ");\n";
}

// "a", "a and b", "a, b and c".
std::string namedTogether(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

// The build's failure with the file it blames: a snapshot already in the
// project that fails where the new one cannot be the cause (it runs before
// the new one, or its own text does not compile) is said to fail on its
// own; the failure names the script and its line either way.
std::string blamed(const std::string& written, const std::vector<std::string>& others, const std::string& failure) {
  const auto order = [](std::string_view name) {
    return std::find(std::begin(kSnapshotNames), std::end(kSnapshotNames), name) - std::begin(kSnapshotNames);
  };
  for (const std::string& name : others) {
    const std::string script = "execute script " + name + ": ";
    const size_t at = failure.find(script);
    if (at == std::string::npos) continue;
    const bool ownText = failure.compare(at + script.size(), 13, "SyntaxError: ") == 0;
    if (order(name) > order(written) && !ownText) return failure;
    return "the project's " + name + " fails on its own (the new " + written + " is not the cause): " + failure;
  }
  return failure;
}

}  // namespace

Result<std::string> writeMeasuredSnapshot(const SnapshotWrite& write) {
  const std::string dir = write.dir.empty() ? std::string(".") : write.dir;
  Result<std::unique_ptr<MeasuredProject>> project = MeasuredProject::make(write.tool);
  if (!project) return project.error();
  if (Error e = (*project)->write(write.name, write.text)) return e;
  // What the command holds goes before the build runs (the build gives
  // it back to the system).
  if (write.letGo) write.letGo();

  // The project's other snapshots, as its build will read them.
  std::vector<std::string> others;
  std::set<std::string> snapshots = {write.name};
  for (std::string_view name : kSnapshotNames) {
    if (name == write.name) continue;
    const auto staged = write.others.find(std::string(name));
    const std::string path = staged != write.others.end() ? staged->second : files::joinPath(dir, name);
    if (path.empty()) continue;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (Error e = (*project)->write(std::string(name), [&](const PieceSink& sink) -> Error {
          if (Error read = files::readRegularFileInPieces(path, sink)) return errorf("measure the build: %w", read);
          return Error();
        })) {
      return e;
    }
    others.emplace_back(name);
    snapshots.emplace(name);
  }
  Result<std::string> cards = measureCards(**project, snapshots);
  if (!cards) return cards.error();
  if (Error e = (*project)->write("card_measure.js", *cards)) return e;
  if (Error e = (*project)->write("page.js", kMeasurePageScript)) return e;
  std::string().swap(*cards);

  Result<BuildMeasure> measure = (*project)->build(kMaxSnapshotBuildBytes);
  if (!measure) return measure.error();
  if (measure->refused()) {
    if (measure->end == BuildMeasure::End::Failed) measure->failure = blamed(write.name, others, measure->failure);
    std::string subject = write.subject + " whose build";
    if (!others.empty()) subject += " with the project's " + namedTogether(others);
    subject += ", with the cards that use them,";
    return snapshotBuildRefusal(subject, *measure);
  }
  return write.place([&](const PieceSink& sink) { return (*project)->read(write.name, sink); });
}

snapshots::MeasuredSnapshotWriter measuredSnapshotWriter(ToolProgram tool) {
  return [tool = std::move(tool)](const snapshots::MeasuredSnapshotWrite& write) {
    return writeMeasuredSnapshot(SnapshotWrite{write, tool});
  };
}

}  // namespace tv::measure
