// Split charts, auxiliary lines, summaries and grand totals: setSplitSetting,
// setAuxiliaryLine (reference lines and group totals), setSummary and
// setSummaryStyle (the summary record and its style), setGrandTotal (the
// grand-total record of pivot and grouped tables), with the build-time
// fixed-axis rule of split charts and the zone check of shown grand totals.

  _defineChartPropertyFamily(function (ctx) {
    var hasOwn = ctx.hasOwn;
    var isObject = ctx.isObject;
    var isList = ctx.isList;
    var isGiven = ctx.isGiven;

    var SPLIT_KEYS = ctx.methodKeys('setSplitSetting', [
      'rows', 'columns', 'splitRows', 'splitColumns', 'syncY', 'isolatedChartTooltip',
      'titleFormat']);
    var SPLIT_COUNTS = ['rows', 'columns', 'splitRows', 'splitColumns'];

    var LINE_AXES = ['mainAxis', 'secondaryAxis', 'baseAxis'];
    var AUXILIARY_KEYS = ctx.methodKeys('setAuxiliaryLine', LINE_AXES.concat(['groupTotal']));
    var LINE_ITEM_KEYS = ctx.keySet(['name', 'color', 'valueType', 'fixedValue', 'calculatedValue', 'params', 'field',
      'chartFd', 'key', 'fdId', 'fdName', 'fdType', 'id', 'metricName', 'isAggregated']);
    var FIXED_DROPPED_KEYS = ['id', 'metricName', 'fdId', 'fdName', 'fdType', 'chartFd', 'key', 'field', 'params',
      'calculatedValue', 'isAggregated'];
    var CHART_FIELD_AGGREGATIONS = ['AVG', 'MED', 'PERCENTILE', 'MAX', 'MIN'];
    var DATASET_FIELD_AGGREGATIONS = ['AVG', 'MAX', 'MIN', 'SUM', 'CNT', 'CNT_DISTINCT', 'NUL'];

    var SUMMARY_POSITIONS = ['top', 'bottom', 'left', 'right'];
    var SUMMARY_AGGREGATIONS = { METRIC: ['SUM', 'MIN', 'MAX', 'AVG', 'CNT', 'CNT_DISTINCT'],
      DIM: ['CNT', 'CNT_DISTINCT', 'MIN', 'MAX'] };
    var SUMMARY_DEFAULT_AGGREGATION = { METRIC: 'SUM', DIM: 'CNT' };
    var NUMERIC_FIELD_TYPES = ['INT', 'LONG', 'DOUBLE', 'FLOAT', 'DECIMAL'];
    var SUMMARY_STYLE_KEYS = ctx.methodKeys('setSummaryStyle', ['showLabel', 'label', 'value']);
    var SUMMARY_STYLE_DEFAULTS = {
      showLabel: true,
      label: { color: null, bold: false, italic: false, underline: false, fontSize: 12, fontFamily: 'sans-serif' },
      value: { color: null, bold: false, italic: false, underline: false, fontSize: 20, fontFamily: 'sans-serif' }
    };

    var GRAND_TOTAL_ITEMS = [['rowTotal', ['LEFT', 'RIGHT']], ['columnTotal', ['TOP', 'BOTTOM']]];
    ctx.methodKeys('setGrandTotal', ['rowTotal', 'columnTotal']);

    // ---- split ---------------------------------------------------------------------------

    function setSplitSetting(config) {
      var method = 'setSplitSetting';
      if (!_cpBeginMethod(ctx, this, config, method, SPLIT_KEYS)) return this;
      var passed = {};
      var i, key;
      for (i = 0; i < SPLIT_COUNTS.length; i++) {
        key = SPLIT_COUNTS[i];
        if (!isGiven(config, key)) continue;
        if (ctx.isInteger(config[key]) && config[key] >= 1) {
          passed[key] = config[key];
        } else {
          ctx.error(this, method + '().' + key + ' must be an integer greater than or equal to 1.');
        }
      }
      var flags = ['syncY', 'isolatedChartTooltip'];
      for (i = 0; i < flags.length; i++) {
        key = flags[i];
        if (isGiven(config, key) && _cpCheckBoolean(ctx, this, method + '().' + key, config[key])) {
          passed[key] = config[key];
        }
      }
      if (isGiven(config, 'titleFormat')) {
        var style = ctx.validateTextStyle(this, config.titleFormat, { path: method + '().titleFormat' });
        if (style !== null) passed.titleFormat = style;
      }
      var pairs = [['rows', 'splitRows'], ['columns', 'splitColumns']];
      for (i = 0; i < pairs.length; i++) {
        var shorthand = pairs[i][0];
        var full = pairs[i][1];
        if (hasOwn(passed, shorthand) && hasOwn(passed, full) && passed[shorthand] !== passed[full]) {
          ctx.error(this, method + '().' + shorthand + ' conflicts with ' + full + '.');
          delete passed[shorthand];
          delete passed[full];
        }
      }
      var setting = _cpObjectMember(ctx, _cpPropsOf(ctx, this), 'splitSetting');
      if (hasOwn(passed, 'rows')) setting.splitRows = passed.rows;
      if (hasOwn(passed, 'columns')) setting.splitColumns = passed.columns;
      var written = ['splitRows', 'splitColumns', 'syncY', 'isolatedChartTooltip', 'titleFormat'];
      for (i = 0; i < written.length; i++) {
        if (hasOwn(passed, written[i])) setting[written[i]] = passed[written[i]];
      }
      return this;
    }

    // normalizeSplitSettingForFixedAxis: a split chart whose value axis has
    // a fixed range shares one value axis.
    function normalizeSplitSettingForFixedAxis() {
      var props = this._props;
      if (!isObject(props) || !isObject(props.splitSetting) || !isObject(props.axes)) return;
      var axes = ['mainAxis', 'secondaryAxis'];
      for (var i = 0; i < axes.length; i++) {
        var axis = props.axes[axes[i]];
        if (isObject(axis) && ctx.isFiniteNumber(axis.min) && ctx.isFiniteNumber(axis.max)) {
          props.splitSetting.syncY = true;
          return;
        }
      }
    }

    // ---- auxiliary lines ------------------------------------------------------------------------

    // The numeric value of a number or a non-blank numeric text, else NaN.
    function numericValue(value) {
      if (typeof value === 'number') return value;
      if (ctx.isNonBlankString(value)) return Number(value);
      return NaN;
    }

    function isChartFieldRef(value) {
      return isObject(value) && value.__tarnvueChartFieldRef === true;
    }

    function removeKeys(item, keys) {
      for (var i = 0; i < keys.length; i++) delete item[keys[i]];
    }

    // The calculated-line steps of one item (changed in place).
    function normalizeCalculatedLine(builder, item, path) {
      removeKeys(item, ['fixedValue', 'isAggregated']);
      var hasField = hasOwn(item, 'field');
      var reference = hasField && isChartFieldRef(item.field);
      if (hasField && !reference) ctx.error(builder, path + '.field must be created with chartField(zone, index).');
      if (reference) {
        item.chartFd = true;
        removeKeys(item, ['id', 'metricName', 'fdId', 'fdName', 'fdType', 'key']);
      } else if (hasOwn(item, 'id') || hasOwn(item, 'metricName')) {
        removeKeys(item, ['fdId', 'fdName', 'fdType']);
      } else if (hasOwn(item, 'fdId') || hasOwn(item, 'fdName')) {
        removeKeys(item, ['id', 'metricName']);
      }
      var metricChart = builder._isMetricChart === true;
      var overChartField = item.chartFd === true || reference || metricChart;
      if (!reference) {
        if (metricChart) {
          if (!ctx.isNonBlankString(item.id) || !ctx.isNonBlankString(item.key)) {
            ctx.error(builder, path + ' must reference a MetricChart field with field: chartField(zone, index).');
          }
        } else if (item.chartFd === true) {
          if (!ctx.isNonBlankString(item.fdId) || !ctx.isNonBlankString(item.key)) {
            ctx.error(builder, path + ' must reference a chart field with field: chartField(zone, index).');
          }
        } else if (!ctx.isNonBlankString(item.fdId)) {
          ctx.error(builder, path + '.fdId is required for a dataset field.');
        }
      }
      var aggregation = item.calculatedValue;
      if (!ctx.isNonBlankString(aggregation)) {
        ctx.error(builder, path + '.calculatedValue is required.');
      } else if (!_cpOneOf(aggregation, overChartField ? CHART_FIELD_AGGREGATIONS : DATASET_FIELD_AGGREGATIONS)) {
        ctx.error(builder, path + '.calculatedValue is not supported for the selected field.');
      }
      if (aggregation === 'PERCENTILE') {
        if (!isList(item.params) || item.params.length === 0) item.params = ['0.5'];
        var first = item.params[0];
        var value = numericValue(first);
        if (isFinite(value) && value >= 0 && value <= 1) {
          item.params = [String(first)];
        } else {
          ctx.error(builder, path + '.params[0] must be a number between 0 and 1.');
        }
      } else {
        delete item.params;
      }
    }

    // normalizeAuxiliaryLineItem
    function normalizeLineItem(builder, item, path) {
      if (!isObject(item)) {
        ctx.error(builder, path + ' must be an object.');
        return {};
      }
      for (var key in item) {
        if (hasOwn(item, key) && !hasOwn(LINE_ITEM_KEYS, key)) {
          ctx.unsupportedField(builder, path, key, LINE_ITEM_KEYS);
          delete item[key];
        }
      }
      if (!ctx.isNonBlankString(item.name)) ctx.error(builder, path + '.name must be a non-empty string.');
      if (hasOwn(item, 'color') && !ctx.isNonBlankString(item.color)) {
        ctx.error(builder, path + '.color must be a non-empty string.');
        delete item.color;
      }
      if (item.valueType === 'FIXED') {
        removeKeys(item, FIXED_DROPPED_KEYS);
        var value = item.fixedValue;
        if (ctx.isFiniteNumber(value) || (ctx.isNonBlankString(value) && isFinite(Number(value)))) {
          item.fixedValue = String(value);
        } else {
          ctx.error(builder, path + '.fixedValue must be a numeric value.');
        }
      } else if (item.valueType === 'CALCULATED') {
        normalizeCalculatedLine(builder, item, path);
      } else {
        ctx.error(builder, path + '.valueType must be "FIXED" or "CALCULATED".');
      }
      return item;
    }

    function groupTotalPatch(builder, groupTotal) {
      var path = 'setAuxiliaryLine().groupTotal';
      if (!_cpBeginOption(ctx, builder, groupTotal, path, ctx.keySet(['show', 'color']))) return null;
      var patch = {};
      if (isGiven(groupTotal, 'show') && _cpCheckBoolean(ctx, builder, path + '.show', groupTotal.show)) {
        patch.show = groupTotal.show;
      }
      if (isGiven(groupTotal, 'color') && ctx.validateColorValue(builder, path + '.color', groupTotal.color, false)) {
        patch.color = groupTotal.color;
      }
      return patch;
    }

    function setAuxiliaryLine(config) {
      var method = 'setAuxiliaryLine';
      ctx.recordChartPropertyCall(this, method);
      if (!_cpRequireObject(ctx, this, config, method)) return this;
      var copy = ctx.cloneSimple(config);
      ctx.reportUnsupportedFields(this, config, AUXILIARY_KEYS, method + '()');
      for (var key in copy) {
        if (hasOwn(copy, key) && !hasOwn(AUXILIARY_KEYS, key)) delete copy[key];
      }
      for (var i = 0; i < LINE_AXES.length; i++) {
        var axis = LINE_AXES[i];
        if (!hasOwn(copy, axis)) continue;
        if (!isList(copy[axis])) {
          ctx.error(this, method + '().' + axis + ' must be an array.');
          delete copy[axis];
          continue;
        }
        for (var j = 0; j < copy[axis].length; j++) {
          copy[axis][j] = normalizeLineItem(this, copy[axis][j], method + '().' + axis + '[' + j + ']');
        }
      }
      var hadGroupTotal = hasOwn(copy, 'groupTotal');
      if (hadGroupTotal) {
        var patch = groupTotalPatch(this, copy.groupTotal);
        delete copy.groupTotal;
        if (patch !== null) {
          var chartType = _cpHasChartType(ctx, this) ? String(this._chartType) : '';
          if (chartType !== '' && !ctx.optionSupported('groupTotal', chartType)) {
            ctx.error(this, method + '().groupTotal is not supported for ChartType.' + chartType + '.');
          } else {
            var props = _cpPropsOf(ctx, this);
            props.groupTotal = ctx.mergeObject(props.groupTotal, patch);
          }
        }
      }
      if (!hadGroupTotal || _cpHasAnyKey(ctx, copy)) _cpPropsOf(ctx, this).auxiliaryLine = copy;
      return this;
    }

    // ---- summary -------------------------------------------------------------------------------

    function disabledSummary(metricForm) {
      if (metricForm) return { id: '', name: '', label: '', summaryType: 'NONE', metaType: 'NONE' };
      return { fdId: '', name: '', label: '', fdType: 'STRING', aggrType: 'NUL', summaryType: 'NONE',
        metaType: 'NONE' };
    }

    function nonEmptyText(value) {
      return typeof value === 'string' && value !== '';
    }

    // The summary record of a field, or null after an error.
    function fieldSummary(builder, field, options) {
      var metricChart = builder._isMetricChart === true;
      var opts = options ? options : {};
      if (!isObject(opts)) {
        ctx.error(builder, 'setSummary().options must be an object.');
        return null;
      }
      var ok = true;
      var position = isGiven(opts, 'position') ? opts.position : 'bottom';
      if (!_cpOneOf(position, SUMMARY_POSITIONS)) {
        ctx.error(builder, 'setSummary().position must be top, bottom, left, or right.');
        ok = false;
      }
      var name = nonEmptyText(field.name) ? field.name : nonEmptyText(field.alias) ? field.alias : '';
      var label = isGiven(opts, 'label') ? String(opts.label) : name;
      var metaType = typeof field.metaType === 'string' ? field.metaType.toUpperCase() : '';
      if (metricChart || (hasOwn(field, 'id') && metaType === 'METRIC')) {
        var id = nonEmptyText(field.id) ? field.id : nonEmptyText(field.fdId) ? field.fdId : '';
        if (id === '' || name === '') {
          ctx.error(builder, 'setSummary() metric must have id/fdId and name.');
          return null;
        }
        return ok ? { id: id, name: name, label: label, position: position, summaryType: 'AGGR',
          metaType: 'METRIC' } : null;
      }
      if (!nonEmptyText(field.fdId) || name === '') {
        ctx.error(builder, 'setSummary() field must have fdId and name.');
        return null;
      }
      var fdType = nonEmptyText(field.fdType) ? field.fdType : 'STRING';
      if (metaType !== 'METRIC' && metaType !== 'DIM') {
        metaType = _cpOneOf(fdType.toUpperCase(), NUMERIC_FIELD_TYPES) ? 'METRIC' : 'DIM';
      }
      var aggregated = field.isAggregated === true || field.calculationType === 'aggregation';
      var aggrType = isGiven(opts, 'aggrType') ? opts.aggrType :
        aggregated ? 'NUL' : SUMMARY_DEFAULT_AGGREGATION[metaType];
      if (aggregated && aggrType !== 'NUL') {
        ctx.error(builder, 'setSummary() aggregated fields must use aggrType "NUL".');
        return null;
      }
      if (!aggregated && !_cpOneOf(aggrType, SUMMARY_AGGREGATIONS[metaType])) {
        ctx.error(builder, 'setSummary().aggrType "' + String(aggrType) + '" is not supported for ' + metaType +
          ' fields.');
        return null;
      }
      if (!ok) return null;
      var record = { fdId: field.fdId, name: name, label: label, fdType: fdType, aggrType: aggrType,
        summaryType: 'AGGR', metaType: metaType, position: position };
      if (hasOwn(opts, 'format')) record.format = opts.format ? ctx.cloneSimple(opts.format) : {};
      return record;
    }

    function setSummary(fieldOrSummary, options) {
      var method = 'setSummary';
      ctx.recordChartPropertyCall(this, method);
      var metricChart = this._isMetricChart === true;
      var value = fieldOrSummary;
      var result;
      if (value === null || value === false || value === undefined) {
        result = disabledSummary(metricChart);
      } else if (!isObject(value)) {
        ctx.error(this, method + '() requires a field object, summary object, or null to disable.');
        return this;
      } else if (hasOwn(value, 'summaryType')) {
        var type = value.summaryType;
        if (type === undefined || type === null || type === '' || type === 'NONE') {
          result = disabledSummary(metricChart || hasOwn(value, 'id'));
        } else if (type !== 'AGGR') {
          ctx.error(this, method + '().summaryType must be "AGGR" or "NONE".');
          return this;
        } else {
          result = ctx.cloneSimple(value);
        }
      } else {
        result = fieldSummary(this, value, options);
        if (result === null) return this;
      }
      this._summary = result;
      this._summarySet = true;
      return this;
    }

    function setSummaryStyle(config) {
      var method = 'setSummaryStyle';
      ctx.recordChartPropertyCall(this, method);
      if (!_cpRequireObject(ctx, this, config, method)) return this;
      var settings = _cpSettingsOf(ctx, this);
      var style;
      if (isObject(settings.summaryStyle)) {
        style = ctx.cloneSimple(settings.summaryStyle);
      } else {
        style = _cpIsAttached(this) ? {} : ctx.cloneSimple(SUMMARY_STYLE_DEFAULTS);
      }
      if (isGiven(config, 'showLabel') && _cpCheckBoolean(ctx, this, method + '().showLabel', config.showLabel)) {
        style.showLabel = config.showLabel;
      }
      var parts = ['label', 'value'];
      for (var i = 0; i < parts.length; i++) {
        var part = parts[i];
        if (!isGiven(config, part)) continue;
        var passed = ctx.validateTextStyle(this, config[part], { path: method + '().' + part, minFontSize: 12,
          maxFontSize: 72 });
        if (passed !== null) ctx.assignOwn(_cpObjectMember(ctx, style, part), passed);
      }
      ctx.reportUnsupportedFields(this, config, SUMMARY_STYLE_KEYS, method + '()');
      settings.summaryStyle = style;
      return this;
    }

    // ---- grand totals ---------------------------------------------------------------------------

    function setGrandTotal(config) {
      var method = 'setGrandTotal';
      var hasType = _cpHasChartType(ctx, this);
      if (!hasType) ctx.recordChartPropertyCall(this, method);
      var value = config ? config : {};
      if (!isObject(value)) {
        ctx.error(this, method + '() requires an object.');
        return this;
      }
      if (hasType && this._chartType !== 'PIVOT_TABLE' && this._chartType !== 'GROUPED_TABLE') {
        ctx.error(this, method + '() only supports ChartType.PIVOT_TABLE and ChartType.GROUPED_TABLE.');
        return this;
      }
      var record = isObject(this._grandTotal) ? ctx.cloneSimple(this._grandTotal) : {};
      var i, key;
      for (i = 0; i < GRAND_TOTAL_ITEMS.length; i++) {
        key = GRAND_TOTAL_ITEMS[i][0];
        if (!isGiven(value, key)) continue;
        var item = value[key];
        if (!isObject(item)) {
          ctx.error(this, 'grandTotal.' + key + ' must be an object.');
          continue;
        }
        var target = _cpObjectMember(ctx, record, key);
        if (isGiven(item, 'show')) {
          if (typeof item.show === 'boolean') {
            target.show = item.show;
          } else {
            ctx.error(this, 'grandTotal.' + key + '.show must be boolean.');
          }
        }
        if (isGiven(item, 'position')) {
          if (_cpOneOf(item.position, GRAND_TOTAL_ITEMS[i][1])) {
            target.position = item.position;
          } else {
            ctx.error(this, 'grandTotal.' + key + ".position has invalid value '" + String(item.position) + "'.");
          }
        }
      }
      var styles = ['subtotalStyle', 'grandTotalStyle'];
      for (i = 0; i < styles.length; i++) {
        key = styles[i];
        if (!isGiven(value, key)) continue;
        if (isObject(value[key])) {
          record[key] = ctx.cloneSimple(value[key]);
        } else {
          ctx.error(this, 'grandTotal.' + key + ' must be an object.');
        }
      }
      this._grandTotal = record;
      return this;
    }

    // A total needs its zone when it is shown, or placed without being
    // switched off.
    function totalNeedsZone(item) {
      return isObject(item) && (item.show === true || (item.show !== false && hasOwn(item, 'position')));
    }

    // validateGrandTotalZones
    function validateGrandTotalZones() {
      var record = this._grandTotal;
      if (!isObject(record)) return;
      if (totalNeedsZone(record.rowTotal)) {
        var columns = _cpZone(ctx, this, 'column') || [];
        var hasColumnField = false;
        for (var i = 0; i < columns.length; i++) {
          var metaType = isObject(columns[i]) && typeof columns[i].metaType === 'string' ? columns[i].metaType : '';
          if (metaType.toUpperCase() !== 'MPH') hasColumnField = true;
        }
        if (!hasColumnField) ctx.error(this, 'setGrandTotal().rowTotal requires at least one column field.');
      }
      if (totalNeedsZone(record.columnTotal) && _cpZoneSize(ctx, this, 'row') === 0) {
        ctx.error(this, 'setGrandTotal().columnTotal requires at least one row field.');
      }
    }

    ctx.addShared('setSplitSetting', setSplitSetting);
    ctx.addShared('setAuxiliaryLine', setAuxiliaryLine);
    ctx.addShared('setGrandTotal', setGrandTotal);
    ctx.addShared('setSummary', setSummary);
    ctx.addShared('setSummaryStyle', setSummaryStyle);
    ctx.setBuildStep('normalizeSplitSettingForFixedAxis', normalizeSplitSettingForFixedAxis);
    ctx.setBuildStep('validateGrandTotalZones', validateGrandTotalZones);
  });
