// The new-resource-ID check of a run.
#include "runtime/new_resource_ids.h"

#include <string>

#include "base/format.h"

namespace tv::runtime {

namespace {

bool lowerLetter(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

class Checker {
 public:
  explicit Checker(RunResults& r) : r_(r) {}

  void check(std::string_view kind, const std::string& name, const std::string& id) {
    if (id.empty() || isValidNewResourceID(id)) return;
    std::string label = std::string(kind) + " " + name;
    r_.ValidationErrors.push_back(tv::sprintf(
        "%s ID %q is not valid for a newly created resource (expected ^[a-z][a-z0-9]{23}$). If this "
        "resource is already published, keep its original ID and edit it through `tarnvue checkout` / "
        "`attachCard` instead — do not replace the ID. Only for a genuinely new resource, run "
        "`tarnvue genid` and use the generated ID",
        label, id));
  }

  void card(std::string_view kind, const CardResultPtr& c) {
    if (c) check(kind, c->Name, c->CardID);
  }

 private:
  RunResults& r_;
};

}  // namespace

bool isValidNewResourceID(std::string_view id) {
  if (id.size() != 24 || !lowerLetter(id[0])) return false;
  for (size_t i = 1; i < id.size(); ++i) {
    if (!lowerLetter(id[i]) && !digit(id[i])) return false;
  }
  return true;
}

void validateNewResourceIDs(RunResults& results) {
  Checker c(results);
  for (const auto& card : results.Cards) c.card("card", card);
  for (const auto& m : results.MetricCharts) {
    if (m) c.check("metric chart", m->Name, m->CardID);
  }
  for (const auto& s : results.Selectors) {
    if (s) c.check("selector", s->Name, s->CardID);
  }
  for (const auto& t : results.TextCards) {
    if (t) c.check("text card", t->Name, t->CardID);
  }
  for (const auto& i : results.ImageCards) {
    if (i) c.check("image card", i->Name, i->CardID);
  }
  for (const auto& cc : results.CustomCharts) {
    if (!cc) continue;
    c.check("custom chart", cc->Name, cc->CardID);
    for (const auto& view : cc->DataViews) c.card("custom chart data view", view);
  }
  const std::string reportView = std::string(kComplexReportLabel) + " data view";
  for (const auto& rep : results.ComplexReports) {
    if (!rep) continue;
    if (rep->BasePath.empty()) c.check(kComplexReportLabel, rep->Name, rep->CardID);
    for (const auto& view : rep->DataViews) {
      if (view.Card) c.check(reportView, view.Alias, view.Card->CardID);
    }
  }
  for (const auto& drill : results.DrillPaths) {
    for (const auto& card : drill.Cards) c.card("drill card", card);
  }
  for (const auto& dp : results.DuPontCharts) {
    if (!dp) continue;
    c.check("DuPont chart", dp->Name, dp->CardID);
    for (const auto& child : dp->ChildCards) c.card("DuPont child card", child);
  }
  for (const auto& page : results.Pages) {
    if (page && page->BasePath.empty()) c.check("page", page->Name, page->PgID);
  }
}

}  // namespace tv::runtime
