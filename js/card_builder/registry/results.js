// Result registry: the table of result kinds, the register functions it
// drives (kind guard, duplicate-ID check, filing, layout-resource list) and
// the five getters the host reads after the last script. A new kind is one
// row of the table (and, when it has one, a register function that hands
// its value to _register).

  // The result kinds, in the order of the registry's lists. Per kind:
  //   kind     the kind of its build results (see _resultKind); none for a
  //            kind no register function takes yet
  //   list     its list in the registry
  //   fn       the register function that files it; none while its builder
  //            is not part of this build
  //   guarded  fn refuses values of other kinds (the kind guard); only
  //            guarded kinds are named in the guard's "use ... instead" hint
  //   label    names it in duplicate-ID messages
  //   idKey    the key of its resource ID (default cardId)
  //   nested   its nested cards: the list key, the label part, the ID of an
  //            entry and the key whose value names an entry
  //   validate runs after the duplicate-ID checks, before it is filed
  //   layout   its kind in the layout-resource list; none for resources
  //            that take no place in a layout
  var _resultKinds = [
    { kind: 'card', list: 'cards', fn: 'registerCard', guarded: true, label: 'card', layout: 'card' },
    {
      kind: 'attachedCard', list: 'attachedCards', fn: 'registerCard', guarded: true, label: 'card',
      layout: 'card'
    },
    {
      kind: 'metricChart', list: 'metricCharts', fn: 'registerMetricChart', guarded: true, label: 'metricChart',
      layout: 'metricChart'
    },
    {
      kind: 'page', list: 'pages', fn: 'registerPage', label: 'page', idKey: 'pgId',
      validate: function (result) { _validatePage(result); }
    },
    { kind: 'selector', list: 'selectors', fn: 'registerSelector', guarded: true, label: 'selector' },
    { kind: 'text', list: 'textCards', fn: 'registerTextCard', guarded: true, label: 'text', layout: 'text' },
    { kind: 'image', list: 'imageCards', fn: 'registerImageCard', guarded: true, label: 'image', layout: 'image' },
    {
      kind: 'customChart', list: 'customCharts', fn: 'registerCustomChart', guarded: true, label: 'customChart',
      layout: 'customChart',
      nested: { key: 'dataViews', label: ' dataView:', idOf: _cardIdOf, nameKey: 'name' }
    },
    {
      kind: 'complexReportPro', list: 'complexReports', fn: 'registerComplexReportPro', label: 'complexReportPro',
      layout: 'complexReportPro',
      nested: { key: 'dataViews', label: ' dataView:', idOf: _viewCardIdOf, nameKey: 'alias' }
    },
    { list: 'drillPaths', fn: 'registerDrillPath', label: 'drillPath' },
    {
      kind: 'duPont', list: 'duPontCharts', fn: 'registerDuPontChart', label: 'duPont', layout: 'duPont',
      nested: { key: 'childCards', label: ' child:', idOf: _cardIdOf, nameKey: 'name' }
    }
  ];

  // The registry: one list per kind, then the layout IDs.
  var _results = {};
  // Register function -> its kinds; kind of a guarded kind -> its register
  // function (for the hint).
  var _kindsByFn = _newMap();
  var _registerFnByKind = _newMap();
  (function () {
    for (var i = 0; i < _resultKinds.length; i++) {
      var row = _resultKinds[i];
      _results[row.list] = [];
      if (!row.fn) continue;
      if (!hasOwn(_kindsByFn, row.fn)) _kindsByFn[row.fn] = [];
      _kindsByFn[row.fn].push(row);
      if (row.guarded) _registerFnByKind[row.kind] = row.fn;
    }
    _results.layoutCardIds = [];
  })();

  // The kinds that take a place among the layout cards, by kind.
  var _layoutRowByKind = _newMap();
  (function () {
    for (var i = 0; i < _resultKinds.length; i++) {
      if (_resultKinds[i].layout) _layoutRowByKind[_resultKinds[i].kind] = _resultKinds[i];
    }
  })();

  // Layout cards a script built and nothing registered yet: {result, row,
  // script}. A card built and never registered takes no position, so every
  // card after it is one position earlier than the scripts' order suggests
  // and the selectors, links and places counting past it reach other cards;
  // it is told once the last script has run.
  var _unregisteredBuilds = [];

  // Notes a result that a script's .build() call returned.
  function _noteBuilt(result) {
    var kind = _resultKind(result);
    if (kind === '' || !hasOwn(_layoutRowByKind, kind)) return;
    var script = typeof global.__scriptName__ === 'string' ? global.__scriptName__ : '';
    _unregisteredBuilds.push({ result: result, row: _layoutRowByKind[kind], script: script });
  }

  // A built result that a register function took (the latest build first:
  // most are registered at once).
  function _noteRegistered(result) {
    for (var i = _unregisteredBuilds.length - 1; i >= 0; i--) {
      if (_unregisteredBuilds[i].result === result) {
        _unregisteredBuilds.splice(i, 1);
        return;
      }
    }
  }

  // Not when the run registered no card and no page: the last script's
  // value may then stand for its card (the host's completion-value rule).
  function _warnUnregisteredBuilds() {
    if (_results.cards.length === 0 && _results.pages.length === 0) return;
    for (var i = 0; i < _unregisteredBuilds.length; i++) {
      var built = _unregisteredBuilds[i];
      var row = built.row;
      _warnings.push((built.script === '' ? '' : built.script + ': ') + '[' + row.label + ':' +
        _resultName(built.result) + '] was built but never registered with ' + row.fn + '(...): it takes no ' +
        'position among the cards, so each card registered after it is one position earlier than the order ' +
        'of the scripts suggests.');
    }
    _unregisteredBuilds = [];
  }

  // {kind, result, script} per layout resource, parallel to layoutCardIds.
  var _layoutResources = [];

  // The layout references that the registered pages place: the item IDs of
  // their root layouts, their tab panels and their card groups.
  function _placedReferences() {
    var placed = _newMap();
    var note = function (items) {
      if (!_isArrayValue(items)) return;
      for (var i = 0; i < items.length; i++) {
        if (_isObjectValue(items[i]) && typeof items[i].i === 'string') placed[items[i].i] = true;
      }
    };
    for (var p = 0; p < _results.pages.length; p++) {
      var page = _results.pages[p];
      if (!_isObjectValue(page)) continue;
      note(page.layoutItems);
      var tabs = _isArrayValue(page.tabs) ? page.tabs : [];
      for (var t = 0; t < tabs.length; t++) {
        var panels = _isObjectValue(tabs[t]) && _isArrayValue(tabs[t].panelList) ? tabs[t].panelList : [];
        for (var k = 0; k < panels.length; k++) note(_resultField(panels[k], 'layout'));
      }
      var groups = _isArrayValue(page.cardGroups) ? page.cardGroups : [];
      for (var g = 0; g < groups.length; g++) note(_resultField(groups[g], 'layout'));
    }
    return placed;
  }

  // A new card that the run registers and that its page does not place is
  // shown nowhere, and nothing else says so: told once the last script has
  // run, when the run has one page. (A project without a page may mean to
  // place nothing; with two or more, the package check refuses a card that
  // no page holds. The host reads the list once before the first script,
  // too.) A checked-out card is not told: its page may hold it outside the
  // layout, as it was stored.
  var _unplacedTold = false;
  function _warnUnplacedCards() {
    if (_results.pages.length !== 1) return;
    _unplacedTold = true;
    var placed = _placedReferences();
    for (var n = 0; n < _layoutResources.length; n++) {
      var resource = _layoutResources[n];
      var id = _results.layoutCardIds[n];
      if (_resultKind(resource.result) === 'attachedCard') continue;
      if (hasOwn(placed, _CARD_REF_PREFIX + n) || (id !== '' && hasOwn(placed, id))) continue;
      var row = _layoutRowByKind[_resultKind(resource.result)];
      _warnings.push((resource.script === '' ? '' : resource.script + ': ') + '[' + (row ? row.label : 'card') +
        ':' + _resultName(resource.result) + '] is registered as card ' + n + ' but the page does not place it, ' +
        'so it is shown nowhere: place it, as the page\'s addRow([{card: ' + n + '}]).');
    }
  }
  // Resource ID -> label of the registration that used it last.
  var _usedIds = _newMap();

  function _resultName(result) {
    if (_isBuilder(result)) return _shownName(result._name);
    return _shownName(_isObjectValue(result) ? result.name : undefined);
  }

  // A builder handed over in place of what its build() returns.
  function _isBuilder(value) {
    return _isObjectValue(value) && typeof value.build === 'function' && hasOwn(value, '_name');
  }

  function _resultField(result, key) {
    return _isObjectValue(result) ? result[key] : undefined;
  }

  function _cardIdOf(entry) {
    return _resultField(entry, 'cardId');
  }

  // The card ID of a report data view: its card's, else its attached card's.
  function _viewCardIdOf(view) {
    var card = _resultField(view, 'card');
    return _isObjectValue(card) ? card.cardId : _cardIdOf(_resultField(view, 'attachedCard'));
  }

  function _checkDuplicateId(id, label) {
    if (_isEmptyValue(id)) return;
    if (hasOwn(_usedIds, id)) {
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

  // The row of `fn` that takes the value. A guarded function takes only its
  // own kinds and records why it refuses any other (null then); an
  // unguarded one takes anything into its one kind.
  function _acceptedKind(fn, value) {
    var rows = _kindsByFn[fn];
    if (!rows[0].guarded) return rows[0];
    var kind = _resultKind(value);
    for (var i = 0; i < rows.length; i++) {
      if (rows[i].kind === kind) return rows[i];
    }
    var what = _isBuilder(value) ? 'the builder, not what its .build() returns: end the chain with .build()' :
      kind === '' ? 'a value that is not a builder .build() result' : "a '" + kind + "' build result";
    var hint = hasOwn(_registerFnByKind, kind) ? ' — use ' + _registerFnByKind[kind] + '(...) instead' : '';
    _errors.push('[' + fn + ':' + _resultName(value) + '] ' + fn + '() received ' + what + hint + '.');
    return null;
  }

  function _addLayoutResource(kind, result) {
    var id = _resultField(result, 'cardId');
    _results.layoutCardIds.push(_isEmptyValue(id) ? '' : id);
    var script = typeof global.__scriptName__ === 'string' ? global.__scriptName__ : '';
    _layoutResources.push({ kind: kind, result: result, script: script });
  }

  // Checks the IDs of the cards nested in a result.
  function _checkNestedIds(result, labelStart, nested) {
    var entries = _resultField(result, nested.key);
    if (!_isArrayValue(entries)) return;
    for (var i = 0; i < entries.length; i++) {
      var name = _resultField(entries[i], nested.nameKey);
      var shown = _isEmptyValue(name) ? String(i) : String(name);
      _checkDuplicateId(nested.idOf(entries[i]), labelStart + nested.label + shown + ']');
    }
  }

  // Cards built without a chart type, whose builder said so: the host can
  // read no card without one, so such a card is not filed (the run has that
  // error already) but keeps its place among the layout cards.
  var _cardsWithoutChartType = [];

  function _filed(result) {
    return _cardsWithoutChartType.length === 0 || _cardsWithoutChartType.indexOf(result) < 0;
  }

  // What every register function does: the kind guard, the duplicate-ID
  // checks (the result is filed all the same), the kind's own validation,
  // filing and the layout entry.
  function _register(fn, result) {
    if (_unregisteredBuilds.length !== 0) _noteRegistered(result);
    var row = _acceptedKind(fn, result);
    if (row === null) return;
    var id = _resultField(result, row.idKey || 'cardId');
    var labelStart = '[' + row.label + ':' + _resultName(result);
    _checkDuplicateId(id, labelStart + ']');
    if (row.nested) _checkNestedIds(result, labelStart, row.nested);
    if (row.validate) row.validate(result);
    if (_filed(result)) _results[row.list].push(result);
    if (row.layout) _addLayoutResource(row.layout, result);
  }

  function registerCard(result) {
    _register('registerCard', result);
  }

  function registerMetricChart(result) {
    _register('registerMetricChart', result);
  }

  function registerSelector(result) {
    _register('registerSelector', result);
  }

  function registerTextCard(result) {
    _register('registerTextCard', result);
  }

  function registerImageCard(result) {
    _register('registerImageCard', result);
  }

  function registerCustomChart(result) {
    _register('registerCustomChart', result);
  }

  function registerComplexReportPro(result) {
    _register('registerComplexReportPro', result);
  }

  function registerDuPontChart(result) {
    _register('registerDuPontChart', result);
  }

  function registerPage(result) {
    _register('registerPage', result);
  }

  function getErrors() {
    return _errors;
  }

  // The host reads the warnings once the last script has run.
  function getWarnings() {
    if (_unregisteredBuilds.length !== 0) _warnUnregisteredBuilds();
    if (!_unplacedTold) _warnUnplacedCards();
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
