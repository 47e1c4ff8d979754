// KPI and single-value setting rules: the default settings of the seven KPI
// layouts, and the normalisations that bring a settings object into a shape
// its layout exposes (members the layout does not show are removed or
// corrected, each change reported as an Adjustment). Design rules run them
// on the compiled patch, card theming on each themed card's settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/json.h"

namespace tv::theme {

// One change made by a normalisation; Path counts from the theme-setting
// key ("kpiSetting.…" or "singleValueSetting.…").
struct Adjustment {
  std::string Path;
  std::string Message;

  bool operator==(const Adjustment&) const = default;
};

// The default (mainKpiSetting, secondKpiSetting) of a layout ("classic",
// "style1" … "style6"; any other name gives classic), new objects per call.
std::pair<json::Object, json::Object> DefaultKPISettingsByLayout(std::string_view layout);

// Normalises a KPI setting object {"mainKpiSetting", "secondKpiSetting"} in
// place; null or an empty object gives no adjustments.
std::vector<Adjustment> NormalizeKPISetting(json::Object* kpi);

// Removes kpiAlignment when labelPosition is "ml" (at most one adjustment).
std::vector<Adjustment> NormalizeSingleValueSetting(json::Object* sv);

// Dotted-path readers ("a.b.c" through objects only). lookup finds a member
// whose value is null too.
const json::Value* lookup(const json::Object& obj, std::string_view path);
std::string StringAt(const json::Object& obj, std::string_view path, std::string_view fallback);
std::optional<std::string> stringAtOptional(const json::Object& obj, std::string_view path);
double NumberAt(const json::Object& obj, std::string_view path, double fallback);

}  // namespace tv::theme
