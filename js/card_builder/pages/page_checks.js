// The page check that registerPage runs before it files a page: the page
// name, the display settings, the layout components (tabs and panels, area
// titles, card groups, canvas and filter-panel selector groups), every
// layout item reference with its grid geometry, one place per card or
// selector, and the filter panel's items and operations. It sees only what
// was registered before the call. Problems go to the error and warning
// lists; the page is filed all the same.

  // One check of one page: its prefix, grid and the sets the checks share.
  function _PageCheck(page) {
    this.page = page;
    this.P = '[page:' + _shownName(page.name) + '] ';
    this.hasBase = !_isEmptyValue(page.basePath);
    this.columns = _gridColumns(page.layoutSetting);
    this.layoutCardIds = _newMap();
    this.selectorIds = _newMap();
    // Component IDs by kind, and all of them.
    this.ids = { tab: _newMap(), panel: _newMap(), areaTitle: _newMap(), cardGroup: _newMap(),
      selectorGroup: _newMap(), filterSelectorGroup: _newMap() };
    this.componentIds = _newMap();
    // Card or selector ID -> the canvas location that placed it; selector
    // ID -> its filter-panel location; components placed at the root.
    this.layoutOwner = _newMap();
    this.filterOwner = _newMap();
    // The same places as subjects of a finding: where the stored page
    // would hold the card or selector.
    this.layoutSubject = _newMap();
    this.filterSubject = _newMap();
    // Stored grid list (its path, as text) -> reference -> how many places
    // the check has seen in it.
    this.seenInLayout = _newMap();
    this.rootPlaced = { tab: _newMap(), cardGroup: _newMap(), selectorGroup: _newMap() };
    var i;
    for (i = 0; i < _results.layoutCardIds.length; i++) {
      if (!_isEmptyValue(_results.layoutCardIds[i])) this.layoutCardIds[_results.layoutCardIds[i]] = true;
    }
    var holders = [_results.selectors, _results.attachedCards];
    for (var h = 0; h < holders.length; h++) {
      for (i = 0; i < holders[h].length; i++) {
        var id = _resultField(holders[h][i], 'cardId');
        if (!_isEmptyValue(id)) this.selectorIds[id] = true;
      }
    }
  }

  function _listOf(value) {
    return _isArrayValue(value) ? value : [];
  }

  function _shownId(id) {
    return _isEmptyValue(id) ? 'missing' : String(id);
  }

  var _pageCheck = _PageCheck.prototype;

  // The filter-panel members of a canvas selector group's style, as
  // subjects of a finding.
  function _panelStyleSubjects(id, style) {
    var subjects = [];
    var keys = ['fpWidth', 'fpGrid'];
    for (var i = 0; i < keys.length; i++) {
      var subject = { path: 'layoutItemMap.' + id + '.style.' + keys[i] };
      if (_given(style, keys[i])) subject.value = style[keys[i]];
      subjects.push(subject);
    }
    return subjects;
  }

  // A problem of the page. On a page with a base it is a finding about
  // the values `subjects` names; without them it waits in the error list,
  // where deferSince makes it a finding (_validatePage does so for every
  // message of its run that is left there).
  _pageCheck.error = function (message, subjects) {
    if (_isArrayValue(subjects)) {
      this.finding(message, subjects);
    } else {
      _errors.push(this.P + message);
    }
  };

  // The findings of a page with a base, the list made on first use.
  _pageCheck.findings = function () {
    if (!_isArrayValue(this.page.storedFindings)) this.page.storedFindings = [];
    return this.page.storedFindings;
  };

  // A finding about values the page may hold as stored (see _pageFinding).
  _pageCheck.finding = function (message, subjects) {
    _pageFinding(this.hasBase ? this.findings() : null, this.P + message, subjects);
  };

  // The errors added since `start` become findings about `subjects`.
  _pageCheck.deferSince = function (start, subjects) {
    if (!this.hasBase || _errors.length <= start) return;
    var moved = _errors.splice(start, _errors.length - start);
    var findings = this.findings();
    for (var i = 0; i < moved.length; i++) _pageFinding(findings, moved[i], subjects);
  };

  // Records a component ID of one kind: the kind's duplicate message, else
  // the page-wide one when another component has the ID.
  _pageCheck.componentId = function (kind, id, duplicateWord) {
    if (_isEmptyValue(id)) return;
    if (hasOwn(this.ids[kind], id)) {
      this.error('Duplicate ' + duplicateWord + " id '" + id + "'");
    } else if (hasOwn(this.componentIds, id)) {
      this.error("Layout component id '" + id + "' is duplicated in page.");
    }
    this.ids[kind][id] = true;
    this.componentIds[id] = true;
  };

  _pageCheck.image = function (image, label) {
    _checkBuiltImage(image, this.P + label, this.hasBase);
  };

  // The images of a style's title setting, when it has one.
  _pageCheck.titleSettingImages = function (style, label) {
    if (!_isPlainObjectValue(style.titleSetting)) return;
    this.image(style.titleSetting.bgImage, label + ' style.titleSetting.bgImage');
    this.image(style.titleSetting.icon, label + ' style.titleSetting.icon');
  };

  // A component entry of `type`; null (after the message) when it is not
  // a build result of that kind.
  _pageCheck.buildResult = function (entry, type, label, what) {
    if (_isPlainObjectValue(entry) && entry.type === type) return entry;
    this.error(label + ' must be ' + what + ' build result.');
    return null;
  };

  _pageCheck.tabs = function () {
    var tabs = _listOf(this.page.tabs);
    for (var t = 0; t < tabs.length; t++) {
      var tab = _isPlainObjectValue(tabs[t]) ? tabs[t] : {};
      var T = 'tab[' + t + ':' + _shownId(tab.tabId) + ']';
      _checkIdPrefix(tab.tabId, 'tab', this.P + T);
      this.componentId('tab', tab.tabId, 'tab');
      var style = _isPlainObjectValue(tab.style) ? tab.style : {};
      this.image(style.tabBgImage, T + ' style.tabBgImage');
      this.titleSettingImages(style, T);
      var panels = _listOf(tab.panelList);
      if (panels.length === 0) this.error(T + ' must contain at least one panel.');
      var panelStyle = _isPlainObjectValue(tab.panelStyle) ? tab.panelStyle : {};
      for (var k = 0; k < panels.length; k++) {
        var panel = _isPlainObjectValue(panels[k]) ? panels[k] : {};
        var label = T + ' panel[' + k + ':' + _shownId(panel.i) + ']';
        _checkIdPrefix(panel.i, 'panel', this.P + label);
        this.componentId('panel', panel.i, 'panel');
        if (_listOf(panel.layout).length === 0) this.error(label + ' must contain at least one layout item.');
        var own = _isEmptyValue(panel.i) ? undefined : panelStyle[panel.i];
        if (hasOwn(panelStyle, panel.i) && _isPlainObjectValue(own)) this.image(own.bgImage, label + ' panelStyle.bgImage');
      }
    }
  };

  _pageCheck.areaTitles = function () {
    var list = _listOf(this.page.areaTitles);
    for (var a = 0; a < list.length; a++) {
      var id = _resultField(list[a], 'areaTitleId');
      var A = 'areaTitle[' + a + ':' + _shownId(id) + ']';
      var entry = this.buildResult(list[a], 'areaTitle', A, 'an areaTitle');
      if (entry === null) continue;
      _checkIdPrefix(id, 'areaTitle', this.P + A);
      if (_isEmptyValue(id)) this.error(A + ' Missing .setId() — areaTitle must have an explicit ID.');
      this.componentId('areaTitle', id, 'areaTitle');
      if (!_isPlainObjectValue(entry.style)) {
        this.error(A + ' style must be an object.');
      } else {
        this.image(entry.style.bgImage, A + ' style.bgImage');
        this.image(entry.style.icon, A + ' style.icon');
      }
    }
  };

  _pageCheck.cardGroups = function () {
    var list = _listOf(this.page.cardGroups);
    this.checkedCardGroups = [];
    for (var c = 0; c < list.length; c++) {
      var id = _resultField(list[c], 'cardGroupId');
      var C = 'cardGroup[' + c + ':' + _shownId(id) + ']';
      var entry = this.buildResult(list[c], 'cardGroup', C, 'a cardGroup');
      if (entry === null) continue;
      this.checkedCardGroups.push(entry);
      _checkIdPrefix(id, 'cardGroup', this.P + C);
      if (_isEmptyValue(id)) this.error(C + ' Missing .setId() — cardGroup must have an explicit ID.');
      this.componentId('cardGroup', id, 'cardGroup');
      if (!_isPlainObjectValue(entry.style)) {
        this.error(C + ' style must be an object.');
      } else {
        this.image(entry.style.bgImage, C + ' style.bgImage');
        this.titleSettingImages(entry.style, C);
      }
      if (_listOf(entry.layout).length === 0) this.error(C + ' must contain at least one layout item.');
    }
  };

  // Canvas (`filter` false) or filter-panel selector groups.
  _pageCheck.selectorGroups = function (filter) {
    var list = _listOf(filter ? this.page.filterSelectorGroups : this.page.selectorGroups);
    var checked = [];
    for (var s = 0; s < list.length; s++) {
      var id = _resultField(list[s], 'selectorGroupId');
      var S = (filter ? 'filterSelectorGroup[' : 'selectorGroup[') + s + ':' + _shownId(id) + ']';
      var entry = this.buildResult(list[s], 'selectorGroup', S, 'a selectorGroup');
      if (entry === null) continue;
      checked.push(entry);
      _checkIdPrefix(id, 'selGroup', this.P + S);
      if (_isEmptyValue(entry.name)) this.error(S + ' name is required.');
      if (_isEmptyValue(id)) this.error(S + ' Missing .setId() — selectorGroup must have an explicit ID.');
      this.componentId(filter ? 'filterSelectorGroup' : 'selectorGroup', id,
        filter ? 'filter selectorGroup' : 'selectorGroup');
      var style = entry.style;
      if (!_isPlainObjectValue(style)) {
        this.error(S + ' style must be an object.');
      } else {
        if (_given(style, 'displayMode') && style.displayMode !== 'tiled' && style.displayMode !== 'dropdown') {
          this.error(S + ' style.displayMode must be tiled or dropdown.',
            [{ path: ['layoutItemMap', _text(id), 'style', 'displayMode'], value: style.displayMode }]);
        }
        if (!filter && (_given(style, 'fpWidth') || _given(style, 'fpGrid'))) {
          this.finding(S + ' fpWidth/fpGrid are only supported for filter-panel selector groups.',
            _panelStyleSubjects(id, style));
        }
      }
      if (filter) {
        if (_listOf(entry.cdIds).length === 0) this.error(S + ' must contain at least one selector.');
        if (_listOf(entry.layout).length > 0) this.error(S + ' filter selectorGroup must not contain layout.');
      } else {
        if (_listOf(entry.layout).length === 0) this.error(S + ' must contain at least one layout item.');
        if (_listOf(entry.cdIds).length > 0) this.error(S + ' canvas selectorGroup must not contain cdIds.');
      }
    }
    return checked;
  };

  // ---- layout items ----------------------------------------------------------------

  var _ALLOWED_ROOT_COMPONENTS = [
    { kind: 'tab', prefix: 'tab_' }, { kind: 'areaTitle', prefix: 'areaTitle_' },
    { kind: 'cardGroup', prefix: 'cardGroup_' }, { kind: 'selectorGroup', prefix: 'selGroup_' }
  ];
  var _CARD_INDEX_REF = /^__card_(\d+)$/;

  // Resolves a layout reference at location L: {kind, id}, or null.
  _pageCheck.resolve = function (ref, L, allowComponents, selectorsOnly) {
    var m = _CARD_INDEX_REF.exec(ref);
    if (m !== null) {
      var n = parseInt(m[1], 10);
      var count = _results.layoutCardIds.length;
      if (n >= count) {
        this.error(L + ' references card position ' + n + ' but only ' + count + ' cards are registered' +
          (count === 0 ? '' : ' (positions 0-' + (count - 1) + ')'));
        return null;
      }
      if (selectorsOnly) {
        this.error(L + ' references the non-selector card at position ' + n);
        return null;
      }
      var cardId = _results.layoutCardIds[n];
      return { kind: 'card', id: _isEmptyValue(cardId) ? ref : cardId };
    }
    if (ref === '') return null;
    if (ref.indexOf(_CARD_REF_PREFIX) === 0) {
      // A position that is no whole number (undefined, a text, -1): named
      // as the script gave it.
      this.error(L + ' references card position ' + _writtenRef(ref) + ', which is not a position (a whole ' +
        'number from 0) or a card ID');
      return null;
    }
    if (hasOwn(this.selectorIds, ref)) return { kind: 'card', id: ref };
    var i;
    if (allowComponents) {
      for (i = 0; i < _ALLOWED_ROOT_COMPONENTS.length; i++) {
        if (hasOwn(this.ids[_ALLOWED_ROOT_COMPONENTS[i].kind], ref)) {
          return { kind: _ALLOWED_ROOT_COMPONENTS[i].kind, id: ref };
        }
      }
    }
    if (_startsWith(ref, 'tab_')) {
      this.error(L + " references unknown tab id '" + ref + "'");
      return null;
    }
    for (i = 1; i < _ALLOWED_ROOT_COMPONENTS.length; i++) {
      if (_startsWith(ref, _ALLOWED_ROOT_COMPONENTS[i].prefix)) {
        this.error(L + ' references ' + (allowComponents ? 'unknown ' + _ALLOWED_ROOT_COMPONENTS[i].kind + ' id ' :
          'unsupported layout component id ') + "'" + ref + "'");
        return null;
      }
    }
    if (_startsWith(ref, 'panel_')) {
      this.error(L + " references panel id '" + ref + "'. Panel ids cannot be layout items.");
      return null;
    }
    if (!hasOwn(this.layoutCardIds, ref)) {
      this.error(L + " references unknown layout card id '" + ref + "'");
      return null;
    }
    if (selectorsOnly) {
      this.error(L + " references non-selector card id '" + ref + "'");
      return null;
    }
    return { kind: 'card', id: ref };
  };

  // One member of a grid item, as the subject of a finding about it.
  function _gridValue(at, ref, item, key) {
    return [{ layout: at, i: ref, key: key, value: item[key] === undefined ? null : item[key] }];
  }

  _pageCheck.geometry = function (item, at, ref) {
    var G = this.columns;
    var head = 'Layout item ' + (String(item.i).indexOf(_CARD_REF_PREFIX) === 0 ? 'of card position ' : '') +
      _writtenRef(item.i);
    if (item.w <= 0 || item.w > G) {
      this.error(head + ' has invalid width ' + item.w + ' (must be 1-' + G + ')', _gridValue(at, ref, item, 'w'));
    }
    if (item.h <= 0) this.error(head + ' has invalid height ' + item.h, _gridValue(at, ref, item, 'h'));
    if (item.x < 0 || item.x >= G) this.error(head + ' has invalid x position ' + item.x, _gridValue(at, ref, item, 'x'));
    if (item.x + item.w > G) {
      _warnings.push(this.P + head + ' overflows grid (x=' + item.x + ' + w=' + item.w + ' > ' + G + ')');
    }
  };

  // The subject "the stored grid list `at` holds `ref` once more", counting
  // the places of `ref` the check has seen in that list.
  _pageCheck.member = function (at, ref) {
    var key = JSON.stringify(at);
    if (!hasOwn(this.seenInLayout, key)) this.seenInLayout[key] = _newMap();
    var seen = this.seenInLayout[key];
    seen[ref] = (hasOwn(seen, ref) ? seen[ref] : 0) + 1;
    return { layout: at, i: ref, count: seen[ref] };
  };

  // A card or selector goes to one canvas location only. The finding is
  // about the card holding both places: kept while the stored page places
  // it in both lists, wherever in them.
  _pageCheck.placeCard = function (id, location, subject) {
    if (hasOwn(this.layoutOwner, id)) {
      this.error("Card '" + id + "' is placed in multiple layouts: " + this.layoutOwner[id] + ' and ' + location,
        [this.layoutSubject[id], subject]);
    }
    this.layoutOwner[id] = location;
    this.layoutSubject[id] = subject;
  };

  var _ROOT_REPEAT_WORDS = { tab: 'Tab', cardGroup: 'CardGroup', selectorGroup: 'SelectorGroup' };

  // The items of one grid list; `at` is the path of the same list in the
  // stored page meta.
  _pageCheck.items = function (items, locationOf, allowComponents, selectorsOnly, at) {
    for (var k = 0; k < items.length; k++) {
      var item = _isPlainObjectValue(items[k]) ? items[k] : {};
      var location = locationOf(k);
      var ref = _isEmptyValue(item.i) ? '' : String(item.i);
      var member = this.member(at, ref);
      // What resolving the reference finds is about the whole item: kept
      // while the stored list has it at the same place.
      var start = _errors.length;
      var found = this.resolve(ref, location, allowComponents, selectorsOnly);
      this.deferSince(start, [{ layout: at, i: ref, place: [item.x, item.y, item.w, item.h] }]);
      if (found !== null && found.kind === 'card') {
        this.placeCard(found.id, location, member);
      } else if (found !== null && hasOwn(_ROOT_REPEAT_WORDS, found.kind)) {
        if (hasOwn(this.rootPlaced[found.kind], found.id)) {
          this.error(_ROOT_REPEAT_WORDS[found.kind] + " '" + found.id + "' is placed in root layout multiple times.",
            [member]);
        }
        this.rootPlaced[found.kind][found.id] = true;
      }
      this.geometry(item, at, ref);
    }
  };

  function _locations(prefix) {
    return function (k) {
      return prefix + 'layout item[' + k + ']';
    };
  }

  _pageCheck.componentLayouts = function (canvasGroups) {
    var tabs = _listOf(this.page.tabs);
    var i;
    for (var t = 0; t < tabs.length; t++) {
      var tab = _isPlainObjectValue(tabs[t]) ? tabs[t] : {};
      var panels = _listOf(tab.panelList);
      for (var p = 0; p < panels.length; p++) {
        var panel = _isPlainObjectValue(panels[p]) ? panels[p] : {};
        this.items(_listOf(panel.layout), _locations("tab '" + _shownId(tab.tabId) + "' panel '" +
          _shownId(panel.i) + "' "), false, false,
          ['tabMap', _text(tab.tabId), 'panelList', { i: _text(panel.i) }, 'layout']);
      }
    }
    for (i = 0; i < this.checkedCardGroups.length; i++) {
      var group = this.checkedCardGroups[i];
      this.items(_listOf(group.layout), _locations("cardGroup '" + _shownId(group.cardGroupId) + "' "), false, false,
        ['layoutItemMap', _text(group.cardGroupId), 'layout']);
    }
    for (i = 0; i < canvasGroups.length; i++) {
      var canvas = canvasGroups[i];
      this.items(_listOf(canvas.layout), _locations("selectorGroup '" + _shownId(canvas.selectorGroupId) + "' "),
        false, true, ['layoutItemMap', _text(canvas.selectorGroupId), 'layout']);
    }
  };

  // ---- filter panel ------------------------------------------------------------------------

  // A selector goes to one filter-panel location only; `subject` says
  // where the stored page would hold it.
  _pageCheck.filterPlace = function (id, location, subject) {
    if (hasOwn(this.layoutOwner, id)) {
      this.error("Selector '" + id + "' is placed in both layout and " + location, [this.layoutSubject[id], subject]);
    }
    if (hasOwn(this.filterOwner, id)) {
      this.error("Selector '" + id + "' is placed in multiple filter locations: " + this.filterOwner[id] + ' and ' +
        location, [this.filterSubject[id], subject]);
    }
    this.filterOwner[id] = location;
    this.filterSubject[id] = subject;
  };

  _pageCheck.filterGroupSelectors = function (filterGroups) {
    for (var g = 0; g < filterGroups.length; g++) {
      var group = filterGroups[g];
      var shown = "filterSelectorGroup '" + _shownId(group.selectorGroupId) + "'";
      var ids = _listOf(group.cdIds);
      var seen = _newMap();
      var path = ['layoutItemMap', _text(group.selectorGroupId), 'cdIds'];
      for (var k = 0; k < ids.length; k++) {
        var id = ids[k];
        var L = shown + ' cdIds[' + k + ']';
        if (typeof id !== 'string' || id === '') {
          this.error(L + ' must be a selector id string.');
          continue;
        }
        if (hasOwn(seen, id)) {
          seen[id]++;
          this.error("Selector '" + id + "' is duplicated in " + shown + '.', [{ path: path, has: id, count: seen[id] }]);
          continue;
        }
        seen[id] = 1;
        if (!hasOwn(this.selectorIds, id)) {
          this.error(L + " references unknown selector id '" + id + "'", [{ path: path, has: id }]);
          continue;
        }
        this.filterPlace(id, L, { path: path, has: id });
      }
    }
  };

  _pageCheck.filterItems = function () {
    var items = _listOf(this.page.filterItems);
    for (var k = 0; k < items.length; k++) {
      var item = _isPlainObjectValue(items[k]) ? items[k] : {};
      var where = 'filterItems[' + k + ']';
      var id = item.id;
      if (item.type === 'selector') {
        if (!(typeof id === 'string' && hasOwn(this.selectorIds, id))) {
          this.error(where + " references unknown selector id '" + _text(id) + "'",
            typeof id === 'string' ? [{ path: ['filterLayout'], has: id }] : []);
          continue;
        }
        this.filterPlace(id, where, { path: ['filterLayout'], has: id });
      } else if (item.type === 'selectorGroup') {
        if (!(typeof id === 'string' && hasOwn(this.ids.filterSelectorGroup, id))) {
          this.error(where + " references unknown filter selectorGroup id '" + _text(id) + "'");
        }
      } else {
        this.error(where + " has invalid type '" + _text(item.type) + "'");
      }
    }
  };

  function _isIdString(value) {
    return typeof value === 'string' && value !== '';
  }

  function _isIndex(value) {
    return _isFiniteNumber(value) && value >= 0 && Math.floor(value) === value;
  }

  _pageCheck.filterLayoutOps = function () {
    var ops = _listOf(this.page.filterLayoutOps);
    for (var k = 0; k < ops.length; k++) {
      var op = _isPlainObjectValue(ops[k]) ? ops[k] : {};
      var O = 'filterLayoutOps[' + k + ']';
      if (op.op === 'set' || op.op === 'add' || op.op === 'insert') {
        var items = op.items === undefined ? [] : op.items;
        if (!_isArrayValue(items)) {
          this.error(O + '.items must be an array.');
          continue;
        }
        for (var j = 0; j < items.length; j++) {
          if (!_isIdString(items[j])) this.error(O + '.items[' + j + '] must be a selector or selectorGroup ID string.');
        }
        if (op.op === 'insert' && !_isIndex(op.index)) this.error(O + '.index must be a non-negative integer.');
      } else if (op.op === 'remove' || op.op === 'move') {
        if (!_isIdString(op.selector)) this.error(O + '.selector must be a selector or selectorGroup ID string.');
        if (op.op === 'move' && !_isIndex(op.index)) this.error(O + '.index must be a non-negative integer.');
      } else {
        this.error(O + " has unknown op '" + _text(op.op) + "'.");
      }
    }
  };

  // The registry's page validation (the page kind's hook).
  function _validatePage(result) {
    var page = _isPlainObjectValue(result) ? result : {};
    var check = new _PageCheck(page);
    var start = _errors.length;
    if (_isEmptyValue(page.name)) check.error('Page name is empty');
    _validatePageDisplaySettings(page, check.P, check.hasBase);
    var rootItems = _listOf(page.layoutItems);
    if (rootItems.length === 0) check.error('No layout items. Page will be empty.', [{ path: 'layout', value: [] }]);
    check.tabs();
    check.areaTitles();
    check.cardGroups();
    var canvasGroups = check.selectorGroups(false);
    var filterGroups = check.selectorGroups(true);
    check.items(rootItems, _locations('root '), true, false, ['layout']);
    check.componentLayouts(canvasGroups);
    check.filterGroupSelectors(filterGroups);
    check.filterItems();
    check.filterLayoutOps();
    // On a page with a base nothing this check found leaves it unjudged:
    // a message a helper added without naming its values is about what
    // the script wrote.
    check.deferSince(start, []);
  }
