// Dataset registry: defineDataset and the field references that scripts
// take from it (field, f, filterField), chart-field references and
// calculated fields.

  var _schemas = _newMap();
  var _datasetList = [];
  // What the project's schema.js defined, in order, each {dsId, alias}
  // (alias '' when none): what `tarnvue init` writes it again from. A
  // dataset defined twice is listed twice.
  var _schemaScriptDatasets = [];

  // Keys a field reference copies from its column when they hold a value.
  var _FIELD_OPTIONAL_KEYS = ['alias', 'layerTreeId', 'metaType', 'formula', 'calculationType', 'isAggregated'];
  // Override keys that never reach a field reference.
  var _NEVER_OVERRIDDEN = { isVirtual: true };
  // Override keys that a virtual column keeps as its own.
  var _VIRTUAL_KEEPS = { isVirtual: true, formula: true, calculationType: true, isAggregated: true };

  function defineDataset(dsId, columns, options) {
    var opts = _isObjectValue(options) ? options : {};
    var fields = _newMap();
    var i;
    for (i = 0; i < columns.length; i++) fields[columns[i].name] = columns[i];
    // An alias never hides a column name.
    for (i = 0; i < columns.length; i++) {
      var alias = columns[i].alias;
      if (!_isEmptyValue(alias) && alias !== columns[i].name && !hasOwn(fields, alias)) fields[alias] = columns[i];
    }
    var entry = {
      dsId: dsId,
      fields: fields,
      columns: columns,
      displayType: opts.displayType || '',
      sourceType: opts.sourceType || '',
      dynamicParameters: _isArrayValue(opts.dynamicParameters) ? opts.dynamicParameters.slice() : []
    };
    if (typeof opts.alias === 'string' && opts.alias !== '') entry.alias = opts.alias;
    var named = global.__scriptName__ === 'schema.js' ? _schemaDatasetName(dsId) : null;
    if (named !== null) entry.datasetName = named;
    // Why the dataset has no displayType, when init could tell: what the
    // server's answer held instead of a text.
    if (typeof opts.displayTypeAnswer === 'string' && opts.displayTypeAnswer !== '') {
      entry.displayTypeAnswer = opts.displayTypeAnswer;
    }
    _schemas[dsId] = entry;
    _datasetList.push(entry);
    if (global.__scriptName__ === 'schema.js') {
      _schemaScriptDatasets.push({
        dsId: _text(dsId), alias: typeof opts.alias === 'string' ? opts.alias : ''
      });
    }
    if (!_isEmptyValue(opts.alias)) _setGlobal(opts.alias, dsId);
    if (_datasetList.length === 1) _setGlobal('DS', dsId);
  }

  // A global that a script made read-only keeps its value.
  function _setGlobal(name, value) {
    try {
      global[name] = value;
    } catch (e) {
      // left as the script made it
    }
  }

  function getDataset(dsId) {
    return dsId in _schemas ? _schemas[dsId] : null;
  }

  // The name of the dataset `dsId` that the running schema.js gives on the
  // comment line before its defineDataset call (the host reads them out),
  // or null.
  function _schemaDatasetName(dsId) {
    var names = global.__schemaDatasetNames__;
    if (typeof names !== 'string' || typeof dsId !== 'string') return null;
    var lines = names.split('\n');
    for (var i = 0; i < lines.length; i++) {
      var tab = lines[i].indexOf('\t');
      if (tab > 0 && lines[i].substring(0, tab) === dsId) return lines[i].substring(tab + 1);
    }
    return null;
  }

  // What a message about a dataset ID that no dataset has adds: when it is
  // a dataset's name (or near a name that binds one), the call to write,
  // `call` with the dataset as a script writes it; '' otherwise.
  function _unknownDatasetHint(given, call) {
    if (typeof given !== 'string' || _trim(given) === '') return '';
    var wanted = _trim(given).toLowerCase();
    var candidates = [];
    var byCandidate = _newMap();
    for (var i = 0; i < _datasetList.length; i++) {
      var ds = _datasetList[i];
      if (typeof ds.datasetName === 'string' && _trim(ds.datasetName).toLowerCase() === wanted) {
        return " '" + given + "' is the name of dataset " + ds.dsId + ': write ' + call(_datasetWritten(ds.dsId)) + '.';
      }
      var names = [ds.dsId, ds.alias, ds.datasetName];
      for (var n = 0; n < names.length; n++) {
        if (typeof names[n] !== 'string' || names[n] === '' || hasOwn(byCandidate, names[n])) continue;
        candidates.push(names[n]);
        byCandidate[names[n]] = ds;
      }
    }
    var closest = _closestName(given, candidates);
    return closest === null ? '' : ' Did you mean ' + call(_datasetWritten(byCandidate[closest].dsId)) + '?';
  }

  // How a script writes the dataset `dsId`: by the name that binds it
  // (its alias, else DS for the first dataset), else as its ID. Null for
  // what has no written form.
  function _datasetWritten(dsId) {
    var ds = typeof dsId === 'string' ? getDataset(dsId) : null;
    if (ds !== null && typeof ds.alias === 'string' && global[ds.alias] === dsId) return ds.alias;
    if (ds !== null && _datasetList[0] === ds && global.DS === dsId) return 'DS';
    return _scriptLiteral(dsId);
  }

  // " — did you mean '<name>'?" naming the column (by name or alias) of the
  // dataset closest to a field name that was not found; empty when none is
  // close.
  function _fieldSuggestion(dsId, fieldName) {
    var ds = getDataset(dsId);
    if (ds === null) return '';
    var closest = _closestName(fieldName, Object.keys(ds.fields));
    return closest === null ? '' : " — did you mean '" + closest + "'?";
  }

  function _missingField(fieldName) {
    return { fdId: 'MISSING_' + _text(fieldName), name: fieldName, fdType: 'STRING' };
  }

  // The placeholder IDs of fields whose absence field() has told: a card
  // that holds one does not tell it again.
  var _toldMissingFields = _newMap();

  function field(dsId, fieldName, overrides) {
    var ds = getDataset(dsId);
    if (ds === null) {
      _errors.push("Dataset '" + _text(dsId) + "' not defined. Did you load the schema file?" +
        _unknownDatasetHint(dsId, function (written) {
          return 'field(' + written + ', ' + (_scriptLiteral(fieldName) || 'fieldName') + ')';
        }));
      return _missingField(fieldName);
    }
    var column = (typeof fieldName === 'string' || typeof fieldName === 'number') && hasOwn(ds.fields, fieldName) ?
      ds.fields[fieldName] : null;
    if (column === null) {
      _errors.push("Field '" + _text(fieldName) + "' not found in dataset '" + _text(dsId) + "'" +
        _fieldSuggestion(dsId, fieldName) + _atScriptLine());
      var missing = _missingField(fieldName);
      _toldMissingFields[missing.fdId] = true;
      return missing;
    }
    var displayName = column.alias ? column.alias : column.name;
    var ref = { fdId: column.fdId, name: displayName, fdType: column.fdType };
    for (var i = 0; i < _FIELD_OPTIONAL_KEYS.length; i++) {
      var key = _FIELD_OPTIONAL_KEYS[i];
      if (column[key]) ref[key] = column[key];
    }
    var virtual = column.isVirtual ? true : false;
    if (virtual) ref.isVirtual = true;
    _copyOverrides(ref, overrides, virtual ? _VIRTUAL_KEEPS : _NEVER_OVERRIDDEN);
    if (_isDatePartGranularity(ref.granularity) && (column.fdType === 'DATE' || column.fdType === 'TIMESTAMP')) {
      ref.baseFdId = column.fdId;
      ref.parentFdName = displayName;
      ref.name = getGranularityLabel(ref.granularity);
      ref.fdType = 'SUB_DATE';
      ref.fdId = column.fdId + '_' + String(ref.granularity).toLowerCase();
    }
    return ref;
  }

  function f(fieldName, overrides) {
    if (_datasetList.length === 0) {
      _errors.push('No dataset defined. Call defineDataset() before using f().');
      return _missingField(fieldName);
    }
    return field(_datasetList[0].dsId, fieldName, overrides);
  }

  function filterField(dsId, fieldName, filterType, filterValue, opts) {
    var ref = field(dsId, fieldName, opts);
    ref.filterType = _isEmptyValue(filterType) ? 'IN' : filterType;
    if (filterValue !== undefined) ref.filterValue = filterValue;
    return ref;
  }

  function chartField(zoneId, index) {
    if (!_isNonBlankString(zoneId)) _errors.push('chartField() requires a non-empty zone ID.');
    if (!_isFiniteNumber(index) || index < 0 || Math.floor(index) !== index) {
      _errors.push('chartField() index must be a non-negative integer.');
    }
    return { __tarnvueChartFieldRef: true, zoneId: zoneId, index: index };
  }

  // A reference to a raw-text global parameter: [DYNAMIC_PARAMS.RAW_STR_<name>].
  var _RAW_STR_REFERENCE = /\[DYNAMIC_PARAMS\.RAW_STR_[^\]]+\]/;

  // Words that open an aggregate in a formula (SUM(...), COUNTD(...)): a
  // formula with none, that names no aggregated column, aggregates nothing.
  var _AGGREGATE_CALL = new RegExp('(^|[^A-Za-z0-9_])(SUM|AVG|AVERAGE|COUNT|COUNTD|COUNT_DISTINCT|DISTINCT_COUNT|' +
    'MIN|MAX|MEDIAN|MODE|STDEV|STDEVP|STDDEV|STDDEV_POP|STDDEV_SAMP|VAR|VARP|VARIANCE|VAR_POP|VAR_SAMP|' +
    'PERCENTILE|PERCENTILE_CONT|PERCENTILE_DISC|QUANTILE|FIRST|LAST|FIRST_VALUE|LAST_VALUE|GROUP_CONCAT|LISTAGG|' +
    'STRING_AGG|ARRAY_AGG|ATTR|CORR|COVAR|COVARP|ANY_VALUE|APPROX_COUNT_DISTINCT)\\s*\\(', 'i');

  // True when a column of a registered dataset has this name or alias and
  // aggregates (a virtual field such as SUM([利润])/SUM([销售额])).
  function _namesAggregatedColumn(name) {
    for (var i = 0; i < _datasetList.length; i++) {
      var fields = _datasetList[i].fields;
      if (!hasOwn(fields, name)) continue;
      var column = fields[name];
      if (column.isAggregated === true || column.calculationType === 'aggregation') return true;
    }
    return false;
  }

  function _formulaAggregates(formula) {
    if (_AGGREGATE_CALL.test(_formulaCode(formula))) return true;
    var names = formula.match(/\[[^\]]*\]/g) || [];
    for (var i = 0; i < names.length; i++) {
      if (_namesAggregatedColumn(names[i].substring(1, names[i].length - 1))) return true;
    }
    return false;
  }

  // A formula as a script writes it: in double quotes when it holds single
  // quotes and no double quote ("DATE_FORMAT([订单日期], 'yyyy-MM')").
  function _formulaLiteral(formula) {
    if (formula.indexOf("'") >= 0 && formula.indexOf('"') < 0 && !/[\\\n\r]/.test(formula)) {
      return '"' + formula + '"';
    }
    return _scriptLiteral(formula);
  }

  // The whole call of calcField with the options a script gave, `changes`
  // written over them (a FieldType value as the constant) and metaType left
  // out; an option that has no literal form is left out too.
  function _calcFieldCall(name, formula, options, changes) {
    var parts = [];
    var key;
    var written = _newMap();
    function option(k, value) {
      var text = k === 'fdType' && typeof value === 'string' && hasOwn(FieldType, value) ?
        'FieldType.' + value : _scriptLiteral(value);
      if (text !== null) parts.push((_IDENTIFIER_KEY.test(k) ? k : _scriptLiteral(k)) + ': ' + text);
      written[k] = true;
    }
    for (key in options) {
      if (!hasOwn(options, key) || key === 'metaType') continue;
      option(key, hasOwn(changes, key) ? changes[key] : options[key]);
    }
    for (key in changes) {
      if (hasOwn(changes, key) && !hasOwn(written, key)) option(key, changes[key]);
    }
    return 'calcField(' + _scriptLiteral(_text(name)) + ', ' + _formulaLiteral(formula) +
      (parts.length === 0 ? '' : ', {' + parts.join(', ') + '}') + ')';
  }

  // The calculated fields whose kind calcField told of, each with its fix:
  // placing one is not told of again.
  var _toldKindFields = [];

  // What calcField tells of a field's kind: a metaType option, which
  // changes nothing, with the call that makes the kind it asks for; and a
  // formula left to aggregate that aggregates nothing, with the calls of a
  // value of each row. True when what it told gives the call of a
  // dimension.
  function _warnCalcFieldKind(name, formula, options) {
    var calculationType = hasOwn(options, 'calculationType') ? options.calculationType : 'aggregation';
    var aggregatesNothing = calculationType === 'aggregation' && !_formulaAggregates(formula);
    var dimension = { calculationType: 'normal', fdType: 'STRING' };
    var head = 'calcField(' + _scriptLiteral(_text(name)) + ')';
    if (hasOwn(options, 'metaType')) {
      var wanted = typeof options.metaType === 'string' ? options.metaType.toUpperCase() : '';
      var fix;
      if (wanted.indexOf('DIM') === 0) {
        fix = _calcFieldCall(name, formula, options, dimension) + ' makes a dimension of each row';
      } else {
        var metric = {};
        if (hasOwn(options, 'fdType') && !(typeof options.fdType === 'string' && options.fdType in _NUMERIC_FIELD_TYPES)) {
          metric.fdType = 'DOUBLE';
        }
        if (aggregatesNothing) metric.calculationType = 'normal';
        fix = _calcFieldCall(name, formula, options, metric) + ' makes a metric';
      }
      _warnings.push(head + ' option metaType is ignored: a field is a dimension or a metric by its fdType ' +
        '(a number type, DOUBLE when none is given, makes a metric); give fdType instead: ' + fix + _atScriptLine() +
        '.');
      return wanted.indexOf('DIM') === 0;
    }
    if (aggregatesNothing) {
      _warnings.push(head + ' formula aggregates nothing but its calculationType is \'aggregation\'' +
        (hasOwn(options, 'calculationType') ? '' : ' (the default)') + ', so the server takes it for an aggregate; ' +
        'for a value of each row write ' + _calcFieldCall(name, formula, options, { calculationType: 'normal' }) +
        (hasOwn(options, 'fdType') ? '' : ' (a number, a metric) or ' +
          _calcFieldCall(name, formula, options, dimension) + ' (a dimension)') + _atScriptLine() + '.');
    }
    return aggregatesNothing;
  }

  function calcField(name, formula, opts) {
    if (_isEmptyValue(name)) _errors.push('calcField() requires a non-empty name as first argument.');
    if (!_isEmptyValue(formula) && typeof formula !== 'string') {
      // Options written where the formula belongs: told at the call, and the
      // field is a placeholder, told once, that holds nothing that could not
      // be read back.
      _errors.push("calcField('" + _text(name) + "') argument formula must be a text (the formula), got " +
        _valueTypeName(formula) + (_isPlainObjectValue(formula) ? '; the options go third: calcField(name, ' +
        'formula, options)' : '') + _atScriptLine() + '.');
      var placeholder = _missingField(name);
      _toldMissingFields[placeholder.fdId] = true;
      return placeholder;
    }
    if (_isEmptyValue(formula)) {
      _errors.push("calcField('" + _text(name) + "') requires a non-empty formula as second argument.");
    } else if (typeof formula === 'string' && _RAW_STR_REFERENCE.test(formula)) {
      _errors.push("calcField('" + _text(name) + "') cannot create a RAW_STR dynamic parameter reference.");
    }
    var options = _isPlainObjectValue(opts) ? opts : {};
    var told = typeof formula === 'string' && !_isEmptyValue(formula) && _warnCalcFieldKind(name, formula, options);
    var calc = { fdId: '', name: name, fdType: 'DOUBLE', formula: formula, calculationType: 'aggregation' };
    _copyOverrides(calc, opts, _NEVER_OVERRIDDEN);
    if (told) _toldKindFields.push(calc);
    return calc;
  }
