// Value rules of the page and component style setters: config objects,
// colours, fonts, images (as set and as built), title strips and panel
// styles with their margins. Each rule takes the label L of the calling
// method (owner and method name, a member path appended for members) and
// reports what it refuses; valid values are written, invalid ones skipped.

  var _STORE_PATH_PREFIX = '/tarnwerk-store/';
  var _FONT_KEYS = ['fontFamily', 'fontSize', 'color', 'bold', 'italic', 'underline', 'strikeThrough'];
  var _TEXT_ALIGNS = { left: true, center: true, right: true };
  var _STRIP_WIDTHS = { 2: true, 4: true, 6: true, 8: true };
  // Margin types and the value each one takes when none is given.
  var _MARGIN_DEFAULT_VALUES = { none: 0, space: 6, divide: 7 };

  // A key the caller gave: own and not undefined.
  function _given(obj, key) {
    return hasOwn(obj, key) && obj[key] !== undefined;
  }

  function _keySet(keys) {
    var set = _newMap();
    for (var i = 0; i < keys.length; i++) set[keys[i]] = true;
    return set;
  }

  function _isIntegerInRange(value, min, max) {
    return _isFiniteNumberInRange(value, min, max) && Math.floor(value) === value;
  }

  function _startsWith(text, prefix) {
    return typeof text === 'string' && text.slice(0, prefix.length) === prefix;
  }

  function _isWebURL(url) {
    return _startsWith(url, 'http://') || _startsWith(url, 'https://');
  }

  // A copy of an object member, {} when it is not an object.
  function _objectCopy(value) {
    return _isPlainObjectValue(value) ? _cloneJSONValue(value) : {};
  }

  function _hasMembers(obj) {
    for (var key in obj) {
      if (hasOwn(obj, key)) return true;
    }
    return false;
  }

  // The accepted keys of the builder method `method` that takes a config
  // object: kept on the prototype (_configKeys, which the reference lists)
  // and returned for the method's check.
  function _methodKeys(proto, method, keys) {
    if (!hasOwn(proto, '_configKeys')) proto._configKeys = {};
    proto._configKeys[method] = keys;
    return keys;
  }

  // Config objects: a plain object, else "<L> expects a config object."
  // (false). Own keys outside `keys` are warned about; they are skipped by
  // the callers, which read only their supported keys.
  function _acceptConfig(config, L, keys) {
    if (!_isPlainObjectValue(config)) {
      _errors.push(L + ' expects a config object.');
      return false;
    }
    var supported = _keySet(keys);
    for (var key in config) {
      if (hasOwn(config, key) && !(hasOwn(supported, key))) {
        _warnings.push(L + ' ignored unsupported key: ' + key + _acceptedKeysHint(key, keys));
      }
    }
    return true;
  }

  // Colours: a non-blank string or null. Writes target[key]; false when refused.
  function _setColor(target, key, value, L) {
    if (value !== null && !_isNonBlankString(value)) {
      _errors.push(L + ' must be a non-empty string or null.');
      return false;
    }
    target[key] = value;
    return true;
  }

  function _requireBoolean(value, message) {
    if (typeof value === 'boolean') return true;
    _errors.push(message);
    return false;
  }

  // One font member: null, or the value its key takes. False when refused.
  function _checkFontMember(key, value, L, sizeMin, sizeMax) {
    if (value === null) return true;
    if (key === 'fontFamily' || key === 'color') {
      if (_isNonBlankString(value)) return true;
      _errors.push(L + '.' + key + ' must be a non-empty string.');
      return false;
    }
    if (key === 'fontSize') {
      if (_isIntegerInRange(value, sizeMin, sizeMax)) return true;
      _errors.push(L + '.fontSize must be an integer between ' + sizeMin + ' and ' + sizeMax + '.');
      return false;
    }
    if (key === 'textAlign') {
      if (typeof value === 'string' && hasOwn(_TEXT_ALIGNS, value)) return true;
      _errors.push(L + '.textAlign must be left, center, or right.');
      return false;
    }
    return _requireBoolean(value, L + '.' + key + ' must be a boolean.');
  }

  // Component fonts (sizes 1 to 72): writes the valid members of `font`
  // into `target`. A whole null font is handled by the callers.
  function _applyFont(target, font, L, allowTextAlign) {
    var keys = allowTextAlign ? _FONT_KEYS.concat(['textAlign']) : _FONT_KEYS;
    if (!_acceptConfig(font, L, keys)) return;
    for (var i = 0; i < keys.length; i++) {
      var key = keys[i];
      if (_given(font, key) && _checkFontMember(key, font[key], L, 1, 72)) target[key] = font[key];
    }
  }

  // A font kept in a member of its own (tab title and text styles): null
  // stores null; an object's valid members go into a copy of the stored font.
  function _setFontMember(style, key, font, L, allowTextAlign) {
    if (font === null) {
      style[key] = null;
      return;
    }
    var merged = _objectCopy(style[key]);
    _applyFont(merged, font, L, allowTextAlign);
    if (_hasMembers(merged)) style[key] = merged;
  }

  // ---- images ------------------------------------------------------------------------

  function _isImageSourceType(value, allowMaterial) {
    return value === 1 || value === 2 || (allowMaterial && value === 3);
  }

  function _isImageRenderType(value) {
    return value === 1 || value === 2 || value === 3;
  }

  var _SOURCE_TYPE_MESSAGE = 'sourceType must be ImageSourceType.OUTSIDE_LINK or ImageSourceType.LOCAL_IMAGE.';
  var _RENDER_TYPE_MESSAGE = 'renderType must be ImageRenderType.RATIO, ImageRenderType.STRETCH, or ' +
    'ImageRenderType.FIT_TO_CONTENT.';

  // The url prefix its source type asks for.
  function _checkImageURLPrefix(url, sourceType, L) {
    if (typeof url !== 'string') return;
    if (sourceType === 1 && !_isWebURL(url)) {
      _errors.push(L + '.url must start with http:// or https:// for ImageSourceType.OUTSIDE_LINK.');
    } else if (sourceType === 2 && !_startsWith(url, _STORE_PATH_PREFIX)) {
      _errors.push(L + '.url must start with /tarnwerk-store/ for ImageSourceType.LOCAL_IMAGE.');
    }
  }

  // Sets the image `imageKey` of a style and its show flag `showKey`. Null
  // hides the image; an object's members go into a copy of the stored image.
  function _setImage(style, imageKey, showKey, image, L, allowApplyToLayout) {
    if (image === null) {
      style[showKey] = false;
      return;
    }
    var keys = ['enabled', 'url', 'uploadPath', 'sourceType', 'renderType'];
    if (allowApplyToLayout) keys.push('applyToLayout');
    if (!_acceptConfig(image, L, keys)) return;
    var img = _objectCopy(style[imageKey]);
    var show;
    var enabledGiven = _given(image, 'enabled');
    if (enabledGiven && _requireBoolean(image.enabled, L + '.enabled must be a boolean.')) show = image.enabled;
    var urlGiven = _given(image, 'url');
    var uploadGiven = _given(image, 'uploadPath');
    if (urlGiven && uploadGiven) {
      _warnings.push(L + ' has both url and uploadPath; url takes priority and uploadPath is ignored.');
      uploadGiven = false;
    }
    var sourceType;
    if (_given(image, 'sourceType')) {
      if (!_isImageSourceType(image.sourceType, false)) {
        _errors.push(L + '.' + _SOURCE_TYPE_MESSAGE);
      } else if (uploadGiven && image.sourceType !== 2) {
        _errors.push(L + '.uploadPath requires ImageSourceType.LOCAL_IMAGE.');
      } else {
        sourceType = image.sourceType;
      }
    }
    var renderType;
    if (_given(image, 'renderType')) {
      if (_isImageRenderType(image.renderType)) {
        renderType = image.renderType;
      } else {
        _errors.push(L + '.' + _RENDER_TYPE_MESSAGE);
      }
    }
    if (urlGiven && !_isNonBlankString(image.url)) {
      _errors.push(L + '.url must be a non-empty string.');
      urlGiven = false;
    }
    if (uploadGiven && !_isNonBlankString(image.uploadPath)) {
      _errors.push(L + '.uploadPath must be a non-empty string.');
      uploadGiven = false;
    }
    if (urlGiven) {
      img.url = image.url;
      delete img.__tarnvueUploadPath;
      img.sourceType = sourceType !== undefined ? sourceType : (_startsWith(image.url, _STORE_PATH_PREFIX) ? 2 : 1);
    } else if (uploadGiven) {
      delete img.url;
      img.__tarnvueUploadPath = image.uploadPath;
      img.sourceType = 2;
    } else if (sourceType !== undefined) {
      img.sourceType = sourceType;
    }
    if (renderType !== undefined) {
      img.renderType = renderType;
    } else if ((urlGiven || uploadGiven) && !hasOwn(img, 'renderType')) {
      img.renderType = 3;
    }
    if ((urlGiven || uploadGiven) && !enabledGiven) show = true;
    if (_given(image, 'applyToLayout') &&
        _requireBoolean(image.applyToLayout, L + '.applyToLayout must be a boolean.')) {
      img.applyToLayout = image.applyToLayout;
    }
    if (urlGiven || sourceType !== undefined) _checkImageURLPrefix(img.url, img.sourceType, L);
    if (_hasMembers(img)) style[imageKey] = img;
    if (show !== undefined) style[showKey] = show;
  }

  // The build check of an image as stored, labelled "<owner> style.bgImage"
  // and the like. Raw images (taken from the server) may be material
  // images and need not be complete.
  function _checkBuiltImage(image, label, raw) {
    if (image === undefined || image === null) return;
    if (!_isPlainObjectValue(image)) {
      _errors.push(label + ' must resolve to an object.');
      return;
    }
    var hasURL = _isNonBlankString(image.url);
    var hasUpload = _isNonBlankString(image.__tarnvueUploadPath);
    var hasSource = _given(image, 'sourceType');
    var hasRender = _given(image, 'renderType');
    if (!hasURL && !hasUpload && !hasSource && !hasRender) return;
    if (hasSource && !_isImageSourceType(image.sourceType, raw)) _errors.push(label + '.' + _SOURCE_TYPE_MESSAGE);
    if (hasRender && !_isImageRenderType(image.renderType)) _errors.push(label + '.' + _RENDER_TYPE_MESSAGE);
    if (hasURL) _checkImageURLPrefix(image.url, image.sourceType, label);
    if (hasUpload && image.sourceType !== 2) {
      _errors.push(label + '.uploadPath must resolve to ImageSourceType.LOCAL_IMAGE.');
    }
    if (raw) return;
    if (!hasURL && !hasUpload) {
      _errors.push(label + ' must include url or uploadPath when sourceType or renderType is configured.');
    }
    if (!hasSource) _errors.push(label + '.sourceType is required when an image is configured.');
    if (!hasRender) _errors.push(label + '.renderType is required when an image is configured.');
  }

  // ---- strips, margins and panel styles ------------------------------------------------

  // A card-group title strip: null stores null; an object's valid members
  // go into a copy of the stored strip.
  function _setStrip(target, key, strip, L) {
    if (strip === null) {
      target[key] = null;
      return;
    }
    if (!_acceptConfig(strip, L, ['enabled', 'width', 'backgroundColor'])) return;
    var merged = _objectCopy(target[key]);
    if (_given(strip, 'enabled') && _requireBoolean(strip.enabled, L + '.enabled must be a boolean.')) {
      merged.enabled = strip.enabled;
    }
    if (_given(strip, 'width')) {
      if (_isFiniteNumber(strip.width) && hasOwn(_STRIP_WIDTHS, String(strip.width))) {
        merged.width = strip.width;
      } else {
        _errors.push(L + '.width must be 2, 4, 6, or 8.');
      }
    }
    if (_given(strip, 'backgroundColor')) _setColor(merged, 'backgroundColor', strip.backgroundColor, L + '.backgroundColor');
    target[key] = merged;
  }

  // A margin {type, value}, merged into a copy of the stored one.
  // `defaultType` is the type of a margin that has none yet.
  function _setMargin(style, margin, L, defaultType) {
    if (!_acceptConfig(margin, L, ['type', 'value'])) return;
    var merged = _objectCopy(style.margin);
    var typeGiven = _given(margin, 'type');
    var validType = typeGiven && typeof margin.type === 'string' && hasOwn(_MARGIN_DEFAULT_VALUES, margin.type);
    if (typeGiven && !validType) _errors.push(L + '.type must be LayoutMarginType.NONE, SPACE, or DIVIDE.');
    if (validType) merged.type = margin.type;
    if (_given(margin, 'value')) {
      var type = validType ? margin.type :
        (typeof merged.type === 'string' && hasOwn(_MARGIN_DEFAULT_VALUES, merged.type) ? merged.type : defaultType);
      var value = margin.value;
      var ok;
      if (type === 'none') {
        ok = value === 0;
        if (!ok) _errors.push(L + '.value must be 0 for LayoutMarginType.NONE.');
      } else if (type === 'divide') {
        ok = value === 7;
        if (!ok) _errors.push(L + '.value must be 7 for LayoutMarginType.DIVIDE.');
      } else {
        ok = _isIntegerInRange(value, 1, 20);
        if (!ok) _errors.push(L + '.value must be an integer between 1 and 20.');
      }
      if (ok) {
        if (!hasOwn(merged, 'type')) merged.type = type;
        merged.value = value;
      }
    } else if (validType) {
      merged.value = _MARGIN_DEFAULT_VALUES[margin.type];
    }
    if (_hasMembers(merged)) style.margin = merged;
  }

  // One member of a panel style (tab panels; card-group backgrounds,
  // spacing and dividing lines): `what` names the member, L its label.
  function _setPanelStyleMember(style, what, value, L, defaultMarginType) {
    if (what === 'backgroundColor') {
      _setColor(style, 'bgColor', value, L);
    } else if (what === 'backgroundImage') {
      _setImage(style, 'bgImage', 'showBgImage', value, L, true);
    } else if (what === 'margin') {
      _setMargin(style, value, L, defaultMarginType);
    } else if (what === 'dividingLineColor') {
      _setColor(style, 'dividingLineColor', value, L);
    }
  }
