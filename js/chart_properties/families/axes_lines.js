// Axes, lines, combinations, tooltips and pies: setAxis, setLineSetting,
// setComboSetting, setTooltip, setPieSetting and setPieCenterText, with the
// build-time axis-capability check (of setAxis and setAuxiliaryLine) and
// the centre-text rule of multi-measure pies.

  _defineChartPropertyFamily(function (ctx) {
    var hasOwn = ctx.hasOwn;
    var isObject = ctx.isObject;
    var isGiven = ctx.isGiven;

    var AXES = ['categoryAxis', 'baseAxis', 'mainAxis', 'secondaryAxis', 'navigator'];
    var AXIS_NAMES = ctx.methodKeys('setAxis', AXES);
    var TITLE_KEYS = ['showTitle', 'title', 'dvt', 'titleFontSize', 'titleColor', 'titleBold', 'titleItalic',
      'titleUnderline', 'titlePosition'];
    var LABEL_KEYS = ['labelFontSize', 'labelColor', 'labelBold', 'labelItalic', 'labelUnderline'];
    var CATEGORY_AXIS_KEYS = ctx.keySet(TITLE_KEYS.concat(LABEL_KEYS, ['visible', 'textLength', 'step', 'autoRotate',
      'isFixTop', 'showAxisLine', 'axisLineStyle']));
    var VALUE_AXIS_KEYS = ctx.keySet(TITLE_KEYS.concat(LABEL_KEYS, ['visible', 'unit', 'min', 'max', 'autoExtremes',
      'autoTickInterval', 'tickInterval', 'showGridLine', 'gridLineStyle', 'reverseValue', 'format', 'formatDefn',
      'breaks', 'unifyAxisRange']));
    var AXIS_KEYS = {
      categoryAxis: CATEGORY_AXIS_KEYS,
      baseAxis: VALUE_AXIS_KEYS,
      mainAxis: VALUE_AXIS_KEYS,
      secondaryAxis: VALUE_AXIS_KEYS,
      navigator: ctx.keySet(['showNavigator', 'fixedValueAxis', 'fixedOnRight'])
    };
    var AXIS_BOOLEAN_KEYS = ctx.keySet(['visible', 'showTitle', 'titleBold', 'titleItalic', 'titleUnderline',
      'labelBold', 'labelItalic', 'labelUnderline', 'autoExtremes', 'autoTickInterval', 'showGridLine',
      'reverseValue', 'unifyAxisRange', 'isFixTop', 'showAxisLine', 'showNavigator', 'fixedValueAxis',
      'fixedOnRight']);
    var LINE_STYLE_KEYS = ctx.keySet(['lineType', 'lineWidth', 'lineColor']);
    var LINE_TYPES = ['solid', 'dashed', 'dotted'];
    var TITLE_POSITIONS = ['outside', 'top'];

    var COMBO_KEYS = ctx.methodKeys('setComboSetting', ['swapYShape', 'line', 'symbol']);
    var COMBO_LINE_KEYS = ctx.keySet(['skipNulls', 'showPoint', 'pointShape', 'pointSize', 'showAsSpline',
      'lineStyle']);
    var COMBO_SYMBOL_KEYS = ctx.keySet(['symbols', 'symbolSize']);
    var STACKED_AREAS = ctx.keySet(['STACKED_AREA', 'PERCENT_STACKED_AREA']);
    // The line options the line-option rules check (others pass unchecked),
    // and the second line of a multi-line chart.
    ctx.methodKeys('setLineSetting', ['skipNulls', 'showArea', 'showPoint', 'showAsSpline', 'colorType', 'opacity',
      'pointShape', 'pointSize', 'lineStyle', 'secondSetting']);

    var TOOLTIP_KEYS = ctx.methodKeys('setTooltip', ['enabled', 'maxNumber', 'onlyTooltipSeries', 'hideTooltipColor',
      'hideTooltipTotal', 'order', 'showNumber', 'style']);
    var TOOLTIP_STYLE_KEYS = ctx.keySet(['title', 'body', 'backgroundColor']);
    var STACKED_TOOLTIP_TYPES = ['STACKED_BAR', 'STACKED_COLUMN', 'STACKED_SPLIT_BAR', 'STACKED_SPLIT_COLUMN',
      'PERCENT_STACKED_BAR', 'PERCENT_STACKED_COLUMN'];
    // The chart-type rules of the tooltip options, in reporting order:
    // [option, refused on (else accepted only on), chart types].
    var TOOLTIP_RULES = [
      ['maxNumber', true, ['FUNNEL', 'HORIZONTAL_FUNNEL', 'BOX_PLOT']],
      ['onlyTooltipSeries', true, ['ACTIVITY_GAUGE', 'WORD_CLOUD', 'FUNNEL', 'HORIZONTAL_FUNNEL', 'BOX_PLOT']],
      ['hideTooltipColor', true, ['SINGLE_VALUE', 'KPI_CARD', 'FUNNEL', 'HORIZONTAL_FUNNEL', 'WORD_CLOUD',
        'BOX_PLOT']],
      ['hideTooltipTotal', false, STACKED_TOOLTIP_TYPES],
      ['showNumber', false, ['PIE']],
      ['order', false, STACKED_TOOLTIP_TYPES.concat(['MULTI_LINE', 'GROUPED_COLUMN', 'GROUPED_BAR', 'STACKED_AREA',
        'PERCENT_STACKED_AREA', 'STACKED_COLUMN_WITH_LINE', 'STACKED_COLUMN_WITH_SYMBOL', 'GROUPED_COLUMN_WITH_LINE',
        'GROUPED_COLUMN_WITH_SYMBOL', 'RADAR_LINE'])]
    ];

    var PIE_KEYS = ctx.methodKeys('setPieSetting', [
      'showAsRing', 'innerSize', 'mergeOther', 'mergeSize', 'mergeColor', 'size',
      'centerDisplay']);
    var CENTER_TEXT_KEYS = ctx.methodKeys('setPieCenterText', ['showCenterText', 'valueType', 'valueFont', 'textFont']);

    // ---- axes ---------------------------------------------------------------------------

    function checkLineStyle(builder, path, style) {
      if (!_cpBeginOption(ctx, builder, style, path, LINE_STYLE_KEYS)) return null;
      var result = {};
      for (var key in style) {
        if (!hasOwn(style, key) || !hasOwn(LINE_STYLE_KEYS, key)) continue;
        var value = style[key];
        var ok;
        if (key === 'lineType') {
          ok = ctx.validateEnumValue(builder, path + '.lineType', value, LINE_TYPES);
        } else if (key === 'lineWidth') {
          ok = ctx.validateIntegerRange(builder, path + '.lineWidth', value, 1, 5);
        } else {
          ok = value === null || typeof value === 'string';
          if (!ok) ctx.error(builder, path + '.lineColor must be a string or null.');
        }
        if (ok) result[key] = value;
      }
      return result;
    }

    // The axis value rules; true when the value passed.
    function checkAxisValue(builder, path, key, value) {
      var keyPath = path + '.' + key;
      var ok;
      if (hasOwn(AXIS_BOOLEAN_KEYS, key)) return _cpCheckBoolean(ctx, builder, keyPath, value);
      switch (key) {
        case 'title':
        case 'dvt':
        case 'unit':
          ok = typeof value === 'string';
          if (!ok) ctx.error(builder, keyPath + ' must be a string.');
          return ok;
        case 'titleColor':
        case 'labelColor':
          ok = value === null || typeof value === 'string';
          if (!ok) ctx.error(builder, keyPath + ' must be a string or null.');
          return ok;
        case 'titleFontSize':
        case 'labelFontSize':
          ok = ctx.isFiniteNumber(value) && value >= 9 && value <= 72;
          if (!ok) ctx.error(builder, keyPath + ' must be between 9 and 72.');
          return ok;
        case 'titlePosition':
          return ctx.validateEnumValue(builder, keyPath, value, TITLE_POSITIONS);
        case 'min':
        case 'max':
          ok = value === null || ctx.isFiniteNumber(value);
          if (!ok) ctx.error(builder, keyPath + ' must be a finite number or null.');
          return ok;
        case 'tickInterval':
          ok = value === null || (ctx.isFiniteNumber(value) && value > 0);
          if (!ok) ctx.error(builder, keyPath + ' must be a positive finite number or null.');
          return ok;
        case 'textLength':
        case 'step':
          ok = ctx.isInteger(value) && value >= 1;
          if (!ok) ctx.error(builder, keyPath + ' must be an integer greater than or equal to 1.');
          return ok;
        case 'autoRotate':
          ok = ctx.isFiniteNumber(value) && value >= -90 && value <= 90;
          if (!ok) ctx.error(builder, keyPath + ' must be a number between -90 and 90.');
          return ok;
        case 'format':
        case 'formatDefn':
          ok = value === null || isObject(value);
          if (!ok) ctx.error(builder, keyPath + ' must be an object or null.');
          return ok;
        case 'breaks':
          ok = ctx.isList(value);
          if (!ok) ctx.error(builder, keyPath + ' must be an array.');
          return ok;
        default:
          return true;
      }
    }

    function axisSetting(builder, axis, config) {
      var path = 'setAxis().' + axis;
      var keys = AXIS_KEYS[axis];
      if (!_cpBeginOption(ctx, builder, config, path, keys)) return null;
      var result = {};
      for (var key in config) {
        if (!hasOwn(config, key) || !hasOwn(keys, key)) continue;
        var value = config[key];
        if (key === 'gridLineStyle' || key === 'axisLineStyle') {
          var style = checkLineStyle(builder, path + '.' + key, value);
          if (style !== null) result[key] = style;
        } else if (checkAxisValue(builder, path, key, value)) {
          result[key] = ctx.cloneSimple(value);
        }
      }
      if (ctx.isFiniteNumber(result.min) && ctx.isFiniteNumber(result.max) && result.min > result.max) {
        ctx.error(builder, path + '.min must be less than or equal to max.');
        delete result.min;
        delete result.max;
      }
      return result;
    }

    function setAxis(config) {
      if (!_cpBeginMethod(ctx, this, config, 'setAxis', AXIS_NAMES)) return this;
      var axes = _cpObjectMember(ctx, _cpPropsOf(ctx, this), 'axes');
      for (var i = 0; i < AXES.length; i++) {
        var axis = AXES[i];
        if (!isGiven(config, axis)) continue;
        var setting = axisSetting(this, axis, config[axis]);
        if (setting !== null) axes[axis] = setting;
      }
      return this;
    }

    // chartAxisCapabilities of the builder's chart type and zones;
    // `auxiliary` selects the auxiliary-line form.
    function axisCapabilities(builder, auxiliary) {
      var chartType = String(builder._chartType);
      var hasBase = chartType === 'BASIC_BUBBLE' || chartType === 'BASIC_SCATTER_PLOT';
      var additional = _cpZone(ctx, builder, 'metricAdditional');
      if (additional === null) additional = _cpZone(ctx, builder, 'metric_additional');
      var secondary = chartType === 'PARETO' || (additional !== null && additional.length > 0) ||
        (auxiliary && (chartType.indexOf('WITH_LINE') >= 0 || chartType.indexOf('WITH_SYMBOL') >= 0));
      return {
        categoryAxis: !hasBase,
        baseAxis: hasBase,
        mainAxis: true,
        secondaryAxis: secondary,
        navigator: chartType !== 'BOX_PLOT' && chartType !== 'RADAR_LINE' && chartType !== 'BUTTERFLY'
      };
    }

    // validateAxisConfig(method, value): each axis the value sets that the
    // chart cannot show is an error; the props stay as they are.
    function validateAxisConfig(method, value) {
      if (!_cpHasChartType(ctx, this) || !isObject(value)) return;
      var auxiliary = method === 'setAuxiliaryLine';
      var examined = auxiliary ? ['mainAxis', 'secondaryAxis', 'baseAxis'] : AXES;
      var capable = axisCapabilities(this, auxiliary);
      for (var i = 0; i < examined.length; i++) {
        var axis = examined[i];
        if (hasOwn(value, axis) && !capable[axis]) {
          ctx.error(this, method + '() does not support ' + axis + ' for ChartType.' + String(this._chartType) +
            ' with the current field layout.');
        }
      }
    }

    // ---- lines and combinations ----------------------------------------------------------------

    // The line-option rules over `options` (a copy, changed in place): a
    // key that fails is removed, keys outside the rules stay unchecked.
    function checkLineOptions(builder, options, path) {
      for (var key in options) {
        if (!hasOwn(options, key)) continue;
        var value = options[key];
        var keyPath = path + '.' + key;
        var ok = true;
        switch (key) {
          case 'skipNulls':
          case 'showArea':
          case 'showPoint':
          case 'showAsSpline':
            ok = _cpCheckBoolean(ctx, builder, keyPath, value);
            break;
          case 'colorType':
            ok = value === 'solid' || value === 'gradient';
            if (!ok) ctx.error(builder, keyPath + ' must be "solid" or "gradient".');
            break;
          case 'opacity':
            ok = ctx.isFiniteNumber(value) && value >= 0 && value <= 100;
            if (!ok) ctx.error(builder, keyPath + ' must be a number between 0 and 100.');
            break;
          case 'pointShape':
            ok = _cpOneOf(value, ['default', 'dot', 'ring']);
            if (!ok) ctx.error(builder, keyPath + ' must be "default", "dot", or "ring".');
            break;
          case 'pointSize':
            ok = _cpOneOf(value, [5, 6, 8, '5', '6', '8']);
            if (!ok) ctx.error(builder, keyPath + ' must be 5, 6, or 8.');
            break;
          case 'lineStyle':
            ok = _cpOneOf(value, ['Solid_1', 'Solid_2', 'Solid_3', 'Dash_2']);
            if (!ok) ctx.error(builder, keyPath + ' must be "Solid_1", "Solid_2", "Solid_3", or "Dash_2".');
            break;
          default:
            break;
        }
        if (!ok) delete options[key];
      }
      return options;
    }

    function setLineSetting(config) {
      var method = 'setLineSetting';
      ctx.recordChartPropertyCall(this, method);
      if (!_cpRequireObject(ctx, this, config, method)) return this;
      var hasType = _cpHasChartType(ctx, this);
      var chartType = hasType ? String(this._chartType) : '';
      var stackedArea = hasOwn(STACKED_AREAS, chartType);
      if (hasType) {
        if (isGiven(config, 'secondSetting') && chartType !== 'MULTI_LINE') {
          ctx.error(this, method + '().secondSetting is only supported for ChartType.MULTI_LINE.');
        }
        if (stackedArea) {
          var areaKeys = ['showArea', 'colorType'];
          for (var k = 0; k < areaKeys.length; k++) {
            if (isGiven(config, areaKeys[k])) {
              ctx.error(this, method + '().' + areaKeys[k] + ' is not supported for ChartType.' + chartType + '.');
            }
          }
        }
      }
      var patch = ctx.cloneSimple(config);
      delete patch.secondSetting;
      checkLineOptions(this, patch, method + '()');
      if (stackedArea) {
        delete patch.showArea;
        delete patch.colorType;
      }
      var second = null;
      if (isGiven(config, 'secondSetting')) {
        var path = method + '().secondSetting';
        if (!isObject(config.secondSetting)) {
          ctx.error(this, path + ' must be an object.');
        } else {
          second = ctx.cloneSimple(config.secondSetting);
          if (hasOwn(second, 'secondSetting')) {
            ctx.unsupportedField(this, path, 'secondSetting');
            delete second.secondSetting;
          }
          checkLineOptions(this, second, path);
          if (hasType && chartType !== 'MULTI_LINE') second = null;
        }
      }
      var props = _cpPropsOf(ctx, this);
      var current = isObject(props.miscLineSetting) ? ctx.cloneSimple(props.miscLineSetting) : {};
      if (second !== null) patch.secondSetting = ctx.mergeObject(current.secondSetting, second);
      props.miscLineSetting = ctx.mergeObject(current, patch);
      return this;
    }

    function comboSymbols(builder, symbols, path) {
      if (!ctx.isList(symbols) || symbols.length < 1 || symbols.length > 20) {
        ctx.error(builder, path + ' must be an array with 1 to 20 items.');
        return null;
      }
      var allPassed = true;
      for (var i = 0; i < symbols.length; i++) {
        if (!_cpIsMarkerSymbol(symbols[i]) && !_cpIsImageUrl(symbols[i])) {
          ctx.error(builder, path + '[' + i + '] must be a supported symbol or an http(s) image URL.');
          allPassed = false;
        }
      }
      return allPassed ? ctx.cloneSimple(symbols) : null;
    }

    function setComboSetting(config) {
      var method = 'setComboSetting';
      if (!_cpBeginMethod(ctx, this, config, method, COMBO_KEYS)) return this;
      var hasLine = isGiven(config, 'line');
      var hasSymbol = isGiven(config, 'symbol');
      if (hasLine && hasSymbol) {
        ctx.error(this, method + '() cannot combine line and symbol settings.');
        return this;
      }
      if (!hasLine && !hasSymbol && !isGiven(config, 'swapYShape')) return this;
      if (hasLine) ctx.recordChartPropertyCall(this, 'setComboSetting.line');
      if (hasSymbol) ctx.recordChartPropertyCall(this, 'setComboSetting.symbol');
      if (_cpHasChartType(ctx, this) && !_cpIsAttached(this)) {
        var chartType = String(this._chartType);
        if (hasLine && chartType !== 'GROUPED_COLUMN_WITH_LINE' && chartType !== 'STACKED_COLUMN_WITH_LINE') {
          ctx.error(this, method + '().line is not supported for ChartType.' + chartType + '.');
          return this;
        }
        if (hasSymbol && chartType !== 'GROUPED_COLUMN_WITH_SYMBOL' && chartType !== 'STACKED_COLUMN_WITH_SYMBOL') {
          ctx.error(this, method + '().symbol is not supported for ChartType.' + chartType + '.');
          return this;
        }
      }
      var patch = {};
      if (isGiven(config, 'swapYShape') &&
          _cpCheckBoolean(ctx, this, method + '().swapYShape', config.swapYShape)) {
        patch.swapYShape = config.swapYShape;
      }
      var path;
      if (hasLine) {
        path = method + '().line';
        if (_cpBeginOption(ctx, this, config.line, path, COMBO_LINE_KEYS)) {
          ctx.assignOwn(patch, checkLineOptions(this, ctx.cloneSimple(config.line), path));
        }
      }
      if (hasSymbol) {
        path = method + '().symbol';
        var symbol = config.symbol;
        if (_cpBeginOption(ctx, this, symbol, path, COMBO_SYMBOL_KEYS)) {
          if (isGiven(symbol, 'symbols')) {
            var symbols = comboSymbols(this, symbol.symbols, path + '.symbols');
            if (symbols !== null) patch.symbols = symbols;
          }
          if (isGiven(symbol, 'symbolSize') &&
              ctx.validateIntegerRange(this, path + '.symbolSize', symbol.symbolSize, 4, 20)) {
            patch.symbolSize = symbol.symbolSize;
          }
        }
      }
      _cpMergeSetting(ctx, this, 'miscBarSetting', patch);
      return this;
    }

    // ---- tooltip and pie ----------------------------------------------------------------------

    function tooltipOptionAccepted(rule, chartType) {
      var listed = _cpOneOf(chartType, rule[2]);
      return rule[1] ? !listed : listed;
    }

    function setTooltip(config) {
      var method = 'setTooltip';
      if (!_cpBeginMethod(ctx, this, config, method, TOOLTIP_KEYS)) return this;
      if (isGiven(config, 'enabled')) _cpCheckBoolean(ctx, this, method + '().enabled', config.enabled);
      if (isGiven(config, 'maxNumber') && !(ctx.isFiniteNumber(config.maxNumber) && config.maxNumber >= 1)) {
        ctx.error(this, method + '().maxNumber must be a number greater than or equal to 1.');
      }
      if (isGiven(config, 'order') && config.order !== 'metric' && config.order !== 'value') {
        ctx.error(this, method + '().order must be "metric" or "value".');
      }
      var flags = ['onlyTooltipSeries', 'hideTooltipColor', 'hideTooltipTotal', 'showNumber'];
      for (var i = 0; i < flags.length; i++) {
        if (isGiven(config, flags[i])) _cpCheckBoolean(ctx, this, method + '().' + flags[i], config[flags[i]]);
      }
      if (isGiven(config, 'style')) {
        var path = method + '().style';
        var style = config.style;
        if (_cpBeginOption(ctx, this, style, path, TOOLTIP_STYLE_KEYS)) {
          if (isGiven(style, 'backgroundColor') && style.backgroundColor !== null &&
              typeof style.backgroundColor !== 'string') {
            ctx.error(this, path + '.backgroundColor must be a string or null.');
          }
          if (isGiven(style, 'title')) ctx.validateTextStyle(this, style.title, { path: path + '.title' });
          if (isGiven(style, 'body')) ctx.validateTextStyle(this, style.body, { path: path + '.body' });
        }
      }
      if (_cpHasChartType(ctx, this)) {
        var chartType = String(this._chartType);
        for (var r = 0; r < TOOLTIP_RULES.length; r++) {
          var option = TOOLTIP_RULES[r][0];
          if (isGiven(config, option) && !tooltipOptionAccepted(TOOLTIP_RULES[r], chartType)) {
            ctx.error(this, method + '().' + option + ' is not supported for ChartType.' + chartType + '.');
          }
        }
      }
      _cpPropsOf(ctx, this).tooltip = ctx.cloneSimple(config);
      return this;
    }

    function setPieSetting(config) {
      var method = 'setPieSetting';
      if (!_cpBeginMethod(ctx, this, config, method, PIE_KEYS)) return this;
      var setting = ctx.cloneSimple(config);
      if (hasOwn(config, 'showAsRing') && (typeof setting.innerSize !== 'number' || isNaN(setting.innerSize))) {
        setting.innerSize = 70;
      }
      var ranged = ['innerSize', 'size'];
      for (var i = 0; i < ranged.length; i++) {
        var key = ranged[i];
        if (hasOwn(setting, key) && !(ctx.isFiniteNumber(setting[key]) && setting[key] >= 0 && setting[key] <= 100)) {
          ctx.error(this, method + '().' + key + ' must be a number between 0 and 100.');
        }
      }
      if (hasOwn(setting, 'mergeSize') && !(ctx.isInteger(setting.mergeSize) && setting.mergeSize >= 0)) {
        ctx.error(this, method + '().mergeSize must be a non-negative integer.');
      }
      _cpPropsOf(ctx, this).pieSetting = setting;
      return this;
    }

    function setPieCenterText(config) {
      var method = 'setPieCenterText';
      if (!_cpBeginMethod(ctx, this, config, method, CENTER_TEXT_KEYS)) return this;
      var setting = ctx.cloneSimple(config);
      if (isGiven(config, 'valueType') && config.valueType !== 'percent' && config.valueType !== 'number') {
        ctx.error(this, method + '().valueType must be "percent" or "number".');
      }
      var fonts = ['valueFont', 'textFont'];
      for (var i = 0; i < fonts.length; i++) {
        if (!isGiven(config, fonts[i])) continue;
        ctx.validateTextStyle(this, config[fonts[i]], { path: method + '().' + fonts[i] });
      }
      if (config.showCenterText === true) {
        var font = isObject(setting.valueFont) ? setting.valueFont : {};
        if (!hasOwn(font, 'fontSize')) font.fontSize = 16;
        if (!hasOwn(font, 'bold')) font.bold = true;
        setting.valueFont = font;
      }
      _cpPropsOf(ctx, this).centerTextSetting = setting;
      return this;
    }

    // normalizePieCenterTextForMetricCount: centre text needs one measure.
    function normalizePieCenterTextForMetricCount() {
      var setting = isObject(this._props) ? this._props.centerTextSetting : null;
      if (!isObject(setting) || setting.showCenterText !== true || _cpZoneSize(ctx, this, 'metric') < 2) return;
      setting.showCenterText = false;
      ctx.warn(this, 'setPieCenterText().showCenterText is disabled because multi-metric pie charts do not support ' +
        'center text.');
    }

    ctx.addShared('setAxis', setAxis);
    ctx.addShared('setLineSetting', setLineSetting);
    ctx.addShared('setComboSetting', setComboSetting);
    ctx.addShared('setTooltip', setTooltip);
    ctx.addShared('setPieSetting', setPieSetting);
    ctx.addShared('setPieCenterText', setPieCenterText);
    ctx.setBuildStep('validateAxisConfig', validateAxisConfig);
    ctx.setBuildStep('normalizePieCenterTextForMetricCount', normalizePieCenterTextForMetricCount);
  });
