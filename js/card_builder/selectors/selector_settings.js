// Grouped selector settings: the normaliser of setSelectorSetting() (keeps
// only the valid parts of a configuration), the intent merge (what the
// script asked for, checked by build() against the final selector type),
// the state transition that the single setters share, and the binding of a
// global parameter (bindParameter). The normaliser and the parameter
// binding also serve the builder of existing cards (attachCard), which
// keeps their results as edits; both choose their message prefix from the
// builder they are given.

  var _validSelectorTypes = _valueSet(SelectorType);
  var _validSelectorDisplays = _valueSet(SelectorDisplay);
  var _validSelectorDefaultTypes = _valueSet(SelectorDefaultType);

  var _SELECTOR_SETTING_KEYS = _keySet(['type', 'filterType', 'filterLevel', 'selection', 'display', 'defaultValue',
    'calendar', 'timeMacro']);
  var _SELECTION_KEYS = _keySet(['multiple', 'showSelectAll', 'canClear', 'firstPickLink']);
  var _DISPLAY_KEYS = _keySet(['type', 'showColumnName']);
  var _DEFAULT_VALUE_KEYS = _keySet(['type', 'values', 'displayValues']);
  var _CALENDAR_KEYS = _keySet(['granularities', 'defaultGranularity']);
  var _TIME_MACRO_KEYS = _keySet(['options', 'defaultName']);

  function _keySet(keys) {
    var set = _newMap();
    for (var i = 0; i < keys.length; i++) set[keys[i]] = true;
    return set;
  }

  // Membership of a text in a value set (own keys only).
  function _inValueSet(set, value) {
    return typeof value === 'string' && hasOwn(set, value);
  }

  // "[selector:<name>] ", or "[attachCard:<card ID>] " for the builder of an
  // existing card.
  function _selectorOwnerPrefix(builder) {
    if (_isObjectValue(builder) && builder._isAttachedCard === true) {
      return '[attachCard:' + (_isEmptyValue(builder._cardId) ? 'unknown' : String(builder._cardId)) + '] ';
    }
    return '[selector:' + _shownName(_isObjectValue(builder) ? builder._name : undefined) + '] ';
  }

  // The checks the grouped-setting normalisers share; `prefix` ends with the
  // owner (and method) and the messages keep the wording of
  // setSelectorSetting().
  function _reportUnknownSettingKeys(obj, allowed, path, prefix) {
    for (var key in obj) {
      if (hasOwn(obj, key) && !hasOwn(allowed, key)) {
        _errors.push(prefix + 'setSelectorSetting().' + path + " has unknown field '" + key + "'" +
          _acceptedKeysHint(key, Object.keys(allowed)) + '.');
      }
    }
  }

  // The sub-object under key when it is a plain object (reporting what is
  // not), else null.
  function _settingSubObject(config, key, prefix) {
    if (!hasOwn(config, key)) return null;
    if (!_isPlainObjectValue(config[key])) {
      _errors.push(prefix + 'setSelectorSetting().' + key + ' must be an object.');
      return null;
    }
    return config[key];
  }

  // Copies the boolean members `keys` of src into out, reporting the others.
  function _copySettingBooleans(src, keys, path, out, prefix) {
    for (var i = 0; i < keys.length; i++) {
      var key = keys[i];
      if (!hasOwn(src, key)) continue;
      if (typeof src[key] !== 'boolean') {
        _errors.push(prefix + 'setSelectorSetting().' + path + '.' + key + ' must be boolean.');
      } else {
        out[key] = src[key];
      }
    }
  }

  function _normalizeSelectorSetting(builder, config, options) {
    var prefix = _selectorOwnerPrefix(builder);
    var inferFixed = !(_isObjectValue(options) && options.inferFixedDefaultType === false);
    var out = {};
    if (!_isPlainObjectValue(config)) {
      _errors.push(prefix + 'setSelectorSetting() requires a configuration object.');
      return out;
    }
    var effectiveType = _inValueSet(_validSelectorTypes, config.type) ? config.type : builder._selectorType;
    var textMatch = effectiveType === 'TEXT_MATCH';
    _reportUnknownSettingKeys(config, _SELECTOR_SETTING_KEYS, 'config', prefix);

    if (hasOwn(config, 'type')) {
      if (_inValueSet(_validSelectorTypes, config.type)) {
        out.type = config.type;
      } else {
        _errors.push(prefix + "setSelectorSetting().type has invalid SelectorType '" + String(config.type) + "'.");
      }
    }
    if (hasOwn(config, 'filterType')) {
      if (_inValueSet(_validFilterTypes, config.filterType)) {
        out.filterType = config.filterType;
      } else {
        _errors.push(prefix + "setSelectorSetting().filterType has invalid FilterType '" + String(config.filterType) +
          "'.");
      }
    }
    if (hasOwn(config, 'filterLevel')) {
      if (_inValueSet(_validFilterLevels, config.filterLevel)) {
        out.filterLevel = config.filterLevel;
      } else {
        _errors.push(prefix + "setSelectorSetting().filterLevel has invalid FilterLevel '" +
          String(config.filterLevel) + "'.");
      }
    }

    var selection = _settingSubObject(config, 'selection', prefix);
    if (selection !== null) {
      _reportUnknownSettingKeys(selection, _SELECTION_KEYS, 'selection', prefix);
      out.selection = {};
      _copySettingBooleans(selection, ['multiple', 'showSelectAll', 'canClear', 'firstPickLink'], 'selection',
        out.selection, prefix);
    }

    var display = _settingSubObject(config, 'display', prefix);
    if (display !== null) {
      _reportUnknownSettingKeys(display, _DISPLAY_KEYS, 'display', prefix);
      out.display = {};
      if (hasOwn(display, 'type')) {
        if (_inValueSet(_validSelectorDisplays, display.type)) {
          out.display.type = display.type;
        } else {
          _errors.push(prefix + "setSelectorSetting().display.type has invalid SelectorDisplay '" +
            String(display.type) + "'.");
        }
      }
      _copySettingBooleans(display, ['showColumnName'], 'display', out.display, prefix);
    }

    var defaultValue = _settingSubObject(config, 'defaultValue', prefix);
    if (defaultValue !== null) {
      _reportUnknownSettingKeys(defaultValue, _DEFAULT_VALUE_KEYS, 'defaultValue', prefix);
      out.defaultValue = _normalizeDefaultValueSetting(defaultValue, textMatch, inferFixed, prefix);
    }

    var calendar = _settingSubObject(config, 'calendar', prefix);
    if (calendar !== null) {
      _reportUnknownSettingKeys(calendar, _CALENDAR_KEYS, 'calendar', prefix);
      out.calendar = _normalizeCalendarSetting(calendar, prefix);
    }

    var timeMacro = _settingSubObject(config, 'timeMacro', prefix);
    if (timeMacro !== null) {
      _reportUnknownSettingKeys(timeMacro, _TIME_MACRO_KEYS, 'timeMacro', prefix);
      out.timeMacro = _normalizeTimeMacroSetting(timeMacro, prefix);
    }
    return out;
  }

  function _normalizeDefaultValueSetting(src, textMatch, inferFixed, prefix) {
    var out = {};
    if (hasOwn(src, 'type')) {
      if (textMatch) {
        _errors.push(prefix + 'setSelectorSetting().defaultValue.type is not supported by TEXT_MATCH selectors; ' +
          'use values or an empty array.');
      } else if (_inValueSet(_validSelectorDefaultTypes, src.type)) {
        out.type = src.type;
      } else {
        _errors.push(prefix + "setSelectorSetting().defaultValue.type has invalid SelectorDefaultType '" +
          String(src.type) + "'.");
      }
    }
    if (hasOwn(src, 'values')) {
      if (hasOwn(src, 'type') && src.type !== 'FIXED_VALUE') {
        _errors.push(prefix + 'setSelectorSetting().defaultValue.values requires type ' +
          'SelectorDefaultType.FIXED_VALUE.');
      }
      if (!textMatch && inferFixed) out.type = 'FIXED_VALUE';
      out.values = _asDefaultValueArray(src.values);
    }
    if (hasOwn(src, 'displayValues')) {
      if (!hasOwn(src, 'values')) {
        _errors.push(prefix + 'setSelectorSetting().defaultValue.displayValues requires values in the same call.');
      }
      out.displayValues = _asDefaultValueArray(src.displayValues);
    }
    return out;
  }

  function _normalizeCalendarSetting(src, prefix) {
    var out = {};
    var listStored = false;
    if (hasOwn(src, 'granularities')) {
      if (!_isArrayValue(src.granularities) || src.granularities.length === 0) {
        _errors.push(prefix + 'setSelectorSetting().calendar.granularities must be a non-empty array.');
      } else {
        out.granularities = src.granularities.slice();
        for (var i = 0; i < out.granularities.length; i++) {
          _validateCalendarGranularity(out.granularities[i], prefix);
        }
        listStored = true;
      }
    }
    if (hasOwn(src, 'defaultGranularity')) {
      var given = src.defaultGranularity;
      _validateCalendarGranularity(given, prefix);
      out.defaultGranularity = given;
      if (listStored && !_isEmptyValue(given) && out.granularities.indexOf(given) < 0) {
        _errors.push(prefix + 'setSelectorSetting().calendar.defaultGranularity must be included in ' +
          'calendar.granularities.');
      }
    }
    return out;
  }

  function _normalizeTimeMacroSetting(src, prefix) {
    var out = {};
    var i, j;
    if (hasOwn(src, 'options')) {
      if (!_isArrayValue(src.options) || src.options.length === 0) {
        _errors.push(prefix + 'setSelectorSetting().timeMacro.options must be a non-empty array.');
      } else {
        var seen = _newMap();
        out.options = [];
        for (i = 0; i < src.options.length; i++) {
          var option = src.options[i];
          var at = 'setSelectorSetting().timeMacro.options[' + i + ']';
          if (!_isPlainObjectValue(option) || !_isNonBlankString(option.name) || !_isArrayValue(option.expr)) {
            _errors.push(prefix + at + ' requires { name: non-empty string, expr: array }.');
            out.options.push({ name: '', expr: [], value: [] });
            continue;
          }
          if (hasOwn(seen, option.name)) {
            _errors.push(prefix + "setSelectorSetting().timeMacro.options contains duplicate name '" + option.name +
              "'.");
          }
          seen[option.name] = true;
          for (j = 0; j < option.expr.length; j++) {
            if (typeof option.expr[j] !== 'string') _errors.push(prefix + at + '.expr[' + j + '] must be a string.');
          }
          var value = [];
          if (hasOwn(option, 'value') && option.value !== undefined) {
            if (!_isArrayValue(option.value)) {
              _errors.push(prefix + at + '.value must be an array when provided.');
            } else {
              value = option.value.slice();
              for (j = 0; j < value.length; j++) {
                if (typeof value[j] !== 'string') _errors.push(prefix + at + '.value[' + j + '] must be a string.');
              }
            }
          }
          out.options.push({ name: option.name, expr: option.expr.slice(), value: value });
        }
      }
    }
    if (hasOwn(src, 'defaultName')) {
      if (src.defaultName === null || typeof src.defaultName === 'string') {
        out.defaultName = src.defaultName === null ? '' : src.defaultName;
      } else {
        _errors.push(prefix + 'setSelectorSetting().timeMacro.defaultName must be a string or null.');
      }
    }
    if (_isArrayValue(out.options) && !_isEmptyValue(out.defaultName)) {
      var found = false;
      for (i = 0; i < out.options.length; i++) {
        if (out.options[i].name === out.defaultName) found = true;
      }
      if (!found) _errors.push(prefix + 'setSelectorSetting().timeMacro.defaultName must match an option name.');
    }
    return out;
  }

  // Deep merge of patch into target: plain objects on both sides merge key
  // by key, any other patch value replaces by a deep copy.
  function _mergeSelectorSetting(target, patch) {
    if (!_isPlainObjectValue(patch)) return target;
    for (var key in patch) {
      if (!hasOwn(patch, key)) continue;
      var value = patch[key];
      if (_isPlainObjectValue(value) && _isPlainObjectValue(target[key])) {
        _mergeSelectorSetting(target[key], value);
      } else {
        target[key] = _cloneJSONValue(value);
      }
    }
    return target;
  }

  // Merges a normalised setting into the intent so that it describes the
  // latest wish: a new default type drops older values and the other way
  // round, and a default that is no first pick drops an older first-pick link.
  function _mergeSelectorSettingIntent(intent, patch) {
    var dv = _isPlainObjectValue(patch.defaultValue) ? patch.defaultValue : null;
    var intentDv = _isPlainObjectValue(intent.defaultValue) ? intent.defaultValue : null;
    var patchHasType = dv !== null && hasOwn(dv, 'type');
    var patchHasValues = dv !== null && hasOwn(dv, 'values');
    if (patchHasType && dv.type !== 'FIXED_VALUE' && !patchHasValues && intentDv !== null) {
      delete intentDv.values;
      delete intentDv.displayValues;
    }
    if (patchHasValues && !patchHasType && intentDv !== null) delete intentDv.type;
    var patchPicks = _isPlainObjectValue(patch.selection) && hasOwn(patch.selection, 'firstPickLink');
    if (((patchHasType && dv.type !== 'FIRST_PICK') || (patchHasValues && !patchHasType)) && !patchPicks &&
        _isPlainObjectValue(intent.selection)) {
      delete intent.selection.firstPickLink;
    }
    return _mergeSelectorSetting(intent, patch);
  }

  // Writes a normalised setting into the selector builder's state.
  // options: clearNonFixedDefault (default true), defaultDateRangeUsed,
  // defaultGranularityExplicit (default true).
  function _applySelectorSetting(builder, setting, options) {
    var opts = _isObjectValue(options) ? options : {};
    if (hasOwn(setting, 'type')) builder._selectorType = setting.type;
    if (hasOwn(setting, 'filterType')) builder._filterType = setting.filterType;
    if (hasOwn(setting, 'filterLevel')) {
      builder._filterLevel = setting.filterLevel;
      builder._filterLevelExplicit = true;
    }
    var selection = _isPlainObjectValue(setting.selection) ? setting.selection : {};
    if (hasOwn(selection, 'multiple')) {
      builder._multiSelect = selection.multiple;
      builder._multiSelectExplicit = true;
    }
    if (hasOwn(selection, 'showSelectAll')) {
      builder._showSelectAll = selection.showSelectAll;
      builder._showSelectAllExplicit = true;
    }
    if (hasOwn(selection, 'canClear')) {
      builder._canClear = selection.canClear;
      builder._canClearExplicit = true;
    }
    if (hasOwn(selection, 'firstPickLink')) {
      builder._firstPickLink = selection.firstPickLink;
      builder._firstPickLinkExplicit = true;
    }
    var display = _isPlainObjectValue(setting.display) ? setting.display : {};
    if (hasOwn(display, 'type')) {
      builder._displayType = display.type;
      builder._displayTypeExplicit = true;
    }
    if (hasOwn(display, 'showColumnName')) {
      builder._showColName = display.showColumnName;
      builder._showColNameExplicit = true;
    }
    var dv = _isPlainObjectValue(setting.defaultValue) ? setting.defaultValue : {};
    if (hasOwn(dv, 'type')) {
      builder._defaultValueType = dv.type;
      builder._defaultExplicit = true;
      builder._defaultDateRangeUsed = false;
      if (dv.type !== 'FIRST_PICK' && !hasOwn(selection, 'firstPickLink')) builder._firstPickLink = false;
      if (dv.type !== 'FIXED_VALUE' && opts.clearNonFixedDefault !== false) {
        builder._defaultValue = [];
        builder._defaultDisplayValue = [];
      }
    }
    if (hasOwn(dv, 'values')) {
      builder._defaultValueType = 'FIXED_VALUE';
      builder._defaultValue = dv.values;
      var hasDisplay = hasOwn(dv, 'displayValues');
      builder._defaultDisplayValue = hasDisplay ? dv.displayValues :
        (_isArrayValue(dv.values) ? dv.values.slice() : dv.values);
      builder._defaultDisplayValueExplicit = hasDisplay;
      builder._defaultDateRangeUsed = opts.defaultDateRangeUsed === true;
      builder._defaultExplicit = true;
    }
    var calendar = _isPlainObjectValue(setting.calendar) ? setting.calendar : {};
    if (hasOwn(calendar, 'granularities')) builder._granularityOptions = calendar.granularities;
    if (hasOwn(calendar, 'defaultGranularity')) {
      builder._defaultGranularity = calendar.defaultGranularity;
      builder._defaultGranularityExplicit = opts.defaultGranularityExplicit !== false;
    }
    var timeMacro = _isPlainObjectValue(setting.timeMacro) ? setting.timeMacro : {};
    if (hasOwn(timeMacro, 'options')) {
      builder._selectorType = 'TIME_MACRO';
      builder._timeMacroOptions = timeMacro.options;
      if (!hasOwn(timeMacro, 'defaultName')) {
        var first = _isArrayValue(timeMacro.options) && timeMacro.options.length > 0 ? timeMacro.options[0] : null;
        builder._timeMacroDefault = _isObjectValue(first) ? first.name : '';
      }
    }
    if (hasOwn(timeMacro, 'defaultName')) builder._timeMacroDefault = timeMacro.defaultName;
    return builder;
  }

  // ---- global-parameter binding ----------------------------------------------------

  // A default value of a NUMBER parameter: not blank and a finite number.
  function _isNumberDefault(value) {
    if (typeof value === 'number') return _isFiniteNumber(value);
    return typeof value === 'string' && _trim(value) !== '' && isFinite(Number(value));
  }

  // The reference param() gives for an ID that dynamic-parameters.js does
  // not register (it has told of that itself).
  function _isParameterReferenceOfMissing(parameter) {
    return _isPlainObjectValue(parameter) && parameter.name === _MISSING_PARAMETER_NAME &&
      typeof parameter.dpId === 'string' && !hasOwn(_globalParameters, parameter.dpId);
  }

  function _resolveSelectorParameterBinding(builder, parameter, options) {
    var prefix = _selectorOwnerPrefix(builder);
    var dpId = _isObjectValue(parameter) ? parameter.dpId : undefined;
    if (typeof dpId !== 'string' || dpId === '' || !hasOwn(_globalParameters, dpId)) {
      // One message for each cause: an ID given bare is told with the call
      // to write; the reference of an unregistered ID was told by param().
      if (typeof parameter === 'string' && parameter !== '') {
        _errors.push(prefix + 'bindParameter() takes param(dpId), not the ID: write bindParameter(param(' +
          _scriptLiteral(parameter) + '))' + _atScriptLine() + '.');
      } else if (!_isParameterReferenceOfMissing(parameter)) {
        _errors.push(prefix + 'bindParameter() expects param(dpId).');
      }
      return null;
    }
    var source = _globalParameters[dpId];
    var opts = _isObjectValue(options) ? options : {};
    var inheritParent = opts.inheritParent !== false;
    var local = hasOwn(opts, 'defaultValue') ? opts.defaultValue : source.defaultValue;

    var values;
    if (_isArrayValue(local)) {
      values = local.slice();
    } else if (source.multiple && typeof local === 'string') {
      values = [];
      if (local !== '') {
        var parts = local.split(',');
        for (var i = 0; i < parts.length; i++) values.push(_trim(parts[i]));
      }
    } else {
      values = local === '' ? [] : [local];
    }

    if (source.valueType === 'NUMBER') {
      if (values.length !== 1 || !_isNumberDefault(values[0])) {
        _errors.push(prefix + 'NUMBER parameter default must be a finite number.');
      }
    } else if (source.valueType === 'DATE') {
      if (values.length !== 1 || typeof values[0] !== 'string' || !_DATE_DEFAULT.test(values[0])) {
        _errors.push(prefix + 'DATE parameter default must use YYYY-MM-DD or {{{...}}}.');
      }
    } else if (source.valueType === 'STRING' && !source.multiple && values.length > 1) {
      _errors.push(prefix + 'single-value STRING parameter accepts only one default value.');
    }

    var macro = source.valueType === 'DATE' && values.length === 1 && typeof values[0] === 'string' &&
      /^\{\{\{[\s\S]+\}\}\}$/.test(values[0]);
    var defaultText;
    if (_isArrayValue(local)) {
      defaultText = local.join(',');
    } else {
      defaultText = local === undefined || local === null ? '' : String(local);
    }
    return {
      parameter: {
        dpId: source.dpId,
        name: source.name,
        valueType: source.valueType,
        defaultValue: defaultText,
        customize: source.customize,
        multiple: source.multiple,
        optionValue: source.optionValue.slice(),
        inheritParent: inheritParent
      },
      defaultValueType: macro ? 'TIME_MACRO' : 'FIXED_VALUE',
      defaultValue: macro ? [] : values
    };
  }
