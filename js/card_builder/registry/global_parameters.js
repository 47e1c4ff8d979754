// Global-parameter registry: the parameters that dynamic-parameters.js
// defines, and the parameter references (param) whose expression() gives
// the formula reference text.

  var _globalParameters = _newMap();
  var _globalParameterList = [];

  var _VALUE_TYPES = { STRING: true, NUMBER: true, DATE: true };
  var _DP_ID = /^[A-Za-z0-9]{24}$/;
  var _DATE_DEFAULT = /^(?:[0-9]{4}-[0-9]{2}-[0-9]{2}|\{\{\{[\s\S]+\}\}\})$/;
  var _HEX_FLOAT = /^[+-]?0[xX]([0-9A-Fa-f]*)\.?([0-9A-Fa-f]*)[pP]([+-]?[0-9]+)$/;

  // A NUMBER default: a text that Number() reads as a finite number, or
  // hexadecimal floating point (0x1p3 is 8), which the parameter commands
  // accept and Number() does not read.
  function _isFiniteNumberText(text) {
    var hex = _HEX_FLOAT.exec(text);
    if (!hex || hex[1] + hex[2] === '') return isFinite(Number(text));
    var digits = (hex[1] + hex[2]).replace(/^0+/, '');
    if (digits === '') return true;
    // The leading hexadecimal digits as a number from 1 to 16, and the
    // power of two that scales them.
    var lead = parseInt(digits.substr(0, 13), 16) / Math.pow(16, Math.min(13, digits.length) - 1);
    var exponent = Number(hex[3]) - 4 * hex[2].length + 4 * (digits.length - 1);
    return isFinite(lead * Math.pow(2, exponent));
  }

  // Problems that leave the parameter registered.
  function _checkParameterValues(item, prefix) {
    if (item.valueType === 'NUMBER') {
      var text = _trim(item.defaultValue);
      if (text === '' || !_isFiniteNumberText(text)) {
        _errors.push(prefix + 'NUMBER defaultValue must be a finite number.');
      }
    } else if (item.valueType === 'DATE' && !_DATE_DEFAULT.test(item.defaultValue)) {
      _errors.push(prefix + 'DATE defaultValue must use YYYY-MM-DD or {{{...}}}.');
    }
    var options = item.optionValue;
    for (var i = 0; i < options.length; i++) {
      if (typeof options[i] !== 'string' || options[i] === '' || options[i].indexOf(',') >= 0) {
        _errors.push(prefix + 'optionValue entries must be non-empty strings without commas.');
      }
    }
    if (options.join(',').length > 2048) _errors.push(prefix + 'optionValue exceeds 2048 characters.');
  }

  function defineGlobalParameters(items) {
    if (!_isArrayValue(items)) {
      _errors.push('defineGlobalParameters() expects an array.');
      return;
    }
    for (var i = 0; i < items.length; i++) {
      var item = _isEmptyValue(items[i]) ? {} : items[i];
      var dpId = item.dpId;
      var prefix = '[globalParameter:' + (typeof dpId === 'string' && dpId !== '' ? dpId : i) + '] ';
      if (typeof dpId !== 'string' || !_DP_ID.test(dpId)) {
        _errors.push(prefix + 'dpId must be exactly 24 alphanumeric characters.');
        continue;
      }
      if (hasOwn(_globalParameters, dpId)) {
        _errors.push(prefix + 'duplicate dpId.');
        continue;
      }
      if (_isEmptyValue(item.name) || _isEmptyValue(item.valueType) || typeof item.defaultValue !== 'string') {
        _errors.push(prefix + 'name, valueType and string defaultValue are required.');
        continue;
      }
      if (typeof item.valueType !== 'string' || !hasOwn(_VALUE_TYPES, item.valueType)) {
        _errors.push(prefix + "unsupported valueType '" + item.valueType + "'.");
        continue;
      }
      if (!_isArrayValue(item.optionValue)) {
        _errors.push(prefix + 'optionValue must be an array.');
        continue;
      }
      _checkParameterValues(item, prefix);
      var parameter = {
        dpId: dpId,
        name: item.name,
        valueType: item.valueType,
        defaultValue: item.defaultValue,
        description: typeof item.description === 'string' ? item.description : '',
        optionValue: item.optionValue.slice(),
        customize: item.customize === true,
        multiple: item.multiple === true
      };
      _globalParameters[dpId] = parameter;
      _globalParameterList.push(parameter);
    }
  }

  // The formula reference of a parameter; checked anew on every call.
  function _parameterExpression(dpId, name) {
    var text = String(name);
    if (text.indexOf('RAW_STR_') === 0 || text.indexOf('[') >= 0 || text.indexOf(']') >= 0) {
      _errors.push("Global parameter '" + dpId + "' cannot be used in a formula because of its name.");
      return '[DYNAMIC_PARAMS.INVALID_PARAMETER]';
    }
    var count = 0;
    for (var i = 0; i < _globalParameterList.length; i++) {
      if (_globalParameterList[i].name === name) count++;
    }
    if (count !== 1) {
      _errors.push("Global parameter name '" + text + "' is ambiguous in dynamic-parameters.js.");
    }
    return '[DYNAMIC_PARAMS.' + text + ']';
  }

  // The name of the reference param() gives for an ID that is not
  // registered.
  var _MISSING_PARAMETER_NAME = 'MISSING_PARAMETER';

  function param(dpId) {
    var source;
    if (typeof dpId === 'string' && hasOwn(_globalParameters, dpId)) {
      source = _globalParameters[dpId];
    } else {
      var shown = _text(dpId);
      _errors.push("Global parameter '" + shown + "' is not registered in dynamic-parameters.js.");
      source = {
        dpId: shown, name: _MISSING_PARAMETER_NAME, valueType: 'STRING', defaultValue: '', optionValue: [],
        customize: false, multiple: false
      };
    }
    var ref = {
      dpId: source.dpId,
      name: source.name,
      valueType: source.valueType,
      defaultValue: source.defaultValue
    };
    if (hasOwn(source, 'description')) ref.description = source.description;
    ref.optionValue = source.optionValue.slice();
    ref.customize = source.customize;
    ref.multiple = source.multiple;
    ref.expression = function () {
      return _parameterExpression(source.dpId, source.name);
    };
    return ref;
  }
