// Theme colours: the three variants of setThemeColor. A card keeps its
// palette selection in _themeColor (written into the props when the card is
// converted), a metric chart in _props.themeColor; an edit of an existing
// card records operations in _themeColorOps that the tool resolves against
// the card's current theme colour.

  _defineChartPropertyFamily(function (ctx) {
    var isObject = ctx.isObject;
    var isList = ctx.isList;
    var METHOD = 'setThemeColor';
    var SYNC_HINT = 'run tarnvue theme-color sync -d <project>.';

    function isGivenArgument(value) {
      return value !== undefined && value !== null;
    }

    function supportsSequential(palette) {
      return palette.sequentialPaletteEnabled === true && isList(palette.sequentialPaletteColors) &&
        palette.sequentialPaletteColors.length > 0;
    }

    // The palette's colour count in normal or sequential mode.
    function colorCount(palette, sequential) {
      if (sequential && supportsSequential(palette)) return palette.sequentialPaletteColors.length;
      return isList(palette.colors) ? palette.colors.length : 0;
    }

    // Funnels use the sequential colours when the palette has them.
    function chartMode(chartType, palette) {
      return (chartType === 'FUNNEL' || chartType === 'HORIZONTAL_FUNNEL') && supportsSequential(palette);
    }

    // A list of exactly `count` entries: the given colour where there is
    // one, else null.
    function fitColors(list, count) {
      var fitted = [];
      for (var i = 0; i < count; i++) {
        fitted.push(isList(list) && i < list.length && list[i] !== undefined ? list[i] : null);
      }
      return fitted;
    }

    // The palette descriptor of attached-card operations (and of any
    // builder: with a chart type the funnel mode applies).
    function descriptor(palette, chartType) {
      if (palette === null) return null;
      var sequential = chartMode(chartType, palette);
      return {
        tcId: palette.tcId,
        theme: palette.tcType,
        colorCount: colorCount(palette, sequential),
        sequentialColorCount: isList(palette.sequentialPaletteColors) ? palette.sequentialPaletteColors.length : 0,
        sequentialPaletteEnabled: palette.sequentialPaletteEnabled === true,
        useSequentialPalette: sequential
      };
    }

    // The argument checks; {useSequentialPalette} (undefined when not
    // given), or null after an error.
    function checkArguments(builder, colors, options) {
      var ok = true;
      var useSequential;
      if (isGivenArgument(colors)) {
        if (!isList(colors)) {
          ctx.error(builder, METHOD + '().colors must be an array.');
          ok = false;
        } else {
          for (var i = 0; i < colors.length; i++) {
            if (typeof colors[i] !== 'string' && colors[i] !== null) {
              ctx.error(builder, METHOD + '().colors[' + i + '] must be a string or null.');
              ok = false;
            }
          }
        }
      }
      if (isGivenArgument(options)) {
        if (!isObject(options)) {
          ctx.error(builder, METHOD + '().options must be an object.');
          ok = false;
        } else if (isGivenArgument(options.useSequentialPalette)) {
          if (typeof options.useSequentialPalette === 'boolean') {
            useSequential = options.useSequentialPalette;
          } else {
            ctx.error(builder, METHOD + '().useSequentialPalette must be a boolean.');
            ok = false;
          }
        }
      }
      return ok ? { useSequentialPalette: useSequential } : null;
    }

    function paletteById(builder, tcId) {
      if (!ctx.isNonBlankString(tcId)) {
        ctx.error(builder, METHOD + '().tcId must be a non-empty string.');
        return null;
      }
      var palette = ctx.getThemeColor(tcId);
      if (palette === null || palette === undefined) {
        // The card builder says which palettes there are; loaded alone,
        // the framework says where they come from.
        ctx.error(builder, METHOD + '() ' + (typeof ctx.missingThemeColorText === 'function' ?
          ctx.missingThemeColorText(tcId) : 'cannot find tcId "' + tcId + '" in theme-colors.js; ' + SYNC_HINT));
        return null;
      }
      return palette;
    }

    function defaultPalette(builder) {
      var palette = ctx.getDefaultThemeColor();
      if (palette === null || palette === undefined) {
        ctx.error(builder, METHOD + '() requires a default palette in theme-colors.js; ' + SYNC_HINT);
        return null;
      }
      return palette;
    }

    // Sequential colours can only be asked of a palette that has them.
    function sequentialAllowed(builder, palette, useSequential) {
      if (useSequential !== true || supportsSequential(palette)) return true;
      ctx.error(builder, METHOD + '().useSequentialPalette cannot be true because tcId "' + String(palette.tcId) +
        '" does not support a sequential palette.');
      return false;
    }

    // The card and metric-chart variants: the selection is read and stored
    // through `load` and `store`.
    function selectionMethod(load, store) {
      return function (tcId, colors, options) {
        ctx.recordChartPropertyCall(this, METHOD);
        var args = checkArguments(this, colors, options);
        if (args === null) return this;
        var chartType = _cpHasChartType(ctx, this) ? String(this._chartType) : '';
        var current = load(this);
        current = isObject(current) ? ctx.cloneSimple(current) : null;
        var palette;
        var selection;
        var mode;
        if (isGivenArgument(tcId)) {
          palette = paletteById(this, tcId);
          if (palette === null) return this;
          mode = chartMode(chartType, palette);
          selection = { tcId: palette.tcId, theme: palette.tcType,
            colors: fitColors(current !== null ? current.colors : [], colorCount(palette, mode)),
            useSequentialPalette: mode };
        } else if (current !== null && typeof current.tcId === 'string' && current.tcId !== '') {
          selection = current;
          palette = ctx.getThemeColor(current.tcId);
          if (palette === undefined) palette = null;
        } else {
          palette = defaultPalette(this);
          if (palette === null) return this;
          mode = chartMode(chartType, palette);
          selection = { tcId: palette.tcId, theme: palette.tcType, colors: fitColors([], colorCount(palette, mode)),
            useSequentialPalette: mode };
        }
        var useSequential = args.useSequentialPalette;
        if (useSequential !== undefined) {
          if (palette === null) {
            ctx.error(this, METHOD + '() cannot resolve the current theme color from theme-colors.js.');
            return this;
          }
          if (!sequentialAllowed(this, palette, useSequential)) return this;
          selection.useSequentialPalette = useSequential;
          selection.colors = fitColors(selection.colors, colorCount(palette, useSequential));
        }
        if (isGivenArgument(colors)) {
          var count;
          if (palette !== null) {
            count = colorCount(palette, selection.useSequentialPalette === true);
          } else if (isList(selection.colors) && selection.colors.length > 0) {
            count = selection.colors.length;
          } else {
            count = colors.length;
          }
          selection.colors = fitColors(colors, count);
        }
        store(this, selection);
        return this;
      };
    }

    // The attached-card variant: operations for the tool.
    function attachedThemeColor(tcId, colors, options) {
      ctx.recordChartPropertyCall(this, METHOD);
      var args = checkArguments(this, colors, options);
      if (args === null) return this;
      var useSequential = args.useSequentialPalette;
      var colorsGiven = isGivenArgument(colors);
      var ops = [];
      var palette = null;
      var op;
      if (isGivenArgument(tcId)) {
        palette = paletteById(this, tcId);
        if (palette === null || !sequentialAllowed(this, palette, useSequential)) return this;
        op = { op: 'select', palette: descriptor(palette, '') };
        if (useSequential !== undefined) op.useSequentialPalette = useSequential;
        ops.push(op);
      } else if (useSequential !== undefined) {
        var all = Object.create(null);
        var list = ctx.getThemeColors();
        for (var i = 0; i < list.length; i++) all[list[i].tcId] = descriptor(list[i], '');
        ops.push({ op: 'mode', palette: descriptor(ctx.getDefaultThemeColor(), ''), palettes: all,
          useSequentialPalette: useSequential });
      } else if (!colorsGiven) {
        ops.push({ op: 'ensure', palette: descriptor(ctx.getDefaultThemeColor(), '') });
      }
      if (colorsGiven) {
        ops.push({ op: 'colors', colors: ctx.cloneSimple(colors),
          palette: descriptor(palette !== null ? palette : ctx.getDefaultThemeColor(), '') });
      }
      if (!isList(this._themeColorOps)) this._themeColorOps = [];
      for (var j = 0; j < ops.length; j++) this._themeColorOps.push(ops[j]);
      return this;
    }

    ctx.addAddition('card', 'setThemeColor', selectionMethod(function (builder) {
      return builder._themeColor;
    }, function (builder, selection) {
      builder._themeColor = selection;
    }));
    ctx.addAddition('metricChart', 'setThemeColor', selectionMethod(function (builder) {
      return isObject(builder._props) ? builder._props.themeColor : null;
    }, function (builder, selection) {
      _cpPropsOf(ctx, builder).themeColor = selection;
    }));
    ctx.addAddition('attachedCard', 'setThemeColor', attachedThemeColor);
  });
