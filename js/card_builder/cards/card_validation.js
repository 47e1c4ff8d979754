// Card validation: the checks that build() of a chart card runs against the
// zone specifications (ZONE_SPECS), the field vocabularies and the rules of
// dynamic field groups, and the calendar-granularity check of the selector
// builders. Everything here only records messages.

  // Chart types that need one field across a set of zones instead of a
  // required metric.
  var REQUIRE_ONE_OF = _mapOf({
    PIVOT_TABLE: ['row', 'metric', 'column'],
    GROUPED_TABLE: ['row', 'metric', 'column'],
    SCROLL_TABLE: ['row', 'metric', 'column'],
    DATA_GRID: ['row', 'metric', 'column'],
    LAYER_TREE_TABLE: ['row', 'metric']
  });

  // Vocabularies, taken from the constant tables at load; every one is a
  // map without inherited keys, so that _inSet can use `in`.
  var _validFieldTypes = _valueSet(FieldType);
  _validFieldTypes.SUB_DATE = true;
  _validFieldTypes.TIMESTAMP = true;
  var _validAggrTypes = _valueSet(AggrType);
  var _validGranularities = _valueSet(Granularity);
  var _validCalculationTypes = _mapOf({ normal: true, aggregation: true, window: true });
  var _invalidFilterTypeBetween = FilterType.BETWEEN;
  var _validFilterTypes = _valueSet(FilterType);
  delete _validFilterTypes[_invalidFilterTypeBetween];
  var _validFilterLevels = _valueSet(FilterLevel);
  // Chart types whose cards may carry dynamic field groups.
  var _DYNAMIC_ZONE_CHART_TYPES = _mapOf({
    PIVOT_TABLE: true, DETAIL_TABLE: true, HEAT_MAP: true, GROUPED_TABLE: true, LAYER_TREE_TABLE: true,
    BASIC_COLUMN: true, GROUPED_COLUMN: true, GROUPED_COLUMN_WITH_LINE: true, BASIC_BAR: true, GROUPED_BAR: true,
    BASIC_LINE: true, MULTI_LINE: true, STACKED_AREA: true, PIE: true, SINGLE_VALUE: true
  });
  var _validCalendarGranularities = _mapOf({ YEAR: true, QUARTER: true, MONTH: true, WEEK: true, DAY: true });

  // `set` is a map without inherited keys (_newMap, _mapOf, _valueSet).
  function _inSet(set, value) {
    return (typeof value === 'string' || typeof value === 'number') && value in set;
  }

  function _calendarGranularityHelp() {
    return 'Use Granularity.YEAR, Granularity.QUARTER, Granularity.MONTH, Granularity.WEEK, or Granularity.DAY.';
  }

  // Calendar granularity of a selector: empty passes.
  function _validateCalendarGranularity(value, prefix) {
    if (_isEmptyValue(value) || (typeof value === 'string' && value in _validCalendarGranularities)) return;
    _errors.push(prefix + "Invalid calendar granularity '" + value + "'." +
      _nearestGranularityHint(value, Object.keys(_validCalendarGranularities)) + ' ' + _calendarGranularityHelp());
  }

  // " Did you mean Granularity.MONTH?" for a granularity near one of
  // `names` ('MONTHLY', 'month'); '' when none is near.
  function _nearestGranularityHint(value, names) {
    var nearest = _closestName(typeof value === 'string' ? value : '', names);
    return nearest === null ? '' : ' Did you mean Granularity.' + nearest + '?';
  }

  // ---- window clauses -------------------------------------------------------------------

  // The formula with its comments, quoted texts and bracketed field names
  // blanked out (line ends kept), so that only code remains.
  function _formulaCode(formula) {
    var text = String(formula);
    var out = '';
    var i = 0;
    var n = text.length;
    function blank(from, to) {
      for (var k = from; k < to; k++) out += text.charAt(k) === '\n' || text.charAt(k) === '\r' ? text.charAt(k) : ' ';
    }
    while (i < n) {
      var c = text.charAt(i);
      var end;
      if (c === '-' && text.charAt(i + 1) === '-') {
        end = i + 2;
        while (end < n && text.charAt(end) !== '\n' && text.charAt(end) !== '\r') end++;
      } else if (c === '/' && text.charAt(i + 1) === '*') {
        end = text.indexOf('*/', i + 2);
        end = end < 0 ? n : end + 2;
      } else if (c === '\'') {
        end = i + 1;
        while (end < n) {
          if (text.charAt(end) === '\'') {
            if (text.charAt(end + 1) === '\'') {
              end += 2;
              continue;
            }
            end++;
            break;
          }
          end++;
        }
      } else if (c === '"' || c === '`') {
        end = i + 1;
        while (end < n) {
          var d = text.charAt(end);
          if (d === '\\') {
            end += 2;
            continue;
          }
          end++;
          if (d === c) break;
        }
        if (end > n) end = n;
      } else if (c === '[') {
        end = text.indexOf(']', i + 1);
        end = end < 0 ? n : end + 1;
      } else {
        out += c;
        i++;
        continue;
      }
      blank(i, end);
      i = end;
    }
    return out;
  }

  // True when the formula's code calls a window: the word "over" (any
  // case) at a word start, then optional white space and "(".
  function _hasWindowClause(formula) {
    return /(^|[^A-Za-z0-9_])over\s*\(/i.test(_formulaCode(formula));
  }

  // ---- the checks ------------------------------------------------------------------------

  // The zone specification of a chart type, or null.
  function _zoneSpecOf(chartType) {
    return typeof chartType === 'string' && hasOwn(ZONE_SPECS, chartType) && _isArrayValue(ZONE_SPECS[chartType]) ?
      ZONE_SPECS[chartType] : null;
  }

  // The builder's dynamic field groups (an empty list when it has none).
  function _dynamicGroupsOf(builder) {
    return _isArrayValue(builder._dynamicZoneGroups) ? builder._dynamicZoneGroups : [];
  }

  // The number of fields a zone counts against its limit: each dynamic
  // field group of the zone counts its default selections (at least one),
  // every other field of the zone one.
  function _effectiveZoneCount(builder, zoneId) {
    var list = builder._zones[zoneId];
    if (!_isArrayValue(list)) return 0;
    var groups = _dynamicGroupsOf(builder);
    if (groups.length === 0) return list.length;
    var grouped = _newMap();
    var count = 0;
    var i;
    for (i = 0; i < groups.length; i++) {
      var group = groups[i];
      if (!_isObjectValue(group) || group.zoneId !== zoneId) continue;
      if (!_isEmptyValue(group.dzId)) grouped[group.dzId] = true;
      var defaults = _isArrayValue(group.defaultIndexes) ? group.defaultIndexes.length : 0;
      count += defaults > 0 ? defaults : 1;
    }
    for (i = 0; i < list.length; i++) {
      var field = list[i];
      if (!(_isObjectValue(field) && !_isEmptyValue(field.dzId) && field.dzId in grouped)) count++;
    }
    return count;
  }

  function _zoneIsEmpty(builder, zoneId) {
    return !hasOwn(builder._zones, zoneId) || _effectiveZoneCount(builder, zoneId) === 0;
  }

  function _validateIdentity(builder, prefix, hasSpec) {
    if (_isEmptyValue(builder._name)) _errors.push(prefix + 'Card name is empty');
    if (_isEmptyValue(builder._cardId)) {
      _errors.push(prefix + 'Missing .setId() — all cards must have an explicit ID. Run `tarnvue genid` to ' +
        'generate one.');
    }
    // A refused chart type has its error already.
    if (!hasSpec && !builder._chartTypeRefused) {
      _warnings.push(prefix + "No ZONE_SPECS for chart type '" + _text(builder._chartType) +
        "'; zone validation skipped. Card will still be generated.");
    }
    if (_isEmptyValue(builder._dsId)) {
      _errors.push(prefix + 'Missing dataset binding (call .bindDataset())');
    } else if (getDataset(builder._dsId) === null) {
      _errors.push(prefix + "Dataset '" + builder._dsId + "' not found in defineDataset() registry. " +
        'Did you load the schema file?' + _unknownDatasetHint(builder._dsId, function (written) {
          return '.bindDataset(' + written + ')';
        }));
    }
  }

  function _validateZones(builder, prefix, spec) {
    var chartType = _text(builder._chartType);
    var known = _newMap();
    var i;
    for (i = 0; i < spec.length; i++) {
      var zone = spec[i];
      known[zone.zoneId] = true;
      var count = _effectiveZoneCount(builder, zone.zoneId);
      if (zone.required && count === 0) {
        _errors.push(prefix + "Zone '" + zone.zoneId + "' requires at least 1 field for " + chartType);
      }
      if (zone.maxCount > 0 && count > zone.maxCount) {
        _errors.push(prefix + "Zone '" + zone.zoneId + "' allows max " + zone.maxCount + ' fields for ' +
          chartType + ', got ' + count);
      }
    }
    if (chartType in REQUIRE_ONE_OF) {
      var across = REQUIRE_ONE_OF[chartType];
      var anyField = false;
      for (i = 0; i < across.length; i++) {
        if (!_zoneIsEmpty(builder, across[i])) anyField = true;
      }
      if (!anyField) {
        _errors.push(prefix + chartType + ' requires at least 1 field across zones [' + across.join(', ') + ']');
      }
    }
    for (var zoneId in builder._zones) {
      if (hasOwn(builder._zones, zoneId) && !(zoneId in known) && !_zoneIsEmpty(builder, zoneId)) {
        _errors.push(prefix + "Zone '" + zoneId + "' is not supported for " + chartType);
      }
    }
  }

  // True when the card's dataset has a column with this name or alias.
  function _datasetHasFieldNamed(dsId, name) {
    var columns = _datasetColumns(dsId);
    if (columns === null) return false;
    for (var i = 0; i < columns.length; i++) {
      var column = columns[i];
      if (_isObjectValue(column) && (column.name === name || (!_isEmptyValue(column.alias) && column.alias === name))) {
        return true;
      }
    }
    return false;
  }

  function _validateDetailCalcField(prefix, field, zoneId, name) {
    var where = "Field '" + name + "' in zone '" + zoneId + "' ";
    if (field.calculationType === 'aggregation') {
      _errors.push(prefix + where + 'is an aggregation calcField in a detail table. DETAIL_TABLE/SCROLL_TABLE are ' +
        "row-level; use calcField(name, formula, { calculationType: 'normal' }) for row-level formulas, or move " +
        'aggregation to a non-detail chart using f(field, { aggrType: ... }) when a native AggrType exists, ' +
        'otherwise use an aggregation calcField in a non-detail chart or precompute it in ETL.');
    } else if (field.calculationType === 'window') {
      _errors.push(prefix + where + 'is a window calcField in a detail table. DETAIL_TABLE/SCROLL_TABLE only ' +
        "support row-level calcFields; use calcField(name, formula, { calculationType: 'normal' }) or move " +
        'window calculations to a non-detail chart.');
    }
    if (_hasWindowClause(field.formula)) {
      _errors.push(prefix + where + 'is a detail-table calcField but formula uses a window OVER(...) clause. ' +
        'DETAIL_TABLE/SCROLL_TABLE only support row-level calcFields; move window calculations to a non-detail ' +
        'chart or precompute them in ETL.');
    }
  }

  function _validateFilterField(prefix, field, name) {
    var filterType = _isEmptyValue(field.filterType) ? 'IN' : field.filterType;
    if (!_inSet(_validFilterTypes, filterType)) {
      _errors.push(prefix + "Filter field '" + name + "' has invalid filterType '" + _text(filterType) + "'." +
        (filterType === _invalidFilterTypeBetween ?
          ' FilterType.BETWEEN is not supported; use FilterType.BT with a two-value array.' :
          ' Use FilterType.XXX enum values.'));
    }
    if (!_isEmptyValue(field.filterLevel) && !_inSet(_validFilterLevels, field.filterLevel)) {
      _errors.push(prefix + "Filter field '" + name + "' has invalid filterLevel '" + _text(field.filterLevel) +
        "'. Use FilterLevel.XXX enum values.");
    }
    var count = _isArrayValue(field.filterValue) ? field.filterValue.length : 0;
    if (filterType === 'BT' && count !== 2) {
      _errors.push(prefix + "Filter field '" + name + "' with BT (between) requires exactly 2 values, got " + count);
    }
    if ((filterType === 'IN' || filterType === 'NI') && count === 0 && field[_FILTER_VALUE_ERROR_MARK] !== true) {
      _warnings.push(prefix + "Filter field '" + name + "' with " + filterType +
        ' has empty filterValue. Filter will have no effect.');
    }
  }

  function _duplicateKey(field, zoneId, isCalc) {
    var key = isCalc ?
      'calc|' + _text(field.name) + '|' + _text(field.formula) + '|' + _text(field.aggrType) :
      _text(field.fdId) + '|' + _text(field.alias) + '|' + _text(field.aggrType);
    if (zoneId === 'filters') key += '|' + _text(field.filterType) + '|' + _text(field.filterLevel);
    return key;
  }

  function _validateField(builder, prefix, zoneId, field, seen) {
    var detailLike = _isDetailLike(builder._chartType);
    // Each member read once and its emptiness (as _isEmptyValue has it)
    // tested in place: this runs for every field of every card.
    var fdId = field.fdId;
    var fieldName = field.name;
    var aggrType = field.aggrType;
    var sortType = field.sortType;
    var fdIdEmpty = fdId === undefined || fdId === null || fdId === '';
    var nameEmpty = fieldName === undefined || fieldName === null || fieldName === '';
    var aggrEmpty = aggrType === undefined || aggrType === null || aggrType === '';
    var sortEmpty = sortType === undefined || sortType === null || sortType === '';
    var isCalc = !_isEmptyValue(field.formula);
    var virtualDs = field.isVirtual === true && _isDatasetVirtualField(builder._dsId, fdId);
    var name = nameEmpty ? '' : String(fieldName);

    if (fdIdEmpty && !isCalc) {
      _errors.push(prefix + "Field in zone '" + zoneId + "' missing fdId");
    } else if (!fdIdEmpty && String(fdId).indexOf('MISSING_') === 0 && !hasOwn(_toldMissingFields, String(fdId))) {
      // Named as the script wrote it, never by the placeholder's ID.
      var wanted = nameEmpty ? String(fdId).substring('MISSING_'.length) : name;
      _errors.push(prefix + "Field '" + wanted + "' in zone '" + zoneId + "' was not found in dataset schema" +
        _fieldSuggestion(builder._dsId, wanted));
    }
    if (nameEmpty) {
      _errors.push(prefix + "Field '" + (fdIdEmpty ? '?' : fdId) + "' in zone '" + zoneId + "' missing name");
    }
    if (!_inSet(_validFieldTypes, field.fdType)) {
      _errors.push(prefix + "Field '" + name + "' has invalid fdType '" + _text(field.fdType) +
        "'. Use FieldType.XXX enum values.");
    }
    if (zoneId in _AGGREGATION_ZONES && !detailLike && aggrEmpty && field.calculationType !== 'aggregation') {
      _errors.push(prefix + "Field '" + name + "' in zone '" + zoneId +
        "' missing aggrType (required for aggregation zones)");
    }
    if (!aggrEmpty && !_inSet(_validAggrTypes, aggrType)) {
      _errors.push(prefix + "Field '" + name + "' has invalid aggrType '" + aggrType +
        "'. Use AggrType.XXX enum values.");
    }
    if (zoneId === 'sorting' && sortEmpty) {
      _warnings.push(prefix + "Field '" + name + "' in sorting zone missing sortType (ASC/DESC). Defaulting to " +
        'server default.');
    }
    if (!sortEmpty && sortType !== 'ASC' && sortType !== 'DESC') {
      _errors.push(prefix + "Field '" + name + "' has invalid sortType '" + sortType +
        "'. Use SortOrder.ASC or SortOrder.DESC.");
    }
    if (!_isEmptyValue(field.granularity)) {
      if (!_inSet(_validGranularities, field.granularity)) {
        // A date part is named by its date field: its own name is the
        // granularity's label, here the unknown granularity itself.
        var dateField = field.fdType === 'SUB_DATE' && !_isEmptyValue(field.parentFdName) ?
          String(field.parentFdName) : name;
        _errors.push(prefix + "Field '" + dateField + "' has invalid granularity '" + field.granularity + "'." +
          _nearestGranularityHint(field.granularity, Object.keys(_validGranularities)) +
          ' Use Granularity.XXX enum values.');
      }
      var fdType = field.fdType;
      if (field.granularity !== 'NONE' && !_isEmptyValue(fdType) && fdType !== 'DATE' && fdType !== 'SUB_DATE' &&
          fdType !== 'TIMESTAMP') {
        _warnings.push(prefix + "Field '" + name + "' has granularity but fdType is '" + fdType +
          "' (expected DATE/TIMESTAMP). Granularity is typically used with DATE/TIMESTAMP fields.");
      }
    }
    if (!_isEmptyValue(field.calculationType) && !_inSet(_validCalculationTypes, field.calculationType)) {
      _errors.push(prefix + "Field '" + name + "' has invalid calculationType '" + field.calculationType +
        "'. Use 'normal', 'aggregation', or 'window'.");
    }
    if (isCalc && nameEmpty && !virtualDs) {
      _errors.push(prefix + 'Calculated field missing name. Use calcField(name, formula) to create.');
    }
    if (detailLike && isCalc && !(virtualDs && field.calculationType === 'normal')) {
      _validateDetailCalcField(prefix, field, zoneId, name);
    }
    if (isCalc && !virtualDs && !nameEmpty && !_isEmptyValue(builder._dsId) &&
        _datasetHasFieldNamed(builder._dsId, fieldName)) {
      _warnings.push(prefix + "calcField name '" + name + "' conflicts with dataset physical field '" + name +
        "'. BI will use the dataset field by default. Use a different name (e.g. '" + name +
        "_calc') or set an alias to avoid ambiguity.");
    }
    if (zoneId === 'filters') _validateFilterField(prefix, field, name);
    _validateAdvancedCalc(builder, prefix, zoneId, field);

    var key = _duplicateKey(field, zoneId, isCalc);
    if (key in seen) {
      _warnings.push(prefix + "Duplicate field '" + name + "' " +
        (isCalc ? '(calcField)' : '(fdId=' + _text(field.fdId) + ')') + " in zone '" + zoneId + "'");
    }
    seen[key] = true;
  }

  // The rules of dynamic field groups; `prefix` names the owner. A metric
  // chart builder tells through _freeDrillEnabled whether free drill is on.
  function _validateDynamicFieldGroups(builder, prefix) {
    var groups = _dynamicGroupsOf(builder);
    if (groups.length === 0) return;
    var chartType = builder._chartType;
    var i, group;
    if (typeof chartType !== 'string' || !(chartType in _DYNAMIC_ZONE_CHART_TYPES)) {
      _errors.push(prefix + 'Dynamic fields are not supported for chart type ' + _text(chartType) + '.');
    }
    if (chartType === 'DETAIL_TABLE') {
      for (i = 0; i < groups.length; i++) {
        if (_isObjectValue(groups[i]) && _text(groups[i].metaType).toUpperCase() === 'DIM') {
          _errors.push(prefix + 'DETAIL_TABLE supports dynamic metrics only, not dynamic dimensions.');
        }
      }
    }
    if (typeof builder._freeDrillEnabled === 'function' && builder._freeDrillEnabled()) {
      _errors.push(prefix + 'Dynamic fields cannot be used together with free drill.');
    }
    var seen = _newMap();
    for (i = 0; i < groups.length; i++) {
      group = _isObjectValue(groups[i]) ? groups[i] : {};
      var name = _text(group.name);
      var dzId = group.dzId;
      if (_isEmptyValue(dzId)) {
        _errors.push(prefix + "Dynamic field group '" + name + "' has empty dzId.");
      } else {
        if (hasOwn(seen, dzId)) _errors.push(prefix + "Dynamic field dzId '" + dzId + "' is used by multiple groups.");
        seen[dzId] = true;
      }
      var groupType = _text(group.metaType).toUpperCase();
      var list = _isEmptyValue(group.zoneId) ? null : builder._zones[group.zoneId];
      var found = 0;
      for (var j = 0; _isArrayValue(list) && j < list.length; j++) {
        var field = list[j];
        if (!_isObjectValue(field) || _isEmptyValue(dzId) || field.dzId !== dzId) continue;
        found++;
        var fieldName = _isEmptyValue(field.name) ? '?' : String(field.name);
        var fieldType = _text(field.metaType).toUpperCase();
        if (groupType === 'DIM' && fieldType !== 'DIM') {
          _errors.push(prefix + "Dynamic dimension group '" + name + "' contains non-DIM field '" + fieldName + "'.");
        }
        if (groupType === 'METRIC' && fieldType !== 'METRIC') {
          _errors.push(prefix + "Dynamic metric group '" + name + "' contains non-METRIC field '" + fieldName + "'.");
        }
        if (field.isDrill) {
          _errors.push(prefix + "Dynamic field group '" + name + "' cannot contain drill field '" + fieldName + "'.");
        }
      }
      if (found === 0) {
        _errors.push(prefix + "Dynamic field group '" + name + "' has no candidate fields in zone '" +
          _text(group.zoneId) + "'.");
      }
    }
  }

  // Runs every check of a chart card built by `builder`.
  function _validateCard(builder) {
    var prefix = _cardPrefix(builder);
    var spec = _zoneSpecOf(builder._chartType);
    _validateIdentity(builder, prefix, spec !== null);
    if (spec !== null) _validateZones(builder, prefix, spec);

    var total = 0;
    for (var zoneId in builder._zones) {
      var list = builder._zones[zoneId];
      if (!hasOwn(builder._zones, zoneId) || !_isArrayValue(list)) continue;
      var seen = _newMap();
      for (var i = 0; i < list.length; i++) {
        total++;
        _validateField(builder, prefix, zoneId, _isObjectValue(list[i]) ? list[i] : {}, seen);
      }
    }
    if (total === 0) _errors.push(prefix + 'No fields added to any zone. Card will have no data.');
    _validateDynamicFieldGroups(builder, prefix);
  }
