// The names the framework publishes on the global object, in this order.
// Everything else (the underscore names, the granularity labels, the
// builder prototypes) stays private to the framework.

  var _published = [
    ['createCard', createCard],
    ['createMetricGroup', createMetricGroup],
    ['createMainViceGroup', createMainViceGroup],
    ['attachCard', attachCard],
    ['createMetricChart', createMetricChart],
    ['createCustomChart', createCustomChart],
    ['createComplexReportPro', createComplexReportPro],
    ['createComplexReport', createComplexReport],
    ['createReportWorkbook', createReportWorkbook],
    ['reportField', reportField],
    ['createDuPontChart', createDuPontChart],
    ['createTextCard', createTextCard],
    ['createImageCard', createImageCard],
    ['createSelector', createSelector],
    ['createAreaTitle', createAreaTitle],
    ['createTab', createTab],
    ['createCardGroup', createCardGroup],
    ['createSelectorGroup', createSelectorGroup],
    ['createPage', createPage],
    ['registerCard', registerCard],
    ['registerMetricChart', registerMetricChart],
    ['registerCustomChart', registerCustomChart],
    ['registerComplexReportPro', registerComplexReportPro],
    ['registerDuPontChart', registerDuPontChart],
    ['registerTextCard', registerTextCard],
    ['registerImageCard', registerImageCard],
    ['registerSelector', registerSelector],
    ['registerPage', registerPage],
    ['registerDrillPath', registerDrillPath],
    ['createTextCardWithData', createTextCardWithData],
    ['getResults', getResults],
    ['getErrors', getErrors],
    ['getWarnings', getWarnings],
    ['getSchemas', getSchemas],
    ['getGlobalParameters', getGlobalParameters],
    ['defineDataset', defineDataset],
    ['defineThemeColors', defineThemeColors],
    ['defineGlobalParameters', defineGlobalParameters],
    ['param', param],
    ['defineMetric', defineMetric],
    ['getMetric', getMetric],
    ['metric', metric],
    ['metricDim', metricDim],
    ['getDataset', getDataset],
    ['field', field],
    ['chartField', chartField],
    ['calcField', calcField],
    ['comparative', comparative],
    ['rank', rank],
    ['runningTotal', runningTotal],
    ['percentage', percentage],
    ['filterField', filterField],
    ['f', f],
    ['CardType', CardType],
    ['ChartType', ChartType],
    ['PageLayoutType', PageLayoutType],
    ['FilterPanelLayoutType', FilterPanelLayoutType],
    ['FilterPanelSpacing', FilterPanelSpacing],
    ['FilterPanelControlStyle', FilterPanelControlStyle],
    ['ExportViewMode', ExportViewMode],
    ['ExportOrientation', ExportOrientation],
    ['CardToolbarDisplayState', CardToolbarDisplayState],
    ['CardToolbarHiddenState', CardToolbarHiddenState],
    ['CardToolbarMenu', CardToolbarMenu],
    ['DrillPathPosition', DrillPathPosition],
    ['GrandTotalPosition', GrandTotalPosition],
    ['ContentSpaceSize', ContentSpaceSize],
    ['ZoneType', ZoneType],
    ['AggrType', AggrType],
    ['FieldType', FieldType],
    ['ShapeColorType', ShapeColorType],
    ['MiniChartType', MiniChartType],
    ['MiniChartSort', MiniChartSort],
    ['MapRegion', MapRegion],
    ['MapSymbol', MapSymbol],
    ['SortOrder', SortOrder],
    ['Granularity', Granularity],
    ['AdvancedCalcType', AdvancedCalcType],
    ['RankCalcDimension', RankCalcDimension],
    ['RankType', RankType],
    ['TopNType', TopNType],
    ['TopNCalculationType', TopNCalculationType],
    ['RunningTotalCalcRange', RunningTotalCalcRange],
    ['RunningTotalGranularity', RunningTotalGranularity],
    ['DynamicFieldOrder', DynamicFieldOrder],
    ['ComparativeMode', ComparativeMode],
    ['ComparativeValueType', ComparativeValueType],
    ['GrowthRateType', GrowthRateType],
    ['ComparativeOutput', ComparativeOutput],
    ['ComparativePeriodEnd', ComparativePeriodEnd],
    ['FilterType', FilterType],
    ['FilterLevel', FilterLevel],
    ['NumberFormat', NumberFormat],
    ['SelectorType', SelectorType],
    ['SelectorDisplay', SelectorDisplay],
    ['TreeSelectorDisplay', TreeSelectorDisplay],
    ['CombinationSelectorDisplay', CombinationSelectorDisplay],
    ['Combination', Combination],
    ['SelectorDefaultType', SelectorDefaultType],
    ['TabLabelStyle', TabLabelStyle],
    ['TabAlignment', TabAlignment],
    ['TabSizeType', TabSizeType],
    ['TabTitlePosition', TabTitlePosition],
    ['LayoutMarginType', LayoutMarginType],
    ['SelectorGroupDisplayMode', SelectorGroupDisplayMode],
    ['ImageSourceType', ImageSourceType],
    ['ImageRenderType', ImageRenderType],
    ['CustomChartSubType', CustomChartSubType],
    ['DuPontKpiLayout', DuPontKpiLayout],
    ['DuPontOperation', DuPontOperation],
    ['ZONE_SPECS', ZONE_SPECS],
    ['ColorByPreset', ColorByPreset]
  ];
  // Each function as a script calls it: with the argument checks of
  // core/argument_checks.js; each constant table as one that notes the
  // members a script reads and it lacks.
  for (var _p = 0; _p < _published.length; _p++) {
    var _value = _published[_p][1];
    if (_value !== null && typeof _value === 'object') {
      _value = _constantTable(_published[_p][0], _value);
      _publishedTables.push({ name: _published[_p][0], table: _value, members: _published[_p][1] });
    }
    global[_published[_p][0]] = _checkedGlobal(_published[_p][0], _value);
  }

  // What the host reads of the datasets schema.js defined, once the last
  // script has run; not published to scripts, which cannot take it away.
  Object.defineProperty(global, '__schemaScriptDatasets__', {
    value: function () { return _schemaScriptDatasets; }, configurable: false, writable: false, enumerable: false
  });

  // What the host asks when a script dies calling what is not a function:
  // kept by the host before the first script runs, and not left to scripts.
  Object.defineProperty(global, '__describeNotCallable__', {
    value: _describeNotCallable, configurable: true, writable: false, enumerable: false
  });
