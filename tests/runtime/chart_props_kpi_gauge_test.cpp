// Single figures, KPIs, progress charts and gauges through the runner:
// the server keys that setSingleValueSetting, setKPISetting and the progress
// and gauge methods store (presets, icons with their defaults, flat text
// styles, position codes, interval colours, precision specifiers), and each
// refusal by its message.
#include <gtest/gtest.h>

#include <string>

#include "runtime/chart_property_cases.h"

namespace tv::runtime {
namespace {

using testing::ChartPropCase;
using testing::runChartPropCases;

// Opens the text of each refusal in these tables and names the card that reports it. The trailing
// space belongs to the message, so p + "setKPISetting()" gives "[card:c] setKPISetting()". The
// cases on an attached card here expect no messages, so one tag is enough. The unnamed namespace
// gives the constant internal linkage, so another test source can define its own p without a clash
// at link time.
const std::string p = "[card:c] ";

// Values are applied in a fixed order, not in the order of the script's keys: layout, then main,
// then compare, and inside layout the preset before the alignment. So {alignment: 'right', preset:
// 'style3'} still ends with alignment right, and a compare.maxPerLine of 3 written ahead of a
// style1 preset still ends as 3. A preset applied last could overwrite such explicit values. A
// second preset is merged over the first: going from style3 to classic changes maxPerLine from 9
// to 1 and position from mr to mb.
TEST(KPIProperties, StoredShapesAndRefusals) {
  // Messages append a dotted path through the script's argument, so .layout.divider.show names the
  // script field and not the stored key showDividingLine. Main labels take the position codes mt
  // and ml and compare labels take ct and cl, which is why 'ct' fails under main and 'mt' under
  // compare. Label alignment is stored as alignment for main but as kpiAlignment for compare,
  // because alignment in secondKpiSetting already holds the layout's own value.
  const std::string kpi = p + "setKPISetting()";
  // A refused icon field leaves stored values alone: primary '#f00' survives its empty sibling
  // secondary, and the later colors: 2 and icon: 'x' do not remove it. A valid colors object
  // replaces the earlier one whole, so '#111' and the null tertiary vanish once just secondary
  // '#222' is given, while size 30 from the first call stays. The numbers tried sit just below
  // their ranges: size 8 against a minimum of 9, margin 3 against 4. A null size is refused as
  // well.
  const std::string icon = kpi + ".main.icon";
  // An entry holds a case name, the script that makes the chart, the calls chained onto it, the
  // path to look up, the JSON expected there and the refusals, if there are some. Expected keys
  // are written in sorted order. Within one object an unknown field is listed before the known
  // ones. In iconShowMap just the false entries are stored, so {'0': false, '1': true} becomes
  // {"0":false}. A later map replaces the earlier one and loses its bad entries singly: keys a and
  // '2' each add the same message, and '3' remains.
  runChartPropCases({
      {"a preset with an alignment after it", "card(ChartType.KPI_CARD)",
       ".setKPISetting({layout: {alignment: 'right', preset: 'style3'}})", "props",
       R"({"mainKpiSetting":{"alignment":"left","labelPosition":"mt"},)"
       R"("secondKpiSetting":{"alignment":"right","arrangement":"follow","kpiAlignment":"left","labelPosition":"ct",)"
       R"("layout":"style3","mainCompareAlignment":"center","maxPerLine":9,"position":"mr"}})"},
      {"a later preset keeps what it does not name", "card(ChartType.KPI_CARD)",
       ".setKPISetting({layout: {preset: 'style3'}}).setKPISetting({layout: {preset: 'classic'}})", "props",
       R"({"mainKpiSetting":{"alignment":"left","labelPosition":"ml","valueAlign":"follow"},)"
       R"("secondKpiSetting":{"alignment":"center","arrangement":"follow","kpiAlignment":"left","labelPosition":"cl",)"
       R"("layout":"classic","mainCompareAlignment":"center","maxPerLine":1,"position":"mb","valueAlign":"follow"}})"},
      {"layout, main and compare in this order", "card(ChartType.KPI_CARD)",
       ".setKPISetting({compare: {maxPerLine: 3}, layout: {preset: 'style1', divider: {show: false, color: null}}})",
       "props.secondKpiSetting",
       R"({"alignment":"center","dividingLineColor":null,"labelPosition":"cl","layout":"style1",)"
       R"("mainCompareAlignment":"center","maxPerLine":3,"position":"fb","showDividingLine":false})"},
      {"layout checks", "card(ChartType.KPI_CARD)",
       ".setKPISetting({layout: {preset: 'style9', alignment: 'top', divider: {show: 1, color: ' ', w: 1}, x: 1}})\n"
       ".setKPISetting({layout: 3, main: [], compare: null, other: 1})",
       "props", R"({"secondKpiSetting":{}})",
       {kpi + ".layout does not support field \"x\"; it takes: preset, alignment, divider.",
        kpi + ".layout.preset must be classic, style1, style2, style3, style4, style5, or style6.",
        kpi + ".layout.alignment must be left, center, or right.",
        kpi + ".layout.divider does not support field \"w\"; it takes: show, color.", kpi + ".layout.divider.show must be boolean.",
        kpi + ".layout.divider.color must be a non-empty string or null.",
        kpi + " does not support field \"other\"; it takes: layout, main, compare.", kpi + ".layout must be an object.",
        kpi + ".main must be an object.", kpi + ".compare must be an object."}},
      {"a new card's icon is completed", "card(ChartType.KPI_CARD)", ".setKPISetting({main: {icon: {show: true}}})",
       "props.mainKpiSetting.icon",
       R"({"groupId":"default_line","iconId":"bar_chart","margin":10,"position":"left","show":true,"size":24})"},
      {"icon checks", "card(ChartType.KPI_CARD)",
       ".setKPISetting({main: {icon: {show: 'y', groupId: ' ', iconId: 3, colors: {primary: '#f00', secondary: '',\n"
       "  x: 1}, size: null, position: 'right', alignment: 'middle', margin: 3, foo: 1}}})\n"
       ".setKPISetting({main: {icon: {size: 8, colors: 2}}}).setKPISetting({main: {icon: 'x'}})",
       "props.mainKpiSetting.icon", R"({"colors":{"primary":"#f00"}})",
       {icon + " does not support field \"foo\"; it takes: show, groupId, iconId, colors, size, position, alignment, "
        "margin.", icon + ".show must be boolean.",
        icon + ".groupId must be a non-empty string.", icon + ".iconId must be a non-empty string.",
        icon + ".colors does not support field \"x\"; it takes: primary, secondary, tertiary.", icon + ".colors.secondary must be a non-empty string or null.",
        icon + ".size must be an integer between 9 and 1638.", icon + ".position must be tagLeft, left, or top.",
        icon + ".alignment must be left, center, right, top, or bottom.",
        icon + ".margin must be an integer between 4 and 999.", icon + ".colors must be an object.",
        icon + ".size must be an integer between 9 and 1638.", icon + " must be an object."}},
      {"icon colours replaced whole", "card(ChartType.KPI_CARD)",
       ".setKPISetting({main: {icon: {colors: {primary: '#111', tertiary: null}, size: 30}}})\n"
       ".setKPISetting({main: {icon: {colors: {secondary: '#222'}, show: false}}})",
       "props.mainKpiSetting.icon", R"({"colors":{"secondary":"#222"},"show":false,"size":30})"},
      {"main label and value", "card(ChartType.KPI_CARD)",
       ".setKPISetting({main: {value: {fontFamily: 'A', fontSize: 1638, strikeThrough: true},\n"
       "  label: {show: true, style: {color: '#333', fontSize: 10}, position: 'ml', alignment: 'center',\n"
       "  valueAlign: 'both_ends', maxWidth: 100, valueMargin: 8}}})",
       "props.mainKpiSetting",
       R"({"alignment":"center","label":{"color":"#333","show":true,"size":10},"labelMaxWidth":100,)"
       R"("labelPosition":"ml","labelValueMargin":8,"value":{"family":"A","size":1638,"strikeThrough":true},)"
       R"("valueAlign":"both_ends"})"},
      {"main checks", "card(ChartType.KPI_CARD)",
       ".setKPISetting({main: {value: {fontSize: null}, label: {position: 'ct', valueAlign: 'left', maxWidth: -1,\n"
       "  valueMargin: 3}, x: 1}})",
       "props.mainKpiSetting", "{}",
       {kpi + ".main does not support field \"x\"; it takes: value, label, icon.", kpi + ".main.value.fontSize must be between 9 and 1638.",
        kpi + ".main.label.position must be mt or ml.",
        kpi + ".main.label.valueAlign must be follow, right, or both_ends.",
        kpi + ".main.label.maxWidth must be an integer between 0 and 999.",
        kpi + ".main.label.valueMargin must be an integer between 4 and 100."}},
      {"compare figures", "card(ChartType.KPI_CARD)",
       ".setKPISetting({compare: {value: {bold: true}, label: {position: 'ct', alignment: 'right'},\n"
       "  iconStyle: 'positiveGreenStyle1', iconShowMap: {'0': false, '1': true}}})",
       "props.secondKpiSetting",
       R"({"iconShowMap":{"0":false},"iconStyle":"positiveGreenStyle1","kpiAlignment":"right","labelPosition":"ct",)"
       R"("value":{"bold":true}})"},
      {"compare checks", "card(ChartType.KPI_CARD)",
       ".setKPISetting({compare: {iconShowMap: {'0': false}}})\n"
       ".setKPISetting({compare: {label: {show: true, position: 'mt'}, maxPerLine: 0, iconStyle: 'red',\n"
       "  iconShowMap: {a: false, '2': 'no', '3': false}}}).setKPISetting({compare: {iconShowMap: []}})",
       "props.secondKpiSetting", R"({"iconShowMap":{"3":false}})",
       {kpi + ".compare.label does not support field \"show\"; it takes: style, position, alignment, valueAlign, maxWidth, valueMargin.", kpi + ".compare.label.position must be ct or cl.",
        kpi + ".compare.maxPerLine must be a positive integer.",
        kpi + ".compare.iconStyle must be positiveRed, positiveGreen, positiveRedStyle1, positiveGreenStyle1, or "
              "displayNull.",
        kpi + ".compare.iconShowMap values must be boolean and keys must be non-negative integer indexes.",
        kpi + ".compare.iconShowMap values must be boolean and keys must be non-negative integer indexes.",
        kpi + ".compare.iconShowMap must be an object keyed by compare metric index."}},
      {"edits store only the icon patch", "attached()", ".setKPISetting({main: {icon: {show: true}}})",
       "_props.mainKpiSetting", R"({"icon":{"show":true}})"},
  });
}

// On a new card, show: true fills in the icon fields the script left out, such as groupId, iconId,
// margin and position, but not over given ones: size: null stays null and alignment 'top' is kept.
// Without show: true nothing is filled in, so {iconId: 'pie'} is stored alone. An attached card
// stores just the patch even with show: true, because defaults written there could replace icon
// values the existing card already has.
TEST(SingleValueProperties, StoredShapesAndRefusals) {
  // Font and icon sizes may be null here, while setKPISetting refuses null for both, and the
  // wording differs to match: "must be null or between 9 and 1638" against "must be between 9 and
  // 1638". A message copied from the KPI cases would therefore not fit. The failing values lie one
  // step outside their ranges: size 8 below 9, and maxWidth 1000 above 999.
  const std::string sv = p + "setSingleValueSetting()";
  // Two alignments live side by side in one object: the outer one is stored as alignment and the
  // label's as kpiAlignment, so center and right in the first case do not collide. The label's
  // show flag goes into labelStyle together with its style, where fontSize becomes size. When all
  // fields of a call are refused, no empty label, value or icon object is left behind: the checks
  // end with {} and the following null call does not change that.
  runChartPropCases({
      {"value, label and alignment", "card(ChartType.SINGLE_VALUE)",
       ".setSingleValueSetting({alignment: 'center', value: {fontSize: null, fontFamily: 'A'},\n"
       "  label: {show: false, style: {color: '#333', fontSize: null}, position: 'ml', alignment: 'right',\n"
       "  maxWidth: 50}})",
       "props.singleValueSetting",
       R"({"alignment":"center","fontStyle":{"family":"A","size":null},"kpiAlignment":"right","labelMaxWidth":50,)"
       R"("labelPosition":"ml","labelStyle":{"color":"#333","show":false,"size":null}})"},
      {"a single value's icon has no default size", "card(ChartType.SINGLE_VALUE)",
       ".setSingleValueSetting({icon: {show: true, size: null, alignment: 'top'}})", "props.singleValueSetting.icon",
       R"({"alignment":"top","groupId":"default_line","iconId":"bar_chart","margin":10,"position":"left",)"
       R"("show":true,"size":null})"},
      {"an icon not switched on is not completed", "card(ChartType.SINGLE_VALUE)",
       ".setSingleValueSetting({icon: {iconId: 'pie'}})", "props.singleValueSetting", R"({"icon":{"iconId":"pie"}})"},
      {"checks", "card(ChartType.SINGLE_VALUE)",
       ".setSingleValueSetting({alignment: 'top', value: 3, label: {position: 'mt2', maxWidth: 1000, x: 1,\n"
       "  style: {fontSize: 8}}, icon: {size: 8}, y: 1}).setSingleValueSetting(null)",
       "props.singleValueSetting", "{}",
       {sv + " does not support field \"y\"; it takes: alignment, value, label, icon.", sv + ".alignment must be left, center, or right.",
        sv + ".value must be an object.", sv + ".label does not support field \"x\"; it takes: show, style, position, alignment, maxWidth.",
        sv + ".label.style.fontSize must be null or between 9 and 1638.", sv + ".label.position must be mt or ml.",
        sv + ".label.maxWidth must be an integer between 0 and 999.",
        sv + ".icon.size must be null or an integer between 9 and 1638.", sv + " requires an object."}},
      {"edits store only the icon patch", "attached()", ".setSingleValueSetting({icon: {show: true}})",
       "_props.singleValueSetting", R"({"icon":{"show":true}})"},
  });
}

// Giving intervals sets colorMode to interval even if the same call asks for gradient; startColor
// is stored all the same. The number in an item's key is its index in the script, not in the
// stored list: with items 0 to 3 refused, the last one is stored as tarnvue_interval_4. A missing
// type means interval and stores [min, max], more_than stores [min] and less_than stores [max]. An
// unknown field such as w is reported but its item is kept. An empty array is refused and leaves
// the earlier intervals in place.
TEST(ProgressAndGaugeProperties, StoredShapesAndRefusals) {
  // Written without parentheses because the nested paths have none, as in
  // setProgressBarSetting.main.format; the one message about the method's own argument adds "()"
  // where it is used. Putting them into the constant would break the nested messages. Interval
  // bounds on a bar run from -100 to 100, and each bound is checked by itself, so min 101 with max
  // 102 gives two refusals. A height of 65 fails because the range ends at 64.
  const std::string bar = p + "setProgressBarSetting";
  // On a pie, main.name also fills percentName and switches showMainLabelName on, so one 'N'
  // yields three keys. On a bar, an explicit percentName 'Rate' and showName: false are what end
  // up stored beside the name 'Done'. The same script field can have a different stored key for
  // each chart type: colors.background becomes background on a bar, bgColor on a pie and
  // backgroundBandColor on a solid gauge.
  const std::string pie = p + "setProgressPieSetting";
  // The solid gauge's messages use both forms: colors and display follow "()", while secondary
  // follows the bare method name, so each message below adds the parentheses itself. Interval
  // bounds start at 0 and may pass 100: 0 to 100000 is stored, and an item with min -5 is dropped.
  // No colorMode is stored with them, and colors.mode is refused as unknown. The start angle runs
  // from -120 to 0 and the end angle from 0 to 120, so 10 and -1 both fail.
  const std::string solid = p + "setSolidGaugeSetting";
  // The parentheses are part of this constant because each activity gauge message has them, nested
  // paths included. The stored names need care: labels.valueFont fills the labelFont keys, whereas
  // labels.text fills the mainLabel keys. The value font may have a null size, but a number must
  // lie between 12 and 72, so 11 is refused there and 10 is refused for the text. A count of 26
  // fails against the range 1 to 25.
  const std::string activity = p + "setActivityGaugeSetting()";
  // Position words are stored as numbers: on a bar's main value inner is 5 and outer is 6, and
  // outer also sets the name position to 1 although the script asks for left. A precision of n
  // becomes a percent specifier, so 1 gives ".1%" and 0 gives ".0%". On the activity gauge show:
  // false clears showCategory and showSeries, yet showPercentage: true in the same call still
  // stores showNumber as true. The liquid gauge refuses even an empty colors object, because the
  // field itself is unknown to it.
  runChartPropCases({
      {"a value outside moves the name to the top", "card(ChartType.PROGRESS_BAR)",
       ".setProgressBarSetting({main: {valuePosition: 'outer', namePosition: 'left'}})", "props.progressBarSetting",
       R"({"mainLabelPosition":1,"mainLabelValuePosition":6,"showMainLabelName":true})"},
      {"intervals switch the colour mode", "card(ChartType.PROGRESS_BAR)",
       ".setProgressBarSetting({colors: {mode: 'gradient', startColor: '#000', background: null,\n"
       "  intervals: [{color: '#f00', min: 0, max: 50}, {type: 'more_than', min: 50, color: '#0f0'},\n"
       "  {type: 'less_than', max: -10, color: '#00f'}]}})",
       "props.progressBarSetting",
       R"({"background":null,"colorMode":"interval","intervalColors":[)"
       R"({"color":"#f00","interval":[0,50],"key":"tarnvue_interval_0","type":"interval"},)"
       R"({"color":"#0f0","interval":[50],"key":"tarnvue_interval_1","type":"more_than"},)"
       R"({"color":"#00f","interval":[-10],"key":"tarnvue_interval_2","type":"less_than"}],"startColor":"#000"})"},
      {"interval checks keep the other items' indices", "card(ChartType.PROGRESS_BAR)",
       ".setProgressBarSetting({colors: {intervals: [{color: '#f00', min: 101, max: 102}, 3,\n"
       "  {type: 'between', color: ''}, {min: 5, max: 1, color: '#1'}, {min: 1, max: 2, color: '#2', w: 0}]}})\n"
       ".setProgressBarSetting({colors: {intervals: []}})",
       "props.progressBarSetting",
       R"({"colorMode":"interval","intervalColors":[)"
       R"({"color":"#2","interval":[1,2],"key":"tarnvue_interval_4","type":"interval"}]})",
       {bar + ".colors.intervals[0].min must be an integer between -100 and 100.",
        bar + ".colors.intervals[0].max must be an integer between -100 and 100.",
        bar + ".colors.intervals[1] must be an object.",
        bar + ".colors.intervals[2].type must be interval, more_than, or less_than.",
        bar + ".colors.intervals[2].color must be a non-empty string.",
        bar + ".colors.intervals[3].min must be less than or equal to max.",
        bar + ".colors.intervals[4] does not support field \"w\"; it takes: type, min, max, color.",
        bar + ".colors.intervals must be a non-empty array."}},
      {"main and secondary of a bar", "card(ChartType.PROGRESS_BAR)",
       ".setProgressBarSetting({main: {format: 'current', precision: 1, value: {fontSize: 12, bold: true},\n"
       "  nameStyle: {color: '#111'}, outline: true, showName: false, name: 'Done', valuePosition: 'inner'},\n"
       "  secondary: {showPercent: true, precision: 2, text: {fontFamily: 'B'}, position: 'bottom',\n"
       "  alignment: 'left', percentName: 'Rate'}, display: {mode: 'custom', height: 8, borderRadius: 4}})",
       "props.progressBarSetting",
       R"({"borderRadius":4,"displayMode":"custom","height":8,"labelPosition":2,"mainBold":true,"mainFontSize":12,)"
       R"("mainLabel":"current","mainLabelColor":"#111","mainLabelName":"Done","mainLabelValuePosition":5,)"
       R"("mainLabelValueTextOutline":true,"mainSpecifier":".1%","otherFontFamily":"B","otherLabelAlign":"left",)"
       R"("percentName":"Rate","secondarySpecifier":".2%","showMainLabelName":false,"showPercent":true})"},
      {"bar checks", "card(ChartType.PROGRESS_BAR)",
       ".setProgressBarSetting({main: {format: 'x', precision: 3, valuePosition: 'left', name: 1,\n"
       "  value: {strikeThrough: true}}, secondary: {alignment: 'right', position: 'left', showTarget: 1},\n"
       "  display: {height: 65, showTicks: true}, colors: {mode: 'x', endColor: ''}, foo: 1})",
       "props.progressBarSetting", "{}",
       {bar + "() does not support field \"foo\"; it takes: colors, main, secondary, display.", bar + ".colors.mode must be interval or gradient.",
        bar + ".colors.endColor must be a non-empty string or null.", bar + ".main.format must be percent or current.",
        bar + ".main.precision must be an integer between 0 and 2.",
        bar + ".main.value does not support field \"strikeThrough\"; it takes: fontFamily, fontSize, color, bold, italic, underline.",
        bar + ".main.valuePosition must be one of inner, right, outer.", bar + ".main.name must be a string.",
        bar + ".secondary.showTarget must be boolean.", bar + ".secondary.position must be one of top, bottom.",
        bar + ".secondary.alignment must be left or center.",
        bar + ".display does not support field \"showTicks\"; it takes: mode, height, borderRadius.",
        bar + ".display.height must be an integer between 1 and 64."}},
      {"a pie has no main positions and no secondary alignment", "card(ChartType.PROGRESS_PIE)",
       ".setProgressPieSetting({main: {valuePosition: 'outer', name: 'N'}, secondary: {alignment: 'left',\n"
       "  position: 'inner'}, display: {showTicks: true, wide: true, startAngle: 90, height: 3},\n"
       "  colors: {background: '#eee'}})",
       "props.progressPieSetting",
       R"({"bgColor":"#eee","labelPosition":5,"mainLabelName":"N","percentName":"N","showFatProgress":true,)"
       R"("showMainLabelName":true,"showTicks":true,"startAngle":90})",
       {pie + ".main.valuePosition must be one of .",
        pie + ".secondary.alignment is not supported for this chart type.",
        pie + ".display does not support field \"height\"; it takes: showTicks, wide, startAngle."}},
      {"solid gauge", "card(ChartType.SOLID_GAUGE)",
       ".setSolidGaugeSetting({main: {name: 'N'}, display: {startAngle: -120, endAngle: 120, max: null},\n"
       "  colors: {background: '#eee', targetLine: null, intervals: [{min: 0, max: 100000, color: '#1'},\n"
       "  {min: -5, max: 3, color: '#2'}]}, secondary: {position: 'inner'}})",
       "props.solidGaugeSetting",
       R"({"backgroundBandColor":"#eee","endAngle":120,"intervalColors":[)"
       R"({"color":"#1","interval":[0,100000],"key":"tarnvue_interval_0","type":"interval"}],)"
       R"("mainLabelName":"N","max":null,"startAngle":-120,"targetLineColor":null})",
       {solid + "().colors.intervals[1].min must be an integer greater than or equal to 0.",
        solid + ".secondary.position must be one of top, bottom, left, right."}},
      {"solid gauge checks", "card(ChartType.SOLID_GAUGE)",
       ".setSolidGaugeSetting({display: {startAngle: 10, endAngle: -1, max: 'x', mode: 1},\n"
       "  colors: {mode: 'interval', targetLine: 3}, outerColor: 'x'})",
       "props.solidGaugeSetting", "{}",
       {solid + "() does not support field \"outerColor\"; it takes: colors, display, main, secondary.",
        solid + "().colors does not support field \"mode\"; it takes: intervals, background, targetLine.",
        solid + "().colors.targetLine must be a non-empty string or null.",
        solid + "().display does not support field \"mode\"; it takes: startAngle, endAngle, max.",
        solid + "().display.startAngle must be an integer between -120 and 0.",
        solid + "().display.endAngle must be an integer between 0 and 120.",
        solid + "().display.max must be null or a finite number."}},
      {"liquid gauge", "card(ChartType.LIQUID_GAUGE)",
       ".setLiquidGaugeSetting({outerColor: '#abc', secondary: {position: 'inner', showCurrent: false},\n"
       "  main: {name: 'L', nameStyle: {fontSize: 20}}, colors: {}})",
       "props.liquidGaugeSetting",
       R"({"bandedColor":"#abc","labelPosition":5,"mainLabelFontSize":20,"mainLabelName":"L","percentName":"L",)"
       R"("showCurrent":false})",
       {p + "setLiquidGaugeSetting() does not support field \"colors\"; it takes: outerColor, main, secondary."}},
      {"activity gauge labels", "card(ChartType.ACTIVITY_GAUGE)",
       ".setActivityGaugeSetting({background: null, labels: {showPercentage: true, show: false, precision: 0,\n"
       "  count: 5, valueFont: {fontFamily: 'A', fontSize: null}, text: {fontSize: 12, underline: true}}})",
       "props.activityGaugeSetting",
       R"({"bgColor":null,"labelCount":5,"labelFontFamily":"A","labelFontSize":null,"mainLabelFontSize":12,)"
       R"("mainLabelUnderline":true,"showCategory":false,"showNumber":true,"showSeries":false,"specifier":".0%"})"},
      {"activity gauge checks", "card(ChartType.ACTIVITY_GAUGE)",
       ".setActivityGaugeSetting({background: '', labels: {count: 26, valueFont: {fontSize: 11, fontFamily: '',\n"
       "  w: 1}, text: {fontSize: 10}, showSeries: 'y'}}).setActivityGaugeSetting({labels: 1})",
       "props.activityGaugeSetting", "{}",
       {activity + ".background must be a non-empty string or null.",
        activity + ".labels.showSeries must be boolean.",
        activity + ".labels.count must be an integer between 1 and 25.",
        activity + ".labels.valueFont does not support field \"w\"; it takes: fontFamily, fontSize.",
        activity + ".labels.valueFont.fontFamily must be a non-empty string.",
        activity + ".labels.valueFont.fontSize must be a finite number between 12 and 72.",
        activity + ".labels.text.fontSize must be between 12 and 72.", activity + ".labels must be an object."}},
  });
}

}  // namespace
}  // namespace tv::runtime
