// The table of result kinds and the generic operations each row offers.
#include "runtime/result_kinds.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "runtime/runner.h"
#include "base/format.h"
#include "base/parallel.h"

namespace tv::runtime {

namespace {

// ---- what the record type says ---------------------------------------------------

template <class T>
constexpr bool kHasName = requires(const T& r) { r.Name; };
// Names the same members as idOf, so it is true exactly when idOf returns a pointer rather than
// nullptr. Keep the two in step: the constructor relies on this to know that checkBuilder has an
// ID to print.
template <class T>
constexpr bool kHasID = requires(const T& r) { r.PgID; } || requires(const T& r) { r.CardID; };
// Decides at compile time whether checkBuilder contains the type comparison at all. A record
// without `Type` would pass unchecked, which is why the constructor refuses such a row.
template <class T>
constexpr bool kHasType = requires(const T& r) { r.Type; };
// Tells chart cards' records apart for BuilderCheck::ChartType; an empty `ChartType` still counts
// as having the member, and is caught per entry in checkBuilder.
template <class T>
constexpr bool kHasChartType = requires(const T& r) { r.ChartType; };

// Returns the address of the record's own member, not a copy, so the pointer is good only while
// the record lives. Whether it is nullptr depends on the type alone: an unnamed record of a kind
// with names gives a pointer to an empty string.
template <class T>
const std::string* nameOf(const T& rec) {
  if constexpr (kHasName<T>) {
    return &rec.Name;
  } else {
    return nullptr;
  }
}

template <class T>
const std::string* idOf(const T& rec) {
  // The order matters for a record with both members: `PgID` wins and `CardID` is not looked at.
  // `if constexpr` drops the other branches, which would not compile for a type lacking the
  // member.
  if constexpr (requires { rec.PgID; }) {
    return &rec.PgID;
  } else if constexpr (requires { rec.CardID; }) {
    return &rec.CardID;
  } else {
    return nullptr;
  }
}

template <class T>
bool hasBasePath(const T& rec) {
  // The result is false both for a type without the member and for a record whose base path is
  // empty.
  if constexpr (requires { rec.BasePath; }) {
    return !rec.BasePath.empty();
  } else {
    return false;
  }
}

// ---- nested cards ---------------------------------------------------------------

// The cards of a list member, each named by its own name.
template <class T, std::vector<CardResultPtr> T::*Member>
void cardsIn(const T& rec, std::vector<NestedCard>& out) {
  // The member is a template argument, so each instantiation is a plain function that fits the
  // `Nested` pointer. The entry owns nothing: its name is a view of the card's own `Name`, and
  // both stay good only while the record keeps the card unchanged.
  for (const CardResultPtr& c : rec.*Member) {
    if (c) out.push_back({c->Name, c.get()});
  }
}

// The cards of a complex report's data views, each named by its view's
// alias (views holding an attached card have none).
void reportViewCards(const ComplexReportProResult& rec, std::vector<NestedCard>& out) {
  // The name is a view of `Alias` inside the report's own vector, so `DataViews` must not change
  // while the entries are in use.
  for (const ComplexReportDataViewResult& view : rec.DataViews) {
    if (view.Card) out.push_back({view.Alias, view.Card.get()});
  }
}

// ---- one row ----------------------------------------------------------------------

template <class T>
class Kind final : public ResultKind {
 public:
  using List = std::vector<std::shared_ptr<T>>;
  using Nested = void (*)(const T&, std::vector<NestedCard>&);

  // The attributes base is built before the members, so checkMessage can already read `label`,
  // `check`, `builder` and `namedByID` here.
  Kind(List RunResults::*list, const ResultKindAttributes& attributes, Nested nested)
      : ResultKind(attributes), list_(list), nested_(nested), message_(checkMessage()) {
    // Refuses a row whose check needs a member its record type lacks, as soon as the table is
    // built. Otherwise checkBuilder would have its comparison compiled away, or would dereference
    // the nullptr of nameOf or idOf. For example, `check = Type` with `namedByID` needs `Type` and
    // one of `PgID` and `CardID`.
    bool checkable = check == BuilderCheck::None ||
                     (check == BuilderCheck::ChartType && kHasChartType<T> && kHasName<T>) ||
                     (check == BuilderCheck::Type && kHasType<T> && (namedByID ? kHasID<T> : kHasName<T>));
    if (!checkable) throw std::logic_error("result kind " + std::string(label) + ": its record cannot be checked");
    if (nested_ != nullptr && nestedLabel.empty()) {
      throw std::logic_error("result kind " + std::string(label) + ": nested cards without a label");
    }
  }

  // The entries are decoded on the workers and taken in order; the first
  // failure in order is the one reported.
  Error read(const json::Array& entries, RunResults& results) const override {
    List& list = results.*list_;
    // One slot per entry for the record and one for its failure. Each call writes only the slots
    // of its own index, so the workers need no lock.
    std::vector<std::shared_ptr<T>> recs(entries.size());
    std::vector<Error> failures(entries.size());
    parallel::forEachIndex(entries.size(), [&](size_t i) {
      auto rec = std::make_shared<T>();
      if (Error e = decodeRegistered(entries[i], *rec, label)) {
        failures[i] = std::move(e);
      } else if (Error e = checkBuilder(*rec)) {
        failures[i] = std::move(e);
      } else {
        recs[i] = std::move(rec);
      }
    });
    // Walking the slots by index makes the outcome independent of which worker finished first: if
    // entries 2 and 5 fail, the error of entry 2 is returned, and entries 0 and 1 are already in
    // the list. The failure test must come first, because a failed entry's slot in `recs` is null.
    for (size_t i = 0; i < entries.size(); ++i) {
      if (failures[i]) return failures[i];
      // Both folders start as the folder of the run that reads the entry; append later moves only
      // `ProjectDir`.
      if constexpr (requires { recs[i]->ScriptDir; }) recs[i]->ScriptDir = results.ScriptDir;
      if constexpr (requires { recs[i]->ProjectDir; }) recs[i]->ProjectDir = results.ScriptDir;
      list.push_back(std::move(recs[i]));
    }
    return Error();
  }

  void append(RunResults& into, const RunResults& from) const override {
    // Copies the shared pointers, not the records. Both results then hold the same records, so the
    // new `ProjectDir` also shows through `from`, const as it is. `ScriptDir` is left as read set
    // it.
    List& list = into.*list_;
    const List& more = from.*list_;
    list.insert(list.end(), more.begin(), more.end());
    // Merged into a multi-subdirectory run: the project is the run's folder.
    if constexpr (requires(T& t) { t.ProjectDir; }) {
      for (const auto& rec : more) {
        if (rec) rec->ProjectDir = into.ScriptDir;
      }
    }
  }

  json::Value write(const RunResults& results) const override {
    json::Array out;
    out.reserve((results.*list_).size());
    // A null entry still takes its place, so positions in the JSON match those in the list.
    for (const auto& rec : results.*list_) out.push_back(rec ? rec->toJSON() : json::Value());
    return json::Value(std::move(out));
  }

  void bind(RunResults& results, const RunScope& scope) const override {
    for (const auto& rec : results.*list_) {
      if (!rec) continue;
      if constexpr (requires { rec->Parameters; }) rec->Parameters = scope.parameters;
      if constexpr (requires { rec->LayoutCardIDs; }) rec->LayoutCardIDs = scope.layoutIDs;
      // The row's flag stops only the nested cards; the record itself has been bound above. The
      // cards need no member test, as they are all CardResult.
      if (!nestedRunScope) continue;
      for (const NestedCard& n : nestedCards(*rec)) {
        n.card->Parameters = scope.parameters;
        n.card->LayoutCardIDs = scope.layoutIDs;
      }
    }
  }

  void nameScripts(RunResults& results, std::span<const std::string> scripts) const override {
    auto& list = results.*list_;
    // Scripts are matched to records by index alone, so lists of different length cannot be
    // paired. A null record below still uses up its index, which keeps the later ones aligned.
    if (list.size() != scripts.size()) return;
    for (size_t i = 0; i < list.size(); ++i) {
      if (!list[i]) continue;
      list[i]->Script = scripts[i];
      for (const NestedCard& n : nestedCards(*list[i])) n.card->Script = scripts[i];
    }
  }

  void forEach(const RunResults& results, const std::function<void(const ResultView&)>& visit) const override {
    for (const auto& rec : results.*list_) {
      if (!rec) continue;
      // The view is built afresh for each record and points into it. A visitor that keeps `name`
      // or `id` after the call depends on the record staying alive and unchanged.
      ResultView view;
      view.name = nameOf(*rec);
      view.id = idOf(*rec);
      view.hasBasePath = hasBasePath(*rec);
      view.nested = nestedCards(*rec);
      visit(view);
    }
  }

 private:
  std::string checkMessage() const {
    // Builds the format text once per row. `label` and `builder` become part of it, so they must
    // not contain a percent sign. checkBuilder fills the placeholders in order: the name alone for
    // ChartType, the name or ID and then the type for Type.
    std::string what = "registered " + std::string(label);
    switch (check) {
      case BuilderCheck::None:
        return "";
      case BuilderCheck::ChartType:  // chart cards
        return what + " %q has no chartType; register cards with " + std::string(builder) + "(...).build()";
      case BuilderCheck::Type:
        return what + (namedByID ? " %s" : " %q") + " has type %q; use " + std::string(builder) + "(...).build()";
    }
    return "";
  }

  Error checkBuilder(const T& rec) const {
    if constexpr (kHasChartType<T> && kHasName<T>) {
      if (check == BuilderCheck::ChartType && rec.ChartType.empty()) return tv::errorf(message_, rec.Name);
    }
    if constexpr (kHasType<T>) {
      // In the selector row, a record named Region with type "text" fails with: registered
      // selector "Region" has type "text"; use createSelector(...).build(). The pointer can be
      // dereferenced because the constructor has refused rows whose record lacks the name or ID.
      if (check == BuilderCheck::Type && rec.Type != type) {
        const std::string* shown = namedByID ? idOf(rec) : nameOf(rec);
        return tv::errorf(message_, *shown, rec.Type);
      }
    }
    return Error();
  }

  std::vector<NestedCard> nestedCards(const T& rec) const {
    // A const record still yields cards that can be written to, since its constness does not reach
    // through the shared pointers. bind and nameScripts rely on this.
    std::vector<NestedCard> out;
    if (nested_ != nullptr) nested_(rec, out);
    return out;
  }

  // Points to a member of RunResults, not to a list: the row holds no results and works on
  // whichever RunResults it is handed.
  List RunResults::*list_;
  // Null for kinds without nested cards; nestedCards then returns an empty list.
  Nested nested_;
  std::string message_;
};

// Deduces the record type from the list's member pointer, so a table row need not name it and
// cannot pair a list with another record's operations.
template <class T>
std::unique_ptr<const ResultKind> kind(std::vector<std::shared_ptr<T>> RunResults::*list,
                                       const ResultKindAttributes& attributes,
                                       typename Kind<T>::Nested nested = nullptr) {
  return std::make_unique<const Kind<T>>(list, attributes, nested);
}

// ---- the table --------------------------------------------------------------------

struct Table {
  // Owns the rows. The two lists below point to the heap objects, not to the vector's slots, so
  // the pointers stay good when the Table is moved.
  std::vector<std::unique_ptr<const ResultKind>> rows;
  std::vector<const ResultKind*> byField;
  std::vector<const ResultKind*> byRead;
};

// Designated initialisers must follow the member order of ResultKindAttributes. An attribute left
// out keeps its default there: no `.check` means no builder check, and no `.newIDs` means
// NewIDCheck::Always.
Table makeTable() {
  using enum BuilderCheck;
  Table t;
  // In the order of the lists in RunResults.
  t.rows.push_back(kind(&RunResults::Cards, {.registryKey = "cards",
                                             .field = "Cards",
                                             .label = "card",
                                             .readPosition = 0,
                                             .check = ChartType,
                                             .builder = "createCard"}));
  // The ID stands in for the name in the check's message here, so the constructor requires an ID
  // member of this record.
  t.rows.push_back(kind(&RunResults::AttachedCards, {.registryKey = "attachedCards",
                                                     .field = "AttachedCards",
                                                     .label = "attached card",
                                                     .readPosition = 1,
                                                     .check = Type,
                                                     .type = "attachedCard",
                                                     .builder = "attachCard",
                                                     .namedByID = true,
                                                     .mergedBareLabel = true,
                                                     .newIDs = NewIDCheck::Never}));
  t.rows.push_back(kind(&RunResults::MetricCharts, {.registryKey = "metricCharts",
                                                    .field = "MetricCharts",
                                                    .label = "metric chart",
                                                    .readPosition = 2,
                                                    .check = Type,
                                                    .type = "metricChart",
                                                    .builder = "createMetricChart"}));
  // Fourth in RunResults but eighth to be read: positions 3 to 6 belong to the custom charts,
  // complex reports, drill paths and DuPont charts further down.
  t.rows.push_back(kind(&RunResults::Selectors, {.registryKey = "selectors",
                                                 .field = "Selectors",
                                                 .label = "selector",
                                                 .readPosition = 7,
                                                 .check = Type,
                                                 .type = "selector",
                                                 .builder = "createSelector"}));
  t.rows.push_back(kind(&RunResults::TextCards, {.registryKey = "textCards",
                                                 .field = "TextCards",
                                                 .label = "text card",
                                                 .readPosition = 8,
                                                 .check = Type,
                                                 .type = "text",
                                                 .builder = "createTextCard"}));
  t.rows.push_back(kind(&RunResults::ImageCards, {.registryKey = "imageCards",
                                                  .field = "ImageCards",
                                                  .label = "image card",
                                                  .readPosition = 9,
                                                  .check = Type,
                                                  .type = "image",
                                                  .builder = "createImageCard"}));
  t.rows.push_back(kind(&RunResults::CustomCharts,
                        {.registryKey = "customCharts",
                         .field = "CustomCharts",
                         .label = "custom chart",
                         .readPosition = 3,
                         .check = Type,
                         .type = "customChart",
                         .builder = "createCustomChart",
                         .nestedLabel = "custom chart data view",
                         .nestedRunScope = true},
                        &cardsIn<CustomChartResult, &CustomChartResult::DataViews>));
  // Complex reports and their data-view cards get no run scope and take no
  // part in the merged duplicate-ID check.
  t.rows.push_back(kind(&RunResults::ComplexReports,
                        {.registryKey = "complexReports",
                         .field = "ComplexReports",
                         .label = kComplexReportLabel,
                         .readPosition = 4,
                         .check = Type,
                         .type = "complexReportPro",
                         .builder = "createComplexReportPro",
                         .nestedLabel = "complex report data view",
                         .mergedIDCheck = false,
                         .newIDs = NewIDCheck::UnlessBasePath},
                        &reportViewCards));
  // With no `.check`, `message_` is empty and checkBuilder lets each decoded entry through.
  t.rows.push_back(kind(&RunResults::DrillPaths,
                        {.registryKey = "drillPaths",
                         .field = "DrillPaths",
                         .label = "drill path",
                         .readPosition = 5,
                         .nestedLabel = "drill card",
                         .nestedRunScope = true},
                        &cardsIn<DrillPathResult, &DrillPathResult::Cards>));
  t.rows.push_back(kind(&RunResults::DuPontCharts,
                        {.registryKey = "duPontCharts",
                         .field = "DuPontCharts",
                         .label = "DuPont chart",
                         .readPosition = 6,
                         .check = Type,
                         .type = "duPont",
                         .builder = "createDuPontChart",
                         .nestedLabel = "DuPont child card",
                         .nestedRunScope = true},
                        &cardsIn<DuPontResult, &DuPontResult::ChildCards>));
  // Has the highest read position, so an error in a page shows only when the lists before it were
  // read without one.
  t.rows.push_back(kind(&RunResults::Pages, {.registryKey = "pages",
                                             .field = "Pages",
                                             .label = "page",
                                             .readPosition = 10,
                                             .followsLayoutIDs = true,
                                             .check = Type,
                                             .type = "page",
                                             .builder = "createPage",
                                             .newIDs = NewIDCheck::UnlessBasePath}));

  for (const auto& row : t.rows) t.byField.push_back(row.get());
  // Starts as a copy of the same pointers and is then sorted; the sort need not be stable, because
  // equal positions are rejected below.
  t.byRead = t.byField;
  std::sort(t.byRead.begin(), t.byRead.end(),
            [](const ResultKind* a, const ResultKind* b) { return a->readPosition < b->readPosition; });
  size_t layoutRows = 0;
  for (size_t i = 0; i < t.byRead.size(); ++i) {
    // After sorting, position i must sit at index i, which catches both gaps and repeats: 0, 1, 3
    // fails at index 2, and so does 0, 1, 1.
    if (t.byRead[i]->readPosition != static_cast<int>(i)) {
      throw std::logic_error("result kinds: read positions must be 0 to n-1, each once");
    }
    if (t.byRead[i]->followsLayoutIDs) ++layoutRows;
  }
  if (layoutRows != 1) throw std::logic_error("result kinds: exactly one kind follows the layout IDs");
  return t;
}

const Table& table() {
  // Built on the first call, once even when threads race for it. A bad row therefore throws
  // std::logic_error into the first caller that asks for the kinds.
  static const Table t = makeTable();
  return t;
}

}  // namespace

// The span looks into the static table, so callers may keep it and the row pointers.
std::span<const ResultKind* const> resultKinds() { return table().byField; }

std::span<const ResultKind* const> resultKindsInReadOrder() { return table().byRead; }

}  // namespace tv::runtime
