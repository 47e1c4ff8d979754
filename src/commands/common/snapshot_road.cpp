// The measured road of the snapshot writers: the project as it will be is
// put together in a measured project (the new snapshot, the project's other
// snapshots, and the cards that use them), built as a child of this program,
// and the new snapshot is written from there once that build passed.
#include "commands/common/snapshot_road.h"

#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/files/fsutil.h"
#include "base/format.h"
#include "refcheck/context.h"
#include "scripttext/script_text.h"
#include "snapshots/theme_colors.h"

namespace tv::commands {

namespace {

// The cards of a measured build, in a card script of its own: a card
// counting the last column of each dataset (a count of a text passes the
// checks on any field), a metric chart on the last dimension of each metric
// the metric IDs name (an ID that names none is passed over), a card in the
// theme colour named last (`themed` sets it), and a card whose calculated field uses the last
// global parameter a formula can name. The cards that need no dataset of
// the project's take one of the measure's own, so that no dataset of the
// project is held by more cards than its own. A page places them all.
constexpr std::string_view kMeasureCards = R"(var __measureCards = 0;
(function (metricIds, themed) {
  function nextId() {
    var n = String(__measureCards++);
    return 'c' + new Array(24 - n.length).join('0') + n;
  }
  var own = null;
  function ownCard() {
    if (own === null) {
      own = 'tarnvueMeasure';
      defineDataset(own, [{ fdId: 'measure', name: 'measure', fdType: 'STRING' }], { displayType: 'MYSQL' });
    }
    return createCard(ChartType.BASIC_BAR, 'Measure').setId(nextId()).bindDataset(own);
  }
  var schemas = getSchemas();
  var dsIds = Object.keys(schemas);
  var i, j;
  for (i = 0; i < dsIds.length; i++) {
    var columns = schemas[dsIds[i]].columns;
    var last = columns && columns.length > 0 ? columns[columns.length - 1] : null;
    if (last === null || typeof last.name !== 'string' || last.name === '') continue;
    registerCard(createCard(ChartType.BASIC_BAR, 'Measure').setId(nextId()).bindDataset(dsIds[i])
      .addMetric(field(dsIds[i], last.name, { aggrType: AggrType.COUNT, fdType: FieldType.STRING })).build());
  }
  var charted = Object.create(null);
  for (i = 0; i < metricIds.length; i++) {
    var m = getMetric(metricIds[i]);
    if (m === null || charted[m.id] === true) continue;
    charted[m.id] = true;
    var dims = Array.isArray(m.applicableDims) ? m.applicableDims.slice() : [];
    if (m.timeDim !== null && typeof m.timeDim === 'object') dims.push(m.timeDim);
    var chart = createMetricChart(ChartType.BASIC_BAR, 'Measure').setId(nextId()).addMetric(metric(m.id));
    for (j = dims.length - 1; j >= 0; j--) {
      var dim = dims[j];
      if (dim === null || typeof dim !== 'object') continue;
      var key = typeof dim.fdId === 'string' && dim.fdId !== '' ? dim.fdId : dim.name;
      if (typeof key !== 'string' || key === '') continue;
      chart.addRow(metricDim(m.id, key));
      break;
    }
    registerMetricChart(chart.build());
  }
  if (themed !== null) registerCard(themed(ownCard().addMetric(field(own, 'measure', { aggrType: AggrType.COUNT }))).build());
  var params = getGlobalParameters();
  for (i = params.length - 1; i >= 0; i--) {
    var name = String(params[i].name);
    if (name.indexOf('RAW_STR_') === 0 || name.indexOf('[') >= 0 || name.indexOf(']') >= 0) continue;
    var same = 0;
    for (j = 0; j < params.length; j++) {
      if (params[j].name === params[i].name) same++;
    }
    if (same !== 1) continue;
    registerCard(ownCard()
      .addMetric(calcField('Measure', 'COUNT(' + param(params[i].dpId).expression() + ')')).build());
    break;
  }
}()";

constexpr std::string_view kMeasurePage = R"((function () {
  if (__measureCards === 0) return;
  var page = createPage('Measure').setId('p00000000000000000000000');
  for (var i = 0; i < __measureCards; i++) page.addFullWidthCard(i);
  registerPage(page.build());
}());
)";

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
  return std::string(kMeasureCards) + ids + ", " + themed + "));\n";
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
  if (Error e = (*project)->write("page.js", kMeasurePage)) return e;
  std::string().swap(*cards);

  Result<BuildMeasure> measure = (*project)->build(kMaxSnapshotBuildBytes);
  if (!measure) return measure.error();
  if (measure->refused()) {
    std::string subject = write.subject + " whose build";
    if (!others.empty()) subject += " with the project's " + namedTogether(others);
    subject += ", with the cards that use them,";
    return snapshotBuildRefusal(subject, *measure);
  }
  return write.place([&](const PieceSink& sink) { return (*project)->read(write.name, sink); });
}

snapshots::MeasuredSnapshotWriter measuredSnapshotWriter(ToolProgram tool) {
  return [tool = std::move(tool)](const snapshots::MeasuredSnapshotWrite& write) {
    return writeMeasuredSnapshot(SnapshotWrite{tool, write.dir, write.name, write.text, write.letGo, write.subject,
                                               write.others, write.place});
  };
}

}  // namespace tv::commands
