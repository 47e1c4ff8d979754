// Complex reports: createComplexReportPro and its
// builder. The body is an XLSX template, named as a ready file
// (setTemplate) or described as a workbook (setWorkbook); its data comes
// from data views, each a chart card (createCard) or an edit of an
// existing card (attachCard) under an alias that the template's
// expressions name.

  function ComplexReportProBuilder(name) {
    this._name = name ? name : '';
    this._cardId = '';
    this._basePath = '';
    this._description = '';
    this._templatePath = '';
    this._workbook = undefined;
    this._dataViews = [];
    this._settings = {};
    this._templateVersion = 0;
    this._pagination = false;
    this._columnWidthStretch = false;
    this._gcVersion = 'new';
    this._specialValue = [];
    this._dataSourceRelations = [];
    this._reserveFormulaAndHiddenRCS = true;
  }

  function createComplexReportPro(name) {
    return new ComplexReportProBuilder(name);
  }

  var _reportProto = ComplexReportProBuilder.prototype;

  _reportProto.setId = function (cardId) {
    this._cardId = cardId;
    return this;
  };
  _reportProto.setDescription = function (description) {
    this._description = description ? description : '';
    return this;
  };
  _reportProto.setBasePath = function (basePath) {
    this._basePath = basePath ? basePath : '';
    return this;
  };
  _reportProto.setTemplate = function (templatePath) {
    this._templatePath = templatePath ? templatePath : '';
    return this;
  };
  _reportProto.setWorkbook = function (workbook) {
    this._workbook = workbook;
    return this;
  };
  _reportProto.addDataView = function (alias, cardBuilder) {
    this._dataViews.push({ alias: alias ? alias : '', builder: cardBuilder });
    return this;
  };
  _reportProto.setPagination = function (enabled) {
    this._pagination = !!enabled;
    return this;
  };
  _reportProto.setColumnWidthStretch = function (enabled) {
    this._columnWidthStretch = !!enabled;
    return this;
  };
  _reportProto.setGCVersion = function (version) {
    if (version !== 'new' && version !== 'old') {
      _errors.push("Complex report gcVersion must be 'new' or 'old', got " + String(version));
    }
    this._gcVersion = version;
    return this;
  };
  _reportProto.setTemplateVersion = function (version) {
    if (typeof version !== 'number' || !(version >= 0) || Math.floor(version) !== version) {
      _errors.push('Complex report templateVersion must be a non-negative integer');
    }
    this._templateVersion = version;
    return this;
  };
  _reportProto.setDataSourceRelations = function (relations) {
    this._dataSourceRelations = relations ? relations : [];
    return this;
  };
  _reportProto.setSpecialValue = function (specialValue) {
    this._specialValue = specialValue ? specialValue : [];
    return this;
  };
  _reportProto.setReserveFormulaAndHiddenRCS = function (enabled) {
    this._reserveFormulaAndHiddenRCS = !!enabled;
    return this;
  };
  _reportProto.setRawSettings = function (key, value) {
    this._settings[key] = value;
    return this;
  };

  _reportProto.build = function () {
    var prefix = '[complexReportPro:' + (this._name ? this._name : 'unnamed') + '] ';
    if (!this._name) _errors.push(prefix + 'name is empty');
    if (!this._cardId) _errors.push(prefix + _MISSING_CARD_ID);
    if (!this._templatePath === !this._workbook) {
      _errors.push(prefix + 'set exactly one template source: .setTemplate(path) or .setWorkbook(workbook)');
    }
    if (this._dataViews.length === 0) _errors.push(prefix + 'at least one .addDataView(alias, card) is required');
    var seen = _newMap();
    var views = [];
    for (var i = 0; i < this._dataViews.length; i++) {
      var alias = this._dataViews[i].alias;
      var builder = this._dataViews[i].builder;
      if (!alias) _errors.push(prefix + 'data view[' + i + '] alias is empty');
      else if (hasOwn(seen, alias)) _errors.push(prefix + "duplicate data view alias '" + alias + "'");
      seen[alias] = true;
      if (!_isObjectValue(builder) || typeof builder.build !== 'function') {
        _errors.push(prefix + "data view '" + alias + "' must be a card builder");
        continue;
      }
      var child = builder.build();
      if (!_isObjectValue(child)) continue;
      child.name = alias;
      views.push(child.type === 'attachedCard' ? { alias: alias, attachedCard: child } : { alias: alias, card: child });
    }
    var workbook = this._workbook;
    if (workbook instanceof ReportWorkbookBuilder) workbook = workbook.build();
    var result = {
      type: 'complexReportPro',
      name: this._name,
      cardId: this._cardId,
      basePath: this._basePath,
      description: this._description,
      templatePath: this._templatePath
    };
    if (workbook !== undefined) result.workbook = workbook;
    if (typeof global.__scriptDir__ === 'string') result.sourceDir = global.__scriptDir__;
    result.templateVersion = this._templateVersion;
    result.pagination = this._pagination;
    result.columnWidthStretch = this._columnWidthStretch;
    result.gcVersion = this._gcVersion;
    result.specialValue = this._specialValue;
    result.dataSourceRelations = this._dataSourceRelations;
    result.reserveFormulaAndHiddenRCS = this._reserveFormulaAndHiddenRCS;
    result.settings = this._settings;
    result.dataViews = views;
    return result;
  };

  // Legacy complex reports cannot be created any more; this ends the run.
  function createComplexReport() {
    throw new Error('Legacy COMPLEX_REPORT creation is not supported. Use createComplexReportPro() to create a new Pro report.');
  }
