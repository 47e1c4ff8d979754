// The builder of an existing card: attachCard(cardId, basePath) and the
// AttachedCardBuilder it returns. The builder never reads the base: it
// checks its arguments, records edit intents and reports problems into the
// run's error and warning lists; build() returns the record of kind
// "attachedCard" that registerCard files and the tool applies to the base.
// The chart-property methods are installed on it by the chart-properties
// framework (chart_properties/install.js).

  function AttachedCardBuilder(cardId, basePath) {
    this._isAttachedCard = true;
    this._chartType = '';
    this._cardId = typeof cardId === 'string' ? cardId : '';
    this._basePath = typeof basePath === 'string' ? basePath : '';
    this._name = '';
    this._nameSet = false;
    this._description = '';
    this._descriptionSet = false;
    this._settings = {};
    this._props = {};
    this._zoneOps = [];
    this._metricGroupOps = [];
    this._clearMetricGroups = false;
    this._currencySymbolReplacements = [];
    this._linkTargets = [];
    this._selectorLinkAdds = [];
    this._selectorLinkRemoves = [];
    this._clearSelectorLinks = false;
    this._selectorSetting = {};
    this._treeSetting = {};
    this._layerTreeSetting = {};
    this._combinationSetting = {};
    this._selectorParameterBinding = null;
    this._contentOps = null;
    this._grandTotal = null;
    this._chartPropertyCalls = [];
    this._dataLabelSwitches = {};
    this._themeColorOps = [];
    this._summary = null;
    this._summarySet = false;
    this._dynamicParameterDefaultOps = [];
    this._miniChartOps = [];
  }

  function attachCard(cardId, basePath) {
    if (typeof cardId !== 'string' || cardId === '') {
      _errors.push('attachCard() requires a non-empty card ID.');
    }
    if (typeof basePath !== 'string' || basePath === '') {
      _errors.push('attachCard(' + String(cardId) + ') requires a base JSON path.');
    }
    return new AttachedCardBuilder(cardId, basePath);
  }

  var _attachedProto = AttachedCardBuilder.prototype;
  _attachedProto._configKeys = _selectorConfigKeys();

  // "[attachCard:<cardId>] ", with "unknown" for an empty card ID.
  function _attachedPrefix(builder) {
    return '[attachCard:' + (_isEmptyValue(builder._cardId) ? 'unknown' : String(builder._cardId)) + '] ';
  }

  // ---- name and description -------------------------------------------------------------

  // The text of setName/setTitle/setDescription: "" for a falsy value; a
  // value of another kind is refused by name, and "" recorded.
  function _attachedText(builder, method, value) {
    if (!value) return '';
    if (typeof value === 'string') return value;
    _errors.push(_attachedPrefix(builder) + method + '() requires a text, got ' + _shownValue(value) + '.');
    return '';
  }

  // A value as a message shows it: its kind and its JSON text (null and
  // undefined by their names alone).
  function _shownValue(value) {
    if (value === null || value === undefined) return String(value);
    var text;
    try {
      text = JSON.stringify(value);
    } catch (e) {
      text = undefined;
    }
    return _valueTypeName(value) + ' ' + (text === undefined ? String(value) : text);
  }

  _attachedProto.setName = function (name) {
    this._name = _attachedText(this, 'setName', name);
    this._nameSet = true;
    return this;
  };
  _attachedProto.setTitle = function (name) {
    this._name = _attachedText(this, 'setTitle', name);
    this._nameSet = true;
    return this;
  };

  _attachedProto.setDescription = function (desc) {
    this._description = _attachedText(this, 'setDescription', desc);
    this._descriptionSet = true;
    return this;
  };

  // ---- card-builder methods ---------------------------------------------------------------

  _attachedProto.setRawSettings = _cardProto.setRawSettings;
  _attachedProto.setShowTitle = _cardProto.setShowTitle;
  _attachedProto.setLimit = _limitSetter(_attachedPrefix);
  _attachedProto.setConditionalFormat = _cardProto.setConditionalFormat;
  _attachedProto.setMainViceStyle = _cardProto.setMainViceStyle;
  // A card link, as on a chart card. Called as a selector's linkTo(i), with
  // no mapping, it is told that an attached selector takes addLink (a card
  // ID written as the text it is).
  _attachedProto.linkTo = function (target, config) {
    if (config === undefined) {
      var written = typeof target === 'string' ? _writtenValue(_trim(target)) : String(target);
      _errors.push(_attachedPrefix(this) + 'linkTo(' + written + ') needs {fields: [{source, target}]} to ' +
        'link this card to another; if it is a selector, write addLink(' + written +
        ') to make it filter that card (removeLink() and clearLinks() take links away).');
      return this;
    }
    return _addCardLink(this, _attachedPrefix(this), target, config);
  };

  _attachedProto.setDynamicParameterDefaultValue = function (parameter, value, options) {
    _addDynamicParameterDefault(this._dynamicParameterDefaultOps, _attachedPrefix(this), parameter, value, options);
    return this;
  };

  // ---- zones --------------------------------------------------------------------------------

  function _zoneFieldList(fields) {
    if (fields === undefined || fields === null) return [];
    return _isArrayValue(fields) ? fields : [fields];
  }

  // The field records that an add, set or insert of `method` places in the
  // zone: each a copy of a field reference, with the meta type the card
  // builder gives the same field and, in the filter zone, its filter type,
  // values and level. A value that is no field reference is refused by
  // name and left out.
  function _zoneFieldRecords(builder, method, zoneId, fields) {
    var list = _zoneFieldList(fields);
    var out = [];
    for (var i = 0; i < list.length; i++) {
      var item = list[i];
      if (!_isPlainObjectValue(item)) {
        var example = typeof item === 'string' && _trim(item) !== '' ? _trim(item) : 'name';
        _errors.push(_attachedPrefix(builder) + method + "() expects a field reference such as f('" + example +
          "'), got " + _shownValue(item) + '.');
        continue;
      }
      _warnAggregateInGroupingZone(_attachedPrefix(builder), zoneId, item);
      var record = _cloneJSONValue(item);
      var fdType = _isEmptyValue(record.fdType) ? 'STRING' : record.fdType;
      var measureName = typeof record.metaType === 'string' && _trim(record.metaType).toUpperCase() === 'MPH';
      if (!measureName) {
        record.metaType = typeof fdType === 'string' && fdType in _NUMERIC_FIELD_TYPES ? 'METRIC' : 'DIM';
      }
      if (zoneId === 'filters') _applyFilterTreatment(record, item, _attachedPrefix(builder));
      out.push(record);
    }
    return out;
  }

  function _pushFieldsOp(builder, method, op, zoneId, fields, index) {
    var record = { op: op, zoneId: zoneId, fields: _zoneFieldRecords(builder, method, zoneId, fields) };
    if (op === 'insert') record = { op: op, zoneId: zoneId, index: index, fields: record.fields };
    builder._zoneOps.push(record);
    return builder;
  }

  function _zoneFieldSelector(selector) {
    if (_isFiniteNumber(selector) && selector >= 0 && Math.floor(selector) === selector) return { index: selector };
    if (_isNonBlankString(selector)) return { nameOrFdId: _trim(selector) };
    if (_isPlainObjectValue(selector)) {
      var copy = _cloneJSONValue(selector);
      return _isPlainObjectValue(copy) ? copy : {};
    }
    _errors.push('attached zone field selector must be a non-negative index, field name/fdId string, or field object.');
    return {};
  }

  function _zoneFieldPatch(patch) {
    if (_isPlainObjectValue(patch)) {
      var copy = _cloneJSONValue(patch);
      return _isPlainObjectValue(copy) ? copy : {};
    }
    _errors.push('attached zone field update must be an object.');
    return {};
  }

  function _zoneIndex(method, index) {
    if (_isFiniteNumber(index) && index >= 0 && Math.floor(index) === index) return index;
    _errors.push(method + ' index must be a non-negative integer.');
    return 0;
  }

  _attachedProto.addToZone = function (zoneId, fields) {
    return _pushFieldsOp(this, 'addToZone', 'add', zoneId, fields);
  };

  function _setZone(builder, method, zoneId, fields) {
    _warnings.push(_attachedPrefix(builder) + 'setZone(' + String(zoneId) + ') replaces the entire zone; use ' +
      'update/patch/add/remove/move helpers when editing existing fields so untouched field format and advanced ' +
      'settings are preserved.');
    return _pushFieldsOp(builder, method, 'set', zoneId, fields);
  }

  _attachedProto.setZone = function (zoneId, fields) {
    return _setZone(this, 'setZone', zoneId, fields);
  };

  _attachedProto.clearZone = function (zoneId) {
    _warnings.push(_attachedPrefix(this) + 'clearZone(' + String(zoneId) + ') removes every field in the zone; use ' +
      'remove* helpers for targeted edits.');
    this._zoneOps.push({ op: 'set', zoneId: zoneId, fields: [] });
    return this;
  };

  _attachedProto.updateZoneField = function (zoneId, selector, patch) {
    this._zoneOps.push({
      op: 'patch', zoneId: zoneId, selector: _zoneFieldSelector(selector), patch: _zoneFieldPatch(patch)
    });
    return this;
  };
  _attachedProto.patchZoneField = _attachedProto.updateZoneField;

  _attachedProto.removeZoneField = function (zoneId, selector) {
    this._zoneOps.push({ op: 'remove', zoneId: zoneId, selector: _zoneFieldSelector(selector) });
    return this;
  };

  function _insertZoneField(builder, method, zoneId, index, fields) {
    return _pushFieldsOp(builder, method, 'insert', zoneId, fields, _zoneIndex('insertZoneField', index));
  }

  _attachedProto.insertZoneField = function (zoneId, index, fields) {
    return _insertZoneField(this, 'insertZoneField', zoneId, index, fields);
  };

  _attachedProto.moveZoneField = function (zoneId, selector, index) {
    this._zoneOps.push({
      op: 'move', zoneId: zoneId, selector: _zoneFieldSelector(selector), index: _zoneIndex('moveZoneField', index)
    });
    return this;
  };

  // The shortcuts of one zone: {add, set, clear, update, remove, insert, move}
  // name the methods to define (absent: none).
  function _zoneShortcuts(zoneId, names) {
    if (names.add) {
      _attachedProto[names.add] = function (fields) {
        return _pushFieldsOp(this, names.add, 'add', zoneId, fields);
      };
    }
    if (names.set) {
      _attachedProto[names.set] = function (fields) {
        return _setZone(this, names.set, zoneId, fields);
      };
      _attachedProto[names.clear] = function () {
        return this.clearZone(zoneId);
      };
    }
    if (names.update) {
      _attachedProto[names.update] = function (selector, patch) {
        return this.updateZoneField(zoneId, selector, patch);
      };
      _attachedProto[names.patch] = _attachedProto[names.update];
      _attachedProto[names.remove] = function (selector) {
        return this.removeZoneField(zoneId, selector);
      };
      _attachedProto[names.insert] = function (index, fields) {
        return _insertZoneField(this, names.insert, zoneId, index, fields);
      };
      _attachedProto[names.move] = function (selector, index) {
        return this.moveZoneField(zoneId, selector, index);
      };
    }
  }

  // The edit shortcuts of a zone whose methods end in `suffix`.
  function _editShortcuts(suffix) {
    return {
      update: 'update' + suffix, patch: 'patch' + suffix, remove: 'remove' + suffix, insert: 'insert' + suffix,
      move: 'move' + suffix
    };
  }

  (function () {
    var full = [
      ['row', 'Row', 'Rows'], ['column', 'Column', 'Columns'], ['metric', 'Metric', 'Metrics']
    ];
    var i, names;
    for (i = 0; i < full.length; i++) {
      names = _editShortcuts(full[i][1]);
      names.add = 'add' + full[i][1];
      names.set = 'set' + full[i][2];
      names.clear = 'clear' + full[i][2];
      _zoneShortcuts(full[i][0], names);
    }
    var editable = [
      ['metricAdditional', 'MetricAdditional', 'addMetricAdditional'], ['filters', 'Filter', 'addFilter'],
      ['sorting', 'Sort', 'addSort'], ['tooltip', 'Tooltip', 'addTooltip']
    ];
    for (i = 0; i < editable.length; i++) {
      names = _editShortcuts(editable[i][1]);
      names.add = editable[i][2];
      _zoneShortcuts(editable[i][0], names);
    }
    var addOnly = [
      ['colorBy', 'addColorBy'], ['split', 'addSplit'], ['sizeBy', 'addSize'], ['target', 'addTarget'],
      ['compare', 'addCompare']
    ];
    for (i = 0; i < addOnly.length; i++) _zoneShortcuts(addOnly[i][0], { add: addOnly[i][1] });
  })();

  // addFilter(field, filterType, filterValue), as on a new card: the type
  // and values given here take the place of the field's own.
  _attachedProto.addFilter = function (fields, filterType, filterValue) {
    var source = fields;
    if (filterType !== undefined || filterValue !== undefined) {
      var list = _zoneFieldList(fields);
      source = [];
      for (var i = 0; i < list.length; i++) {
        var item = list[i];
        if (_isPlainObjectValue(item)) {
          item = _copyOverrides({}, item);
          if (filterType !== undefined) item.filterType = filterType;
          if (filterValue !== undefined) item.filterValue = filterValue;
        }
        source.push(item);
      }
    }
    return _pushFieldsOp(this, 'addFilter', 'add', 'filters', source);
  };

  // ---- metric groups ---------------------------------------------------------------------------

  _attachedProto.renameMetricGroup = function (zoneId, title) {
    if (!_isNonBlankString(zoneId)) _errors.push('renameMetricGroup() requires a non-empty group ID.');
    if (!_isNonBlankString(title)) _errors.push('renameMetricGroup() requires a non-empty title.');
    this._metricGroupOps.push({ op: 'rename', zoneId: zoneId ? zoneId : '', title: title ? title : '' });
    return this;
  };

  _attachedProto.setMetricGroupHeaderStyle = function (zoneId, style, options) {
    if (!_isNonBlankString(zoneId)) _errors.push('setMetricGroupHeaderStyle() requires a non-empty group ID.');
    var headerStyle = _metricGroupHeaderStyle('setMetricGroupHeaderStyle()', style, options);
    if (headerStyle === null) return this;
    this._metricGroupOps.push({
      op: 'headerStyle', zoneId: zoneId ? zoneId : '', headerFormat: headerStyle.headerFormat,
      syncToFields: headerStyle.defaultSyncHeaderFormat
    });
    return this;
  };

  _attachedProto.clearMetricGroups = function () {
    this._clearMetricGroups = true;
    return this;
  };

  // ---- currency symbols -----------------------------------------------------------------------

  _attachedProto.replaceCurrencySymbol = function (fromSymbol, toSymbol) {
    this._currencySymbolReplacements.push({
      from: fromSymbol === undefined || fromSymbol === null ? '' : String(fromSymbol),
      to: toSymbol === undefined || toSymbol === null ? '' : String(toSymbol)
    });
    return this;
  };

  // ---- links of an attached selector -------------------------------------------------------------

  function _selectorLinkOp(target) {
    if (_isFiniteNumber(target) && target >= 0 && Math.floor(target) === target) return { targetIndex: target };
    if (_isNonBlankString(target)) return { targetId: _trim(target) };
    _errors.push('attached selector link target must be a non-negative card index or card ID.');
    return {};
  }

  _attachedProto.addLink = function (target, targetFieldName) {
    var op = _selectorLinkOp(target);
    if (targetFieldName !== undefined && targetFieldName !== null && targetFieldName !== '') {
      op.targetFieldName = String(targetFieldName);
    }
    this._selectorLinkAdds.push(op);
    return this;
  };

  _attachedProto.removeLink = function (target) {
    this._selectorLinkRemoves.push(_selectorLinkOp(target));
    return this;
  };

  _attachedProto.clearLinks = function () {
    this._clearSelectorLinks = true;
    return this;
  };

  // ---- selector settings ----------------------------------------------------------------------------

  _attachedProto.bindParameter = function (parameter, options) {
    var binding = _resolveSelectorParameterBinding(this, parameter, options);
    if (binding !== null) this._selectorParameterBinding = binding;
    return this;
  };

  _attachedProto.setSelectorSetting = function (config) {
    var setting = _normalizeSelectorSetting(this, config, { inferFixedDefaultType: false });
    _mergeSelectorSettingIntent(this._selectorSetting, setting);
    return this;
  };

  _attachedProto.setTreeSetting = function (config) {
    _mergeSelectorSetting(this._treeSetting, _normalizeTreeSetting(this, config));
    return this;
  };

  _attachedProto.setLayerTreeSetting = function (config) {
    _mergeSelectorSetting(this._layerTreeSetting, _normalizeLayerTreeSetting(this, config));
    return this;
  };

  _attachedProto.setCombinationSetting = function (config) {
    _mergeSelectorSetting(this._combinationSetting, _normalizeCombinationSetting(this, config));
    return this;
  };

  // ---- custom-chart content ---------------------------------------------------------------------------

  function _contentOps(builder) {
    if (builder._contentOps === null) builder._contentOps = {};
    return builder._contentOps;
  }

  function _contentText(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  _attachedProto.loadContent = function (baseName) {
    if (typeof baseName !== 'string' || baseName === '') {
      _errors.push(_attachedPrefix(this) + 'loadContent() requires a content base name (e.g. "charts/' +
        (_isEmptyValue(this._cardId) ? 'cardId' : String(this._cardId)) + '").');
      return this;
    }
    _contentOps(this).baseName = baseName;
    return this;
  };

  // The setter of one content text (script, html or css): the text, and
  // that the script set it.
  function _contentSetter(key) {
    return function (text) {
      var ops = _contentOps(this);
      ops[key] = _contentText(text);
      ops[key + 'Set'] = true;
      return this;
    };
  }

  _attachedProto.setScript = _contentSetter('script');
  _attachedProto.setHtml = _contentSetter('html');
  _attachedProto.setCss = _contentSetter('css');

  _attachedProto.setContent = function (html, css, script) {
    this.setHtml(html ? html : '');
    this.setCss(css ? css : '');
    this.setScript(script ? script : '');
    return this;
  };

  _attachedProto.setLibs = function (libs) {
    if (!_isArrayValue(libs)) {
      _errors.push(_attachedPrefix(this) + 'setLibs() requires an array of URLs.');
      return this;
    }
    var ops = _contentOps(this);
    ops.libs = [];
    for (var i = 0; i < libs.length; i++) ops.libs.push(_contentText(libs[i]));
    ops.libsSet = true;
    ops.libsAppend = false;
    return this;
  };

  _attachedProto.addLib = function (url) {
    var ops = _contentOps(this);
    if (ops.libsSet !== true) {
      ops.libs = [];
      ops.libsSet = true;
      ops.libsAppend = true;
    }
    ops.libs.push(_contentText(url));
    return this;
  };

  // ---- build --------------------------------------------------------------------------------------------

  _attachedProto.build = function () {
    var content = this._contentOps;
    if (content !== null && !_isEmptyValue(content.baseName) &&
        (content.scriptSet === true || content.htmlSet === true || content.cssSet === true)) {
      _warnings.push(_attachedPrefix(this) + 'Both loadContent() and inline setScript()/setHtml()/setCss() set; ' +
        'inline values override the loaded files.');
    }
    return {
      type: 'attachedCard',
      cardId: this._cardId,
      basePath: this._basePath,
      name: this._name,
      nameSet: this._nameSet,
      description: this._description,
      descriptionSet: this._descriptionSet,
      settings: this._settings,
      props: this._props,
      zoneOps: this._zoneOps,
      metricGroupOps: this._metricGroupOps,
      clearMetricGroups: this._clearMetricGroups,
      currencySymbolReplacements: this._currencySymbolReplacements,
      linkTargets: this._linkTargets,
      selectorLinkAdds: this._selectorLinkAdds,
      selectorLinkRemoves: this._selectorLinkRemoves,
      clearSelectorLinks: this._clearSelectorLinks,
      selectorSetting: this._selectorSetting,
      treeSetting: this._treeSetting,
      layerTreeSetting: this._layerTreeSetting,
      combinationSetting: this._combinationSetting,
      selectorParameterBinding: this._selectorParameterBinding,
      contentOps: this._contentOps,
      grandTotal: this._grandTotal,
      chartPropertyCalls: this._chartPropertyCalls,
      dataLabelSwitches: this._dataLabelSwitches,
      themeColorOps: this._themeColorOps,
      summary: this._summary,
      summarySet: this._summarySet,
      dynamicParameterDefaultOps: this._dynamicParameterDefaultOps,
      miniChartOps: this._miniChartOps
    };
  };
