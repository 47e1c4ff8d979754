// Metric groups of pivot and grouped tables: createMetricGroup and
// createMainViceGroup with their group builders, and the card builder
// methods that attach a group tree (addMetricGroup, addMainViceGroup) and
// style main and vice metrics (setMainViceStyle). The grouped metrics join
// the card's metric zone, each marked with its group's ID (subZoneId).

  var _METRIC_GROUP_CHART_TYPES = { PIVOT_TABLE: true, GROUPED_TABLE: true, LAYER_TREE_TABLE: true };
  var _METRIC_GROUP_ID = /^[A-Za-z]{5}$/;
  var _HEADER_STYLE_KEYS = { backgroundColor: true, color: true, fontSize: true, bold: true };
  var _HEADER_STYLE_OPTION_KEYS = { syncToFields: true };
  var _MAIN_VICE_STYLE_KEYS = { main: true, vice: true, viceIconStyle: true };
  var _MAIN_VICE_FONT_KEYS = { color: true, fontSize: true, bold: true };
  var _VICE_ICON_STYLES = { positiveRed: true, positiveGreen: true, displayNull: true };

  // Records "<prefix> has unsupported field '<key>'." for each own key of
  // `obj` that `allowed` lacks.
  function _reportUnsupportedKeys(prefix, obj, allowed) {
    for (var key in obj) {
      if (hasOwn(obj, key) && !hasOwn(allowed, key)) _errors.push(prefix + " has unsupported field '" + key + "'.");
    }
  }

  // The header style of a group, {headerFormat, defaultSyncHeaderFormat},
  // or null when `style` or `options` is not an object. `prefix` names the
  // method in the messages.
  function _metricGroupHeaderStyle(prefix, style, options) {
    if (style === undefined) style = {};
    if (options === undefined) options = {};
    if (!_isPlainObjectValue(style)) {
      _errors.push(prefix + ' must be an object.');
      return null;
    }
    _reportUnsupportedKeys(prefix, style, _HEADER_STYLE_KEYS);
    if (!_isPlainObjectValue(options)) {
      _errors.push(prefix + ' options must be an object.');
      return null;
    }
    _reportUnsupportedKeys(prefix + ' options', options, _HEADER_STYLE_OPTION_KEYS);
    var font = {};
    var background = {};
    var hasFont = false;
    var hasBackground = false;
    if (hasOwn(style, 'backgroundColor')) {
      if (_isNonBlankString(style.backgroundColor)) {
        background.background = style.backgroundColor;
        hasBackground = true;
      } else {
        _errors.push(prefix + '.backgroundColor must be a non-empty string.');
      }
    }
    if (hasOwn(style, 'color')) {
      if (_isNonBlankString(style.color)) {
        font.color = style.color;
        hasFont = true;
      } else {
        _errors.push(prefix + '.color must be a non-empty string.');
      }
    }
    if (hasOwn(style, 'fontSize')) {
      if (_isFiniteNumberInRange(style.fontSize, 12, 20)) {
        font.fontSize = style.fontSize;
        hasFont = true;
      } else {
        _errors.push(prefix + '.fontSize must be between 12 and 20.');
      }
    }
    if (hasOwn(style, 'bold')) {
      if (typeof style.bold === 'boolean') {
        font.fontWeight = style.bold ? 'bold' : 'normal';
        hasFont = true;
      } else {
        _errors.push(prefix + '.bold must be a boolean.');
      }
    }
    var sync = true;
    if (hasOwn(options, 'syncToFields')) {
      if (typeof options.syncToFields === 'boolean') {
        sync = options.syncToFields;
      } else {
        _errors.push(prefix + ' options.syncToFields must be a boolean.');
      }
    }
    var headerFormat = {};
    if (hasFont) headerFormat.font = font;
    if (hasBackground) headerFormat.background = background;
    return { headerFormat: headerFormat, defaultSyncHeaderFormat: sync };
  }

  // ---- the group builders ---------------------------------------------------------

  function MetricGroupBuilder(title) {
    this._kind = 'METRIC_GROUP';
    this._title = title === undefined || title === null ? '' : title;
    this._zoneId = '';
    this._items = [];
    this._headerStyle = null;
  }

  function MainViceGroupBuilder(title) {
    this._kind = 'MAIN_VICE';
    this._title = title === undefined || title === null ? '' : title;
    this._zoneId = '';
    this._mainMetric = null;
    this._viceMetrics = [];
    this._headerStyle = null;
  }

  function createMetricGroup(title) {
    return new MetricGroupBuilder(title);
  }

  function createMainViceGroup(title) {
    return new MainViceGroupBuilder(title);
  }

  function _setGroupId(zoneId) {
    this._zoneId = zoneId === undefined || zoneId === null ? '' : zoneId;
    return this;
  }

  function _setGroupHeaderStyle(style, options) {
    var headerStyle = _metricGroupHeaderStyle('setHeaderStyle()', style, options);
    if (headerStyle !== null) this._headerStyle = headerStyle;
    return this;
  }

  var _metricGroupProto = MetricGroupBuilder.prototype;
  _metricGroupProto.setId = _setGroupId;
  _metricGroupProto.setHeaderStyle = _setGroupHeaderStyle;

  // A group builder method that takes one field object: anything else
  // records `message`; `keep` stores the field on the group.
  function _groupFieldMethod(message, keep) {
    return function (field) {
      if (!_isObjectValue(field)) {
        _errors.push(message);
        return this;
      }
      keep(this, field);
      return this;
    };
  }

  _metricGroupProto.addMetric = _groupFieldMethod('MetricGroupBuilder.addMetric() requires a field object.',
    function (group, field) { group._items.push({ metric: field }); });

  _metricGroupProto.addGroup = function (group) {
    if (!(group instanceof MetricGroupBuilder)) {
      _errors.push('MetricGroupBuilder.addGroup() only accepts createMetricGroup() results.');
      return this;
    }
    this._items.push({ group: group });
    return this;
  };

  var _mainViceGroupProto = MainViceGroupBuilder.prototype;
  _mainViceGroupProto.setId = _setGroupId;
  _mainViceGroupProto.setHeaderStyle = _setGroupHeaderStyle;

  _mainViceGroupProto.setMainMetric = _groupFieldMethod('MainViceGroupBuilder.setMainMetric() requires a field object.',
    function (group, field) { group._mainMetric = field; });
  _mainViceGroupProto.addViceMetric = _groupFieldMethod('MainViceGroupBuilder.addViceMetric() requires a field object.',
    function (group, field) { group._viceMetrics.push(field); });

  // ---- attaching a group tree to a card ----------------------------------------------

  // Claims a group for the card: checks its ID and title and that it is not
  // its own ancestor. Returns its record, or null for a cycle.
  function _claimMetricGroup(builder, group, ancestry) {
    var prefix = _cardPrefix(builder);
    var label = group._kind === 'MAIN_VICE' ? 'main/vice metric group' : 'metric group';
    var id = group._zoneId;
    if (typeof id !== 'string' || !_METRIC_GROUP_ID.test(id)) {
      _errors.push(prefix + label + ' ID must be exactly 5 ASCII letters.');
    }
    if (!_isEmptyValue(id)) {
      var idKey = String(id);
      if (hasOwn(builder._usedMetricGroupIds, idKey)) {
        _errors.push(prefix + "duplicate metric group ID '" + idKey + "'.");
      }
      builder._usedMetricGroupIds[idKey] = true;
    }
    if (!_isNonBlankString(group._title)) _errors.push(prefix + label + ' title must be a non-empty string.');
    for (var i = 0; i < ancestry.length; i++) {
      if (ancestry[i] === group) {
        _errors.push(prefix + 'metric group tree contains a cycle.');
        return null;
      }
    }
    var record = { zoneId: _text(id), zoneType: group._kind, title: _text(group._title) };
    if (group._headerStyle !== null) {
      record.headerFormat = cloneSimple(group._headerStyle.headerFormat);
      record.defaultSyncHeaderFormat = group._headerStyle.defaultSyncHeaderFormat;
    }
    return record;
  }

  // Whether the card takes this field into a group: metric() values need a
  // metric chart.
  _cardProto._acceptsGroupedMetric = function (field) {
    if (_isObjectValue(field) && !_isEmptyValue(field.id) && getMetric(field.id) !== null) {
      _errors.push(_cardPrefix(this) + 'Card groups only accept dataset fields from f()/field(); metric() values ' +
        'require createMetricChart().');
      return false;
    }
    return true;
  };

  // Adds a grouped metric to the metric zone, marked with the group's ID;
  // true when it was added.
  function _addGroupedMetric(builder, groupId, field) {
    if (!builder._acceptsGroupedMetric(field)) return false;
    var before = _isArrayValue(builder._zones.metric) ? builder._zones.metric.length : 0;
    builder.addToZone('metric', field);
    var list = builder._zones.metric;
    if (!_isArrayValue(list) || list.length <= before) return false;
    list[list.length - 1].subZoneId = groupId;
    return true;
  }

  // The record of a metric group with its metrics added to the card, or null.
  function _consumeMetricGroup(builder, group, ancestry) {
    if (!(group instanceof MetricGroupBuilder)) {
      _errors.push('CardBuilder.addMetricGroup() only accepts createMetricGroup() results.');
      return null;
    }
    var record = _claimMetricGroup(builder, group, ancestry);
    if (record === null) return null;
    var inner = ancestry.concat([group]);
    var counted = 0;
    var subZones = [];
    for (var i = 0; i < group._items.length; i++) {
      var item = group._items[i];
      if (item.group === undefined) {
        if (_addGroupedMetric(builder, record.zoneId, item.metric)) counted++;
        continue;
      }
      var child = _consumeMetricGroup(builder, item.group, inner);
      if (child !== null) {
        counted++;
        subZones.push(child);
      }
    }
    if (counted === 0) {
      _errors.push(_cardPrefix(builder) + "metric group '" + record.zoneId +
        "' must contain a metric or a non-empty child group.");
    }
    if (subZones.length > 0) record.subZones = subZones;
    return record;
  }

  function _attachMetricGroup(builder, group) {
    if (typeof builder._chartType !== 'string' || !hasOwn(_METRIC_GROUP_CHART_TYPES, builder._chartType)) {
      _errors.push(_cardPrefix(builder) +
        'metric groups are only supported by PIVOT_TABLE, GROUPED_TABLE, and LAYER_TREE_TABLE.');
    }
    var record = _consumeMetricGroup(builder, group, []);
    if (record !== null) builder._metricGroups.push(record);
  }

  function _attachMainViceGroup(builder, group) {
    var prefix = _cardPrefix(builder);
    if (builder._chartType !== 'PIVOT_TABLE') {
      _errors.push(prefix + 'main/vice metric groups are only supported by PIVOT_TABLE.');
    }
    if (!(group instanceof MainViceGroupBuilder)) {
      _errors.push('CardBuilder.addMainViceGroup() only accepts createMainViceGroup() results.');
      return;
    }
    var record = _claimMetricGroup(builder, group, []);
    var id = _text(group._zoneId);
    if (group._mainMetric === null) {
      _errors.push(prefix + "main/vice metric group '" + id + "' requires one main metric.");
    }
    if (group._viceMetrics.length === 0) {
      _errors.push(prefix + "main/vice metric group '" + id + "' requires at least one vice metric.");
    }
    if (group._mainMetric !== null) _addGroupedMetric(builder, id, group._mainMetric);
    for (var i = 0; i < group._viceMetrics.length; i++) _addGroupedMetric(builder, id, group._viceMetrics[i]);
    if (record !== null) builder._metricGroups.push(record);
  }

  _cardProto.addMetricGroup = function (group) {
    _attachMetricGroup(this, group);
    return this;
  };

  _cardProto.addMainViceGroup = function (group) {
    _attachMainViceGroup(this, group);
    return this;
  };

  // ---- main/vice style ------------------------------------------------------------------

  // The font of main or vice metrics made of the keys of `value`, or null
  // when it is not an object.
  function _mainViceFont(prefix, value) {
    if (!_isPlainObjectValue(value)) {
      _errors.push(prefix + ' must be an object.');
      return null;
    }
    _reportUnsupportedKeys(prefix, value, _MAIN_VICE_FONT_KEYS);
    var font = {};
    if (hasOwn(value, 'color')) {
      if (_isNonBlankString(value.color)) {
        font.color = value.color;
      } else {
        _errors.push(prefix + '.color must be a non-empty string.');
      }
    }
    if (hasOwn(value, 'fontSize')) {
      if (_isFiniteNumberInRange(value.fontSize, 1, 72)) {
        font.fontSize = value.fontSize;
      } else {
        _errors.push(prefix + '.fontSize must be between 1 and 72.');
      }
    }
    if (hasOwn(value, 'bold')) {
      if (typeof value.bold === 'boolean') {
        font.bold = value.bold;
      } else {
        _errors.push(prefix + '.bold must be a boolean.');
      }
    }
    return font;
  }

  // The main/vice style of a card or metric chart (chart property mainVice).
  function _applyMainViceStyle(builder, config) {
    if (config === undefined) config = {};
    if (!_isPlainObjectValue(config)) {
      _errors.push('setMainViceStyle() config must be an object.');
      return;
    }
    _reportUnsupportedKeys('setMainViceStyle() config', config, _MAIN_VICE_STYLE_KEYS);
    // An existing card (attachCard) has no chart type here and keeps what
    // its base holds: neither the check nor the pivot-table defaults apply.
    var attached = builder._isAttachedCard === true;
    if (!attached && builder._chartType !== 'PIVOT_TABLE') {
      _errors.push('setMainViceStyle() is only supported by PIVOT_TABLE.');
    }
    var style = _isPlainObjectValue(builder._props.mainVice) ? builder._props.mainVice :
      (attached ? {} : { mainFont: { bold: true }, viceFont: {}, viceIconStyle: 'displayNull' });
    var font;
    if (hasOwn(config, 'main')) {
      font = _mainViceFont('setMainViceStyle().main', config.main);
      if (font !== null) style.mainFont = font;
    }
    if (hasOwn(config, 'vice')) {
      font = _mainViceFont('setMainViceStyle().vice', config.vice);
      if (font !== null) style.viceFont = font;
    }
    if (hasOwn(config, 'viceIconStyle')) {
      if (typeof config.viceIconStyle === 'string' && hasOwn(_VICE_ICON_STYLES, config.viceIconStyle)) {
        style.viceIconStyle = config.viceIconStyle;
      } else {
        _errors.push('setMainViceStyle().viceIconStyle must be positiveRed, positiveGreen, or displayNull.');
      }
    }
    builder._props.mainVice = style;
  }

  _cardProto.setMainViceStyle = function (config) {
    _applyMainViceStyle(this, config);
    return this;
  };
