// Constant tables of the script language: upper-case keys whose values the
// builders accept (scripts write ChartType.PIE instead of the plain text),
// the private chart-type set derived from them and the granularity labels
// of date parts.

  function _selfTable(keys) {
    var table = {};
    for (var i = 0; i < keys.length; i++) table[keys[i]] = keys[i];
    return table;
  }

  var ZoneType = {
    ROW: 'row', COLUMN: 'column', METRIC: 'metric', COLOR_BY: 'colorBy', TOOLTIP: 'tooltip',
    FILTERS: 'filters', SORTING: 'sorting', SPLIT: 'split', SIZE_BY: 'sizeBy', LABEL: 'label',
    TARGET: 'target', COMPARE: 'compare'
  };
  var SortOrder = _selfTable(['ASC', 'DESC']);
  var Granularity = _selfTable(['NONE', 'YEAR', 'QUARTER', 'MONTH', 'WEEK', 'DAYOFWEEK', 'DAY', 'HOUR',
    'MINUTE', 'SECOND']);
  var AdvancedCalcType = _selfTable(['COMPARATIVE', 'LEVEL_PERCENTAGE', 'RANK', 'RUNNING_TOTAL']);
  var RankCalcDimension = _selfTable(['ROW', 'COLUMN', 'FIELD', 'DIMENSION_ITEM']);
  var RankType = _selfTable(['RANK', 'DENSE_RANK', 'ROW_NUMBER']);
  var TopNType = _selfTable(['ALL', 'CUSTOM_NUMBER']);
  var TopNCalculationType = _selfTable(['COUNT']);
  var DrillPathPosition = { TOP: 'top', BOTTOM: 'bottom' };
  var GrandTotalPosition = _selfTable(['LEFT', 'RIGHT', 'TOP', 'BOTTOM']);
  var ContentSpaceSize = _selfTable(['SMALL', 'MIDDLE', 'LARGE']);
  var RunningTotalCalcRange = _selfTable(['ROW', 'COLUMN', 'FIELD']);
  var RunningTotalGranularity = {
    DAY: 'DAY', WEEK: 'WEEK', MONTH: 'MONTH', QUARTER: 'QUARTER', YEAR: 'YEAR',
    ALL_YEARS: 'NONE', NONE: 'NONE'
  };
  var DynamicFieldOrder = _selfTable(['PRESET', 'CLICK']);
  var ComparativeMode = _selfTable(['NORMAL', 'FILTER_BASED']);
  var ComparativeValueType = _selfTable(['RAWDATA', 'VALUE', 'RATE', 'CUSTOM']);
  var GrowthRateType = _selfTable(['NORMAL', 'ABS']);
  var ComparativeOutput = {
    GROWTH_VALUE: 'growthValue', GROWTH_RATE: 'growthRate', COMPARE_VALUE: 'compareValue',
    CURRENT_OVER_COMPARE: 'currentOverCompare'
  };
  var ComparativePeriodEnd = { MONTH_END: 'monthEnd', QUARTER_END: 'quarterEnd', YEAR_END: 'yearEnd' };
  var AggrType = {
    SUM: 'SUM', AVG: 'AVG', COUNT: 'CNT', COUNT_DISTINCT: 'CNT_DISTINCT', MIN: 'MIN', MAX: 'MAX',
    FIRST_NOT_NULL: 'NUL', NONE: 'NONE'
  };
  var FilterType = {
    IN: 'IN', NOT_IN: 'NI', GT: 'GT', GE: 'GE', LT: 'LT', LE: 'LE', EQ: 'EQ', NE: 'NE', BT: 'BT',
    // A value no builder accepts: BT is the between filter.
    BETWEEN: '__INVALID_FILTER_TYPE_BETWEEN__',
    CONTAINS: 'CONTAINS', NOT_CONTAINS: 'NOT_CONTAINS', STARTSWITH: 'STARTSWITH', ENDSWITH: 'ENDSWITH',
    NOT_STARTSWITH: 'NOT_STARTSWITH', NOT_ENDSWITH: 'NOT_ENDSWITH', IS_NULL: 'IS_NULL', NOT_NULL: 'NOT_NULL'
  };
  var FilterLevel = _selfTable(['DETAIL', 'AGGREGATION', 'RESULT']);
  var FieldType = _selfTable(['STRING', 'INT', 'LONG', 'DOUBLE', 'FLOAT', 'DATE', 'BOOL', 'DECIMAL']);
  var ShapeColorType = {
    Solid: 'solid', TransparentGradient: 'transparent_gradient', ColorGradient: 'color_gradient'
  };
  var MiniChartType = { LINE: 'line', PROGRESS: 'progress', COLUMN: 'column', PIE: 'pie' };
  var MiniChartSort = { ASC: 'asc', DESC: 'desc' };
  var MapRegion = { COUNTRY: 1, PROVINCE: 2, CITY: 3, AUTO: 4 };
  var MapSymbol = {
    CIRCLE: 'circle', DIAMOND: 'diamond', SQUARE: 'square', TRIANGLE: 'triangle',
    TRIANGLE_DOWN: 'triangle-down'
  };
  var ColorByPreset = _selfTable(['TrafficLight', 'RedGreen', 'HeatCold', 'Blue', 'Golden', 'Green', 'Grey',
    'Pink', 'Purple']);

  // The chart types scripts may create.
  var ChartType = _selfTable([
    'BASIC_COLUMN', 'GROUPED_COLUMN', 'STACKED_COLUMN', 'STACKED_SPLIT_COLUMN', 'PERCENT_STACKED_COLUMN',
    'GROUPED_COLUMN_WITH_LINE', 'STACKED_COLUMN_WITH_LINE', 'WATERFALL_COLUMN', 'BASIC_BAR', 'GROUPED_BAR',
    'STACKED_BAR', 'PERCENT_STACKED_BAR', 'STACKED_SPLIT_BAR', 'BASIC_LINE', 'MULTI_LINE', 'STACKED_AREA',
    'PERCENT_STACKED_AREA', 'PIE', 'TREE_MAP', 'RISING_SUN', 'BASIC_SCATTER_PLOT', 'BASIC_BUBBLE',
    'PIVOT_TABLE', 'DETAIL_TABLE', 'GROUPED_TABLE', 'SCROLL_TABLE', 'KPI_CARD', 'SINGLE_VALUE', 'KPI_TREND',
    'ACTIVITY_GAUGE', 'SOLID_GAUGE', 'PROGRESS_BAR', 'PROGRESS_PIE', 'LIQUID_GAUGE', 'FUNNEL',
    'HORIZONTAL_FUNNEL', 'BASIC_MAP', 'WORLD_MAP', 'POINT_MAP', 'BUBBLE_MAP', 'BAIDU_HEAT_MAP',
    'BAIDU_MAP_WITH_SYMBOL', 'BAIDU_MIGRATION_MAP', 'WORD_CLOUD', 'SANKEY', 'MULTIDIMENSIONAL_SANKEY',
    'RADAR_LINE', 'BOX_PLOT', 'HEAT_MAP', 'CALENDAR_VIEW', 'PARETO', 'BUTTERFLY', 'DUMBBELL_PLOT',
    'BULLET_BAR', 'BULLET_COLUMN', 'LIST_VIEW', 'ITEM_VIEW', 'DATA_GRID', 'CI_LINE', 'LAYER_TREE_TABLE',
    'SELECT', 'MULTI_SELECT', 'TIME_SELECTOR', 'TIME_MACRO_SELECTOR', 'TEXT_INTERVAL_SELECTOR',
    'FOUR_QUADRANTS_SCATTER_PLOT', 'PERCENT_COLUMN_WITH_LINE', 'GROUPED_COLUMN_WITH_SYMBOL',
    'STACKED_COLUMN_WITH_SYMBOL', 'PERCENT_COLUMN_WITH_SYMBOL', 'SURFACE_MAP', 'PLUGIN', 'YT_INDOOR_MAP',
    'FN_INDOOR_MAP'
  ]);

  // Sets of valid values, taken once at load: a script that changes a
  // table afterwards does not change what the builders accept.
  function _valueSet(table) {
    var set = _newMap();
    for (var key in table) {
      if (hasOwn(table, key)) set[table[key]] = true;
    }
    return set;
  }
  var _validChartTypes = _valueSet(ChartType);

  // Display names of date parts.
  var GranularityLabel = {
    YEAR: '年', QUARTER: '季度', MONTH: '月', WEEK: '周', DAYOFWEEK: '星期', DAY: '日', HOUR: '时',
    MINUTE: '分', SECOND: '秒'
  };

  function getGranularityLabel(granularity) {
    if (typeof granularity === 'string' && hasOwn(GranularityLabel, granularity)) {
      return GranularityLabel[granularity];
    }
    return granularity;
  }

  // A granularity that makes a date column a date part: set, and neither
  // NONE nor DAY.
  function _isDatePartGranularity(granularity) {
    return !_isEmptyValue(granularity) && granularity !== 'NONE' && granularity !== 'DAY';
  }
