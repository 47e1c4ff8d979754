// Data labels and legends: setDataLabel and setMetricAdditionalDataLabel
// (the card and metric-chart variant, and the attached-card variant that
// records on/off switches instead of applying them), setTreemapDataLabel,
// setFunnelDataLabel, setShowLegend, setChartLegend, and the custom-legend
// normalisation that new cards and metric charts run at build.

  _defineChartPropertyFamily(function (ctx) {
    var hasOwn = ctx.hasOwn;
    var isObject = ctx.isObject;
    var isGiven = ctx.isGiven;

    var DISPLAY_KEYS = ['showSeries', 'showCategory', 'showNumber', 'showPercentage', 'showSubPercentage',
      'showTotal', 'showSubTotal'];
    var EXTRA_KEYS = ['showConnector', 'position', 'fontSize', 'color', 'precision', 'separator', 'bold', 'italic',
      'underline', 'textOutline', 'allowOverlap'];
    var DATA_LABEL_KEYS = ctx.methodKeys('setDataLabel', ['show'].concat(DISPLAY_KEYS, EXTRA_KEYS));
    ctx.methodKeys('setMetricAdditionalDataLabel', Object.keys(DATA_LABEL_KEYS));
    var BOOLEAN_EXTRA_KEYS = ctx.keySet(['showConnector', 'textOutline', 'allowOverlap']);
    var STYLE_KEYS = ctx.keySet(['fontSize', 'color', 'bold', 'italic', 'underline']);
    var POSITIONS = ['outside', 'top', 'middle', 'bottom', 'left', 'center', 'right'];
    var PRECISIONS = ['0', '1', '2'];
    var SEPARATORS = ['comma', 'colon', 'semicolon', 'period', 'linefeed', 'space'];
    var NO_POSITION_TYPES = ctx.keySet(['RISING_SUN', 'BASIC_MAP', 'WORLD_MAP', 'BUBBLE_MAP', 'POINT_MAP']);

    // dataLabelKeys: the label keys a group supports, by chart type.
    var BASIC_LABEL_KEYS = ['showSeries', 'showCategory', 'showNumber'];
    var STACKED_LABEL_KEYS = ['showSeries', 'showCategory', 'showNumber', 'showPercentage', 'showTotal'];
    var PERCENT_LABEL_KEYS = ['showSeries', 'showCategory', 'showNumber', 'showPercentage'];
    var SPLIT_LABEL_KEYS = ['showSeries', 'showCategory', 'showNumber', 'showPercentage', 'showSubPercentage',
      'showTotal', 'showSubTotal'];
    var CATEGORY_NUMBER_KEYS = ['showCategory', 'showNumber'];
    var LABEL_KEYS_BY_TYPE = {
      PIE: ['showConnector', 'showCategory', 'showNumber', 'showPercentage'],
      STACKED_COLUMN: STACKED_LABEL_KEYS,
      STACKED_COLUMN_WITH_LINE: STACKED_LABEL_KEYS,
      STACKED_COLUMN_WITH_SYMBOL: STACKED_LABEL_KEYS,
      STACKED_BAR: STACKED_LABEL_KEYS,
      PERCENT_STACKED_COLUMN: PERCENT_LABEL_KEYS,
      PERCENT_STACKED_BAR: PERCENT_LABEL_KEYS,
      STACKED_SPLIT_COLUMN: SPLIT_LABEL_KEYS,
      STACKED_SPLIT_BAR: SPLIT_LABEL_KEYS,
      BUTTERFLY: CATEGORY_NUMBER_KEYS,
      BASIC_BUBBLE: CATEGORY_NUMBER_KEYS,
      BASIC_SCATTER_PLOT: CATEGORY_NUMBER_KEYS,
      BASIC_MAP: CATEGORY_NUMBER_KEYS,
      WORLD_MAP: CATEGORY_NUMBER_KEYS
    };

    // defaultDataLabelDisplayConfig: what switching a group on writes.
    var LABEL_DEFAULTS_BY_TYPE = {
      PIE: { showConnector: true, showCategory: true, showPercentage: true, separator: 'colon' },
      RISING_SUN: { showCategory: true, separator: 'colon' },
      BASIC_BUBBLE: { showCategory: true, showNumber: false },
      PERCENT_STACKED_COLUMN: { showPercentage: true },
      BUTTERFLY: { showNumber: true, position: 'top' }
    };
    var OTHER_LABEL_DEFAULTS = { showNumber: true };

    var TREEMAP_LAYERS = ['first', 'second'];
    var TREEMAP_KEYS = ctx.methodKeys('setTreemapDataLabel', ['first', 'second']);
    var TREEMAP_LAYER_KEYS = ctx.keySet(['show', 'showSeries', 'showCategory', 'showNumber', 'separator', 'fontSize',
      'color', 'bold', 'italic', 'underline']);
    var TREEMAP_LAYER_DEFAULTS = {
      first: { fontSize: 14, color: '#ffffff', showCategory: true },
      second: { fontSize: 12, color: '#ffffff', showCategory: true }
    };

    var FUNNEL_STYLE_KEYS = ['fontSize', 'color', 'bold', 'italic', 'underline', 'textOutline'];
    var FUNNEL_KEYS = ctx.methodKeys('setFunnelDataLabel', ['number', 'lastNumber', 'category', 'conversionRate']);
    // [group, key under dataLabels, key its `show` sets (or null), accepted keys]
    var FUNNEL_GROUPS = [
      ['number', 'metric', 'showNumber', ctx.keySet(['show'].concat(FUNNEL_STYLE_KEYS))],
      ['lastNumber', 'lastMetric', null, ctx.keySet(FUNNEL_STYLE_KEYS)],
      ['category', 'category', 'showCategory', ctx.keySet(['show'].concat(FUNNEL_STYLE_KEYS))],
      ['conversionRate', 'conversionRate', 'enabled', ctx.keySet(['show'].concat(FUNNEL_STYLE_KEYS))]
    ];

    var LEGEND_KEYS = ctx.methodKeys('setChartLegend', [
      'showLegend', 'legendPosition', 'legendCrossPosition', 'fontFamily', 'fontSize',
      'color', 'bold', 'italic', 'underline', 'customLegend']);
    var LEGEND_STYLE_KEYS = ctx.keySet(['fontFamily', 'fontSize', 'color', 'bold', 'italic', 'underline']);
    var LEGEND_POSITIONS = ['top', 'bottom', 'left', 'right'];
    var LEGEND_CROSS_POSITIONS = ['center', 'top', 'bottom', 'left', 'right'];
    var CUSTOM_LEGEND_KEYS = ctx.keySet(['pagination', 'showNumber', 'showPercentage', 'autoAlignment',
      'legendItemWidth']);

    function chartTypeOf(builder) {
      return _cpHasChartType(ctx, builder) ? String(builder._chartType) : '';
    }

    // ---- data labels ------------------------------------------------------------------

    // The label keys of a group; null means every display key (the metric
    // group of a builder without a chart type).
    function groupLabelKeys(group, chartType) {
      if (group === 'metricAdditional') return ctx.keySet(BASIC_LABEL_KEYS);
      if (chartType === '') return null;
      return ctx.keySet(hasOwn(LABEL_KEYS_BY_TYPE, chartType) ? LABEL_KEYS_BY_TYPE[chartType] : BASIC_LABEL_KEYS);
    }

    function labelDefaults(group, chartType) {
      var type = group === 'metricAdditional' ? 'BASIC_LINE' : chartType;
      return hasOwn(LABEL_DEFAULTS_BY_TYPE, type) ? LABEL_DEFAULTS_BY_TYPE[type] : OTHER_LABEL_DEFAULTS;
    }

    // The extra-key refusals of the label group.
    function extraKeyRefused(key, group, chartType) {
      var additional = group === 'metricAdditional';
      switch (key) {
        case 'showConnector':
          return additional || (chartType !== '' && chartType !== 'PIE');
        case 'precision':
          if (additional) return true;
          if (chartType === '') return false;
          return !hasOwn(groupLabelKeys(group, chartType), 'showPercentage');
        case 'position':
        case 'textOutline':
          return !additional && hasOwn(NO_POSITION_TYPES, chartType);
        case 'fontSize':
        case 'color':
        case 'bold':
        case 'italic':
        case 'underline':
          return !additional && chartType === 'RISING_SUN';
        default:
          return false;
      }
    }

    function ignoredLabelKey(builder, key) {
      ctx.warn(builder, 'dataLabels.' + key + ' is ignored for the current chart type or label group.');
    }

    // The value check of an extra key; true when it passed.
    function checkExtraValue(builder, method, key, value) {
      var path = method + '().' + key;
      if (hasOwn(BOOLEAN_EXTRA_KEYS, key)) return _cpCheckBoolean(ctx, builder, path, value);
      if (key === 'position') return ctx.validateEnumValue(builder, path, value, POSITIONS);
      if (key === 'precision') {
        if (_cpOneOf(value, PRECISIONS)) return true;
        ctx.error(builder, path + ' must be "0", "1", or "2".');
        return false;
      }
      if (key === 'separator') return ctx.validateEnumValue(builder, path, value, SEPARATORS);
      return true;
    }

    // setDataLabel / setMetricAdditionalDataLabel. `attached` selects the
    // variant of edits to existing cards, which records the group's on/off
    // switch for the tool instead of applying it.
    function applyDataLabel(builder, config, method, group, attached) {
      ctx.recordChartPropertyCall(builder, method);
      if (!_cpRequireObject(ctx, builder, config, method)) return builder;
      var show = hasOwn(config, 'show') ? config.show : undefined;
      var showValid = typeof show === 'boolean';
      if (hasOwn(config, 'show') && !showValid) ctx.error(builder, method + '().show must be boolean.');
      ctx.reportUnsupportedFields(builder, config, DATA_LABEL_KEYS, method + '()');
      var chartType = attached ? '' : chartTypeOf(builder);
      var labels = _cpObjectMember(ctx, _cpPropsOf(ctx, builder), 'dataLabels');
      var target = _cpObjectMember(ctx, labels, group);

      if (attached && showValid) {
        if (!isObject(builder._dataLabelSwitches)) builder._dataLabelSwitches = {};
        builder._dataLabelSwitches[group] = show;
      } else if (show === true) {
        ctx.assignOwn(target, labelDefaults(group, chartType));
      }

      var supported = groupLabelKeys(group, chartType);
      var i, key, value;
      for (i = 0; i < DISPLAY_KEYS.length; i++) {
        key = DISPLAY_KEYS[i];
        if (!hasOwn(config, key)) continue;
        value = config[key];
        if (!_cpCheckBoolean(ctx, builder, method + '().' + key, value)) continue;
        if (supported !== null && !hasOwn(supported, key)) {
          ignoredLabelKey(builder, key);
          continue;
        }
        target[key] = value;
      }
      for (i = 0; i < EXTRA_KEYS.length; i++) {
        key = EXTRA_KEYS[i];
        if (!hasOwn(config, key)) continue;
        value = config[key];
        if (!checkExtraValue(builder, method, key, value)) continue;
        if (extraKeyRefused(key, group, chartType)) {
          ignoredLabelKey(builder, key);
          continue;
        }
        if (hasOwn(STYLE_KEYS, key) && !_cpCheckStyleKey(ctx, builder, method + '()', key, value)) continue;
        target[key] = value;
      }

      if (show === false && !attached) {
        if (chartType !== '' || group === 'metricAdditional') {
          for (key in supported) {
            if (key !== 'showSubTotal' && key !== 'showSubPercentage') target[key] = false;
          }
        } else {
          for (i = 0; i < DISPLAY_KEYS.length; i++) target[DISPLAY_KEYS[i]] = false;
          target.showConnector = false;
        }
      }
      return builder;
    }

    function dataLabelMethod(method, group, attached) {
      return function (config) {
        return applyDataLabel(this, config, method, group, attached);
      };
    }

    // ---- tree-map and funnel labels ----------------------------------------------------------

    // The checked keys of a tree-map layer or funnel group (all but `show`)
    // as a patch.
    function labelPatch(builder, config, accepted, path) {
      var patch = {};
      for (var key in config) {
        if (!hasOwn(config, key) || key === 'show' || !hasOwn(accepted, key)) continue;
        var value = config[key];
        var ok;
        if (key === 'showSeries' || key === 'showCategory' || key === 'showNumber' || key === 'textOutline') {
          ok = _cpCheckBoolean(ctx, builder, path + '.' + key, value);
        } else if (key === 'separator') {
          ok = ctx.validateEnumValue(builder, path + '.separator', value, SEPARATORS);
        } else {
          ok = _cpCheckStyleKey(ctx, builder, path, key, value);
        }
        if (ok) patch[key] = value;
      }
      return patch;
    }

    function setTreemapDataLabel(config) {
      var method = 'setTreemapDataLabel';
      if (!_cpBeginMethod(ctx, this, config, method, TREEMAP_KEYS)) return this;
      var props = _cpPropsOf(ctx, this);
      var i, layer;
      if (!_cpIsAttached(this)) {
        var setting = _cpObjectMember(ctx, props, 'fontSetting');
        for (i = 0; i < TREEMAP_LAYERS.length; i++) {
          layer = TREEMAP_LAYERS[i];
          if (!isObject(setting[layer])) setting[layer] = ctx.assignOwn({}, TREEMAP_LAYER_DEFAULTS[layer]);
        }
      }
      for (i = 0; i < TREEMAP_LAYERS.length; i++) {
        layer = TREEMAP_LAYERS[i];
        if (!isGiven(config, layer)) continue;
        var path = method + '().' + layer;
        var layerConfig = config[layer];
        if (!_cpBeginOption(ctx, this, layerConfig, path, TREEMAP_LAYER_KEYS)) continue;
        var patch = labelPatch(this, layerConfig, TREEMAP_LAYER_KEYS, path);
        var show = layerConfig.show;
        if (hasOwn(layerConfig, 'show') && !_cpCheckBoolean(ctx, this, path + '.show', show)) show = undefined;
        var target = _cpObjectMember(ctx, _cpObjectMember(ctx, props, 'fontSetting'), layer);
        if (show === true) ctx.assignOwn(target, TREEMAP_LAYER_DEFAULTS[layer]);
        ctx.assignOwn(target, patch);
        if (show === false) {
          target.showSeries = false;
          target.showCategory = false;
          target.showNumber = false;
        }
      }
      return this;
    }

    function setFunnelDataLabel(config) {
      var method = 'setFunnelDataLabel';
      if (!_cpBeginMethod(ctx, this, config, method, FUNNEL_KEYS)) return this;
      for (var i = 0; i < FUNNEL_GROUPS.length; i++) {
        var group = FUNNEL_GROUPS[i][0];
        var storageKey = FUNNEL_GROUPS[i][1];
        var showKey = FUNNEL_GROUPS[i][2];
        var accepted = FUNNEL_GROUPS[i][3];
        if (!isGiven(config, group)) continue;
        var path = method + '().' + group;
        var groupConfig = config[group];
        if (!_cpBeginOption(ctx, this, groupConfig, path, accepted)) continue;
        var patch = labelPatch(this, groupConfig, accepted, path);
        var labels = _cpObjectMember(ctx, _cpPropsOf(ctx, this), 'dataLabels');
        if (showKey !== null && hasOwn(groupConfig, 'show') &&
            _cpCheckBoolean(ctx, this, path + '.show', groupConfig.show)) {
          labels[showKey] = groupConfig.show;
        }
        ctx.assignOwn(_cpObjectMember(ctx, labels, storageKey), patch);
      }
      return this;
    }

    // ---- legends ------------------------------------------------------------------------

    // A new legend position resets the cross position: removed on a card
    // with a chart type, cleared to null on an edit so that the base card's
    // value goes too.
    function resetCrossPosition(builder, legend) {
      if (_cpHasChartType(ctx, builder)) {
        delete legend.legendCrossPosition;
      } else {
        legend.legendCrossPosition = null;
      }
    }

    function setShowLegend(show, position) {
      ctx.recordChartPropertyCall(this, 'setShowLegend');
      if (!_cpCheckBoolean(ctx, this, 'setShowLegend().show', show)) return this;
      var hasPosition = position !== undefined && position !== null;
      if (hasPosition && !ctx.validateEnumValue(this, 'setShowLegend().position', position, LEGEND_POSITIONS)) {
        return this;
      }
      var legend = _cpObjectMember(ctx, _cpPropsOf(ctx, this), 'chartLegend');
      legend.showLegend = show;
      if (hasPosition) {
        legend.legendPosition = position;
        resetCrossPosition(this, legend);
      }
      return this;
    }

    function customLegendPatch(builder, custom) {
      var path = 'setChartLegend().customLegend';
      ctx.reportUnsupportedFields(builder, custom, CUSTOM_LEGEND_KEYS, path);
      var result = {};
      for (var key in custom) {
        if (!hasOwn(custom, key) || !hasOwn(CUSTOM_LEGEND_KEYS, key)) continue;
        var value = custom[key];
        if (key === 'legendItemWidth') {
          if (ctx.isInteger(value) && value >= 1) {
            result[key] = value;
          } else {
            ctx.error(builder, path + '.legendItemWidth must be an integer greater than or equal to 1.');
          }
        } else if (_cpCheckBoolean(ctx, builder, path + '.' + key, value)) {
          result[key] = value;
        }
      }
      return result;
    }

    function setChartLegend(config) {
      var method = 'setChartLegend';
      if (!_cpBeginMethod(ctx, this, config, method, LEGEND_KEYS)) return this;
      var legend = _cpObjectMember(ctx, _cpPropsOf(ctx, this), 'chartLegend');
      var patch = {};
      for (var key in config) {
        if (!hasOwn(config, key) || !hasOwn(LEGEND_KEYS, key) || key === 'customLegend') continue;
        var value = config[key];
        var path = method + '().' + key;
        var ok;
        if (hasOwn(LEGEND_STYLE_KEYS, key)) {
          ok = _cpCheckStyleKey(ctx, this, method + '()', key, value);
        } else if (key === 'showLegend') {
          ok = _cpCheckBoolean(ctx, this, path, value);
        } else if (key === 'legendPosition') {
          ok = ctx.validateEnumValue(this, path, value, LEGEND_POSITIONS);
        } else {
          ok = ctx.validateEnumValue(this, path, value, LEGEND_CROSS_POSITIONS);
        }
        if (ok) patch[key] = value;
      }
      if (isGiven(config, 'customLegend')) {
        if (isObject(config.customLegend)) {
          patch.customLegend = customLegendPatch(this, config.customLegend);
        } else {
          ctx.error(this, method + '().customLegend must be an object.');
        }
      }
      if (hasOwn(patch, 'legendPosition') && !hasOwn(config, 'legendCrossPosition')) {
        resetCrossPosition(this, legend);
      }
      ctx.assignOwn(legend, patch);
      return this;
    }

    // ---- custom legend at build ---------------------------------------------------------------

    function firstField(builder, zoneId) {
      var zone = _cpZone(ctx, builder, zoneId);
      return zone !== null && zone.length > 0 ? zone[0] : null;
    }

    // pieCustomLegendSupported
    function pieCustomLegendSupported(builder) {
      if (builder._chartType !== 'PIE' || _cpZoneSize(ctx, builder, 'split') > 0) return false;
      if (_cpZoneSize(ctx, builder, 'colorBy') === 0) return true;
      var row = firstField(builder, 'row');
      var color = firstField(builder, 'colorBy');
      return isObject(row) && isObject(color) && row.fdId === color.fdId && color.aggrType === 'NUL';
    }

    function normalizeLegend() {
      var legend = ctx.isObject(this._props) ? this._props.chartLegend : null;
      if (!isObject(legend) || !isObject(legend.customLegend) || !_cpHasChartType(ctx, this)) return;
      var chartType = String(this._chartType);
      var pieSupported = pieCustomLegendSupported(this);
      var custom = legend.customLegend;
      var kept = {};
      var keptAny = false;
      for (var key in custom) {
        if (!hasOwn(custom, key)) continue;
        var keep;
        if (chartType === 'PIE' && !pieSupported) {
          keep = false;
        } else if (key === 'pagination') {
          keep = ctx.optionSupported('customLegendPagination', chartType);
        } else {
          keep = pieSupported;
        }
        if (keep) {
          kept[key] = custom[key];
          keptAny = true;
        } else if (custom[key] !== false && custom[key] !== null) {
          ctx.warn(this, 'chartLegend.customLegend.' + key + ' is ignored for the current chart type or field layout.');
        }
      }
      if (keptAny) {
        legend.customLegend = kept;
      } else {
        delete legend.customLegend;
      }
    }

    ctx.addShared('setShowLegend', setShowLegend);
    ctx.addShared('setChartLegend', setChartLegend);
    ctx.addShared('setTreemapDataLabel', setTreemapDataLabel);
    ctx.addShared('setFunnelDataLabel', setFunnelDataLabel);
    var builders = ['card', 'metricChart'];
    for (var b = 0; b < builders.length; b++) {
      ctx.addAddition(builders[b], '_normalizeLegend', normalizeLegend);
      ctx.addAddition(builders[b], 'setDataLabel', dataLabelMethod('setDataLabel', 'metric', false));
      ctx.addAddition(builders[b], 'setMetricAdditionalDataLabel',
        dataLabelMethod('setMetricAdditionalDataLabel', 'metricAdditional', false));
    }
    ctx.addAddition('attachedCard', 'setDataLabel', dataLabelMethod('setDataLabel', 'metric', true));
    ctx.addAddition('attachedCard', 'setMetricAdditionalDataLabel',
      dataLabelMethod('setMetricAdditionalDataLabel', 'metricAdditional', true));
  });
