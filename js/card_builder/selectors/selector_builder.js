// Selector builder: createSelector and the SelectorBuilder it returns
// (identity, field bindings, single setters expressed as setting patches,
// grouped settings, links to cards and selectors) and build(), which checks
// the selector against its final type and returns the record that
// registerSelector files.

  var _TEXT_MATCH_FILTER_TYPES = _keySet(['EQ', 'NE', 'CONTAINS', 'NOT_CONTAINS', 'STARTSWITH', 'ENDSWITH',
    'NOT_STARTSWITH', 'NOT_ENDSWITH']);
  // Selectors of these types have a record key of their own for the default.
  var _SELECTOR_TYPES_WITHOUT_FIELD = _keySet(['TIME_MACRO', 'PARAMETER']);
  // Taken at load, like the value sets.
  var _SELECTOR_TYPE_LIST = _tableEntryList('SelectorType', SelectorType);
  var _SELECTOR_DEFAULT_TYPE_LIST = _tableEntryList('SelectorDefaultType', SelectorDefaultType);
  var _SELECTOR_DISPLAY_LIST = _tableEntryList('SelectorDisplay', SelectorDisplay);

  // The entries of a constant table as a message lists them:
  // Table.KEY ("value"), joined by ", ".
  function _tableEntryList(tableName, table) {
    var parts = [];
    for (var key in table) {
      if (hasOwn(table, key)) parts.push(tableName + '.' + key + ' ("' + table[key] + '")');
    }
    return parts.join(', ');
  }

  function SelectorBuilder(name) {
    this._name = name === undefined || name === null ? '' : name;
    this._cardId = '';
    this._dsId = '';
    this._description = '';
    this._selectorType = 'DS_ELEMENTS';
    this._filterType = null;
    this._filterLevel = 'DETAIL';
    this._filterLevelExplicit = false;
    this._field = null;
    this._bindingKind = null;
    this._multiSelect = false;
    this._multiSelectExplicit = false;
    this._defaultValueType = 'ALL';
    this._defaultValue = [];
    this._defaultDisplayValue = [];
    this._defaultDisplayValueExplicit = false;
    this._defaultExplicit = false;
    this._firstPickLink = false;
    this._firstPickLinkExplicit = false;
    this._displayType = null;
    this._displayTypeExplicit = false;
    this._showSelectAll = true;
    this._showSelectAllExplicit = false;
    this._showColName = true;
    this._showColNameExplicit = false;
    this._canClear = true;
    this._canClearExplicit = false;
    this._targetCards = [];
    this._linkToAll = false;
    this._granularityOptions = null;
    this._defaultGranularity = null;
    this._defaultGranularityExplicit = false;
    this._defaultDateRangeUsed = false;
    this._timeMacroOptions = null;
    this._timeMacroDefault = null;
    this._parameterBinding = null;
    this._parameterAsked = false;
    this._fieldRefused = false;
    this._selectorSettingIntent = {};
    this._treeSettingIntent = {};
    this._layerTreeSettingIntent = {};
    this._combinationSettingIntent = {};
    this._treeFields = [];
    this._layerTreeField = null;
    this._treeWithPath = false;
    this._treeAnyPathEnabled = false;
    this._treeExcludeNull = false;
    this._treeAutoMergePath = false;
    this._treeShowExclude = false;
    this._treeShowConfirm = false;
    this._combinationFields = [];
    this._combinationDefaultValue = [];
    this._combinationDisplayType = 'DEFAULT';
  }

  function createSelector(name) {
    return new SelectorBuilder(name);
  }

  var _selectorProto = SelectorBuilder.prototype;
  _selectorProto._configKeys = _selectorConfigKeys();

  // ---- identity and bindings ------------------------------------------------------------

  _selectorProto.setId = function (cardId) {
    this._cardId = cardId;
    return this;
  };

  _selectorProto.bindDataset = function (dsId) {
    this._dsId = dsId;
    return this;
  };

  _selectorProto.setDescription = function (desc) {
    this._description = desc;
    return this;
  };

  // A field given by its name alone (bindField('区域')) or by any value that
  // is not a field would reach the payload with no field in it: refused
  // here, with the call to write, and the build asks for no field again.
  _selectorProto.bindField = function (f) {
    this._bindingKind = 'field';
    if (f !== undefined && f !== null && !_isPlainObjectValue(f)) {
      var name = typeof f === 'string' ? _scriptLiteral(f) : "'<field name>'";
      _errors.push(_selectorOwnerPrefix(this) + 'bindField() takes a field, not ' +
        (typeof f === 'string' ? 'its name ' + name : _refusedValueText(f)) + ': write bindField(f(' + name +
        ')) (or bindField(field(dsId, ' + name + ')) for another dataset)' + _atScriptLine() + '.');
      this._field = null;
      this._fieldRefused = true;
      return this;
    }
    this._field = f;
    this._fieldRefused = false;
    return this;
  };

  // The last field is the one plain links use.
  _selectorProto.bindTreeFields = function () {
    this._treeFields = Array.prototype.slice.call(arguments);
    this._field = this._treeFields.length > 0 ? this._treeFields[this._treeFields.length - 1] : null;
    this._bindingKind = 'tree';
    return this;
  };

  _selectorProto.bindLayerTreeField = function (fieldRef) {
    this._layerTreeField = fieldRef === undefined ? null : fieldRef;
    this._field = this._layerTreeField;
    this._bindingKind = 'layerTree';
    return this;
  };

  // The candidate fields users may combine; a default condition may use
  // none or a subset of them.
  _selectorProto.bindCombinationFields = function () {
    this._combinationFields = Array.prototype.slice.call(arguments);
    this._field = this._combinationFields.length > 0 ? this._combinationFields[0] : null;
    this._bindingKind = 'combination';
    return this;
  };

  _selectorProto.linkToAll = function () {
    this._linkToAll = true;
    return this;
  };

  // ---- single setters: one setting patch each --------------------------------------------------

  _selectorProto.setSelectorType = function (type) {
    if (!_isEmptyValue(type) && !_inValueSet(_validSelectorTypes, type)) {
      _errors.push("Invalid SelectorType '" + String(type) + "'. Valid: " + _SELECTOR_TYPE_LIST);
    }
    return _applySelectorSetting(this, { type: type });
  };

  _selectorProto.setFilterType = function (type) {
    if (!_isEmptyValue(type) && !_inValueSet(_validFilterTypes, type)) {
      var hint = type === _invalidFilterTypeBetween ?
        ' FilterType.BETWEEN is not supported; use FilterType.BT with a two-value array.' :
        ' Use FilterType.XXX enum values.';
      _errors.push(_selectorOwnerPrefix(this) + "Invalid filterType '" + String(type) + "'." + hint);
    }
    return _applySelectorSetting(this, { filterType: type });
  };

  _selectorProto.setFilterLevel = function (level) {
    if (!_isEmptyValue(level) && !_inValueSet(_validFilterLevels, level)) {
      _errors.push(_selectorOwnerPrefix(this) + "Invalid filterLevel '" + String(level) +
        "'. Use FilterLevel.XXX enum values.");
    }
    return _applySelectorSetting(this, { filterLevel: level });
  };

  _selectorProto.setGranularity = function (granularity) {
    _validateCalendarGranularity(granularity, _selectorOwnerPrefix(this));
    var given = !_isEmptyValue(granularity);
    return _applySelectorSetting(this, {
      calendar: { granularities: given ? [granularity] : null, defaultGranularity: given ? granularity : null }
    }, { defaultGranularityExplicit: given });
  };

  _selectorProto.setGranularityOptions = function (options, defaultGranularity) {
    var prefix = _selectorOwnerPrefix(this);
    if (options !== undefined && options !== null && !_isArrayValue(options)) {
      _errors.push(prefix + 'setGranularityOptions() expects an array of calendar granularity values. ' +
        _calendarGranularityHelp());
      return _applySelectorSetting(this, { calendar: { granularities: null, defaultGranularity: null } },
        { defaultGranularityExplicit: false });
    }
    var list = _isArrayValue(options) ? options : null;
    var i;
    if (list !== null) {
      for (i = 0; i < list.length; i++) _validateCalendarGranularity(list[i], prefix);
    }
    var withDefault = arguments.length >= 2;
    var missing = false;
    if (withDefault) {
      _validateCalendarGranularity(defaultGranularity, prefix);
      missing = !_isEmptyValue(defaultGranularity) && list !== null && list.indexOf(defaultGranularity) < 0;
      if (missing) {
        var written = [];
        for (i = 0; i < list.length; i++) written.push(_shapeLiteral(list[i], 'Granularity'));
        var shown = _shapeLiteral(defaultGranularity, 'Granularity');
        _errors.push(prefix + "default granularity '" + String(defaultGranularity) +
          "' must be included in setGranularityOptions()." + (shown === null || written.indexOf(null) >= 0 ? '' :
          ' To offer it, write setGranularityOptions([' + written.concat([shown]).join(', ') + '], ' + shown + ')') +
          _atScriptLine() + '.');
      }
    }
    var defaultGiven = withDefault && !_isEmptyValue(defaultGranularity);
    _applySelectorSetting(this, {
      calendar: {
        granularities: list === null ? null : list.slice(),
        defaultGranularity: defaultGiven ? defaultGranularity : null
      }
    }, { defaultGranularityExplicit: defaultGiven });
    if (missing) _noteGranularityMismatchTold(this);
    return this;
  };

  // A default granularity missing from the granularity options is told by
  // the call that set both; the build does not tell it again unless a later
  // call changed either.
  function _noteGranularityMismatchTold(builder) {
    builder._granularityMismatchTold = {
      options: builder._granularityOptions, defaultGranularity: builder._defaultGranularity
    };
  }

  function _granularityMismatchTold(builder) {
    var told = builder._granularityMismatchTold;
    return told !== undefined && told.options === builder._granularityOptions &&
      told.defaultGranularity === builder._defaultGranularity;
  }

  _selectorProto.setMultiSelect = function (multi) {
    return _applySelectorSetting(this, { selection: { multiple: multi !== false } });
  };

  _selectorProto.setDefaultType = function (type) {
    if (!_isEmptyValue(type) && !_inValueSet(_validSelectorDefaultTypes, type)) {
      _errors.push("Invalid SelectorDefaultType '" + String(type) + "'. Valid: " + _SELECTOR_DEFAULT_TYPE_LIST);
    }
    return _applySelectorSetting(this, { defaultValue: { type: type } }, { clearNonFixedDefault: false });
  };

  _selectorProto.setDefaultValue = function (values, displayValues) {
    var dv = { type: 'FIXED_VALUE', values: _asDefaultValueArray(values) };
    if (arguments.length >= 2) dv.displayValues = _asDefaultValueArray(displayValues);
    return _applySelectorSetting(this, { defaultValue: dv });
  };

  _selectorProto.setDefaultDateRange = function (start, end, displayValues) {
    var dv = {
      type: 'FIXED_VALUE',
      values: [start, end],
      displayValues: arguments.length >= 3 ? _asDefaultValueArray(displayValues) : [start, end]
    };
    return _applySelectorSetting(this, { defaultValue: dv }, { defaultDateRangeUsed: true });
  };

  _selectorProto.setDefaultAll = function () {
    return _applySelectorSetting(this, { defaultValue: { type: 'ALL' } });
  };

  var _TIME_MACRO_OPTION_KEYS = ['name', 'expr', 'value'];

  // An option key other than name, expr and value is dropped: one warning
  // per key, showing the option as it would be written with expr.
  function _warnUnknownTimeMacroKeys(b, option, index) {
    for (var key in option) {
      if (!hasOwn(option, key) || _TIME_MACRO_OPTION_KEYS.indexOf(key) >= 0) continue;
      var closest = _closestName(key, _TIME_MACRO_OPTION_KEYS);
      var expr = option.expr !== undefined || (closest !== null && closest !== 'expr') ? option.expr : option[key];
      if (typeof expr === 'string') expr = [expr];
      var exprText = _isArrayValue(expr) ? _scriptLiteral(expr) : null;
      _warnings.push(_selectorOwnerPrefix(b) + 'setTimeMacroOptions() options[' + index + "] key '" + key +
        "' is not one it knows; it is ignored" + (closest === null ? '' : " (did you mean '" + closest + "'?)") +
        '. An option is {name, expr}, its macro expressions in expr: {name: ' +
        (typeof option.name === 'string' ? _scriptLiteral(option.name) : "'<display name>'") + ', expr: ' +
        (exprText === null ? "['LAST_7_DAY']" : exprText) + '}.');
    }
  }

  function _isSingleMacroValue(value) {
    return typeof value === 'string' && value !== '' || typeof value === 'number';
  }

  // The option as it should be written: its expr and value given as one
  // text or number, each made a list of one.
  function _listedTimeMacroOption(option) {
    var fixed = {};
    for (var k in option) {
      if (!hasOwn(option, k)) continue;
      fixed[k] = (k === 'expr' || k === 'value') && _isSingleMacroValue(option[k]) ? [option[k]] : option[k];
    }
    return fixed;
  }

  // The option's `key` ('expr' or 'value') as a list: absent gives [], a
  // text or a number is refused with the option as it would be written and
  // kept as a list of one, any other value refused and dropped.
  function _timeMacroList(prefix, option, index, key) {
    var value = option[key];
    if (value === undefined || value === null || value === '' || _isArrayValue(value)) {
      return _isArrayValue(value) ? value : [];
    }
    var single = _isSingleMacroValue(value);
    var written = single ? _scriptLiteral(_listedTimeMacroOption(option)) : null;
    _errors.push(prefix + 'options[' + index + '].' + key + ' must be a list of ' +
      (key === 'expr' ? 'macro expressions' : 'values') + ', got ' + _refusedValueText(value) +
      (written === null ? ": write it as ['LAST_7_DAY']" : ': write ' + written) + _atScriptLine() + '.');
    return single ? [value] : [];
  }

  // Each option pairs a display name with macro expressions of the server
  // (TODAY, YESTERDAY, LAST_7_DAY, LAST_30_DAY, MONTH_TO_DAY, LAST_MONTH,
  // YEAR_TO_DAY, ...); its values are computed by the server and normally
  // left empty.
  // Options that are not a list, and an option's expr or value that is not
  // a list, are refused at the call with what to write; a single option or
  // a single expression given bare is kept as a list of one, so that the
  // refusal is the only message.
  _selectorProto.setTimeMacroOptions = function (options, defaultMacroName) {
    var prefix = _selectorOwnerPrefix(this) + 'setTimeMacroOptions() ';
    var given = _isArrayValue(options) ? options : [];
    if (options !== undefined && options !== null && !_isArrayValue(options)) {
      var bare = _isPlainObjectValue(options) ? _scriptLiteral(_listedTimeMacroOption(options)) : null;
      _errors.push(prefix + 'takes a list of options, got ' + _refusedValueText(options) + ': write ' +
        'setTimeMacroOptions([' + (bare === null ? "{name: '<display name>', expr: ['LAST_7_DAY']}" : bare) + ']' +
        (arguments.length >= 2 && _scriptLiteral(defaultMacroName) !== null ? ', ' +
          _scriptLiteral(defaultMacroName) : '') + ')' + _atScriptLine() + '.');
      if (bare !== null) given = [_listedTimeMacroOption(options)];
    }
    var list = [];
    for (var i = 0; i < given.length; i++) {
      var option = _isObjectValue(given[i]) ? given[i] : {};
      _warnUnknownTimeMacroKeys(this, option, i);
      list.push({
        name: option.name,
        expr: _timeMacroList(prefix, option, i, 'expr'),
        value: _timeMacroList(prefix, option, i, 'value')
      });
    }
    var defaultName;
    if (arguments.length >= 2) {
      defaultName = _isEmptyValue(defaultMacroName) ? '' : defaultMacroName;
    } else {
      defaultName = list.length > 0 ? list[0].name : '';
    }
    return _applySelectorSetting(this, { timeMacro: { options: list, defaultName: defaultName } });
  };

  _selectorProto.setFirstPickLink = function (enabled) {
    return _applySelectorSetting(this, { selection: { firstPickLink: enabled !== false } });
  };

  _selectorProto.setDisplayType = function (type) {
    if (!_isEmptyValue(type) && !_inValueSet(_validSelectorDisplays, type)) {
      _errors.push("Invalid SelectorDisplay type '" + String(type) + "'. Valid: " + _SELECTOR_DISPLAY_LIST);
    }
    return _applySelectorSetting(this, { display: { type: type } });
  };

  _selectorProto.setShowSelectAll = function (show) {
    return _applySelectorSetting(this, { selection: { showSelectAll: show !== false } });
  };

  _selectorProto.setCanClear = function (canClear) {
    return _applySelectorSetting(this, { selection: { canClear: canClear !== false } });
  };

  // ---- grouped settings ---------------------------------------------------------------------------

  _selectorProto.setSelectorSetting = function (config) {
    var setting = _normalizeSelectorSetting(this, config, { inferFixedDefaultType: true });
    _mergeSelectorSettingIntent(this._selectorSettingIntent, setting);
    _applySelectorSetting(this, setting);
    var calendar = _isPlainObjectValue(setting.calendar) ? setting.calendar : {};
    if (_isArrayValue(calendar.granularities) && !_isEmptyValue(calendar.defaultGranularity) &&
        calendar.granularities.indexOf(calendar.defaultGranularity) < 0) {
      _noteGranularityMismatchTold(this);
    }
    return this;
  };

  _selectorProto.bindParameter = function (parameter, options) {
    // A refused binding is reported here; the build then asks for no field.
    this._parameterAsked = true;
    var binding = _resolveSelectorParameterBinding(this, parameter, options);
    if (binding === null) return this;
    this._selectorType = 'PARAMETER';
    this._parameterBinding = binding.parameter;
    this._multiSelect = binding.parameter.multiple;
    this._defaultValueType = binding.defaultValueType;
    this._defaultValue = binding.defaultValue;
    this._defaultDisplayValue = [];
    this._defaultExplicit = true;
    return this;
  };

  _selectorProto.setTreeSetting = function (config) {
    var setting = _normalizeTreeSetting(this, config);
    _mergeSelectorSetting(this._treeSettingIntent, setting);
    return _applyTreeSetting(this, setting);
  };

  _selectorProto.setLayerTreeSetting = function (config) {
    var setting = _normalizeLayerTreeSetting(this, config);
    _mergeSelectorSetting(this._layerTreeSettingIntent, setting);
    return _applyLayerTreeSetting(this, setting);
  };

  _selectorProto.setCombinationSetting = function (config) {
    var setting = _normalizeCombinationSetting(this, config);
    _mergeSelectorSetting(this._combinationSettingIntent, setting);
    return _applyCombinationSetting(this, setting);
  };

  // ---- links ---------------------------------------------------------------------------------------

  // The index names an entry of the selector's link-target list, checked
  // when the payload is built. A selector links cards by position only: a
  // text (a card ID, most likely) is refused here, saying so, and records
  // nothing.
  _selectorProto.linkTo = function (cardIndex, targetFieldName) {
    if (typeof cardIndex === 'string') {
      _errors.push(_selectorOwnerPrefix(this) + "linkTo('" + cardIndex + "') expects a card's position among the " +
        'registered cards (0 for the first), not a card ID.');
      return this;
    }
    var mappings = null;
    var name = targetFieldName;
    if (_isPlainObjectValue(targetFieldName)) {
      if (this._selectorType === 'COMBINATION' || this._selectorType === 'TREE') {
        mappings = _cloneJSONValue(targetFieldName);
      } else {
        _errors.push(_selectorOwnerPrefix(this) + 'linkTo() field mappings are only supported by COMBINATION ' +
          'selectors and TREE selectors with path.withPath=true.');
      }
      name = null;
    }
    this._targetCards.push({
      cardIndex: cardIndex,
      targetFieldName: _isEmptyValue(name) ? null : name,
      fieldMappings: mappings
    });
    return this;
  };

  _selectorProto.linkToSelector = function (selectorId, targetFieldName) {
    var prefix = _selectorOwnerPrefix(this);
    var id = '';
    if (typeof selectorId !== 'string') {
      _errors.push(prefix + 'linkToSelector(selectorId) expects a selector ID string.');
    } else {
      id = _trim(selectorId);
      if (id === '') _errors.push(prefix + 'linkToSelector(selectorId) requires a non-empty selector ID.');
    }
    this._targetCards.push({
      cardIndex: -1,
      cardId: id,
      targetFieldName: _isEmptyValue(targetFieldName) ? null : targetFieldName
    });
    return this;
  };

  // ---- build -------------------------------------------------------------------------------------------

  function _hasKeys(value) {
    if (!_isPlainObjectValue(value)) return false;
    for (var key in value) {
      if (hasOwn(value, key)) return true;
    }
    return false;
  }

  function _intentPart(intent, key) {
    return _isPlainObjectValue(intent[key]) ? intent[key] : {};
  }

  function _isCascadeLink(entry) {
    return _isObjectValue(entry) && entry.cardIndex === -1;
  }

  function _hasFieldMappings(entry) {
    return _isObjectValue(entry) && _isPlainObjectValue(entry.fieldMappings);
  }

  // The bindings that make a selector of a type of its own only with that
  // type set: the binding method, the type, and the field a selector of
  // any other type filters on.
  var _TYPED_BINDINGS = {
    tree: { method: 'bindTreeFields()', type: 'TREE', field: 'last' },
    combination: { method: 'bindCombinationFields()', type: 'COMBINATION', field: 'first' }
  };

  // " This one is bound with bindTreeFields(): add
  // .setSelectorType(SelectorType.TREE)." when the selector was bound by
  // the binding of `kind`; '' otherwise.
  function _bindingTypeHint(b, kind) {
    if (b._bindingKind !== kind) return '';
    var binding = _TYPED_BINDINGS[kind];
    return ' This one is bound with ' + binding.method + ': add .setSelectorType(SelectorType.' + binding.type + ').';
  }

  // A tree or combination binding on a selector of another type makes a
  // plain selector on one of the bound fields; said once, unless the
  // type's setting method already reported it.
  function _warnUntypedBinding(b, type) {
    if (!hasOwn(_TYPED_BINDINGS, b._bindingKind)) return;
    var binding = _TYPED_BINDINGS[b._bindingKind];
    if (type === binding.type) return;
    var intent = b._bindingKind === 'tree' ? b._treeSettingIntent : b._combinationSettingIntent;
    if (_hasKeys(intent)) return;
    _warnings.push(_selectorOwnerPrefix(b) + binding.method + ' makes a ' + binding.type + ' selector only with ' +
      '.setSelectorType(SelectorType.' + binding.type + '); this one is ' +
      (_isEmptyValue(type) ? 'DS_ELEMENTS' : String(type)) + ' and filters on the ' +
      binding.field + ' bound field alone.');
  }

  // Steps 1 to 10: the intents against the final type, the identity and
  // the bound field.
  function _checkSelectorIntents(b, type, prefix, elementSelector) {
    var intent = b._selectorSettingIntent;
    var selection = _intentPart(intent, 'selection');
    var display = _intentPart(intent, 'display');
    var defaultValue = _intentPart(intent, 'defaultValue');
    if (hasOwn(intent, 'type') && intent.type !== type) {
      _errors.push(prefix + 'setSelectorSetting().type ' + intent.type + ' conflicts with the final selector type ' +
        _text(type) + '.');
    }
    if (!elementSelector && (hasOwn(selection, 'multiple') || hasOwn(selection, 'showSelectAll') ||
        b._multiSelectExplicit || b._showSelectAllExplicit)) {
      _errors.push(prefix + 'setSelectorSetting().selection.multiple/showSelectAll are only valid for DS_ELEMENTS ' +
        'selectors.');
    }
    if (_hasKeys(b._treeSettingIntent) && type !== 'TREE') {
      _errors.push(prefix + 'setTreeSetting() is only valid for TREE selectors.' + _bindingTypeHint(b, 'tree'));
    }
    if (_hasKeys(b._layerTreeSettingIntent) && type !== 'LAYER_TREE') {
      _errors.push(prefix + 'setLayerTreeSetting() is only valid for LAYER_TREE selectors.');
    }
    if (_hasKeys(b._combinationSettingIntent) && type !== 'COMBINATION') {
      _errors.push(prefix + 'setCombinationSetting() is only valid for COMBINATION selectors.' +
        _bindingTypeHint(b, 'combination'));
    }
    if (!elementSelector && (hasOwn(display, 'type') || b._displayTypeExplicit)) {
      _errors.push(prefix + 'setSelectorSetting().display.type is only valid for DS_ELEMENTS selectors.');
    }
    if (type === 'TEXT_MATCH') {
      if (hasOwn(selection, 'firstPickLink') || b._firstPickLinkExplicit) {
        _errors.push(prefix + 'setSelectorSetting().selection.firstPickLink is not supported by TEXT_MATCH selectors.');
      }
      if (hasOwn(defaultValue, 'type')) {
        _errors.push(prefix + 'setSelectorSetting().defaultValue.type is not supported by TEXT_MATCH selectors; ' +
          'use values or an empty array.');
      }
      if (hasOwn(defaultValue, 'displayValues')) {
        _errors.push(prefix + 'setSelectorSetting().defaultValue.displayValues is not supported by TEXT_MATCH ' +
          'selectors.');
      }
    }
    if (type === 'TIME_MACRO' || type === 'PARAMETER') {
      if (hasOwn(intent, 'filterType')) {
        _errors.push(prefix + 'setSelectorSetting().filterType is not supported by ' + type + ' selectors.');
      }
      if (_hasKeys(intent.defaultValue)) {
        _errors.push(prefix + 'setSelectorSetting().defaultValue is not supported by ' + type + ' selectors.');
      }
      if (hasOwn(selection, 'firstPickLink')) {
        _errors.push(prefix + 'setSelectorSetting().selection.firstPickLink is not supported by ' + type +
          ' selectors.');
      }
    }
    if (_hasKeys(intent.calendar) && type !== 'CALENDAR') {
      _errors.push(prefix + 'setSelectorSetting().calendar is only valid for CALENDAR selectors.');
    }
    if (_hasKeys(intent.timeMacro) && type !== 'TIME_MACRO') {
      _errors.push(prefix + 'setSelectorSetting().timeMacro is only valid for TIME_MACRO selectors.');
    }
    if (type === 'CALENDAR' && !_isEmptyValue(b._defaultGranularity) && _isArrayValue(b._granularityOptions) &&
        b._granularityOptions.indexOf(b._defaultGranularity) < 0 && !_granularityMismatchTold(b)) {
      _errors.push(prefix + "default granularity '" + b._defaultGranularity +
        "' must be included in calendar granularity options.");
    }
    if (type === 'TIME_MACRO' && !_isEmptyValue(b._timeMacroDefault) && _isArrayValue(b._timeMacroOptions)) {
      var found = false;
      for (var i = 0; i < b._timeMacroOptions.length; i++) {
        if (_isObjectValue(b._timeMacroOptions[i]) && b._timeMacroOptions[i].name === b._timeMacroDefault) found = true;
      }
      if (!found) _errors.push(prefix + "time macro default '" + b._timeMacroDefault + "' must match an option name.");
    }
    if (_isEmptyValue(b._name)) _errors.push(prefix + 'Selector name is empty');
    if (_isEmptyValue(b._cardId)) {
      _errors.push(prefix + 'Missing .setId() — all selectors must have an explicit ID. Run `tarnvue genid` to ' +
        'generate one.');
    }
    if (_isEmptyValue(b._field) && !hasOwn(_SELECTOR_TYPES_WITHOUT_FIELD, type) && !b._parameterAsked &&
        !b._fieldRefused) {
      _errors.push(prefix + 'No field bound. Call .bindField(f(...))');
    }
  }

  function _checkCombinationSelector(b, prefix) {
    var fields = b._combinationFields;
    if (fields.length === 0) {
      _errors.push(prefix + 'COMBINATION selector requires .bindCombinationFields(f(...)).');
    } else {
      var bound = _newMap();
      for (var i = 0; i < fields.length; i++) {
        var f = fields[i];
        if (!_isObjectValue(f) || _isEmptyValue(f.fdId) || _isEmptyValue(f.name)) {
          _errors.push(prefix + 'COMBINATION selector field ' + i + ' must have fdId and name.');
          continue;
        }
        if (hasOwn(bound, f.fdId)) {
          _errors.push(prefix + "COMBINATION selector fields must not repeat '" + f.name + "'.");
        }
        bound[f.fdId] = true;
        if (!_isEmptyValue(f.dpId) || f.calculationType === 'aggregation' || f.calculationType === 'window' ||
            f.isAggregated === true) {
          _errors.push(prefix + "COMBINATION selector field '" + f.name + "' must be a dataset dimension, not a " +
            'dynamic parameter, aggregation, or window calculation.');
        }
      }
      var conditions = _isArrayValue(b._combinationDefaultValue) ? b._combinationDefaultValue : [];
      var counter = { leaves: 0 };
      for (var c = 0; c < conditions.length; c++) {
        _validateCombinationCondition(conditions[c], bound, prefix, 0, counter);
      }
      if (counter.leaves > 200) {
        _errors.push(prefix + 'defaultValue.conditions cannot contain more than 200 conditions.');
      }
    }
    if (!_isEmptyValue(b._filterType) || b._filterLevelExplicit || b._multiSelectExplicit ||
        b._showSelectAllExplicit || b._displayTypeExplicit || b._defaultExplicit || b._firstPickLinkExplicit) {
      _errors.push(prefix + 'COMBINATION selector uses bindCombinationFields() and setCombinationSetting(); generic ' +
        'field, filter, selection, display, and default-value setters are not supported.');
    }
    for (var l = 0; l < b._targetCards.length; l++) {
      if (_isCascadeLink(b._targetCards[l])) {
        _errors.push(prefix + 'COMBINATION selectors do not support linkToSelector().');
        break;
      }
    }
  }

  // Default value paths against their display paths; `maxDepth` (when
  // given) bounds the path length. Stops at the first problem.
  function _checkDefaultPaths(b, word, prefix, maxDepth) {
    var paths = _isArrayValue(b._defaultValue) ? b._defaultValue : [];
    var display = _isArrayValue(b._defaultDisplayValue) ? b._defaultDisplayValue : [];
    if (display.length > 0 && display.length !== paths.length) {
      _errors.push(prefix + word + ' default display path count must match default path count.');
    }
    for (var i = 0; i < paths.length; i++) {
      var path = paths[i];
      if (!_isArrayValue(path) || path.length === 0) {
        _errors.push(prefix + word + ' default paths must be non-empty arrays.');
        return;
      }
      if (maxDepth !== undefined && path.length > maxDepth) {
        _errors.push(prefix + word + ' default path depth cannot exceed the bound field count.');
        return;
      }
      if (_isArrayValue(display[i]) && display[i].length !== path.length) {
        _errors.push(prefix + word + ' default display path depth must match its value path.');
        return;
      }
    }
  }

  function _checkLayerTreeSelector(b, prefix) {
    var f = b._layerTreeField;
    if (_isEmptyValue(f)) {
      _errors.push(prefix + 'LAYER_TREE selector requires .bindLayerTreeField(f(...)).');
    } else if (!_isObjectValue(f) || _isEmptyValue(f.layerTreeId)) {
      var shown = _isObjectValue(f) && !_isEmptyValue(f.name) ? String(f.name) : 'unknown';
      _errors.push(prefix + "LAYER_TREE selector field '" + shown + "' has no layerTreeId. Choose a field " +
        'configured as a layer tree.');
    }
    if (b._filterLevelExplicit) _errors.push(prefix + 'LAYER_TREE selector does not support filterLevel.');
    if (b._bindingKind !== 'layerTree' || !_isEmptyValue(b._filterType) || b._multiSelectExplicit ||
        b._showSelectAllExplicit || b._displayTypeExplicit || b._showColNameExplicit || b._canClearExplicit ||
        b._defaultExplicit || b._firstPickLinkExplicit) {
      _errors.push(prefix + 'LAYER_TREE selector uses bindLayerTreeField() and setLayerTreeSetting(); generic ' +
        'field, filter, selection, display, and default-value setters are not supported.');
    }
    _checkDefaultPaths(b, 'LAYER_TREE', prefix);
  }

  function _checkTreeSelector(b, prefix) {
    var fields = b._treeFields;
    var i;
    if (fields.length < 2) {
      _errors.push(prefix + 'TREE selector requires .bindTreeFields(f(...), f(...)) with at least two ordered fields.');
    } else {
      var seen = _newMap();
      for (i = 0; i < fields.length; i++) {
        var f = fields[i];
        if (!_isObjectValue(f) || _isEmptyValue(f.fdId) || _isEmptyValue(f.name)) {
          _errors.push(prefix + 'TREE selector field ' + i + ' must have fdId and name.');
          continue;
        }
        if (hasOwn(seen, f.fdId)) _errors.push(prefix + "TREE selector fields must not repeat '" + f.name + "'.");
        seen[f.fdId] = true;
      }
    }
    var withPath = b._treeWithPath === true;
    var multi = b._multiSelect === true;
    if (b._treeAnyPathEnabled === true && !(withPath && !multi)) {
      _errors.push(prefix + 'TREE path.anyPathEnabled requires single selection with path.withPath=true.');
    }
    if (b._treeExcludeNull === true && withPath) {
      _errors.push(prefix + 'TREE path.excludeNullValue is only supported when path.withPath=false.');
    }
    if (b._treeAutoMergePath === true && !(withPath && multi)) {
      _errors.push(prefix + 'TREE path.autoMergePath requires multi selection with path.withPath=true.');
    }
    if (b._treeShowConfirm === true && !multi) {
      _errors.push(prefix + 'TREE display.showConfirm requires multi selection.');
    }
    if (b._treeShowExclude === true && !multi) {
      _errors.push(prefix + 'TREE display.showExclude requires multi selection.');
    }
    if (b._defaultValueType === 'FIRST_PICK' && _isArrayValue(b._defaultValue) && b._defaultValue.length > 0) {
      _errors.push(prefix + 'TREE FIRST_PICK default cannot include fixed paths.');
    }
    _checkDefaultPaths(b, 'TREE', prefix, fields.length);
    var links = b._targetCards;
    if (withPath) {
      for (i = 0; i < links.length; i++) {
        if (_isCascadeLink(links[i])) {
          _errors.push(prefix + 'TREE selectors with path.withPath=true do not support linkToSelector().');
          break;
        }
        if (!_hasFieldMappings(links[i])) {
          _errors.push(prefix + 'TREE selectors with path.withPath=true require .linkTo(index, { sourceField: ' +
            'targetField }) with a mapping for every level.');
          break;
        }
      }
      if (b._filterLevelExplicit) _errors.push(prefix + 'TREE filterLevel is only supported when path.withPath=false.');
    } else {
      for (i = 0; i < links.length; i++) {
        if (_hasFieldMappings(links[i])) {
          _errors.push(prefix + 'TREE field mappings are only supported when path.withPath=true.');
          break;
        }
      }
    }
  }

  function _checkParameterSelector(b, prefix) {
    if (b._parameterBinding === null) {
      _errors.push(prefix + 'PARAMETER selector requires .bindParameter(param(dpId)).');
    }
    if (!_isEmptyValue(b._dsId) || !_isEmptyValue(b._field) || b._targetCards.length > 0 || b._linkToAll) {
      _errors.push(prefix + 'PARAMETER selector cannot bind a dataset, field, or selector linkage.');
    }
    if (b._parameterBinding !== null && b._parameterBinding.multiple !== b._multiSelect) {
      _errors.push(prefix + 'PARAMETER selector multiple setting is defined by the global parameter.');
    }
    if (b._filterLevelExplicit) _errors.push(prefix + 'PARAMETER selector does not support filterLevel.');
  }

  // Step 22: a fixed default.
  function _checkFixedDefault(b, type, filterType, prefix) {
    var values = b._defaultValue;
    var display = b._defaultDisplayValue;
    if (!_isArrayValue(values)) {
      _errors.push(prefix + 'Default value must be an array. Use .setDefaultValue([value]) or ' +
        '.setDefaultDateRange(start, end).');
    }
    if (!_isArrayValue(display)) _errors.push(prefix + 'Default display value must be an array when provided.');
    if (_isArrayValue(values) && _isArrayValue(display) && display.length > 0 && display.length !== values.length) {
      _errors.push(prefix + 'Default display value count (' + display.length + ') must match default value count (' +
        values.length + ').');
    }
    if (type === 'TEXT_MATCH') {
      if (b._defaultDisplayValueExplicit) {
        _errors.push(prefix + 'TEXT_MATCH selector does not support default display values.');
      }
      if (_isArrayValue(values)) {
        for (var i = 0; i < values.length; i++) {
          if (typeof values[i] !== 'string') {
            _errors.push(prefix + 'TEXT_MATCH selector default values must be strings.');
            break;
          }
        }
      }
    }
    if (type === 'CALENDAR' && _isArrayValue(values)) _validateCalendarDefault(b, values, filterType, prefix);
  }

  _selectorProto.build = function () {
    var b = this;
    var type = b._selectorType;
    var prefix = _selectorOwnerPrefix(b);
    var elementSelector = type === 'DS_ELEMENTS' || _isEmptyValue(type);
    _checkSelectorIntents(b, type, prefix, elementSelector);
    _warnUntypedBinding(b, type);
    if (type === 'COMBINATION') _checkCombinationSelector(b, prefix);
    if (type === 'LAYER_TREE') _checkLayerTreeSelector(b, prefix);
    if (type === 'TREE') _checkTreeSelector(b, prefix);
    if (type !== 'PARAMETER' && _isEmptyValue(b._dsId) && _datasetList.length > 0) b._dsId = _datasetList[0].dsId;
    if (_isEmptyValue(b._dsId) && !hasOwn(_SELECTOR_TYPES_WITHOUT_FIELD, type)) {
      _errors.push(prefix + 'No dataset bound.');
    }
    if (type === 'TIME_MACRO' && (!_isArrayValue(b._timeMacroOptions) || b._timeMacroOptions.length === 0)) {
      _errors.push(prefix + 'TIME_MACRO selector requires .setTimeMacroOptions(options)');
    }
    if (type === 'PARAMETER') _checkParameterSelector(b, prefix);
    if (type === 'CALENDAR' && !_isEmptyValue(b._field)) {
      var fdType = _isObjectValue(b._field) ? b._field.fdType : undefined;
      if (!_isDateLikeFieldType(fdType)) {
        _errors.push(prefix + "CALENDAR selector requires DATE/TIMESTAMP/SUB_DATE field, got '" + _text(fdType) + "'.");
      }
    }
    if (b._defaultDateRangeUsed && type !== 'CALENDAR') {
      _errors.push(prefix + 'setDefaultDateRange() is only valid for CALENDAR selectors. ' +
        'Call .setSelectorType(SelectorType.CALENDAR) or use .setDefaultValue() for non-date selectors.');
    }
    var displayType = b._displayType;
    if (_isEmptyValue(displayType) && elementSelector) displayType = b._multiSelect ? 'SearchBox' : 'SearchList';
    var filterType = b._filterType;
    if (_isEmptyValue(filterType)) {
      if (type === 'TEXT_MATCH') {
        filterType = 'CONTAINS';
      } else if (elementSelector || type === 'TREE') {
        filterType = 'IN';
      } else {
        filterType = 'BT';
      }
    }
    if (type === 'TEXT_MATCH' && !_inValueSet(_TEXT_MATCH_FILTER_TYPES, filterType)) {
      _errors.push(prefix + 'TEXT_MATCH selector only supports EQ, NE, CONTAINS, NOT_CONTAINS, STARTSWITH, ENDSWITH, ' +
        "NOT_STARTSWITH, or NOT_ENDSWITH; got '" + filterType + "'.");
    }
    if (type === 'TREE' && filterType !== 'IN') {
      _errors.push(prefix + 'TREE selector currently supports FilterType.IN only.');
    }
    if (b._defaultValueType === 'FIXED_VALUE') _checkFixedDefault(b, type, filterType, prefix);
    if (type === 'TEXT_MATCH' && b._defaultValueType === 'FIRST_PICK') {
      _errors.push(prefix + 'TEXT_MATCH selector does not support FIRST_PICK default values.');
    }
    return _selectorRecord(b, type, filterType, displayType);
  };

  function _selectorRecord(b, type, filterType, displayType) {
    var fields = [];
    if (type === 'TREE') fields = b._treeFields;
    if (type === 'COMBINATION') fields = b._combinationFields;
    var record = {
      type: 'selector',
      selectorType: type,
      filterType: filterType,
      filterLevel: _isEmptyValue(b._filterLevel) ? 'DETAIL' : b._filterLevel,
      name: b._name,
      dsId: b._dsId,
      description: b._description,
      multiSelect: b._multiSelect,
      field: _isEmptyValue(b._field) ? null : _cloneJSONValue(b._field),
      fields: _cloneJSONValue(fields),
      defaultValueType: type === 'TREE' && b._defaultValueType === 'ALL' ? 'FIXED_VALUE' : b._defaultValueType,
      defaultValue: _cloneJSONValue(b._defaultValue),
      defaultDisplayValue: _cloneJSONValue(b._defaultDisplayValue),
      defaultExplicit: b._defaultExplicit,
      firstPickLink: b._firstPickLink,
      showSelectAll: b._showSelectAll,
      showColName: b._showColName,
      canClear: b._canClear,
      targetCards: _cloneJSONValue(b._targetCards),
      linkToAll: b._linkToAll
    };
    if (b._granularityOptions !== null && b._granularityOptions !== undefined) {
      record.granularityOptions = _cloneJSONValue(b._granularityOptions);
    }
    if (!_isEmptyValue(b._defaultGranularity)) record.defaultGranularity = b._defaultGranularity;
    if (!_isEmptyValue(displayType)) record.displayType = displayType;
    if (!_isEmptyValue(b._cardId)) record.cardId = b._cardId;
    if (type === 'TIME_MACRO') {
      record.timeMacroOptions = _cloneJSONValue(b._timeMacroOptions);
      record.timeMacroDefault = b._timeMacroDefault;
    }
    if (type === 'PARAMETER') record.parameter = _cloneJSONValue(b._parameterBinding);
    if (type === 'TREE') {
      record.treeWithPath = b._treeWithPath;
      record.treeAnyPathEnabled = b._treeAnyPathEnabled;
      record.treeExcludeNull = b._treeExcludeNull;
      record.treeAutoMergePath = b._treeAutoMergePath;
      record.treeShowExclude = b._treeShowExclude;
      record.treeShowConfirm = b._treeShowConfirm;
    }
    if (type === 'COMBINATION') {
      record.combinationDefaultValue = _cloneJSONValue(b._combinationDefaultValue);
      record.combinationDisplayType = b._combinationDisplayType;
    }
    return record;
  }
