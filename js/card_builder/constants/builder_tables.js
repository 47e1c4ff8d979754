// Constant tables of the card, text/image, custom-chart, DuPont, selector
// and page builders, the number-format helpers and the zone
// specifications of the chart types. They are published with the other
// constant tables; the builders that read them come in their own files.

  var CardType = {
    CHART: 0, TEXT: 1, IFRAME: 2, DRILL: 3, PICTURE: 4, PARAMETER: 5, SELECTOR: 6, LAYOUT: 9
  };
  var ImageSourceType = { OUTSIDE_LINK: 1, LOCAL_IMAGE: 2 };
  var ImageRenderType = { RATIO: 1, STRETCH: 2, FIT_TO_CONTENT: 3 };
  var CustomChartSubType = _selfTable(['SDK', 'ECHARTS_LITE', 'PLUGIN_LITE']);
  var DuPontKpiLayout = { TILE: 'tile', COMPACT: 'compact' };
  var DuPontOperation = { NONE: 'none', ADD: '+', SUBTRACT: '-', MULTIPLY: '×', DIVIDE: '÷' };

  // Selector builder tables.
  var SelectorType = _selfTable(['DS_ELEMENTS', 'TEXT_MATCH', 'DS_INTERVAL', 'CALENDAR', 'TIME_MACRO',
    'PARAMETER', 'TREE', 'LAYER_TREE', 'COMBINATION']);
  var SelectorDisplay = {
    SEARCH_LIST: 'SearchList', SEARCH_BOX: 'SearchBox', CHECKBOX: 'CheckBox', RADIO: 'Radio',
    BUTTON_GROUP: 'ButtonGroup'
  };
  var SelectorDefaultType = _selfTable(['FIRST_PICK', 'FIXED_VALUE', 'ALL']);
  var TreeSelectorDisplay = { SEARCH_BOX: 'SearchBox', FLAT: 'flat' };
  var CombinationSelectorDisplay = _selfTable(['DEFAULT', 'STANDARD']);

  // Page builder tables.
  var PageLayoutType = { WATERFALL: 'waterfall', RESPONSIVE: 'responsive', FLOW: 'flow' };
  var FilterPanelLayoutType = { GRID: 'grid', PARAGRAPH: 'paragraph' };
  var FilterPanelSpacing = { SMALL: 'small', MIDDLE: 'middle', LARGE: 'large' };
  var FilterPanelControlStyle = { BORDERLESS: 'borderless', OUTLINED: 'outlined', FILLED: 'filled' };
  var ExportViewMode = { MULTI_PAGE: 'multiPage', SINGLE_PAGE: 'singlePage' };
  var ExportOrientation = { VERTICAL: 'vertical', HORIZONTAL: 'horizontal' };
  var CardToolbarDisplayState = _selfTable(['DEFAULT', 'HIDDEN']);
  var CardToolbarHiddenState = _selfTable(['ALL', 'PARTIAL']);
  var CardToolbarMenu = {
    ANCHOR: 'anchor', DATA_EXPLAIN: 'data_explain', LINK: 'cardLink', FILTER: 'filter', DRILL: 'drill',
    JUMP: 'jump', MAGNIFY: 'magnify', INTRO: 'intro', TO_GRID: 'to_grid', INSIGHT_REFRESH: 'insight_refresh'
  };
  var TabLabelStyle = { UNDERLINE: 'underline', CARD: 'card', CAPSULE: 'capsule', TRAPEZOID: 'trapezoid' };
  var TabAlignment = { LEFT: 'left', CENTER: 'center', RIGHT: 'right' };
  var TabSizeType = _selfTable(['FLEX', 'MAX_CONTENT']);
  var TabTitlePosition = _selfTable(['TOP', 'LEFT']);
  var LayoutMarginType = { NONE: 'none', SPACE: 'space', DIVIDE: 'divide' };
  var SelectorGroupDisplayMode = { TILED: 'tiled', DROPDOWN: 'dropdown' };

  // Number-format objects for the numberFormat key of a field.
  var NumberFormat = {
    number: function (decimals, thousands) {
      return {
        formatType: 'NUMBER', decimalPlaces: decimals === undefined ? 0 : decimals,
        useThousandsSeparator: thousands !== false, prefixUnit: null, showPrefixUnit: false,
        prefix: '', suffix: ''
      };
    },
    currency: function (symbol, decimals) {
      return {
        formatType: 'CURRENCY', decimalPlaces: decimals === undefined ? 2 : decimals,
        useThousandsSeparator: true, prefix: symbol === undefined ? '¥' : symbol, prefixUnit: null,
        showPrefixUnit: false, suffix: ''
      };
    },
    percentage: function (decimals, divideBy) {
      return {
        formatType: 'PERCENTAGE', decimalPlaces: decimals === undefined ? 1 : decimals,
        useThousandsSeparator: false, divideDataBy: divideBy === undefined ? 1 : divideBy,
        prefix: '', suffix: ''
      };
    },
    auto: function (unit) {
      return {
        formatType: 'NUMBER', decimalPlaces: 2, useThousandsSeparator: true,
        prefixUnit: unit === undefined ? 'auto' : unit, showPrefixUnit: true, prefix: '', suffix: ''
      };
    },
    custom: function (opts) {
      return opts;
    }
  };

  // Zone specifications: the zones of each chart type in order, each
  // {zoneId, maxCount (-1: no limit), required}. Chart types without an
  // entry have no specification.
  var ZONE_SPECS = (function () {
    function zones(list) {
      var out = [];
      for (var i = 0; i < list.length; i++) {
        out.push({ zoneId: list[i][0], maxCount: list[i][1], required: list[i][2] === true });
      }
      return out;
    }
    var R = true;
    var families = {
      basic: [['metric', 1, R], ['row', -1], ['colorBy', 1], ['tooltip', -1], ['filters', -1],
        ['sorting', -1], ['split', 1]],
      multiMetric: [['metric', -1, R], ['row', -1], ['column', 1], ['colorBy', 1], ['tooltip', -1],
        ['filters', -1], ['sorting', -1], ['split', 1]],
      combination: [['metric', -1, R], ['metricAdditional', -1], ['row', 1], ['column', 1], ['colorBy', 1],
        ['tooltip', -1], ['filters', -1], ['sorting', -1], ['split', 1]]
    };
    var rows = [
      [['BASIC_COLUMN', 'BASIC_BAR', 'BASIC_LINE', 'TREE_MAP', 'CALENDAR_VIEW'], families.basic],
      [['GROUPED_COLUMN', 'STACKED_COLUMN', 'STACKED_SPLIT_COLUMN', 'PERCENT_STACKED_COLUMN', 'WATERFALL_COLUMN',
        'GROUPED_BAR', 'STACKED_BAR', 'PERCENT_STACKED_BAR', 'STACKED_SPLIT_BAR', 'MULTI_LINE', 'STACKED_AREA',
        'PERCENT_STACKED_AREA', 'BUTTERFLY', 'DUMBBELL_PLOT', 'CI_LINE'], families.multiMetric],
      [['GROUPED_COLUMN_WITH_LINE', 'STACKED_COLUMN_WITH_LINE', 'PERCENT_COLUMN_WITH_LINE',
        'GROUPED_COLUMN_WITH_SYMBOL', 'STACKED_COLUMN_WITH_SYMBOL', 'PERCENT_COLUMN_WITH_SYMBOL'],
        families.combination],
      [['PIE'], [['metric', 20, R], ['row', 1], ['colorBy', 1], ['tooltip', -1], ['filters', -1],
        ['sorting', -1], ['split', 1]]],
      [['RISING_SUN'], [['metric', -1, R], ['row', 3], ['colorBy', 1], ['tooltip', -1], ['filters', -1],
        ['sorting', -1]]],
      [['BASIC_SCATTER_PLOT', 'FOUR_QUADRANTS_SCATTER_PLOT'], [['metric', 2, R], ['row', 1], ['colorBy', 1],
        ['sizeBy', 1], ['tooltip', -1], ['filters', -1], ['sorting', -1]]],
      [['BASIC_BUBBLE'], [['metric', 3, R], ['row', 1], ['colorBy', 1], ['sizeBy', 1], ['tooltip', -1],
        ['filters', -1]]],
      [['PIVOT_TABLE'], [['row', -1], ['column', -1], ['metric', 124], ['filters', -1], ['sorting', -1]]],
      [['SCROLL_TABLE'], [['row', -1], ['metric', -1], ['filters', -1], ['sorting', -1]]],
      [['DETAIL_TABLE'], [['metric', -1, R], ['filters', -1], ['sorting', -1]]],
      [['LAYER_TREE_TABLE', 'DATA_GRID'], [['row', -1], ['metric', 124], ['filters', -1], ['sorting', -1]]],
      [['GROUPED_TABLE'], [['row', 64], ['column', -1], ['metric', -1], ['filters', -1], ['sorting', -1]]],
      [['KPI_CARD'], [['metric', 1, R], ['compare', -1], ['filters', -1]]],
      [['KPI_TREND'], [['metric', 1, R], ['row', 1, R], ['compare', -1], ['filters', -1]]],
      [['SINGLE_VALUE', 'ACTIVITY_GAUGE'], [['metric', 1, R], ['filters', -1]]],
      [['SOLID_GAUGE', 'PROGRESS_PIE', 'LIQUID_GAUGE'], [['metric', 2, R], ['filters', -1]]],
      [['PROGRESS_BAR'], [['metric', -1, R], ['row', 1], ['filters', -1]]],
      [['FUNNEL'], [['metric', -1, R], ['row', 1], ['filters', -1], ['sorting', -1]]],
      [['HORIZONTAL_FUNNEL'], [['metric', -1, R], ['row', 1, R], ['filters', -1], ['sorting', -1]]],
      [['BASIC_MAP', 'WORLD_MAP'], [['row', 1, R], ['metric', 1], ['colorBy', 1], ['filters', -1],
        ['sorting', -1]]],
      [['POINT_MAP'], [['row', 1, R], ['metric', 20], ['filters', -1], ['sorting', -1]]],
      [['BUBBLE_MAP'], [['row', 1, R], ['metric', -1], ['filters', -1], ['sorting', -1]]],
      [['WORD_CLOUD'], [['row', -1, R], ['metric', 1], ['colorBy', 1], ['filters', -1], ['sorting', -1]]],
      [['SANKEY', 'MULTIDIMENSIONAL_SANKEY'], [['row', -1, R], ['metric', 1], ['filters', -1]]],
      [['RADAR_LINE'], [['metric', -1, R], ['row', 1], ['colorBy', 1], ['filters', -1]]],
      [['HEAT_MAP'], [['metric', 1, R], ['row', 1, R], ['column', 1, R], ['filters', -1]]],
      [['BOX_PLOT'], [['metric', 1, R], ['row', 2, R], ['filters', -1]]],
      [['BULLET_BAR', 'BULLET_COLUMN'], [['metric', 2, R], ['row', -1], ['tooltip', -1], ['filters', -1],
        ['sorting', -1], ['split', 1]]],
      [['PARETO'], [['metric', 1, R], ['row', -1], ['tooltip', -1], ['filters', -1], ['sorting', -1],
        ['split', 1]]],
      [['LIST_VIEW', 'ITEM_VIEW'], [['metric', -1, R], ['filters', -1], ['sorting', -1]]]
    ];
    var specs = {};
    for (var i = 0; i < rows.length; i++) {
      for (var j = 0; j < rows[i][0].length; j++) specs[rows[i][0][j]] = zones(rows[i][1]);
    }
    return specs;
  })();
