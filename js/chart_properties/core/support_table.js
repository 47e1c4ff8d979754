// The method support table: which chart types accept each chart-property
// method, written as rules over five chart families. The tool keeps a
// flattened copy of the same sets for edits of existing cards; a test runs
// both over every chart type and compares them entry by entry.

  var _CHART_FAMILIES = {
    column: ['BASIC_COLUMN', 'GROUPED_COLUMN', 'STACKED_COLUMN', 'GROUPED_COLUMN_WITH_LINE',
      'GROUPED_COLUMN_WITH_SYMBOL', 'PERCENT_STACKED_COLUMN', 'STACKED_SPLIT_COLUMN', 'STACKED_COLUMN_WITH_LINE',
      'STACKED_COLUMN_WITH_SYMBOL', 'BULLET_COLUMN', 'WATERFALL_COLUMN', 'PARETO'],
    bar: ['BASIC_BAR', 'GROUPED_BAR', 'STACKED_BAR', 'PERCENT_STACKED_BAR', 'STACKED_SPLIT_BAR', 'BULLET_BAR',
      'BUTTERFLY'],
    lineAndArea: ['BASIC_LINE', 'MULTI_LINE', 'STACKED_AREA', 'PERCENT_STACKED_AREA'],
    pieAndFunnel: ['PIE', 'RISING_SUN', 'TREE_MAP', 'FUNNEL', 'HORIZONTAL_FUNNEL'],
    bubbleAndScatter: ['BASIC_BUBBLE', 'BASIC_SCATTER_PLOT']
  };

  var _CARTESIAN = ['column', 'bar', 'lineAndArea'];
  var _CARTESIAN_AND_SCATTER = ['column', 'bar', 'lineAndArea', 'bubbleAndScatter'];
  var _EVERY_FAMILY = ['column', 'bar', 'lineAndArea', 'pieAndFunnel', 'bubbleAndScatter'];
  var _NO_SUMMARY = ['SOLID_GAUGE', 'SINGLE_VALUE', 'PROGRESS_BAR', 'PROGRESS_PIE', 'KPI_CARD', 'LIQUID_GAUGE',
    'ACTIVITY_GAUGE', 'KPI_TREND', 'DATA_GRID'];

  // [method, rule]: a rule is {groups, include, exclude}, {all: true,
  // exclude} or {sameAs: <method listed earlier>}.
  var _SUPPORT_RULES = [
    ['setShowLegend', { groups: _CARTESIAN, include: ['PIE', 'ACTIVITY_GAUGE', 'RADAR_LINE', 'WORLD_MAP', 'BASIC_MAP'],
      exclude: ['WATERFALL_COLUMN'] }],
    ['setChartLegend', { sameAs: 'setShowLegend' }],
    ['setAxis', { groups: _CARTESIAN_AND_SCATTER, include: ['BOX_PLOT', 'RADAR_LINE'] }],
    ['setDataLabel', { groups: _CARTESIAN_AND_SCATTER, include: ['PIE', 'RISING_SUN', 'RADAR_LINE', 'WORLD_MAP',
      'BASIC_MAP', 'BUBBLE_MAP', 'POINT_MAP'] }],
    ['setTreemapDataLabel', { include: ['TREE_MAP'] }],
    ['setFunnelDataLabel', { include: ['FUNNEL', 'HORIZONTAL_FUNNEL'] }],
    ['setMetricAdditionalDataLabel', { include: ['MULTI_LINE', 'GROUPED_COLUMN_WITH_LINE',
      'GROUPED_COLUMN_WITH_SYMBOL', 'STACKED_COLUMN_WITH_LINE', 'STACKED_COLUMN_WITH_SYMBOL', 'PARETO'] }],
    ['setTooltip', { groups: _EVERY_FAMILY, include: ['SINGLE_VALUE', 'KPI_CARD', 'ACTIVITY_GAUGE', 'WORD_CLOUD',
      'BOX_PLOT', 'RADAR_LINE', 'HEAT_MAP', 'WORLD_MAP', 'BASIC_MAP', 'BUBBLE_MAP', 'POINT_MAP'] }],
    ['setPieSetting', { include: ['PIE'] }],
    ['setPieCenterText', { include: ['PIE'] }],
    ['setTableSetting', { include: ['PIVOT_TABLE', 'GROUPED_TABLE', 'DETAIL_TABLE', 'LAYER_TREE_TABLE',
      'SCROLL_TABLE'] }],
    ['setTableCellMerge', { include: ['PIVOT_TABLE'] }],
    ['setMiniChart', { include: ['PIVOT_TABLE'] }],
    ['setMiniChartSetting', { include: ['PIVOT_TABLE'] }],
    ['setSplitSetting', { groups: _CARTESIAN, include: ['PIE'], exclude: ['BUTTERFLY'] }],
    ['setAuxiliaryLine', { groups: _CARTESIAN_AND_SCATTER, include: ['RADAR_LINE'],
      exclude: ['WATERFALL_COLUMN', 'BUTTERFLY'] }],
    ['setLineSetting', { include: ['BASIC_LINE', 'MULTI_LINE', 'STACKED_AREA', 'PERCENT_STACKED_AREA'] }],
    ['setComboSetting', { include: ['GROUPED_COLUMN_WITH_LINE', 'STACKED_COLUMN_WITH_LINE',
      'GROUPED_COLUMN_WITH_SYMBOL', 'STACKED_COLUMN_WITH_SYMBOL'] }],
    ['setWaterfallSetting', { include: ['WATERFALL_COLUMN'] }],
    ['setParetoSetting', { include: ['PARETO'] }],
    ['setMapSetting', { include: ['WORLD_MAP', 'BASIC_MAP', 'BUBBLE_MAP', 'POINT_MAP'] }],
    ['setBubbleSetting', { include: ['BASIC_BUBBLE', 'BUBBLE_MAP'] }],
    ['setRadarSetting', { include: ['RADAR_LINE'] }],
    ['setBoxPlotSetting', { include: ['BOX_PLOT'] }],
    ['setHeatMapSetting', { include: ['HEAT_MAP'] }],
    ['setBarSetting', { groups: ['column', 'bar'] }],
    ['setStackSplitSetting', { include: ['STACKED_SPLIT_COLUMN', 'STACKED_SPLIT_BAR'] }],
    ['setShapeColorType', { include: ['BASIC_COLUMN', 'BULLET_COLUMN', 'BASIC_BAR', 'GROUPED_COLUMN', 'GROUPED_BAR',
      'GROUPED_COLUMN_WITH_LINE', 'GROUPED_COLUMN_WITH_SYMBOL', 'BULLET_BAR'] }],
    ['setGrandTotal', { include: ['PIVOT_TABLE', 'GROUPED_TABLE'] }],
    ['setSummary', { all: true, exclude: _NO_SUMMARY }],
    ['setSummaryStyle', { sameAs: 'setSummary' }],
    ['setSpecialValue', { include: ['PIVOT_TABLE', 'GROUPED_TABLE', 'SINGLE_VALUE', 'KPI_CARD'] }],
    ['setSingleValueSetting', { include: ['SINGLE_VALUE'] }],
    ['setKPISetting', { include: ['KPI_CARD'] }],
    ['setProgressBarSetting', { include: ['PROGRESS_BAR'] }],
    ['setProgressPieSetting', { include: ['PROGRESS_PIE'] }],
    ['setActivityGaugeSetting', { include: ['ACTIVITY_GAUGE'] }],
    ['setLiquidGaugeSetting', { include: ['LIQUID_GAUGE'] }],
    ['setSolidGaugeSetting', { include: ['SOLID_GAUGE'] }],
    ['setThemeColor', { groups: _EVERY_FAMILY, include: ['ACTIVITY_GAUGE', 'WORD_CLOUD', 'RADAR_LINE', 'WORLD_MAP',
      'BASIC_MAP', 'BUBBLE_MAP', 'POINT_MAP'], exclude: ['WATERFALL_COLUMN'] }]
  ];

  // Rules of single options of other methods.
  var _OPTION_RULES = [
    // The pagination option of customLegend in the legend methods.
    ['customLegendPagination', { groups: _CARTESIAN, include: ['PIE', 'ACTIVITY_GAUGE', 'RADAR_LINE'],
      exclude: ['BASIC_COLUMN', 'BULLET_COLUMN', 'WATERFALL_COLUMN', 'BASIC_BAR', 'BULLET_BAR', 'BUTTERFLY',
        'BASIC_LINE'] }],
    // The groupTotal option of setAuxiliaryLine.
    ['groupTotal', { include: ['GROUPED_COLUMN', 'GROUPED_BAR', 'STACKED_COLUMN', 'STACKED_BAR',
      'STACKED_SPLIT_COLUMN', 'STACKED_SPLIT_BAR'] }]
  ];

  // The tables of one factory call: rules by method and by option, each a
  // map without inherited keys. `hasOwn` is the factory's own-key test.
  function _buildSupportTables(hasOwn) {
    function nameSet(names) {
      var set = Object.create(null);
      for (var i = 0; i < (names || []).length; i++) set[names[i]] = true;
      return set;
    }
    // chartPropertyRule
    function chartPropertyRule(groups, include, exclude) {
      return { groups: (groups || []).slice(), include: nameSet(include), exclude: nameSet(exclude), all: false };
    }
    function chartPropertyRuleAllExcept(exclude) {
      return { groups: [], include: nameSet([]), exclude: nameSet(exclude), all: true };
    }
    function buildRules(list) {
      var rules = Object.create(null);
      for (var i = 0; i < list.length; i++) {
        var name = list[i][0];
        var spec = list[i][1];
        if (spec.sameAs !== undefined) {
          rules[name] = rules[spec.sameAs];
        } else if (spec.all) {
          rules[name] = chartPropertyRuleAllExcept(spec.exclude);
        } else {
          rules[name] = chartPropertyRule(spec.groups, spec.include, spec.exclude);
        }
      }
      return rules;
    }
    var families = Object.create(null);
    for (var family in _CHART_FAMILIES) {
      if (hasOwn(_CHART_FAMILIES, family)) families[family] = nameSet(_CHART_FAMILIES[family]);
    }

    // supportsChartProperty: an absent rule or an excluded type refuses;
    // then `all`, an included type or a member of a named family accepts.
    function supportsRule(rule, chartType) {
      if (rule === undefined || rule === null || typeof chartType !== 'string') return false;
      if (hasOwn(rule.exclude, chartType)) return false;
      if (rule.all || hasOwn(rule.include, chartType)) return true;
      for (var i = 0; i < rule.groups.length; i++) {
        if (hasOwn(families[rule.groups[i]], chartType)) return true;
      }
      return false;
    }

    return {
      methods: buildRules(_SUPPORT_RULES),
      options: buildRules(_OPTION_RULES),
      supportsRule: supportsRule
    };
  }
