// Dynamic field groups: candidate fields of one zone among which the reader
// of a dashboard picks at view time (addDynamicRow, addDynamicColumn,
// addDynamicMetric, addDynamicMetricAdditional). Every candidate joins the
// zone marked with its group's dzId; the group record keeps the defaults.
// The checks of the groups run with the card validation.

  var _DYNAMIC_FIELD_ORDERS = { PRESET: true, CLICK: true };

  // The field limit of a zone: its maxCount in the chart type's
  // specification, -1 without one.
  _cardProto._zoneLimit = function (zoneId) {
    var spec = _zoneSpecOf(this._chartType);
    if (spec === null) return -1;
    for (var i = 0; i < spec.length; i++) {
      if (spec[i].zoneId === zoneId) return spec[i].maxCount;
    }
    return -1;
  };

  // The indexes of the default candidates that `defaultValue` names, each
  // once, in the order given; `p` starts each message. `invalid` is set
  // when an element names no single candidate.
  function _dynamicDefaultIndexes(p, candidates, defaultValue, state) {
    var wanted = _isArrayValue(defaultValue) ? defaultValue : [defaultValue];
    var indexes = [];
    for (var i = 0; i < wanted.length; i++) {
      var w = wanted[i];
      var index = -1;
      if (_isObjectValue(w)) {
        index = candidates.indexOf(w);
        if (index < 0) _errors.push(p + 'defaultValue field object must be one of the dynamic group candidates.');
      } else if (typeof w === 'string') {
        var matches = [];
        for (var j = 0; j < candidates.length; j++) {
          var c = candidates[j];
          if (_isObjectValue(c) && (c.name === w || c.alias === w || c.fdId === w || c.id === w)) matches.push(j);
        }
        if (matches.length === 0) {
          _errors.push(p + "defaultValue '" + w + "' does not match any candidate name, alias, fdId, or id.");
        } else if (matches.length > 1) {
          _errors.push(p + "defaultValue '" + w + "' matches multiple candidates; pass the field object instead.");
        } else {
          index = matches[0];
        }
      } else {
        _errors.push(p + 'defaultValue must contain field objects or strings.');
      }
      if (index < 0) {
        state.invalid = true;
      } else if (indexes.indexOf(index) < 0) {
        indexes.push(index);
      }
    }
    return indexes;
  }

  // Adds a dynamic field group of `metaType` fields to the zone.
  function _addDynamicFieldGroup(builder, zoneId, metaType, name, fields, options) {
    var p = _cardPrefix(builder) + zoneId + ' dynamic field group ';
    var candidates = fields;
    if (!_isArrayValue(fields)) {
      _errors.push(p + 'requires fields to be an array.');
      candidates = [];
    } else if (fields.length === 0) {
      _errors.push(p + 'requires at least one candidate field.');
    }
    if (_isEmptyValue(name)) _errors.push(p + 'requires a non-empty name.');
    var opts = _isPlainObjectValue(options) ? options : {};
    if (opts.hidden !== undefined) {
      _warnings.push(p + 'ignores options.hidden; dynamicZoneInfo.hidden is a global switch and tarnvue always ' +
        'writes false.');
    }
    if (opts.selectType !== undefined) {
      _warnings.push(p + 'ignores options.selectType; tarnvue currently writes SEARCHBOX.');
    }

    builder._dynamicZoneSeq++;
    var dzId = _isEmptyValue(opts.id) ?
      'dz_' + zoneId.replace(/[^A-Za-z0-9]/g, '_') + '_' + builder._dynamicZoneSeq : String(opts.id);
    // A zone that takes one field never offers several.
    var multiSelect = opts.multiSelect === undefined ? true : opts.multiSelect !== false;
    if (builder._zoneLimit(zoneId) === 1) multiSelect = false;
    var orderType = opts.orderType ? opts.orderType : 'PRESET';
    if (typeof orderType !== 'string' || !hasOwn(_DYNAMIC_FIELD_ORDERS, orderType)) {
      _errors.push(p + 'orderType must be DynamicFieldOrder.PRESET or DynamicFieldOrder.CLICK.');
      orderType = 'PRESET';
    }

    var explicit = opts.defaultValue !== undefined && opts.defaultValue !== null;
    var state = { invalid: false };
    var indexes = explicit ? _dynamicDefaultIndexes(p, candidates, opts.defaultValue, state) : [];
    if (!multiSelect && indexes.length > 1) indexes = [indexes[0]];
    if (!explicit && candidates.length > 0) indexes = [0];
    if (explicit && !state.invalid && indexes.length === 0) _errors.push(p + 'defaultValue must not be empty.');

    for (var i = 0; i < candidates.length; i++) {
      var copy = _copyOverrides({}, candidates[i]);
      copy.dzId = dzId;
      builder.addToZone(zoneId, copy);
    }
    builder._dynamicZoneGroups.push({
      dzId: dzId,
      name: _text(name),
      zoneId: zoneId,
      metaType: metaType,
      multiSelect: multiSelect,
      orderType: orderType,
      defaultIndexes: indexes
    });
  }

  function _dynamicGroupMethod(zoneId, metaType) {
    return function (name, fields, options) {
      _addDynamicFieldGroup(this, zoneId, metaType, name, fields, options);
      return this;
    };
  }

  _cardProto.addDynamicRow = _dynamicGroupMethod('row', 'DIM');
  _cardProto.addDynamicColumn = _dynamicGroupMethod('column', 'DIM');
  _cardProto.addDynamicMetric = _dynamicGroupMethod('metric', 'METRIC');
  _cardProto.addDynamicMetricAdditional = _dynamicGroupMethod('metricAdditional', 'METRIC');
