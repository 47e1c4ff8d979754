// The KPI layout defaults and the KPI and single-value normalisations.
#include "theme/cardrules.h"

#include <iterator>

#include "base/json/json_tree.h"
#include "base/strutil.h"

namespace tv::theme {

namespace {

// Defaults a layout gives to members that are absent (or of another type);
// an empty text means the layout has none.
struct LayoutDerived {
  // These values only stand in while NormalizeKPISetting decides what a layout shows; they are not
  // written into the settings object.
  std::string_view position;
  double maxPerLine;
  std::string_view mainLabel;
  std::string_view compareLabel;
  std::string_view mainValueAlign;
  std::string_view arrangement;
};

LayoutDerived derivedDefaults(std::string_view layout) {
  if (layout == "classic") return {"mb", 1, "ml", "cl", "follow", ""};
  if (layout == "style1") return {"fb", 2, "mt", "cl", "", ""};
  if (layout == "style2") return {"fb", 2, "mt", "ct", "", ""};
  if (layout == "style3") return {"mr", 9, "mt", "ct", "", "follow"};
  if (layout == "style4") return {"mb", 2, "ml", "cl", "", ""};
  if (layout == "style5") return {"mb", 2, "ml", "ct", "", ""};
  if (layout == "style6") return {"mb", 1, "ml", "cl", "both_ends", ""};
  // Differs from classic in the main label, "mt" instead of "ml". With an unknown layout and no
  // other members, classicShape is therefore false, and a mainKpiSetting.valueAlign of "right" is
  // removed.
  return {"mb", 1, "mt", "cl", "", ""};
}

// The default settings of the named layouts (JSON texts of the main and
// compare settings); any other name takes the classic row.
struct LayoutDefaults {
  std::string_view layout;
  std::string_view main;
  std::string_view second;
};

// The classic row must stay last, because DefaultKPISettingsByLayout starts from the last row as
// its fallback. Adjacent raw strings join into one JSON text.
constexpr LayoutDefaults kLayoutDefaults[] = {
    {"style1", R"({"labelPosition":"mt","alignment":"center"})",
     R"({"layout":"style1","alignment":"center","position":"fb","labelPosition":"cl","maxPerLine":2,)"
     R"("showDividingLine":true,"mainCompareAlignment":"center"})"},
    {"style2", R"({"labelPosition":"mt","alignment":"center"})",
     R"({"layout":"style2","position":"fb","labelPosition":"ct","maxPerLine":2,"showDividingLine":true,)"
     R"("kpiAlignment":"center","mainCompareAlignment":"center"})"},
    {"style3", R"({"labelPosition":"mt","alignment":"left"})",
     R"({"layout":"style3","alignment":"center","kpiAlignment":"left","position":"mr","labelPosition":"ct",)"
     R"("maxPerLine":9,"arrangement":"follow","mainCompareAlignment":"center"})"},
    {"style4", R"({"labelPosition":"ml","alignment":"left"})",
     R"({"layout":"style4","alignment":"center","position":"mb","labelPosition":"cl","maxPerLine":2,)"
     R"("kpiAlignment":"left","mainCompareAlignment":"left"})"},
    {"style5", R"({"labelPosition":"ml","alignment":"left"})",
     R"({"layout":"style5","alignment":"center","kpiAlignment":"left","position":"mb","labelPosition":"ct",)"
     R"("maxPerLine":2,"mainCompareAlignment":"left"})"},
    {"style6", R"({"labelPosition":"ml","valueAlign":"both_ends","alignment":"center"})",
     R"({"layout":"style6","alignment":"center","position":"mb","labelPosition":"cl","maxPerLine":1,)"
     R"("valueAlign":"follow","mainCompareAlignment":"center"})"},
    {"classic", R"({"labelPosition":"ml","valueAlign":"follow"})",
     R"({"layout":"classic","alignment":"center","position":"mb","labelPosition":"cl","maxPerLine":1,)"
     R"("valueAlign":"follow","mainCompareAlignment":"center"})"},
};

// A text that does not parse, or is not an object, gives an empty object and no error, so a slip
// in the table above would show only as missing defaults.
json::Object objectOf(std::string_view text) {
  Result<json::Value> v = json::parse(text);
  return v && v->isObject() ? v->asObject() : json::Object();
}

// The string at the path when there is one, else the fallback (which may be empty).
std::string effective(const json::Object& obj, std::string_view path, std::string_view fallback) {
  // A string that is present but empty wins over the fallback; only an absent member or one of
  // another type takes it.
  return StringAt(obj, path, fallback);
}

}  // namespace

std::pair<json::Object, json::Object> DefaultKPISettingsByLayout(std::string_view layout) {
  // Starting at the classic row makes the loop below need no case for an unknown name.
  const LayoutDefaults* row = &kLayoutDefaults[std::size(kLayoutDefaults) - 1];
  for (const LayoutDefaults& d : kLayoutDefaults) {
    if (d.layout == layout) row = &d;
  }
  // The texts are parsed on each call, so the caller owns both objects and may change or move
  // them.
  return {objectOf(row->main), objectOf(row->second)};
}

// Works out the effective layout first, from the members and the layout's defaults, then checks
// three alignment members against it. The main valueAlign has to come before the compare
// valueAlign, whose check depends on the outcome.
std::vector<Adjustment> NormalizeKPISetting(json::Object* kpi) {
  std::vector<Adjustment> out;
  if (kpi == nullptr || kpi->empty()) return out;
  json::Object& k = *kpi;

  std::string layout = StringAt(k, "secondKpiSetting.layout", "classic");
  // An empty layout name counts as classic too; without this it would take the unknown-name
  // defaults.
  if (layout.empty()) layout = "classic";
  const LayoutDerived d = derivedDefaults(layout);

  // The effective values are copies, so the edits further down do not change them.
  const std::string position = effective(k, "secondKpiSetting.position", d.position);
  const double maxPerLine = NumberAt(k, "secondKpiSetting.maxPerLine", d.maxPerLine);
  const std::string mainLabel = effective(k, "mainKpiSetting.labelPosition", d.mainLabel);
  const std::string compareLabel = effective(k, "secondKpiSetting.labelPosition", d.compareLabel);
  std::string mainValueAlign = effective(k, "mainKpiSetting.valueAlign", d.mainValueAlign);
  const std::string arrangement = effective(k, "secondKpiSetting.arrangement", d.arrangement);

  // Judged by the effective values and not by the layout's name: style6 with its defaults (mb, cl,
  // 1, ml) has this shape as well.
  const bool classicShape = position == "mb" && compareLabel == "cl" && maxPerLine == 1 && mainLabel == "ml";

  // lookup also finds a null or a number here. Such a value reads as nullopt, differs from
  // "follow", and is removed outside the classic shape.
  if (lookup(k, "mainKpiSetting.valueAlign") != nullptr) {
    std::optional<std::string> v = stringAtOptional(k, "mainKpiSetting.valueAlign");
    if (!classicShape && v != std::optional<std::string>("follow")) {
      json::omitPath(k, "mainKpiSetting.valueAlign");
      out.push_back({"kpiSetting.mainKpiSetting.valueAlign",
                     "removed because main value alignment is not exposed in the current layout"});
      // The compare check below must see the value as it stands after the removal. With classic,
      // position "mr" and main "both_ends", this goes back to "follow", so a compare valueAlign of
      // "right" is kept.
      mainValueAlign = std::string(d.mainValueAlign);
    }
  }

  if (lookup(k, "secondKpiSetting.mainCompareAlignment") != nullptr) {
    // A value that is not a string reads as "", which fails every test below and so is removed or
    // replaced.
    const std::string v = stringAtOptional(k, "secondKpiSetting.mainCompareAlignment").value_or("");
    const char* path = "kpiSetting.secondKpiSetting.mainCompareAlignment";
    // Only "center" may stay here; anything else is removed, not rewritten.
    if (position == "fb" || classicShape) {
      if (v != "center") {
        json::omitPath(k, "secondKpiSetting.mainCompareAlignment");
        out.push_back({path, "removed because the current position/layout does not expose compare alignment"});
      }
    } else if (position == "mr") {
      if (v != "top" && v != "center" && v != "bottom") {
        json::setNestedValue(k, "secondKpiSetting.mainCompareAlignment", "center");
        out.push_back({path, "normalized to center because position=mr only supports top/center/bottom"});
      }
    } else if (v != "left" && v != "center") {
      // Reached for "mb" outside the classic shape and for an unknown position: "top" becomes
      // "center" here, though "mr" would keep it.
      json::setNestedValue(k, "secondKpiSetting.mainCompareAlignment", "center");
      out.push_back({path, "normalized to center because this position only supports left/center"});
    }
  }

  if (lookup(k, "secondKpiSetting.valueAlign") != nullptr) {
    const std::string v = stringAtOptional(k, "secondKpiSetting.valueAlign").value_or("");
    const char* path = "kpiSetting.secondKpiSetting.valueAlign";
    // The member is hidden when any one of these holds. For example style2, whose compare label
    // defaults to "ct", hides it whatever maxPerLine says.
    const bool hidden = compareLabel != "cl" || maxPerLine != 1 || (position == "mr" && arrangement == "both_ends") ||
                        (mainValueAlign == "both_ends" && mainLabel == "ml");
    if (hidden) {
      // "follow" may stay in a hidden member; only other values are removed.
      if (v != "follow") {
        json::omitPath(k, "secondKpiSetting.valueAlign");
        out.push_back({path, "removed because compare value alignment is not exposed in the current layout"});
      }
    } else if (v == "both_ends" && position != "mb") {
      json::setNestedValue(k, "secondKpiSetting.valueAlign", "follow");
      out.push_back({path, "normalized to follow because both_ends is only exposed when position=mb"});
    }
  }
  return out;
}

// Edits the object in place. An absent labelPosition counts as "mt", so kpiAlignment then stays.
std::vector<Adjustment> NormalizeSingleValueSetting(json::Object* sv) {
  std::vector<Adjustment> out;
  if (sv == nullptr || sv->empty()) return out;
  if (StringAt(*sv, "labelPosition", "mt") == "ml" && sv->contains("kpiAlignment")) {
    sv->erase("kpiAlignment");
    out.push_back({"singleValueSetting.kpiAlignment", "removed because labelPosition=ml does not expose kpiAlignment"});
  }
  return out;
}

// ---- dotted paths ------------------------------------------------------------------

const json::Value* lookup(const json::Object& obj, std::string_view path) {
  // Goes one object down per key. The pointer returned leads into obj, so it must not be used
  // after the member is removed or replaced.
  const json::Object* cur = &obj;
  std::vector<std::string> keys = strutil::splitAll(path, '.');
  for (size_t i = 0; i < keys.size(); ++i) {
    const json::Value* v = cur->find(keys[i]);
    if (v == nullptr) return nullptr;
    if (i + 1 == keys.size()) return v;
    // A value in the middle of the path that is not an object, an array included, ends the search
    // as not found.
    if (!v->isObject()) return nullptr;
    cur = &v->asObject();
  }
  return nullptr;
}

std::string StringAt(const json::Object& obj, std::string_view path, std::string_view fallback) {
  return stringAtOptional(obj, path).value_or(std::string(fallback));
}

// Absent and wrongly typed members both give nullopt; a caller that must tell them apart asks
// lookup first.
std::optional<std::string> stringAtOptional(const json::Object& obj, std::string_view path) {
  const json::Value* v = lookup(obj, path);
  if (v == nullptr || !v->isString()) return std::nullopt;
  return v->asString();
}

// Text is not converted: a maxPerLine of "2" in quotes gives the fallback.
double NumberAt(const json::Object& obj, std::string_view path, double fallback) {
  const json::Value* v = lookup(obj, path);
  if (v == nullptr || !v->isNumber()) return fallback;
  return v->asDouble();
}

}  // namespace tv::theme
