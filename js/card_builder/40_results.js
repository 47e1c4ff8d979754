// Result registry: the register functions with their kind guard and
// duplicate-ID check, the layout-resource list, and the five getters the
// host reads after the last script.

  var _results = {
    cards: [], attachedCards: [], metricCharts: [], pages: [], selectors: [], textCards: [], imageCards: [],
    customCharts: [], complexReports: [], drillPaths: [], duPontCharts: [], layoutCardIds: []
  };
  // {kind, result} per layout resource, parallel to layoutCardIds.
  var _layoutResources = [];
  // Resource ID -> label of the registration that used it last.
  var _usedIds = _newMap();

  var _registerFnByKind = _newMap();
  _registerFnByKind.card = 'registerCard';
  _registerFnByKind.attachedCard = 'registerCard';
  _registerFnByKind.metricChart = 'registerMetricChart';
  _registerFnByKind.selector = 'registerSelector';
  _registerFnByKind.text = 'registerTextCard';
  _registerFnByKind.image = 'registerImageCard';
  _registerFnByKind.customChart = 'registerCustomChart';

  function _resultName(result) {
    return _shownName(_isObjectValue(result) ? result.name : undefined);
  }

  function _resultField(result, key) {
    return _isObjectValue(result) ? result[key] : undefined;
  }

  function _checkDuplicateId(id, label) {
    if (_isEmptyValue(id)) return;
    if (id in _usedIds) {
      _errors.push(label + " resource ID '" + id + "' is already used by " + _usedIds[id]);
    }
    _usedIds[id] = label;
  }

  // The kind of a registered value: its type, "card" for a chart card, or
  // empty for anything that is not a build result.
  function _resultKind(value) {
    if (!_isObjectValue(value)) return '';
    if (typeof value.type === 'string' && value.type !== '') return value.type;
    if (hasOwn(value, 'chartType')) return 'card';
    return '';
  }

  // True when the value may be registered by `fn`; otherwise records why not.
  function _acceptKind(fn, value, accepted) {
    var kind = _resultKind(value);
    for (var i = 0; i < accepted.length; i++) {
      if (accepted[i] === kind) return true;
    }
    var what = kind === '' ? 'a value that is not a builder .build() result' : "a '" + kind + "' build result";
    var hint = kind in _registerFnByKind ? ' — use ' + _registerFnByKind[kind] + '(...) instead' : '';
    _errors.push('[' + fn + ':' + _resultName(value) + '] ' + fn + '() received ' + what + hint + '.');
    return false;
  }

  function _addLayoutResource(kind, result) {
    var id = _resultField(result, 'cardId');
    _results.layoutCardIds.push(_isEmptyValue(id) ? '' : id);
    _layoutResources.push({ kind: kind, result: result });
  }

  function registerCard(result) {
    if (_isInert(result) || !_acceptKind('registerCard', result, ['card', 'attachedCard'])) return;
    _checkDuplicateId(result.cardId, '[card:' + _resultName(result) + ']');
    _results[result.type === 'attachedCard' ? 'attachedCards' : 'cards'].push(result);
    _addLayoutResource('card', result);
  }

  function registerMetricChart(result) {
    if (_isInert(result) || !_acceptKind('registerMetricChart', result, ['metricChart'])) return;
    _checkDuplicateId(result.cardId, '[metricChart:' + _resultName(result) + ']');
    _results.metricCharts.push(result);
    _addLayoutResource('metricChart', result);
  }

  function registerSelector(result) {
    if (_isInert(result) || !_acceptKind('registerSelector', result, ['selector'])) return;
    _checkDuplicateId(result.cardId, '[selector:' + _resultName(result) + ']');
    _results.selectors.push(result);
  }

  function registerTextCard(result) {
    if (_isInert(result) || !_acceptKind('registerTextCard', result, ['text'])) return;
    _checkDuplicateId(result.cardId, '[text:' + _resultName(result) + ']');
    _results.textCards.push(result);
    _addLayoutResource('text', result);
  }

  function registerImageCard(result) {
    if (_isInert(result) || !_acceptKind('registerImageCard', result, ['image'])) return;
    _checkDuplicateId(result.cardId, '[image:' + _resultName(result) + ']');
    _results.imageCards.push(result);
    _addLayoutResource('image', result);
  }

  // Checks the IDs of the cards nested in a result; `nameOf` gives the
  // label part of one entry and its position.
  function _checkNestedIds(entries, labelStart, idOf, nameOf) {
    if (!_isArrayValue(entries)) return;
    for (var i = 0; i < entries.length; i++) {
      _checkDuplicateId(idOf(entries[i]), labelStart + nameOf(entries[i], i) + ']');
    }
  }

  function _nameOrPosition(key) {
    return function (entry, i) {
      var name = _resultField(entry, key);
      return _isEmptyValue(name) ? String(i) : String(name);
    };
  }

  function _cardIdOf(entry) {
    return _resultField(entry, 'cardId');
  }

  function registerCustomChart(result) {
    if (_isInert(result) || !_acceptKind('registerCustomChart', result, ['customChart'])) return;
    var name = _resultName(result);
    _checkDuplicateId(result.cardId, '[customChart:' + name + ']');
    _checkNestedIds(result.dataViews, '[customChart:' + name + ' dataView:', _cardIdOf, _nameOrPosition('name'));
    _results.customCharts.push(result);
    _addLayoutResource('customChart', result);
  }

  function registerComplexReportPro(result) {
    if (_isInert(result)) return;
    var name = _resultName(result);
    _checkDuplicateId(_resultField(result, 'cardId'), '[complexReportPro:' + name + ']');
    _checkNestedIds(_resultField(result, 'dataViews'), '[complexReportPro:' + name + ' dataView:',
      function (view) {
        var card = _resultField(view, 'card');
        return _isObjectValue(card) ? card.cardId : _cardIdOf(_resultField(view, 'attachedCard'));
      },
      _nameOrPosition('alias'));
    _results.complexReports.push(result);
    _addLayoutResource('complexReportPro', result);
  }

  function registerDuPontChart(result) {
    if (_isInert(result)) return;
    var name = _resultName(result);
    _checkDuplicateId(_resultField(result, 'cardId'), '[duPont:' + name + ']');
    _checkNestedIds(_resultField(result, 'childCards'), '[duPont:' + name + ' child:', _cardIdOf,
      _nameOrPosition('name'));
    _results.duPontCharts.push(result);
    _addLayoutResource('duPont', result);
  }

  function registerPage(result) {
    if (_isInert(result)) return;
    _checkDuplicateId(_resultField(result, 'pgId'), '[page:' + _resultName(result) + ']');
    _validatePage(result);
    _results.pages.push(result);
  }

  function getErrors() {
    return _errors;
  }

  function getWarnings() {
    return _warnings;
  }

  function getResults() {
    return _results;
  }

  function getSchemas() {
    return _schemas;
  }

  function getGlobalParameters() {
    return _globalParameterList;
  }
