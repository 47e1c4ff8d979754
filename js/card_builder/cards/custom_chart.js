// Custom charts: createCustomChart and its builder. The drawing is the
// project's own HTML, CSS and script, written inline or named as content
// files (<base>.html, .css, .js next to the script) that the tool reads
// when it converts the chart; its data comes from chart cards added as data
// views.

  var _CUSTOM_CHART_SUB_TYPES = { SDK: true, ECHARTS_LITE: true, PLUGIN_LITE: true };

  function CustomChartBuilder(name) {
    this._name = name === undefined || name === null ? '' : name;
    this._cardId = '';
    this._html = '';
    this._css = '';
    this._script = '';
    this._description = '';
    this._subType = CustomChartSubType.SDK;
    this._libs = [];
    this._props = undefined;
    this._settings = {};
    this._dataViews = [];
    this._contentBaseName = undefined;
  }

  function createCustomChart(name) {
    return new CustomChartBuilder(name);
  }

  var _customProto = CustomChartBuilder.prototype;
  _installCardIdentityMethods(_customProto);

  function _customChartPrefix(builder) {
    return '[customChart:' + _shownName(builder._name) + '] ';
  }

  _customProto.setSubType = function (subType) {
    if (typeof subType !== 'string' || !hasOwn(_CUSTOM_CHART_SUB_TYPES, subType)) {
      _errors.push("Invalid custom chart subType '" + _text(subType) +
        "'. Use CustomChartSubType.SDK, ECHARTS_LITE, or PLUGIN_LITE.");
    }
    this._subType = subType;
    return this;
  };

  _customProto.setHtml = function (html) {
    this._html = html;
    return this;
  };

  _customProto.setCss = function (css) {
    this._css = css;
    return this;
  };

  _customProto.setScript = function (script) {
    this._script = script;
    return this;
  };

  function _contentPart(value) {
    return value === undefined || value === null ? '' : value;
  }

  _customProto.setContent = function (html, css, script) {
    this._html = _contentPart(html);
    this._css = _contentPart(css);
    this._script = _contentPart(script);
    return this;
  };

  // The files are read by the tool when it converts the chart, relative to
  // the directory of the script that builds it.
  _customProto.loadContent = function (baseName) {
    this._contentBaseName = baseName;
    return this;
  };

  _customProto.addLib = function (url) {
    this._libs.push(url);
    return this;
  };

  _customProto.setProps = function (props) {
    this._props = props;
    return this;
  };

  _customProto.addDataView = function (cardBuilder) {
    if (!(cardBuilder instanceof CardBuilder)) {
      _errors.push(_customChartPrefix(this) + 'addDataView() requires a card builder from createCard().');
      return this;
    }
    this._dataViews.push(cardBuilder);
    return this;
  };

  _customProto.build = function () {
    var prefix = _customChartPrefix(this);
    var inline = !_isEmptyValue(this._html) || !_isEmptyValue(this._css) || !_isEmptyValue(this._script);
    var files = !_isEmptyValue(this._contentBaseName);
    if (_isEmptyValue(this._name)) _errors.push(prefix + 'Custom chart name is empty');
    if (_isEmptyValue(this._cardId)) _errors.push(prefix + _MISSING_CARD_ID);
    if (!inline && !files && this._subType !== CustomChartSubType.PLUGIN_LITE) {
      _warnings.push(prefix + 'No content set. Use .loadContent(baseName) or .setScript().');
    }
    if (inline && files) _warnings.push(prefix + 'Both inline content and loadContent() set. loadContent() takes priority.');
    var dataViews = [];
    for (var i = 0; i < this._dataViews.length; i++) dataViews.push(this._dataViews[i].build());
    var result = {
      type: 'customChart',
      name: this._name,
      cardId: this._cardId,
      description: this._description,
      subType: this._subType,
      html: this._html,
      css: this._css,
      script: this._script,
      libs: this._libs,
      settings: this._settings,
      dataViews: dataViews
    };
    if (this._contentBaseName !== undefined) {
      result.contentBaseName = this._contentBaseName;
      if (typeof global.__scriptDir__ === 'string') result.sourceDir = global.__scriptDir__;
    }
    if (this._props !== undefined && this._props !== null) result.props = this._props;
    return result;
  };
