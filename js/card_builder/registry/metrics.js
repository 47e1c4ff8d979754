// Metric registry: the metrics that metrics.js defines, metric values for
// the metric zones and metric dimensions.

  var _metrics = _newMap();
  var _metricList = [];

  // Keys a metric dimension value copies from its dimension when present.
  var _DIMENSION_OPTIONAL_KEYS = ['publicDimensionId', 'alias', 'consolidation', 'alignedDimension'];

  function defineMetric(input) {
    if (_isArrayValue(input)) {
      for (var i = 0; i < input.length; i++) defineMetric(input[i]);
      return;
    }
    if (!_isObjectValue(input) || _isEmptyValue(input.id)) {
      _errors.push('defineMetric() requires metric id.');
      return;
    }
    if (_isEmptyValue(input.name)) {
      _warnings.push('defineMetric(' + input.id + ') has no name; using id as display name.');
      input.name = input.id;
    }
    var stored = cloneSimple(input);
    if (stored.applicableDims === undefined || stored.applicableDims === null) stored.applicableDims = [];
    _metrics[stored.id] = stored;
    _metrics[stored.name] = stored;
    _metricList.push(stored);
    if (_metricList.length === 1) _setGlobal('METRIC', stored.id);
  }

  function getMetric(metricIdOrName) {
    return hasOwn(_metrics, metricIdOrName) ? _metrics[metricIdOrName] : null;
  }

  function metric(metricIdOrName, overrides) {
    var m = getMetric(metricIdOrName);
    var value;
    if (m === null) {
      _errors.push("Metric '" + _text(metricIdOrName) +
        "' not defined. Run tarnvue metric-init <metricId> or call defineMetric().");
      value = {
        id: metricIdOrName, fdId: metricIdOrName, name: metricIdOrName, fdType: 'DOUBLE', metaType: 'METRIC'
      };
    } else {
      value = {
        id: m.id, fdId: m.id, name: m.name, fdType: 'DOUBLE', metaType: 'METRIC',
        metricSubType: m.subType || m.metricSubType || ''
      };
      var format = m.format || m.numberFormat;
      if (format) value.numberFormat = format;
    }
    return _copyOverrides(value, overrides);
  }

  // The dimensions of one metric: its applicable dimensions, then its time
  // dimension.
  function _metricDimensions(m) {
    var dims = _isArrayValue(m.applicableDims) ? m.applicableDims.slice() : [];
    if (_isObjectValue(m.timeDim)) dims.push(m.timeDim);
    return dims;
  }

  function _dimensionMatches(dim, name) {
    return _isObjectValue(dim) && (dim.name === name || dim.fdId === name || dim.publicDimensionId === name);
  }

  function metricDim(metricIdOrName, dimName, overrides) {
    var oneArgument = dimName === undefined || (typeof dimName === 'object' && overrides === undefined);
    if (oneArgument && dimName !== undefined) overrides = dimName;
    var wanted = oneArgument ? metricIdOrName : dimName;
    var matches = [];
    var candidates, i, j;
    if (oneArgument) {
      for (i = 0; i < _metricList.length; i++) {
        candidates = _metricDimensions(_metricList[i]);
        for (j = 0; j < candidates.length; j++) {
          if (_dimensionMatches(candidates[j], wanted)) matches.push(candidates[j]);
        }
      }
    } else {
      var m = getMetric(metricIdOrName);
      candidates = m === null ? [] : _metricDimensions(m);
      for (j = 0; j < candidates.length; j++) {
        if (_dimensionMatches(candidates[j], wanted)) matches.push(candidates[j]);
      }
    }
    if (matches.length === 0) {
      var message = "Metric dimension '" + _text(wanted) + "' not found";
      if (!oneArgument && !_isEmptyValue(metricIdOrName) && metricIdOrName !== wanted) {
        message += " for metric '" + metricIdOrName + "'";
      }
      _errors.push(message + '.');
      return _copyOverrides({ fdId: 'MISSING_' + _text(wanted), name: wanted, fdType: 'STRING', metaType: 'DIM' },
        overrides);
    }
    if (oneArgument && matches.length > 1) {
      _warnings.push("Metric dimension '" + _text(wanted) +
        "' matched multiple metrics; using the first. Prefer metricDim(metricId, name).");
    }
    var dim = matches[0];
    var displayName = dim.alias || dim.name || dim.fdName || dim.fdId;
    var value = {
      fdId: dim.fdId, dsId: dim.dsId, name: displayName, fdType: dim.fdType || 'STRING', metaType: dim.metaType || 'DIM'
    };
    for (i = 0; i < _DIMENSION_OPTIONAL_KEYS.length; i++) {
      var key = _DIMENSION_OPTIONAL_KEYS[i];
      if (dim[key] !== undefined && dim[key] !== null) value[key] = dim[key];
    }
    _copyOverrides(value, overrides);
    if (_isDatePartGranularity(value.granularity) && (value.fdType === 'DATE' || value.fdType === 'TIMESTAMP')) {
      value.parentFdName = displayName;
      value.name = getGranularityLabel(value.granularity);
      value.fdType = 'SUB_DATE';
      value.fdId = value.fdId + '_' + String(value.granularity).toLowerCase();
    }
    return value;
  }
