// ZoneField: one field placed in a chart zone, as the card builders register
// it and the card converters read it.
//
// Written with its 54 keys in the order declared here: fdId, name, fdType and
// metaType always; texts only when not empty, booleans only when true,
// free-form values only when set (not null), hasSubTotal whenever it is set
// (true or false) and filterValue only when it holds at least one value.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"

namespace tv::runtime {

struct ZoneField {
  std::string ID;                                       // id
  std::string Key;                                      // key
  std::string FdID;                                     // fdId (always)
  std::string DsID;                                     // dsId
  std::string PublicDimensionID;                        // publicDimensionId
  std::string Name;                                     // name (always)
  std::string FdType;                                   // fdType (always)
  std::string MetaType;                                 // metaType (always)
  std::string AggrType;                                 // aggrType
  std::string Alias;                                    // alias
  std::string SortType;                                 // sortType
  std::string Ordering;                                 // ordering
  json::Value CustomSort;                               // customSort
  std::string Format;                                   // format
  json::Value NumberFormat;                             // numberFormat
  json::Value FieldFormat;                              // fieldFormat
  json::Value SubtotalSetting;                          // subtotalSetting
  std::string Granularity;                              // granularity
  std::string ParentFdName;                             // parentFdName
  std::string Formula;                                  // formula
  std::string FormulaField;                             // formulaField
  std::string CalculationType;                          // calculationType
  bool IsAggregated = false;                            // isAggregated
  bool IsVirtual = false;                               // isVirtual
  bool IsHidden = false;                                // isHidden
  bool IsDrill = false;                                 // isDrill
  bool IsStatic = false;                                // isStatic
  bool Shared = false;                                  // shared
  json::Value Required;                                 // required
  std::optional<bool> HasSubTotal;                      // hasSubTotal: absent, true or false
  json::Value AdvancedCalc;                             // advancedCalc
  std::string FilterType;                               // filterType
  std::optional<std::vector<std::string>> FilterValue;  // filterValue; a list (even empty) or none
  std::string FilterLevel;                              // filterLevel
  json::Value Filter;                                   // filter
  json::Value FieldFilterSettings;                      // fieldFilterSettings
  json::Value CompareColumn;                            // compareColumn
  std::string AdvFilter;                                // advFilter
  std::string AdvFilterContent;                         // advFilterContent
  json::Value AdvCalc;                                  // advCalc
  json::Value PlotOn;                                   // plotOn
  json::Value MiniChart;                                // miniChart
  json::Value Consolidation;                            // consolidation
  json::Value AlignedDimension;                         // alignedDimension
  std::string BaseFdType;                               // baseFdType
  std::string TimeFormat;                               // timeFormat
  std::string SubZoneID;                                // subZoneId
  std::string DzID;                                     // dzId
  std::string RefKey;                                   // refKey
  std::string Annotation;                               // annotation
  json::Value AssociateFieldSorting;                    // associateFieldSorting
  json::Value IsPinYinOrder;                            // isPinYinOrder
  json::Value CalculateAuxiliary;                       // calculateAuxiliary
  std::string NameTranslated;                           // nameTranslated

  json::Value toJSON() const;
};

// Reads one zone field (an object, or null for an empty field); a known key
// holding a value of the wrong kind is an error, unknown keys are ignored.
Error decodeJSON(const json::Value& v, ZoneField& out);

// The zones of a registered result (zone ID -> list of zone fields; absent
// or null gives none, a null list an empty zone), each field decoded in
// order into `out`, which is cleared first. A field that does not decode
// fails with
//   decode <record>: field "zones": zone "<zone>": <cause>
Error decodeZoneMap(const json::Value* zones, std::string_view record,
                    std::map<std::string, std::vector<ZoneField>>& out);

}  // namespace tv::runtime
