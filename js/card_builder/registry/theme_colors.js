// Theme-colour registry: the palettes that theme-colors.js defines and the
// three lookups handed to the chart-property framework.

  var _themeColors = _newMap();
  var _themeColorList = [];
  var _defaultThemeColor = null;

  function _nonEmptyStringErrors(list, prefix, what) {
    var count = 0;
    for (var i = 0; i < list.length; i++) {
      if (typeof list[i] !== 'string' || list[i] === '') {
        _errors.push(prefix + what + '[' + i + '] must be a non-empty string.');
        count++;
      }
    }
    return count;
  }

  function defineThemeColors(items) {
    if (!_isArrayValue(items)) {
      _errors.push('defineThemeColors() expects an array.');
      return;
    }
    for (var i = 0; i < items.length; i++) {
      var item = _isEmptyValue(items[i]) ? {} : items[i];
      var tcId = item.tcId;
      var prefix = '[themeColor:' + (typeof tcId === 'string' && tcId !== '' ? tcId : i) + '] ';
      if (!_isNonBlankString(tcId)) {
        _errors.push(prefix + 'tcId must be a non-empty string.');
        continue;
      }
      if (hasOwn(_themeColors, tcId)) {
        _errors.push(prefix + 'duplicate tcId.');
        continue;
      }
      if (!_isNonBlankString(item.tcType)) {
        _errors.push(prefix + 'tcType must be a non-empty string.');
        continue;
      }
      if (!_isArrayValue(item.colors) || item.colors.length === 0) {
        _errors.push(prefix + 'colors must be a non-empty array.');
        continue;
      }
      if (_nonEmptyStringErrors(item.colors, prefix, 'colors') > 0) continue;
      var sequentialEnabled = item.sequentialPaletteEnabled === true;
      var sequentialGiven = sequentialEnabled && _isArrayValue(item.sequentialPaletteColors);
      if (sequentialGiven &&
          _nonEmptyStringErrors(item.sequentialPaletteColors, prefix, 'sequentialPaletteColors') > 0) {
        continue;
      }
      var palette = {
        tcId: tcId,
        tcType: item.tcType,
        name: typeof item.name === 'string' ? item.name : '',
        colors: item.colors.slice(),
        isDefault: item.isDefault === true,
        display: item.display === true,
        sequentialPaletteEnabled: sequentialEnabled,
        sequentialPaletteColors: sequentialGiven ? item.sequentialPaletteColors.slice() : []
      };
      _themeColors[tcId] = palette;
      _themeColorList.push(palette);
      if (palette.isDefault) {
        if (_defaultThemeColor !== null) {
          _errors.push(prefix + 'multiple default theme colors are not allowed.');
        } else {
          _defaultThemeColor = palette;
        }
      }
    }
  }

  function getThemeColor(tcId) {
    return hasOwn(_themeColors, tcId) ? _themeColors[tcId] : null;
  }

  function getDefaultThemeColor() {
    return _defaultThemeColor;
  }

  function getThemeColors() {
    return _themeColorList.slice();
  }

  var _THEME_COLOR_SYNC = 'run tarnvue theme-color sync -d <project>';

  // Why `tcId` names no palette, after "setThemeColor() ": the palettes
  // theme-colors.js has, the nearest first (by ID, or the one of that
  // name), and the sync only when it could bring the palette: when the
  // file defines none (it is missing or empty), or when the running script
  // was written after the file was synced (the palette it names may have
  // been made on the server since).
  function _missingThemeColorText(tcId) {
    var start = 'cannot find tcId "' + _text(tcId) + '"';
    if (_themeColorList.length === 0) {
      return start + ': theme-colors.js defines no palette (it is missing or empty); ' + _THEME_COLOR_SYNC + '.';
    }
    var ids = [];
    var named = null;
    var listed = [];
    for (var i = 0; i < _themeColorList.length; i++) {
      var palette = _themeColorList[i];
      ids.push(palette.tcId);
      if (named === null && palette.name !== '' && palette.name === tcId) named = palette.tcId;
      listed.push(palette.tcId + (palette.name === '' ? '' : ' (' + palette.name + ')'));
    }
    var nearest = named !== null ? named : _closestName(typeof tcId === 'string' ? tcId : '', ids);
    var newer = global.__scriptAfterThemeColors__ === '1';
    return start + ' in theme-colors.js' + (nearest === null ? '' : ' (did you mean "' + nearest + '"?)') +
      '; it has ' + listed.join(', ') + (newer ? '. This script was written after theme-colors.js was synced: ' +
      'for a palette made on the server since, ' + _THEME_COLOR_SYNC : '') + '.';
  }
