// Helpers of the linkage, drill and click-action tests: card payloads made
// from a few members and a zone-data JSON text, the schema of the tests'
// dataset, registered card results with link targets, and page layout
// resolutions.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "convert/selector/selector_test_support.h"
#include "convert/stages.h"
#include "payload/card_payload.h"
#include "payload/code_tables.h"
#include "runtime/run_results.h"
#include "theme/card_theme.h"
#include "base/json/json.h"

namespace tv::convert::testing {

// ds1: Region (alias 区域), City, Order date (DATE), Shipped (TIMESTAMP),
// Sales (DOUBLE), Units (INT), Open (BOOL); ds2: Region only.
inline SchemaMap linkageSchemas() {
  return schemaMap(R"({
    "ds1": {"dsId": "ds1", "columns": [
      {"fdId": "f_region", "name": "Region", "alias": "区域", "fdType": "STRING", "metaType": "DIM"},
      {"fdId": "f_city", "name": "City", "fdType": "STRING", "metaType": "DIM"},
      {"fdId": "d1", "name": "Order date", "fdType": "DATE", "metaType": "DIM"},
      {"fdId": "ts", "name": "Shipped", "fdType": "TIMESTAMP", "metaType": "DIM"},
      {"fdId": "f_sales", "name": "Sales", "fdType": "DOUBLE", "metaType": "METRIC"},
      {"fdId": "f_units", "name": "Units", "fdType": "INT", "metaType": "METRIC"},
      {"fdId": "f_open", "name": "Open", "fdType": "BOOL"}]},
    "ds2": {"dsId": "ds2", "columns": [{"fdId": "g_region", "name": "Region", "fdType": "STRING"}]}})");
}

// Zone fields of the tests' charts.
inline const char* const kRegionRow = R"({"row": [{"fdId": "f_region", "name": "Region", "fdType": "STRING",
                                                   "metaType": "DIM"}]})";
inline const char* const kMonthRow = R"({"row": [{"fdId": "d1_month", "name": "月", "fdType": "SUB_DATE",
                                                  "metaType": "DIM", "granularity": "MONTH",
                                                  "parentFdName": "Order date"}]})";

// A card payload: ID, name and zone data (JSON of meta chartMain.zoneData;
// "" for no meta), then what differs from an ordinary BASIC_BAR chart card
// of ds1.
class CardSpec {
 public:
  CardSpec(std::string id, std::string name, std::string zoneData = kRegionRow)
      : id_(std::move(id)), name_(std::move(name)), zoneData_(std::move(zoneData)) {}
  CardSpec& type(int64_t cdType) { cdType_ = cdType; return *this; }
  CardSpec& parent(std::string id) { parent_ = std::move(id); return *this; }
  CardSpec& ds(std::string id) { dsId_ = std::move(id); return *this; }
  CardSpec& chart(std::string chartType) { chartType_ = std::move(chartType); return *this; }
  CardSpec& settings(std::string json) { settings_ = std::move(json); return *this; }
  CardSpec& meta(std::string json) { meta_ = std::move(json); return *this; }

  payload::CardPayload payload() const {
    payload::CardPayload p;
    p.Card.CdID = id_;
    p.Card.Name = name_;
    p.Card.CdType = cdType_;
    if (!dsId_.empty()) p.Card.DsID = dsId_;
    if (!parent_.empty()) p.Card.PID = parent_;
    if (!chartType_.empty()) p.Card.ChartType = *payload::chartTypeCodes().code(chartType_);
    if (!meta_.empty()) {
      p.Card.setText(p.Card.Meta, meta_);
    } else if (!zoneData_.empty()) {
      p.Card.setText(p.Card.Meta, R"({"chartMain":{"zoneData":)" + zoneData_ + "}}");
    }
    if (!settings_.empty()) p.Card.setText(p.Card.Settings, settings_);
    return p;
  }

 private:
  std::string id_, name_, zoneData_;
  int64_t cdType_ = 0;
  std::string parent_, dsId_ = "ds1", chartType_ = "BASIC_BAR", settings_, meta_;
};

inline payload::CardPayload cardOf(const CardSpec& spec) { return spec.payload(); }

// A card result whose linkTargets are the JSON list given.
inline runtime::CardResultPtr linkingResult(const std::string& name, const std::string& links) {
  auto r = std::make_shared<runtime::CardResult>();
  r->Name = name;
  r->Raw = parseObject(R"({"linkTargets": )" + links + "}");
  return r;
}

inline theme::pageLayoutResolution pageOf(const std::string& id, const std::string& name,
                                          std::set<std::string> cards) {
  theme::pageLayoutResolution p;
  p.PageID = id;
  p.PageName = name;
  p.CardIDSet = std::move(cards);
  return p;
}

inline std::string settingsOf(const payload::CardPayload& p) { return p.Card.Settings.valueOr(payload::CardText("")).str(); }

}  // namespace tv::convert::testing
