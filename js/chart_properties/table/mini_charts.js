// Mini charts in the metric cells of pivot tables: setMiniChart and
// setMiniChartSetting. Both check the shape of their arguments and record
// an operation in the builder's `_miniChartOps`; the tool applies the
// operations to the card's metric fields once it can see them.

  _defineChartPropertyFamily(function (ctx) {
    var hasOwn = ctx.hasOwn;
    var isObject = ctx.isObject;

    var FIELD_CONFIG_KEYS = ctx.methodKeys('setMiniChart', ['chartType', 'dimension', 'ordering']);
    var MINI_CHART_TYPES = ['line', 'progress', 'column', 'pie'];
    // Every key that some mini-chart type takes; the tool checks which type
    // takes which and their values.
    var SETTING_KEYS = ctx.methodKeys('setMiniChartSetting', [
      'color', 'skipNulls', 'showArea', 'opacity', 'colorType', 'showPoint',
      'showAsSpline', 'lineStyle', 'gapBetweenGroup', 'gapInGroup', 'width', 'height', 'limit', 'axes',
      'dataLabels', 'chartLegend', 'theme', 'centerTextSetting', 'intervalColors', 'background', 'showDataLabel',
      'mainFontSize', 'mainLabelValueColor', 'mainBold', 'mainItalic', 'mainUnderline']);

    function recordOp(builder, op) {
      if (!ctx.isList(builder._miniChartOps)) builder._miniChartOps = [];
      builder._miniChartOps.push(op);
    }

    // miniChartSelector: {index}, {nameOrFdId} or a copy of a field object;
    // anything else is reported and gives {} (which the tool then finds no
    // field for).
    function miniChartSelector(builder, method, selector) {
      if (ctx.isInteger(selector) && selector >= 0) return { index: selector };
      if (ctx.isNonBlankString(selector)) return { nameOrFdId: selector.replace(/^\s+|\s+$/g, '') };
      if (isObject(selector)) return ctx.cloneSimple(selector);
      ctx.error(builder, method + '() selector must be a non-negative index, field name/fdId string, or field object.');
      return {};
    }

    // normalizeMiniChartDimension: a copy of the field object, or null after
    // a report.
    function normalizeMiniChartDimension(builder, dimension) {
      if (!isObject(dimension)) {
        ctx.error(builder, 'setMiniChart().dimension must be a field object returned by f()/field()/metricDim().');
        return null;
      }
      if (ctx.isEmptyText(dimension.fdId) || ctx.isEmptyText(dimension.name) || ctx.isEmptyText(dimension.fdType)) {
        ctx.error(builder, 'setMiniChart().dimension requires fdId, name, and fdType.');
        return null;
      }
      if (dimension.isAggregated) {
        ctx.error(builder, 'setMiniChart().dimension cannot use an aggregated field.');
        return null;
      }
      return ctx.cloneSimple(dimension);
    }

    // What both methods begin with: the recorded call, the selector, the
    // clear that a null config records, and the object check. The selector
    // when the method goes on, null when it is done.
    function startOperation(builder, method, op, selector, config) {
      ctx.recordChartPropertyCall(builder, method);
      var target = miniChartSelector(builder, method, selector);
      if (config === null) {
        recordOp(builder, { op: op, selector: target, clear: true });
        return null;
      }
      if (!isObject(config)) {
        ctx.error(builder, method + '() requires a configuration object or null.');
        return null;
      }
      return target;
    }

    function setMiniChart(selector, config) {
      var target = startOperation(this, 'setMiniChart', 'field', selector, config);
      if (target === null) return this;
      ctx.reportUnsupportedFields(this, config, FIELD_CONFIG_KEYS, 'setMiniChart()');
      var chartType = config.chartType;
      var known = false;
      for (var i = 0; i < MINI_CHART_TYPES.length; i++) {
        if (chartType === MINI_CHART_TYPES[i]) known = true;
      }
      if (!known) ctx.error(this, 'setMiniChart().chartType must be MiniChartType.LINE, PROGRESS, COLUMN, or PIE.');
      var dimension = null;
      if (chartType === 'progress') {
        if (ctx.isGiven(config, 'dimension') && config.dimension !== null) {
          ctx.error(this, 'setMiniChart().dimension is not supported for MiniChartType.PROGRESS.');
        }
      } else {
        dimension = normalizeMiniChartDimension(this, config.dimension);
      }
      var ordering = hasOwn(config, 'ordering') ? config.ordering : 'asc';
      if (ordering !== 'asc' && ordering !== 'desc') {
        ctx.error(this, 'setMiniChart().ordering must be MiniChartSort.ASC or MiniChartSort.DESC.');
      }
      recordOp(this, {
        op: 'field',
        selector: target,
        config: { chartType: chartType, dimension: dimension, ordering: ordering }
      });
      return this;
    }

    function setMiniChartSetting(selector, config) {
      var target = startOperation(this, 'setMiniChartSetting', 'setting', selector, config);
      if (target === null) return this;
      ctx.reportUnsupportedFields(this, config, SETTING_KEYS, 'setMiniChartSetting()');
      recordOp(this, { op: 'setting', selector: target, config: ctx.cloneSimple(config) });
      return this;
    }

    ctx.addShared('setMiniChart', setMiniChart);
    ctx.addShared('setMiniChartSetting', setMiniChartSetting);
  });
