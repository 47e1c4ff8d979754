// Options of single chart families: setShapeColorType and setBarSetting
// (columns and bars), setParetoSetting, setStackSplitSetting,
// setWaterfallSetting, setMapSetting, setBubbleSetting, setRadarSetting,
// setBoxPlotSetting and setHeatMapSetting. Each merges a checked patch into
// its setting of the props; edits of existing cards skip every chart-type
// rule and get no defaults.

  _defineChartPropertyFamily(function (ctx) {
    var hasOwn = ctx.hasOwn;
    var isObject = ctx.isObject;
    var isGiven = ctx.isGiven;

    var BAR_KEYS = ctx.methodKeys('setBarSetting', [
      'barWidth', 'gapBetweenGroup', 'gapInGroup', 'barBorderRadius', 'showPoint']);
    var BAR_RANGES = [['barWidth', 1, 100], ['gapBetweenGroup', 0, 100], ['gapInGroup', 0, 100],
      ['barBorderRadius', 0, 40]];
    // A border radius alone switches bar width on for these types.
    var BAR_WIDTH_DEFAULT_TYPES = ctx.keySet(['BASIC_BAR', 'BASIC_COLUMN', 'STACKED_COLUMN', 'PERCENT_STACKED_COLUMN',
      'STACKED_COLUMN_WITH_LINE', 'STACKED_COLUMN_WITH_SYMBOL', 'STACKED_BAR', 'PERCENT_STACKED_BAR', 'BULLET_COLUMN',
      'BULLET_BAR', 'WATERFALL_COLUMN', 'PARETO', 'BUTTERFLY']);
    var BAR_MODE_KEYS = ['useBarWidth', 'barWidth', 'gapBetweenGroup', 'gapInGroup'];

    var STACK_SPLIT_MODES = ['SPLIT_NONE', 'SPLIT_BY_METRICS', 'SPLIT_BY_ATTR', 'SPLIT_INTERLACED', 'SPLIT_EVEN'];
    var WATERFALL_KEYS = ctx.methodKeys('setWaterfallSetting',
      ['upColor', 'downColor', 'showSum', 'sumName', 'sumColor']);
    var PARETO_KEYS = ctx.methodKeys('setParetoSetting', ['curveName', 'precision']);
    var STACK_SPLIT_KEYS = ctx.methodKeys('setStackSplitSetting', ['mode']);
    var BUBBLE_KEYS = ctx.methodKeys('setBubbleSetting', ['minScale', 'maxScale']);
    var RADAR_FLAGS = ['drawByMetric', 'showAsSpline', 'showPoint', 'showSolidFill'];
    var RADAR_KEYS = ctx.methodKeys('setRadarSetting', RADAR_FLAGS.concat(['opacity']));
    var BOX_PLOT_COLORS = ['fillColor', 'dataPointColor', 'lineColor'];
    var BOX_PLOT_KEYS = ctx.methodKeys('setBoxPlotSetting', ['showAll'].concat(BOX_PLOT_COLORS));
    var HEAT_MAP_COLORS = ['startColor', 'endColor', 'gridColor'];
    var HEAT_MAP_KEYS = ctx.methodKeys('setHeatMapSetting', HEAT_MAP_COLORS.concat(['dataLabel']));

    var MAP_OPTIONS = ['showNullAsZero', 'region', 'province', 'city', 'customRegion', 'underColor', 'borderColor',
      'hoverColor', 'symbol', 'symbolSize'];
    var MAP_KEYS = ctx.methodKeys('setMapSetting', MAP_OPTIONS);
    var MAP_TYPES = ctx.keySet(['WORLD_MAP', 'BASIC_MAP', 'BUBBLE_MAP', 'POINT_MAP']);
    // The map types each option is accepted on.
    var ALL_MAPS = ['WORLD_MAP', 'BASIC_MAP', 'BUBBLE_MAP', 'POINT_MAP'];
    var REGION_MAPS = ['BASIC_MAP', 'BUBBLE_MAP', 'POINT_MAP'];
    var MAP_OPTION_TYPES = {
      showNullAsZero: ALL_MAPS, underColor: ALL_MAPS, borderColor: ALL_MAPS,
      hoverColor: ['WORLD_MAP', 'BASIC_MAP'],
      symbol: ['POINT_MAP'], symbolSize: ['POINT_MAP'],
      region: REGION_MAPS, province: REGION_MAPS, city: REGION_MAPS, customRegion: REGION_MAPS
    };
    var MAP_REGIONS = [1, 2, 3, 4];
    var PLACE_KEYS = ctx.keySet(['name', 'code']);
    var HTTP_SYMBOL = /^https?:\/\/\S+$/i;

    var RADAR_DEFAULTS = { drawByMetric: false, showAsSpline: false, showPoint: true, showSolidFill: false,
      opacity: 30 };
    var BOX_PLOT_DEFAULTS = { showAll: false, fillColor: '#C7E1FF', dataPointColor: '#3472AB', lineColor: '#617282' };
    var HEAT_MAP_DEFAULTS = { startColor: '#EEEEEE', endColor: '#4379ce', gridColor: '#ffffff', dataLabel: false };

    function shapeColorTypes() {
      var values = [];
      var table = ctx.ShapeColorType;
      for (var key in table) {
        if (hasOwn(table, key)) values.push(table[key]);
      }
      return values;
    }

    // ---- columns and bars -------------------------------------------------------------------

    function setShapeColorType(colorType) {
      if (!_cpOneOf(colorType, shapeColorTypes())) {
        ctx.errors.push("Invalid ShapeColorType '" + String(colorType) + "'. Use ShapeColorType.XXX enum values.");
        return this;
      }
      ctx.recordChartPropertyCall(this, 'setShapeColorType');
      _cpObjectMember(ctx, _cpPropsOf(ctx, this), 'miscBarSetting').colorType = colorType;
      return this;
    }

    function setBarSetting(config) {
      var method = 'setBarSetting';
      if (!_cpBeginMethod(ctx, this, config, method, BAR_KEYS)) return this;
      var hasType = _cpHasChartType(ctx, this);
      var chartType = hasType ? String(this._chartType) : '';
      var attached = _cpIsAttached(this);
      var patch = {};
      for (var i = 0; i < BAR_RANGES.length; i++) {
        var key = BAR_RANGES[i][0];
        if (isGiven(config, key) &&
            ctx.validateIntegerRange(this, method + '().' + key, config[key], BAR_RANGES[i][1], BAR_RANGES[i][2])) {
          patch[key] = config[key];
        }
      }
      if (chartType === 'BUTTERFLY' && hasOwn(patch, 'gapInGroup')) {
        ctx.error(this, method + '().gapInGroup is not supported for ChartType.BUTTERFLY.');
        delete patch.gapInGroup;
      }
      if (isGiven(config, 'showPoint')) {
        ctx.recordChartPropertyCall(this, 'setBarSetting.showPoint');
        if (_cpCheckBoolean(ctx, this, method + '().showPoint', config.showPoint)) {
          if (hasType && !attached && chartType !== 'PARETO') {
            ctx.error(this, method + '().showPoint is only supported for ChartType.PARETO.');
          } else {
            patch.showPoint = config.showPoint;
          }
        }
      }
      var width = hasOwn(patch, 'barWidth');
      var gap = hasOwn(patch, 'gapBetweenGroup') || hasOwn(patch, 'gapInGroup');
      if (width && gap) {
        ctx.error(this, method + '() cannot combine barWidth with gapBetweenGroup or gapInGroup.');
        delete patch.barWidth;
        delete patch.gapBetweenGroup;
        delete patch.gapInGroup;
      } else if (width) {
        patch.useBarWidth = true;
      } else if (gap) {
        patch.useBarWidth = false;
        patch.barWidth = null;
      } else if (hasOwn(patch, 'barBorderRadius') && hasType && !attached &&
          hasOwn(BAR_WIDTH_DEFAULT_TYPES, chartType) && !barModeSet(this)) {
        patch.useBarWidth = true;
      }
      _cpMergeSetting(ctx, this, 'miscBarSetting', patch);
      return this;
    }

    // Whether the current bar settings already chose a width mode.
    function barModeSet(builder) {
      var current = isObject(builder._props) ? builder._props.miscBarSetting : null;
      if (!isObject(current)) return false;
      for (var i = 0; i < BAR_MODE_KEYS.length; i++) {
        if (hasOwn(current, BAR_MODE_KEYS[i])) return true;
      }
      return false;
    }

    // ---- Pareto, stack split, waterfall --------------------------------------------------------

    function setParetoSetting(config) {
      var method = 'setParetoSetting';
      if (!_cpBeginMethod(ctx, this, config, method, PARETO_KEYS)) return this;
      var patch = {};
      if (isGiven(config, 'curveName') &&
          ctx.validateColorValue(this, method + '().curveName', config.curveName, true)) {
        patch.paretoName = config.curveName;
      }
      if (isGiven(config, 'precision') &&
          ctx.validateIntegerRange(this, method + '().precision', config.precision, 0, 6)) {
        var props = _cpPropsOf(ctx, this);
        var current = isObject(props.paretoSetting) && isObject(props.paretoSetting.format) ?
          ctx.cloneSimple(props.paretoSetting.format) : {};
        patch.format = ctx.mergeObject(current, { divideDataBy: 100, formatType: 'PERCENTAGE',
          decimalPlaces: config.precision });
      }
      _cpMergeSetting(ctx, this, 'paretoSetting', patch);
      return this;
    }

    function setStackSplitSetting(config) {
      var method = 'setStackSplitSetting';
      if (!_cpBeginMethod(ctx, this, config, method, STACK_SPLIT_KEYS)) return this;
      if (isGiven(config, 'mode') &&
          ctx.validateEnumValue(this, method + '().mode', config.mode, STACK_SPLIT_MODES)) {
        _cpMergeSetting(ctx, this, 'stackSplitSetting', { mode: config.mode });
      }
      return this;
    }

    function setWaterfallSetting(config) {
      var method = 'setWaterfallSetting';
      if (!_cpBeginMethod(ctx, this, config, method, WATERFALL_KEYS)) return this;
      var patch = {};
      var colors = ['upColor', 'downColor', 'sumColor'];
      for (var i = 0; i < colors.length; i++) {
        var key = colors[i];
        if (isGiven(config, key) && ctx.validateColorValue(this, method + '().' + key, config[key], true)) {
          patch[key] = config[key];
        }
      }
      if (isGiven(config, 'showSum') && _cpCheckBoolean(ctx, this, method + '().showSum', config.showSum)) {
        patch.showSum = config.showSum;
      }
      if (isGiven(config, 'sumName') && ctx.validateColorValue(this, method + '().sumName', config.sumName, true)) {
        patch.sumName = config.sumName;
      }
      _cpMergeSetting(ctx, this, 'waterfallSetting', patch);
      return this;
    }

    // ---- maps ---------------------------------------------------------------------------------

    // A province or city: null or {name, code}; {value} when it passed.
    function mapPlace(builder, path, value) {
      if (value === null) return { value: null };
      if (!isObject(value)) {
        ctx.error(builder, path + ' must be an object with non-empty name and code, or null.');
        return null;
      }
      ctx.reportUnsupportedFields(builder, value, PLACE_KEYS, path);
      if (!ctx.isNonBlankString(value.name) || !ctx.isNonBlankString(value.code)) {
        ctx.error(builder, path + ' must contain non-empty name and code strings.');
        return null;
      }
      return { value: ctx.cloneSimple(value) };
    }

    // A MapRegion value, or its decimal text, as the region code.
    function mapRegion(value) {
      if (_cpOneOf(value, MAP_REGIONS)) return value;
      if (typeof value === 'string' && /^[1-4]$/.test(value)) return Number(value);
      return null;
    }

    function setMapSetting(config) {
      var method = 'setMapSetting';
      if (!_cpBeginMethod(ctx, this, config, method, MAP_KEYS)) return this;
      var chartType = _cpHasChartType(ctx, this) ? String(this._chartType) : '';
      var ruled = !_cpIsAttached(this) && hasOwn(MAP_TYPES, chartType);
      var applies = Object.create(null);
      var i, key;
      for (i = 0; i < MAP_OPTIONS.length; i++) {
        key = MAP_OPTIONS[i];
        applies[key] = !ruled || _cpOneOf(chartType, MAP_OPTION_TYPES[key]);
      }
      for (key in config) {
        if (hasOwn(config, key) && hasOwn(MAP_KEYS, key) && !applies[key]) {
          ctx.error(this, method + '().' + key + ' is not supported for ChartType.' + chartType + '.');
        }
      }
      var patch = {};
      var hover = null;
      if (isGiven(config, 'showNullAsZero') &&
          _cpCheckBoolean(ctx, this, method + '().showNullAsZero', config.showNullAsZero) && applies.showNullAsZero) {
        patch.showNullAsZero = config.showNullAsZero;
      }
      var colors = ['underColor', 'borderColor', 'hoverColor'];
      for (i = 0; i < colors.length; i++) {
        key = colors[i];
        if (!isGiven(config, key) || !ctx.validateColorValue(this, method + '().' + key, config[key], false) ||
            !applies[key]) {
          continue;
        }
        if (key === 'hoverColor') {
          hover = config[key];
        } else {
          patch[key] = config[key];
        }
      }
      if (isGiven(config, 'region')) {
        var region = mapRegion(config.region);
        if (region === null) {
          ctx.error(this, method + '().region must be MapRegion.COUNTRY, PROVINCE, CITY, or AUTO.');
        } else if (applies.region) {
          patch.region = region;
          patch.province = null;
          patch.city = null;
        }
      }
      var places = ['province', 'city'];
      for (i = 0; i < places.length; i++) {
        key = places[i];
        if (!isGiven(config, key)) continue;
        var place = mapPlace(this, method + '().' + key, config[key]);
        if (place !== null && applies[key]) patch[key] = place.value;
      }
      if (isGiven(config, 'customRegion') &&
          ctx.validateColorValue(this, method + '().customRegion', config.customRegion, true) &&
          applies.customRegion) {
        patch.customRegion = config.customRegion;
      }
      if (isGiven(config, 'symbol')) {
        var symbol = config.symbol;
        if (!_cpIsMarkerSymbol(symbol) && !(typeof symbol === 'string' && HTTP_SYMBOL.test(symbol))) {
          ctx.error(this, method + '().symbol must be a MapSymbol value or an http(s) image URL.');
        } else if (applies.symbol) {
          patch.symbol = symbol;
        }
      }
      if (isGiven(config, 'symbolSize') &&
          ctx.validateIntegerRange(this, method + '().symbolSize', config.symbolSize, 4, 20) && applies.symbolSize) {
        patch.symbolSize = config.symbolSize;
      }
      _cpMergeSetting(ctx, this, 'highmapSetting', patch);
      if (hover !== null) {
        var setting = _cpObjectMember(ctx, _cpPropsOf(ctx, this), 'highmapSetting');
        var area = isObject(setting.area) ? ctx.cloneSimple(setting.area) : {};
        area.hover = ctx.mergeObject(isObject(area.hover) ? area.hover : {}, { color: hover });
        setting.area = area;
      }
      return this;
    }

    // ---- bubble, radar, box plot, heat map --------------------------------------------------------

    function setBubbleSetting(config) {
      var method = 'setBubbleSetting';
      if (!_cpBeginMethod(ctx, this, config, method, BUBBLE_KEYS)) return this;
      var patch = {};
      var ranges = [['minScale', 0, 1], ['maxScale', 1, 2]];
      for (var i = 0; i < ranges.length; i++) {
        var key = ranges[i][0];
        if (!isGiven(config, key)) continue;
        var value = config[key];
        if (ctx.isFiniteNumber(value) && value >= ranges[i][1] && value <= ranges[i][2]) {
          patch[key] = value;
        } else {
          ctx.error(this, method + '().' + key + ' must be a number between ' + ranges[i][1] + ' and ' +
            ranges[i][2] + '.');
        }
      }
      _cpMergeSetting(ctx, this, 'bubbleSetting', patch);
      return this;
    }

    // A non-empty patch merged onto the current setting, or onto the
    // defaults on a new card (an empty object on an edit).
    function mergeOntoDefaults(builder, key, defaults, patch) {
      if (!_cpHasAnyKey(ctx, patch)) return;
      var props = _cpPropsOf(ctx, builder);
      var base;
      if (isObject(props[key])) {
        base = ctx.cloneSimple(props[key]);
      } else {
        base = _cpIsAttached(builder) ? {} : ctx.assignOwn({}, defaults);
      }
      props[key] = ctx.mergeObject(base, patch);
    }

    function setRadarSetting(config) {
      var method = 'setRadarSetting';
      var flags = RADAR_FLAGS;
      if (!_cpBeginMethod(ctx, this, config, method, RADAR_KEYS)) return this;
      var patch = {};
      for (var i = 0; i < flags.length; i++) {
        if (isGiven(config, flags[i]) && _cpCheckBoolean(ctx, this, method + '().' + flags[i], config[flags[i]])) {
          patch[flags[i]] = config[flags[i]];
        }
      }
      if (isGiven(config, 'opacity') &&
          ctx.validateFiniteNumberRange(this, method + '().opacity', config.opacity, 0, 100)) {
        patch.opacity = config.opacity;
      }
      mergeOntoDefaults(this, 'miscRadarSetting', RADAR_DEFAULTS, patch);
      return this;
    }

    function setBoxPlotSetting(config) {
      var method = 'setBoxPlotSetting';
      var colors = BOX_PLOT_COLORS;
      if (!_cpBeginMethod(ctx, this, config, method, BOX_PLOT_KEYS)) return this;
      var patch = {};
      if (isGiven(config, 'showAll') && _cpCheckBoolean(ctx, this, method + '().showAll', config.showAll)) {
        patch.showAll = config.showAll;
      }
      for (var i = 0; i < colors.length; i++) {
        var key = colors[i];
        if (isGiven(config, key) && ctx.validateColorValue(this, method + '().' + key, config[key], false)) {
          patch[key] = config[key];
        }
      }
      mergeOntoDefaults(this, 'boxPlotSetting', BOX_PLOT_DEFAULTS, patch);
      return this;
    }

    function setHeatMapSetting(config) {
      var method = 'setHeatMapSetting';
      var colors = HEAT_MAP_COLORS;
      if (!_cpBeginMethod(ctx, this, config, method, HEAT_MAP_KEYS)) return this;
      var patch = {};
      for (var i = 0; i < colors.length; i++) {
        var key = colors[i];
        if (isGiven(config, key) && ctx.validateColorValue(this, method + '().' + key, config[key], true)) {
          patch[key] = config[key];
        }
      }
      if (isGiven(config, 'dataLabel') && _cpCheckBoolean(ctx, this, method + '().dataLabel', config.dataLabel)) {
        patch.dataLabel = config.dataLabel;
      }
      mergeOntoDefaults(this, 'heatMapSetting', HEAT_MAP_DEFAULTS, patch);
      return this;
    }

    ctx.addShared('setBarSetting', setBarSetting);
    ctx.addShared('setStackSplitSetting', setStackSplitSetting);
    ctx.addShared('setWaterfallSetting', setWaterfallSetting);
    ctx.addShared('setParetoSetting', setParetoSetting);
    ctx.addShared('setMapSetting', setMapSetting);
    ctx.addShared('setBubbleSetting', setBubbleSetting);
    ctx.addShared('setRadarSetting', setRadarSetting);
    ctx.addShared('setBoxPlotSetting', setBoxPlotSetting);
    ctx.addShared('setHeatMapSetting', setHeatMapSetting);
    ctx.addShared('setShapeColorType', setShapeColorType);
  });
