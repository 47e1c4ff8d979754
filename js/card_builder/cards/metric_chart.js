// Metric charts: createMetricChart and the MetricChartBuilder it returns, a
// chart card over registered metrics of the metric platform instead of one
// dataset. Its zones follow one fixed table of limits whatever the chart
// type, its metric fields collect the card's metric IDs, and metric groups
// take only registered metrics. The dynamic field groups, metric groups,
// filters and card settings are the card builder's; the chart-property
// methods are installed on it like on the card builder.

  // Script-side field limits of the zones; other zones take any number.
  var _METRIC_CHART_ZONE_LIMITS = {
    row: 1, colorBy: 1, sizeBy: 1, split: 1, metric_additional: 20, filters: 20, sorting: 20, tooltip: 20
  };
  var _METRIC_CHART_TRUTHY_KEYS = ['alias', 'metricSubType', 'numberFormat', 'parentFdName', 'formula', 'formulaField',
    'baseFdType', 'timeFormat', 'subZoneId', 'dzId', 'refKey', 'annotation', 'sortType', 'ordering', 'advFilter',
    'advFilterContent', 'nameTranslated'];
  var _METRIC_CHART_DEEP_KEYS = ['fieldFormat', 'subtotalSetting', 'consolidation', 'alignedDimension', 'customSort',
    'advCalc', 'advancedCalc', 'filter', 'fieldFilterSettings', 'miniChart', 'associateFieldSorting'];
  var _METRIC_CHART_DEFINED_KEYS = ['hasSubTotal', 'isHidden', 'isDrill', 'isStatic', 'shared', 'required',
    'compareColumn', 'isPinYinOrder', 'calculateAuxiliary'];

  // "[metricChart:<name>] ", with "unnamed" for a chart without a name.
  function _metricChartPrefix(builder) {
    return '[metricChart:' + _shownName(builder._name) + '] ';
  }

  // The entry that a metric-chart zone stores for the field value `f`.
  function _makeMetricChartEntry(builder, zoneId, f) {
    var src = _isObjectValue(f) ? f : {};
    var i, key;
    var fdType = _isEmptyValue(src.fdType) ? 'STRING' : src.fdType;
    var numeric = typeof fdType === 'string' && fdType in _NUMERIC_FIELD_TYPES;
    var entry = {
      id: _isEmptyValue(src.id) ? '' : src.id,
      fdId: !_isEmptyValue(src.fdId) ? src.fdId : (!_isEmptyValue(src.id) ? src.id : ''),
      dsId: _isEmptyValue(src.dsId) ? '' : src.dsId,
      publicDimensionId: _isEmptyValue(src.publicDimensionId) ? '' : src.publicDimensionId,
      name: src.name,
      fdType: fdType,
      metaType: !_isEmptyValue(src.metaType) ? src.metaType : (numeric ? 'METRIC' : 'DIM')
    };
    for (i = 0; i < _PASS_THROUGH_KEYS.length; i++) {
      key = _PASS_THROUGH_KEYS[i];
      if (hasOwn(src, key)) entry[key] = src[key];
    }
    for (i = 0; i < _METRIC_CHART_TRUTHY_KEYS.length; i++) {
      key = _METRIC_CHART_TRUTHY_KEYS[i];
      if (src[key]) entry[key] = src[key];
    }
    if (src.granularity && src.granularity !== 'NONE') entry.granularity = src.granularity;
    for (i = 0; i < _METRIC_CHART_DEEP_KEYS.length; i++) {
      key = _METRIC_CHART_DEEP_KEYS[i];
      if (src[key]) entry[key] = _cloneJSONValue(src[key]);
    }
    // The comparative builders' private mark is for the card check, which
    // metric charts do not run; it never reaches the chart.
    if (_isObjectValue(entry.advCalc)) delete entry.advCalc[_COMPARATIVE_BUILDER_MARK];
    if (_isObjectValue(entry.advancedCalc)) delete entry.advancedCalc[_COMPARATIVE_BUILDER_MARK];
    for (i = 0; i < _METRIC_CHART_DEFINED_KEYS.length; i++) {
      key = _METRIC_CHART_DEFINED_KEYS[i];
      if (src[key] !== undefined) entry[key] = src[key];
    }
    if (zoneId === 'filters') _applyFilterTreatment(entry, src, _cardPrefix(builder));
    if (!_isEmptyValue(entry.id) && String(entry.metaType).toUpperCase() === 'METRIC' &&
        builder._metricIds.indexOf(entry.id) < 0) {
      builder._metricIds.push(entry.id);
    }
    return entry;
  }

  function MetricChartBuilder(chartType, name) {
    this._isMetricChart = true;
    this._chartType = _isEmptyValue(chartType) ? 'PIVOT_TABLE' : chartType;
    this._name = name === undefined || name === null ? '' : name;
    this._cardId = '';
    this._zones = _newMap();
    this._props = {};
    this._config = {};
    this._summary = null;
    this._summarySet = false;
    this._columns = [];
    this._settings = {};
    this._description = '';
    this._metricIds = [];
    this._dynamicZoneGroups = [];
    this._dynamicZoneSeq = 0;
    this._metricGroups = [];
    this._usedMetricGroupIds = _newMap();
    this._grandTotal = null;
    this._miniChartOps = [];
    // The hint of createMetricChart for arguments given the other way round.
    this._swappedArguments = '';
  }

  // createMetricChart(name) makes a pivot table. A name and a chart type
  // given the other way round are told when the chart is built, unless
  // setChartType() gave the chart type since.
  function createMetricChart(chartType, name) {
    if (name === undefined) return new MetricChartBuilder('PIVOT_TABLE', chartType);
    var builder = new MetricChartBuilder(chartType, name);
    builder._swappedArguments = _swappedArgumentsHint('createMetricChart', chartType, name);
    return builder;
  }

  var _metricChartProto = MetricChartBuilder.prototype;

  _metricChartProto.setId = _cardProto.setId;
  _metricChartProto.setDescription = _cardProto.setDescription;
  _metricChartProto.setChartType = function (chartType) {
    this._chartType = chartType;
    this._swappedArguments = '';
    return this;
  };

  _metricChartProto._addToZone = function (zoneId, f) {
    if (typeof f === 'string' && _refusedFieldName(_metricChartPrefix(this), zoneId, f)) return this;
    var entry = _makeMetricChartEntry(this, zoneId, f);
    if (!hasOwn(this._zones, zoneId)) this._zones[zoneId] = [];
    this._zones[zoneId].push(entry);
    return this;
  };
  _metricChartProto.addToZone = _publicAddToZone;

  _metricChartProto.addRow = _zoneShorthand('row');
  _metricChartProto.addColumn = _zoneShorthand('column');
  _metricChartProto.addMetric = _zoneShorthand('metric');
  _metricChartProto.addMetricAdditional = _zoneShorthand('metric_additional');
  _metricChartProto.addColorBy = _zoneShorthand('colorBy');
  _metricChartProto.addSize = _zoneShorthand('sizeBy');
  _metricChartProto.addTooltip = _zoneShorthand('tooltip');
  _metricChartProto.addSplit = _zoneShorthand('split');
  _metricChartProto.addSort = _zoneShorthand('sorting');
  _metricChartProto.addFilter = _cardProto.addFilter;

  _metricChartProto.addDynamicRow = _dynamicGroupMethod('row', 'DIM');
  _metricChartProto.addDynamicColumn = _dynamicGroupMethod('column', 'DIM');
  _metricChartProto.addDynamicMetric = _dynamicGroupMethod('metric', 'METRIC');
  _metricChartProto.addDynamicMetricAdditional = _dynamicGroupMethod('metric_additional', 'METRIC');

  _metricChartProto.addMetricGroup = _cardProto.addMetricGroup;
  _metricChartProto.addMainViceGroup = _cardProto.addMainViceGroup;
  _metricChartProto.setMainViceStyle = _cardProto.setMainViceStyle;

  // The dynamic field groups read a zone's limit from here.
  _metricChartProto._zoneLimit = function (zoneId) {
    return hasOwn(_METRIC_CHART_ZONE_LIMITS, zoneId) ? _METRIC_CHART_ZONE_LIMITS[zoneId] : -1;
  };

  // Groups take only metric() values of registered metrics.
  _metricChartProto._acceptsGroupedMetric = function (field) {
    if (_isObjectValue(field) && typeof field.metaType === 'string' && field.metaType.toUpperCase() === 'METRIC' &&
        !_isEmptyValue(field.id)) {
      var registered = getMetric(field.id);
      if (registered !== null && registered.id === field.id) return true;
    }
    _errors.push(_cardPrefix(this) + 'MetricChart groups only accept metric() values backed by a registered metric.');
    return false;
  };

  _metricChartProto._freeDrillEnabled = function () {
    var drill = this._config.freeDrillConfig;
    return _isPlainObjectValue(drill) && drill.enabled === true;
  };

  _metricChartProto.setProps = function (props) {
    this._props = _isPlainObjectValue(props) ? _cloneJSONValue(props) : {};
    return this;
  };

  _metricChartProto.setConfig = function (config) {
    this._config = _isPlainObjectValue(config) ? _cloneJSONValue(config) : {};
    return this;
  };

  _metricChartProto.setColumns = function (columns) {
    this._columns = _isArrayValue(columns) ? _cloneJSONValue(columns) : [];
    return this;
  };

  _metricChartProto.setRawConfig = function (key, value) {
    this._config[key] = value;
    return this;
  };

  _metricChartProto.setFreeDrill = function (enabled, position) {
    var drill = _objectMember(this._config, 'freeDrillConfig');
    drill.enabled = enabled !== false;
    if (position !== undefined) drill.drillPathPosition = position;
    return this;
  };

  _metricChartProto.setRowThreshold = function (thresholds) {
    this._config.rowThreshold = thresholds === undefined ? [] : thresholds;
    return this;
  };

  _metricChartProto.setShowTitle = _cardProto.setShowTitle;
  _metricChartProto.setRawSettings = _cardProto.setRawSettings;

  function _validateMetricChart(builder) {
    var name = _shownName(builder._name);
    var chartType = builder._chartType;
    if (typeof chartType !== 'string' || !hasOwn(_validChartTypes, chartType)) {
      _errors.push("Invalid metric ChartType '" + _text(chartType) + "'. Use ChartType.XXX enum values." +
        builder._swappedArguments);
    }
    if (_isEmptyValue(builder._name)) _errors.push('Metric chart name is empty.');
    if (_effectiveZoneCount(builder, 'metric') === 0) {
      _errors.push("Metric chart '" + name + "' must add at least one metric via .addMetric(metric(...)).");
    }
    var prefix = _metricChartPrefix(builder);
    for (var zoneId in builder._zones) {
      if (!hasOwn(builder._zones, zoneId)) continue;
      var max = builder._zoneLimit(zoneId);
      var count = _effectiveZoneCount(builder, zoneId);
      if (max > 0 && count > max) {
        _errors.push(prefix + "Zone '" + zoneId + "' allows max " + max + ' fields for ' + _text(chartType) + ', got ' +
          count + '.');
      }
    }
    _validateDynamicFieldGroups(builder, prefix);
  }

  _metricChartProto.build = function () {
    if (typeof this._normalizeLegend === 'function') this._normalizeLegend();
    if (typeof this._validateChartPropertyTypes === 'function') this._validateChartPropertyTypes();
    _validateMetricChart(this);
    return {
      type: 'metricChart',
      chartType: this._chartType,
      name: this._name,
      cardId: this._cardId,
      metricIds: this._metricIds.slice(),
      zones: this._zones,
      props: this._props,
      config: this._config,
      summary: _isObjectValue(this._summary) ? this._summary : {},
      columns: this._columns,
      settings: this._settings,
      description: this._description,
      dynamicZoneGroups: this._dynamicZoneGroups,
      metricGroups: this._metricGroups,
      grandTotal: this._grandTotal,
      miniChartOps: this._miniChartOps
    };
  };
