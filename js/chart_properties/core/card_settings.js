// Card-level settings and the card title: setCardSetting and
// setCardTitleStyle (shared by the three builders; both write _settings and
// record nothing) and setRawProps (card and metric-chart builders).

  _defineChartPropertyFamily(function (ctx) {
    var hasOwn = ctx.hasOwn;
    var isObject = ctx.isObject;
    var isGiven = ctx.isGiven;

    var UPLOAD_MARKER = '__tarnvueUploadPath';
    var CARD_SETTING_KEYS = ctx.methodKeys('setCardSetting', ['background', 'followTheme', 'padding', 'contentSpace']);
    var BACKGROUND_KEYS = ctx.keySet(['color', 'image']);
    var PADDING_KEYS = ctx.keySet(['top', 'right', 'bottom', 'left']);
    var BACKGROUND_IMAGE_KEYS = ctx.keySet(['show', 'url', 'uploadPath', 'renderType']);
    var TITLE_STYLE_KEYS = ctx.methodKeys('setCardTitleStyle', ['style', 'titleSetting']);
    var TITLE_SETTING_KEYS = ['backgroundColor', 'height', 'showBgImage', 'showIcon', 'bgImage', 'icon', 'topStrip',
      'bottomStrip'];
    var TITLE_IMAGE_KEYS = ctx.keySet(['url', 'uploadPath', 'renderType', 'sourceType']);
    var TITLE_STRIP_KEYS = ctx.keySet(['enabled', 'width', 'backgroundColor']);
    var CONTENT_SPACES = ['SMALL', 'MIDDLE', 'LARGE'];
    var IMAGE_CODES = [1, 2, 3];
    var STRIP_WIDTHS = [2, 4, 6, 8];
    var TITLE_STYLE_DEFAULTS = {
      color: null, bold: true, italic: false, underline: false, fontSize: 14, fontFamily: 'sans-serif'
    };
    var SOURCE_OUTSIDE_LINK = 1;
    var SOURCE_LOCAL_IMAGE = 2;
    var RENDER_FIT_TO_CONTENT = 3;

    function settingsOf(builder) {
      if (!isObject(builder._settings)) builder._settings = {};
      return builder._settings;
    }

    // A builder without a chart type (an attached card) writes patches that
    // the tool merges into the existing card.
    function isPatchMode(builder) {
      return ctx.isEmptyText(builder._chartType);
    }

    function bothUrlAndUploadPath(image) {
      return isGiven(image, 'url') && isGiven(image, 'uploadPath');
    }

    // ---- setCardSetting ---------------------------------------------------------------

    function applyBackgroundImage(builder, settings, image) {
      var path = 'setCardSetting().background.image';
      var bg = ctx.objectCopy(settings, 'bgSettings');
      if (image === null) {
        bg.showImage = false;
        bg.bgImage = null;
        settings.bgSettings = bg;
        return;
      }
      if (!isObject(image)) {
        ctx.error(builder, path + ' must be an object or null.');
        return;
      }
      ctx.reportUnsupportedFields(builder, image, BACKGROUND_IMAGE_KEYS, path);
      var ignoreUploadPath = bothUrlAndUploadPath(image);
      if (ignoreUploadPath) {
        ctx.warn(builder, path + ' has both url and uploadPath; url takes priority and uploadPath is ignored.');
      }
      var showGiven = false;
      if (isGiven(image, 'show')) {
        if (typeof image.show === 'boolean') {
          bg.showImage = image.show;
          showGiven = true;
        } else {
          ctx.error(builder, path + '.show must be boolean.');
        }
      }
      var record = ctx.objectCopy(bg, 'bgImage');
      var changed = false;
      if (isGiven(image, 'url')) {
        var url = image.url;
        if (typeof url === 'string' && (url.indexOf('http://') === 0 || url.indexOf('https://') === 0)) {
          record.url = url;
          record.sourceType = SOURCE_OUTSIDE_LINK;
          delete record[UPLOAD_MARKER];
          changed = true;
        } else {
          ctx.error(builder, path + '.url must start with http:// or https://.');
        }
      }
      if (isGiven(image, 'uploadPath') && !ignoreUploadPath) {
        if (ctx.isNonBlankString(image.uploadPath)) {
          delete record.url;
          record.sourceType = SOURCE_LOCAL_IMAGE;
          record[UPLOAD_MARKER] = image.uploadPath;
          changed = true;
        } else {
          ctx.error(builder, path + '.uploadPath must be a non-empty string.');
        }
      }
      if (isGiven(image, 'renderType') && ctx.validateEnumValue(builder, path + '.renderType', image.renderType,
          IMAGE_CODES)) {
        record.renderType = image.renderType;
        changed = true;
      }
      if (changed) bg.bgImage = record;
      if (showGiven || changed) settings.bgSettings = bg;
    }

    function applyBackground(builder, settings, background) {
      var path = 'setCardSetting().background';
      if (!isObject(background)) {
        ctx.error(builder, path + ' must be an object.');
        return;
      }
      ctx.reportUnsupportedFields(builder, background, BACKGROUND_KEYS, path);
      if (isGiven(background, 'color')) {
        if (background.color === null || typeof background.color === 'string') {
          settings.backgroundColor = background.color;
        } else {
          ctx.error(builder, path + '.color must be a string or null.');
        }
      }
      if (isGiven(background, 'image')) applyBackgroundImage(builder, settings, background.image);
    }

    function applyPadding(builder, settings, padding) {
      var path = 'setCardSetting().padding';
      if (!isObject(padding)) {
        ctx.error(builder, path + ' must be an object.');
        return;
      }
      ctx.reportUnsupportedFields(builder, padding, PADDING_KEYS, path);
      var copy = ctx.objectCopy(settings, 'cardPadding');
      var passed = false;
      for (var key in padding) {
        if (!hasOwn(padding, key) || !hasOwn(PADDING_KEYS, key)) continue;
        if (ctx.validateIntegerRange(builder, path + '.' + key, padding[key], 0, 32)) {
          copy[key] = padding[key];
          passed = true;
        }
      }
      if (passed) settings.cardPadding = copy;
    }

    function setCardSetting(config) {
      if (!isObject(config)) {
        ctx.error(this, 'setCardSetting() requires an object.');
        return this;
      }
      var settings = settingsOf(this);
      ctx.reportUnsupportedFields(this, config, CARD_SETTING_KEYS, 'setCardSetting()');
      if (isGiven(config, 'background')) applyBackground(this, settings, config.background);
      if (isGiven(config, 'followTheme')) {
        if (typeof config.followTheme === 'boolean') {
          var theme = ctx.objectCopy(settings, 'themeSettings');
          theme.editFollowTheme = config.followTheme;
          settings.themeSettings = theme;
        } else {
          ctx.error(this, 'setCardSetting().followTheme must be boolean.');
        }
      }
      if (isGiven(config, 'padding')) applyPadding(this, settings, config.padding);
      if (isGiven(config, 'contentSpace') &&
          ctx.validateEnumValue(this, 'setCardSetting().contentSpace', config.contentSpace, CONTENT_SPACES)) {
        settings.contentSpace = config.contentSpace;
      }
      return this;
    }

    // ---- setCardTitleStyle ---------------------------------------------------------------

    // The title image steps of bgImage or icon: {value} for a result (null
    // included), or null for no result.
    function titleImage(builder, current, image, path, patchMode) {
      if (image === null) return { value: null };
      if (!isObject(image)) {
        ctx.error(builder, path + ' must be an image object or null.');
        return null;
      }
      var ignoreUploadPath = bothUrlAndUploadPath(image);
      if (ignoreUploadPath) {
        ctx.warn(builder, path + ' has both url and uploadPath; url takes priority and uploadPath is ignored.');
      }
      var result = !patchMode && isObject(current) ? ctx.assignOwn({}, current) : {};
      var urlGiven = false;
      var uploadPath = null;
      for (var key in image) {
        if (!hasOwn(image, key)) continue;
        if (key === 'uploadPath' && ignoreUploadPath) continue;
        var value = image[key];
        if (!hasOwn(TITLE_IMAGE_KEYS, key)) {
          ctx.unsupportedField(builder, path, key, TITLE_IMAGE_KEYS);
        } else if (key === 'url') {
          if (typeof value === 'string') {
            result.url = value;
            urlGiven = true;
          } else {
            ctx.error(builder, path + '.url must be a string.');
          }
        } else if (key === 'uploadPath') {
          if (ctx.isNonBlankString(value)) {
            uploadPath = value;
          } else {
            ctx.error(builder, path + '.uploadPath must be a non-empty string.');
          }
        } else if (ctx.validateEnumValue(builder, path + '.' + key, value, IMAGE_CODES)) {
          result[key] = value;
        }
      }
      if (urlGiven) {
        delete result[UPLOAD_MARKER];
      } else if (uploadPath !== null) {
        delete result.url;
        result[UPLOAD_MARKER] = uploadPath;
        result.sourceType = SOURCE_LOCAL_IMAGE;
        if (!hasOwn(image, 'renderType') && !hasOwn(result, 'renderType')) result.renderType = RENDER_FIT_TO_CONTENT;
        if (hasOwn(image, 'sourceType') && image.sourceType !== SOURCE_LOCAL_IMAGE) {
          ctx.error(builder, path + '.uploadPath requires sourceType 2.');
        }
      }
      if (!patchMode && !(typeof result.url === 'string' && result.url !== '') &&
          !(typeof result[UPLOAD_MARKER] === 'string' && result[UPLOAD_MARKER] !== '')) {
        ctx.error(builder, path + '.url or uploadPath must be a non-empty string.');
        return null;
      }
      return { value: result };
    }

    // The title strip steps of topStrip or bottomStrip: {value} or null.
    function titleStrip(builder, strip, path) {
      if (strip === null) return { value: null };
      if (!isObject(strip)) {
        ctx.error(builder, path + ' must be an object or null.');
        return null;
      }
      var result = {};
      for (var key in strip) {
        if (!hasOwn(strip, key)) continue;
        var value = strip[key];
        var ok = false;
        if (!hasOwn(TITLE_STRIP_KEYS, key)) {
          ctx.unsupportedField(builder, path, key, TITLE_STRIP_KEYS);
        } else if (key === 'enabled') {
          ok = typeof value === 'boolean';
          if (!ok) ctx.error(builder, path + '.enabled must be boolean.');
        } else if (key === 'width') {
          ok = ctx.validateEnumValue(builder, path + '.width', value, STRIP_WIDTHS);
        } else {
          ok = value === null || typeof value === 'string';
          if (!ok) ctx.error(builder, path + '.backgroundColor must be a string or null.');
        }
        if (ok) result[key] = value;
      }
      return { value: result };
    }

    function applyTitleSetting(builder, settings, titleSetting, patchMode) {
      var base = 'setCardTitleStyle().titleSetting';
      var copy = ctx.objectCopy(settings, 'titleSetting');
      for (var key in titleSetting) {
        if (!hasOwn(titleSetting, key)) continue;
        var value = titleSetting[key];
        var path = base + '.' + key;
        var outcome;
        switch (key) {
          case 'backgroundColor':
            if (value === null || typeof value === 'string') {
              copy.backgroundColor = value;
            } else {
              ctx.error(builder, path + ' must be a string or null.');
            }
            break;
          case 'height':
            if (ctx.validateIntegerRange(builder, path, value, 0, 100)) copy.height = value;
            break;
          case 'showBgImage':
          case 'showIcon':
            if (typeof value === 'boolean') {
              copy[key] = value;
            } else {
              ctx.error(builder, path + ' must be boolean.');
            }
            break;
          case 'bgImage':
          case 'icon':
            outcome = titleImage(builder, copy[key], value, path, patchMode);
            if (outcome !== null) copy[key] = outcome.value;
            break;
          case 'topStrip':
          case 'bottomStrip':
            outcome = titleStrip(builder, value, path);
            if (outcome !== null) ctx.setMergedProperty(copy, key, outcome.value);
            break;
          default:
            ctx.unsupportedField(builder, base, key, TITLE_SETTING_KEYS);
            break;
        }
      }
      settings.titleSetting = copy;
    }

    function setCardTitleStyle(config) {
      if (!isObject(config)) {
        ctx.error(this, 'setCardTitleStyle() requires an object.');
        return this;
      }
      var settings = settingsOf(this);
      var patchMode = isPatchMode(this);
      ctx.reportUnsupportedFields(this, config, TITLE_STYLE_KEYS, 'setCardTitleStyle()');
      if (isGiven(config, 'style')) {
        var passed = ctx.validateTextStyle(this, config.style, {
          path: 'setCardTitleStyle().style',
          keys: ctx.basicTextStyleKeys().concat(['textAlign']),
          minFontSize: 9,
          maxFontSize: 72
        });
        if (passed !== null) {
          var style = patchMode ? {} : ctx.assignOwn({}, TITLE_STYLE_DEFAULTS);
          ctx.assignOwn(style, settings.style);
          settings.style = ctx.assignOwn(style, passed);
        }
      }
      if (isGiven(config, 'titleSetting')) {
        if (!isObject(config.titleSetting)) {
          ctx.error(this, 'setCardTitleStyle().titleSetting must be an object.');
          return this;
        }
        applyTitleSetting(this, settings, config.titleSetting, patchMode);
      }
      return this;
    }

    // ---- setRawProps --------------------------------------------------------------------

    // Stores the value as given, unchecked and unrecorded.
    function setRawProps(key, value) {
      if (!isObject(this._props)) this._props = {};
      this._props[key] = value;
      return this;
    }

    ctx.addShared('setCardSetting', setCardSetting);
    ctx.addShared('setCardTitleStyle', setCardTitleStyle);
    ctx.addAddition('card', 'setRawProps', setRawProps);
    ctx.addAddition('metricChart', 'setRawProps', setRawProps);
  });
