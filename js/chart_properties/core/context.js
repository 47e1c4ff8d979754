// What every chart-property method shares, handed to the families as one
// context per factory call: the dependencies from card_builder.js, the
// message prefix and the error and warning lists, the recording of calls,
// unsupported-field reports, the merge helpers, the common value checks and
// the text-style check, and the support tables.

  function _createChartPropertyContext(deps) {
    var hasOwn = deps.hasOwn;
    var errors = deps.errors;
    var warnings = deps.warnings;
    var tables = _buildSupportTables(hasOwn);

    // Array.isArray, taken once: the class test without making the class
    // text on every call.
    var isArray = Array.isArray;

    function isList(value) {
      return isArray(value);
    }

    // An object that is not null and not a list.
    function isObject(value) {
      return value !== null && typeof value === 'object' && !isList(value);
    }

    // An option the call gives: an own key whose value is not undefined.
    function isGiven(obj, key) {
      return hasOwn(obj, key) && obj[key] !== undefined;
    }

    function isEmptyText(value) {
      return value === undefined || value === null || value === '';
    }

    function isNonBlankString(value) {
      return typeof value === 'string' && value.replace(/^\s+|\s+$/g, '') !== '';
    }

    function isFiniteNumber(value) {
      return typeof value === 'number' && isFinite(value);
    }

    function isInteger(value) {
      return isFiniteNumber(value) && Math.floor(value) === value;
    }

    // builderPrefix: "[metricChart:<name>] ", "[attachCard:<cardId>] " or
    // "[card:<name>] ", with "unnamed" for an empty name.
    function builderPrefix(builder) {
      if (builder._isMetricChart === true) {
        return '[metricChart:' + (isEmptyText(builder._name) ? 'unnamed' : String(builder._name)) + '] ';
      }
      if (builder._isAttachedCard === true && !isEmptyText(builder._cardId)) {
        return '[attachCard:' + String(builder._cardId) + '] ';
      }
      return '[card:' + (isEmptyText(builder._name) ? 'unnamed' : String(builder._name)) + '] ';
    }

    function error(builder, text) {
      errors.push(builderPrefix(builder) + text);
    }

    function warn(builder, text) {
      warnings.push(builderPrefix(builder) + text);
    }

    // recordChartPropertyCall: each name once, in the order of first use.
    function recordChartPropertyCall(builder, name) {
      if (!isList(builder._chartPropertyCalls)) builder._chartPropertyCalls = [];
      var calls = builder._chartPropertyCalls;
      for (var i = 0; i < calls.length; i++) {
        if (calls[i] === name) return;
      }
      calls.push(name);
    }

    // A key set of option names.
    function keySet(names) {
      var set = Object.create(null);
      for (var i = 0; i < names.length; i++) set[names[i]] = true;
      return set;
    }

    // The key list of each method that takes a config object, by method:
    // the keys its check accepts at the top level, as the reference lists
    // them. methodKeys registers a method's list and returns its key set.
    var methodKeyLists = Object.create(null);
    function methodKeys(method, names) {
      methodKeyLists[method] = names.slice();
      return keySet(names);
    }

    // What follows the refusal of `key` when the accepted keys are known (a
    // key set or a list): card_builder.js's hint naming the nearest of them
    // and the list, when it handed one over.
    function acceptedKeysHint(key, keys) {
      if (typeof deps.acceptedKeysHint !== 'function' || keys === undefined || keys === null) return '';
      return deps.acceptedKeysHint(key, isList(keys) ? keys.slice() : Object.keys(keys));
    }

    // Keys that newcomers give to a chart's setting method and that belong
    // to another method: a refusal names the one that takes them.
    var KEYS_OF_OTHER_METHODS = {
      showLegend: { method: 'setChartLegend', example: 'true' }
    };

    // "<path> does not support field "<key>"", with the nearest accepted
    // keys and the list of them when `keys` is given.
    function unsupportedFieldText(path, key, keys) {
      var owner = hasOwn(KEYS_OF_OTHER_METHODS, key) ? KEYS_OF_OTHER_METHODS[key] : null;
      return path + ' does not support field "' + key + '"' + acceptedKeysHint(key, keys) +
        (owner === null || path.indexOf(owner.method + '()') === 0 ? '' : '; ' + key + ' is a key of ' +
          owner.method + '(): ' + owner.method + '({' + key + ': ' + owner.example + '})') + '.';
    }

    function unsupportedField(builder, path, key, keys) {
      error(builder, unsupportedFieldText(path, key, keys));
    }

    // reportUnsupportedFields: one error per own key outside `keys`, in the
    // object's key order.
    function reportUnsupportedFields(builder, obj, keys, path) {
      if (!isObject(obj)) return;
      for (var key in obj) {
        if (hasOwn(obj, key) && !hasOwn(keys, key)) unsupportedField(builder, path, key, keys);
      }
    }

    // ---- merge helpers ------------------------------------------------------------

    // assignOwn
    function assignOwn(target, source) {
      if (!isObject(source)) return target;
      for (var key in source) {
        if (hasOwn(source, key)) target[key] = source[key];
      }
      return target;
    }

    // mergeObject: a new object with the base's own keys, then the patch's.
    function mergeObject(base, patch) {
      return assignOwn(assignOwn({}, base), patch);
    }

    // setMergedProperty: two objects merge one level deep; anything else
    // replaces the current value (null clears).
    function setMergedProperty(target, key, value) {
      if (value !== null && isObject(value) && isObject(target[key])) {
        target[key] = mergeObject(target[key], value);
      } else {
        target[key] = value;
      }
    }

    // A copy of the object under `key` of `holder`, or a new object.
    function objectCopy(holder, key) {
      return isObject(holder) && isObject(holder[key]) ? assignOwn({}, holder[key]) : {};
    }

    // ---- common value checks --------------------------------------------------------

    // "a", "a or b", "a, b, or c".
    function choiceWords(values) {
      var words = [];
      for (var i = 0; i < values.length; i++) words.push(String(values[i]));
      if (words.length <= 1) return words.join('');
      if (words.length === 2) return words[0] + ' or ' + words[1];
      return words.slice(0, words.length - 1).join(', ') + ', or ' + words[words.length - 1];
    }

    // validateEnumValue
    function validateEnumValue(builder, path, value, allowed) {
      for (var i = 0; i < allowed.length; i++) {
        if (value === allowed[i]) return true;
      }
      error(builder, path + ' must be ' + choiceWords(allowed) + '.');
      return false;
    }

    // validateIntegerRange
    function validateIntegerRange(builder, path, value, min, max, allowNull) {
      if (allowNull === true && value === null) return true;
      if (isInteger(value) && min <= value && value <= max) return true;
      error(builder, path + ' must be ' + (allowNull === true ? 'null or ' : '') + 'an integer between ' +
        String(min) + ' and ' + String(max) + '.');
      return false;
    }

    // validateFiniteNumberRange: `min` and `max` may be absent (undefined
    // or null).
    function validateFiniteNumberRange(builder, path, value, min, max, allowNull) {
      var hasMin = min !== undefined && min !== null;
      var hasMax = max !== undefined && max !== null;
      if (allowNull === true && value === null) return true;
      if (isFiniteNumber(value) && (!hasMin || min <= value) && (!hasMax || value <= max)) return true;
      var bounds = '';
      if (hasMin && hasMax) {
        bounds = ' between ' + String(min) + ' and ' + String(max);
      } else if (hasMin) {
        bounds = ' greater than or equal to ' + String(min);
      }
      error(builder, path + ' must be ' + (allowNull === true ? 'null or ' : '') + 'a finite number' + bounds + '.');
      return false;
    }

    // validateColorValue
    function validateColorValue(builder, path, value, allowNull) {
      if (allowNull === true && value === null) return true;
      if (isNonBlankString(value)) return true;
      error(builder, path + (allowNull === true ? ' must be a non-empty string or null.' :
        ' must be a non-empty string.'));
      return false;
    }

    // ---- text styles ------------------------------------------------------------------

    var BASIC_TEXT_STYLE_KEYS = ['fontFamily', 'fontSize', 'color', 'bold', 'italic', 'underline'];
    var TEXT_ALIGNS = ['left', 'center', 'right'];

    // validateTextStyle(builder, style, options): options {path ("style"),
    // keys (the basic keys), minFontSize (9), maxFontSize (72),
    // allowNullFontSize, passUnknown}. Returns the keys that passed, or null
    // when the style is not an object.
    function validateTextStyle(builder, style, options) {
      var opts = isObject(options) ? options : {};
      var path = typeof opts.path === 'string' ? opts.path : 'style';
      var allowed = keySet(isList(opts.keys) ? opts.keys : BASIC_TEXT_STYLE_KEYS);
      var min = isFiniteNumber(opts.minFontSize) ? opts.minFontSize : 9;
      var max = isFiniteNumber(opts.maxFontSize) ? opts.maxFontSize : 72;
      var allowNullSize = opts.allowNullFontSize === true;
      if (!isObject(style)) {
        error(builder, path + ' must be an object.');
        return null;
      }
      var result = {};
      for (var key in style) {
        if (!hasOwn(style, key)) continue;
        var value = style[key];
        if (!hasOwn(allowed, key)) {
          if (opts.passUnknown === true) {
            result[key] = value;
          } else {
            unsupportedField(builder, path, key, allowed);
          }
          continue;
        }
        var ok = true;
        switch (key) {
          case 'fontFamily':
            ok = typeof value === 'string' && value.length > 0;
            if (!ok) error(builder, path + '.fontFamily must be a non-empty string.');
            break;
          case 'fontSize':
            ok = (allowNullSize && value === null) || (isFiniteNumber(value) && min <= value && value <= max);
            if (!ok) {
              error(builder, path + '.fontSize must be ' + (allowNullSize ? 'null or ' : '') + 'between ' +
                String(min) + ' and ' + String(max) + '.');
            }
            break;
          case 'color':
            ok = value === null || typeof value === 'string';
            if (!ok) error(builder, path + '.color must be a string or null.');
            break;
          case 'bold':
          case 'italic':
          case 'underline':
          case 'strikeThrough':
            ok = typeof value === 'boolean';
            if (!ok) error(builder, path + '.' + key + ' must be boolean.');
            break;
          case 'textAlign':
            ok = validateEnumValue(builder, path + '.textAlign', value, TEXT_ALIGNS);
            break;
          default:
            break;
        }
        if (ok) result[key] = value;
      }
      return result;
    }

    // ---- the support tables -------------------------------------------------------------

    // True when the method has no rule or its rule accepts the chart type.
    function supportsChartProperty(method, chartType) {
      return !hasOwn(tables.methods, method) || tables.supportsRule(tables.methods[method], chartType);
    }

    function hasSupportRule(method) {
      return hasOwn(tables.methods, method);
    }

    // An option rule ("customLegendPagination", "groupTotal").
    function optionSupported(option, chartType) {
      return tables.supportsRule(tables.options[option], chartType);
    }

    return {
      // dependencies
      ChartType: deps.ChartType,
      ShapeColorType: deps.ShapeColorType,
      errors: errors,
      warnings: warnings,
      hasOwn: hasOwn,
      cloneSimple: deps.cloneSimple,
      getThemeColor: deps.getThemeColor,
      getDefaultThemeColor: deps.getDefaultThemeColor,
      getThemeColors: deps.getThemeColors,
      missingThemeColorText: deps.missingThemeColorText,
      // value tests
      isList: isList,
      isObject: isObject,
      isGiven: isGiven,
      isEmptyText: isEmptyText,
      isNonBlankString: isNonBlankString,
      isFiniteNumber: isFiniteNumber,
      isInteger: isInteger,
      // messages and records
      builderPrefix: builderPrefix,
      error: error,
      warn: warn,
      recordChartPropertyCall: recordChartPropertyCall,
      keySet: keySet,
      methodKeys: methodKeys,
      methodKeyLists: function () {
        var copy = Object.create(null);
        for (var name in methodKeyLists) copy[name] = methodKeyLists[name].slice();
        return copy;
      },
      unsupportedField: unsupportedField,
      unsupportedFieldText: unsupportedFieldText,
      reportUnsupportedFields: reportUnsupportedFields,
      // merges
      assignOwn: assignOwn,
      mergeObject: mergeObject,
      setMergedProperty: setMergedProperty,
      objectCopy: objectCopy,
      // checks
      choiceWords: choiceWords,
      validateEnumValue: validateEnumValue,
      validateIntegerRange: validateIntegerRange,
      validateFiniteNumberRange: validateFiniteNumberRange,
      validateColorValue: validateColorValue,
      basicTextStyleKeys: function () { return BASIC_TEXT_STYLE_KEYS.slice(); },
      validateTextStyle: validateTextStyle,
      // support
      supportsChartProperty: supportsChartProperty,
      hasSupportRule: hasSupportRule,
      optionSupported: optionSupported
    };
  }
