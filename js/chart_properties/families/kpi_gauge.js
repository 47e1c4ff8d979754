// Single figures, KPIs, progress charts and gauges: setSingleValueSetting,
// setKPISetting, setProgressBarSetting, setProgressPieSetting,
// setActivityGaugeSetting, setLiquidGaugeSetting and setSolidGaugeSetting.
// Each takes options in the scripts' own words, checks them, translates
// them into the keys the server stores and merges them into one settings
// object of the props (two for KPI cards).

  _defineChartPropertyFamily(function (ctx) {
    var hasOwn = ctx.hasOwn;
    var isObject = ctx.isObject;
    var isGiven = ctx.isGiven;

    var ALIGNMENTS = ['left', 'center', 'right'];
    var KPI_STYLE_KEYS = ['fontFamily', 'fontSize', 'color', 'bold', 'italic', 'underline', 'strikeThrough'];
    var PRESETS = ['classic', 'style1', 'style2', 'style3', 'style4', 'style5', 'style6'];
    var ICON_STYLES = ['positiveRed', 'positiveGreen', 'positiveRedStyle1', 'positiveGreenStyle1', 'displayNull'];
    var VALUE_ALIGNS = ['follow', 'right', 'both_ends'];
    var INTERVAL_TYPES = ['interval', 'more_than', 'less_than'];
    var POSITION_CODES = { top: 1, bottom: 2, left: 3, right: 4, inner: 5, outer: 6 };

    // Flat text styles of the progress family: script key -> stored key.
    var FLAT_VALUE = { fontFamily: 'mainFontFamily', fontSize: 'mainFontSize', color: 'mainLabelValueColor',
      bold: 'mainBold', italic: 'mainItalic', underline: 'mainUnderline' };
    var FLAT_NAME = { fontFamily: 'mainLabelFontFamily', fontSize: 'mainLabelFontSize', color: 'mainLabelColor',
      bold: 'mainLabelBold', italic: 'mainLabelItalic', underline: 'mainLabelUnderline' };
    var FLAT_OTHER = { fontFamily: 'otherFontFamily', fontSize: 'otherFontSize', color: 'otherColor',
      bold: 'otherBold', italic: 'otherItalic', underline: 'otherUnderline' };

    // The icon that switching a new card's icon on completes.
    var ICON_DEFAULTS = {
      KPI_CARD: { show: true, groupId: 'default_line', iconId: 'bar_chart', size: 24, position: 'left', margin: 10 },
      SINGLE_VALUE: { show: true, groupId: 'default_line', iconId: 'bar_chart', size: null, position: 'left',
        margin: 10 }
    };
    var ICON_KEYS = ctx.keySet(['show', 'groupId', 'iconId', 'colors', 'size', 'position', 'alignment', 'margin']);
    var ICON_COLOR_KEYS = ['primary', 'secondary', 'tertiary'];
    // The three label forms: their keys, the object `show` and the style
    // go into, positions, where the alignment goes and whether the font size
    // may be null.
    var LABEL_FORMS = {
      single: { keys: ctx.keySet(['show', 'style', 'position', 'alignment', 'maxWidth']), styleKey: 'labelStyle',
        positions: ['mt', 'ml'], alignmentKey: 'kpiAlignment', nullSize: true },
      main: { keys: ctx.keySet(['show', 'style', 'position', 'alignment', 'valueAlign', 'maxWidth', 'valueMargin']),
        styleKey: 'label', positions: ['mt', 'ml'], alignmentKey: 'alignment', nullSize: false },
      compare: { keys: ctx.keySet(['style', 'position', 'alignment', 'valueAlign', 'maxWidth', 'valueMargin']),
        styleKey: 'label', positions: ['ct', 'cl'], alignmentKey: 'kpiAlignment', nullSize: false }
    };
    var ACTIVITY_LABEL_KEYS = ctx.keySet(['show', 'showSeries', 'showCategory', 'showPercentage', 'precision',
      'count', 'valueFont', 'text']);
    var KPI_COMPARE_KEYS = ctx.keySet(['value', 'label', 'maxPerLine', 'iconStyle', 'iconShowMap']);

    // kpiPresetDefaults: [into mainKpiSetting, into secondKpiSetting].
    var PRESET_VALUES = {
      classic: [{ labelPosition: 'ml', valueAlign: 'follow' },
        { layout: 'classic', alignment: 'center', position: 'mb', labelPosition: 'cl', maxPerLine: 1,
          valueAlign: 'follow', mainCompareAlignment: 'center' }],
      style1: [{ labelPosition: 'mt', alignment: 'center' },
        { layout: 'style1', alignment: 'center', position: 'fb', labelPosition: 'cl', maxPerLine: 2,
          showDividingLine: true, mainCompareAlignment: 'center' }],
      style2: [{ labelPosition: 'mt', alignment: 'center' },
        { layout: 'style2', position: 'fb', labelPosition: 'ct', maxPerLine: 2, showDividingLine: true,
          kpiAlignment: 'center', mainCompareAlignment: 'center' }],
      style3: [{ labelPosition: 'mt', alignment: 'left' },
        { layout: 'style3', alignment: 'center', kpiAlignment: 'left', position: 'mr', labelPosition: 'ct',
          maxPerLine: 9, arrangement: 'follow', mainCompareAlignment: 'center' }],
      style4: [{ labelPosition: 'ml', alignment: 'left' },
        { layout: 'style4', alignment: 'center', position: 'mb', labelPosition: 'cl', maxPerLine: 2,
          kpiAlignment: 'left', mainCompareAlignment: 'left' }],
      style5: [{ labelPosition: 'ml', alignment: 'left' },
        { layout: 'style5', alignment: 'center', kpiAlignment: 'left', position: 'mb', labelPosition: 'ct',
          maxPerLine: 2, mainCompareAlignment: 'left' }],
      style6: [{ labelPosition: 'ml', valueAlign: 'both_ends', alignment: 'center' },
        { layout: 'style6', alignment: 'center', position: 'mb', labelPosition: 'cl', maxPerLine: 1,
          valueAlign: 'follow', mainCompareAlignment: 'center' }]
    };

    // The progress family: the options in which the four methods differ.
    var PROGRESS_VARIANTS = {
      setProgressBarSetting: { key: 'progressBarSetting', topKeys: ['colors', 'main', 'secondary', 'display'],
        background: 'background', valuePositions: ['inner', 'right', 'outer'],
        namePositions: ['left', 'top', 'bottom'], secondaryPositions: ['top', 'bottom'], secondaryAlignment: true,
        nameSetsPercent: true, display: 'bar' },
      setProgressPieSetting: { key: 'progressPieSetting', topKeys: ['colors', 'main', 'secondary', 'display'],
        background: 'bgColor', valuePositions: [], namePositions: [],
        secondaryPositions: ['top', 'bottom', 'left', 'right', 'inner'], secondaryAlignment: false,
        nameSetsPercent: true, display: 'pie' },
      setLiquidGaugeSetting: { key: 'liquidGaugeSetting', topKeys: ['outerColor', 'main', 'secondary'],
        valuePositions: [], namePositions: [], secondaryPositions: ['top', 'bottom', 'left', 'right', 'inner'],
        secondaryAlignment: false, nameSetsPercent: true },
      setSolidGaugeSetting: { key: 'solidGaugeSetting', topKeys: ['colors', 'display', 'main', 'secondary'],
        valuePositions: [], namePositions: [], secondaryPositions: ['top', 'bottom', 'left', 'right'],
        secondaryAlignment: false, nameSetsPercent: false }
    };
    for (var variantName in PROGRESS_VARIANTS) {
      PROGRESS_VARIANTS[variantName].keys = ctx.methodKeys(variantName, PROGRESS_VARIANTS[variantName].topKeys);
    }
    var SINGLE_VALUE_KEYS = ctx.methodKeys('setSingleValueSetting', ['alignment', 'value', 'label', 'icon']);
    var KPI_KEYS = ctx.methodKeys('setKPISetting', ['layout', 'main', 'compare']);
    var ACTIVITY_KEYS = ctx.methodKeys('setActivityGaugeSetting', ['background', 'labels']);
    var PROGRESS_COLOR_KEYS = ctx.keySet(['mode', 'startColor', 'endColor', 'background', 'intervals']);
    var PROGRESS_MAIN_KEYS = ctx.keySet(['format', 'precision', 'value', 'valuePosition', 'outline', 'showName',
      'name', 'nameStyle', 'namePosition']);
    var PROGRESS_SECONDARY_KEYS = ctx.keySet(['showPercent', 'showCurrent', 'showTarget', 'percentName',
      'precision', 'text', 'position', 'alignment']);
    var DISPLAY_KEYS = { bar: ctx.keySet(['mode', 'height', 'borderRadius']),
      pie: ctx.keySet(['showTicks', 'wide', 'startAngle']) };

    // ---- shared steps ------------------------------------------------------------------

    // A copy of a settings object of the props, or a new one.
    function settingCopy(builder, key) {
      var props = _cpPropsOf(ctx, builder);
      return isObject(props[key]) ? ctx.cloneSimple(props[key]) : {};
    }

    function storeSetting(builder, key, setting) {
      _cpPropsOf(ctx, builder)[key] = setting;
    }

    // mergeNestedObject: a non-empty patch merged one level deep into the
    // object under `key`.
    function mergeNested(holder, key, patch) {
      if (!_cpHasAnyKey(ctx, patch)) return;
      holder[key] = ctx.mergeObject(isObject(holder[key]) ? holder[key] : {}, patch);
    }

    // buildKPITextStyle: fontFamily written as `family`, fontSize as `size`.
    function kpiTextStyle(builder, style, path, allowNullSize) {
      var passed = ctx.validateTextStyle(builder, style, { path: path, keys: KPI_STYLE_KEYS, minFontSize: 9,
        maxFontSize: 1638, allowNullFontSize: allowNullSize === true });
      if (passed === null) return null;
      var result = {};
      for (var key in passed) {
        if (!hasOwn(passed, key)) continue;
        result[key === 'fontFamily' ? 'family' : key === 'fontSize' ? 'size' : key] = passed[key];
      }
      return result;
    }

    // buildFlatTextStyle: the passing keys written under their flat names.
    function flatTextStyle(builder, style, path, names, minSize, setting) {
      var passed = ctx.validateTextStyle(builder, style, { path: path, minFontSize: minSize, maxFontSize: 72 });
      if (passed === null) return;
      for (var key in passed) {
        if (hasOwn(passed, key)) setting[names[key]] = passed[key];
      }
    }

    // "." + digit + "%" of a precision from 0 to 2, or null after an error.
    function precisionSpecifier(builder, path, value) {
      return ctx.validateIntegerRange(builder, path, value, 0, 2) ? '.' + String(value) + '%' : null;
    }

    // applyProgressPosition: the position code, or null after an error.
    function progressPosition(builder, path, value, allowed) {
      if (_cpOneOf(value, allowed)) return POSITION_CODES[value];
      ctx.error(builder, path + ' must be one of ' + allowed.join(', ') + '.');
      return null;
    }

    function checkString(builder, path, value) {
      if (typeof value === 'string') return true;
      ctx.error(builder, path + ' must be a string.');
      return false;
    }

    // ---- icons and intervals --------------------------------------------------------------

    // buildKPIIcon: the passing keys merged into setting.icon; a new card's
    // icon switched on gets the default icon's missing keys.
    function kpiIcon(builder, setting, icon, path, chartType) {
      if (!_cpBeginOption(ctx, builder, icon, path, ICON_KEYS)) return;
      var patch = {};
      if (isGiven(icon, 'show') && _cpCheckBoolean(ctx, builder, path + '.show', icon.show)) patch.show = icon.show;
      var ids = ['groupId', 'iconId'];
      for (var i = 0; i < ids.length; i++) {
        if (isGiven(icon, ids[i]) && ctx.validateColorValue(builder, path + '.' + ids[i], icon[ids[i]], false)) {
          patch[ids[i]] = icon[ids[i]];
        }
      }
      if (isGiven(icon, 'colors')) {
        var colors = icon.colors;
        if (_cpBeginOption(ctx, builder, colors, path + '.colors', ctx.keySet(ICON_COLOR_KEYS))) {
          var passed = {};
          for (var c = 0; c < ICON_COLOR_KEYS.length; c++) {
            var key = ICON_COLOR_KEYS[c];
            if (isGiven(colors, key) && ctx.validateColorValue(builder, path + '.colors.' + key, colors[key], true)) {
              passed[key] = colors[key];
            }
          }
          if (_cpHasAnyKey(ctx, passed)) patch.colors = passed;
        }
      }
      if (isGiven(icon, 'size') &&
          ctx.validateIntegerRange(builder, path + '.size', icon.size, 9, 1638, chartType === 'SINGLE_VALUE')) {
        patch.size = icon.size;
      }
      if (isGiven(icon, 'position') &&
          ctx.validateEnumValue(builder, path + '.position', icon.position, ['tagLeft', 'left', 'top'])) {
        patch.position = icon.position;
      }
      if (isGiven(icon, 'alignment') && ctx.validateEnumValue(builder, path + '.alignment', icon.alignment,
          ['left', 'center', 'right', 'top', 'bottom'])) {
        patch.alignment = icon.alignment;
      }
      if (isGiven(icon, 'margin') && ctx.validateIntegerRange(builder, path + '.margin', icon.margin, 4, 999)) {
        patch.margin = icon.margin;
      }
      mergeNested(setting, 'icon', patch);
      if (icon.show === true && !_cpIsAttached(builder)) {
        var stored = _cpObjectMember(ctx, setting, 'icon');
        var defaults = ICON_DEFAULTS[chartType];
        for (var d in defaults) {
          if (hasOwn(defaults, d) && !hasOwn(stored, d)) stored[d] = defaults[d];
        }
      }
    }

    // One interval bound: an integer from `min` (to `max` when given).
    function checkBound(builder, path, value, min, max) {
      if (max !== null) return ctx.validateIntegerRange(builder, path, value, min, max);
      if (ctx.isInteger(value) && value >= min) return true;
      ctx.error(builder, path + ' must be an integer greater than or equal to ' + String(min) + '.');
      return false;
    }

    // buildIntervals: the interval colour entries, or null when none passed.
    function buildIntervals(builder, list, path, min, max) {
      if (!ctx.isList(list) || list.length === 0) {
        ctx.error(builder, path + ' must be a non-empty array.');
        return null;
      }
      var entries = [];
      for (var i = 0; i < list.length; i++) {
        var itemPath = path + '[' + i + ']';
        var item = list[i];
        if (!_cpBeginOption(ctx, builder, item, itemPath, ctx.keySet(['type', 'min', 'max', 'color']))) continue;
        var type = item.type ? item.type : 'interval';
        var typeOk = ctx.validateEnumValue(builder, itemPath + '.type', type, INTERVAL_TYPES);
        var ok = ctx.validateColorValue(builder, itemPath + '.color', item.color, false) && typeOk;
        var interval = null;
        if (type === 'interval') {
          var lowOk = checkBound(builder, itemPath + '.min', item.min, min, max);
          var highOk = checkBound(builder, itemPath + '.max', item.max, min, max);
          if (lowOk && highOk && item.min > item.max) {
            ctx.error(builder, itemPath + '.min must be less than or equal to max.');
            lowOk = false;
          }
          if (lowOk && highOk) interval = [item.min, item.max];
        } else if (typeOk) {
          var threshold = hasOwn(item, 'min') ? item.min : item.max;
          if (checkBound(builder, itemPath + '.min', threshold, min, max)) interval = [threshold];
        }
        if (ok && interval !== null) {
          entries.push({ key: 'tarnvue_interval_' + i, color: item.color, type: type, interval: interval });
        }
      }
      return entries.length > 0 ? entries : null;
    }

    // ---- single value and KPI -------------------------------------------------------------------

    function setSingleValueSetting(config) {
      var method = 'setSingleValueSetting';
      if (!_cpBeginMethod(ctx, this, config, method, SINGLE_VALUE_KEYS)) return this;
      var setting = settingCopy(this, 'singleValueSetting');
      if (isGiven(config, 'alignment') &&
          ctx.validateEnumValue(this, method + '().alignment', config.alignment, ALIGNMENTS)) {
        setting.alignment = config.alignment;
      }
      if (isGiven(config, 'value')) {
        var style = kpiTextStyle(this, config.value, method + '().value', true);
        if (style !== null) mergeNested(setting, 'fontStyle', style);
      }
      if (isGiven(config, 'label')) kpiLabel(this, setting, config.label, method + '().label', LABEL_FORMS.single);
      if (isGiven(config, 'icon')) kpiIcon(this, setting, config.icon, method + '().icon', 'SINGLE_VALUE');
      storeSetting(this, 'singleValueSetting', setting);
      return this;
    }

    // applyKPILabel: the label of a single value, of the main KPI figure or
    // of the compare figures (LABEL_FORMS). `show` and the style keys go
    // into the form's style object, the others into the setting itself.
    function kpiLabel(builder, setting, label, path, form) {
      if (!_cpBeginOption(ctx, builder, label, path, form.keys)) return;
      var styleObject = isObject(setting[form.styleKey]) ? ctx.assignOwn({}, setting[form.styleKey]) : {};
      function given(key) {
        return hasOwn(form.keys, key) && isGiven(label, key);
      }
      if (given('show') && _cpCheckBoolean(ctx, builder, path + '.show', label.show)) styleObject.show = label.show;
      if (given('style')) {
        ctx.assignOwn(styleObject, kpiTextStyle(builder, label.style, path + '.style', form.nullSize));
      }
      if (given('position') && ctx.validateEnumValue(builder, path + '.position', label.position, form.positions)) {
        setting.labelPosition = label.position;
      }
      if (given('alignment') && ctx.validateEnumValue(builder, path + '.alignment', label.alignment, ALIGNMENTS)) {
        setting[form.alignmentKey] = label.alignment;
      }
      if (given('valueAlign') &&
          ctx.validateEnumValue(builder, path + '.valueAlign', label.valueAlign, VALUE_ALIGNS)) {
        setting.valueAlign = label.valueAlign;
      }
      if (given('maxWidth') && ctx.validateIntegerRange(builder, path + '.maxWidth', label.maxWidth, 0, 999)) {
        setting.labelMaxWidth = label.maxWidth;
      }
      if (given('valueMargin') &&
          ctx.validateIntegerRange(builder, path + '.valueMargin', label.valueMargin, 4, 100)) {
        setting.labelValueMargin = label.valueMargin;
      }
      if (_cpHasAnyKey(ctx, styleObject)) setting[form.styleKey] = styleObject;
    }

    function kpiLayout(builder, layout) {
      var path = 'setKPISetting().layout';
      if (!_cpBeginOption(ctx, builder, layout, path, ctx.keySet(['preset', 'alignment', 'divider']))) return;
      var second = settingCopy(builder, 'secondKpiSetting');
      if (isGiven(layout, 'preset') && ctx.validateEnumValue(builder, path + '.preset', layout.preset, PRESETS)) {
        var values = PRESET_VALUES[layout.preset];
        storeSetting(builder, 'mainKpiSetting', ctx.assignOwn(settingCopy(builder, 'mainKpiSetting'), values[0]));
        ctx.assignOwn(second, values[1]);
      }
      if (isGiven(layout, 'alignment') &&
          ctx.validateEnumValue(builder, path + '.alignment', layout.alignment, ALIGNMENTS)) {
        second.alignment = layout.alignment;
      }
      if (isGiven(layout, 'divider')) {
        var divider = layout.divider;
        if (_cpBeginOption(ctx, builder, divider, path + '.divider', ctx.keySet(['show', 'color']))) {
          if (isGiven(divider, 'show') && _cpCheckBoolean(ctx, builder, path + '.divider.show', divider.show)) {
            second.showDividingLine = divider.show;
          }
          if (isGiven(divider, 'color') &&
              ctx.validateColorValue(builder, path + '.divider.color', divider.color, true)) {
            second.dividingLineColor = divider.color;
          }
        }
      }
      storeSetting(builder, 'secondKpiSetting', second);
    }

    function kpiMain(builder, main) {
      var path = 'setKPISetting().main';
      if (!_cpBeginOption(ctx, builder, main, path, ctx.keySet(['value', 'label', 'icon']))) return;
      var setting = settingCopy(builder, 'mainKpiSetting');
      if (isGiven(main, 'value')) {
        var style = kpiTextStyle(builder, main.value, path + '.value');
        if (style !== null) mergeNested(setting, 'value', style);
      }
      if (isGiven(main, 'label')) kpiLabel(builder, setting, main.label, path + '.label', LABEL_FORMS.main);
      if (isGiven(main, 'icon')) kpiIcon(builder, setting, main.icon, path + '.icon', 'KPI_CARD');
      storeSetting(builder, 'mainKpiSetting', setting);
    }

    // The compare metrics whose change icon is hidden: only false entries
    // are kept.
    function iconShowMap(builder, map, path) {
      if (!isObject(map)) {
        ctx.error(builder, path + ' must be an object keyed by compare metric index.');
        return null;
      }
      var result = {};
      for (var key in map) {
        if (!hasOwn(map, key)) continue;
        if (!/^[0-9]+$/.test(key) || typeof map[key] !== 'boolean') {
          ctx.error(builder, path + ' values must be boolean and keys must be non-negative integer indexes.');
        } else if (map[key] === false) {
          result[key] = false;
        }
      }
      return result;
    }

    function kpiCompare(builder, compare) {
      var path = 'setKPISetting().compare';
      if (!_cpBeginOption(ctx, builder, compare, path, KPI_COMPARE_KEYS)) return;
      var setting = settingCopy(builder, 'secondKpiSetting');
      if (isGiven(compare, 'value')) {
        var style = kpiTextStyle(builder, compare.value, path + '.value');
        if (style !== null) mergeNested(setting, 'value', style);
      }
      if (isGiven(compare, 'label')) kpiLabel(builder, setting, compare.label, path + '.label', LABEL_FORMS.compare);
      if (isGiven(compare, 'maxPerLine')) {
        if (ctx.isInteger(compare.maxPerLine) && compare.maxPerLine >= 1) {
          setting.maxPerLine = compare.maxPerLine;
        } else {
          ctx.error(builder, path + '.maxPerLine must be a positive integer.');
        }
      }
      if (isGiven(compare, 'iconStyle') &&
          ctx.validateEnumValue(builder, path + '.iconStyle', compare.iconStyle, ICON_STYLES)) {
        setting.iconStyle = compare.iconStyle;
      }
      if (isGiven(compare, 'iconShowMap')) {
        var map = iconShowMap(builder, compare.iconShowMap, path + '.iconShowMap');
        if (map !== null) setting.iconShowMap = map;
      }
      storeSetting(builder, 'secondKpiSetting', setting);
    }

    function setKPISetting(config) {
      var method = 'setKPISetting';
      if (!_cpBeginMethod(ctx, this, config, method, KPI_KEYS)) return this;
      if (isGiven(config, 'layout')) kpiLayout(this, config.layout);
      if (isGiven(config, 'main')) kpiMain(this, config.main);
      if (isGiven(config, 'compare')) kpiCompare(this, config.compare);
      return this;
    }

    // ---- the progress family -----------------------------------------------------------------

    function progressColors(builder, method, variant, setting, colors) {
      var path = method + '.colors';
      if (!_cpBeginOption(ctx, builder, colors, path, PROGRESS_COLOR_KEYS)) return;
      if (isGiven(colors, 'mode') &&
          ctx.validateEnumValue(builder, path + '.mode', colors.mode, ['interval', 'gradient'])) {
        setting.colorMode = colors.mode;
      }
      var keys = [['startColor', 'startColor'], ['endColor', 'endColor'], ['background', variant.background]];
      for (var i = 0; i < keys.length; i++) {
        var key = keys[i][0];
        if (isGiven(colors, key) && ctx.validateColorValue(builder, path + '.' + key, colors[key], true)) {
          setting[keys[i][1]] = colors[key];
        }
      }
      if (isGiven(colors, 'intervals')) {
        var intervals = buildIntervals(builder, colors.intervals, path + '.intervals', -100, 100);
        if (intervals !== null) {
          setting.intervalColors = intervals;
          setting.colorMode = 'interval';
        }
      }
    }

    function progressMain(builder, method, variant, setting, main) {
      var path = method + '.main';
      if (!_cpBeginOption(ctx, builder, main, path, PROGRESS_MAIN_KEYS)) return;
      if (isGiven(main, 'format') &&
          ctx.validateEnumValue(builder, path + '.format', main.format, ['percent', 'current'])) {
        setting.mainLabel = main.format;
      }
      var specifier;
      if (isGiven(main, 'precision')) {
        specifier = precisionSpecifier(builder, path + '.precision', main.precision);
        if (specifier !== null) setting.mainSpecifier = specifier;
      }
      if (isGiven(main, 'value')) flatTextStyle(builder, main.value, path + '.value', FLAT_VALUE, 9, setting);
      var code;
      if (isGiven(main, 'valuePosition')) {
        code = progressPosition(builder, path + '.valuePosition', main.valuePosition, variant.valuePositions);
        if (code !== null) setting.mainLabelValuePosition = code;
      }
      if (isGiven(main, 'outline') && _cpCheckBoolean(ctx, builder, path + '.outline', main.outline)) {
        setting.mainLabelValueTextOutline = main.outline;
      }
      if (isGiven(main, 'showName') && _cpCheckBoolean(ctx, builder, path + '.showName', main.showName)) {
        setting.showMainLabelName = main.showName;
      }
      if (isGiven(main, 'name') && checkString(builder, path + '.name', main.name)) {
        setting.mainLabelName = main.name;
        if (variant.nameSetsPercent) setting.percentName = main.name;
      }
      if (isGiven(main, 'nameStyle')) {
        flatTextStyle(builder, main.nameStyle, path + '.nameStyle', FLAT_NAME, 9, setting);
      }
      if (isGiven(main, 'namePosition')) {
        code = progressPosition(builder, path + '.namePosition', main.namePosition, variant.namePositions);
        if (code !== null) setting.mainLabelPosition = code;
      }
      // A value outside the bar shows the name, and the name leaves the left.
      if (main.valuePosition === 'outer') {
        setting.showMainLabelName = true;
        if (setting.mainLabelPosition === POSITION_CODES.left) setting.mainLabelPosition = POSITION_CODES.top;
      }
    }

    function progressSecondary(builder, method, variant, setting, secondary) {
      var path = method + '.secondary';
      if (!_cpBeginOption(ctx, builder, secondary, path, PROGRESS_SECONDARY_KEYS)) return;
      var flags = ['showPercent', 'showCurrent', 'showTarget'];
      for (var i = 0; i < flags.length; i++) {
        if (isGiven(secondary, flags[i]) &&
            _cpCheckBoolean(ctx, builder, path + '.' + flags[i], secondary[flags[i]])) {
          setting[flags[i]] = secondary[flags[i]];
        }
      }
      if (isGiven(secondary, 'percentName') && checkString(builder, path + '.percentName', secondary.percentName)) {
        setting.percentName = secondary.percentName;
      }
      if (isGiven(secondary, 'precision')) {
        var specifier = precisionSpecifier(builder, path + '.precision', secondary.precision);
        if (specifier !== null) setting.secondarySpecifier = specifier;
      }
      if (isGiven(secondary, 'text')) flatTextStyle(builder, secondary.text, path + '.text', FLAT_OTHER, 9, setting);
      if (isGiven(secondary, 'position')) {
        var code = progressPosition(builder, path + '.position', secondary.position, variant.secondaryPositions);
        if (code !== null) setting.labelPosition = code;
      }
      if (isGiven(secondary, 'alignment')) {
        if (!variant.secondaryAlignment) {
          ctx.error(builder, path + '.alignment is not supported for this chart type.');
        } else if (ctx.validateEnumValue(builder, path + '.alignment', secondary.alignment, ['left', 'center'])) {
          setting.otherLabelAlign = secondary.alignment;
        }
      }
    }

    function progressDisplay(builder, method, variant, setting, display) {
      var path = method + '.display';
      if (!_cpBeginOption(ctx, builder, display, path, DISPLAY_KEYS[variant.display])) return;
      var checks = variant.display === 'bar' ?
        [['mode', 'displayMode'], ['height', 'height', 1, 64], ['borderRadius', 'borderRadius', 0, 32]] :
        [['showTicks', 'showTicks'], ['wide', 'showFatProgress'], ['startAngle', 'startAngle', 0, 360]];
      for (var i = 0; i < checks.length; i++) {
        var key = checks[i][0];
        if (!isGiven(display, key)) continue;
        var value = display[key];
        var ok;
        if (key === 'mode') {
          ok = ctx.validateEnumValue(builder, path + '.mode', value, ['default', 'custom']);
        } else if (checks[i].length === 4) {
          ok = ctx.validateIntegerRange(builder, path + '.' + key, value, checks[i][2], checks[i][3]);
        } else {
          ok = _cpCheckBoolean(ctx, builder, path + '.' + key, value);
        }
        if (ok) setting[checks[i][1]] = value;
      }
    }

    function solidColors(builder, setting, colors) {
      var path = 'setSolidGaugeSetting().colors';
      if (!_cpBeginOption(ctx, builder, colors, path, ctx.keySet(['intervals', 'background', 'targetLine']))) return;
      if (isGiven(colors, 'intervals')) {
        var intervals = buildIntervals(builder, colors.intervals, path + '.intervals', 0, null);
        if (intervals !== null) setting.intervalColors = intervals;
      }
      var keys = [['background', 'backgroundBandColor'], ['targetLine', 'targetLineColor']];
      for (var i = 0; i < keys.length; i++) {
        var key = keys[i][0];
        if (isGiven(colors, key) && ctx.validateColorValue(builder, path + '.' + key, colors[key], true)) {
          setting[keys[i][1]] = colors[key];
        }
      }
    }

    function solidDisplay(builder, setting, display) {
      var path = 'setSolidGaugeSetting().display';
      if (!_cpBeginOption(ctx, builder, display, path, ctx.keySet(['startAngle', 'endAngle', 'max']))) return;
      if (isGiven(display, 'startAngle') &&
          ctx.validateIntegerRange(builder, path + '.startAngle', display.startAngle, -120, 0)) {
        setting.startAngle = display.startAngle;
      }
      if (isGiven(display, 'endAngle') &&
          ctx.validateIntegerRange(builder, path + '.endAngle', display.endAngle, 0, 120)) {
        setting.endAngle = display.endAngle;
      }
      if (isGiven(display, 'max') &&
          ctx.validateFiniteNumberRange(builder, path + '.max', display.max, null, null, true)) {
        setting.max = display.max;
      }
    }

    // setProgressChartSetting and its reuse by the two gauges: the options
    // in the order the method takes them.
    function progressMethod(method) {
      var variant = PROGRESS_VARIANTS[method];
      return function (config) {
        if (!_cpBeginMethod(ctx, this, config, method, variant.keys)) return this;
        var setting = settingCopy(this, variant.key);
        for (var i = 0; i < variant.topKeys.length; i++) {
          var key = variant.topKeys[i];
          if (!isGiven(config, key)) continue;
          var value = config[key];
          if (key === 'main') {
            progressMain(this, method, variant, setting, value);
          } else if (key === 'secondary') {
            progressSecondary(this, method, variant, setting, value);
          } else if (key === 'outerColor') {
            if (ctx.validateColorValue(this, method + '().outerColor', value, true)) setting.bandedColor = value;
          } else if (method === 'setSolidGaugeSetting') {
            if (key === 'colors') {
              solidColors(this, setting, value);
            } else {
              solidDisplay(this, setting, value);
            }
          } else if (key === 'colors') {
            progressColors(this, method, variant, setting, value);
          } else {
            progressDisplay(this, method, variant, setting, value);
          }
        }
        storeSetting(this, variant.key, setting);
        return this;
      };
    }

    // ---- activity gauge -------------------------------------------------------------------------

    function activityLabels(builder, setting, labels) {
      var path = 'setActivityGaugeSetting().labels';
      if (!_cpBeginOption(ctx, builder, labels, path, ACTIVITY_LABEL_KEYS)) return;
      if (isGiven(labels, 'show') && _cpCheckBoolean(ctx, builder, path + '.show', labels.show)) {
        setting.showSeries = labels.show;
        setting.showCategory = labels.show;
        setting.showNumber = labels.show;
      }
      var flags = [['showSeries', 'showSeries'], ['showCategory', 'showCategory'], ['showPercentage', 'showNumber']];
      for (var i = 0; i < flags.length; i++) {
        var key = flags[i][0];
        if (isGiven(labels, key) && _cpCheckBoolean(ctx, builder, path + '.' + key, labels[key])) {
          setting[flags[i][1]] = labels[key];
        }
      }
      if (isGiven(labels, 'precision')) {
        var specifier = precisionSpecifier(builder, path + '.precision', labels.precision);
        if (specifier !== null) setting.specifier = specifier;
      }
      if (isGiven(labels, 'count') && ctx.validateIntegerRange(builder, path + '.count', labels.count, 1, 25)) {
        setting.labelCount = labels.count;
      }
      if (isGiven(labels, 'valueFont')) {
        var font = labels.valueFont;
        var fontPath = path + '.valueFont';
        if (_cpBeginOption(ctx, builder, font, fontPath, ctx.keySet(['fontFamily', 'fontSize']))) {
          if (isGiven(font, 'fontFamily') &&
              ctx.validateColorValue(builder, fontPath + '.fontFamily', font.fontFamily, false)) {
            setting.labelFontFamily = font.fontFamily;
          }
          if (isGiven(font, 'fontSize')) {
            var size = font.fontSize;
            if (size === null || (ctx.isFiniteNumber(size) && size >= 12 && size <= 72)) {
              setting.labelFontSize = size;
            } else {
              ctx.error(builder, fontPath + '.fontSize must be a finite number between 12 and 72.');
            }
          }
        }
      }
      if (isGiven(labels, 'text')) flatTextStyle(builder, labels.text, path + '.text', FLAT_NAME, 12, setting);
    }

    function setActivityGaugeSetting(config) {
      var method = 'setActivityGaugeSetting';
      if (!_cpBeginMethod(ctx, this, config, method, ACTIVITY_KEYS)) return this;
      var setting = settingCopy(this, 'activityGaugeSetting');
      if (isGiven(config, 'background') &&
          ctx.validateColorValue(this, method + '().background', config.background, true)) {
        setting.bgColor = config.background;
      }
      if (isGiven(config, 'labels')) activityLabels(this, setting, config.labels);
      storeSetting(this, 'activityGaugeSetting', setting);
      return this;
    }

    ctx.addShared('setSingleValueSetting', setSingleValueSetting);
    ctx.addShared('setKPISetting', setKPISetting);
    ctx.addShared('setProgressBarSetting', progressMethod('setProgressBarSetting'));
    ctx.addShared('setProgressPieSetting', progressMethod('setProgressPieSetting'));
    ctx.addShared('setActivityGaugeSetting', setActivityGaugeSetting);
    ctx.addShared('setLiquidGaugeSetting', progressMethod('setLiquidGaugeSetting'));
    ctx.addShared('setSolidGaugeSetting', progressMethod('setSolidGaugeSetting'));
  });
