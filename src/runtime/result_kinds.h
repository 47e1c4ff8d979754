// The kinds of registered results, one table row each: where a kind comes
// from in the framework's result registry, where it goes in RunResults, how
// the runner checks and names its entries, and which run scope and ID
// checks apply to it. The runner's read of the registry, the run-scope
// binding, the merge of subprojects, the merged duplicate-ID check, the
// new-resource-ID check and RunResults::toJSON all walk this table, so a new
// kind is one row in result_kinds.cpp (plus its record type and its list in
// RunResults).
//
// What a row does not say, the record type does:
//   - its name is its `Name`, its resource ID its `PgID`, else its `CardID`;
//     a `BasePath` marks a checked-out resource;
//   - the runner sets `ScriptDir` on read, and binds `Parameters` and
//     `LayoutCardIDs`, into every record that has such a member.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/run_results.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::runtime {

// The label that names complex reports in the runner's messages.
inline constexpr std::string_view kComplexReportLabel = "complex report";

// How the runner makes sure an entry was made by the right builder.
enum class BuilderCheck {
  None,       // nothing to check
  ChartType,  // a non-empty chartType
  Type,       // `type` exactly the row's `type` (whole text, case-sensitive)
};

// Whether the new-resource-ID check looks at a record's own ID (the cards
// nested in it are always looked at).
enum class NewIDCheck {
  Never,           // the record names an existing resource
  Always,
  UnlessBasePath,  // a checked-out resource keeps its server ID
};

// A card nested in a result, with the name that labels it in messages.
// Null entries of the nested lists are never handed out.
struct NestedCard {
  std::string_view name;
  CardResult* card;
};

// One registered result as the ID checks see it.
struct ResultView {
  const std::string* name = nullptr;  // nullptr when the kind has no name
  const std::string* id = nullptr;    // nullptr when the kind has no resource ID
  bool hasBasePath = false;
  std::vector<NestedCard> nested;
};

// The run scope that a run binds into its records (one shared copy each).
struct RunScope {
  SharedParameters parameters;
  SharedLayoutIDs layoutIDs;
};

struct ResultKindAttributes {
  std::string_view registryKey = {};  // key of its list in the value of getResults
  std::string_view field = {};        // its member of RunResults, as toJSON names it
  std::string_view label = {};        // names it in the runner's messages
  // Position among the registry's lists in the order the runner reads them;
  // the first entry that fails ends the run.
  int readPosition = 0;
  // The layout-ID list sits just before this kind, in the registry's read
  // order and in RunResults (exactly one row says so).
  bool followsLayoutIDs = false;

  BuilderCheck check = BuilderCheck::None;
  std::string_view type = {};     // the `type` of BuilderCheck::Type
  std::string_view builder = {};  // the builder the check's message points to
  // The check's message names the entry by its resource ID (unquoted)
  // instead of its quoted name.
  bool namedByID = false;

  std::string_view nestedLabel = {};  // labels its nested cards
  bool nestedRunScope = false;   // its nested cards get the run scope too
  bool mergedIDCheck = true;     // takes part in the merged duplicate-ID check
  bool mergedBareLabel = false;  // labelled there by the bare kind word
  NewIDCheck newIDs = NewIDCheck::Always;
};

class ResultKind : public ResultKindAttributes {
 public:
  explicit ResultKind(const ResultKindAttributes& a) : ResultKindAttributes(a) {}
  virtual ~ResultKind() = default;

  // Decodes the registered entries of this kind in list order, checks each
  // (the first failure ends the read) and appends them to their list.
  virtual Error read(const json::Array& entries, RunResults& results) const = 0;
  // Appends the list of `from` to the list of `into`.
  virtual void append(RunResults& into, const RunResults& from) const = 0;
  // The list as JSON (null entries as null).
  virtual json::Value write(const RunResults& results) const = 0;
  // Binds the run scope into the records and, when the row says so, into
  // their nested cards.
  virtual void bind(RunResults& results, const RunScope& scope) const = 0;
  // Sets the script that registered each record, and its nested cards, from
  // `scripts`, one per entry of its list as the registry held it; nothing
  // when the list does not hold exactly that many entries.
  virtual void nameScripts(RunResults& results, std::span<const std::string> scripts) const = 0;
  // Hands each record of the list (null entries skipped) to `visit`.
  virtual void forEach(const RunResults& results, const std::function<void(const ResultView&)>& visit) const = 0;
};

// The kinds in the order of their lists in RunResults.
std::span<const ResultKind* const> resultKinds();
// The kinds in the order the runner reads the registry's lists.
std::span<const ResultKind* const> resultKindsInReadOrder();

}  // namespace tv::runtime
