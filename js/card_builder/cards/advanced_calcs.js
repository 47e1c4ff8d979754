// Advanced calculations of measure fields: the builder objects comparative,
// rank, runningTotal and percentage, whose results a script attaches to a
// measure as its advCalc (or advancedCalc), and the context check that the
// card validation runs on every zone field: whether the calculation fits
// the chart type, the zone and the card's row/column layout, with the
// defaults it fills in.

  var _COMPARATIVE_OPTION_KEYS = {
    granularity: true, mode: true, offset: true, growthRateType: true, windowWithMacro: true, replenishDimData: true
  };
  var _COMPARATIVE_OFFSET_TYPES = _mapOf({
    DAY: true, WEEK: true, MONTH: true, QUARTER: true, YEAR: true, YEARBYWEEK: true, ENDOFMONTH: true,
    ENDOFQUARTER: true, ENDOFYEAR: true
  });
  var _PERIOD_END_OFFSET_TYPES = { ENDOFMONTH: true, ENDOFQUARTER: true, ENDOFYEAR: true };
  var _COMPARATIVE_VALUE_TYPES = {
    growthValue: 'VALUE', growthRate: 'RATE', compareValue: 'RAWDATA', currentOverCompare: 'CUSTOM'
  };
  var _PERIOD_END_OFFSETS = { monthEnd: 'ENDOFMONTH', quarterEnd: 'ENDOFQUARTER', yearEnd: 'ENDOFYEAR' };
  // The private mark of a comparative made by the builders; the card check
  // reads and removes it.
  var _COMPARATIVE_BUILDER_MARK = '__fromComparativeBuilder';

  var _validAdvancedCalcTypes = _valueSet(AdvancedCalcType);
  var _validRankDimensions = _valueSet(RankCalcDimension);
  var _validRankTypes = _valueSet(RankType);
  var _validTopNTypes = _valueSet(TopNType);
  var _validRunningTotalGranularities = _valueSet(RunningTotalGranularity);
  var _validComparativeModes = _valueSet(ComparativeMode);
  var _validComparativeValueTypes = _valueSet(ComparativeValueType);
  var _validGrowthRateTypes = _valueSet(GrowthRateType);
  var _PERCENTAGE_AGGR_TYPES = _mapOf({
    SUM: true, CNT: true, MAX: true, MIN: true, AVG: true, CNT_DISTINCT: true, NUL: true
  });
  var _DATE_LIKE_FIELD_TYPES = _mapOf({ DATE: true, TIMESTAMP: true, SUB_DATE: true });

  // Chart types of each calculation.
  var _ADV_CALC_TABLE_CHART_TYPES = _mapOf({
    PIVOT_TABLE: true, GROUPED_TABLE: true, SCROLL_TABLE: true, DETAIL_TABLE: true, LAYER_TREE_TABLE: true,
    DATA_GRID: true
  });
  var _PERCENTAGE_CHART_TYPES = _mapOf({
    PIVOT_TABLE: true, GROUPED_TABLE: true, SCROLL_TABLE: true, LAYER_TREE_TABLE: true, DATA_GRID: true
  });
  var _RANK_CHART_TYPES = _valueSet(_selfTable([
    'BASIC_COLUMN', 'BULLET_COLUMN', 'PARETO', 'WATERFALL_COLUMN', 'STACKED_COLUMN', 'PERCENT_STACKED_COLUMN',
    'GROUPED_COLUMN', 'STACKED_SPLIT_COLUMN', 'STACKED_COLUMN_WITH_LINE', 'STACKED_COLUMN_WITH_SYMBOL',
    'GROUPED_COLUMN_WITH_LINE', 'GROUPED_COLUMN_WITH_SYMBOL', 'BASIC_BAR', 'BULLET_BAR', 'STACKED_BAR',
    'PERCENT_STACKED_BAR', 'GROUPED_BAR', 'STACKED_SPLIT_BAR', 'BASIC_LINE', 'MULTI_LINE', 'STACKED_AREA',
    'PERCENT_STACKED_AREA', 'PIE', 'RISING_SUN', 'TREE_MAP', 'FUNNEL', 'HORIZONTAL_FUNNEL', 'BUBBLE_MAP', 'POINT_MAP',
    'BAIDU_HEAT_MAP', 'SOLID_GAUGE', 'PROGRESS_BAR', 'LIQUID_GAUGE', 'PROGRESS_PIE', 'SINGLE_VALUE', 'KPI_CARD',
    'KPI_TREND', 'BASIC_BUBBLE', 'BASIC_SCATTER_PLOT', 'PIVOT_TABLE', 'GROUPED_TABLE', 'SCROLL_TABLE', 'HEAT_MAP',
    'DATA_GRID', 'RADAR_LINE', 'WORD_CLOUD', 'CALENDAR_VIEW', 'MULTIDIMENSIONAL_SANKEY', 'SANKEY', 'BOX_PLOT',
    'ITEM_VIEW', 'BUTTERFLY', 'DUMBBELL_PLOT'
  ]));

  // The current-over-compare formula: current value over earlier value.
  function _currentOverCompareFormula() {
    function macro(id, value) {
      return { type: 'Macro', mutability: 'IMMUTABLE', data: { id: id, value: value } };
    }
    return {
      blocks: [{
        key: 'currcmp', text: '{{{本期}}}/{{{上期}}}', type: 'unstyled', depth: 0, inlineStyleRanges: [],
        entityRanges: [{ offset: 0, length: 8, key: 0 }, { offset: 9, length: 8, key: 1 }], data: {}
      }],
      entityMap: { '0': macro('[orig]', '{{{本期}}}'), '1': macro('[shifted]', '{{{上期}}}') }
    };
  }

  // ---- field references ---------------------------------------------------------------

  // {fdId, name, fdType, metaType, granularity, parentFdName} of a field
  // reference: a text is an fdId. `dateOfComparative` takes baseFdId (the
  // date column of a date part) before fdId.
  function _advCalcFieldRef(value, dateOfComparative) {
    if (typeof value === 'string') return { fdId: value };
    if (!_isPlainObjectValue(value)) return { fdId: '' };
    var fdId = dateOfComparative && !_isEmptyValue(value.baseFdId) ? value.baseFdId : value.fdId;
    return {
      fdId: _isEmptyValue(fdId) ? '' : fdId, name: value.name, fdType: value.fdType, metaType: value.metaType,
      granularity: value.granularity, parentFdName: value.parentFdName
    };
  }

  // The ID the reference has in the card's zones: a date column with a
  // date-part granularity is that date part.
  function _zoneFdIdOf(ref) {
    if ((ref.fdType === 'DATE' || ref.fdType === 'TIMESTAMP') && !_isEmptyValue(ref.granularity) &&
        ref.granularity !== 'NONE' && ref.granularity !== 'DAY') {
      return _text(ref.fdId) + '_' + String(ref.granularity).toLowerCase();
    }
    return ref.fdId;
  }

  function _isDateLikeType(fdType) {
    return typeof fdType === 'string' && fdType in _DATE_LIKE_FIELD_TYPES;
  }

  // ---- comparative ------------------------------------------------------------------------

  // The menu of one comparative function. `given` tells whether the output
  // argument was passed; `menu` is {offsetType, defaultOffset (undefined for
  // none), granularityDefault(ref) or nothing, modeDefault or nothing,
  // alwaysWindow}.
  function _comparative(dateField, output, given, opts, menu) {
    var p = '[comparative] ';
    var options = {};
    var outputGiven = given;
    if (given && _isPlainObjectValue(output)) {
      var taken = 0;
      for (var key in output) {
        if (!hasOwn(output, key)) continue;
        if (hasOwn(_COMPARATIVE_OPTION_KEYS, key)) {
          options[key] = output[key];
          taken++;
        } else {
          _errors.push(p + "comparative builder opts has unsupported key '" + key +
            "'. Use ComparativeOutput.XXX for output, or an opts object with supported keys.");
        }
      }
      if (taken === 0) {
        _errors.push(p + 'comparative builder second argument must be ComparativeOutput.XXX or a non-empty opts ' +
          'object.');
      }
      outputGiven = false;
    } else if (given && output === undefined) {
      _errors.push(p + 'comparative builder output is undefined. Use ComparativeOutput.XXX or omit the output ' +
        'argument.');
    }
    if (_isPlainObjectValue(opts)) {
      if (menu.defaultOffset !== undefined && opts.offset === undefined) opts.offset = menu.defaultOffset;
      for (var k in opts) {
        if (hasOwn(opts, k) && !hasOwn(options, k)) options[k] = opts[k];
      }
    } else if (menu.defaultOffset !== undefined && options.offset === undefined) {
      options.offset = menu.defaultOffset;
    }
    if (hasOwn(options, 'mode') && options.mode === undefined) {
      _errors.push(p + 'comparative builder mode is undefined. Use ComparativeMode.XXX or omit mode.');
    }
    for (var o in options) {
      if (hasOwn(options, o) && !hasOwn(_COMPARATIVE_OPTION_KEYS, o)) {
        _errors.push(p + "comparative builder opts has unsupported key '" + o + "'.");
      }
    }

    var valueType = 'RATE';
    if (outputGiven) {
      if (typeof output === 'string' && hasOwn(_COMPARATIVE_VALUE_TYPES, output)) {
        valueType = _COMPARATIVE_VALUE_TYPES[output];
      } else {
        _errors.push('comparative output must be ComparativeOutput.GROWTH_VALUE, GROWTH_RATE, COMPARE_VALUE, or ' +
          'CURRENT_OVER_COMPARE.');
        valueType = '';
      }
    }

    var ref = _advCalcFieldRef(dateField, true);
    var offsetType = menu.offsetType;
    var granularity;
    if (!_isEmptyValue(options.granularity)) {
      granularity = options.granularity;
    } else if (menu.granularityDefault) {
      granularity = menu.granularityDefault(ref);
    } else if (offsetType !== 'YEARBYWEEK' && !_isEmptyValue(ref.granularity)) {
      granularity = ref.granularity;
    } else {
      granularity = 'DAY';
    }
    var mode;
    if (hasOwn(options, 'mode')) {
      mode = options.mode;
    } else if (menu.modeDefault) {
      mode = menu.modeDefault;
    } else if (!(granularity === 'NONE' && !hasOwn(_PERIOD_END_OFFSET_TYPES, offsetType))) {
      mode = 'FILTER_BASED';
    }
    var offset = options.offset;
    var growthRateType = _isEmptyValue(options.growthRateType) ? 'NORMAL' : options.growthRateType;

    if (_isEmptyValue(ref.fdId)) _errors.push(p + 'comparative builder requires dateField with a valid fdId.');
    if (_isEmptyValue(granularity)) {
      _errors.push(p + 'comparative builder requires granularity.');
    } else if (!_inSet(_validGranularities, granularity)) {
      _errors.push(p + "comparative builder has invalid granularity '" + granularity +
        "'. Use Granularity.XXX enum values.");
    }
    if (mode !== undefined && !_inSet(_validComparativeModes, mode)) {
      _errors.push(p + 'comparative builder mode must be NORMAL or FILTER_BASED.');
    }
    if (!_inSet(_validComparativeValueTypes, valueType)) {
      _errors.push(p + 'comparative builder valueType must be RAWDATA, VALUE, RATE, or CUSTOM.');
    }
    var offsetGiven = offset !== undefined && offset !== null && offset !== '';
    if (offsetGiven && !_isIntegerValue(offset)) {
      _errors.push(p + 'comparative builder offset must be an integer when provided.');
    }
    if (!_inSet(_COMPARATIVE_OFFSET_TYPES, offsetType)) {
      _errors.push(p + 'comparative builder offsetType is not supported in MVP.');
    }
    if (valueType === 'RATE' && !_inSet(_validGrowthRateTypes, growthRateType)) {
      _errors.push(p + 'comparative builder growthRateType must be NORMAL or ABS.');
    }
    if (valueType !== 'RATE' && options.growthRateType !== undefined) {
      _warnings.push(p + 'comparative builder growthRateType is ignored unless valueType=RATE.');
    }
    var windowGiven = options.windowWithMacro !== undefined;
    if (windowGiven && typeof options.windowWithMacro !== 'boolean') {
      _errors.push(p + 'comparative builder windowWithMacro must be boolean when provided.');
    }

    var advValue = {
      advType: 'COMPARATIVE',
      dateFdId: ref.fdId,
      granularity: granularity,
      offsetType: offsetType,
      valueType: valueType
    };
    if (offsetGiven) advValue.offset = offset;
    if (mode !== undefined) advValue.mode = mode;
    if (valueType === 'RATE') advValue.growthRateType = growthRateType;
    if (valueType === 'CUSTOM') advValue.formulaSetting = _currentOverCompareFormula();
    if (mode === 'FILTER_BASED' || windowGiven || menu.alwaysWindow) {
      advValue.window = { withMacro: options.windowWithMacro === true };
    }
    if (options.replenishDimData === true) advValue.replenishDimData = true;
    var calc = { advType: 'COMPARATIVE', advValue: advValue };
    calc[_COMPARATIVE_BUILDER_MARK] = true;
    return calc;
  }

  // A comparative function with a fixed offset type: (dateField, output, opts).
  function _periodOverPeriod(offsetType, defaultOffset) {
    return function (dateField, output, opts) {
      return _comparative(dateField, output, arguments.length >= 2, opts,
        { offsetType: offsetType, defaultOffset: defaultOffset });
    };
  }

  var comparative = {
    dayOverDay: _periodOverPeriod('DAY', undefined),
    weekOverWeek: _periodOverPeriod('WEEK', 1),
    monthOverMonth: _periodOverPeriod('MONTH', 1),
    quarterOverQuarter: _periodOverPeriod('QUARTER', 1),
    yearOverYear: _periodOverPeriod('YEAR', 1),
    yearOverYearByWeek: _periodOverPeriod('YEARBYWEEK', 1),
    periodEnd: function (dateField, period, output, opts) {
      var offsetType = '';
      if (typeof period === 'string' && hasOwn(_PERIOD_END_OFFSETS, period)) {
        offsetType = _PERIOD_END_OFFSETS[period];
      } else {
        _errors.push('comparative.periodEnd() period must be MONTH_END, QUARTER_END, or YEAR_END.');
      }
      return _comparative(dateField, output, arguments.length >= 3, opts, {
        offsetType: offsetType, defaultOffset: 1,
        granularityDefault: function (ref) { return _isEmptyValue(ref.granularity) ? 'NONE' : ref.granularity; }
      });
    },
    customMonthShift: function (dateField, months, output, opts) {
      if (months !== -1) _errors.push('comparative.customMonthShift() MVP only supports months=-1.');
      return _comparative(dateField, output, arguments.length >= 3, opts, {
        offsetType: 'MONTH', defaultOffset: months, modeDefault: 'FILTER_BASED', alwaysWindow: true,
        granularityDefault: function () { return 'DAY'; }
      });
    }
  };

  // ---- rank ---------------------------------------------------------------------------------

  var _DEFAULT_TOP_N = { topType: 'ALL', count: 10, calculationType: 'COUNT' };

  // The calls that make each calculation of a rank, as messages write them
  // with their options (a target field first where one is needed).
  var _RANK_CALLS = {
    COLUMN: { method: 'byColumn', target: '' }, ROW: { method: 'byRow', target: '' },
    FIELD: { method: 'byField', target: 'field, ' }, DIMENSION_ITEM: { method: 'byDimensionItem', target: 'field, ' }
  };

  // "rank.byField(field, <options>)": the call of a rank of `calDimension`
  // (by column for any other) with `options`; without them, "rank.byField()".
  function _rankCallOf(calDimension, options) {
    var call = hasOwn(_RANK_CALLS, calDimension) ? _RANK_CALLS[calDimension] : _RANK_CALLS.COLUMN;
    return 'rank.' + call.method + '(' + (options === '' ? '' : call.target + options) + ')';
  }

  // The calls that make a calculation of each type, as messages offer them
  // for a text naming the type ('rank', 'RUNNING_TOTAL').
  var _CALC_CALLS_BY_TYPE = {
    RANK: 'rank.byColumn()', RUNNINGTOTAL: 'runningTotal.byColumn()', LEVELPERCENTAGE: 'percentage.byColumn()',
    PERCENTAGE: 'percentage.byColumn()', COMPARATIVE: 'comparative.yearOverYear(dateField)'
  };
  var _ADV_CALC_CALLS = 'rank.byColumn(), runningTotal.byColumn(), percentage.byColumn(), ' +
    'comparative.yearOverYear(dateField) and their other forms';

  // The call that makes the calculation a text names, letter case, blanks
  // and underscores aside ('rank' gives rank.byColumn()); null for a text
  // that names none.
  function _calcCallOfText(text) {
    var bare = String(text).replace(/[\s_-]/g, '').toUpperCase();
    return hasOwn(_CALC_CALLS_BY_TYPE, bare) ? _CALC_CALLS_BY_TYPE[bare] : null;
  }

  // " advancedCalc holds the text 'rank', not a calculation: write
  // advancedCalc: rank.byColumn()." for a calculation given as a text; ''
  // for anything else.
  function _calcTextHint(calc) {
    if (typeof calc !== 'string') return '';
    var call = _calcCallOfText(calc);
    return " advancedCalc holds the text '" + calc + "', not a calculation: " +
      (call === null ? 'make one with ' + _ADV_CALC_CALLS : 'write advancedCalc: ' + call) + '.';
  }

  // True for the value of rank.topN() or rank.all(): an object of a topN
  // option, not the options of a rank.
  function _isTopNValue(value) {
    return _isPlainObjectValue(value) && hasOwn(value, 'topType') && !hasOwn(value, 'topN') &&
      !hasOwn(value, 'advType');
  }

  // "rank.topN(5)", "rank.topN(5, {applyToSubtotal: false})" or
  // "rank.all()": the call that makes a topN value.
  function _topNCall(value) {
    if (value.topType !== 'CUSTOM_NUMBER') return 'rank.all()';
    var count = _scriptLiteral(value.count);
    return 'rank.topN(' + (count === null ? 'count' : count) +
      (value.applyToSubtotal === false ? ', {applyToSubtotal: false}' : '') + ')';
  }

  // "runningTotal.byColumn()": the call that makes a calculation, as near as
  // its value tells it.
  function _calcCallOf(calc) {
    var value = _isPlainObjectValue(calc.advValue) ? calc.advValue : {};
    if (calc.advType === 'RANK') return _rankCallOf(value.calDimension, '');
    if (calc.advType === 'RUNNING_TOTAL') {
      var range = _isPlainObjectValue(value.calcRange) ? value.calcRange : {};
      if (range.calcRangeType === 'ROW') return 'runningTotal.byRow()';
      if (range.calcRangeType === 'FIELD') {
        return range.calcRangeGranularity !== undefined ? 'runningTotal.byDateField(field, granularity)' :
          'runningTotal.byField(field)';
      }
      return 'runningTotal.byColumn()';
    }
    if (calc.advType === 'LEVEL_PERCENTAGE') {
      if (!_isEmptyValue(value.tfdId)) return 'percentage.byField(field)';
      return value.measureOnDimRow === false ? 'percentage.byRow()' : 'percentage.byColumn()';
    }
    return 'the ' + _text(calc.advType) + ' calculation';
  }

  function _rankCalc(calDimension, target, opts) {
    if (_isTopNValue(opts)) {
      // The value of a topN option given in place of the options: refused
      // at the call, the rank keeping every value.
      var written = _topNCall(opts);
      _errors.push('[rank] ' + _rankCallOf(calDimension, '') + ' takes its options ({sorting, rankType, topN}), ' +
        'not a topN value: write ' + _rankCallOf(calDimension, '{topN: ' + written + '}') + _atScriptLine() + '.');
      opts = undefined;
    } else if (opts !== undefined && opts !== null && !(_isPlainObjectValue(opts) && !hasOwn(opts, 'advType'))) {
      // A calculation (runningTotal.byColumn()) or any other value where the
      // options go: a field takes one calculation, so nothing would be kept.
      var calc = _isPlainObjectValue(opts) ? _calcCallOf(opts) : null;
      _errors.push('[rank] ' + _rankCallOf(calDimension, '') + ' takes its options ({sorting, rankType, topN}), not ' +
        (calc === null ? _refusedValueText(opts) + ': write ' + _rankCallOf(calDimension, '') :
          'a calculation: a field takes one advanced calculation, so write advancedCalc: ' + calc + ' and ' +
          'advancedCalc: ' + _rankCallOf(calDimension, '') + ', each on a field of its own') + _atScriptLine() + '.');
      opts = undefined;
    }
    var o = _isPlainObjectValue(opts) ? opts : {};
    var given = o.sorting !== undefined ? o.sorting : (o.order !== undefined ? o.order : o.sortOrder);
    var sorting = given === undefined || given === null ? 'desc' : String(given).toLowerCase();
    if (sorting !== 'asc' && sorting !== 'desc') {
      _errors.push("[rank] sorting/order must be SortOrder.ASC, SortOrder.DESC, 'asc', or 'desc'.");
      sorting = '';
    }
    var tfdId = '';
    if (calDimension === 'FIELD' || calDimension === 'DIMENSION_ITEM') {
      tfdId = _advCalcFieldRef(target, false).fdId;
      if (_isEmptyValue(tfdId)) _errors.push('[rank] ' + calDimension + ' ranking requires a target field with fdId.');
    }
    var advValue = {
      advType: 'RANK',
      calDimension: calDimension,
      rankType: _isEmptyValue(o.rankType) ? 'RANK' : o.rankType,
      sorting: sorting,
      tfdId: tfdId,
      topN: o.topN !== undefined && o.topN !== null ? _cloneJSONValue(o.topN) : cloneSimple(_DEFAULT_TOP_N)
    };
    return { advType: 'RANK', advValue: advValue };
  }

  var rank = {
    byColumn: function (opts) { return _rankCalc('COLUMN', null, opts); },
    byRow: function (opts) { return _rankCalc('ROW', null, opts); },
    byField: function (targetField, opts) { return _rankCalc('FIELD', targetField, opts); },
    byDimensionItem: function (targetField, opts) { return _rankCalc('DIMENSION_ITEM', targetField, opts); },
    topN: function (count, opts) {
      var o = _isPlainObjectValue(opts) ? opts : {};
      return {
        topType: 'CUSTOM_NUMBER', count: count, calculationType: 'COUNT',
        applyToSubtotal: o.applyToSubtotal !== undefined ? o.applyToSubtotal : true
      };
    },
    all: function () { return cloneSimple(_DEFAULT_TOP_N); }
  };

  // ---- running total --------------------------------------------------------------------------

  function _runningTotalCalc(calcRange) {
    return { advType: 'RUNNING_TOTAL', advValue: { advType: 'RUNNING_TOTAL', aggrType: 'SUM', calcRange: calcRange } };
  }

  var runningTotal = {
    byColumn: function () { return _runningTotalCalc({ calcRangeType: 'COLUMN' }); },
    byRow: function () { return _runningTotalCalc({ calcRangeType: 'ROW' }); },
    byField: function (targetField) {
      var ref = _advCalcFieldRef(targetField, false);
      if (_isEmptyValue(ref.fdId)) {
        _errors.push('[runningTotal] FIELD accumulation requires a target field with fdId.');
      } else if (_isDateLikeType(ref.fdType)) {
        _errors.push('[runningTotal] byField() does not accept DATE/TIMESTAMP/SUB_DATE fields; use ' +
          'byDateField(field, granularity).');
      }
      return _runningTotalCalc({ calcRangeType: 'FIELD', fdId: _zoneFdIdOf(ref) });
    },
    byDateField: function (targetField, granularity) {
      var ref = _advCalcFieldRef(targetField, false);
      if (_isEmptyValue(ref.fdId)) {
        _errors.push('[runningTotal] byDateField() requires a target date field with fdId.');
      } else if (!_isEmptyValue(ref.fdType) && !_isDateLikeType(ref.fdType)) {
        _errors.push('[runningTotal] byDateField() requires DATE/TIMESTAMP/SUB_DATE field.');
      }
      var range = { calcRangeType: 'FIELD', fdId: _zoneFdIdOf(ref) };
      if (granularity !== undefined) {
        if (!_inSet(_validRunningTotalGranularities, granularity)) {
          _errors.push('[runningTotal] granularity must be RunningTotalGranularity.DAY, WEEK, MONTH, QUARTER, YEAR, ' +
            'or ALL_YEARS/NONE.');
        }
        range.calcRangeGranularity = granularity;
      }
      return _runningTotalCalc(range);
    }
  };

  // ---- percentage ---------------------------------------------------------------------------------

  function _percentageCalc(measureOnDimRow, tfdId) {
    var advValue = { advType: 'LEVEL_PERCENTAGE', auto: false };
    if (measureOnDimRow !== undefined) advValue.measureOnDimRow = measureOnDimRow;
    if (tfdId !== undefined) advValue.tfdId = tfdId;
    return { advType: 'LEVEL_PERCENTAGE', advValue: advValue };
  }

  var percentage = {
    byColumn: function () { return _percentageCalc(true); },
    byRow: function () { return _percentageCalc(false); },
    byField: function (targetField, opts) {
      var o = _isPlainObjectValue(opts) ? opts : {};
      var axisValid = o.axis === 'row' || o.axis === 'column';
      if (o.axis !== undefined && !axisValid) {
        _errors.push("[percentage] byField() opts.axis must be 'row' or 'column'.");
      }
      var measureOnDimRow;
      if (typeof o.measureOnDimRow === 'boolean') {
        measureOnDimRow = o.measureOnDimRow;
      } else if (axisValid) {
        measureOnDimRow = o.axis === 'row';
      }
      var ref = targetField === undefined || targetField === null ? { fdId: '' } : _advCalcFieldRef(targetField, false);
      if (_isEmptyValue(ref.fdId)) {
        _errors.push('[percentage] byField() requires a target field with fdId.');
        return _percentageCalc(measureOnDimRow);
      }
      return _percentageCalc(measureOnDimRow, _zoneFdIdOf(ref));
    }
  };

  // ---- the context check ----------------------------------------------------------------------------

  function _isMPHField(field) {
    return _isObjectValue(field) && typeof field.metaType === 'string' && _trim(field.metaType).toUpperCase() === 'MPH';
  }

  // The row/column layout of a card: the fields of both zones and the draw
  // fields (row then column, without measure-name fields, each fdId once).
  function _advCalcLayout(builder) {
    var zones = { row: _isArrayValue(builder._zones.row) ? builder._zones.row : [],
      column: _isArrayValue(builder._zones.column) ? builder._zones.column : [] };
    var draw = [];
    var seen = _newMap();
    var nonMPH = 0;
    var names = ['row', 'column'];
    for (var z = 0; z < names.length; z++) {
      var list = zones[names[z]];
      for (var i = 0; i < list.length; i++) {
        var field = list[i];
        if (!_isObjectValue(field) || _isMPHField(field)) continue;
        nonMPH++;
        var id = _text(field.fdId);
        if (hasOwn(seen, id)) continue;
        seen[id] = true;
        draw.push(field);
      }
    }
    return {
      zones: zones,
      nonMPHCount: nonMPH,
      lastDraw: draw.length > 0 ? draw[draw.length - 1] : null,
      // {zone, field} of every placement of an fdId, row fields first.
      placements: function (fdId) {
        var out = [];
        for (var zi = 0; zi < names.length; zi++) {
          var fields = zones[names[zi]];
          for (var j = 0; j < fields.length; j++) {
            if (_isObjectValue(fields[j]) && fields[j].fdId === fdId) out.push({ zone: names[zi], field: fields[j] });
          }
        }
        return out;
      },
      lastSelectable: function (zone) {
        var fields = zones[zone];
        for (var j = fields.length - 1; j >= 0; j--) {
          if (_isObjectValue(fields[j]) && !_isMPHField(fields[j])) return fields[j];
        }
        return null;
      }
    };
  }

  function _advValueOf(calc) {
    return _isPlainObjectValue(calc.advValue) ? calc.advValue : {};
  }

  function _checkRank(p, calc, layout) {
    var v = _advValueOf(calc);
    if (v.advType !== undefined && v.advType !== 'RANK') {
      _errors.push(p + 'RANK advValue.advType must be RANK when provided.');
    }
    var calDimension = v.calDimension === undefined ? 'COLUMN' : v.calDimension;
    if (!_inSet(_validRankDimensions, calDimension)) {
      _errors.push(p + 'RANK calDimension must be ROW, COLUMN, FIELD, or DIMENSION_ITEM.');
    }
    if (!_inSet(_validRankTypes, v.rankType)) {
      _errors.push(p + 'RANK rankType must be RANK, DENSE_RANK, or ROW_NUMBER.');
    }
    if (v.sorting !== 'asc' && v.sorting !== 'desc') _errors.push(p + "RANK sorting must be 'asc' or 'desc'.");
    var tfdId = v.tfdId;
    if (calDimension === 'FIELD' || calDimension === 'DIMENSION_ITEM') {
      if (_isEmptyValue(tfdId)) {
        _errors.push(p + 'RANK ' + calDimension + ' requires tfdId from row/column zones.');
      } else if (layout.placements(tfdId).length === 0) {
        _errors.push(p + "RANK tfdId '" + tfdId + "' is not found in row/column zones.");
      }
    } else if ((calDimension === 'ROW' || calDimension === 'COLUMN') && !_isEmptyValue(tfdId)) {
      _warnings.push(p + 'RANK tfdId is ignored for ' + calDimension + ' ranking.');
    }
    if (calDimension === 'DIMENSION_ITEM' && layout.nonMPHCount < 2) {
      _errors.push(p + 'RANK DIMENSION_ITEM requires at least two row/column dimensions to avoid BI degrading it to ' +
        'ROW/COLUMN.');
    }
    if (v.topN !== undefined && v.topN !== null && (!_isPlainObjectValue(v.topN) || hasOwn(v.topN, 'advType'))) {
      // A count, a calculation or anything else written for the option: one
      // message, with what to write, and none about members it never had.
      _errors.push(p + 'RANK topN.topType must be ALL or CUSTOM_NUMBER.' + _topNValueHint(v.topN, calDimension));
    } else if (v.topN !== undefined && v.topN !== null) {
      var topN = v.topN;
      if (!_inSet(_validTopNTypes, topN.topType)) {
        _errors.push(p + 'RANK topN.topType must be ALL or CUSTOM_NUMBER.');
      }
      if (topN.calculationType !== 'COUNT') _errors.push(p + 'RANK topN.calculationType MVP supports only COUNT.');
      if (!_isIntegerValue(topN.count) || topN.count < 1 || topN.count > 100) {
        _errors.push(p + 'RANK topN.count must be an integer between 1 and 100.');
      }
      if (topN.applyToSubtotal !== undefined && typeof topN.applyToSubtotal !== 'boolean') {
        _errors.push(p + 'RANK topN.applyToSubtotal must be boolean when provided.');
      }
    }
  }

  // The granularities a running total may restart at on a date field.
  function _selectableRunningTotalGranularities(field) {
    var base = field.fdType === 'SUB_DATE' ? field.granularity :
      (_isEmptyValue(field.granularity) ? 'DAY' : field.granularity);
    if (_isEmptyValue(base) || base === 'DAY' || base === 'NONE') {
      return ['DAY', 'WEEK', 'MONTH', 'QUARTER', 'YEAR', 'NONE'];
    }
    if (base === 'WEEK') return ['WEEK', 'YEAR', 'NONE'];
    if (base === 'MONTH') return ['MONTH', 'QUARTER', 'YEAR', 'NONE'];
    if (base === 'QUARTER') return ['QUARTER', 'YEAR', 'NONE'];
    if (base === 'YEAR') return ['YEAR', 'NONE'];
    return [];
  }

  function _checkRunningTotal(p, calc, field, layout) {
    var v = _advValueOf(calc);
    if (v.advType !== undefined && v.advType !== 'RUNNING_TOTAL') {
      _errors.push(p + 'RUNNING_TOTAL advValue.advType must be RUNNING_TOTAL when provided.');
    }
    if (!_isEmptyValue(field.aggrType) && field.aggrType !== 'SUM') {
      _errors.push(p + 'RUNNING_TOTAL metric aggrType MVP supports only SUM.');
    }
    if (!_isEmptyValue(v.aggrType) && v.aggrType !== 'SUM') {
      _errors.push(p + 'RUNNING_TOTAL aggrType MVP supports only SUM.');
    }
    if (layout.lastDraw === null) _errors.push(p + 'RUNNING_TOTAL requires at least one row/column dimension.');

    var range = _isPlainObjectValue(v.calcRange) ? v.calcRange : {};
    var rangeType = range.calcRangeType;
    if (rangeType !== 'ROW' && rangeType !== 'COLUMN' && rangeType !== 'FIELD') {
      _errors.push(p + 'RUNNING_TOTAL calcRangeType must be ROW, COLUMN, or FIELD.');
      return;
    }
    var granularity = range.calcRangeGranularity;
    var hasGranularity = !_isEmptyValue(granularity);
    if (rangeType !== 'FIELD') {
      if (!_isEmptyValue(range.fdId)) {
        _warnings.push(p + 'RUNNING_TOTAL fdId is ignored for ' + rangeType + ' accumulation.');
      }
      if (hasGranularity) {
        _warnings.push(p + 'RUNNING_TOTAL calcRangeGranularity is ignored for ' + rangeType + ' accumulation.');
      }
      return;
    }
    if (_isEmptyValue(range.fdId)) {
      _errors.push(p + 'RUNNING_TOTAL FIELD requires fdId from row/column zones.');
      return;
    }
    var placements = layout.placements(range.fdId);
    if (placements.length === 0) {
      _errors.push(p + "RUNNING_TOTAL fdId '" + range.fdId + "' is not found in row/column zones." +
        _otherGranularityHint(layout, range.fdId));
      return;
    }
    var placed = placements[0].field;
    var isLast = placed === layout.lastDraw;
    if (!_isDateLikeType(placed.fdType)) {
      if (isLast) {
        _errors.push(p + "RUNNING_TOTAL FIELD fdId '" + range.fdId + "' is the last non-date dimension in row/column " +
          'zones and is not selectable by BI accumulated calc.');
      }
      if (hasGranularity) {
        _errors.push(p + 'RUNNING_TOTAL calcRangeGranularity requires DATE/TIMESTAMP/SUB_DATE field.');
      }
      return;
    }
    if (!hasGranularity) {
      _errors.push(p + 'RUNNING_TOTAL date field requires calcRangeGranularity; use runningTotal.byDateField().');
      return;
    }
    if (!_inSet(_validRunningTotalGranularities, granularity)) {
      _errors.push(p + 'RUNNING_TOTAL calcRangeGranularity must be DAY, WEEK, MONTH, QUARTER, YEAR, or NONE.');
      return;
    }
    var selectable = _selectableRunningTotalGranularities(placed);
    if (isLast) selectable = selectable.slice(1);
    if (selectable.indexOf(granularity) < 0) {
      var label = !_isEmptyValue(placed.alias) ? placed.alias :
        (!_isEmptyValue(placed.name) ? placed.name : placed.fdId);
      _errors.push(p + "RUNNING_TOTAL calcRangeGranularity '" + granularity + "' is not selectable for field '" +
        _text(label) + "' in current row/column context.");
    }
  }

  // The date column and granularity of a zone field that is a date or a
  // date part (<column>_<granularity in lower case>), or null.
  function _placedDateColumn(field) {
    if (!_isObjectValue(field) || !_isDateLikeType(field.fdType)) return null;
    var id = _text(field.fdId);
    if (field.fdType !== 'SUB_DATE') return { column: id, granularity: 'DAY' };
    var suffix = '_' + _text(field.granularity).toLowerCase();
    if (_isEmptyValue(field.granularity) || id.length <= suffix.length || id.slice(-suffix.length) !== suffix) {
      return null;
    }
    return { column: id.slice(0, -suffix.length), granularity: field.granularity };
  }

  // The granularity at which `fdId` names the date column `column`: DAY for
  // the column itself, G for its date part <column>_<g>; null for another.
  function _granularityNaming(fdId, column) {
    if (fdId === column) return 'DAY';
    for (var g = 0; g < _DATE_PART_GRANULARITIES.length; g++) {
      if (fdId === column + '_' + _DATE_PART_GRANULARITIES[g].toLowerCase()) return _DATE_PART_GRANULARITIES[g];
    }
    return null;
  }

  // " The row/column zones hold that date field by MONTH ('d_month') and
  // the calculation names it by DAY: ..." when the zones hold the date
  // column of `fdId` at another granularity; '' otherwise.
  function _otherGranularityHint(layout, fdId) {
    var names = ['row', 'column'];
    for (var z = 0; z < names.length; z++) {
      var fields = layout.zones[names[z]];
      for (var i = 0; i < fields.length; i++) {
        var field = fields[i];
        var placed = _placedDateColumn(field);
        var wanted = placed === null ? null : _granularityNaming(_text(fdId), placed.column);
        if (wanted === null || wanted === placed.granularity) continue;
        var name = field.fdType === 'SUB_DATE' && !_isEmptyValue(field.parentFdName) ? field.parentFdName : field.name;
        return ' The row/column zones hold that date field by ' + placed.granularity + " ('" + _text(field.fdId) +
          "') and the calculation names it by " + wanted + ': the granularities differ. Give ' +
          'runningTotal.byDateField() the field as the zones hold it, ' +
          'f(' + _scriptLiteral(_text(name)) +
          (placed.granularity === 'DAY' ? '' : ', {granularity: Granularity.' + placed.granularity + '}') + ').';
      }
    }
    return '';
  }

  function _checkPercentage(p, calc, field, chartType, layout) {
    if (!_isPlainObjectValue(calc.advValue)) calc.advValue = {};
    var v = calc.advValue;
    if (v.advType === undefined) {
      v.advType = 'LEVEL_PERCENTAGE';
    } else if (v.advType !== 'LEVEL_PERCENTAGE') {
      _errors.push(p + 'LEVEL_PERCENTAGE advValue.advType must be LEVEL_PERCENTAGE when provided.');
    }
    if (v.auto !== undefined && typeof v.auto !== 'boolean') {
      _errors.push(p + 'LEVEL_PERCENTAGE auto must be boolean when provided.');
    }
    if (v.measureOnDimRow !== undefined && typeof v.measureOnDimRow !== 'boolean') {
      _errors.push(p + 'LEVEL_PERCENTAGE measureOnDimRow must be boolean when provided.');
    }
    if (!_inSet(_PERCENTAGE_CHART_TYPES, chartType)) {
      _errors.push(p + 'LEVEL_PERCENTAGE advancedCalc currently supports row/column table chart types.');
      return;
    }
    var aggrType = _isEmptyValue(field.aggrType) ? 'NUL' : field.aggrType;
    if (!_inSet(_PERCENTAGE_AGGR_TYPES, aggrType)) {
      _errors.push(p + 'LEVEL_PERCENTAGE aggrType must be SUM, CNT, MAX, MIN, AVG, CNT_DISTINCT, or NUL.');
    }
    var tfdId = v.tfdId;
    if (!_isEmptyValue(tfdId)) {
      var placements = layout.placements(tfdId);
      var placed = null;
      if (placements.length === 0) {
        _errors.push(p + "LEVEL_PERCENTAGE tfdId '" + tfdId + "' is not found in row/column zones.");
      } else if (typeof v.measureOnDimRow === 'boolean') {
        var zone = v.measureOnDimRow ? 'row' : 'column';
        var inZone = [];
        for (var i = 0; i < placements.length; i++) if (placements[i].zone === zone) inZone.push(placements[i]);
        if (inZone.length === 0) {
          _errors.push(p + "LEVEL_PERCENTAGE tfdId '" + tfdId + "' is not found in " + zone + ' zone.');
        } else if (inZone.length > 1) {
          _errors.push(p + "LEVEL_PERCENTAGE tfdId '" + tfdId + "' is ambiguous within " + zone + ' zone.');
        } else {
          placed = inZone[0];
        }
      } else if (placements.length > 1) {
        _errors.push(p + "LEVEL_PERCENTAGE tfdId '" + tfdId + "' is ambiguous across row/column zones; set " +
          'measureOnDimRow explicitly.');
      } else {
        placed = placements[0];
        v.measureOnDimRow = placed.zone === 'row';
      }
      if (placed !== null) {
        if (_isMPHField(placed.field)) {
          _errors.push(p + "LEVEL_PERCENTAGE tfdId '" + tfdId + "' cannot reference MPH.");
        } else if (placed.field === layout.lastSelectable(placed.zone)) {
          _errors.push(p + "LEVEL_PERCENTAGE tfdId '" + tfdId + "' cannot reference the last non-MPH field in its " +
            'row/column zone.');
        }
      }
    } else {
      if (v.measureOnDimRow === undefined) v.measureOnDimRow = true;
      if (v.measureOnDimRow === false && layout.lastSelectable('column') === null) {
        _errors.push(p + 'LEVEL_PERCENTAGE byRow requires at least one non-MPH column field.');
      }
    }
    if (v.auto === undefined) v.auto = false;
  }

  // The field of the card's dataset that a comparative names as its date:
  // a column, or a date part of a date column ({fdId}_{granularity}).
  function _comparativeDateField(dsId, dateFdId) {
    var columns = _datasetColumns(dsId);
    if (columns === null || _isEmptyValue(dateFdId)) return null;
    var i;
    for (i = 0; i < columns.length; i++) {
      if (_isObjectValue(columns[i]) && columns[i].fdId === dateFdId) return columns[i];
    }
    for (i = 0; i < columns.length; i++) {
      var column = columns[i];
      if (!_isObjectValue(column) || (column.fdType !== 'DATE' && column.fdType !== 'TIMESTAMP')) continue;
      for (var g in Granularity) {
        var granularity = Granularity[g];
        if (!hasOwn(Granularity, g) || granularity === 'NONE') continue;
        if (_text(column.fdId) + '_' + String(granularity).toLowerCase() === dateFdId) {
          return {
            fdId: dateFdId, name: getGranularityLabel(granularity), fdType: 'SUB_DATE', granularity: granularity
          };
        }
      }
    }
    return null;
  }

  function _checkComparative(p, calc, builder) {
    if (!_isPlainObjectValue(calc.advValue)) calc.advValue = {};
    var v = calc.advValue;
    if (v.mode !== undefined && !_inSet(_validComparativeModes, v.mode)) {
      _errors.push(p + 'COMPARATIVE mode must be NORMAL or FILTER_BASED.');
    }
    if (!_inSet(_validComparativeValueTypes, v.valueType)) {
      _errors.push(p + 'COMPARATIVE valueType must be RAWDATA, VALUE, RATE, or CUSTOM.');
    }
    if (!_inSet(_COMPARATIVE_OFFSET_TYPES, v.offsetType)) {
      _errors.push(p + 'COMPARATIVE offsetType is not supported in MVP.');
    }
    if (v.valueType === 'RATE' && v.growthRateType !== undefined && !_inSet(_validGrowthRateTypes, v.growthRateType)) {
      _errors.push(p + 'COMPARATIVE RATE growthRateType must be NORMAL or ABS.');
    }
    if (v.valueType === 'CUSTOM' && (v.formulaSetting === undefined || v.formulaSetting === null)) {
      _errors.push(p + 'COMPARATIVE CUSTOM valueType requires formulaSetting.');
    }
    var dateField = _comparativeDateField(builder._dsId, v.dateFdId);
    if (dateField === null) {
      _errors.push(p + "COMPARATIVE dateField '" + _text(v.dateFdId) + "' not found in bound dataset schema.");
      return;
    }
    if (!_isDateLikeType(dateField.fdType)) {
      _errors.push(p + "COMPARATIVE dateField '" + _text(dateField.name) + "' must be DATE/TIMESTAMP/SUB_DATE, got '" +
        _text(dateField.fdType) + "'.");
    }
    if (_isEmptyValue(v.dateFdName)) v.dateFdName = dateField.name;
    if (_isEmptyValue(v.granularity) && !_isEmptyValue(dateField.granularity)) v.granularity = dateField.granularity;
    if (calc[_COMPARATIVE_BUILDER_MARK] === true && !_isEmptyValue(v.granularity) && v.granularity !== 'DAY' &&
        v.granularity !== 'NONE') {
      _errors.push(p + 'COMPARATIVE builder with ' + v.granularity + ' granularity is not live-verified yet; pass an ' +
        'explicit raw advCalc only after BI validation, or use a DAY date field.');
    }
    delete calc[_COMPARATIVE_BUILDER_MARK];
  }

  // " rank.topN(5) is not a calculation: ..." for the value of rank.topN()
  // or rank.all() given where a calculation goes; '' for anything else.
  function _topNAsCalcHint(calc) {
    if (!_isTopNValue(calc)) return '';
    var written = _topNCall(calc);
    return ' ' + written + ' is not a calculation but the topN option of a rank: write advancedCalc: ' +
      'rank.byColumn({topN: ' + written + '}), or the same option in rank.byRow(opts), ' +
      'rank.byField(field, opts) or rank.byDimensionItem(field, opts).';
  }

  // The keys of a rank's options.
  var _RANK_OPTION_KEYS = _mapOf({ sorting: true, order: true, sortOrder: true, rankType: true, topN: true });

  // " {topN: rank.topN(10)} are the options of a rank: write ..." for the
  // options of a rank given where a calculation goes; '' for anything else.
  function _rankOptionsAsCalcHint(calc) {
    if (!_isPlainObjectValue(calc) || hasOwn(calc, 'advType') || _isTopNValue(calc)) return '';
    var keys = Object.keys(calc);
    if (keys.length === 0) return '';
    for (var i = 0; i < keys.length; i++) {
      if (!hasOwn(_RANK_OPTION_KEYS, keys[i])) return '';
    }
    var written = _scriptLiteral(calc);
    if (written === null) written = '{' + keys.join(', ') + '}';
    if (_isTopNValue(calc.topN)) written = written.replace(/topN: \{[^}]*\}/, 'topN: ' + _topNCall(calc.topN));
    return ' ' + written + ' are the options of a rank, not a calculation: write advancedCalc: ' +
      _rankCallOf('COLUMN', written) + ', or the same options in rank.byRow(opts), rank.byField(field, opts) or ' +
      'rank.byDimensionItem(field, opts).';
  }

  // " topN takes the value of rank.topN(count) ...: write ..." for a topN
  // option that is not the object rank.topN() or rank.all() makes: a count
  // written as it is, or a calculation (whose own topN it offers, every
  // value when it has none); '' for any other object.
  function _topNValueHint(topN, calDimension) {
    var what;
    var written;
    if (_isPlainObjectValue(topN)) {
      if (!hasOwn(topN, 'advType')) return '';
      var inner = _isPlainObjectValue(topN.advValue) ? topN.advValue.topN : undefined;
      what = 'a calculation';
      written = _isTopNValue(inner) ? _topNCall(inner) : 'rank.all()';
    } else {
      var kind = _valueTypeName(topN);
      what = (kind === 'array' ? 'an ' : 'a ') + kind;
      written = 'rank.topN(' + (_isIntegerValue(topN) ? String(topN) : 'count') + ')';
    }
    return ' topN takes the value of rank.topN(count) or rank.all(), not ' + what + ': write ' +
      _rankCallOf(calDimension, '{topN: ' + written + '}') + '.';
  }

  // The context check of a zone field's advanced calculation; `prefix` is
  // the card prefix. Records messages and fills in defaults on the field's
  // calculation.
  function _validateAdvancedCalc(builder, prefix, zoneId, field) {
    var calc = field.advancedCalc !== undefined && field.advancedCalc !== null ? field.advancedCalc : field.advCalc;
    if (calc === undefined || calc === null) return;
    var p = prefix + "Field '" + _text(field.name) + "' in zone '" + zoneId + "': ";
    var advType = _isObjectValue(calc) ? calc.advType : undefined;
    if (!_inSet(_validAdvancedCalcTypes, advType)) {
      _errors.push(p + "Unsupported advCalc type '" + _text(advType) + "'." + _topNAsCalcHint(calc) +
        _rankOptionsAsCalcHint(calc) + _calcTextHint(calc));
      return;
    }
    var chartType = builder._chartType;
    var kpiCompare = chartType === 'KPI_CARD' && zoneId === 'compare' && advType === 'COMPARATIVE';
    if (zoneId !== 'metric' && zoneId !== 'metricAdditional' && !kpiCompare) {
      _errors.push(p + 'advancedCalc is only supported on metric/metricAdditional in batch-1.');
      return;
    }
    var layout = _advCalcLayout(builder);
    if (advType === 'RANK') {
      if (!_inSet(_RANK_CHART_TYPES, chartType)) {
        _errors.push(p + 'RANK advancedCalc is not supported on ' + _text(chartType) + '.');
        return;
      }
      _checkRank(p, calc, layout);
      return;
    }
    if (!_inSet(_ADV_CALC_TABLE_CHART_TYPES, chartType) && !kpiCompare) {
      _errors.push(p + advType + ' advancedCalc currently supports only table/pivot chart types, plus KPI_CARD ' +
        'compare for COMPARATIVE.');
      return;
    }
    if (advType === 'RUNNING_TOTAL') {
      _checkRunningTotal(p, calc, field, layout);
    } else if (advType === 'LEVEL_PERCENTAGE') {
      _checkPercentage(p, calc, field, chartType, layout);
    } else {
      _checkComparative(p, calc, builder);
    }
  }
