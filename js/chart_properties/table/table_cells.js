// Table cells: setTableCellMerge (merging of repeated cells in pivot
// tables) and setSpecialValue (the text shown for empty values, and the
// hiding of empty rows and columns). Shared by the three builders.

  _defineChartPropertyFamily(function (ctx) {
    var hasOwn = ctx.hasOwn;
    var isObject = ctx.isObject;

    var CELL_MERGE_KEYS = ctx.methodKeys('setTableCellMerge', ['noMergeColumn', 'noMergeRow']);
    var SPECIAL_VALUE_KEYS = ctx.methodKeys('setSpecialValue', ['specialValue', 'hideEmptyCol', 'hideEmptyRow']);

    // Reports unknown keys, then every value that is not a boolean; the
    // whole object is stored all the same.
    function setTableCellMerge(config) {
      ctx.recordChartPropertyCall(this, 'setTableCellMerge');
      if (!isObject(config)) {
        ctx.error(this, 'setTableCellMerge() requires an object.');
        return this;
      }
      ctx.reportUnsupportedFields(this, config, CELL_MERGE_KEYS, 'setTableCellMerge()');
      for (var key in config) {
        if (hasOwn(config, key) && typeof config[key] !== 'boolean') {
          ctx.error(this, 'setTableCellMerge().' + key + ' must be boolean.');
        }
      }
      if (!isObject(this._props)) this._props = {};
      this._props.cellMerge = ctx.cloneSimple(config);
      return this;
    }

    // The first failing rule of a key reports it and leaves it out; the keys
    // that pass replace props.specialValue.
    function specialValueKeyProblem(builder, config, key) {
      var value = config[key];
      if (!hasOwn(SPECIAL_VALUE_KEYS, key)) {
        return ctx.unsupportedFieldText('setSpecialValue()', key, SPECIAL_VALUE_KEYS);
      }
      if (key === 'specialValue') {
        return typeof value === 'string' ? null : 'setSpecialValue().specialValue must be a string.';
      }
      if (typeof value !== 'boolean') return 'setSpecialValue().' + key + ' must be boolean.';
      if (!ctx.isEmptyText(builder._chartType) && builder._chartType !== 'PIVOT_TABLE') {
        return 'setSpecialValue().' + key + ' is only supported for ChartType.PIVOT_TABLE.';
      }
      return null;
    }

    function setSpecialValue(config) {
      ctx.recordChartPropertyCall(this, 'setSpecialValue');
      if (typeof config === 'string') config = { specialValue: config };
      if (!isObject(config)) {
        ctx.error(this, 'setSpecialValue() requires a string or object.');
        return this;
      }
      var passed = {};
      for (var key in config) {
        if (!hasOwn(config, key)) continue;
        var problem = specialValueKeyProblem(this, config, key);
        if (problem === null) {
          passed[key] = config[key];
        } else {
          ctx.error(this, problem);
        }
      }
      if (!isObject(this._props)) this._props = {};
      this._props.specialValue = passed;
      return this;
    }

    ctx.addShared('setTableCellMerge', setTableCellMerge);
    ctx.addShared('setSpecialValue', setSpecialValue);
  });
