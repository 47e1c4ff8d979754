// The display settings half of the page check: compact mode, card border
// and shadow, the page background image, the card toolbar, the layout type,
// print view with its export orientation, and width adaptation. Pages
// taken from the server by checkout (with a base path) carry the server's
// values and are checked more leniently. Three repairs change the page in
// place: a missing export orientation under print view, the rounding of a
// custom adaptive width, and the removal of unsupported keys from a new
// page's background image.

  var _BACKGROUND_IMAGE_KEYS = _keySet(['enabled', 'url', 'uploadPath', 'sourceType', 'renderType',
    '__tarnvueUploadPath']);
  var _validToolbarMenus = _valueSet(CardToolbarMenu);
  var _WIDTH_ADAPTIVE_PRESETS = (function () {
    var set = _newMap();
    for (var i = 0; i < WIDTH_ADAPTIVE_PRESET_WIDTHS.length; i++) set[String(WIDTH_ADAPTIVE_PRESET_WIDTHS[i])] = true;
    return set;
  })();

  function _checkBooleanMember(obj, key, P, path) {
    if (_given(obj, key) && typeof obj[key] !== 'boolean') _errors.push(P + path + ' must be a boolean.');
  }

  function _checkCardSettings(ls, P) {
    if (!_given(ls, 'card')) return;
    var card = ls.card;
    if (!_isPlainObjectValue(card)) {
      _errors.push(P + 'layoutSetting.card must be an object.');
      return;
    }
    if (_given(card, 'border')) {
      var border = card.border;
      if (!_isPlainObjectValue(border)) {
        _errors.push(P + 'layoutSetting.card.border must be an object.');
      } else {
        _checkBooleanMember(border, 'enabled', P, 'layoutSetting.card.border.enabled');
        if (_given(border, 'width') && !_isFiniteNumberInRange(border.width, 1, 10)) {
          _errors.push(P + 'layoutSetting.card.border.width must be a finite number between 1 and 10.');
        }
        if (_given(border, 'color') && !_isNonBlankString(border.color)) {
          _errors.push(P + 'layoutSetting.card.border.color must be a non-empty string.');
        }
        if (_given(border, 'radius') && !_isFiniteNumberInRange(border.radius, 0, 20)) {
          _errors.push(P + 'layoutSetting.card.border.radius must be a finite number between 0 and 20.');
        }
      }
    }
    if (_given(card, 'boxShadow')) {
      if (!_isPlainObjectValue(card.boxShadow)) {
        _errors.push(P + 'layoutSetting.card.boxShadow must be an object.');
      } else {
        _checkBooleanMember(card.boxShadow, 'enabled', P, 'layoutSetting.card.boxShadow.enabled');
      }
    }
  }

  // The page background image, level by level.
  function _checkPageBackground(ls, P, hasBase) {
    var levels = ['page', 'background', 'image'];
    var node = ls;
    var path = 'layoutSetting';
    for (var i = 0; i < levels.length; i++) {
      if (!_given(node, levels[i])) return;
      node = node[levels[i]];
      path += '.' + levels[i];
      if (!_isPlainObjectValue(node)) {
        _errors.push(P + path + ' must be an object.');
        return;
      }
    }
    var image = node;
    var key;
    if (!hasBase) {
      for (key in image) {
        if (hasOwn(image, key) && !hasOwn(_BACKGROUND_IMAGE_KEYS, key)) {
          _warnings.push(P + 'layoutSetting.page.background.image ignored unsupported key: ' + key);
          delete image[key];
        }
      }
    }
    _checkBooleanMember(image, 'enabled', P, 'layoutSetting.page.background.image.enabled');
    if (_given(image, 'url') && !_isNonBlankString(image.url)) {
      _errors.push(P + 'layoutSetting.page.background.image.url must be a non-empty string.');
    }
    var uploadKeys = ['uploadPath', '__tarnvueUploadPath'];
    for (var u = 0; u < uploadKeys.length; u++) {
      if (_given(image, uploadKeys[u]) && !_isNonBlankString(image[uploadKeys[u]])) {
        _errors.push(P + 'layoutSetting.page.background.image.uploadPath must be a non-empty string.');
      }
    }
    if (_given(image, 'sourceType') && !_isImageSourceType(image.sourceType, hasBase)) {
      _errors.push(P + 'layoutSetting.page.background.image.' + _SOURCE_TYPE_MESSAGE);
    }
    var hasURL = _isNonBlankString(image.url);
    if (hasURL && image.sourceType === 1 && !_isWebURL(image.url)) {
      _errors.push(P + 'layoutSetting.page.background.image.url must start with http:// or https:// when sourceType ' +
        'is ImageSourceType.OUTSIDE_LINK.');
    }
    if (!hasBase && hasURL && image.sourceType === 2 && !_startsWith(image.url, _STORE_PATH_PREFIX)) {
      _errors.push(P + 'layoutSetting.page.background.image.url must start with /tarnwerk-store/ when sourceType is ' +
        'ImageSourceType.LOCAL_IMAGE.');
    }
    if (_given(image, 'renderType') && !_isImageRenderType(image.renderType)) {
      _errors.push(P + 'layoutSetting.page.background.image.' + _RENDER_TYPE_MESSAGE);
    }
    if (hasBase) return;
    var hasUpload = _isNonBlankString(image.__tarnvueUploadPath);
    var hasSource = _given(image, 'sourceType');
    var hasRender = _given(image, 'renderType');
    if ((hasSource || hasRender) && !hasURL && !hasUpload) {
      _errors.push(P + 'layoutSetting.page.background.image must include url or uploadPath when sourceType or ' +
        'renderType is configured.');
    }
    if ((hasURL || hasUpload) && !hasRender) {
      _errors.push(P + 'layoutSetting.page.background.image.renderType is required when an image is configured.');
    }
    if (hasURL && !hasSource) {
      _errors.push(P + 'layoutSetting.page.background.image.sourceType is required when url is configured.');
    }
    if (hasUpload && image.sourceType !== 2) {
      _errors.push(P + 'layoutSetting.page.background.image uploadPath must resolve to ImageSourceType.LOCAL_IMAGE.');
    }
  }

  function _isNonEmptyList(value) {
    return _isArrayValue(value) && value.length > 0;
  }

  function _checkToolbar(ls, P, hasBase) {
    if (!_given(ls, 'toolbarSettings')) return;
    var toolbar = ls.toolbarSettings;
    var path = 'layoutSetting.toolbarSettings';
    if (!_isPlainObjectValue(toolbar)) {
      _errors.push(P + path + ' must be an object.');
      return;
    }
    var display = toolbar.displayState;
    var hidden = toolbar.hiddenState;
    var hasDisplay = _given(toolbar, 'displayState');
    var hasHidden = _given(toolbar, 'hiddenState');
    var hasMenus = _given(toolbar, 'hiddenMenus');
    if (hasDisplay && display !== 'DEFAULT' && display !== 'HIDDEN') {
      _errors.push(P + path + '.displayState must be CardToolbarDisplayState.DEFAULT or CardToolbarDisplayState.HIDDEN.');
    }
    if (hasHidden && hidden !== null && hidden !== 'ALL' && hidden !== 'PARTIAL') {
      _errors.push(P + path + '.hiddenState must be CardToolbarHiddenState.ALL, CardToolbarHiddenState.PARTIAL, or ' +
        'null.');
    }
    if (hasMenus) {
      var menus = toolbar.hiddenMenus;
      if (!_isArrayValue(menus)) {
        _errors.push(P + path + '.hiddenMenus must be an array.');
      } else {
        var seen = _newMap();
        for (var i = 0; i < menus.length; i++) {
          var entry = menus[i];
          if (!_isNonBlankString(entry)) {
            _errors.push(P + path + '.hiddenMenus[' + i + '] must be a non-empty string.');
          } else if (!hasBase && !hasOwn(_validToolbarMenus, entry)) {
            _errors.push(P + path + '.hiddenMenus[' + i + '] must use a CardToolbarMenu enum value.');
          } else if (hasOwn(seen, entry)) {
            _errors.push(P + path + ".hiddenMenus contains duplicate value '" + entry + "'.");
          }
          // Rejected entries count for the duplicate test too; only texts can repeat one.
          if (typeof entry === 'string') seen[entry] = true;
        }
      }
    }
    if (hasBase) return;
    if ((hasHidden || hasMenus) && !hasDisplay) {
      _errors.push(P + path + '.displayState is required when hiddenState or hiddenMenus is configured on a new page.');
    }
    if (display === 'HIDDEN' && hidden !== 'ALL' && hidden !== 'PARTIAL') {
      _errors.push(P + path + '.hiddenState is required when displayState is CardToolbarDisplayState.HIDDEN.');
    }
    if (display === 'DEFAULT' && hasHidden && hidden !== null) {
      _errors.push(P + path + '.hiddenState must be null or omitted when displayState is ' +
        'CardToolbarDisplayState.DEFAULT.');
    }
    if (display === 'DEFAULT' && _isNonEmptyList(toolbar.hiddenMenus)) {
      _errors.push(P + path + '.hiddenMenus must be empty or omitted when displayState is ' +
        'CardToolbarDisplayState.DEFAULT.');
    }
    if (hidden === 'ALL' && _isNonEmptyList(toolbar.hiddenMenus)) {
      _errors.push(P + path + '.hiddenMenus must be empty when hiddenState is CardToolbarHiddenState.ALL.');
    }
  }

  function _checkPrintView(ls, P) {
    _checkBooleanMember(ls, 'printView', P, 'layoutSetting.printView');
    if (ls.printView !== true) return;
    if (!_given(ls, 'orientation')) {
      ls.orientation = ExportOrientation.VERTICAL;
      return;
    }
    var orientation = ls.orientation;
    if (orientation === 'vertical' || orientation === 'horizontal') return;
    if (_isNonBlankString(orientation) &&
        _isFiniteNumberInRange(Number(orientation), MIN_SINGLE_PAGE_EXPORT_WIDTH, MAX_SINGLE_PAGE_EXPORT_WIDTH)) {
      return;
    }
    _errors.push(P + 'layoutSetting.orientation must be ExportOrientation.VERTICAL, ExportOrientation.HORIZONTAL, or ' +
      'a single-page width between ' + MIN_SINGLE_PAGE_EXPORT_WIDTH + ' and ' + MAX_SINGLE_PAGE_EXPORT_WIDTH + '.');
  }

  // On a checked-out page the setting is the stored one (page.js repeats
  // it): the host judges the combination against the base, as it does the
  // toolbar and the background.
  function _checkWidthAdaptive(ls, P, hasBase) {
    if (!_given(ls, 'scale')) return;
    var scale = ls.scale;
    if (!scale || !_isPlainObjectValue(scale)) {
      _errors.push(P + 'layoutSetting.scale must be an object.');
      return;
    }
    if (_given(scale, 'enabled') && typeof scale.enabled !== 'boolean') {
      _errors.push(P + 'layoutSetting.scale.enabled must be a boolean.');
    }
    if (scale.enabled !== true || hasBase) return;
    if (ls.layoutType === 'responsive') {
      _errors.push(P + 'width adaptive is not supported when layoutSetting.layoutType is PageLayoutType.RESPONSIVE.');
    }
    if (scale.type === 'custom') {
      if (_isFiniteNumber(scale.customWidth)) scale.customWidth = Math.round(scale.customWidth);
      if (!_isFiniteNumberInRange(scale.customWidth, MIN_WIDTH_ADAPTIVE_WIDTH, MAX_WIDTH_ADAPTIVE_WIDTH)) {
        _errors.push(P + 'layoutSetting.scale.customWidth must be between ' + MIN_WIDTH_ADAPTIVE_WIDTH + ' and ' +
          MAX_WIDTH_ADAPTIVE_WIDTH + '.');
      }
    } else if (scale.type === 'default') {
      if (!hasOwn(_WIDTH_ADAPTIVE_PRESETS, String(scale.defaultWidth))) {
        _errors.push(P + 'layoutSetting.scale.defaultWidth must be one of 1280, 1440, 1680, or 1920.');
      }
    } else {
      _errors.push(P + 'layoutSetting.scale.type must be "custom" or "default" when width adaptive is enabled.');
    }
  }

  var _SETTING_PATH = /^layoutSetting(\.[A-Za-z_$][A-Za-z0-9_$]*)*/;

  // The value at a dotted path below an object, or undefined.
  function _valueAtPath(root, path) {
    var keys = path.split('.');
    var value = root;
    for (var i = 0; i < keys.length; i++) {
      if (!_isPlainObjectValue(value) || !hasOwn(value, keys[i])) return undefined;
      value = value[keys[i]];
    }
    return value;
  }

  // On a checked-out page a finding about a layout setting is one about a
  // value the page may hold as stored: it names the setting it judges.
  function _deferSettingFindings(page, P, start) {
    var findings = _isArrayValue(page.storedFindings) ? page.storedFindings : [];
    var kept = [];
    for (var i = start; i < _errors.length; i++) {
      var message = _errors[i];
      var match = _startsWith(message, P) ? _SETTING_PATH.exec(message.substring(P.length)) : null;
      if (match !== null) {
        var subject = { path: match[0] };
        var value = _valueAtPath(page, match[0]);
        if (value !== undefined) subject.value = value;
        _pageFinding(findings, message, [subject]);
      } else {
        kept.push(message);
      }
    }
    _errors.splice(start, _errors.length - start);
    for (var k = 0; k < kept.length; k++) _errors.push(kept[k]);
    if (findings.length > 0) page.storedFindings = findings;
  }

  // The display settings of a page's layoutSetting; P is the page prefix.
  function _validatePageDisplaySettings(page, P, hasBase) {
    var start = _errors.length;
    _checkPageDisplaySettings(page, P, hasBase);
    if (hasBase) _deferSettingFindings(page, P, start);
  }

  function _checkPageDisplaySettings(page, P, hasBase) {
    var ls = _isPlainObjectValue(page.layoutSetting) ? page.layoutSetting : {};
    _checkBooleanMember(ls, 'compact', P, 'layoutSetting.compact');
    _checkCardSettings(ls, P);
    _checkPageBackground(ls, P, hasBase);
    _checkToolbar(ls, P, hasBase);
    if (_given(ls, 'layoutType') && ls.layoutType !== null && ls.layoutType !== 'waterfall' &&
        ls.layoutType !== 'responsive' && ls.layoutType !== 'flow') {
      _errors.push(P + 'layoutSetting.layoutType must be PageLayoutType.WATERFALL, PageLayoutType.RESPONSIVE, ' +
        'PageLayoutType.FLOW, or null.');
    }
    _checkPrintView(ls, P);
    _checkWidthAdaptive(ls, P, hasBase);
  }
