// What the cards of a checkout leave behind, judged on the payloads as the
// run sends them: which settings say a click drills, a drill path of the
// card's own, the DuPont nodes the run carries itself, and the cards that
// have no base.
#include "convert/page/checkout_leftovers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "payload/code_tables.h"

namespace tv::convert {
namespace {

payload::CardPayload cardWith(const std::string& id, payload::CardType type, const std::string& settings = "") {
  payload::CardPayload p;
  p.Card.CdID = id;
  p.Card.Name = "N" + id;
  p.Card.CdType = payload::cardTypeCode(type);
  if (!settings.empty()) p.Card.setText(p.Card.Settings, settings);
  return p;
}

std::shared_ptr<runtime::AttachedCardResult> attached(const std::string& id, const std::string& basePath) {
  auto r = std::make_shared<runtime::AttachedCardResult>();
  r->CardID = id;
  r->BasePath = basePath;
  r->Script = "card_01_a.js";
  return r;
}

TEST(CheckoutLeftovers, WhatEachCardLeavesBehind) {
  using payload::CardType;
  const std::string drills =
      "its drill path and drill cards are not part of the checkout and are not sent; to send the card without them, "
      "which ends this warning, write ";
  struct Case {
    const char* what;
    payload::CardPayload card;
    std::vector<std::string> want;
  };
  payload::CardPayload ownPath = cardWith("a", CardType::Chart, R"({"drillPathPosition":"top","interaction":2})");
  ownPath.DrillPaths = payload::DrillPathPayload{};
  payload::CardPayload tree = cardWith("t", CardType::Layout);
  tree.Card.StoredChildIDs = {"n1", "n2", "built"};
  std::vector<Case> cases = {
      {"a position", cardWith("a", CardType::Chart, R"({"drillPathPosition":"bottom"})"),
       {"card a (Na): its settings say a click drills (drillPathPosition \"bottom\"), but " + drills +
        ".setRawSettings('drillPathPosition', null) in card_01_a.js"}},
      {"both", cardWith("a", CardType::Chart, R"({"drillPathPosition":"top","interaction":2.0})"),
       {"card a (Na): its settings say a click drills (drillPathPosition \"top\", interaction 2.0), but " +
        drills + ".setRawSettings('drillPathPosition', null).setRawSettings('interaction', 0) in card_01_a.js"}},
      {"drill as the only click action", cardWith("a", CardType::Chart, R"({"interaction":2})"),
       {"card a (Na): its settings say a click drills (interaction 2), but " + drills +
        ".setRawSettings('interaction', 0) in card_01_a.js"}},
      // Several click actions (8) do not say which; a cleared position is none.
      {"several actions", cardWith("a", CardType::Chart, R"({"interaction":8})"), {}},
      {"cleared", cardWith("a", CardType::Chart, R"({"drillPathPosition":null,"interaction":0})"), {}},
      {"unreadable settings", cardWith("a", CardType::Chart, "[1"), {}},
      {"a drill path of its own", ownPath, {}},
      {"a tree", tree,
       {"DuPont chart t (Nt): its node cards n1, n2 are not part of the checkout and are not sent; the page's card "
        "list (cdIds) no longer names them"}},
      {"a custom chart", cardWith("c", CardType::Custom),
       {"custom chart c (Nc): its data views, any it has, are not part of the checkout and are not sent; the page's "
        "card list (cdIds) no longer names them"}},
  };
  for (const Case& c : cases) {
    runtime::RunResults results;
    // Attached twice, told once; the same card without a base is not told of.
    results.AttachedCards = {attached(c.card.Card.CdID, ".tarnvue/base/cards/x.json"),
                             attached(c.card.Card.CdID, ".tarnvue/base/cards/x.json"), nullptr};
    std::vector<payload::CardPayload> cards = {c.card, cardWith("built", CardType::Chart)};
    EXPECT_EQ(checkoutLeftovers(results, cards), c.want) << c.what;
    results.AttachedCards = {attached(c.card.Card.CdID, "  ")};
    EXPECT_EQ(checkoutLeftovers(results, cards), std::vector<std::string>{}) << c.what;
  }
}

}  // namespace
}  // namespace tv::convert
