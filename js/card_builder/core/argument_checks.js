// Argument checks of every call a script makes into the framework: each
// published function and each method of every builder prototype is wrapped
// here, once, when the framework loads, so that no method (a new one
// included) is left out.
//
// A misspelt constant (FilterType.GREATER_THEN, Granularity.MONTHS) reads
// as undefined, and the framework takes undefined as "not given": the call
// goes on with its default and the card comes out different from what the
// script meant. So an argument that was passed and is undefined gets a
// warning naming the method, the argument and what is used instead; an
// option object gets the same for a known key holding undefined and for a
// key the method does not know (a typo such as {granularty: ...}). Neither
// changes what the call does.
//
// Grid coordinates, widths and row heights are refused at the call: a
// place method given a coordinate that is not a whole number, a row given a
// height that is neither absent nor a whole number, or a row item whose
// width is neither, records nothing and says which argument was wrong, at
// which line, and the call to write, instead of leaving a layout item that
// only fails when the page is read back. So are the few arguments of a type
// (a text, a count, a number) whose wrong value would only fail there, or
// reach the page as it is.
//
// A script's .build() call also notes what it built, so that a card built
// and never registered can be told of once the last script has run.
//
// The builders below are wrapped with their own message prefixes; any other
// object with methods of its own prototype that a checked call hands to a
// script (as its value, or as the argument of a callback) has its
// prototype wrapped the moment it is first seen, so a new builder is
// checked as well.
//
// Only calls from scripts are checked: a framework method that calls
// another (a page builds its tabs) is not, but a script function it calls
// back (the panel callback of addPanel) is script again. The framework's
// frequent calls of its own take underscore methods (addRow calls
// _addToZone), which are never wrapped, so they do not pay for a wrapper.

  // Keys a field object may carry: those of a field reference, a metric
  // value and a zone field as the tool reads it. f(), field(), filterField(),
  // calcField() and metric() copy their option keys onto the field.
  var _FIELD_OPTION_KEYS = _mapOf({
    fdId: true, name: true, fdType: true, metaType: true, alias: true, layerTreeId: true, formula: true,
    calculationType: true, isAggregated: true, isVirtual: true, parentFdName: true, baseFdId: true, aggrType: true,
    key: true, advCalc: true, advancedCalc: true, customSort: true, ordering: true, fieldFormat: true, plotOn: true,
    hasSubTotal: true, subtotalSetting: true, format: true, sortType: true, numberFormat: true, dzId: true,
    granularity: true, filterType: true, filterValue: true, filterLevel: true, subZoneId: true, dsId: true, id: true,
    publicDimensionId: true, consolidation: true, alignedDimension: true, fdName: true, metricSubType: true,
    formulaField: true, baseFdType: true, timeFormat: true, refKey: true, annotation: true, advFilter: true,
    advFilterContent: true, nameTranslated: true, filter: true, fieldFilterSettings: true, miniChart: true,
    associateFieldSorting: true, isHidden: true, isDrill: true, isStatic: true, shared: true, required: true,
    compareColumn: true, isPinYinOrder: true, calculateAuxiliary: true
  });

  // What a field takes when one of its keys is undefined.
  var _FIELD_KEY_FALLBACKS = {
    granularity: 'no granularity (a date field stays by day)',
    aggrType: "the zone's default aggregation (SUM for a number, CNT otherwise)",
    filterType: 'the filter type IN',
    filterLevel: 'the filter level DETAIL',
    sortType: "the server's default sort order",
    numberFormat: 'the default number format',
    fdType: 'the field type STRING',
    calculationType: 'the calculation type aggregation'
  };

  // The shape a field option must have, where a value of another would
  // reach the card as it is and only fail when the card is read back (a
  // list where a text goes) or be taken for nothing: the constant table
  // whose member goes there, 'text', 'boolean', or 'calc' (an advanced
  // calculation). A text that is no member of its table is told by the
  // card, with the nearest members.
  var _FIELD_OPTION_SHAPES = _mapOf({
    granularity: 'Granularity', aggrType: 'AggrType', sortType: 'SortOrder', filterType: 'FilterType',
    filterLevel: 'FilterLevel', fdType: 'FieldType', advCalc: 'calc', advancedCalc: 'calc', id: 'text',
    key: 'text', fdId: 'text', dsId: 'text', publicDimensionId: 'text', name: 'text', metaType: 'text',
    alias: 'text', ordering: 'text', format: 'text', parentFdName: 'text', formula: 'text', formulaField: 'text',
    calculationType: 'text', advFilter: 'text', advFilterContent: 'text', baseFdType: 'text', timeFormat: 'text',
    subZoneId: 'text', dzId: 'text', refKey: 'text', annotation: 'text', nameTranslated: 'text',
    isAggregated: 'boolean', isHidden: 'boolean', isDrill: 'boolean', isStatic: 'boolean', shared: 'boolean',
    hasSubTotal: 'boolean'
  });

  var _FIELD_OPTIONS = { keys: _FIELD_OPTION_KEYS, fallbacks: _FIELD_KEY_FALLBACKS, shapes: _FIELD_OPTION_SHAPES };

  // The calls described by name: their parameters in order, each {name,
  // instead} (`instead` says what the call uses when the value is missing;
  // `quiet` marks one whose method reports an undefined value itself, `grid`
  // a grid coordinate, `height` a row height that may be absent, `rowSpecs`
  // the items of a row, each of whose widths may be absent), the position
  // of an option object with its known keys, `shown`, the positions of
  // arguments that name the call's
  // subject in messages (f('区域')), and `refusedHint`, what a call refused
  // for a grid argument adds to its message, given the call's arguments. A
  // call not described here is checked all the same, its arguments named by
  // position.
  var _FIELD_NAME = { name: 'fieldName', instead: 'no field (a placeholder that the card reports)', shape: 'name' };
  var _GLOBAL_CALLS = {
    f: { params: [_FIELD_NAME, { name: 'overrides' }], options: 1, optionKeys: _FIELD_OPTIONS, shown: [0] },
    field: {
      params: [{ name: 'dsId', instead: 'no dataset' }, _FIELD_NAME, { name: 'overrides' }],
      options: 2, optionKeys: _FIELD_OPTIONS, shown: [0, 1]
    },
    filterField: {
      params: [{ name: 'dsId', instead: 'no dataset' }, _FIELD_NAME,
        { name: 'filterType', instead: 'the filter type IN', shape: 'FilterType' },
        { name: 'filterValue', instead: 'no filter values (the filter has no effect)' }, { name: 'opts' }],
      options: 4, optionKeys: _FIELD_OPTIONS, shown: [0, 1]
    },
    calcField: {
      params: [{ name: 'name', quiet: true }, { name: 'formula', quiet: true }, { name: 'opts' }],
      options: 2, optionKeys: _FIELD_OPTIONS, shown: [0]
    },
    metric: {
      params: [{ name: 'metricIdOrName', instead: 'no metric (a placeholder)' }, { name: 'overrides' }],
      options: 1, optionKeys: _FIELD_OPTIONS, shown: [0]
    },
    createCard: {
      params: [{ name: 'chartType', quiet: true, shape: 'ChartType' }, { name: 'name', instead: 'an empty name', shape: 'name' }]
    },
    createTextCardWithData: {
      params: [{ name: 'config', quiet: true }], options: 0,
      optionKeys: {
        keys: _mapOf({ textCardId: true, textCardName: true, textCardDescription: true, markdown: true, metrics: true,
          dsId: true }),
        fallbacks: { dsId: 'the first dataset (DS)' }
      }
    },
    registerDrillPath: {
      params: [{ name: 'parentCardIndex', quiet: true }, { name: 'drillCards', quiet: true }, { name: 'config' }],
      options: 2,
      optionKeys: {
        keys: _mapOf({ position: true, drillWithPageFilters: true }),
        fallbacks: { position: 'DrillPathPosition.BOTTOM', drillWithPageFilters: 'false' }
      }
    },
    createMetricChart: {
      params: [{ name: 'chartType', instead: 'no chart type', shape: 'name' }, { name: 'name', instead: 'an empty name', shape: 'name' }]
    }
  };

  var _FILTER_TYPE_PARAM = {
    name: 'filterType', instead: "the field's own filter type (IN when it has none)", shape: 'FilterType'
  };
  var _FILTER_VALUE_PARAM = { name: 'filterValue', instead: "the field's own filter values (none when it has none)" };
  var _HEIGHT_PARAM = { name: 'height', instead: 'the default height', height: true };
  var _GRID_PARAMS = [{ name: 'x', grid: true }, { name: 'y', grid: true }, { name: 'w', grid: true },
    { name: 'h', grid: true }];

  // Methods of the card builders (chart cards and metric charts) described
  // by name.
  // A field a zone takes: the keys of a field object written by hand are
  // checked as the options of f() are.
  var _FIELD_ARG = { name: 'f', shape: 'field' };
  var _ZONE_CALL = { params: [_FIELD_ARG] };
  var _CARD_METHODS = {
    addToZone: { params: [{ name: 'zoneId' }, _FIELD_ARG] },
    addRow: _ZONE_CALL, addColumn: _ZONE_CALL, addMetric: _ZONE_CALL, addMetricAdditional: _ZONE_CALL,
    addColorBy: _ZONE_CALL, addTooltip: _ZONE_CALL, addSort: _ZONE_CALL, addSplit: _ZONE_CALL, addSize: _ZONE_CALL,
    addTarget: _ZONE_CALL, addCompare: _ZONE_CALL, addLocation: _ZONE_CALL,
    addFilter: {
      params: [{ name: 'f', instead: 'an empty field', shape: 'field' }, _FILTER_TYPE_PARAM, _FILTER_VALUE_PARAM]
    },
    setDynamicParameterDefaultValue: {
      params: [{ name: 'parameter', quiet: true }, { name: 'value', instead: 'an empty default value' },
        { name: 'options' }],
      options: 2, optionKeys: { keys: _mapOf({ inheritParent: true }), fallbacks: { inheritParent: 'false' } }
    },
    linkTo: {
      params: [{ name: 'target', quiet: true }, { name: 'config', quiet: true }],
      options: 1, optionKeys: { keys: _mapOf({ fields: true }), fallbacks: {} }
    }
  };

  // The grid methods of the page and of its layout holders: coordinates
  // first (after the item), heights optional.
  function _placeCall(item) {
    return { params: [{ name: item, instead: 'no item' }].concat(_GRID_PARAMS) };
  }
  function _cardParam(name) {
    return { name: name, instead: 'no card' };
  }
  var _LAYOUT_METHODS = {
    addHalfWidthCards: { params: [_cardParam('cardIndex1'), _cardParam('cardIndex2'), _HEIGHT_PARAM] },
    addThirdWidthCards: { params: [_cardParam('ci1'), _cardParam('ci2'), _cardParam('ci3'), _HEIGHT_PARAM] },
    addQuarterWidthCards: {
      params: [_cardParam('ci1'), _cardParam('ci2'), _cardParam('ci3'), _cardParam('ci4'), _HEIGHT_PARAM]
    },
    placeCard: _placeCall('cardIndex'),
    placeTab: _placeCall('tab'),
    placeAreaTitle: _placeCall('areaTitle'),
    placeCardGroup: _placeCall('cardGroup'),
    placeSelectorGroup: _placeCall('selectorGroup'),
    moveFilterSelectorToCanvas: _placeCall('selectorId'),
    moveFilterSelectorGroupToCanvas: _placeCall('selectorGroup'),
    moveSelectorGroupToCanvas: _placeCall('selectorGroup'),
    addRow: { params: [{ name: 'specs', quiet: true, rowSpecs: true }, _HEIGHT_PARAM], refusedHint: _rowListHint },
    addFullWidthCard: { params: [_cardParam('cardIndex'), _HEIGHT_PARAM] },
    addTab: { params: [{ name: 'tab', quiet: true }, _HEIGHT_PARAM] },
    addAreaTitle: { params: [{ name: 'areaTitle', quiet: true }, _HEIGHT_PARAM] },
    addCardGroup: { params: [{ name: 'cardGroup', quiet: true }, _HEIGHT_PARAM] },
    addSelectorGroup: { params: [{ name: 'selectorGroup', quiet: true }, _HEIGHT_PARAM] }
  };

  // Methods of every builder described by name, where its own table does
  // not describe them: a value of the wrong type here would only fail when
  // the result is read back, naming no script.
  // (IDs and names given as numbers are kept as their text, so only these.)
  var _COMMON_METHODS = {
    setTemplate: { params: [{ name: 'path', type: 'text' }] },
    setTemplateVersion: { params: [{ name: 'version', type: 'count' }] },
    // setLimit tells a count that is not one itself, undefined included.
    setLimit: { params: [{ name: 'count', quiet: true }] },
    // A margin given as text would reach the page as that text.
    setCardMargin: { params: [{ name: 'margin', type: 'number' }] },
    // A list or an object where an ID, a dataset or a constant's value goes
    // would only fail when the result is read back, or be told as the text
    // it makes ('MONTH' for [Granularity.MONTH]) with no word of the list.
    setId: { params: [{ name: 'id', shape: 'name' }] },
    bindDataset: { params: [{ name: 'dsId', shape: 'dataset' }] },
    setGranularity: { params: [{ name: 'granularity', shape: 'Granularity' }] },
    setFilterType: { params: [{ name: 'type', shape: 'FilterType' }] },
    setFilterLevel: { params: [{ name: 'level', shape: 'FilterLevel' }] },
    setSelectorType: { params: [{ name: 'type', shape: 'SelectorType' }] }
  };

  // Methods of a report's sheet: each argument the tool reads as a text, a
  // number or an object, which a value of another type would only fail
  // when the registered workbook is read back, naming neither the method
  // nor the script.
  var _CELL = { name: 'cell', type: 'text' };
  var _STYLE = { name: 'style', type: 'object' };
  var _OPTIONS = { name: 'options', type: 'object' };
  var _ROW = { name: 'row', type: 'row' };
  var _COLUMN = { name: 'column', type: 'column' };
  var _RANGE = { name: 'range', type: 'text' };
  var _ROWS_AND_COUNT = { params: [{ name: 'startRow', type: 'row' }, { name: 'count', type: 'count' }] };
  var _COLUMNS_AND_COUNT = { params: [{ name: 'startColumn' }, { name: 'count', type: 'count' }] };
  var _SHEET_METHODS = {
    setValue: { params: [_CELL, { name: 'value' }, _STYLE, _OPTIONS] },
    setRow: { params: [{ name: 'startCell', type: 'text' }, { name: 'values' }, _STYLE, _OPTIONS] },
    setColumn: { params: [{ name: 'startCell', type: 'text' }, { name: 'values' }, _STYLE, _OPTIONS] },
    setFormula: { params: [_CELL, { name: 'formula', type: 'text' }, _STYLE, _OPTIONS] },
    setDynamicFormula: { params: [_CELL, { name: 'formula', type: 'text' }, _OPTIONS, _STYLE] },
    setContextText: { params: [_CELL, { name: 'value' }, _OPTIONS, _STYLE] },
    merge: { params: [_RANGE] },
    unmerge: { params: [_RANGE] },
    setColumnWidth: { params: [_COLUMN, { name: 'width', type: 'size' }] },
    setRowHeight: { params: [_ROW, { name: 'height', type: 'size' }] },
    setRowHidden: { params: [_ROW] },
    setColumnHidden: { params: [_COLUMN] },
    setRowStyle: { params: [_ROW, _STYLE] },
    setColumnStyle: { params: [_COLUMN, _STYLE] },
    setSheetDefaults: { params: [_OPTIONS] },
    setHyperlink: { params: [_CELL, { name: 'url', type: 'text' }, _OPTIONS] },
    setFreeze: { params: [{ name: 'rows', type: 'count' }, { name: 'cols', type: 'count' }, _OPTIONS] },
    setImage: { params: [_CELL, { name: 'path', type: 'text' }, _OPTIONS] },
    setPrintTitleRows: { params: [{ name: 'from', type: 'row' }, { name: 'to', type: 'row' }] },
    setHeaderFooter: { params: [_OPTIONS] },
    clearCell: { params: [_CELL] },
    insertRows: _ROWS_AND_COUNT,
    removeRows: _ROWS_AND_COUNT,
    insertCols: _COLUMNS_AND_COUNT,
    removeCols: _COLUMNS_AND_COUNT,
    setCellStyle: { params: [{ name: 'target', type: 'text' }, _STYLE] }
  };

  // What a typed argument must be, as messages say it.
  var _TYPE_TEXTS = {
    text: 'a text', count: 'a whole number (0 or more)', number: 'a number (of pixels)', size: 'a number',
    row: 'a whole row number (1 or more)', column: "a column's letters (or a range of them, 'A:C')",
    object: 'an object'
  };

  // Whether `value` is of the argument type `type` (a key of _TYPE_TEXTS).
  function _fitsType(value, type) {
    if (type === 'text' || type === 'column') return typeof value === 'string';
    if (type === 'number' || type === 'size') return _isFiniteNumber(value);
    if (type === 'object') return _isPlainObjectValue(value);
    return typeof value === 'number' && value >= (type === 'row' ? 1 : 0) && value % 1 === 0;
  }

  // 'C' for column 3; null for what is no column number.
  function _columnLetters(value) {
    var n = _numberFor(value, false, 1);
    if (n === null || n % 1 !== 0) return null;
    var letters = '';
    for (; n > 0; n = Math.floor((n - 1) / 26)) letters = String.fromCharCode(65 + (n - 1) % 26) + letters;
    return letters;
  }

  // The number a refused number stands for: a finite number, or a text that
  // holds one (' 8 '); rounded when `whole`. Null for anything else, and for
  // what rounds below `min`.
  function _numberFor(value, whole, min) {
    var n = typeof value === 'string' && _trim(value) !== '' ? Number(value) : value;
    if (!_isFiniteNumber(n)) return null;
    if (whole) n = Math.round(n);
    return min !== null && n < min ? null : n;
  }

  // The fix of a refused argument of `param`: {value} to write, {drop} for
  // one that may be left out, or null when there is none to offer.
  function _argumentFix(param, value) {
    if (param.type === 'column') {
      var letters = _columnLetters(value);
      return letters === null ? null : { value: letters };
    }
    var fix = param.type === 'text' || param.type === 'object' ? null :
      _numberFor(value, param.type !== 'number' && param.type !== 'size',
        param.type === 'count' ? 0 : param.type === 'row' ? 1 : null);
    if (fix !== null) return { value: fix };
    return param.height ? { drop: true } : null;
  }

  // A row's items with each width that is no whole number put right: the
  // number it stands for, or left out. The script's own objects are not
  // changed.
  function _fixedRowSpecs(specs) {
    var out = [];
    for (var i = 0; i < specs.length; i++) {
      var spec = specs[i];
      if (!_isRefusedRowSpec(spec)) {
        out.push(spec);
        continue;
      }
      var copy = {};
      for (var key in spec) {
        if (hasOwn(spec, key)) copy[key] = spec[key];
      }
      var w = _numberFor(spec.w, true, null);
      if (w === null) {
        delete copy.w;
      } else {
        copy.w = w;
      }
      out.push(copy);
    }
    return out;
  }

  // A row item written as an object whose width is given and is not a whole
  // number.
  function _isRefusedRowSpec(spec) {
    return _isPlainObjectValue(spec) && spec.w !== undefined && spec.w !== null && !_isIntegerValue(spec.w);
  }

  // True when a row's items hold no width to refuse (anything but a list is
  // told by the row itself).
  function _rowWidthsWhole(specs) {
    if (!_isArrayValue(specs)) return true;
    for (var i = 0; i < specs.length; i++) {
      if (_isRefusedRowSpec(specs[i])) return false;
    }
    return true;
  }

  // ": write placeCard(0, 0, 2, 6, 4)": the call `method` with its refused
  // arguments put right (`fixes` by position, each as _argumentFix gives
  // it, a row's items fixed whole), as the script would write it; ": give
  // it as 8" when an argument has no written form (a builder) and the one
  // refused, `refusedAt`, has a value to offer; '' when there is none.
  function _callToWrite(method, args, fixes, refusedAt) {
    var written = [];
    var count = args.length;
    while (count > 0 && (args[count - 1] === undefined || fixes[count - 1] && fixes[count - 1].drop)) count--;
    for (var i = 0; i < count; i++) {
      var fix = fixes[i];
      if (fix === null) return '';
      var value = fix === undefined ? args[i] : fix.rows ? fix.rows : fix.drop ? undefined : fix.value;
      var text = _scriptLiteral(value);
      if (text === null) {
        var own = fixes[refusedAt];
        return own && hasOwn(own, 'value') ? ': give it as ' + String(own.value) : '';
      }
      written.push(text);
    }
    return ': write ' + method + '(' + written.join(', ') + ')';
  }

  function _kindPrefix(kind) {
    return function (builder) {
      return '[' + kind + ':' + _shownName(builder._name) + '] ';
    };
  }

  function _ownerPrefix(builder) {
    return builder._owner() + ' ';
  }

  // Every builder prototype: how its messages begin, and the methods
  // described by name.
  // `kind` names the builder in a message about a method it lacks, by the
  // call that makes it.
  var _CHECKED_BUILDERS = [
    { proto: CardBuilder.prototype, prefix: _cardPrefix, methods: _CARD_METHODS, kind: 'createCard()' },
    { proto: MetricChartBuilder.prototype, prefix: _metricChartPrefix, methods: _CARD_METHODS,
      kind: 'createMetricChart()' },
    { proto: AttachedCardBuilder.prototype, prefix: _attachedPrefix, methods: {}, kind: 'attachCard()' },
    { proto: TextCardBuilder.prototype, prefix: _kindPrefix('text'), methods: {}, kind: 'createTextCard()' },
    { proto: ImageCardBuilder.prototype, prefix: _kindPrefix('image'), methods: {}, kind: 'createImageCard()' },
    { proto: CustomChartBuilder.prototype, prefix: _customChartPrefix, methods: {}, kind: 'createCustomChart()' },
    { proto: DuPontChartBuilder.prototype, prefix: _duPontPrefix, methods: {}, kind: 'createDuPontChart()' },
    { proto: MetricGroupBuilder.prototype, prefix: _kindPrefix('metricGroup'), methods: {},
      kind: 'createMetricGroup()' },
    { proto: MainViceGroupBuilder.prototype, prefix: _kindPrefix('mainViceGroup'), methods: {},
      kind: 'createMainViceGroup()' },
    { proto: SelectorBuilder.prototype, prefix: _selectorOwnerPrefix, methods: {}, kind: 'selector' },
    { proto: ComplexReportProBuilder.prototype, prefix: _kindPrefix('complexReportPro'), methods: {},
      kind: 'createComplexReportPro()' },
    { proto: ReportWorkbookBuilder.prototype, prefix: _kindPrefix('workbook'), methods: {},
      kind: 'createReportWorkbook()' },
    { proto: ReportSheetBuilder.prototype, prefix: _kindPrefix('sheet'), methods: _SHEET_METHODS,
      kind: 'workbook sheet' },
    { proto: ReportBlockBuilder.prototype, prefix: _kindPrefix('block'), methods: {}, kind: 'sheet block' },
    { proto: PageBuilder.prototype, prefix: _ownerPrefix, methods: _LAYOUT_METHODS, kind: 'createPage()' },
    { proto: AreaTitleBuilder.prototype, prefix: _ownerPrefix, methods: {}, kind: 'createAreaTitle()' },
    { proto: TabBuilder.prototype, prefix: _ownerPrefix, methods: {}, kind: 'createTab()' },
    { proto: PanelBuilder.prototype, prefix: _ownerPrefix, methods: _LAYOUT_METHODS, kind: 'tab panel' },
    { proto: CardGroupBuilder.prototype, prefix: _ownerPrefix, methods: _LAYOUT_METHODS,
      kind: 'createCardGroup()' },
    { proto: SelectorGroupBuilder.prototype, prefix: _ownerPrefix, methods: _LAYOUT_METHODS,
      kind: 'createSelectorGroup()' }
  ];

  // What every wrapper reads while it runs, kept in one object that each
  // wrapper reaches through its own call record: the interpreter reads a
  // property far faster than it looks a name up through the framework's
  // scope. `depth` is 0 while a script runs (a script callback included)
  // and 1 while a checked call runs the framework's code, whose own calls of
  // checked functions then pass straight on: only a script's calls are
  // checked.
  var _checks = {
    depth: 0,
    // The arguments a checked call goes on with instead of its own, set by
    // _checkArguments (null when they are its own).
    goesOnWith: null,
    constantMisses: _constantMisses,
    getPrototypeOf: Object.getPrototypeOf,
    objectProto: Object.prototype,
    arrayProto: Array.prototype
  };

  var _UNDEFINED_HINT = ' is undefined (a constant or variable that does not exist?)';

  // The end of an undefined-value warning: what the call uses instead.
  function _usedInstead(fallback) {
    return fallback === null ? '; it counts as not given.' : '; using ' + fallback + ' instead.';
  }

  function _quotedArgument(value) {
    if (typeof value === 'string') return "'" + value + "'";
    var written = _isArrayValue(value) ? _scriptLiteral(value) : null;
    return written === null ? _text(value) : written;
  }

  // "string '6'", "number 2.5", "object": what a refused argument was.
  function _refusedValueText(value) {
    var kind = _valueTypeName(value);
    return kind === 'string' || kind === 'number' || kind === 'boolean' ? kind + ' ' + _quotedArgument(value) : kind;
  }

  // The constant tables that option and argument shapes name.
  var _SHAPE_TABLES = {
    Granularity: Granularity, AggrType: AggrType, SortOrder: SortOrder, FilterType: FilterType,
    FilterLevel: FilterLevel, FieldType: FieldType, ChartType: ChartType, SelectorType: SelectorType
  };

  // Whether `value` has the shape `shape` (of _FIELD_OPTION_SHAPES); an
  // absent value has every shape.
  function _fitsShape(value, shape) {
    if (value === undefined || value === null) return true;
    if (shape === 'field') {
      if (typeof value !== 'object' || _isArrayValue(value)) return true;
      for (var key in value) {
        if (key in _FIELD_OPTION_SHAPES && !_fitsShape(value[key], _FIELD_OPTION_SHAPES[key])) return false;
      }
      return true;
    }
    if (shape === 'boolean') return typeof value === 'boolean';
    if (shape === 'calc') return _isPlainObjectValue(value);
    // A name or an ID may be written as a number: it is kept as its text.
    if (shape === 'name') return typeof value === 'string' || _isFiniteNumber(value);
    return typeof value === 'string';
  }

  // The shapes of arguments that a builder keeps as given and the host
  // reads back as a text.
  var _KEPT_AS_TEXT = { name: true, dataset: true, ChartType: true };

  // What a value of `shape` is, as messages say it.
  function _shapeText(shape) {
    if (shape === 'text' || shape === 'name') return 'a text';
    if (shape === 'dataset') return 'a dataset ID (DS, DS1, ... as schema.js binds them)';
    if (shape === 'boolean') return 'true or false';
    if (shape === 'calc') return 'a calculation (' + _ADV_CALC_CALLS + ')';
    var members = hasOwn(_SHAPE_TABLES, shape) ? Object.keys(_SHAPE_TABLES[shape]) : [];
    return 'one ' + shape + ' value (' + shape + '.' + (members.length > 0 && members.length <= 12 ?
      members.join(', ') : 'XXX') + ')';
  }

  // The value a refused value of `shape` stands for, as {value, text} (the
  // value the call goes on with and how a script writes it), or null when
  // there is none: the one member of a list, the text of a number, true
  // or false written as a text, the calculation a text names.
  function _shapeFix(value, shape) {
    if (shape === 'calc') {
      var call = typeof value === 'string' ? _calcCallOfText(value) : null;
      return call === null ? null : { value: undefined, text: call };
    }
    var fixed;
    var only = _isArrayValue(value) || hasOwn(_SHAPE_TABLES, shape) ? _onlyMember(value) : undefined;
    if (only !== undefined && only !== null && _fitsShape(only, shape) &&
        (!hasOwn(_SHAPE_TABLES, shape) || _shapeLiteral(only, shape) !== _scriptLiteral(only))) {
      fixed = only;
    } else if (shape === 'text' && _isFiniteNumber(value)) {
      fixed = String(value);
    } else if (shape === 'boolean' && (value === 'true' || value === 'false')) {
      fixed = value === 'true';
    } else {
      return null;
    }
    return { value: fixed, text: _shapeLiteral(fixed, shape) };
  }

  // The one member of a list, or the one value of an object; undefined
  // for anything else.
  function _onlyMember(value) {
    if (_isArrayValue(value)) return value.length === 1 ? value[0] : undefined;
    if (!_isPlainObjectValue(value)) return undefined;
    var keys = Object.keys(value);
    return keys.length === 1 ? value[keys[0]] : undefined;
  }

  // `value` as a script writes it where `shape` goes: a member of the
  // shape's constant table by its name (Granularity.MONTH). Null for what
  // has no written form (an advanced calculation).
  function _shapeLiteral(value, shape) {
    if (shape === 'calc' && _isObjectValue(value)) return null;
    if (shape === 'dataset') return _datasetWritten(value);
    var table = typeof value === 'string' && hasOwn(_SHAPE_TABLES, shape) ? _SHAPE_TABLES[shape] : null;
    for (var member in table) {
      if (hasOwn(table, member) && table[member] === value) return shape + '.' + member;
    }
    return _scriptLiteral(value);
  }

  // The option object `options` as a script writes it, the key `key`
  // written as `text` (left out when null); null when a value has no
  // written form.
  function _optionsLiteral(options, shapes, key, text) {
    var parts = [];
    for (var k in options) {
      if (!hasOwn(options, k)) continue;
      var written = k === key ? text : _shapeLiteral(options[k], k in shapes ? shapes[k] : '');
      if (k === key && text === null) continue;
      if (written === null) return null;
      parts.push((_IDENTIFIER_KEY.test(k) ? k : _scriptLiteral(k)) + ': ' + written);
    }
    return '{' + parts.join(', ') + '}';
  }

  // The call `method` as a script writes it with `args`, the option object
  // at `at` written as `optionsText`: a dataset ID by the name schema.js
  // binds it to. Null when an argument has no written form.
  function _callWithOptions(method, args, at, optionsText) {
    var written = [];
    for (var i = 0; i < args.length; i++) {
      var text = i === at ? optionsText : i === 0 && (method === 'field' || method === 'filterField') ?
        _datasetWritten(args[i]) : _scriptLiteral(args[i]);
      if (text === null) return null;
      written.push(text);
    }
    return method + '(' + written.join(', ') + ')';
  }

  // The option values of a field call (or the keys of a field object a
  // zone is given, `what` 'field key') that have not their shape: each
  // told, with the call to write; the call goes on with the value each
  // stands for, or without it. Returns the options to go on with (a copy;
  // the script's own object is not changed), or `options` when all fit.
  function _checkOptionShapes(start, what, method, args, at, options, shapes) {
    var out = options;
    for (var key in options) {
      if (!hasOwn(options, key) || !(key in shapes) || _fitsShape(options[key], shapes[key])) continue;
      var shape = shapes[key];
      var value = options[key];
      var fix = _shapeFix(value, shape);
      var call = null;
      if (fix !== null) {
        var optionsText = _optionsLiteral(options, shapes, key, fix.text);
        call = optionsText === null ? null : _callWithOptions(method, args, at, optionsText);
        if (call === null) call = key + ': ' + fix.text;
      }
      _errors.push(start + ' ' + what + " '" + key + "' must be " + (call !== null && shape === 'calc' ? 'a calculation' :
        _shapeText(shape)) + ', got ' +
        (typeof value === 'string' ? "the text '" + value + "'" : _refusedValueText(value)) +
        (call === null ? '; it is left out' : ': write ' + call) + _atScriptLine() + '.');
      if (out === options) {
        out = {};
        for (var k in options) {
          if (hasOwn(options, k)) out[k] = options[k];
        }
      }
      if (fix === null || fix.value === undefined) {
        delete out[key];
      } else {
        out[key] = fix.value;
      }
    }
    return out;
  }

  // "f('区域')", "addFilter()": the call as messages name it.
  function _callLabel(method, spec, args) {
    var shown = [];
    var positions = spec && spec.shown ? spec.shown : [];
    for (var i = 0; i < positions.length; i++) {
      if (positions[i] < args.length && args[positions[i]] !== undefined) shown.push(_quotedArgument(args[positions[i]]));
    }
    return method + '(' + shown.join(', ') + ')';
  }

  // "[<builder>] f('区域')": how a message about a call begins.
  function _messageStart(prefix, self, method, spec, args) {
    return (prefix ? prefix(self) : '') + _callLabel(method, spec, args);
  }

  // The option object's keys: unknown ones and known ones holding undefined.
  // `start` begins each message.
  function _checkOptionKeys(start, options, optionKeys, misses) {
    for (var key in options) {
      if (!hasOwn(options, key)) continue;
      if (!(key in optionKeys.keys)) {
        var closest = _closestName(key, Object.keys(optionKeys.keys));
        _warnings.push(start + " option '" + key + "' is not one it knows; it is ignored" +
          (closest === null ? '' : " (did you mean '" + closest + "'?)") + '.');
      } else if (options[key] === undefined) {
        _warnings.push(start + " option '" + key + "'" + _undefinedHint(misses) +
          _usedInstead(hasOwn(optionKeys.fallbacks, key) ? optionKeys.fallbacks[key] : null));
      }
    }
  }

  // Why a value is undefined: the next constant-table member the script read
  // that does not exist, in the order it read them, or the general hint.
  function _undefinedHint(misses) {
    if (misses !== null) {
      for (var i = 0; i < misses.length; i++) {
        if (misses[i] === null) continue;
        var miss = misses[i];
        misses[i] = null;
        return ' is undefined: ' + _missText(miss);
      }
    }
    return _UNDEFINED_HINT;
  }

  // Checks one call's arguments; false when the call is refused. The texts
  // of the messages are made only when there is one to give. `misses` are
  // the constant-table members read since the last checked call that do not
  // exist: each undefined value, in order, is told as the next of them.
  function _checkArguments(prefix, self, method, spec, args, misses) {
    var params = spec !== null && spec.params ? spec.params : [];
    // The refusals, each {at, text, ending}, told once the whole call is
    // read, with the call put right.
    var refusals = [];
    var fixes = [];
    // The arguments the call goes on with, when a value of the wrong shape
    // is put right or left out.
    var goesOnWith = null;
    var i;
    for (i = 0; i < args.length; i++) {
      var param = i < params.length ? params[i] : null;
      var value = args[i];
      var carried = value;
      if (param !== null && param.shape === 'field' && !_fitsShape(value, 'field')) {
        carried = _checkOptionShapes(_messageStart(prefix, self, method, spec, args), 'field key', method, args, i,
          value, _FIELD_OPTION_SHAPES);
      } else if (param !== null && param.shape && !_fitsShape(value, param.shape)) {
        // A value that stands for one of the shape is told with it, and the
        // call goes on with it; any other is left to the method, which
        // tells of it as of any value it does not take (one kept as a text,
        // as its text, so that it is read back).
        var fix = _shapeFix(value, param.shape);
        if (fix !== null) {
          _errors.push(_messageStart(prefix, self, method, spec, args) + ' argument ' + param.name + ' must be ' +
            _shapeText(param.shape) + ', got ' + _refusedValueText(value) + ': write ' + fix.text + ' in its place' +
            _atScriptLine() + '.');
          carried = fix.value;
        } else if (hasOwn(_KEPT_AS_TEXT, param.shape) && _isObjectValue(value)) {
          carried = String(value);
        }
      } else if (spec !== null && i === spec.options && _isPlainObjectValue(value) && spec.optionKeys.shapes) {
        carried = _checkOptionShapes(_messageStart(prefix, self, method, spec, args), 'option', method, args, i, value,
          spec.optionKeys.shapes);
      }
      if (carried !== value) {
        if (goesOnWith === null) goesOnWith = Array.prototype.slice.call(args);
        goesOnWith[i] = carried;
      }
      // A typed argument, a grid coordinate, a row height that is given, a
      // row's items.
      if (param !== null && param.type && value !== undefined && value !== null) {
        if (!_fitsType(value, param.type)) {
          refusals.push({ at: i, text: ' argument ' + param.name + ' must be ' + _TYPE_TEXTS[param.type] + ', got ' +
            _refusedValueText(value) + '; the call is ignored' });
          fixes[i] = _argumentFix(param, value);
        }
        continue;
      }
      if (param !== null && (param.grid || param.height && value !== undefined && value !== null)) {
        if (!_isIntegerValue(value)) {
          refusals.push({ at: i, text: ' argument ' + param.name + ' must be a whole number of grid units' +
            (param.grid ? '' : ' (or absent for the default)') + ', got ' + _refusedValueText(value) +
            '; nothing was placed', ending: spec.refusedHint ? spec.refusedHint(args) : '' });
          fixes[i] = _argumentFix(param, value);
        }
        continue;
      }
      if (param !== null && param.rowSpecs && !_rowWidthsWhole(value)) {
        for (var k = 0; k < value.length; k++) {
          if (!_isRefusedRowSpec(value[k])) continue;
          refusals.push({ at: i, text: ' items[' + k + '] w must be a whole number of grid units (or absent to ' +
            "share the row's free columns), got " + _refusedValueText(value[k].w) + '; nothing was placed' });
        }
        fixes[i] = { rows: _fixedRowSpecs(value) };
        continue;
      }
      if (value === undefined) {
        if ((spec !== null && i === spec.options) || (param !== null && param.quiet)) continue;
        _warnings.push(_messageStart(prefix, self, method, spec, args) + ' argument ' +
          (param !== null ? param.name : String(i + 1)) + _undefinedHint(misses) +
          _usedInstead(param !== null && param.instead ? param.instead : null));
      } else if (spec !== null && i === spec.options && _isPlainObjectValue(value)) {
        _checkOptionKeys(_messageStart(prefix, self, method, spec, args), value, spec.optionKeys, misses);
      }
    }
    _checks.goesOnWith = goesOnWith;
    if (refusals.length === 0) return true;
    var start = _messageStart(prefix, self, method, spec, args);
    var line = _atScriptLine();
    for (i = 0; i < refusals.length; i++) {
      var refusal = refusals[i];
      // A hint of the call's own (the items of a row given one by one) says
      // what to write instead.
      var ending = refusal.ending ? refusal.ending : '';
      var call = ending === '' ? _callToWrite(method, args, fixes, refusal.at) : '';
      _errors.push(start + refusal.text + call + line + '.' + ending);
    }
    return false;
  }

  // A prototype whose methods are wrapped holds itself under this key (not
  // enumerable, so no method list sees it); one that inherits from it reads
  // its parent there, and is wrapped in turn. (CheckedCall.prototype.run
  // reads it by name.)
  var _CHECKED_KEY = '_argumentChecks';

  // Wraps every public method of `proto`; `methods` describes some by name.
  function _checkPrototype(proto, prefix, methods) {
    Object.defineProperty(proto, _CHECKED_KEY, { value: proto });
    var names = Object.keys(proto);
    for (var m = 0; m < names.length; m++) {
      var method = names[m];
      var fn = proto[method];
      if (typeof fn !== 'function' || method.charAt(0) === '_') continue;
      var spec = hasOwn(methods, method) ? methods[method] : null;
      if (spec === null && hasOwn(_COMMON_METHODS, method)) spec = _COMMON_METHODS[method];
      proto[method] = _withArgumentChecks(method, spec, fn, prefix);
    }
  }

  // A builder's prototype not wrapped yet is wrapped now.
  function _ensureChecked(value) {
    if (value === null || typeof value !== 'object') return;
    var proto = _checks.getPrototypeOf(value);
    if (proto === null || proto === _checks.objectProto || proto === _checks.arrayProto ||
        proto[_CHECKED_KEY] === proto) {
      return;
    }
    _checkPrototype(proto, _kindPrefix('builder'), {});
  }

  // A script function that the framework calls back: its calls are checked
  // like any other of a script.
  function _asScript(callback) {
    var checks = _checks;
    return function () {
      var depth = checks.depth;
      checks.depth = 0;
      for (var i = 0; i < arguments.length; i++) _ensureChecked(arguments[i]);
      try {
        return callback.apply(this, arguments);
      } finally {
        checks.depth = depth;
      }
    };
  }

  // The arguments as the framework gets them: script functions among them
  // run as script.
  function _calledArguments(args) {
    var out = null;
    for (var i = 0; i < args.length; i++) {
      if (typeof args[i] !== 'function') continue;
      if (out === null) {
        out = [];
        for (var j = 0; j < args.length; j++) out.push(args[j]);
      }
      out[i] = _asScript(args[i]);
    }
    return out === null ? args : out;
  }

  // The grid and typed arguments of `spec` by position (1 a grid
  // coordinate, 2 a row height, 3 a row's items, the type's name for a
  // typed argument, 0 none of these), or null when it has none.
  function _gridKinds(spec) {
    var params = spec !== null && spec.params ? spec.params : [];
    var kinds = null;
    for (var i = 0; i < params.length; i++) {
      if (!params[i].grid && !params[i].height && !params[i].rowSpecs && !params[i].type) continue;
      if (kinds === null) {
        kinds = [];
        for (var j = 0; j < params.length; j++) kinds.push(0);
      }
      kinds[i] = params[i].grid ? 1 : params[i].height ? 2 : params[i].rowSpecs ? 3 : params[i].type;
    }
    return kinds;
  }

  // The shapes of `spec`'s arguments by position (null for an argument
  // without one), or null when none has a shape.
  function _argumentShapes(spec) {
    var params = spec !== null && spec.params ? spec.params : [];
    var shapes = null;
    for (var i = 0; i < params.length; i++) {
      if (!params[i].shape) continue;
      if (shapes === null) {
        shapes = [];
        for (var j = 0; j < params.length; j++) shapes.push(null);
      }
      shapes[i] = params[i].shape;
    }
    return shapes;
  }

  // One checked function or method: what its wrapper needs, as properties
  // of the record, and the check in `run`.
  //
  // A wrapper runs on every call a script makes, so it is written for the
  // interpreter. A function that mentions `arguments` gets an environment
  // whose every variable is copied out when it returns, and names from an
  // outer scope are looked up through the scope chain; so the wrapper holds
  // nothing but `arguments` and hands it to `run`, a plain method whose
  // variables stay in registers and which reads all it needs from `this`. A
  // call whose arguments hold nothing to say about (none undefined, none a
  // function, grid arguments whole numbers, an option object only of known
  // keys with values) goes through one scan of them; the messages are made
  // by _checkArguments only for a call that has one or may be refused. A
  // call from inside the framework is passed straight on. (`void 0`, not
  // `undefined`: the name is looked up through every scope up to the global
  // object on each use.)
  function CheckedCall(method, spec, fn, prefix) {
    this.checks = _checks;
    this.fn = fn;
    this.method = method;
    this.spec = spec;
    this.prefix = prefix;
    this.gridKinds = _gridKinds(spec);
    this.options = spec !== null && typeof spec.options === 'number' ? spec.options : -1;
    this.optionKeys = spec !== null && spec.optionKeys ? spec.optionKeys.keys : null;
    this.optionShapes = spec !== null && spec.optionKeys && spec.optionKeys.shapes ? spec.optionKeys.shapes : null;
    this.shapes = _argumentShapes(spec);
    this.notesBuild = method === 'build';
  }

  CheckedCall.prototype.run = function (self, args) {
    var checks = this.checks;
    if (checks.depth !== 0) return this.fn.apply(self, args);
    var misses = checks.constantMisses.list;
    var thorough = false;
    if (misses !== null) checks.constantMisses.list = null;
    var count = args.length;
    if (count !== 0) {
      var options = this.options;
      var gridKinds = this.gridKinds;
      for (var i = 0; i < count; i++) {
        var arg = args[i];
        if (arg === void 0 || typeof arg === 'function') {
          thorough = true;
        } else if (gridKinds !== null && i < gridKinds.length && gridKinds[i] !== 0) {
          // A whole number (x % 1 is NaN for an infinity or NaN), or null
          // for a row height; a value of its type, or null, for a typed
          // argument.
          var kind = gridKinds[i];
          thorough = typeof kind === 'string' ? !(arg === null || _fitsType(arg, kind))
            : kind === 3 ? !_rowWidthsWhole(arg)
            : !(typeof arg === 'number' && arg % 1 === 0 || arg === null && kind === 2);
        } else if (i === options && arg !== null && typeof arg === 'object') {
          var known = this.optionKeys;
          var shapes = this.optionShapes;
          for (var key in arg) {
            if (!(key in known) || arg[key] === void 0 || shapes !== null && key in shapes &&
                !_fitsShape(arg[key], shapes[key])) {
              thorough = true;
              break;
            }
          }
        } else if (this.shapes !== null && i < this.shapes.length && this.shapes[i] !== null) {
          thorough = !_fitsShape(arg, this.shapes[i]);
        }
        if (thorough) break;
      }
    }
    if (thorough) {
      var goesOn = _checkArguments(this.prefix, self, this.method, this.spec, args, misses);
      if (checks.goesOnWith !== null) {
        args = checks.goesOnWith;
        checks.goesOnWith = null;
      }
      if (!goesOn) return self;
      args = _calledArguments(args);
    }
    // The depth is 0 here, and every call below puts it back as it found it.
    var value;
    checks.depth = 1;
    checks.constantMisses.current = misses;
    try {
      value = this.fn.apply(self, args);
    } finally {
      checks.depth = 0;
      checks.constantMisses.current = null;
    }
    if (this.notesBuild) _noteBuilt(value);
    if (value !== self && value !== null && typeof value === 'object') {
      var proto = checks.getPrototypeOf(value);
      if (proto !== checks.objectProto && proto !== checks.arrayProto && proto !== null &&
          proto._argumentChecks !== proto) {
        _ensureChecked(value);
      }
    }
    return value;
  };

  // `fn` with the checks of the call `method`; `prefix(this)` begins its
  // messages. A refused call (only a method places on the grid) returns
  // `this`, the builder, so that a chain of calls goes on.
  function _withArgumentChecks(method, spec, fn, prefix) {
    var call = new CheckedCall(method, spec, fn, prefix);
    return function () {
      return call.run(this, arguments);
    };
  }

  for (var _b = 0; _b < _CHECKED_BUILDERS.length; _b++) {
    _checkPrototype(_CHECKED_BUILDERS[_b].proto, _CHECKED_BUILDERS[_b].prefix, _CHECKED_BUILDERS[_b].methods);
  }

  // The constant tables as scripts see them, each {name, table, members}
  // (core/globals.js fills it).
  var _publishedTables = [];

  // The public method names of a builder: those of its prototype chain.
  function _methodNames(value) {
    var names = [];
    for (var proto = _checks.getPrototypeOf(value); proto !== null && proto !== _checks.objectProto;
      proto = _checks.getPrototypeOf(proto)) {
      var own = Object.keys(proto);
      for (var i = 0; i < own.length; i++) {
        if (own[i].charAt(0) !== '_' && typeof proto[own[i]] === 'function' && names.indexOf(own[i]) === -1) {
          names.push(own[i]);
        }
      }
    }
    return names;
  }

  // What a script that died of calling `key` of `base`, where no function
  // is, gets told instead of the engine's "undefined not callable (property
  // 'addMetirc' of [object Object])": the constant table or builder by its
  // name, the name it lacks and the nearest names it has. Null for any
  // other object.
  function _describeNotCallable(base, key) {
    if (typeof key !== 'string' || base === null || typeof base !== 'object') return null;
    var near;
    for (var t = 0; t < _publishedTables.length; t++) {
      var entry = _publishedTables[t];
      if (entry.table !== base && entry.members !== base) continue;
      return entry.name + ' has no member ' + key + _memberHint(entry.name, entry.members, key);
    }
    var proto = _checks.getPrototypeOf(base);
    if (proto === null || proto[_CHECKED_KEY] !== proto) return null;
    var kind = 'builder';
    var start = '';
    for (var b = 0; b < _CHECKED_BUILDERS.length; b++) {
      if (_CHECKED_BUILDERS[b].proto !== proto) continue;
      kind = _CHECKED_BUILDERS[b].kind + ' builder';
      try {
        start = _CHECKED_BUILDERS[b].prefix(base);
      } catch (e) {
        start = '';
      }
    }
    // A name near one of the page's equal-width rows that this holder
    // refuses offers its own row method instead: a method near by spelling
    // whose arguments mean something else would build a different layout.
    var methods = _methodNames(base);
    var refused = [];
    for (var name in _EQUAL_WIDTH_ROWS) {
      if (hasOwn(_EQUAL_WIDTH_ROWS, name) && typeof base[name] === 'function' && methods.indexOf(name) === -1) {
        refused.push(name);
      }
    }
    near = _nearestNames(key, methods.concat(refused), 3);
    var offered = [];
    for (var m = 0; m < near.length; m++) {
      var call = (refused.indexOf(near[m]) === -1 ? near[m] : 'addRow') + '()';
      if (offered.indexOf(call) === -1) offered.push(call);
    }
    return start + 'the ' + kind + ' has no method ' + key + '()' +
      (offered.length === 0 ? '' : ' (did you mean ' + _orList(offered) + '?)');
  }

  // A published function with its checks; the getters the host reads are
  // left as they are.
  var _UNCHECKED_GLOBALS = _mapOf({
    getResults: true, getErrors: true, getWarnings: true, getSchemas: true, getGlobalParameters: true
  });

  function _checkedGlobal(name, value) {
    if (typeof value !== 'function' || name in _UNCHECKED_GLOBALS) return value;
    var spec = hasOwn(_GLOBAL_CALLS, name) ? _GLOBAL_CALLS[name] : null;
    return _withArgumentChecks(name, spec, value, null);
  }
