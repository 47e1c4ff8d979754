// Table behaviour and looks: setTableSetting (pivot, grouped, detail,
// layer-tree and scroll tables; shared by the three builders). The checks
// report and go on; apart from a config that is not an object, whatever was
// given is still written.

  _defineChartPropertyFamily(function (ctx) {
    var hasOwn = ctx.hasOwn;
    var isObject = ctx.isObject;
    var isList = ctx.isList;
    var keySet = ctx.keySet;

    var SCROLL = 'SCROLL_TABLE';
    var LAYER_TREE = 'LAYER_TREE_TABLE';
    var PATH = 'setTableSetting()';

    // The behaviour keys by group, and the visual keys.
    var COMMON_KEYS = keySet(['pagination', 'pageSize', 'autoAlignment', 'vAlign', 'textWrap',
      'showHeaderSortingIcon', 'fixedHeaderInfo', 'showLineNumber', 'accumulatedLineNumber', 'skipTotalRow']);
    var SCROLL_ONLY_KEYS = keySet(['wordBreak']);
    var LINE_NUMBER_STYLE_KEYS = keySet(['lineNumberTitle', 'lineNumberType', 'lineNumberStyle']);
    var GROUPED_ONLY_KEYS = keySet(['treeDisplay', 'treeDisplayName', 'isAutoShrinkGroupedTable',
      'isDefaultExpandedGroupedTable', 'defaultExpandCols']);
    var ALSO_LAYER_TREE_KEYS = keySet(['isDefaultExpandedGroupedTable', 'defaultExpandCols']);
    var VISUAL_PROPS = { appearance: 'pivot_appearance', headers: 'pivot_headers', data: 'pivot_data' };
    var TABLE_SETTING_KEYS = ctx.methodKeys('setTableSetting', Object.keys(COMMON_KEYS).concat(
      Object.keys(SCROLL_ONLY_KEYS), Object.keys(LINE_NUMBER_STYLE_KEYS), Object.keys(GROUPED_ONLY_KEYS),
      Object.keys(VISUAL_PROPS)));

    var PAGE_SIZES = [10, 20, 50, 100, 200];
    var SCROLL_REFUSED = ['pagination', 'pageSize', 'textWrap', 'accumulatedLineNumber', 'skipTotalRow'];
    var LAYER_TREE_REFUSED = ['pagination', 'pageSize', 'accumulatedLineNumber', 'skipTotalRow'];

    var APPEARANCE_KEYS = keySet(['theme', 'colorType', 'banding', 'border', 'divider', 'backgroundColor',
      'selectedColor', 'colWidth', 'fontFamily', 'fontSize', 'cellPadding']);
    var APPEARANCE_SCROLL_REFUSED = ['theme', 'border', 'selectedColor', 'fontFamily', 'fontSize'];
    var TABLE_COLOR_TYPES = ['grey', 'ocean', 'laker', 'spring', 'autumn'];
    var SCROLL_COLOR_TYPES = ['grey', 'light-blue', 'purple', 'lake-blue', 'green', 'yellow'];
    var HEADERS_KEYS = keySet(['columnEnabled', 'colHeaderHeight', 'columnStyle', 'colHeaderAlignment', 'rowSize',
      'rowStyle']);
    var DATA_KEYS = keySet(['rowHeight', 'hoverColor', 'style']);
    var TOGGLE_COLOR_KEYS = keySet(['enabled', 'colors']);
    var COLOR_KEYS = keySet(['colors']);
    var SCROLL_DIVIDER_KEYS = keySet(['row', 'column', 'color']);

    var TEXT_STYLE = ['fontFamily', 'fontSize', 'color', 'bold', 'italic', 'underline', 'strikeThrough'];
    var TEXT_STYLE_KEYS = keySet(TEXT_STYLE);
    var CELL_STYLE_KEYS = keySet(TEXT_STYLE.concat(['fillColor']));
    var ROW_HEADER_STYLE_KEYS = keySet(TEXT_STYLE.concat(['fillColor', 'showFillColor']));

    function isNonEmptyString(value) {
      return typeof value === 'string' && value.length > 0;
    }

    function oneOf(value, allowed) {
      for (var i = 0; i < allowed.length; i++) {
        if (value === allowed[i]) return true;
      }
      return false;
    }

    function hasChartType(builder) {
      return !ctx.isEmptyText(builder._chartType);
    }

    function isBehaviourKey(key) {
      return hasOwn(COMMON_KEYS, key) || hasOwn(SCROLL_ONLY_KEYS, key) || hasOwn(LINE_NUMBER_STYLE_KEYS, key) ||
        hasOwn(GROUPED_ONLY_KEYS, key);
    }

    function refuseForChartType(builder, path, key) {
      ctx.error(builder, path + '.' + key + ' is not supported for ChartType.' + String(builder._chartType) + '.');
    }

    function checkNonEmptyColor(builder, path, value) {
      if (!isNonEmptyString(value)) ctx.error(builder, path + ' must be a non-empty color string.');
    }

    function checkBoolean(builder, path, value) {
      if (typeof value !== 'boolean') ctx.error(builder, path + ' must be boolean.');
    }

    // ---- checks ---------------------------------------------------------------------

    // The key groups and the chart types they suit (Algorithm steps 1.2).
    function checkKeyGroups(builder, config) {
      var chartType = builder._chartType;
      var typed = hasChartType(builder);
      for (var key in config) {
        if (!hasOwn(config, key)) continue;
        if (!isBehaviourKey(key) && !hasOwn(VISUAL_PROPS, key)) {
          ctx.unsupportedField(builder, PATH, key, TABLE_SETTING_KEYS);
        } else if (typed && hasOwn(GROUPED_ONLY_KEYS, key) && chartType !== 'GROUPED_TABLE' &&
            !(hasOwn(ALSO_LAYER_TREE_KEYS, key) && chartType === LAYER_TREE)) {
          refuseForChartType(builder, PATH, key);
        } else if (typed && hasOwn(SCROLL_ONLY_KEYS, key) && chartType !== SCROLL) {
          refuseForChartType(builder, PATH, key);
        } else if (typed && hasOwn(LINE_NUMBER_STYLE_KEYS, key) && chartType !== 'PIVOT_TABLE' &&
            chartType !== SCROLL) {
          refuseForChartType(builder, PATH, key);
        }
      }
    }

    function isScrollFixedHeader(value) {
      if (!isObject(value)) return false;
      var count = 0;
      for (var key in value) {
        if (hasOwn(value, key)) count++;
      }
      return count === 1 && hasOwn(value, 'X') && value.X === false;
    }

    function checkBehaviour(builder, config) {
      var chartType = builder._chartType;
      var i;
      if (hasOwn(config, 'pageSize') && !oneOf(config.pageSize, PAGE_SIZES)) {
        ctx.error(builder, PATH + '.pageSize must be one of 10, 20, 50, 100, or 200.');
      }
      if (hasOwn(config, 'vAlign')) {
        if (config.vAlign !== 'MIDDLE' && config.vAlign !== 'TOP') {
          ctx.error(builder, PATH + '.vAlign must be MIDDLE or TOP.');
        } else if (config.vAlign === 'TOP' && (chartType === 'DETAIL_TABLE' || chartType === SCROLL)) {
          ctx.error(builder, PATH + '.vAlign TOP is not supported for ChartType.' + chartType + '.');
        }
      }
      if (hasOwn(config, 'wordBreak')) checkBoolean(builder, PATH + '.wordBreak', config.wordBreak);
      if (chartType === SCROLL) {
        for (i = 0; i < SCROLL_REFUSED.length; i++) {
          if (hasOwn(config, SCROLL_REFUSED[i])) refuseForChartType(builder, PATH, SCROLL_REFUSED[i]);
        }
        if (hasOwn(config, 'fixedHeaderInfo') && !isScrollFixedHeader(config.fixedHeaderInfo)) {
          ctx.error(builder, PATH + '.fixedHeaderInfo must be { X: false } for ChartType.SCROLL_TABLE.');
        }
      } else if (chartType === LAYER_TREE) {
        for (i = 0; i < LAYER_TREE_REFUSED.length; i++) {
          if (hasOwn(config, LAYER_TREE_REFUSED[i])) refuseForChartType(builder, PATH, LAYER_TREE_REFUSED[i]);
        }
      }
    }

    // An object value of a visual path: reports it when it is not one and its
    // unknown keys when it is.
    function checkVisualObject(builder, path, value, keys) {
      if (!isObject(value)) {
        ctx.error(builder, path + ' must be an object.');
        return false;
      }
      ctx.reportUnsupportedFields(builder, value, keys, path);
      return true;
    }

    // A toggle-colour object {enabled, colors} or, with `keys` COLOR_KEYS, a
    // colour object {colors}.
    function checkColorObject(builder, path, value, keys) {
      if (!checkVisualObject(builder, path, value, keys)) return;
      if (hasOwn(keys, 'enabled') && hasOwn(value, 'enabled')) {
        checkBoolean(builder, path + '.enabled', value.enabled);
      }
      if (!hasOwn(value, 'colors')) return;
      var colors = value.colors;
      if (!isList(colors) || colors.length === 0) {
        ctx.error(builder, path + '.colors must be a non-empty array of color strings.');
        return;
      }
      for (var i = 0; i < colors.length; i++) {
        checkNonEmptyColor(builder, path + '.colors[' + String(i) + ']', colors[i]);
      }
    }

    function checkScrollDivider(builder, path, value) {
      if (!checkVisualObject(builder, path, value, SCROLL_DIVIDER_KEYS)) return;
      if (hasOwn(value, 'row')) checkBoolean(builder, path + '.row', value.row);
      if (hasOwn(value, 'column')) checkBoolean(builder, path + '.column', value.column);
      if (hasOwn(value, 'color')) checkNonEmptyColor(builder, path + '.color', value.color);
    }

    // Without a chart type (an edit of an existing card) a divider holding a
    // scroll-divider key is read as one.
    function looksLikeScrollDivider(value) {
      return isObject(value) && (hasOwn(value, 'row') || hasOwn(value, 'column') || hasOwn(value, 'color'));
    }

    function checkStyle(builder, path, value, keys) {
      if (!checkVisualObject(builder, path, value, keys)) return;
      for (var key in value) {
        if (!hasOwn(value, key) || !hasOwn(keys, key)) continue;
        var v = value[key];
        var keyPath = path + '.' + key;
        switch (key) {
          case 'fillColor':
            checkNonEmptyColor(builder, keyPath, v);
            break;
          case 'fontFamily':
            if (!isNonEmptyString(v)) ctx.error(builder, keyPath + ' must be a non-empty string.');
            break;
          case 'fontSize':
            if (!ctx.isFiniteNumber(v) || v < 12 || v > 72) ctx.error(builder, keyPath + ' must be between 12 and 72.');
            break;
          case 'color':
            if (v !== null && typeof v !== 'string') ctx.error(builder, keyPath + ' must be a string or null.');
            break;
          default:  // showFillColor, bold, italic, underline, strikeThrough
            checkBoolean(builder, keyPath, v);
            break;
        }
      }
    }

    function checkAppearance(builder, path, value) {
      if (!checkVisualObject(builder, path, value, APPEARANCE_KEYS)) return;
      var chartType = builder._chartType;
      var scroll = chartType === SCROLL;
      var i;
      if (scroll) {
        for (i = 0; i < APPEARANCE_SCROLL_REFUSED.length; i++) {
          var refused = APPEARANCE_SCROLL_REFUSED[i];
          if (hasOwn(value, refused)) refuseForChartType(builder, path, refused);
        }
      }
      if (hasOwn(value, 'theme') && value.theme !== 'classic' && value.theme !== 'compact') {
        ctx.error(builder, path + '.theme must be classic or compact.');
      }
      if (hasOwn(value, 'colorType')) {
        var accepted = scroll ? SCROLL_COLOR_TYPES :
          (hasChartType(builder) ? TABLE_COLOR_TYPES : TABLE_COLOR_TYPES.concat(SCROLL_COLOR_TYPES));
        if (!oneOf(value.colorType, accepted)) {
          ctx.error(builder, path + '.colorType must be ' + ctx.choiceWords(scroll ? SCROLL_COLOR_TYPES :
            TABLE_COLOR_TYPES) + '.');
        }
      }
      if (hasOwn(value, 'banding')) checkColorObject(builder, path + '.banding', value.banding, TOGGLE_COLOR_KEYS);
      if (hasOwn(value, 'border')) checkColorObject(builder, path + '.border', value.border, TOGGLE_COLOR_KEYS);
      if (hasOwn(value, 'divider')) {
        if (scroll || (!hasChartType(builder) && looksLikeScrollDivider(value.divider))) {
          checkScrollDivider(builder, path + '.divider', value.divider);
        } else {
          checkColorObject(builder, path + '.divider', value.divider, COLOR_KEYS);
        }
      }
      if (hasOwn(value, 'backgroundColor')) {
        checkNonEmptyColor(builder, path + '.backgroundColor', value.backgroundColor);
      }
      if (hasOwn(value, 'selectedColor')) checkNonEmptyColor(builder, path + '.selectedColor', value.selectedColor);
      if (hasOwn(value, 'colWidth')) ctx.validateIntegerRange(builder, path + '.colWidth', value.colWidth, 15, 1000);
      if (hasOwn(value, 'fontFamily') && !isNonEmptyString(value.fontFamily)) {
        ctx.error(builder, path + '.fontFamily must be a non-empty string.');
      }
      if (hasOwn(value, 'fontSize') && (!ctx.isFiniteNumber(value.fontSize) || value.fontSize < 12 ||
          value.fontSize > 72)) {
        ctx.error(builder, path + '.fontSize must be between 12 and 72.');
      }
      if (hasOwn(value, 'cellPadding') && !oneOf(value.cellPadding, ['SMALL', 'MIDDLE', 'LARGE'])) {
        ctx.error(builder, path + '.cellPadding must be SMALL, MIDDLE, or LARGE.');
      }
    }

    function checkHeaders(builder, path, value) {
      if (!checkVisualObject(builder, path, value, HEADERS_KEYS)) return;
      var chartType = builder._chartType;
      if (chartType === SCROLL) {
        if (hasOwn(value, 'rowSize')) refuseForChartType(builder, path, 'rowSize');
        if (hasOwn(value, 'rowStyle')) refuseForChartType(builder, path, 'rowStyle');
      } else if (hasChartType(builder) && hasOwn(value, 'columnEnabled')) {
        ctx.error(builder, path + '.columnEnabled is only supported for ChartType.SCROLL_TABLE.');
      }
      if (hasOwn(value, 'columnEnabled')) checkBoolean(builder, path + '.columnEnabled', value.columnEnabled);
      if (hasOwn(value, 'colHeaderHeight')) {
        ctx.validateIntegerRange(builder, path + '.colHeaderHeight', value.colHeaderHeight, 18, 500);
      }
      if (hasOwn(value, 'columnStyle')) checkStyle(builder, path + '.columnStyle', value.columnStyle, CELL_STYLE_KEYS);
      if (hasOwn(value, 'colHeaderAlignment') &&
          !oneOf(value.colHeaderAlignment, ['center', 'left', 'right', 'followField'])) {
        ctx.error(builder, path + '.colHeaderAlignment must be center, left, right, or followField.');
      }
      if (hasOwn(value, 'rowSize')) ctx.validateIntegerRange(builder, path + '.rowSize', value.rowSize, 0, 100);
      if (hasOwn(value, 'rowStyle')) checkStyle(builder, path + '.rowStyle', value.rowStyle, ROW_HEADER_STYLE_KEYS);
    }

    function checkData(builder, path, value) {
      if (!checkVisualObject(builder, path, value, DATA_KEYS)) return;
      if (hasOwn(value, 'rowHeight')) ctx.validateIntegerRange(builder, path + '.rowHeight', value.rowHeight, 18, 500);
      if (hasOwn(value, 'hoverColor')) checkNonEmptyColor(builder, path + '.hoverColor', value.hoverColor);
      if (hasOwn(value, 'style')) checkStyle(builder, path + '.style', value.style, TEXT_STYLE_KEYS);
    }

    // ---- writing ----------------------------------------------------------------------

    // normalizeTableSetting: the behaviour object with the line-number and
    // expansion rules applied.
    function normalizeTableSetting(builder, config) {
      var behaviour = {};
      for (var key in config) {
        if (hasOwn(config, key) && !hasOwn(VISUAL_PROPS, key)) behaviour[key] = config[key];
      }
      behaviour = ctx.cloneSimple(behaviour);
      var chartType = builder._chartType;
      var pagedLineNumbers = chartType !== LAYER_TREE && chartType !== SCROLL;
      if (builder._isAttachedCard !== true) {
        if (behaviour.pagination === false && pagedLineNumbers) behaviour.accumulatedLineNumber = false;
        if (behaviour.skipTotalRow === true) {
          behaviour.accumulatedLineNumber = false;
        } else if (behaviour.accumulatedLineNumber === true) {
          behaviour.skipTotalRow = false;
        }
        if (behaviour.showLineNumber === false && pagedLineNumbers) behaviour.skipTotalRow = false;
      }
      if (hasOwn(behaviour, 'defaultExpandCols') && Number(behaviour.defaultExpandCols) > 0) {
        behaviour.isDefaultExpandedGroupedTable = false;
      } else if (behaviour.isDefaultExpandedGroupedTable === true) {
        behaviour.defaultExpandCols = 0;
      } else if (hasOwn(behaviour, 'defaultExpandCols') || hasOwn(behaviour, 'isDefaultExpandedGroupedTable')) {
        behaviour.isDefaultExpandedGroupedTable = false;
        behaviour.defaultExpandCols = 0;
      }
      return behaviour;
    }

    // mergeTableVisualProperty: objects merge key by key at every depth; any
    // other patch value (lists and null included) replaces a copy.
    function mergeTableVisualProperty(current, patch) {
      var result = isObject(current) ? ctx.cloneSimple(current) : {};
      for (var key in patch) {
        if (!hasOwn(patch, key)) continue;
        var value = patch[key];
        if (isObject(value) && isObject(result[key])) {
          result[key] = mergeTableVisualProperty(result[key], value);
        } else {
          result[key] = ctx.cloneSimple(value);
        }
      }
      return result;
    }

    function setTableSetting(config) {
      ctx.recordChartPropertyCall(this, 'setTableSetting');
      if (!isObject(config)) {
        ctx.error(this, PATH + ' requires an object.');
        return this;
      }
      checkKeyGroups(this, config);
      checkBehaviour(this, config);
      if (hasOwn(config, 'appearance')) checkAppearance(this, PATH + '.appearance', config.appearance);
      if (hasOwn(config, 'headers')) checkHeaders(this, PATH + '.headers', config.headers);
      if (hasOwn(config, 'data')) checkData(this, PATH + '.data', config.data);

      if (!isObject(this._props)) this._props = {};
      var props = this._props;
      var behaviour = normalizeTableSetting(this, config);
      var visualGiven = false;
      var behaviourGiven = false;
      for (var key in config) {
        if (!hasOwn(config, key)) continue;
        if (hasOwn(VISUAL_PROPS, key)) visualGiven = true;
        if (isBehaviourKey(key)) behaviourGiven = true;
      }
      if (!visualGiven || behaviourGiven) props.miscPivotTableSetting = behaviour;
      for (var visual in VISUAL_PROPS) {
        if (hasOwn(VISUAL_PROPS, visual) && hasOwn(config, visual) && isObject(config[visual])) {
          props[VISUAL_PROPS[visual]] = mergeTableVisualProperty(props[VISUAL_PROPS[visual]], config[visual]);
        }
      }
      if (behaviour.treeDisplay === true) {
        var grandTotal = isObject(this._grandTotal) ? ctx.cloneSimple(this._grandTotal) : {};
        if (!isObject(grandTotal.columnTotal)) grandTotal.columnTotal = {};
        grandTotal.columnTotal.position = 'TOP';
        this._grandTotal = grandTotal;
      }
      return this;
    }

    ctx.addShared('setTableSetting', setTableSetting);
  });
