/*
 * Stops an edit whose script used chart-property methods that the card's existing chart cannot
 * take. The recorded names come from the raw run result, and without any the base is not looked
 * at. Card type, chart type and support table are then tested in that order, each test relying on
 * the one before, and the unsupported methods are gathered into a single error.
 */
#include "convert/chart_props/attached_types.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "convert/chart_props/support_table.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/strutil.h"

namespace tv::convert {

std::vector<std::string> attachedChartPropertyCalls(const runtime::AttachedCardResult& result) {
  std::vector<std::string> calls;
  // A missing or non-list member counts as no calls, which the check below accepts.
  const json::Value* list = result.Raw.find("chartPropertyCalls");
  if (list == nullptr || !list->isArray()) return calls;
  for (const json::Value& name : list->asArray()) {
    if (name.isString()) calls.push_back(name.asString());
  }
  return calls;
}

Error validateAttachedChartPropertyTypes(const runtime::AttachedCardResult* result,
                                         const payload::CardPayload* base) {
  if (result == nullptr) return Error();
  std::vector<std::string> calls = attachedChartPropertyCalls(*result);
  if (calls.empty()) return Error();

  int64_t cdType = base == nullptr ? -1 : base->Card.CdType;
  // -1 is not an accepted card type, so a null base returns here and the dereferences of base
  // below are reached only with a real one.
  if (!payload::hasChartPropertiesCardType(cdType)) {
    return errorf("attached card %s does not support chart property methods for cdType %d", result->CardID, cdType);
  }
  std::optional<std::string_view> chartType;
  if (base->Card.ChartType.hasValue()) chartType = payload::chartTypeCodes().nameOf(*base->Card.ChartType);
  if (!chartType) return errorf("attached card %s has no chart type for chart property methods", result->CardID);

  const ChartPropertySupportTable& table = chartPropertySupportTable();
  std::vector<std::string> unsupported;
  for (const std::string& name : calls) {
    // A name without a table entry passes; only a listed method that lacks this chart type is
    // reported.
    auto entry = table.find(name);
    if (entry != table.end() && entry->second.find(*chartType) == entry->second.end()) {
      unsupported.push_back(name + "()");
    }
  }
  if (unsupported.empty()) return Error();
  return errorf("attached card %s chart properties %s are not supported for ChartType.%s", result->CardID,
                strutil::join(unsupported, ", "), std::string(*chartType));
}

}  // namespace tv::convert
