// Tests of the new-resource-ID check.
#include "runtime/new_resource_ids.h"

#include <gtest/gtest.h>

#include "runtime/randutil.h"

namespace tv::runtime {
namespace {

// The full wording is spelled out, so a change to the message shows up here. quotedId comes with
// its quotes because the message prints the ID as a quoted and escaped string: the ID of the card
// named bad holds a quote, and a backslash is expected in front of it.
std::string message(const std::string& label, const std::string& quotedId) {
  return label + " ID " + quotedId +
         " is not valid for a newly created resource (expected ^[a-z][a-z0-9]{23}$). If this resource is "
         "already published, keep its original ID and edit it through `tarnvue checkout` / `attachCard` "
         "instead — do not replace the ID. Only for a genuinely new resource, run `tarnvue genid` and use "
         "the generated ID";
}

CardResultPtr card(const std::string& name, const std::string& id) {
  auto c = std::make_shared<CardResult>();
  c->Name = name;
  c->CardID = id;
  return c;
}

TEST(NewResourceIDsTest, PatternOfNewIDs) {
  const std::string z23(23, 'z');
  struct Case {
    std::string id;
    bool valid;
  };
  // z23 pads one leading letter to the 24 characters of a valid ID, so 22 letters z after the a
  // make 23 characters and 24 make 25. The generated ID ties GenerateResourceID() to the same
  // pattern: an ID the tool hands out has to pass its own check.
  const Case cases[] = {
      {"a" + z23, true},                       // letters beyond f are accepted
      {GenerateResourceID(), true},
      {"0" + z23, false},                      // starts with a digit
      {"a" + std::string(22, 'z') + "Z", false},  // upper case
      {"a" + std::string(22, 'z'), false},     // 23 characters
      {"a" + std::string(24, 'z'), false},     // 25 characters
      {"a" + std::string(22, 'z') + "-", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidNewResourceID(c.id), c.valid) << c.id;
}

// Puts malformed IDs next to entries that have to stay silent: an empty card ID, a null data view,
// attached cards and resources with a BasePath.
TEST(NewResourceIDsTest, OneErrorPerMalformedIDInKindOrder) {
  RunResults r;
  // A message recorded before the check has to survive it and stay in front, which shows that
  // errors are appended.
  r.ValidationErrors.push_back("earlier");
  r.Cards = {card("ok", "a" + std::string(23, 'z')), card("bad", "Bad\"id"), card("none", "")};
  auto attached = std::make_shared<AttachedCardResult>();
  attached->CardID = "ANY";  // attached cards name existing cards: never checked
  r.AttachedCards = {attached};
  auto sel = std::make_shared<SelectorResult>();
  sel->Name = "s";
  sel->CardID = "s1";
  r.Selectors = {sel};
  auto cc = std::make_shared<CustomChartResult>();
  cc->Name = "cc";
  cc->CardID = "CC";
  cc->DataViews = {nullptr, card("view", "v1")};
  r.CustomCharts = {cc};
  auto checkedOut = std::make_shared<ComplexReportProResult>();
  checkedOut->Name = "report";
  checkedOut->CardID = "REPORT";
  // With a BasePath the report is not taken as newly created, so its own ID REPORT gives no error.
  // Its data view INNER is still checked, and is reported ahead of the ID NEW because the reports
  // are gone through one after the other, each with its views.
  checkedOut->BasePath = "base/report.json";
  ComplexReportDataViewResult view;
  view.Alias = "sheet";
  view.Card = card("inner", "INNER");
  ComplexReportDataViewResult attachedView;
  attachedView.Alias = "att";
  attachedView.AttachedCard = std::make_shared<AttachedCardResult>();
  attachedView.AttachedCard->CardID = "ATT";
  checkedOut->DataViews = {view, attachedView};
  auto fresh = std::make_shared<ComplexReportProResult>();
  fresh->Name = "new report";
  fresh->CardID = "NEW";
  r.ComplexReports = {checkedOut, fresh};
  auto drill = std::make_shared<DrillPathResult>();
  drill->Cards = {card("drill", "d1")};
  r.DrillPaths = {drill};
  auto dp = std::make_shared<DuPontResult>();
  dp->Name = "dp";
  dp->CardID = "DP";
  dp->ChildCards = {card("child", "c1")};
  r.DuPontCharts = {dp};
  auto page = std::make_shared<PageResult>();
  page->Name = "new page";
  page->PgID = "PAGE";
  auto oldPage = std::make_shared<PageResult>();
  oldPage->Name = "old page";
  oldPage->PgID = "OLDPAGE";
  // The same rule for pages: OLDPAGE does not fit the pattern either, but the BasePath exempts it.
  oldPage->BasePath = "base/page.json";
  r.Pages = {page, oldPage};

  validateNewResourceIDs(r);
  EXPECT_EQ(r.ValidationErrors, (std::vector<std::string>{
                                    "earlier",
                                    message("card bad", R"("Bad\"id")"),
                                    message("selector s", R"("s1")"),
                                    message("custom chart cc", R"("CC")"),
                                    message("custom chart data view view", R"("v1")"),
                                    message("complex report data view sheet", R"("INNER")"),
                                    message("complex report new report", R"("NEW")"),
                                    message("drill card drill", R"("d1")"),
                                    message("DuPont chart dp", R"("DP")"),
                                    message("DuPont child card child", R"("c1")"),
                                    message("page new page", R"("PAGE")"),
                                }));
}

// The lists are filled in the order image, text, metric, while the errors come out as metric,
// text, image: the order belongs to the check and not to the caller. The null text card is passed
// over.
TEST(NewResourceIDsTest, MetricTextAndImageCardsAreCheckedUnderTheirLabels) {
  RunResults r;
  auto metric = std::make_shared<MetricChartResult>();
  metric->Name = "m";
  metric->CardID = "M";
  auto text = std::make_shared<TextCardResult>();
  text->Name = "t";
  text->CardID = "T";
  auto image = std::make_shared<ImageCardResult>();
  image->Name = "i";
  image->CardID = "I";
  r.ImageCards = {image};
  r.TextCards = {nullptr, text};
  r.MetricCharts = {metric};

  validateNewResourceIDs(r);
  EXPECT_EQ(r.ValidationErrors, (std::vector<std::string>{
                                    message("metric chart m", R"("M")"),
                                    message("text card t", R"("T")"),
                                    message("image card i", R"("I")"),
                                }));
}

}  // namespace
}  // namespace tv::runtime
