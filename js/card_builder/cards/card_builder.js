// Chart-card builder: createCard and the CardBuilder it returns (identity,
// dataset binding, zones and their field entries, filters, colour by value,
// card settings, global-parameter defaults, card links) and build(), which
// fills the table defaults, runs the chart-property hooks and the card
// validation and returns the object that registerCard files.

  var _NUMERIC_FIELD_TYPES = _mapOf({
    INT: true, LONG: true, DOUBLE: true, FLOAT: true, DECIMAL: true, SHORT: true, BYTE: true
  });
  var _AGGREGATION_ZONES = _mapOf({ metric: true, metricAdditional: true, compare: true, target: true });
  var _DETAIL_LIKE_CHART_TYPES = _mapOf({ DETAIL_TABLE: true, SCROLL_TABLE: true });
  var _TABLE_CHART_TYPES = _mapOf({
    PIVOT_TABLE: true, GROUPED_TABLE: true, DETAIL_TABLE: true, LAYER_TREE_TABLE: true, SCROLL_TABLE: true
  });
  // Keys of a field object that reach its entry whatever their value.
  var _PASS_THROUGH_KEYS = ['key', 'advCalc', 'customSort', 'ordering', 'fieldFormat', 'plotOn', 'hasSubTotal',
    'subtotalSetting'];
  var _TRUTHY_DISPLAY_KEYS = ['alias', 'format', 'sortType', 'numberFormat', 'dzId'];
  var _TRUTHY_CALC_KEYS = ['formula', 'calculationType', 'isAggregated'];
  // Marks a filter entry whose filterValue was not a list, so that the
  // validation does not add the empty-value warning as well. The host
  // ignores the key.
  var _FILTER_VALUE_ERROR_MARK = '__tarnvueFilterValueError';

  var _COLOR_BY_PRESETS = {
    TrafficLight: ['#F54F2A', '#F1DB8B', '#00A376'],
    RedGreen: ['#EC4F4F', '#E0ECF0', '#009688'],
    HeatCold: ['#0E64A8', '#F7F6F6', '#C53D18'],
    Blue: ['#A3CCF8', '#547CCE'],
    Golden: ['#FADA61', '#F76B1C'],
    Green: ['#E0E6B7', '#0D9347'],
    Grey: ['#CBD3DA', '#5B6A7C'],
    Pink: ['#FFA9A9', '#EF6065'],
    Purple: ['#D3C3DB', '#7260AF']
  };
  var _COLOR_BY_PRESET_NAMES = 'TrafficLight, RedGreen, HeatCold, Blue, Golden, Green, Grey, Pink, Purple';

  // "[<name>] ", with "unnamed" for a card without a name.
  function _cardPrefix(builder) {
    return '[' + _shownName(builder._name) + '] ';
  }

  // "[card:<name>] ", the prefix of linkTo and the parameter defaults.
  function _cardKindPrefix(builder) {
    return '[card:' + _shownName(builder._name) + '] ';
  }

  function _isDetailLike(chartType) {
    return typeof chartType === 'string' && chartType in _DETAIL_LIKE_CHART_TYPES;
  }

  // The dataset column list of a dataset ID, or null.
  function _datasetColumns(dsId) {
    var ds = (typeof dsId === 'string' || typeof dsId === 'number') ? getDataset(dsId) : null;
    return ds !== null && _isArrayValue(ds.columns) ? ds.columns : null;
  }

  // True when the dataset holds a virtual column with this fdId.
  function _isDatasetVirtualField(dsId, fdId) {
    var columns = _datasetColumns(dsId);
    if (columns === null || _isEmptyValue(fdId)) return false;
    for (var i = 0; i < columns.length; i++) {
      var column = columns[i];
      if (_isObjectValue(column) && column.isVirtual && column.fdId === fdId) return true;
    }
    return false;
  }

  // ---- filters ----------------------------------------------------------------

  function _filterExampleText(entry, fieldName) {
    var type = entry.fdType;
    if (type === 'DATE' || type === 'TIMESTAMP' || type === 'SUB_DATE') {
      return ' For date ranges, use filterField(DS, "' + fieldName +
        '", FilterType.BT, ["2026-01-01", "2026-01-31"]). Do not use FilterType.BETWEEN.';
    }
    return ' Keep the intended FilterType and pass filterValue as an array, for example FilterType.GT with ' +
      '["10000"] or FilterType.IN with ["华东", "华北"]. For ranges, use FilterType.BT with [start, end].';
  }

  // Filter type, values and level of a filter entry made from the field
  // object `f`; `prefix` starts each message.
  function _applyFilterTreatment(entry, f, prefix) {
    entry.filterType = _isEmptyValue(f.filterType) ? 'IN' : f.filterType;
    var fieldName = _isEmptyValue(entry.name) ? '?' : String(entry.name);
    var given = f.filterValue;
    var list = _isArrayValue(given) ? given : null;
    if (given !== undefined && list === null) {
      _errors.push(prefix + "Filter field '" + fieldName + "' filterValue must be an array, got " +
        _valueTypeName(given) + '.' + _filterExampleText(entry, fieldName));
      entry[_FILTER_VALUE_ERROR_MARK] = true;
    }
    if (entry.filterType === 'BT' && (list === null || list.length !== 2)) {
      _errors.push(prefix + "Filter field '" + fieldName + "' with BT (between) requires exactly 2 array values, got " +
        (list === null ? 0 : list.length) + '.' + _filterExampleText(entry, fieldName));
    }
    var values = [];
    if (list !== null) {
      for (var i = 0; i < list.length; i++) values.push(String(list[i]));
    }
    entry.filterValue = values;
    entry.filterLevel = _isEmptyValue(f.filterLevel) ? 'DETAIL' : f.filterLevel;
    _checkDayFilterValues(entry, fieldName, prefix);
  }

  // The filter types whose values a date field compares with its days.
  var _DAY_COMPARED_FILTER_TYPES = _mapOf({ IN: true, NI: true, EQ: true, NE: true, GT: true, GE: true, LT: true,
    LE: true, BT: true });
  var _DAY_VALUE = /^\d{4}-\d{2}-\d{2}/;

  // A date field without a granularity is filtered by its days: a value
  // that is no day ('2026', '2026-03') would reach the filter as it is and
  // match nothing. Refused, with the days it stands for.
  function _checkDayFilterValues(entry, fieldName, prefix) {
    if (entry.fdType === 'SUB_DATE') {
      _checkDatePartFilterValues(entry, prefix);
      return;
    }
    if (entry.fdType !== 'DATE' && entry.fdType !== 'TIMESTAMP') return;
    if (!hasOwn(_DAY_COMPARED_FILTER_TYPES, entry.filterType)) return;
    var values = entry.filterValue;
    for (var i = 0; i < values.length; i++) {
      if (_DAY_VALUE.test(values[i])) continue;
      var range = _dayRangeOf(entry.filterType, values);
      _errors.push(prefix + "Filter field '" + fieldName + "' is filtered by day (a " + entry.fdType +
        " field without a granularity), and its filterValue '" + values[i] + "' is not a day (yyyy-MM-dd)" +
        (range === null ? '' : ': for its days write FilterType.BT, ' + _scriptLiteral(range)) +
        _atScriptLine() + '.');
      return;
    }
  }

  // The date parts whose values are written as periods: a year '2026', a
  // quarter '2026-Q2', a month '2026-06', an ISO week '2026-W23'.
  var _PERIOD_FORMS = { YEAR: 'yyyy', QUARTER: 'yyyy-Qn', MONTH: 'yyyy-MM', WEEK: 'yyyy-Www' };

  // A date part (a month of a date field) is filtered by its periods: a day
  // given there ('2026-06-01') would reach the filter as it is and match
  // nothing. Refused, with the periods the days fall in.
  function _checkDatePartFilterValues(entry, prefix) {
    var granularity = entry.granularity;
    if (typeof granularity !== 'string' || !hasOwn(_PERIOD_FORMS, granularity)) return;
    if (!hasOwn(_DAY_COMPARED_FILTER_TYPES, entry.filterType)) return;
    var values = entry.filterValue;
    var fixed = [];
    var refused = null;
    for (var i = 0; i < values.length; i++) {
      var period = _DAY_VALUE.test(values[i]) ? _dateDefaultPeriod(values[i]) : null;
      var value = values[i];
      if (period !== null && period.granularity === 'DAY') {
        if (refused === null) refused = values[i];
        value = _dateTokenAt(period.start / _DAY_MS, granularity);
      }
      if (entry.filterType === 'BT' || fixed.indexOf(value) < 0) fixed.push(value);
    }
    if (refused === null) return;
    var words = _CALENDAR_GRANULARITY_WORDS[granularity];
    var period = words[0].replace(/^an? (ISO )?/, '');
    var name = _isEmptyValue(entry.parentFdName) ? _text(entry.name) : String(entry.parentFdName);
    _errors.push(prefix + "Filter field '" + name + "' is filtered by " + period + ' (granularity ' + granularity +
      "), and its filterValue '" + refused + "' is a day, not " + words[0] + ' (' + _PERIOD_FORMS[granularity] +
      '): for ' + (fixed.length === 1 ? 'its ' + period : 'their ' + words[1]) + ' write ' +
      _shapeLiteral(entry.filterType, 'FilterType') + ', ' + _scriptLiteral(fixed) + _atScriptLine() + '.');
  }

  // The days a filter's values stand for, as a between filter's two values:
  // a year or a month given alone (IN or EQ), or the first day of a
  // between's start and the last of its end. Null when there is none.
  function _dayRangeOf(filterType, values) {
    if (filterType === 'BT' && values.length === 2) {
      var start = _DAY_VALUE.test(values[0]) ? [values[0]] : _daysOf(values[0]);
      var end = _DAY_VALUE.test(values[1]) ? [values[1]] : _daysOf(values[1]);
      return start === null || end === null ? null : [start[0], end[end.length - 1]];
    }
    return (filterType === 'IN' || filterType === 'EQ') && values.length === 1 ? _daysOf(values[0]) : null;
  }

  // ['2026-01-01', '2026-12-31'] for '2026', the first and last day of
  // '2026-02' for it; null for any other value.
  function _daysOf(value) {
    var year = /^(\d{4})$/.exec(value);
    if (year !== null) return [year[1] + '-01-01', year[1] + '-12-31'];
    var month = /^(\d{4})-(\d{2})$/.exec(value);
    if (month === null || Number(month[2]) < 1 || Number(month[2]) > 12) return null;
    var last = new Date(Date.UTC(Number(month[1]), Number(month[2]), 0)).getUTCDate();
    return [month[1] + '-' + month[2] + '-01', month[1] + '-' + month[2] + '-' + String(last)];
  }

  // ---- field entries ------------------------------------------------------------

  // The zones whose fields group the rows.
  var _GROUPING_ZONES = _mapOf({ row: true, column: true, split: true });

  // A field that aggregates (a calculated field left at its default
  // calculationType, an aggregated virtual field) is a metric: placed where
  // fields group the rows it is warned of, with what to write instead.
  function _warnAggregateInGroupingZone(prefix, zoneId, f) {
    if (!hasOwn(_GROUPING_ZONES, zoneId) || !_isObjectValue(f) || f.calculationType !== 'aggregation' ||
        _toldKindFields.indexOf(f) >= 0) {
      return;
    }
    var name = _text(f.name);
    var formula = typeof f.formula === 'string' ? f.formula : '';
    var calculated = formula !== '' && f.isVirtual !== true;
    _warnings.push(prefix + "Field '" + name + "' in zone '" + zoneId + "' aggregates (calculationType " +
      "'aggregation'" + (calculated ? ', the default of calcField' : '') + '), so it is a metric and cannot group ' +
      'the rows: place it with addMetric' + (calculated ? ', or for a dimension of each row write ' +
      _calcFieldCall(name, formula, {}, { calculationType: 'normal', fdType: 'STRING' }) : '') + _atScriptLine() +
      '.');
  }

  // The entry that a zone stores for the field object `f`.
  function _makeFieldEntry(builder, zoneId, f) {
    var src = _isObjectValue(f) ? f : {};
    var i, key;
    _warnAggregateInGroupingZone(_cardPrefix(builder), zoneId, src);
    var fdType = _isEmptyValue(src.fdType) ? 'STRING' : src.fdType;
    var numeric = typeof fdType === 'string' && fdType in _NUMERIC_FIELD_TYPES;
    var entry = {
      fdId: src.fdId,
      name: src.name,
      fdType: fdType,
      metaType: numeric ? 'METRIC' : 'DIM'
    };
    if (!_isEmptyValue(src.parentFdName)) entry.parentFdName = src.parentFdName;

    var hasAggr = !_isEmptyValue(src.aggrType);
    if (src.calculationType === 'aggregation') {
      // The formula aggregates already.
      if (hasAggr) entry.aggrType = src.aggrType;
    } else if (zoneId in _AGGREGATION_ZONES && !_isDetailLike(builder._chartType)) {
      entry.aggrType = hasAggr ? src.aggrType : (numeric ? 'SUM' : 'CNT');
    } else if (hasAggr) {
      entry.aggrType = src.aggrType;
    }

    // `in` first: most field objects hold none of these keys, and a key
    // that is not there at all needs no own-key test.
    for (i = 0; i < _PASS_THROUGH_KEYS.length; i++) {
      key = _PASS_THROUGH_KEYS[i];
      if (key in src && hasOwn(src, key)) entry[key] = src[key];
    }
    for (i = 0; i < _TRUTHY_DISPLAY_KEYS.length; i++) {
      key = _TRUTHY_DISPLAY_KEYS[i];
      if (src[key]) entry[key] = src[key];
    }

    var granularity = src.granularity;
    if (!_isEmptyValue(granularity) && granularity !== 'NONE') {
      entry.granularity = granularity;
      if ((fdType === 'DATE' || fdType === 'TIMESTAMP') && granularity !== 'DAY') {
        entry.fdType = 'SUB_DATE';
        entry.fdId = _text(src.fdId) + '_' + String(granularity).toLowerCase();
        entry.parentFdName = _isEmptyValue(src.parentFdName) ? src.name : src.parentFdName;
        entry.name = getGranularityLabel(granularity);
      }
    }

    for (i = 0; i < _TRUTHY_CALC_KEYS.length; i++) {
      key = _TRUTHY_CALC_KEYS[i];
      if (src[key]) entry[key] = src[key];
    }

    if (!_isEmptyValue(builder._dsId) && src.isVirtual === true && !_isEmptyValue(src.fdId) &&
        _isDatasetVirtualField(builder._dsId, src.fdId)) {
      entry.isVirtual = true;
    }

    var advCalc = src.advancedCalc !== undefined && src.advancedCalc !== null ? src.advancedCalc : src.advCalc;
    if (advCalc !== undefined && advCalc !== null) entry.advCalc = _cloneJSONValue(advCalc);

    if ((zoneId === 'metric' || zoneId === 'metricAdditional') && _isObjectValue(entry.advCalc) &&
        entry.advCalc.advType === 'LEVEL_PERCENTAGE') {
      if (_isEmptyValue(entry.aggrType)) entry.aggrType = 'NUL';
      var fieldFormat = _isPlainObjectValue(entry.fieldFormat) ?
        _cloneJSONValue(entry.fieldFormat) : {};
      if (!fieldFormat.numberFormat) {
        fieldFormat.numberFormat = entry.numberFormat ? entry.numberFormat : NumberFormat.percentage(2, 1);
      }
      entry.fieldFormat = fieldFormat;
    }

    if (zoneId === 'filters') _applyFilterTreatment(entry, src, _cardPrefix(builder));
    return entry;
  }

  // ---- the builder ------------------------------------------------------------------

  function CardBuilder(chartType, name) {
    this._chartType = chartType;
    this._name = name === undefined || name === null ? '' : typeof name === 'number' ? String(name) : name;
    this._cardId = '';
    this._dsId = '';
    this._description = '';
    this._zones = _newMap();
    this._props = {};
    this._settings = {};
    this._linkTargets = [];
    this._dynamicZoneGroups = [];
    this._dynamicZoneSeq = 0;
    this._isMetricChart = false;
    this._metricGroups = [];
    this._usedMetricGroupIds = _newMap();
    this._grandTotal = null;
    this._summary = null;
    this._summarySet = false;
    this._dynamicParameterDefaultOps = [];
    this._miniChartOps = [];
  }

  // " The arguments look swapped: createCard(ChartType.BASIC_BAR, 'Sales')."
  // for a builder made by `factory` (chart type first, then name) that was
  // given a text where the chart type goes and a chart type where the name
  // goes; '' otherwise.
  function _swappedArgumentsHint(factory, chartType, name) {
    if (typeof chartType !== 'string' || typeof name !== 'string' || !hasOwn(_validChartTypes, name) ||
        hasOwn(_validChartTypes, chartType)) {
      return '';
    }
    return ' The arguments look swapped: ' + factory + '(ChartType.' + name + ', ' + _scriptLiteral(chartType) + ').';
  }

  function createCard(chartType, name) {
    var builder = new CardBuilder(chartType, name);
    if (typeof chartType !== 'string' || !hasOwn(_validChartTypes, chartType)) {
      // What was given, as given; a member of ChartType that does not exist
      // is named as the script wrote it, with the nearest chart types.
      var miss = chartType === undefined ? _takeMiss('ChartType') : null;
      if (miss !== null) {
        _errors.push(_cardPrefix(builder) + 'Invalid ChartType: ' + _missText(miss) +
          (miss.line > 0 ? ' (line ' + miss.line + ')' : '') + '.');
      } else {
        var given = chartType === undefined || chartType === null ? String(chartType) : _text(chartType);
        _errors.push(_cardPrefix(builder) + "Invalid ChartType '" + given + "'. Use ChartType.XXX enum values." +
          _swappedArgumentsHint('createCard', chartType, name));
      }
      builder._chartTypeRefused = true;
    }
    return builder;
  }

  var _cardProto = CardBuilder.prototype;

  _cardProto.setId = function (cardId) {
    // An ID written as a number is kept as its text.
    this._cardId = typeof cardId === 'number' ? String(cardId) : cardId;
    return this;
  };

  _cardProto.bindDataset = function (dsId) {
    this._dsId = dsId;
    return this;
  };

  _cardProto.setDescription = function (desc) {
    this._description = desc;
    return this;
  };

  // The framework's own calls take the underscore method, which no argument
  // check wraps; addToZone is the same for scripts, with its checks.
  // A field given by its name alone (addRow('区域')) has nothing a zone can
  // use: it is refused, with the call that makes the field. True when `f`
  // was such a name.
  function _refusedFieldName(prefix, zoneId, f) {
    if (typeof f !== 'string') return false;
    _errors.push(prefix + "Field '" + f + "' in zone '" + zoneId + "' is a name, not a field: write f('" + f +
      "') (or field(dsId, '" + f + "') for another dataset).");
    return true;
  }

  _cardProto._addToZone = function (zoneId, f) {
    if (typeof f === 'string' && _refusedFieldName(_cardPrefix(this), zoneId, f)) return this;
    var entry = _makeFieldEntry(this, zoneId, f);
    if (!hasOwn(this._zones, zoneId)) this._zones[zoneId] = [];
    this._zones[zoneId].push(entry);
    return this;
  };

  function _publicAddToZone(zoneId, f) {
    return this._addToZone(zoneId, f);
  }

  _cardProto.addToZone = _publicAddToZone;

  function _zoneShorthand(zoneId) {
    return function (f) {
      return this._addToZone(zoneId, f);
    };
  }

  _cardProto.addRow = _zoneShorthand('row');
  _cardProto.addMetric = _zoneShorthand('metric');
  _cardProto.addMetricAdditional = _zoneShorthand('metricAdditional');
  _cardProto.addColorBy = _zoneShorthand('colorBy');
  _cardProto.addTooltip = _zoneShorthand('tooltip');
  _cardProto.addSort = _zoneShorthand('sorting');
  _cardProto.addSplit = _zoneShorthand('split');
  _cardProto.addSize = _zoneShorthand('sizeBy');
  _cardProto.addTarget = _zoneShorthand('target');
  _cardProto.addCompare = _zoneShorthand('compare');

  // Detail tables list their columns in the metric zone.
  _cardProto.addColumn = function (f) {
    return this._addToZone(_isDetailLike(this._chartType) ? 'metric' : 'column', f);
  };

  _cardProto.addLocation = function (f) {
    _warnings.push('[' + _text(this._name) + '] addLocation() is deprecated — use addRow() instead. ' +
      'Map charts use the row zone for geographic dimensions.');
    return this._addToZone('row', f);
  };

  _cardProto.addFilter = function (f, filterType, filterValue) {
    if (typeof f === 'string' && _refusedFieldName(_cardPrefix(this), 'filters', f)) return this;
    var source = f;
    if (filterType !== undefined || filterValue !== undefined) {
      source = _copyOverrides({}, f);
      if (filterType !== undefined) source.filterType = filterType;
      if (filterValue !== undefined) source.filterValue = filterValue;
    }
    return this._addToZone('filters', source);
  };

  // ---- colour by value -------------------------------------------------------------

  // {r, g, b} of "#RRGGBB" (the "#" optional), else null.
  function _rgbColor(text) {
    var m = typeof text === 'string' ? /^#?([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})$/.exec(text) : null;
    if (m === null) return null;
    return { r: parseInt(m[1], 16), g: parseInt(m[2], 16), b: parseInt(m[3], 16) };
  }

  _cardProto.setColorByColors = function (config) {
    var colors = config;
    if (typeof config === 'string') {
      if (!hasOwn(_COLOR_BY_PRESETS, config)) {
        throw new Error('Unknown ColorByPreset: ' + config + '. Available: ' + _COLOR_BY_PRESET_NAMES);
      }
      var preset = _COLOR_BY_PRESETS[config];
      colors = preset.length === 3 ?
        { startColor: preset[0], middleColor: preset[1], endColor: preset[2] } :
        { startColor: preset[0], endColor: preset[1] };
    } else if (!_isObjectValue(config)) {
      colors = {};
    }
    var setting = { stepNum: colors.steps ? colors.steps : 5, isReverse: true };
    var keys = ['startColor', 'middleColor', 'endColor'];
    for (var i = 0; i < keys.length; i++) {
      if (colors[keys[i]] !== undefined) setting[keys[i]] = _rgbColor(colors[keys[i]]);
    }
    this._colorBySetting = setting;
    return this;
  };

  // ---- card settings --------------------------------------------------------------------

  _cardProto.setShowTitle = function (show) {
    this._settings.showTitle = Boolean(show);
    return this;
  };

  // A limit is a count of rows: a whole number of 1 or more, kept as its
  // text. Anything else is refused at the call, naming it and the line.
  function _limitSetter(prefix) {
    return function (count) {
      if (!_isIntegerValue(count) || count < 1) {
        _errors.push(prefix(this) + 'setLimit() argument count must be a whole number of 1 or more (the rows ' +
          'shown, as setLimit(10)), got ' + _refusedValueText(count) + '; the call is ignored' + _atScriptLine() + '.');
        return this;
      }
      _storeLimit(this, count);
      return this;
    };
  }

  function _storeLimit(builder, count) {
    var limit = builder._settings.dataLimit;
    if (!_isPlainObjectValue(limit)) {
      limit = {};
      builder._settings.dataLimit = limit;
    }
    limit.showCount = String(count);
  }

  _cardProto.setLimit = _limitSetter(_cardPrefix);

  _cardProto.setConditionalFormat = function (config) {
    this._settings.conditionalFormat = config;
    return this;
  };

  _cardProto.setRawSettings = function (key, value) {
    this._settings[key] = value;
    return this;
  };

  // ---- global-parameter defaults ------------------------------------------------------------

  // Records a default value of a global parameter for the card; `prefix`
  // names the builder. Shared with the builder of an existing card.
  function _addDynamicParameterDefault(ops, prefix, parameter, value, options) {
    var given = _isPlainObjectValue(parameter) ? parameter.dpId : parameter;
    var dpId = typeof given === 'string' ? _trim(given) : '';
    if (!_DP_ID.test(dpId)) {
      _errors.push(prefix + 'setDynamicParameterDefaultValue() requires param(dpId) or a 24-character dpId.');
      return;
    }
    if (!hasOwn(_globalParameters, dpId)) {
      _errors.push(prefix + "setDynamicParameterDefaultValue() parameter '" + dpId +
        "' is not registered in dynamic-parameters.js.");
      return;
    }
    var registered = _globalParameters[dpId];
    var inheritParent = false;
    if (options !== undefined && options !== null) {
      if (!_isPlainObjectValue(options)) {
        _errors.push('setDynamicParameterDefaultValue().options must be an object.');
        return;
      }
      if (options.inheritParent !== undefined) {
        if (typeof options.inheritParent !== 'boolean') {
          _errors.push('setDynamicParameterDefaultValue().inheritParent must be boolean.');
          return;
        }
        inheritParent = options.inheritParent;
      }
    }
    var values = _isArrayValue(value) ? value : [value];
    var parts = [];
    for (var i = 0; i < values.length; i++) {
      parts.push(values[i] === undefined || values[i] === null ? '' : String(values[i]));
    }
    var defaultValue = parts.join(',');
    if (registered.valueType === 'NUMBER') {
      var pieces = registered.multiple ? defaultValue.split(',') : [defaultValue];
      for (var j = 0; j < pieces.length; j++) {
        var piece = _trim(pieces[j]);
        if (piece === '' || !isFinite(Number(piece))) {
          _errors.push("setDynamicParameterDefaultValue() value for NUMBER parameter '" + registered.name +
            "' must contain finite numbers.");
          return;
        }
      }
    }
    ops.push({ dpId: registered.dpId, defaultValue: defaultValue, inheritParent: inheritParent });
  }

  _cardProto.setDynamicParameterDefaultValue = function (parameter, value, options) {
    _addDynamicParameterDefault(this._dynamicParameterDefaultOps, _cardKindPrefix(this), parameter, value, options);
    return this;
  };

  // ---- card links ----------------------------------------------------------------------------

  function _isLinkMappingValue(value) {
    return value !== undefined && value !== null && value !== '';
  }

  _cardProto.linkTo = function (target, config) {
    return _addCardLink(this, _cardKindPrefix(this), target, config);
  };

  // A card link of `builder`, whose messages begin with `start`.
  function _addCardLink(builder, start, target, config) {
    var prefix = start + 'linkTo(' + String(target) + ') ';
    var byIndex = _isFiniteNumber(target) && target >= 0 && Math.floor(target) === target;
    var byId = _isNonBlankString(target);
    if (!byIndex && !byId) {
      _errors.push(prefix + 'cardIndex must be a non-negative integer layout card index, or pass a non-empty ' +
        'card ID string.');
    }
    var fields = _isObjectValue(config) ? config.fields : undefined;
    if (!_isArrayValue(fields) || fields.length !== 1) {
      _errors.push(prefix + 'fields must contain exactly one mapping.');
      return builder;
    }
    var mapping = fields[0];
    if (!_isPlainObjectValue(mapping)) {
      _errors.push(prefix + 'fields[0] must be an object with source and target.');
      return builder;
    }
    if (!_isLinkMappingValue(mapping.source) || !_isLinkMappingValue(mapping.target)) {
      _errors.push(prefix + 'source and target are required.');
      return builder;
    }
    if (!byIndex && !byId) return builder;
    var link = {
      fields: [{ source: _cloneJSONValue(mapping.source), target: _cloneJSONValue(mapping.target) }]
    };
    if (byIndex) {
      link.cardIndex = target;
    } else {
      link.cardId = _trim(target);
    }
    builder._linkTargets.push(link);
    return builder;
  }

  // ---- build ------------------------------------------------------------------------------------

  // An object member of `parent`, replacing a value that is not an object.
  function _objectMember(parent, key) {
    var value = parent[key];
    if (!_isPlainObjectValue(value)) {
      value = {};
      parent[key] = value;
    }
    return value;
  }

  // Defaults of the table chart types; keys the script set stay as set.
  function _applyTableDefaults(chartType, props) {
    if (typeof chartType !== 'string' || !(chartType in _TABLE_CHART_TYPES)) return;
    var misc = _objectMember(props, 'miscPivotTableSetting');
    var fixedHeader = _objectMember(misc, 'fixedHeaderInfo');
    if (!hasOwn(fixedHeader, 'X')) fixedHeader.X = false;
    var appearance = _objectMember(props, 'pivot_appearance');
    if (!hasOwn(appearance, 'cellPadding')) appearance.cellPadding = 'MIDDLE';
    if (chartType === 'SCROLL_TABLE') {
      if (!hasOwn(appearance, 'theme')) appearance.theme = 'compact';
      var headers = _objectMember(props, 'pivot_headers');
      if (!hasOwn(headers, 'rowSize')) headers.rowSize = 0;
    }
  }

  _cardProto.build = function () {
    _applyTableDefaults(this._chartType, this._props);
    if (typeof this._normalizeLegend === 'function') this._normalizeLegend();
    if (typeof this._validateChartPropertyTypes === 'function') this._validateChartPropertyTypes();
    _validateCard(this);
    var result = {
      chartType: this._chartType,
      name: this._name,
      dsId: this._dsId,
      zones: this._zones,
      settings: this._settings,
      props: this._props,
      description: this._description,
      colorBySetting: this._colorBySetting === undefined ? null : this._colorBySetting,
      themeColor: this._themeColor === undefined ? null : this._themeColor,
      dynamicZoneGroups: this._dynamicZoneGroups,
      metricGroups: this._metricGroups,
      grandTotal: this._grandTotal,
      summary: this._summary,
      summarySet: this._summarySet,
      dynamicParameterDefaultOps: this._dynamicParameterDefaultOps,
      miniChartOps: this._miniChartOps
    };
    if (!_isEmptyValue(this._cardId)) result.cardId = this._cardId;
    if (this._linkTargets.length > 0) result.linkTargets = cloneSimple(this._linkTargets);
    if (this._chartTypeRefused === true && _isEmptyValue(this._chartType)) _cardsWithoutChartType.push(result);
    return result;
  };
