// registerDrillPath: one fixed drill path from a parent chart card (named
// by its index among the registered layout cards) through an ordered list
// of drill cards. The script checks what it can see at the call; the host
// checks the rest when it converts the run.

  // The chart types for which drilling with the page filters is an option.
  var _PAGE_FILTER_DRILL_CHART_TYPES = _keySet(['SINGLE_VALUE', 'SOLID_GAUGE', 'PROGRESS_BAR', 'PROGRESS_PIE',
    'KPI_CARD', 'LIQUID_GAUGE']);

  function _isLayoutIndex(value) {
    return _isFiniteNumber(value) && value >= 0 && Math.floor(value) === value;
  }

  // The chart type of the layout resource at `index` when it is a chart
  // card, else ''.
  function _layoutChartType(index) {
    if (!_isLayoutIndex(index) || index >= _layoutResources.length) return '';
    var resource = _layoutResources[index];
    var chartType = resource.kind === 'card' ? _resultField(resource.result, 'chartType') : undefined;
    return typeof chartType === 'string' ? chartType : '';
  }

  function registerDrillPath(parentCardIndex, drillCards, config) {
    var D = '[drillPath:' + String(parentCardIndex) + '] ';
    var validIndex = _isLayoutIndex(parentCardIndex);
    if (!validIndex) _errors.push(D + 'parentCardIndex must be a non-negative integer layout card index.');
    if (!_isArrayValue(drillCards) || drillCards.length === 0) {
      _errors.push(D + 'drillCards must be a non-empty array of card.build() results.');
      return;
    }
    var record = {
      parentCardIndex: parentCardIndex,
      cards: [],
      position: DrillPathPosition.BOTTOM,
      positionSet: false,
      drillWithPageFilters: false,
      drillWithPageFiltersSet: false
    };
    if (_given(config, 'position')) {
      record.positionSet = true;
      if (config.position === DrillPathPosition.TOP || config.position === DrillPathPosition.BOTTOM) {
        record.position = config.position;
      } else {
        _errors.push(D + 'position must be DrillPathPosition.TOP or DrillPathPosition.BOTTOM.');
      }
    }
    if (_given(config, 'drillWithPageFilters')) {
      var withFilters = config.drillWithPageFilters;
      var parentType = _layoutChartType(parentCardIndex);
      if (typeof withFilters !== 'boolean') {
        _errors.push(D + 'drillWithPageFilters must be boolean when provided.');
        record.drillWithPageFiltersSet = true;
      } else if (parentType !== '' && !hasOwn(_PAGE_FILTER_DRILL_CHART_TYPES, parentType.toUpperCase())) {
        _warnings.push(D + 'drillWithPageFilters is ignored for parent chart type ' + parentType + '; only ' +
          'SINGLE_VALUE, SOLID_GAUGE, PROGRESS_BAR, PROGRESS_PIE, KPI_CARD, and LIQUID_GAUGE support it.');
      } else {
        record.drillWithPageFilters = withFilters;
        record.drillWithPageFiltersSet = true;
      }
    }
    for (var i = 0; i < drillCards.length; i++) {
      var card = drillCards[i];
      if (_unregisteredBuilds.length !== 0) _noteRegistered(card);
      if (!_isPlainObjectValue(card) || _isEmptyValue(card.chartType)) {
        _errors.push(D + 'drillCards[' + i + '] must be a chart card build result.');
        continue;
      }
      if (_isEmptyValue(card.cardId)) {
        _errors.push(D + 'drillCards[' + i + '] Missing .setId() — drill child cards must have explicit IDs.');
      }
      _checkDuplicateId(card.cardId, D + 'drillCard[' + i + ':' + _shownName(card.name) + ']');
      record.cards.push(card);
    }
    if (validIndex) _register('registerDrillPath', record);
  }
