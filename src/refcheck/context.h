// The index the reference checks read: a project built the way a build sees
// it (scripts run, results converted into card payloads, nothing packed or
// published), with the dataset, metric and linkage references of every card
// payload, the links between resources and the metric IDs that the
// project's metrics.js snapshots declare.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "payload/card_payload.h"
#include "runtime/project.h"
#include "runtime/run_results.h"
#include "snapshots/theme_colors.h"

namespace tv::refcheck {

// The kinds of resource.
inline constexpr std::string_view kLintKindCard = "card";
inline constexpr std::string_view kLintKindSelector = "selector";
inline constexpr std::string_view kLintKindMetricCard = "metricCard";

// The kinds of edge.
inline constexpr std::string_view kLintEdgeSelectorTarget = "selectorTarget";
inline constexpr std::string_view kLintEdgeCardLink = "cardLink";

// One reference: a dotted path into the card payload and the ID found there.
struct lintValueRef {
  std::string Path;
  std::string Value;
  bool operator==(const lintValueRef&) const = default;
};

// One linkage target in a payload's settings.
struct lintTargetRef {
  std::string CardID;
  std::string DsID;
  std::string Path;
  bool operator==(const lintTargetRef&) const = default;
};

// A JSON text of a payload (card.meta, card.settings, card.dsInfo) that is
// present but cannot be read as an object, so whatever it references is
// unknown (a blank or empty text holds no references and is not one).
// `Problem` says why: "not valid JSON", "JSON null" or "a JSON <kind>".
struct lintUnreadableText {
  std::string Path;
  std::string Problem;
  bool operator==(const lintUnreadableText&) const = default;
};

// One card payload.
struct lintResource {
  std::string ID;           // cdId
  std::string Name;         // name, as is
  std::string Kind;         // "selector" (cdType 6), "metricCard" (13), "card"
  std::string PrimaryDsID;  // dsId, trimmed
  std::vector<lintValueRef> DsRefs;
  std::vector<lintValueRef> MetricRefs;
  std::vector<lintTargetRef> TargetRefs;
  std::vector<lintValueRef> SourceFieldRefs;
  std::vector<lintUnreadableText> UnreadableTexts;  // in the order meta, settings, dsInfo
};

// Resource From acts on resource To through its linkage settings.
struct lintEdge {
  std::string From;
  std::string To;
  std::string Type;  // "selectorTarget" when From is a selector, else "cardLink"
  bool operator==(const lintEdge&) const = default;
};

// One metrics.js: its path (joined onto the command's directory argument)
// and the metric IDs it declares.
struct lintMetricSnapshot {
  std::string Path;
  std::set<std::string> IDs;
};

struct lintContext {
  std::map<std::string, lintResource> resources;
  std::vector<std::string> resourceOrder;  // sorted by byte order
  // The datasets that schema.js declares, by dsId.
  std::map<std::string, std::shared_ptr<runtime::DatasetSchema>> schemas;
  std::vector<lintMetricSnapshot> metricSnapshots;  // sorted by path
  std::vector<lintEdge> edges;  // in payload order, then target order

  const lintResource* find(const std::string& id) const;
};

// What building the context needs from outside: the maker of a server
// client for the theme-colour snapshot (the one step that may talk to the
// server), where its progress line goes and the road that writes it.
struct lintBuildDeps {
  snapshots::ThemeColorClientFactory newClient;
  std::ostream* progress = nullptr;
  // The measured road the snapshot is written through.
  snapshots::MeasuredSnapshotWriter writeSnapshot;
};

// Builds the context of the project directory `dir` (as the user wrote it).
// Errors, the first ending the build: those of the subdirectory theme
// isolation (a path that is not a readable directory fails there as "read
// directory %s: %w") and of the theme-colour snapshot, unchanged; "run
// scripts: %w"; "validation failed with %d error(s): %s" (the scripts'
// errors joined by "; "); "build payload: %w"; those of
// loadMetricSnapshots. Nothing in the project is written but a missing
// theme-colour snapshot.
Result<lintContext> buildLintContext(const std::string& dir, const lintBuildDeps& deps);

// Indexes the card payloads of a conversion (in their order) into a context
// whose schemas and snapshots are left to the caller.
lintContext indexLintPayloads(const std::vector<payload::CardPayload>& payloads);

// The resource of one payload.
lintResource lintResourceFromPayload(const payload::CardPayload& payload);

// The metrics.js of the project, or of each project subdirectory of a
// multi-subdirectory project (its top-level one is not read); missing files
// are skipped. Errors: "stat input path for metrics.js scan: %w", those of
// the multi-subdirectory detection, "read metric snapshot %s: %w".
Result<std::vector<lintMetricSnapshot>> loadMetricSnapshots(const std::string& dir);
// The same through the command's description of the project (project.path()).
Result<std::vector<lintMetricSnapshot>> loadMetricSnapshots(runtime::Project& project);

// The metric IDs of the defineMetric calls of one metrics.js text: the "id"
// members found in each call's text up to its first closing parenthesis.
std::set<std::string> extractMetricSnapshotIDs(std::string_view text);

// The walks over decoded JSON.
// Every string member named `key` (not empty), members in key order.
std::vector<lintValueRef> collectStringKeyRefs(const json::Value& value, std::string_view key,
                                               const std::string& path);
// metricIds list items, and the id / fdId of objects of metaType METRIC.
std::vector<lintValueRef> collectMetricRefs(const json::Value& value, const std::string& path);

// The linkage references of decoded settings.
struct lintAsFilterRefs {
  std::vector<lintTargetRef> targets;
  std::vector<lintValueRef> sourceFields;
};
lintAsFilterRefs collectAsFilterRefs(const json::Object& settings);

// A JSON text of a payload as an object: an absent text, a blank one, one
// that is not JSON, JSON null or JSON that is not an object all give an
// empty object. `problem` (when given) receives why a present text could
// not be read, and stays empty for an absent, blank or readable one.
json::Object parseLintJSONText(const json::Opt<SharedText>& text, std::string* problem = nullptr);
json::Object parseLintJSONText(const json::Opt<payload::CardText>& text, std::string* problem = nullptr);

// The member's string value trimmed; empty when missing or not a string.
std::string lintStringFromMap(const json::Object* object, std::string_view key);

}  // namespace tv::refcheck
