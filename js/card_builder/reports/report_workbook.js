// Complex-report workbooks: createReportWorkbook with its sheet and block
// builders, and reportField. A workbook is a list of sheets, each an
// ordered list of operations; the tool validates and compiles it into the
// report's XLSX template. Built from scratch, or (with a template path,
// relative to the script's directory) as edits of an existing template.

  function ReportWorkbookBuilder(templatePath) {
    this._templatePath = templatePath ? templatePath : '';
    this._sheets = [];
  }

  function ReportSheetBuilder(name) {
    this._name = name ? name : '';
    this._mode = '';
    this._operations = [];
  }

  function createReportWorkbook(templatePath) {
    return new ReportWorkbookBuilder(templatePath);
  }

  // The field a binding reads: a data-view alias (or a relation group's
  // table name) and a field name.
  function reportField(view, name) {
    return { view: view ? view : '', name: name ? name : '' };
  }

  var _workbookProto = ReportWorkbookBuilder.prototype;

  _workbookProto._sheet = function (name, configure, mode) {
    var sheet = new ReportSheetBuilder(name);
    sheet._mode = mode;
    if (typeof configure === 'function') configure(sheet);
    this._sheets.push(sheet);
    return this;
  };

  _workbookProto.addSheet = function (name, configure) {
    return this._sheet(name, configure, '');
  };

  // A sheet that the template base already holds, changed in place.
  _workbookProto.editSheet = function (name, configure) {
    if (!this._templatePath) {
      _errors.push('[createReportWorkbook] editSheet("' + _text(name) +
        '") requires a template base — use createReportWorkbook(templatePath)');
    }
    return this._sheet(name, configure, 'edit');
  };

  _workbookProto.build = function () {
    var sheets = [];
    for (var i = 0; i < this._sheets.length; i++) sheets.push(this._sheets[i].build());
    var out = { sheets: sheets };
    if (this._templatePath) out.templatePath = this._templatePath;
    return out;
  };

  function _orEmptyObject(value) {
    return value ? value : {};
  }

  // The style a binding's options carry, else none.
  function _optionStyle(options) {
    return _isObjectValue(options) && options.style ? options.style : {};
  }

  // A column given as letters (any case) is its number: A = 1, AA = 27;
  // anything but letters gives 0. Numbers are taken as they are.
  function _columnNumber(column) {
    if (typeof column === 'number') return column;
    var text = column === undefined || column === null ? '' : String(column).toUpperCase();
    var n = 0;
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c < 65 || c > 90) return 0;
      n = n * 26 + (c - 64);
    }
    return n;
  }

  function _countOrOne(count) {
    return count === undefined || count === null ? 1 : count;
  }

  var _sheetProto = ReportSheetBuilder.prototype;

  _sheetProto._add = function (op) {
    this._operations.push(op);
    return this;
  };

  function _valueOp(op, cell, value, style, options) {
    return { op: op, cell: cell, value: value, style: _orEmptyObject(style), options: _orEmptyObject(options) };
  }

  function _bindingOp(op, cell, field, options) {
    return { op: op, cell: cell, field: field, options: _orEmptyObject(options), style: _optionStyle(options) };
  }

  _sheetProto.setValue = function (cell, value, style, options) {
    return this._add(_valueOp('setValue', cell, value, style, options));
  };
  _sheetProto.setRow = function (startCell, values, style, options) {
    return this._add(_valueOp('setRow', startCell, values, style, options));
  };
  _sheetProto.setColumn = function (startCell, values, style, options) {
    return this._add(_valueOp('setColumn', startCell, values, style, options));
  };
  _sheetProto.setFormula = function (cell, formula, style, options) {
    return this._add({
      op: 'setFormula', cell: cell, formula: formula, style: _orEmptyObject(style), options: _orEmptyObject(options)
    });
  };
  _sheetProto.setDynamicFormula = function (cell, formula, options, style) {
    return this._add({
      op: 'setDynamicFormula', cell: cell, formula: formula, options: _orEmptyObject(options),
      style: _orEmptyObject(style)
    });
  };
  _sheetProto.setContextText = function (cell, value, options, style) {
    return this._add({
      op: 'setContextText', cell: cell, value: value, options: _orEmptyObject(options), style: _orEmptyObject(style)
    });
  };
  _sheetProto.bindDimension = function (cell, field, options) {
    return this._add(_bindingOp('bindDimension', cell, field, options));
  };
  _sheetProto.bindMetric = function (cell, field, options) {
    return this._add(_bindingOp('bindMetric', cell, field, options));
  };
  _sheetProto.bindImage = function (cell, field, options) {
    return this._add(_bindingOp('bindImage', cell, field, options));
  };
  _sheetProto.bindSubtotal = function (cell, field, options) {
    return this._add(_bindingOp('bindSubtotal', cell, field, options));
  };
  _sheetProto.bindGrandTotal = function (cell, field, options) {
    return this._add(_bindingOp('bindGrandTotal', cell, field, options));
  };
  _sheetProto.merge = function (range) {
    return this._add({ op: 'merge', range: range });
  };

  // A repeated block hanging off its anchor cell, which binds the block's
  // dimension; the members it declares are laid out per anchor value.
  _sheetProto.beginBlock = function (anchorCell, field, options) {
    var op = _bindingOp('bindDimension', anchorCell, field, options);
    op.block = anchorCell;
    this._add(op);
    return new ReportBlockBuilder(this, anchorCell);
  };

  _sheetProto.setColumnWidth = function (column, width) {
    return this._add({ op: 'setColumnWidth', column: column, size: width });
  };
  _sheetProto.setRowHeight = function (row, height) {
    return this._add({ op: 'setRowHeight', row: row, size: height });
  };
  _sheetProto.setRowHidden = function (row) {
    return this._add({ op: 'setRowHidden', row: row });
  };
  _sheetProto.setColumnHidden = function (column) {
    return this._add({ op: 'setColumnHidden', column: column });
  };
  _sheetProto.setRowStyle = function (row, style) {
    return this._add({ op: 'setRowStyle', row: row, style: _orEmptyObject(style) });
  };
  _sheetProto.setColumnStyle = function (column, style) {
    return this._add({ op: 'setColumnStyle', column: column, style: _orEmptyObject(style) });
  };
  _sheetProto.setSheetDefaults = function (options) {
    return this._add({ op: 'setSheetDefaults', options: _orEmptyObject(options) });
  };
  _sheetProto.setHyperlink = function (cell, url, options) {
    return this._add({ op: 'setHyperlink', cell: cell, value: url, options: _orEmptyObject(options) });
  };
  _sheetProto.setFreeze = function (rows, cols, options) {
    var merged = { rows: rows || 0, cols: cols || 0 };
    _copyOverrides(merged, options);
    return this._add({ op: 'setFreeze', options: merged });
  };
  _sheetProto.setConditionalFormat = function (range, rules) {
    return this._add({ op: 'setConditionalFormat', range: range, options: { rules: rules || [] } });
  };
  _sheetProto.setImage = function (cell, path, options) {
    return this._add({ op: 'setImage', cell: cell, value: path, options: _orEmptyObject(options) });
  };
  _sheetProto.setPrintTitleRows = function (from, to) {
    return this._add({ op: 'setPrintTitleRows', options: { from: from, to: to === undefined || to === null ? from : to } });
  };
  _sheetProto.setHeaderFooter = function (options) {
    return this._add({ op: 'setHeaderFooter', options: _orEmptyObject(options) });
  };
  _sheetProto.clearCell = function (cell) {
    return this._add({ op: 'clearCell', cell: cell });
  };
  _sheetProto.unmerge = function (range) {
    return this._add({ op: 'unmerge', range: range });
  };
  _sheetProto.insertRows = function (startRow, count) {
    return this._add({ op: 'insertRows', options: { start: startRow, count: _countOrOne(count) } });
  };
  _sheetProto.removeRows = function (startRow, count) {
    return this._add({ op: 'removeRows', options: { start: startRow, count: _countOrOne(count) } });
  };
  _sheetProto.insertCols = function (startColumn, count) {
    return this._add({ op: 'insertCols', options: { start: _columnNumber(startColumn), count: _countOrOne(count) } });
  };
  _sheetProto.removeCols = function (startColumn, count) {
    return this._add({ op: 'removeCols', options: { start: _columnNumber(startColumn), count: _countOrOne(count) } });
  };
  _sheetProto.setCellStyle = function (target, style) {
    var op = { op: 'setCellStyle', style: _orEmptyObject(style) };
    if (String(target).indexOf(':') >= 0) op.range = target;
    else op.cell = target;
    return this._add(op);
  };

  _sheetProto.build = function () {
    var out = { name: this._name, operations: this._operations };
    if (this._mode) out.mode = this._mode;
    return out;
  };

  // ---- repeated blocks ------------------------------------------------------------

  function ReportBlockBuilder(sheet, anchor) {
    this._sheet = sheet;
    this._anchor = anchor;
  }

  var _blockProto = ReportBlockBuilder.prototype;

  _blockProto._add = function (op) {
    op.block = this._anchor;
    this._sheet._operations.push(op);
    return this;
  };

  // The member's own options with the block's anchor as their context.
  _blockProto._memberOptions = function (opts) {
    var out = _copyOverrides({}, opts ? opts : null);
    out.context = this._anchor;
    return out;
  };

  _blockProto._binding = function (op, cell, field, opts) {
    var options = this._memberOptions(opts);
    return this._add({ op: op, cell: cell, field: field, options: options, style: _optionStyle(options) });
  };

  _blockProto.text = function (cell, value, style) {
    return this._add({
      op: 'setContextText', cell: cell, value: value, options: { context: this._anchor }, style: _orEmptyObject(style)
    });
  };
  _blockProto.dimension = function (cell, field, opts) {
    return this._binding('bindDimension', cell, field, opts);
  };
  _blockProto.metric = function (cell, field, opts) {
    return this._binding('bindMetric', cell, field, opts);
  };
  _blockProto.image = function (cell, field, opts) {
    return this._binding('bindImage', cell, field, opts);
  };
  _blockProto.formula = function (cell, formula, style) {
    return this._add({
      op: 'setDynamicFormula', cell: cell, formula: formula, options: { context: this._anchor },
      style: _orEmptyObject(style)
    });
  };
  _blockProto.spacer = function (cell) {
    return this._add({ op: 'setContextText', cell: cell, value: '', options: { context: this._anchor }, style: {} });
  };
  _blockProto.end = function () {
    return this._sheet;
  };
