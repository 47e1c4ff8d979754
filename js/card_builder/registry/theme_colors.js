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
