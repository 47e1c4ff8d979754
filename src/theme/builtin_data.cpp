// The built-in theme and design rule, kept as JSON data in the executable.
#include "theme/builtin_data.h"

namespace tv::theme {

// The built-in simple theme ("default_1"): items in their fixed order; the
// items without "value" are exposed by the theme but carry nothing.
const std::string_view kFallbackThemeSettingsJSON = R"json(
[
  {
    "key": "cardTitle",
    "value": {
      "showTitle": true,
      "style": {
        "color": "rgba(52, 61, 80, 1)",
        "fontSize": 16,
        "bold": true,
        "textAlign": "left",
        "italic": false,
        "underline": false
      },
      "titleSetting": {
        "backgroundColor": "#ffffff",
        "showBgImage": false,
        "bgImage": null,
        "showIcon": true,
        "icon": null,
        "height": "48",
        "topStrip": {"enabled": false, "color": "#2E88FF", "height": 4},
        "bottomStrip": {"enabled": false, "color": "#EAF3FB", "height": 1}
      }
    }
  },
  {
    "key": "meta",
    "value": {
      "layoutSetting": {
        "compact": true,
        "layoutType": "waterfall",
        "pageBackgroundColor": "rgba(234, 243, 251, 1)",
        "page": {
          "background": {"image": {"enabled": false}},
          "scrollbar": {"alwaysShow": false}
        },
        "orientation": "vertical",
        "card": {
          "borderRadius": {"enabled": false, "value": 6},
          "boxShadow": {"enabled": false}
        },
        "printView": false,
        "cardMargin": 12
      },
      "filterLayoutSettings": {
        "background": "#ffffff",
        "button": "#2E88FF"
      },
      "layoutHeaderSettings": {
        "enabled": true,
        "bold": true,
        "fontSize": 36,
        "color": "rgba(52, 61, 80, 1)",
        "textAlign": "left",
        "title": "仪表板",
        "height": "120",
        "marginBottom": "20",
        "showIcon": true,
        "showBgImage": true,
        "bgColor": "rgba(234, 243, 251, 1)"
      }
    }
  },
  {
    "key": "mainAxis",
    "value": {"labelColor": "rgba(105, 115, 133, 1)", "labelFontSize": 11, "titleColor": "rgba(105, 115, 133, 1)", "titleFontSize": 12, "showTitle": true, "gridLineColor": "rgba(234, 236, 240, 1)"}
  },
  {
    "key": "mainAxisWithoutTitle",
    "value": {"labelColor": "rgba(105, 115, 133, 1)", "labelFontSize": 11, "titleColor": "rgba(105, 115, 133, 1)", "titleFontSize": 12, "showTitle": false, "gridLineColor": "rgba(234, 236, 240, 1)"}
  },
  {
    "key": "categoryAxis",
    "value": {"labelColor": "rgba(105, 115, 133, 1)", "labelFontSize": 11, "titleColor": "rgba(105, 115, 133, 1)", "titleFontSize": 12, "showTitle": true, "lineColor": "rgba(214, 218, 224, 1)"}
  },
  {
    "key": "categoryAxisWithoutTitle",
    "value": {"labelColor": "rgba(105, 115, 133, 1)", "labelFontSize": 11, "titleColor": "rgba(105, 115, 133, 1)", "titleFontSize": 12, "showTitle": false, "lineColor": "rgba(214, 218, 224, 1)"}
  },
  {
    "key": "baseAxis",
    "value": {"labelColor": "rgba(105, 115, 133, 1)", "labelFontSize": 11, "titleColor": "rgba(105, 115, 133, 1)", "titleFontSize": 12, "showTitle": true, "gridLineColor": "rgba(234, 236, 240, 1)"}
  },
  {
    "key": "secondaryAxis",
    "value": {"labelColor": "rgba(105, 115, 133, 1)", "labelFontSize": 11, "titleColor": "rgba(105, 115, 133, 1)", "titleFontSize": 12, "showTitle": true, "gridLineColor": "rgba(234, 236, 240, 1)"}
  },
  {
    "key": "themeColor",
    "value": {
      "theme": "THEME_SIMPLE",
      "tcId": "THEME_SIMPLE",
      "name": "简约主题",
      "colors": [null, null, null, null, null, null, null, null, null, null, null, null],
      "themeColors": ["#2E88FF", "#14C7C7", "#FFB266", "#6D6DF2", "#49B0F5", "#FFA299", "#B88AE7", "#85CFF5", "#50A9C7", "#A1B0E6", "#48B48F", "#CCB18F"]
    }
  },
  {
    "key": "dataLabels",
    "value": {"fontSize": 11, "color": "rgba(52, 61, 80, 1)", "bold": false, "italic": false, "underline": false, "fontFamily": "default"}
  },
  {
    "key": "pieDataLabels",
    "value": {"fontSize": 11, "color": "rgba(52, 61, 80, 1)", "bold": false, "italic": false, "underline": false, "fontFamily": "default", "connectorColor": "rgba(214, 218, 224, 1)"}
  },
  {
    "key": "metricAdditionalDataLabels",
    "value": {"fontSize": 11, "color": "rgba(105, 115, 133, 1)", "bold": false, "italic": false, "underline": false, "fontFamily": "default"}
  },
  {
    "key": "chartLegend",
    "value": {"fontSize": 12, "color": "rgba(105, 115, 133, 1)", "bold": false, "italic": false, "underline": false, "fontFamily": "default", "position": "top"}
  },
  {
    "key": "waterfallSetting",
    "value": {"increaseColor": "#F5675E", "decreaseColor": "#48B48F", "totalColor": "#2E88FF"}
  },
  {"key": "groupTotal"},
  {"key": "fontSetting"},
  {
    "key": "highmapSetting",
    "value": {"borderColor": "#ffffff", "nullColor": "rgba(234, 236, 240, 1)", "minColor": "#D5E7FF", "maxColor": "#2E88FF"}
  },
  {
    "key": "solidGaugeSetting",
    "value": {"backgroundColor": "rgba(234, 236, 240, 1)", "valueFontSize": 24, "valueColor": "rgba(52, 61, 80, 1)", "labelFontSize": 12, "labelColor": "rgba(105, 115, 133, 1)"}
  },
  {
    "key": "singleValueSetting",
    "value": {
      "alignment": "left",
      "labelPosition": "mt",
      "fontStyle": {"color": "#FFFFFF", "size": 28, "family": "default", "bold": false},
      "labelStyle": {"color": "#FFFFFF", "show": true, "size": 12},
      "compareStyle": {"color": "#FFFFFF", "size": 12},
      "icon": {"show": true, "color": "#FFFFFF"}
    }
  },
  {
    "key": "singleValueCardSetting",
    "value": {
      "showTitle": false,
      "style": {"color": "#FFFFFF", "fontSize": 14, "bold": true, "textAlign": "left", "italic": false, "underline": false},
      "titleSetting": {"backgroundColor": "rgba(97, 114, 130, 1)", "showIcon": false, "height": "40"},
      "backgroundColor": "rgba(97, 114, 130, 1)"
    }
  },
  {
    "key": "progressBarSetting",
    "value": {"trackColor": "rgba(234, 236, 240, 1)", "barColor": "#2E88FF", "labelFontSize": 12, "labelColor": "rgba(52, 61, 80, 1)"}
  },
  {
    "key": "progressPieSetting",
    "value": {"trackColor": "rgba(234, 236, 240, 1)", "barColor": "#2E88FF", "valueFontSize": 20, "valueColor": "rgba(52, 61, 80, 1)"}
  },
  {
    "key": "kpiSetting",
    "value": {
      "mainKpiSetting": {
        "labelPosition": "ml",
        "value": {"color": "#FFFFFF", "size": 28, "family": "default", "bold": false},
        "label": {"color": "#FFFFFF", "show": true, "size": 12}
      },
      "secondKpiSetting": {
        "layout": "classic",
        "position": "mb",
        "labelPosition": "cl",
        "maxPerLine": 1,
        "value": {"color": "#FFFFFF", "size": 14},
        "label": {"color": "#FFFFFF", "size": 12}
      }
    }
  },
  {
    "key": "kpiCardSetting",
    "value": {
      "showTitle": false,
      "style": {"color": "#FFFFFF", "fontSize": 14, "bold": true, "textAlign": "left", "italic": false, "underline": false},
      "titleSetting": {"backgroundColor": "rgba(97, 114, 130, 1)", "showIcon": false, "height": "40"},
      "backgroundColor": "rgba(97, 114, 130, 1)"
    }
  },
  {
    "key": "kpiTrendSetting",
    "value": {"lineColor": "#2E88FF", "areaColor": "rgba(46, 136, 255, 0.16)", "valueFontSize": 24, "valueColor": "rgba(52, 61, 80, 1)"}
  },
  {
    "key": "liquidGaugeSetting",
    "value": {"waveColor": "#2E88FF", "borderColor": "#2E88FF", "valueFontSize": 24, "valueColor": "rgba(52, 61, 80, 1)"}
  },
  {
    "key": "table",
    "value": {
      "headerStyle": {"backgroundColor": "rgba(242, 245, 250, 1)", "color": "rgba(52, 61, 80, 1)", "fontSize": 12, "bold": true},
      "bodyStyle": {"backgroundColor": "#ffffff", "color": "rgba(52, 61, 80, 1)", "fontSize": 12, "stripeColor": "rgba(249, 250, 252, 1)"},
      "borderColor": "rgba(234, 236, 240, 1)"
    }
  },
  {
    "key": "scrollTable",
    "value": {
      "headerStyle": {"backgroundColor": "rgba(242, 245, 250, 1)", "color": "rgba(52, 61, 80, 1)", "fontSize": 12, "bold": true},
      "bodyStyle": {"backgroundColor": "#ffffff", "color": "rgba(52, 61, 80, 1)", "fontSize": 12, "stripeColor": "rgba(249, 250, 252, 1)"}
    }
  },
  {
    "key": "tableGrandTotal",
    "value": {"grandTotalStyle": {"backgroundColor": "rgba(242, 245, 250, 1)", "color": "rgba(52, 61, 80, 1)", "bold": true}}
  },
  {
    "key": "heatMapSetting",
    "value": {"minColor": "#D5E7FF", "maxColor": "#2E88FF", "labelColor": "rgba(52, 61, 80, 1)"}
  },
  {"key": "boxPlotSetting"},
  {"key": "indoorMapSetting"},
  {"key": "lvLayout"},
  {"key": "dumbbellColorSetting"},
  {"key": "summaryStyle"},
  {
    "key": "sankeyLabelSetting",
    "value": {"fontSize": 12, "color": "rgba(52, 61, 80, 1)"}
  },
  {
    "key": "activityGaugeSetting",
    "value": {"trackColor": "rgba(234, 236, 240, 1)", "labelFontSize": 12, "labelColor": "rgba(105, 115, 133, 1)"}
  },
  {
    "key": "cardBackground",
    "value": {
      "backgroundColor": "#FFFFFF",
      "bgSettings": {"showImage": false, "bgImage": null}
    }
  },
  {
    "key": "selectorSetting",
    "value": {"backgroundColor": "#FFFFFF", "titleStyle": {"color": "rgba(52, 61, 80, 1)", "fontSize": 14, "bold": false}}
  },
  {
    "key": "selectorDisplay",
    "value": {"color": "rgba(52, 61, 80, 1)", "borderColor": "rgba(214, 218, 224, 1)", "activeColor": "#2E88FF"}
  },
  {
    "key": "cardGroup",
    "value": {
      "titleStyle": {"color": "rgba(52, 61, 80, 1)", "fontSize": 16, "bold": true},
      "backgroundColor": "#FFFFFF",
      "titleBgImage": {"url": "/tarnwerk-store/images/card-group-title.png", "sourceType": 2, "renderType": 3},
      "bgImage": {"url": "", "sourceType": 2, "renderType": 3}
    }
  },
  {
    "key": "tab",
    "value": {
      "style": {"color": "rgba(105, 115, 133, 1)", "activeColor": "#2E88FF", "fontSize": 14, "backgroundColor": "#FFFFFF"},
      "panelStyle": {"backgroundColor": "#FFFFFF"}
    }
  },
  {
    "key": "areaTitle",
    "value": {
      "color": "rgba(52, 61, 80, 1)",
      "fontSize": 18,
      "bold": true,
      "textAlign": "left",
      "bgImage": {"url": "", "sourceType": 2, "renderType": 3}
    }
  },
  {
    "key": "kpiCardBgTemplateList",
    "value": [
      {"url": "/tarnwerk-store/images/kpi-bg-1.png", "sourceType": 3, "renderType": 3},
      {"url": "/tarnwerk-store/images/kpi-bg-2.png", "sourceType": 3, "renderType": 3},
      {"url": "/tarnwerk-store/images/kpi-bg-3.png", "sourceType": 3, "renderType": 3},
      {"url": "/tarnwerk-store/images/kpi-bg-4.png", "sourceType": 3, "renderType": 3}
    ]
  },
  {
    "key": "singleValueBgTemplateList",
    "value": [
      {"url": "/tarnwerk-store/images/single-value-bg-1.png", "sourceType": 3, "renderType": 3},
      {"url": "/tarnwerk-store/images/single-value-bg-2.png", "sourceType": 3, "renderType": 3},
      {"url": "/tarnwerk-store/images/single-value-bg-3.png", "sourceType": 3, "renderType": 3},
      {"url": "/tarnwerk-store/images/single-value-bg-4.png", "sourceType": 3, "renderType": 3}
    ]
  },
  {"key": "pageBgList"},
  {
    "key": "layoutHeaderBgList",
    "value": [
      {"url": "/tarnwerk-store/images/header-bg-simple.png", "sourceType": 3, "renderType": 3}
    ]
  },
  {"key": "areaTitleBgList"},
  {"key": "singleValueBgList"},
  {"key": "singleValueTitleBgList"},
  {"key": "kpiCardBgList"},
  {"key": "kpiCardTitleBgList"},
  {"key": "cardTitleBgList"},
  {"key": "cardBgList"},
  {
    "key": "iconList",
    "value": [
      {"url": "/tarnwerk-store/images/icon-simple.png", "sourceType": 3, "renderType": 3}
    ]
  },
  {"key": "theme", "value": "LIGHT"}
])json";

// The built-in design rule, applied under every project rule.
const std::string_view kBuiltinDesignRuleJSON = R"json(
{
  "schemaVer": 1,
  "cardDefaults": {
    "title": {
      "showTitle": {
        "default": true,
        "byChartType": {
          "SINGLE_VALUE": false,
          "KPI_CARD": false
        }
      },
      "style": {
        "textAlign": "left"
      }
    }
  },
  "componentDefaults": {
    "SINGLE_VALUE": {
      "singleValueSetting": {
        "alignment": "center",
        "kpiAlignment": "center",
        "labelPosition": "mt",
        "fontStyle": {"size": 32, "family": "DIN", "bold": true},
        "labelStyle": {"show": true, "size": 14},
        "icon": {"show": false}
      }
    },
    "KPI_CARD": {
      "mainKpiSetting": {
        "labelPosition": "mt",
        "alignment": "left",
        "value": {"size": 32, "family": "DIN", "bold": true},
        "label": {"show": true, "size": 14}
      },
      "secondKpiSetting": {
        "layout": "classic",
        "position": "mb",
        "mainCompareAlignment": "left",
        "maxPerLine": 1,
        "valueAlign": "both_ends",
        "showDividingLine": false
      }
    }
  }
})json";

}  // namespace tv::theme
