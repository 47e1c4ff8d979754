// Grouped settings of TREE, LAYER_TREE and COMBINATION selectors: their
// normalisers (also used by the builder of existing cards), their state
// transitions on the selector builder, the Combination condition builders
// and the validation of a combination's default condition tree.

  var _TREE_SETTING_KEYS = _keySet(['selection', 'display', 'defaultValue', 'path']);
  var _TREE_SELECTION_KEYS = _keySet(['multiple', 'canClear']);
  var _TREE_DISPLAY_KEYS = _keySet(['type', 'showExclude', 'showConfirm']);
  var _TREE_DEFAULT_KEYS = _keySet(['type', 'paths', 'displayPaths']);
  var _TREE_PATH_KEYS = _keySet(['withPath', 'anyPathEnabled', 'excludeNullValue', 'autoMergePath']);
  var _LAYER_TREE_SETTING_KEYS = _keySet(['selection', 'defaultValue']);
  var _LAYER_TREE_DEFAULT_KEYS = _keySet(['paths', 'displayPaths']);
  var _COMBINATION_SETTING_KEYS = _keySet(['selection', 'display', 'defaultValue']);
  var _COMBINATION_SELECTION_KEYS = _keySet(['canClear']);
  var _COMBINATION_DEFAULT_KEYS = _keySet(['conditions']);

  // The top-level keys of the selector methods that take a config object, by
  // method (a builder prototype's _configKeys, which the reference lists).
  function _selectorConfigKeys() {
    return {
      setSelectorSetting: Object.keys(_SELECTOR_SETTING_KEYS),
      setTreeSetting: Object.keys(_TREE_SETTING_KEYS),
      setLayerTreeSetting: Object.keys(_LAYER_TREE_SETTING_KEYS),
      setCombinationSetting: Object.keys(_COMBINATION_SETTING_KEYS)
    };
  }
  var _validTreeDisplays = _valueSet(TreeSelectorDisplay);
  var _validCombinationDisplays = _valueSet(CombinationSelectorDisplay);
  var _LAYER_TREE_MARK = '$lt$';
  // Levels of nested compositions a default condition may have.
  var _MAX_CONDITION_DEPTH = 5;

  // The owner prefix followed by the method word.
  function _treeSettingPrefix(builder, method) {
    return _selectorOwnerPrefix(builder) + method + '() ';
  }

  // A list of value paths, each a non-empty list of texts or numbers.
  function _normalizeTreePaths(value, word, prefix) {
    if (!_isArrayValue(value)) {
      _errors.push(prefix + word + ' must be an array of non-empty value paths.');
      return [];
    }
    var out = [];
    for (var i = 0; i < value.length; i++) {
      var item = value[i];
      if (!_isArrayValue(item) || item.length === 0) {
        _errors.push(prefix + word + '[' + i + '] must be a non-empty array.');
        out.push([]);
        continue;
      }
      for (var j = 0; j < item.length; j++) {
        if (typeof item[j] !== 'string' && typeof item[j] !== 'number') {
          _errors.push(prefix + word + '[' + i + '][' + j + '] must be a string or number.');
        }
      }
      out.push(item.slice());
    }
    return out;
  }

  // ---- TREE ----------------------------------------------------------------------------

  function _normalizeTreeSetting(builder, config) {
    var prefix = _treeSettingPrefix(builder, 'setTreeSetting');
    var out = {};
    if (!_isPlainObjectValue(config)) {
      _errors.push(prefix + 'requires a configuration object.');
      return out;
    }
    _reportUnknownSettingKeys(config, _TREE_SETTING_KEYS, 'config', prefix);
    var selection = _settingSubObject(config, 'selection', prefix);
    if (selection !== null) {
      _reportUnknownSettingKeys(selection, _TREE_SELECTION_KEYS, 'selection', prefix);
      out.selection = {};
      _copySettingBooleans(selection, ['multiple', 'canClear'], 'selection', out.selection, prefix);
    }
    var display = _settingSubObject(config, 'display', prefix);
    if (display !== null) {
      _reportUnknownSettingKeys(display, _TREE_DISPLAY_KEYS, 'display', prefix);
      out.display = {};
      if (hasOwn(display, 'type')) {
        if (_inValueSet(_validTreeDisplays, display.type)) {
          out.display.type = display.type;
        } else {
          _errors.push(prefix + 'display.type must be TreeSelectorDisplay.SEARCH_BOX or TreeSelectorDisplay.FLAT.');
        }
      }
      _copySettingBooleans(display, ['showExclude', 'showConfirm'], 'display', out.display, prefix);
    }
    var defaultValue = _settingSubObject(config, 'defaultValue', prefix);
    if (defaultValue !== null) {
      _reportUnknownSettingKeys(defaultValue, _TREE_DEFAULT_KEYS, 'defaultValue', prefix);
      out.defaultValue = {};
      var hasType = hasOwn(defaultValue, 'type');
      if (hasType) {
        if (defaultValue.type === 'FIXED_VALUE' || defaultValue.type === 'FIRST_PICK') {
          out.defaultValue.type = defaultValue.type;
        } else {
          _errors.push(prefix + 'defaultValue.type must be SelectorDefaultType.FIXED_VALUE or ' +
            'SelectorDefaultType.FIRST_PICK.');
        }
      }
      if (hasOwn(defaultValue, 'paths')) {
        if (hasType && defaultValue.type !== 'FIXED_VALUE') {
          _errors.push(prefix + 'defaultValue.paths requires type SelectorDefaultType.FIXED_VALUE.');
        }
        out.defaultValue.paths = _normalizeTreePaths(defaultValue.paths, 'defaultValue.paths', prefix);
      }
      if (hasOwn(defaultValue, 'displayPaths')) {
        if (!hasOwn(defaultValue, 'paths')) {
          _errors.push(prefix + 'defaultValue.displayPaths requires paths in the same call.');
        }
        out.defaultValue.displayPaths = _normalizeTreePaths(defaultValue.displayPaths, 'defaultValue.displayPaths',
          prefix);
      }
    }
    var path = _settingSubObject(config, 'path', prefix);
    if (path !== null) {
      _reportUnknownSettingKeys(path, _TREE_PATH_KEYS, 'path', prefix);
      out.path = {};
      _copySettingBooleans(path, ['withPath', 'anyPathEnabled', 'excludeNullValue', 'autoMergePath'], 'path',
        out.path, prefix);
    }
    return out;
  }

  function _copyPaths(paths) {
    var out = [];
    for (var i = 0; i < paths.length; i++) out.push(_isArrayValue(paths[i]) ? paths[i].slice() : paths[i]);
    return out;
  }

  function _applyTreeSetting(builder, setting) {
    var selection = _isPlainObjectValue(setting.selection) ? setting.selection : {};
    if (hasOwn(selection, 'multiple')) builder._multiSelect = selection.multiple;
    if (hasOwn(selection, 'canClear')) builder._canClear = selection.canClear;
    var display = _isPlainObjectValue(setting.display) ? setting.display : {};
    if (hasOwn(display, 'type')) builder._displayType = display.type;
    if (hasOwn(display, 'showExclude')) builder._treeShowExclude = display.showExclude;
    if (hasOwn(display, 'showConfirm')) builder._treeShowConfirm = display.showConfirm;
    var dv = _isPlainObjectValue(setting.defaultValue) ? setting.defaultValue : {};
    if (hasOwn(dv, 'type')) {
      builder._defaultValueType = dv.type;
      if (dv.type === 'FIRST_PICK') {
        builder._defaultValue = [];
        builder._defaultDisplayValue = [];
      }
    }
    if (hasOwn(dv, 'paths')) {
      builder._defaultValueType = 'FIXED_VALUE';
      builder._defaultValue = dv.paths;
      builder._defaultDisplayValue = hasOwn(dv, 'displayPaths') ? dv.displayPaths : _copyPaths(dv.paths);
    }
    var path = _isPlainObjectValue(setting.path) ? setting.path : {};
    if (hasOwn(path, 'withPath')) builder._treeWithPath = path.withPath;
    if (hasOwn(path, 'anyPathEnabled')) builder._treeAnyPathEnabled = path.anyPathEnabled;
    if (hasOwn(path, 'excludeNullValue')) builder._treeExcludeNull = path.excludeNullValue;
    if (hasOwn(path, 'autoMergePath')) builder._treeAutoMergePath = path.autoMergePath;
    return builder;
  }

  // ---- LAYER_TREE ------------------------------------------------------------------------

  // A value path whose entries carry their level: "<value>$lt$<level>".
  function _layerTreePath(path) {
    var out = [];
    for (var i = 0; i < path.length; i++) {
      var text = String(path[i]);
      out.push(text.indexOf(_LAYER_TREE_MARK) >= 0 ? text : text + _LAYER_TREE_MARK + i);
    }
    return out;
  }

  // The display path of a layer-tree path: each entry cut before its level mark.
  function _layerTreeDisplayPath(path) {
    var out = [];
    for (var i = 0; i < path.length; i++) {
      var text = String(path[i]);
      var at = text.indexOf(_LAYER_TREE_MARK);
      out.push(at >= 0 ? text.substring(0, at) : text);
    }
    return out;
  }

  function _normalizeLayerTreeSetting(builder, config) {
    var prefix = _treeSettingPrefix(builder, 'setLayerTreeSetting');
    var out = {};
    if (!_isPlainObjectValue(config)) {
      _errors.push(prefix + 'requires a configuration object.');
      return out;
    }
    _reportUnknownSettingKeys(config, _LAYER_TREE_SETTING_KEYS, 'config', prefix);
    var selection = _settingSubObject(config, 'selection', prefix);
    if (selection !== null) {
      _reportUnknownSettingKeys(selection, _TREE_SELECTION_KEYS, 'selection', prefix);
      out.selection = {};
      _copySettingBooleans(selection, ['multiple', 'canClear'], 'selection', out.selection, prefix);
    }
    var defaultValue = _settingSubObject(config, 'defaultValue', prefix);
    if (defaultValue !== null) {
      _reportUnknownSettingKeys(defaultValue, _LAYER_TREE_DEFAULT_KEYS, 'defaultValue', prefix);
      out.defaultValue = {};
      if (hasOwn(defaultValue, 'paths')) {
        var paths = _normalizeTreePaths(defaultValue.paths, 'defaultValue.paths', prefix);
        for (var i = 0; i < paths.length; i++) paths[i] = _layerTreePath(paths[i]);
        out.defaultValue.paths = paths;
      }
      if (hasOwn(defaultValue, 'displayPaths')) {
        if (!hasOwn(defaultValue, 'paths')) {
          _errors.push(prefix + 'defaultValue.displayPaths requires paths in the same call.');
        }
        out.defaultValue.displayPaths = _normalizeTreePaths(defaultValue.displayPaths, 'defaultValue.displayPaths',
          prefix);
      }
    }
    return out;
  }

  function _applyLayerTreeSetting(builder, setting) {
    var selection = _isPlainObjectValue(setting.selection) ? setting.selection : {};
    if (hasOwn(selection, 'multiple')) builder._multiSelect = selection.multiple;
    if (hasOwn(selection, 'canClear')) builder._canClear = selection.canClear;
    var dv = _isPlainObjectValue(setting.defaultValue) ? setting.defaultValue : {};
    if (hasOwn(dv, 'paths')) {
      builder._defaultValue = dv.paths;
      if (hasOwn(dv, 'displayPaths')) {
        builder._defaultDisplayValue = dv.displayPaths;
      } else {
        var display = [];
        for (var i = 0; i < dv.paths.length; i++) display.push(_layerTreeDisplayPath(dv.paths[i]));
        builder._defaultDisplayValue = display;
      }
    }
    return builder;
  }

  // ---- COMBINATION ---------------------------------------------------------------------------

  function _normalizeCombinationSetting(builder, config) {
    var prefix = _treeSettingPrefix(builder, 'setCombinationSetting');
    var out = {};
    if (!_isPlainObjectValue(config)) {
      _errors.push(prefix + 'requires a configuration object.');
      return out;
    }
    _reportUnknownSettingKeys(config, _COMBINATION_SETTING_KEYS, 'config', prefix);
    var selection = _settingSubObject(config, 'selection', prefix);
    if (selection !== null) {
      _reportUnknownSettingKeys(selection, _COMBINATION_SELECTION_KEYS, 'selection', prefix);
      out.selection = {};
      _copySettingBooleans(selection, ['canClear'], 'selection', out.selection, prefix);
    }
    var display = _settingSubObject(config, 'display', prefix);
    if (display !== null) {
      _reportUnknownSettingKeys(display, _DISPLAY_KEYS, 'display', prefix);
      out.display = {};
      if (hasOwn(display, 'type')) {
        if (_inValueSet(_validCombinationDisplays, display.type)) {
          out.display.type = display.type;
        } else {
          _errors.push(prefix + 'display.type must be CombinationSelectorDisplay.DEFAULT or ' +
            'CombinationSelectorDisplay.STANDARD.');
        }
      }
      _copySettingBooleans(display, ['showColumnName'], 'display', out.display, prefix);
    }
    var defaultValue = _settingSubObject(config, 'defaultValue', prefix);
    if (defaultValue !== null) {
      _reportUnknownSettingKeys(defaultValue, _COMBINATION_DEFAULT_KEYS, 'defaultValue', prefix);
      out.defaultValue = {};
      if (!_isArrayValue(defaultValue.conditions)) {
        _errors.push(prefix + 'defaultValue.conditions must be an array; use [] for no initial condition.');
      } else {
        out.defaultValue.conditions = _cloneJSONValue(defaultValue.conditions);
      }
    }
    return out;
  }

  function _applyCombinationSetting(builder, setting) {
    var selection = _isPlainObjectValue(setting.selection) ? setting.selection : {};
    if (hasOwn(selection, 'canClear')) builder._canClear = selection.canClear;
    var display = _isPlainObjectValue(setting.display) ? setting.display : {};
    if (hasOwn(display, 'type')) builder._combinationDisplayType = display.type;
    if (hasOwn(display, 'showColumnName')) builder._showColName = display.showColumnName;
    var dv = _isPlainObjectValue(setting.defaultValue) ? setting.defaultValue : {};
    if (hasOwn(dv, 'conditions')) builder._combinationDefaultValue = dv.conditions;
    return builder;
  }

  // ---- Combination conditions -------------------------------------------------------------------

  // The registered dataset holding a column with this fdId, else ''.
  function _datasetOfFieldId(fdId) {
    for (var i = 0; i < _datasetList.length; i++) {
      var columns = _datasetList[i].columns;
      if (!_isArrayValue(columns)) continue;
      for (var j = 0; j < columns.length; j++) {
        if (_isObjectValue(columns[j]) && columns[j].fdId === fdId) return _datasetList[i].dsId;
      }
    }
    return '';
  }

  function _combinationCondition(fieldRef, filterType, filterValue, options) {
    var not = false;
    if (options !== undefined && options !== null) {
      if (!_isPlainObjectValue(options)) {
        _errors.push('[Combination.condition] options must be an object when provided.');
      } else if (options.not !== undefined && typeof options.not !== 'boolean') {
        _errors.push('[Combination.condition] options.not must be boolean.');
      } else if (options.not !== undefined) {
        not = options.not;
      }
    }
    var ref = _isObjectValue(fieldRef) ? fieldRef : {};
    var dsId = ref.dsId;
    if (_isEmptyValue(dsId)) dsId = _isEmptyValue(ref.fdId) ? '' : _datasetOfFieldId(ref.fdId);
    return {
      type: 'condition',
      not: not,
      value: {
        fdId: ref.fdId,
        name: ref.name,
        dsId: dsId,
        fdType: _isEmptyValue(ref.fdType) ? 'STRING' : ref.fdType,
        metaType: _isEmptyValue(ref.metaType) ? 'DIM' : ref.metaType,
        calculationType: _isEmptyValue(ref.calculationType) ? 'normal' : ref.calculationType,
        filterType: filterType,
        filterValue: _asDefaultValueArray(filterValue)
      }
    };
  }

  function _combinationComposition(operator, nodes) {
    var value = [];
    for (var i = 0; i < nodes.length; i++) {
      if (i > 0) value.push({ type: 'operator', value: operator });
      value.push(nodes[i]);
    }
    return { type: 'composition', value: value };
  }

  var Combination = {
    condition: _combinationCondition,
    and: function () {
      return _combinationComposition('and', Array.prototype.slice.call(arguments));
    },
    or: function () {
      return _combinationComposition('or', Array.prototype.slice.call(arguments));
    }
  };

  // Validates one node of a default condition tree; counter.leaves counts
  // the conditions of the whole tree.
  function _validateCombinationCondition(node, boundFdIds, prefix, depth, counter) {
    if (!_isPlainObjectValue(node)) {
      _errors.push(prefix + 'defaultValue.conditions must contain Combination.condition(), Combination.and(), or ' +
        'Combination.or() nodes.');
      return;
    }
    if (node.type === 'condition') {
      counter.leaves++;
      if (typeof node.not !== 'boolean') _errors.push(prefix + 'condition.not must be boolean.');
      var value = node.value;
      var valueObject = _isPlainObjectValue(value);
      if (!valueObject || typeof value.fdId !== 'string' || !hasOwn(boundFdIds, value.fdId)) {
        _errors.push(prefix + 'condition field must be one of the fields bound by bindCombinationFields().');
      }
      if (!_inValueSet(_validFilterTypes, valueObject ? value.filterType : undefined)) {
        _errors.push(prefix + 'condition.filterType must be a valid FilterType.');
      }
      if (!valueObject || !_isArrayValue(value.filterValue)) {
        _errors.push(prefix + 'condition.filterValue must be an array.');
      }
      return;
    }
    if (node.type !== 'composition' || !_isArrayValue(node.value) || node.value.length === 0) {
      _errors.push(prefix + 'composition must contain condition nodes joined by and/or.');
      return;
    }
    if (depth >= _MAX_CONDITION_DEPTH) {
      _errors.push(prefix + 'default condition nesting cannot exceed 5 levels.');
      return;
    }
    if (node.value.length % 2 === 0) {
      _errors.push(prefix + 'composition must alternate condition/composition nodes and operators.');
      return;
    }
    for (var i = 0; i < node.value.length; i++) {
      var entry = node.value[i];
      if (i % 2 === 1) {
        var isOperator = _isPlainObjectValue(entry) && entry.type === 'operator' &&
          (entry.value === 'and' || entry.value === 'or');
        if (!isOperator) {
          _errors.push(prefix + 'composition operators must be "and" or "or".');
        }
      } else {
        _validateCombinationCondition(entry, boundFdIds, prefix, depth + 1, counter);
      }
    }
  }
