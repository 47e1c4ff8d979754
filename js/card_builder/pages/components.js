// Layout components of a page: area titles, tabs with their panels, card
// groups and selector groups (on the canvas or in the filter panel). Each
// builder records its style in the server's style vocabulary, checks each
// value when it is set, and builds the component result that the page
// result carries. Component IDs are never generated: each needs setId with
// its fixed prefix.

  // Tab style defaults: used by the build checks and the auto height, not
  // written into the result.
  var _TAB_STYLE_DEFAULTS = {
    ls: 'underline', ts: 'MAX_CONTENT', alignment: 'left', mode: 'horizontal', showTitle: false, titlePosition: 'TOP'
  };
  var _validTabLabelStyles = _valueSet(TabLabelStyle);
  var _validTabAlignments = _valueSet(TabAlignment);
  var _validTabSizes = _valueSet(TabSizeType);

  function _componentOwner(kind, name) {
    return '[' + kind + ':' + _shownName(name) + ']';
  }

  // Names and IDs are kept as text.
  function _builderName(name) {
    return _text(name);
  }

  // The prefix rule: a non-empty ID must begin with "<prefix>_".
  function _checkIdPrefix(id, prefix, owner) {
    if (_isEmptyValue(id)) return;
    if (!_startsWith(String(id), prefix + '_')) {
      _errors.push(owner + ' ID must start with ' + prefix + '_, got: ' + id);
    }
  }

  function _checkHasId(id, owner, what, hint) {
    if (_isEmptyValue(id)) _errors.push(owner + ' Missing .setId() — ' + what + ' must have an explicit ID.' + hint);
  }

  // What every component builder (and the page) has: its owner label
  // "[<kind>:<name>]", method labels, and setId.
  function _installComponentBasics(proto, kind) {
    proto._owner = function () {
      return _componentOwner(kind, this._name);
    };
    proto._label = function (method) {
      return this._owner() + ' ' + method;
    };
    proto.setId = function (id) {
      this._id = _text(id);
      return this;
    };
  }

  // ---- area titles ------------------------------------------------------------------

  function AreaTitleBuilder(name) {
    this._name = _builderName(name);
    this._id = '';
    this._style = { name: this._name };
    this._raw = false;
  }

  function createAreaTitle(name) {
    return new AreaTitleBuilder(name);
  }

  var _areaTitleProto = AreaTitleBuilder.prototype;

  _installComponentBasics(_areaTitleProto, 'areaTitle');

  _areaTitleProto.setRawStyle = function (style) {
    this._style = _objectCopy(style);
    this._raw = true;
    return this;
  };

  function _booleanStyleSetter(member, method) {
    return function (value) {
      if (_requireBoolean(value, this._label(method) + ' expects a boolean.')) this._style[member] = value;
      return this;
    };
  }

  _areaTitleProto.setShowTitle = _booleanStyleSetter('showTitle', 'setShowTitle()');
  _areaTitleProto.setShowBgImage = _booleanStyleSetter('showBgImage', 'setShowBgImage()');
  _areaTitleProto.setShowIcon = _booleanStyleSetter('showIcon', 'setShowIcon()');

  function _fontMemberSetter(member, method) {
    return function (value) {
      var font = {};
      font[member] = value;
      _applyFont(this._style, font, this._label(method), true);
      return this;
    };
  }

  _areaTitleProto.setFontSize = _fontMemberSetter('fontSize', 'setFontSize()');
  _areaTitleProto.setBold = _fontMemberSetter('bold', 'setBold()');

  _areaTitleProto.setFontStyle = function (style) {
    _applyFont(this._style, style, this._owner() + ' setFontStyle()', true);
    return this;
  };

  _areaTitleProto.setColor = function (color) {
    _setColor(this._style, 'color', color, this._owner() + ' setColor()');
    return this;
  };

  _areaTitleProto.setTextAlign = function (align) {
    if (typeof align === 'string' && hasOwn(_TEXT_ALIGNS, align)) {
      this._style.textAlign = align;
    } else {
      _errors.push(this._owner() + " Invalid textAlign '" + _text(align) + "'. Use left, center, or right.");
    }
    return this;
  };

  _areaTitleProto.setBackgroundColor = function (color) {
    _setColor(this._style, 'bgColor', color, this._owner() + ' setBackgroundColor()');
    return this;
  };

  _areaTitleProto.setBackgroundImage = function (image) {
    _setImage(this._style, 'bgImage', 'showBgImage', image, this._owner() + ' setBackgroundImage()', false);
    return this;
  };

  _areaTitleProto.setIcon = function (image) {
    _setImage(this._style, 'icon', 'showIcon', image, this._owner() + ' setIcon()', false);
    return this;
  };

  _areaTitleProto.build = function () {
    var owner = this._owner();
    if (_isEmptyValue(this._name)) _warnings.push(owner + ' name is empty.');
    _checkHasId(this._id, owner, 'areaTitle', ' Run `tarnvue gen-layout-id areaTitle` to generate one.');
    _checkIdPrefix(this._id, 'areaTitle', owner);
    _checkBuiltImage(this._style.bgImage, owner + ' style.bgImage', this._raw);
    _checkBuiltImage(this._style.icon, owner + ' style.icon', this._raw);
    return { type: 'areaTitle', areaTitleId: this._id, style: _cloneJSONValue(this._style) };
  };

  // ---- tabs and panels -----------------------------------------------------------------

  function TabBuilder(name) {
    this._name = _builderName(name);
    this._id = '';
    this._style = {};
    this._raw = false;
    this._panels = [];
    this._rawPanelStyle = null;
    this._rawLayoutItemMap = null;
  }

  function createTab(name) {
    return new TabBuilder(name);
  }

  var _tabProto = TabBuilder.prototype;

  _installComponentBasics(_tabProto, 'tab');

  _tabProto.setRawStyle = function (style) {
    this._style = _objectCopy(style);
    this._raw = true;
    return this;
  };

  _tabProto.setRawPanelStyle = function (panelStyle) {
    this._rawPanelStyle = _objectCopy(panelStyle);
    return this;
  };

  _tabProto.setRawLayoutItemMap = function (layoutItemMap) {
    this._rawLayoutItemMap = _objectCopy(layoutItemMap);
    return this;
  };

  _tabProto.addPanel = function (name, callback) {
    var panel = new PanelBuilder(name);
    this._panels.push(panel);
    if (typeof callback === 'function') callback(panel);
    return this;
  };

  _tabProto.setLabelStyle = function (style) {
    this._style.ls = style;
    return this;
  };

  _tabProto.setAlignment = function (alignment) {
    this._style.alignment = alignment;
    return this;
  };

  _tabProto.setTabSize = function (size) {
    this._style.ts = size;
    return this;
  };

  // The title setting of a tab or card group: its stored object, or a new one.
  function _titleSetting(style) {
    return _objectCopy(style.titleSetting);
  }

  var _TAB_TITLE_KEYS = _methodKeys(_tabProto, 'setTitleStyle', ['enabled', 'title', 'position', 'font',
    'backgroundColor', 'backgroundImage', 'icon']);
  _tabProto.setTitleStyle = function (config) {
    var L = this._label('setTitleStyle()');
    if (!_acceptConfig(config, L, _TAB_TITLE_KEYS)) return this;
    var style = this._style;
    if (_given(config, 'enabled') && _requireBoolean(config.enabled, L + '.enabled must be a boolean.')) {
      style.showTitle = config.enabled;
    }
    if (_given(config, 'title')) {
      if (_isNonBlankString(config.title)) {
        style.title = config.title;
      } else {
        _errors.push(L + '.title must be a non-empty string.');
      }
    }
    if (_given(config, 'position')) {
      if (config.position === TabTitlePosition.TOP || config.position === TabTitlePosition.LEFT) {
        style.titlePosition = config.position;
        if (config.position === TabTitlePosition.LEFT) style.alignment = 'right';
      } else {
        _errors.push(L + '.position must be TabTitlePosition.TOP or TabTitlePosition.LEFT.');
      }
    }
    if (_given(config, 'font')) _setFontMember(style, 'titleStyle', config.font, L + '.font', true);
    var setting = _titleSetting(style);
    if (_given(config, 'backgroundColor')) {
      _setColor(setting, 'backgroundColor', config.backgroundColor, L + '.backgroundColor');
    }
    if (_given(config, 'backgroundImage')) {
      _setImage(setting, 'bgImage', 'showBgImage', config.backgroundImage, L + '.backgroundImage', false);
    }
    if (_given(config, 'icon')) _setImage(setting, 'icon', 'showIcon', config.icon, L + '.icon', false);
    if (_hasMembers(setting)) style.titleSetting = setting;
    return this;
  };

  _tabProto.setSelectedTextStyle = function (style) {
    _setFontMember(this._style, 'selectedStyle', style, this._label('setSelectedTextStyle()'), false);
    return this;
  };

  _tabProto.setUnselectedTextStyle = function (style) {
    _setFontMember(this._style, 'unselectedStyle', style, this._label('setUnselectedTextStyle()'), false);
    return this;
  };

  _tabProto.setTabColor = function (color) {
    _setColor(this._style, 'tabColor', color, this._label('setTabColor()'));
    return this;
  };

  var _TAB_BACKGROUND_KEYS = _methodKeys(_tabProto, 'setBackgroundStyle', ['color', 'image']);
  _tabProto.setBackgroundStyle = function (config) {
    var L = this._label('setBackgroundStyle()');
    if (!_acceptConfig(config, L, _TAB_BACKGROUND_KEYS)) return this;
    if (_given(config, 'color')) _setColor(this._style, 'tabBgColor', config.color, L + '.color');
    if (_given(config, 'image')) {
      _setImage(this._style, 'tabBgImage', 'showTabBgImage', config.image, L + '.image', false);
    }
    return this;
  };

  _tabProto.build = function (layoutSetting) {
    var owner = this._owner();
    var style = this._style;
    _checkHasId(this._id, owner, 'tab', ' Run `tarnvue gen-layout-id tab` to generate one.');
    _checkIdPrefix(this._id, 'tab', owner);
    if (this._panels.length === 0) _errors.push(owner + ' Tab must contain at least one panel.');
    var ls = style.ls !== undefined ? style.ls : _TAB_STYLE_DEFAULTS.ls;
    var alignment = style.alignment !== undefined ? style.alignment : _TAB_STYLE_DEFAULTS.alignment;
    var ts = style.ts !== undefined ? style.ts : _TAB_STYLE_DEFAULTS.ts;
    if (typeof ls !== 'string' || !hasOwn(_validTabLabelStyles, ls)) {
      _errors.push(owner + " Invalid tab label style '" + _text(ls) + "'.");
    }
    if (typeof alignment !== 'string' || !hasOwn(_validTabAlignments, alignment)) {
      _errors.push(owner + " Invalid tab alignment '" + _text(alignment) + "'.");
    }
    if (typeof ts !== 'string' || !hasOwn(_validTabSizes, ts)) {
      _errors.push(owner + " Invalid tab size '" + _text(ts) + "'.");
    }
    _checkBuiltImage(style.tabBgImage, owner + ' style.tabBgImage', this._raw);
    if (_isPlainObjectValue(style.titleSetting)) {
      _checkBuiltImage(style.titleSetting.bgImage, owner + ' style.titleSetting.bgImage', this._raw);
      _checkBuiltImage(style.titleSetting.icon, owner + ' style.titleSetting.icon', this._raw);
    }
    var panelList = [];
    var panelStyle = this._rawPanelStyle !== null ? _cloneJSONValue(this._rawPanelStyle) : {};
    for (var i = 0; i < this._panels.length; i++) {
      var panel = this._panels[i];
      panelList.push(panel._build(owner + ' panel[' + i + ':' + _shownName(panel._name) + ']', layoutSetting));
      if (_isEmptyValue(panel._id)) continue;
      if (_hasMembers(panel._style)) {
        var entry = _isPlainObjectValue(panelStyle[panel._id]) ? panelStyle[panel._id] : {};
        _mergeJSONPatch(entry, panel._style, owner + ' panel[' + i + '] setPanelStyle()');
        panelStyle[panel._id] = entry;
      }
      if (_isPlainObjectValue(panelStyle[panel._id])) {
        _checkBuiltImage(panelStyle[panel._id].bgImage, owner + ' panel[' + i + '] panelStyle.bgImage',
          this._rawPanelStyle !== null);
      }
    }
    return {
      tabId: this._id,
      panelList: panelList,
      panelStyle: panelStyle,
      style: _cloneJSONValue(style),
      layoutItemMap: this._rawLayoutItemMap !== null ? _cloneJSONValue(this._rawLayoutItemMap) : {}
    };
  };

  function PanelBuilder(name) {
    this._name = _builderName(name);
    this._id = '';
    this._style = {};
    this._ops = [];
  }

  var _panelProto = PanelBuilder.prototype;

  // A panel names itself on its own; built by its tab it takes the tab's
  // owner and its position.
  _installComponentBasics(_panelProto, 'panel');

  _installLayoutMethods(_panelProto);
  _installEqualWidthRefusals(_panelProto);

  var _PANEL_STYLE_KEYS = _methodKeys(_panelProto, 'setPanelStyle', ['backgroundColor', 'backgroundImage', 'margin',
    'dividingLineColor']);
  _panelProto.setPanelStyle = function (config) {
    var L = this._owner() + ' setPanelStyle()';
    var keys = _PANEL_STYLE_KEYS;
    if (!_acceptConfig(config, L, keys)) return this;
    for (var i = 0; i < keys.length; i++) {
      if (_given(config, keys[i])) _setPanelStyleMember(this._style, keys[i], config[keys[i]], L + '.' + keys[i], 'space');
    }
    return this;
  };

  _panelProto._build = function (owner, layoutSetting) {
    _checkHasId(this._id, owner, 'panel', ' Run `tarnvue gen-layout-id panel` to generate one.');
    _checkIdPrefix(this._id, 'panel', owner);
    var layout = _replayLayout(this._ops, layoutSetting, owner, _CARD_ROW_HEIGHT, false);
    if (layout.length === 0) _errors.push(owner + ' Panel must contain at least one layout item.');
    return { i: this._id, name: this._name, layout: layout };
  };

  // ---- card groups ----------------------------------------------------------------------

  function CardGroupBuilder(name) {
    this._name = _builderName(name);
    this._id = '';
    this._style = { name: this._name };
    this._raw = false;
    this._ops = [];
  }

  function createCardGroup(name) {
    return new CardGroupBuilder(name);
  }

  var _cardGroupProto = CardGroupBuilder.prototype;

  _installComponentBasics(_cardGroupProto, 'cardGroup');

  _cardGroupProto.setRawStyle = function (style) {
    this._style = _objectCopy(style);
    this._raw = true;
    return this;
  };

  _installLayoutMethods(_cardGroupProto);
  _installEqualWidthRefusals(_cardGroupProto);

  _cardGroupProto.setShowTitle = function (show) {
    if (_requireBoolean(show, this._label('setShowTitle()') + ' expects a boolean.')) this._style.showTitle = show;
    return this;
  };

  var _CARD_GROUP_TITLE_KEYS = _methodKeys(_cardGroupProto, 'setTitleStyle', ['enabled', 'font', 'backgroundColor',
    'backgroundImage', 'icon', 'topStrip', 'bottomStrip']);
  _cardGroupProto.setTitleStyle = function (config) {
    var L = this._label('setTitleStyle()');
    if (!_acceptConfig(config, L, _CARD_GROUP_TITLE_KEYS)) return this;
    var style = this._style;
    if (_given(config, 'enabled') && _requireBoolean(config.enabled, L + '.enabled must be a boolean.')) {
      style.showTitle = config.enabled;
    }
    if (_given(config, 'font')) _applyFont(style, config.font, L + '.font', true);
    if (_given(config, 'backgroundColor')) _setColor(style, 'titleBg', config.backgroundColor, L + '.backgroundColor');
    var setting = _titleSetting(style);
    if (_given(config, 'backgroundImage')) {
      _setImage(setting, 'bgImage', 'showBgImage', config.backgroundImage, L + '.backgroundImage', false);
    }
    if (_given(config, 'icon')) _setImage(setting, 'icon', 'showIcon', config.icon, L + '.icon', false);
    if (_given(config, 'topStrip')) _setStrip(setting, 'topStrip', config.topStrip, L + '.topStrip');
    if (_given(config, 'bottomStrip')) _setStrip(setting, 'bottomStrip', config.bottomStrip, L + '.bottomStrip');
    if (_hasMembers(setting)) style.titleSetting = setting;
    return this;
  };

  var _CARD_GROUP_BACKGROUND_KEYS = _methodKeys(_cardGroupProto, 'setBackgroundStyle', ['color', 'image']);
  _cardGroupProto.setBackgroundStyle = function (config) {
    var L = this._label('setBackgroundStyle()');
    if (!_acceptConfig(config, L, _CARD_GROUP_BACKGROUND_KEYS)) return this;
    if (_given(config, 'color')) _setPanelStyleMember(this._style, 'backgroundColor', config.color, L + '.color', 'none');
    if (_given(config, 'image')) _setPanelStyleMember(this._style, 'backgroundImage', config.image, L + '.image', 'none');
    return this;
  };

  _cardGroupProto.setCardSpacing = function (type, value) {
    var margin = {};
    if (type !== undefined) margin.type = type;
    if (value !== undefined) margin.value = value;
    _setPanelStyleMember(this._style, 'margin', margin, this._label('setCardSpacing()') + '.margin', 'none');
    return this;
  };

  var _DIVIDING_LINE_KEYS = _methodKeys(_cardGroupProto, 'setDividingLineStyle', ['color']);
  _cardGroupProto.setDividingLineStyle = function (config) {
    var L = this._label('setDividingLineStyle()');
    if (!_acceptConfig(config, L, _DIVIDING_LINE_KEYS)) return this;
    if (_given(config, 'color')) {
      _setPanelStyleMember(this._style, 'dividingLineColor', config.color, L + '.color', 'none');
    }
    return this;
  };

  _cardGroupProto.build = function (layoutSetting) {
    var owner = this._owner();
    var style = this._style;
    _checkHasId(this._id, owner, 'cardGroup', ' Run `tarnvue gen-layout-id cardGroup` to generate one.');
    _checkIdPrefix(this._id, 'cardGroup', owner);
    _checkBuiltImage(style.bgImage, owner + ' style.bgImage', this._raw);
    if (_isPlainObjectValue(style.titleSetting)) {
      _checkBuiltImage(style.titleSetting.bgImage, owner + ' style.titleSetting.bgImage', this._raw);
      _checkBuiltImage(style.titleSetting.icon, owner + ' style.titleSetting.icon', this._raw);
    }
    var layout = _replayLayout(this._ops, layoutSetting, owner, _CARD_ROW_HEIGHT, false);
    if (layout.length === 0) _errors.push(owner + ' CardGroup must contain at least one layout item.');
    return { type: 'cardGroup', cardGroupId: this._id, style: _cloneJSONValue(style), layout: layout };
  };

  // ---- selector groups --------------------------------------------------------------------

  // Content modes of a selector group, fixed by the first content method.
  var _FILTER_GROUP = 'filter';
  var _CANVAS_GROUP = 'canvas';

  function SelectorGroupBuilder(name) {
    this._name = _builderName(name);
    this._id = '';
    this._style = { showTitle: false, displayMode: 'tiled', titleStyle: { fontSize: 14, bold: true } };
    this._mode = '';
    this._selectorIds = [];
    this._ops = [];
    // Where a page placed it: '', 'canvas' or 'filter'.
    this._placement = '';
  }

  function createSelectorGroup(name) {
    return new SelectorGroupBuilder(name);
  }

  var _selectorGroupProto = SelectorGroupBuilder.prototype;

  _installComponentBasics(_selectorGroupProto, 'selectorGroup');

  // Names the group in placement messages: its ID, else its name.
  _selectorGroupProto._shownId = function () {
    if (!_isEmptyValue(this._id)) return String(this._id);
    return _shownName(this._name);
  };

  // The first content method fixes the mode; one of the other mode records
  // nothing.
  _selectorGroupProto._takeMode = function (mode, method) {
    if (this._mode === '' || this._mode === mode) {
      this._mode = mode;
      return true;
    }
    _errors.push(this._label(method) + ' cannot be mixed with ' +
      (this._mode === _FILTER_GROUP ? 'addSelector()/addSelectors().' : 'layout methods.'));
    return false;
  };

  _selectorGroupProto._acceptsLayoutMethod = function (method) {
    return this._takeMode(_CANVAS_GROUP, method);
  };

  _selectorGroupProto.setRawStyle = function (style) {
    if (_isObjectValue(style)) {
      for (var key in style) {
        if (hasOwn(style, key) && style[key] !== undefined) this._style[key] = _cloneJSONValue(style[key]);
      }
    }
    return this;
  };

  _installLayoutMethods(_selectorGroupProto);
  _installEqualWidthRefusals(_selectorGroupProto);

  _selectorGroupProto.setShowTitle = function (show) {
    this._style.showTitle = Boolean(show);
    return this;
  };

  _selectorGroupProto.setDisplayMode = function (mode) {
    if (mode === SelectorGroupDisplayMode.TILED || mode === SelectorGroupDisplayMode.DROPDOWN) {
      this._style.displayMode = mode;
    } else {
      _errors.push(this._owner() + " Invalid displayMode '" + _text(mode) +
        "'. Use SelectorGroupDisplayMode.TILED or DROPDOWN.");
    }
    return this;
  };

  _selectorGroupProto.setFpWidth = function (width) {
    this._style.fpWidth = width;
    return this;
  };

  _selectorGroupProto.setFpGrid = function (span) {
    this._style.fpGrid = span;
    return this;
  };

  _selectorGroupProto.addSelector = function (selectorId) {
    if (this._takeMode(_FILTER_GROUP, 'addSelector()')) this._selectorIds.push(selectorId);
    return this;
  };

  _selectorGroupProto.addSelectors = function (selectorIds) {
    if (!this._takeMode(_FILTER_GROUP, 'addSelectors()')) return this;
    if (!_isArrayValue(selectorIds)) {
      _errors.push(this._owner() + ' addSelectors() expects an array.');
      return this;
    }
    for (var i = 0; i < selectorIds.length; i++) this._selectorIds.push(selectorIds[i]);
    return this;
  };

  _selectorGroupProto._result = function () {
    return { type: 'selectorGroup', selectorGroupId: this._id, name: this._name, style: _cloneJSONValue(this._style) };
  };

  // The canvas layout: its own operations, or, for a group filled with
  // addSelector(), one row per selector.
  _selectorGroupProto._canvasLayout = function (layoutSetting) {
    var ops = this._ops;
    if (this._mode === _FILTER_GROUP) {
      ops = [];
      for (var i = 0; i < this._selectorIds.length; i++) {
        _recordRow(ops, [{ card: this._selectorIds[i] }], undefined, this._owner());
      }
    }
    var layout = _replayLayout(ops, layoutSetting, this._owner(), _SELECTOR_ROW_HEIGHT, false);
    if (layout.length === 0) _errors.push(this._owner() + ' canvas SelectorGroup must contain at least one layout item.');
    return layout;
  };

  _selectorGroupProto.build = function (layoutSetting) {
    var owner = this._owner();
    if (_isEmptyValue(this._name)) _errors.push(owner + ' name is required.');
    _checkHasId(this._id, owner, 'selectorGroup', ' Run `tarnvue gen-layout-id selGroup` to generate one.');
    _checkIdPrefix(this._id, 'selGroup', owner);
    var result = this._result();
    if (this._mode === '') {
      _errors.push(owner + ' SelectorGroup must contain at least one selector.');
      return result;
    }
    if (this._mode === _FILTER_GROUP) {
      if (this._selectorIds.length === 0) {
        _errors.push(owner + ' filter-panel SelectorGroup must contain at least one selector.');
      }
      result.cdIds = this._selectorIds.slice();
      return result;
    }
    if (_given(this._style, 'fpWidth') || _given(this._style, 'fpGrid')) {
      _pageFinding(this._storedFindings, owner + ' fpWidth/fpGrid are only supported for filter-panel selector groups.',
        _panelStyleSubjects(this._id, this._style));
    }
    result.layout = this._canvasLayout(layoutSetting);
    return result;
  };

  // Rebuilt as a canvas group (moved out of the filter panel): without the
  // filter-panel style members.
  _selectorGroupProto._buildForCanvas = function (layoutSetting) {
    delete this._style.fpWidth;
    delete this._style.fpGrid;
    var result = this._result();
    result.layout = this._canvasLayout(layoutSetting);
    return result;
  };

  // Rebuilt as a filter-panel group (moved off the canvas): a canvas
  // group's selectors in the order of its layout.
  _selectorGroupProto._buildForFilter = function (layoutSetting) {
    var ids = this._selectorIds.slice();
    if (this._mode !== _FILTER_GROUP) {
      ids = [];
      var layout = _replayLayout(this._ops, layoutSetting, this._owner(), _SELECTOR_ROW_HEIGHT, false);
      for (var i = 0; i < layout.length; i++) {
        var ref = layout[i].i;
        if (typeof ref !== 'string' || _startsWith(ref, _CARD_REF_PREFIX)) {
          _errors.push(this._owner() + ' moveCanvasSelectorGroupToFilter() requires selector ID string layout refs.');
          continue;
        }
        ids.push(ref);
      }
    }
    var result = this._result();
    result.cdIds = ids;
    return result;
  };
