// Page display settings: the layout-setting patch with its deep merge
// (shared with tab panel styles), export view, width adaptation, fine mode,
// the filter panel's look, the title bar, and the checks of the filter-panel
// background and the title bar that run when a page is built. All three
// patches are sparse: what a script leaves out stays absent, so that a
// checked-out base, the page theme and the server's defaults supply it.

  var DEFAULT_SINGLE_PAGE_EXPORT_WIDTH = 827;
  var MIN_SINGLE_PAGE_EXPORT_WIDTH = 300;
  var MAX_SINGLE_PAGE_EXPORT_WIDTH = 3000;
  var DEFAULT_WIDTH_ADAPTIVE_WIDTH = 1280;
  var MIN_WIDTH_ADAPTIVE_WIDTH = 800;
  var MAX_WIDTH_ADAPTIVE_WIDTH = 4096;
  var WIDTH_ADAPTIVE_PRESET_WIDTHS = [1280, 1440, 1680, 1920];

  // An object that replaces the stored object instead of merging into it.
  var _RESET_OBJECT_MARK = '__tarnvueResetObject';
  var _UNSAFE_FIELD_SET = _keySet(['__proto__', 'prototype', 'constructor']);

  var _LAYOUT_ORDER_RULE = 'must be called before addRow()/placeCard()/addTab()/addAreaTitle()/addCardGroup()/' +
    'addSelectorGroup().';

  // ---- deep merge of JSON patches ------------------------------------------------------

  function _isAncestor(stack, value) {
    for (var i = 0; i < stack.length; i++) {
      if (stack[i] === value) return true;
    }
    return false;
  }

  // A checked copy of a value inside a list: {ok, value}. The first
  // problem is reported and makes the value bad.
  function _copyPatchValue(value, path, label, stack) {
    if (_isObjectValue(value)) {
      if (_isAncestor(stack, value)) {
        _errors.push(label + " rejects cyclic field '" + path + "'.");
        return { ok: false };
      }
      var inner = stack.concat([value]);
      var out;
      if (_isArrayValue(value)) {
        out = [];
        for (var i = 0; i < value.length; i++) {
          var element = _copyPatchValue(value[i], path + '[' + i + ']', label, inner);
          if (!element.ok) return element;
          out.push(element.value);
        }
        return { ok: true, value: out };
      }
      out = {};
      for (var key in value) {
        if (!hasOwn(value, key)) continue;
        var sub = path + '.' + key;
        if (hasOwn(_UNSAFE_FIELD_SET, key)) {
          _errors.push(label + " rejects unsafe field '" + sub + "'.");
          return { ok: false };
        }
        var member = _copyPatchValue(value[key], sub, label, inner);
        if (!member.ok) return member;
        out[key] = member.value;
      }
      return { ok: true, value: out };
    }
    return _checkPatchScalar(value, path, label);
  }

  function _checkPatchScalar(value, path, label) {
    if (typeof value === 'string' || typeof value === 'boolean' || value === null || _isFiniteNumber(value)) {
      return { ok: true, value: value };
    }
    if (typeof value === 'number') {
      _errors.push(label + " field '" + path + "' must be a finite number.");
    } else {
      _errors.push(label + " field '" + path + "' must be JSON-compatible; " + typeof value +
        ' values are not supported.');
    }
    return { ok: false };
  }

  // Merges the own members of `patch` into `target`, member by member: an
  // object merges into the stored object (or a new one), a list is copied
  // whole or not at all, a refused member is skipped and its siblings apply.
  function _mergePatch(target, patch, label, path, stack) {
    var inner = stack.concat([patch]);
    for (var key in patch) {
      if (!hasOwn(patch, key)) continue;
      var sub = path === '' ? key : path + '.' + key;
      if (hasOwn(_UNSAFE_FIELD_SET, key)) {
        _errors.push(label + " rejects unsafe field '" + sub + "'.");
        continue;
      }
      var value = patch[key];
      if (_isPlainObjectValue(value)) {
        if (_isAncestor(inner, value)) {
          _errors.push(label + " rejects cyclic field '" + sub + "'.");
          continue;
        }
        var into = _isPlainObjectValue(target[key]) ? target[key] : {};
        _mergePatch(into, value, label, sub, inner);
        target[key] = into;
        continue;
      }
      var copy = _copyPatchValue(value, sub, label, inner);
      if (copy.ok) target[key] = copy.value;
    }
  }

  function _mergeJSONPatch(target, patch, label) {
    _mergePatch(target, patch, label, '', []);
  }

  // The object at a dotted path, or undefined.
  function _objectAt(root, keys) {
    var value = root;
    for (var i = 0; i < keys.length; i++) {
      if (!_isPlainObjectValue(value)) return undefined;
      value = value[keys[i]];
    }
    return _isPlainObjectValue(value) ? value : undefined;
  }

  // The patch's page.background.image decides the form of the merged one:
  // a url, or a local file kept under the upload marker.
  function _applyBackgroundImageForm(setting, patch, label) {
    var given = _objectAt(patch, ['page', 'background', 'image']);
    var merged = _objectAt(setting, ['page', 'background', 'image']);
    if (given === undefined || merged === undefined) return;
    var hasURL = _given(given, 'url');
    if (hasURL && _given(given, 'uploadPath')) {
      _warnings.push(label + ' page.background.image has both url and uploadPath; url takes priority and uploadPath ' +
        'is ignored.');
    }
    if (hasURL) {
      delete merged.uploadPath;
      delete merged.__tarnvueUploadPath;
      if (_isNonBlankString(given.url)) {
        if (!_given(given, 'sourceType')) merged.sourceType = _startsWith(given.url, _STORE_PATH_PREFIX) ? 2 : 1;
        if (!hasOwn(merged, 'renderType')) merged.renderType = 3;
      }
    } else if (_isNonBlankString(given.uploadPath)) {
      var path = given.uploadPath;
      delete merged.url;
      delete merged.uploadPath;
      merged.__tarnvueUploadPath = path;
      merged.sourceType = 2;
      if (!hasOwn(merged, 'renderType')) merged.renderType = 3;
    }
  }

  // ---- the page builder's setting methods ----------------------------------------------

  // " A width is a number of pixels from 800 to 4096; 5000 was given." for
  // a refused width.
  function _widthRangeText(given, min, max) {
    var shown = _scriptLiteral(given);
    return ' A width is a number of pixels from ' + min + ' to ' + max + '; ' +
      (shown === null ? 'a ' + typeof given : shown) + ' was given.';
  }

  function _installPageSettingMethods(proto) {
    // The members of a layout setting that the page, its checks and the
    // dedicated setters know.
    var layoutKeys = _methodKeys(proto, 'setLayoutSetting', ['layoutType', 'fineMode', 'compact', 'card', 'page',
      'toolbarSettings', 'printView', 'orientation', 'scale', 'pageBackgroundColor', 'cardMargin']);
    proto.setLayoutSetting = function (config) {
      var label = this._label('setLayoutSetting()');
      if (!_isPlainObjectValue(config)) {
        _errors.push(label + ' expects a config object.');
        return this;
      }
      // A member the page does not know is merged all the same (the server
      // may know it), and told on a new page, where it is likely a typo; a
      // checked-out page carries the members its server stored.
      if (_isEmptyValue(this._basePath)) {
        for (var key in config) {
          if (hasOwn(config, key) && layoutKeys.indexOf(key) === -1 && !hasOwn(_UNSAFE_FIELD_SET, key)) {
            _warnings.push(label + ' unsupported key: ' + key + _acceptedKeysHint(key, layoutKeys) +
              '; it is written into the layout setting as given' + _atScriptLine() + '.');
          }
        }
      }
      if (hasOwn(config, 'fineMode') && this._ops.length > 0) {
        _errors.push(this._owner() + ' setLayoutSetting({ fineMode }) ' + _LAYOUT_ORDER_RULE);
      }
      _mergeJSONPatch(this._layoutSetting, config, label);
      _applyBackgroundImageForm(this._layoutSetting, config, label);
      return this;
    };

    var exportKeys = _methodKeys(proto, 'setExportView', ['mode', 'orientation', 'width']);
    proto.setExportView = function (enabled, config) {
      var label = this._label('setExportView()');
      var setting = this._layoutSetting;
      setting.printView = Boolean(enabled);
      if (!setting.printView) return this;
      var cfg = config;
      if (cfg === undefined || cfg === null) {
        cfg = {};
      } else if (!_isPlainObjectValue(cfg)) {
        _warnings.push(label + ' expected a config object; using multi-page vertical defaults.');
        cfg = {};
      }
      for (var key in cfg) {
        if (hasOwn(cfg, key) && exportKeys.indexOf(key) === -1) {
          _warnings.push(label + ' ignored unsupported key: ' + key + _acceptedKeysHint(key, exportKeys));
        }
      }
      var mode = ExportViewMode.MULTI_PAGE;
      if (_given(cfg, 'mode')) {
        if (cfg.mode === ExportViewMode.MULTI_PAGE || cfg.mode === ExportViewMode.SINGLE_PAGE) {
          mode = cfg.mode;
        } else {
          _warnings.push(label + ' invalid mode; using ExportViewMode.MULTI_PAGE.');
        }
      }
      if (mode === ExportViewMode.MULTI_PAGE) {
        if (_given(cfg, 'width')) _warnings.push(label + ' ignored width because mode is ExportViewMode.MULTI_PAGE.');
        var orientation = ExportOrientation.VERTICAL;
        if (_given(cfg, 'orientation')) {
          if (cfg.orientation === ExportOrientation.VERTICAL || cfg.orientation === ExportOrientation.HORIZONTAL) {
            orientation = cfg.orientation;
          } else {
            _warnings.push(label + ' invalid orientation; using ExportOrientation.VERTICAL.');
          }
        }
        setting.orientation = orientation;
        return this;
      }
      if (_given(cfg, 'orientation')) {
        _warnings.push(label + ' ignored orientation because mode is ExportViewMode.SINGLE_PAGE.');
      }
      var width = DEFAULT_SINGLE_PAGE_EXPORT_WIDTH;
      if (_given(cfg, 'width')) {
        if (_isFiniteNumberInRange(cfg.width, MIN_SINGLE_PAGE_EXPORT_WIDTH, MAX_SINGLE_PAGE_EXPORT_WIDTH)) {
          width = Math.round(cfg.width);
        } else {
          _warnings.push(label + ' invalid width; using ' + DEFAULT_SINGLE_PAGE_EXPORT_WIDTH + '.' +
            _widthRangeText(cfg.width, MIN_SINGLE_PAGE_EXPORT_WIDTH, MAX_SINGLE_PAGE_EXPORT_WIDTH));
        }
      }
      setting.orientation = String(width);
      return this;
    };

    proto.setWidthAdaptive = function (enabled, width) {
      var label = this._label('setWidthAdaptive()');
      var scale = this._layoutSetting.scale;
      if (!_isPlainObjectValue(scale)) scale = {};
      if (!enabled) {
        scale.enabled = false;
        this._layoutSetting.scale = scale;
        return this;
      }
      var value = width === undefined ? DEFAULT_WIDTH_ADAPTIVE_WIDTH : width;
      if (_isFiniteNumber(value)) value = Math.round(value);
      if (!_isFiniteNumberInRange(value, MIN_WIDTH_ADAPTIVE_WIDTH, MAX_WIDTH_ADAPTIVE_WIDTH)) {
        _warnings.push(label + ' invalid width; using ' + DEFAULT_WIDTH_ADAPTIVE_WIDTH + '.' +
          _widthRangeText(width, MIN_WIDTH_ADAPTIVE_WIDTH, MAX_WIDTH_ADAPTIVE_WIDTH));
        value = DEFAULT_WIDTH_ADAPTIVE_WIDTH;
      }
      scale.enabled = true;
      scale.type = 'custom';
      scale.customWidth = value;
      delete scale.defaultWidth;
      this._layoutSetting.scale = scale;
      return this;
    };

    proto.setFineMode = function (enabled) {
      if (this._ops.length > 0) _errors.push(this._owner() + ' setFineMode() ' + _LAYOUT_ORDER_RULE);
      this._layoutSetting.fineMode = Boolean(enabled);
      return this;
    };

    proto.setBackgroundColor = function (color) {
      this._layoutSetting.pageBackgroundColor = color;
      return this;
    };

    proto.setCardMargin = function (margin) {
      this._layoutSetting.cardMargin = margin;
      return this;
    };

    _methodKeys(proto, 'setFilterPanelLayout', _FILTER_PANEL_KEY_NAMES);
    proto.setFilterPanelLayout = function (config) {
      _setFilterPanelLayout(this._filterLayoutSettings, config, this._label('setFilterPanelLayout()'));
      return this;
    };

    var headerKeys = _methodKeys(proto, 'setLayoutHeaderSettings', ['title', 'enabled']);
    proto.setLayoutHeaderSettings = function (config) {
      var label = this._label('setLayoutHeaderSettings()');
      var header = this._headerPatch();
      if (!_acceptConfig(config, label, headerKeys)) return this;
      _setHeaderTitle(header, config, label);
      if (_given(config, 'enabled') && _requireBoolean(config.enabled, label + '.enabled must be a boolean.')) {
        header.enabled = config.enabled;
      }
      return this;
    };

    var titleKeys = _methodKeys(proto, 'setDashboardTitle', ['title', 'font', 'backgroundColor', 'backgroundImage',
      'icon', 'contentHeight', 'paddingBottom']);
    proto.setDashboardTitle = function (enabled, options) {
      var label = this._label('setDashboardTitle()');
      if (!_requireBoolean(enabled, label + ' enabled must be a boolean.')) return this;
      var opts = options === undefined || options === null ? {} : options;
      if (!_acceptConfig(opts, label, titleKeys)) return this;
      var header = this._headerPatch();
      header.enabled = enabled;
      _setHeaderTitle(header, opts, label);
      if (_given(opts, 'font')) _applyFont(header, opts.font, label + '.font', true);
      if (_given(opts, 'backgroundColor')) _setColor(header, 'bgColor', opts.backgroundColor, label + '.backgroundColor');
      if (_given(opts, 'backgroundImage')) {
        _setImage(header, 'bgImage', 'showBgImage', opts.backgroundImage, label + '.backgroundImage', false);
      }
      if (_given(opts, 'icon')) _setImage(header, 'icon', 'showIcon', opts.icon, label + '.icon', false);
      if (_given(opts, 'contentHeight')) {
        if (_isIntegerInRange(opts.contentHeight, 120, 400)) {
          header.contentHeight = opts.contentHeight;
        } else {
          _errors.push(label + '.contentHeight must be an integer between 120 and 400.');
        }
      }
      if (_given(opts, 'paddingBottom')) {
        if (_isIntegerInRange(opts.paddingBottom, 0, 100)) {
          header.paddingBottom = opts.paddingBottom;
        } else {
          _errors.push(label + '.paddingBottom must be an integer between 0 and 100.');
        }
      }
      return this;
    };
  }

  function _setHeaderTitle(header, config, label) {
    if (!_given(config, 'title')) return;
    if (_isNonBlankString(config.title)) {
      header.title = config.title;
    } else {
      _errors.push(label + '.title must be a non-empty string.');
    }
  }

  // ---- the filter panel's look ------------------------------------------------------------

  // Keys of setFilterPanelLayout in the order they are applied: the member
  // each writes (a dotted path) and how its value is taken.
  var _FILTER_PANEL_KEYS = [
    { key: 'type', path: ['layoutType'], values: ['grid', 'paragraph'],
      message: 'type must be FilterPanelLayoutType.GRID or FilterPanelLayoutType.PARAGRAPH.' },
    { key: 'spacing', path: ['selPadding'], values: ['small', 'middle', 'large'],
      message: 'spacing must be FilterPanelSpacing.SMALL, FilterPanelSpacing.MIDDLE, or FilterPanelSpacing.LARGE.' },
    { key: 'padding', path: ['paddingValue'], object: 'padding' },
    { key: 'labelPosition', path: ['selName', 'position'], values: ['top', 'left'],
      message: 'labelPosition must be "top" or "left".' },
    { key: 'labelFont', path: ['selName', 'font'], object: 'font',
      fontKeys: ['fontFamily', 'fontSize', 'bold', 'italic', 'underline', 'color'] },
    { key: 'controlStyle', path: ['selStyle', 'variant'], values: ['borderless', 'outlined', 'filled'],
      message: 'controlStyle must be FilterPanelControlStyle.BORDERLESS, FilterPanelControlStyle.OUTLINED, or ' +
        'FilterPanelControlStyle.FILLED.' },
    { key: 'controlFont', path: ['selStyle', 'font'], object: 'font',
      fontKeys: ['fontFamily', 'fontSize', 'bold', 'italic', 'color'] },
    { key: 'actionOrder', path: ['opStyle', 'order'], values: ['left', 'right'],
      message: 'actionOrder must be "left" or "right".' },
    { key: 'buttonColor', path: ['button'], text: true },
    { key: 'buttonFont', path: ['opStyle', 'font'], object: 'font',
      fontKeys: ['fontFamily', 'fontSize', 'bold', 'italic', 'underline'] },
    { key: 'backgroundColor', path: ['background'], text: true },
    { key: 'backgroundImageEnabled', path: ['backgroundImageEnabled'], flag: true },
    { key: 'backgroundImage', path: ['backgroundImage'], object: 'image' }
  ];
  var _FILTER_PANEL_KEY_NAMES = (function () {
    var keys = [];
    for (var i = 0; i < _FILTER_PANEL_KEYS.length; i++) keys.push(_FILTER_PANEL_KEYS[i].key);
    return keys;
  })();
  var _FILTER_PANEL_KEY_SET = _keySet(_FILTER_PANEL_KEY_NAMES);

  // Writes `value` at a dotted path, making the objects on the way.
  function _setAt(root, path, value) {
    var node = root;
    for (var i = 0; i < path.length - 1; i++) {
      if (!_isPlainObjectValue(node[path[i]])) node[path[i]] = {};
      node = node[path[i]];
    }
    node[path[path.length - 1]] = value;
  }

  function _valueAt(root, path) {
    var node = root;
    for (var i = 0; i < path.length; i++) {
      if (!_isPlainObjectValue(node)) return undefined;
      node = node[path[i]];
    }
    return node;
  }

  function _setFilterPanelLayout(settings, config, label) {
    if (!_isPlainObjectValue(config)) {
      _errors.push(label + ' expects a config object.');
      return;
    }
    for (var key in config) {
      if (hasOwn(config, key) && !hasOwn(_FILTER_PANEL_KEY_SET, key)) {
        _warnings.push(label + ' ignored unsupported key: ' + key + _acceptedKeysHint(key, _FILTER_PANEL_KEY_NAMES));
      }
    }
    for (var i = 0; i < _FILTER_PANEL_KEYS.length; i++) {
      var row = _FILTER_PANEL_KEYS[i];
      if (!_given(config, row.key)) continue;
      var value = config[row.key];
      if (value === null) {
        _setAt(settings, row.path, row.object ? _resetMarker() : null);
        continue;
      }
      var stored = undefined;
      if (row.values) {
        if (typeof value === 'string' && _isListed(row.values, value)) {
          stored = value;
        } else {
          _errors.push(label + ' ' + row.message);
        }
      } else if (row.text) {
        if (_isNonBlankString(value)) {
          stored = value;
        } else {
          _errors.push(label + ' ' + row.key + ' must be a non-empty string.');
        }
      } else if (row.flag) {
        if (typeof value === 'boolean') {
          stored = value;
        } else {
          _errors.push(label + ' backgroundImageEnabled must be a boolean or null.');
        }
      } else {
        // The object kinds merge into a copy of the stored object, kept
        // when it has any member.
        var merged = _objectCopy(_valueAt(settings, row.path));
        var ok;
        if (row.object === 'padding') {
          ok = _mergeFilterPadding(merged, value, label);
        } else if (row.object === 'font') {
          ok = _mergeFilterFont(merged, value, label + ' ' + row.key, row.fontKeys);
        } else {
          ok = _mergeFilterBackgroundImage(merged, value, label + ' backgroundImage');
        }
        if (ok && _hasMembers(merged)) stored = merged;
      }
      if (stored !== undefined) _setAt(settings, row.path, stored);
    }
  }

  function _resetMarker() {
    var marker = {};
    marker[_RESET_OBJECT_MARK] = true;
    return marker;
  }

  function _isListed(list, value) {
    for (var i = 0; i < list.length; i++) {
      if (list[i] === value) return true;
    }
    return false;
  }

  function _mergeFilterPadding(merged, padding, label) {
    if (!_isPlainObjectValue(padding)) {
      _errors.push(label + ' padding must be an object.');
      return false;
    }
    for (var key in padding) {
      if (!hasOwn(padding, key)) continue;
      if (key !== 'top' && key !== 'right' && key !== 'bottom' && key !== 'left') {
        _warnings.push(label + ' ignored unsupported padding key: ' + key);
        continue;
      }
      var value = padding[key];
      if (value === null) {
        merged[key] = null;
      } else if (_isFiniteNumber(value)) {
        merged[key] = Math.min(32, Math.max(0, Math.round(value)));
      } else {
        _warnings.push(label + ' ignored padding.' + key + ': expected a finite number.');
      }
    }
    return true;
  }

  function _mergeFilterFont(merged, font, prefix, keys) {
    if (!_isPlainObjectValue(font)) {
      _errors.push(prefix + ' must be an object.');
      return false;
    }
    var supported = _keySet(keys);
    for (var key in font) {
      if (!hasOwn(font, key)) continue;
      if (!hasOwn(supported, key)) {
        _warnings.push(prefix + ' ignored unsupported key: ' + key + _acceptedKeysHint(key, keys));
        continue;
      }
      if (font[key] !== undefined && _checkFontMember(key, font[key], prefix, 9, 20)) merged[key] = font[key];
    }
    return true;
  }

  function _mergeFilterBackgroundImage(merged, image, prefix) {
    if (!_isPlainObjectValue(image)) {
      _errors.push(prefix + ' must be an object.');
      return false;
    }
    for (var key in image) {
      if (!hasOwn(image, key)) continue;
      var value = image[key];
      if (key === 'url') {
        if (_isNonBlankString(value)) {
          merged.url = value;
        } else {
          _errors.push(prefix + '.url must be a non-empty string.');
        }
      } else if (key === 'sourceType') {
        if (value === 1 || value === 2 || value === 3) {
          merged.sourceType = value;
        } else {
          _errors.push(prefix + '.' + _SOURCE_TYPE_MESSAGE);
        }
      } else if (key === 'renderType') {
        if (_isImageRenderType(value)) {
          merged.renderType = value;
        } else {
          _errors.push(prefix + '.' + _RENDER_TYPE_MESSAGE);
        }
      } else {
        _warnings.push(prefix + ' ignored unsupported key: ' + key);
      }
    }
    return true;
  }

  // ---- checks at build time ------------------------------------------------------------------

  // The filter-panel background as all setFilterPanelLayout() calls left it.
  function _checkFilterPanelBackground(page) {
    var image = page._filterLayoutSettings.backgroundImage;
    if (!_isPlainObjectValue(image)) return;
    if (!hasOwn(image, 'url') && !hasOwn(image, 'sourceType') && !hasOwn(image, 'renderType')) return;
    var label = page._label('setFilterPanelLayout()');
    var hasBase = !_isEmptyValue(page._basePath);
    var url = image.url;
    if (typeof url === 'string' && image.sourceType === 1 && !_isWebURL(url)) {
      _errors.push(label + ' backgroundImage.url must start with http:// or https:// for ImageSourceType.OUTSIDE_LINK.');
    }
    if (hasBase) return;
    if (typeof url === 'string' && image.sourceType === 2 && !_startsWith(url, _STORE_PATH_PREFIX)) {
      _errors.push(label + ' backgroundImage.url must start with /tarnwerk-store/ for ImageSourceType.LOCAL_IMAGE.');
    }
    if (image.sourceType === 3) _errors.push(label + ' backgroundImage.' + _SOURCE_TYPE_MESSAGE);
    if (!hasOwn(image, 'url') || !hasOwn(image, 'sourceType') || !hasOwn(image, 'renderType')) {
      _errors.push(label + ' backgroundImage must include url, sourceType, and renderType after all ' +
        'setFilterPanelLayout() calls.');
    }
  }

  // The title bar: a new page's enabled title bar takes the page name as
  // its title when the script gave none.
  function _checkHeaderSettings(page) {
    var header = page._layoutHeaderSettings;
    if (!_isPlainObjectValue(header)) return;
    var hasBase = !_isEmptyValue(page._basePath);
    if (!hasBase && header.enabled === true && !hasOwn(header, 'title')) header.title = page._name;
    var owner = page._owner();
    _checkBuiltImage(header.bgImage, owner + ' layoutHeaderSettings.bgImage', hasBase);
    _checkBuiltImage(header.icon, owner + ' layoutHeaderSettings.icon', hasBase);
  }
