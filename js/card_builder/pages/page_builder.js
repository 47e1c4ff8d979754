// The page builder: createPage and the PageBuilder it returns (identity,
// the root grid of cards and components, the filter panel's items and
// layout operations) and build(), which replays the root layout and returns
// the page result that registerPage files. Layout operations are recorded
// in call order and replayed at build, so rows stack from the top and
// removeLayoutItem can undo an earlier placement.

  function PageBuilder(name) {
    this._name = _builderName(name);
    this._id = '';
    this._basePath = '';
    this._description = '';
    this._parentDirId = '';
    this._ops = [];
    this._tabs = [];
    this._areaTitles = [];
    this._cardGroups = [];
    this._selectorGroups = [];
    this._filterSelectorGroups = [];
    // The builders of the two selector-group lists, position by position.
    this._canvasGroupBuilders = [];
    this._filterGroupBuilders = [];
    // Findings of its components about values a checked-out page may hold
    // as stored (see _pageFinding).
    this._storedFindings = [];
    this._filterItems = [];
    this._filterLayoutOps = [];
    this._layoutSetting = {};
    this._layoutHeaderSettings = undefined;
    this._filterLayoutSettings = {};
  }

  function createPage(name) {
    return new PageBuilder(name);
  }

  var _pageProto = PageBuilder.prototype;

  _installComponentBasics(_pageProto, 'page');

  // Rows of the page take their default height at once.
  _pageProto._rowHeight = function (height) {
    return _heightOrDefault(height, _CARD_ROW_HEIGHT, this._layoutSetting);
  };

  _pageProto._headerPatch = function () {
    if (!_isPlainObjectValue(this._layoutHeaderSettings)) this._layoutHeaderSettings = {};
    return this._layoutHeaderSettings;
  };

  // ---- identity ---------------------------------------------------------------------

  _pageProto.setBasePath = function (basePath) {
    this._basePath = basePath ? String(basePath) : '';
    return this;
  };

  _pageProto.setDescription = function (desc) {
    this._description = _text(desc);
    return this;
  };

  _pageProto.setParentDir = function (dirId) {
    this._parentDirId = _text(dirId);
    return this;
  };

  // ---- grid of cards ------------------------------------------------------------------

  _installLayoutMethods(_pageProto);

  _pageProto.removeLayoutItem = function (cardRef) {
    this._ops.push({ type: 'remove', card: _layoutRef(cardRef) });
    return this;
  };

  function _equalWidthRow(method, count) {
    return function () {
      var cards = Array.prototype.slice.call(arguments, 0, count);
      while (cards.length < count) cards.push(undefined);
      _recordRow(this._ops, _cardSpecs(cards), this._rowHeight(arguments[count]), this._label(method));
      return this;
    };
  }

  _pageProto.addHalfWidthCards = _equalWidthRow('addHalfWidthCards()', 2);
  _pageProto.addThirdWidthCards = _equalWidthRow('addThirdWidthCards()', 3);
  _pageProto.addQuarterWidthCards = _equalWidthRow('addQuarterWidthCards()', 4);

  // ---- components -----------------------------------------------------------------------

  function _isBuildable(value) {
    return _isObjectValue(value) && typeof value.build === 'function';
  }

  // The height of an added component: the auto height when none is given
  // (marked autoHeight), else the given one, warned about when smaller.
  _pageProto._componentHeight = function (kind, id, height, auto) {
    if (height === undefined || height === null || height === 0) return { height: auto, autoHeight: true };
    if (height < auto) {
      _warnings.push(this._owner() + ' ' + kind + " '" + _text(id) + "' height " + height +
        ' is smaller than auto height ' + auto + '; ' + kind + ' content may scroll.');
    }
    return { height: height, autoHeight: false };
  };

  _pageProto._addComponentOp = function (type, idKey, id, sized) {
    var op = { type: type };
    op[idKey] = id;
    op.height = sized.height;
    op.autoHeight = sized.autoHeight;
    this._ops.push(op);
  };

  // Builds a tab or card group handed to `method` with the page's layout
  // setting and appends the result to `list`; null (after the message)
  // for a value that cannot be built.
  _pageProto._buildComponent = function (builder, method, list, what) {
    if (!_isBuildable(builder)) {
      _errors.push(this._label(method) + ' expects a ' + what + '.');
      return null;
    }
    var result = builder.build(this._layoutSetting);
    list.push(result);
    return result;
  };

  _pageProto.addTab = function (tab, height) {
    var result = this._buildComponent(tab, 'addTab()', this._tabs, 'tab created by createTab()');
    if (result === null) return this;
    var id = _resultField(result, 'tabId');
    var sized = this._componentHeight('tab', id, height, _tabAutoHeight(result, this._layoutSetting));
    this._addComponentOp('tab', 'tabId', id, sized);
    return this;
  };

  _pageProto.placeTab = function (tab, x, y, w, h) {
    var result = this._buildComponent(tab, 'placeTab()', this._tabs, 'tab created by createTab()');
    if (result !== null) _recordPlace(this._ops, _resultField(result, 'tabId'), x, y, w, h);
    return this;
  };

  _pageProto._takeAreaTitle = function (areaTitle, method) {
    if (!_isObjectValue(areaTitle) || areaTitle.type !== 'areaTitle') {
      _errors.push(this._label(method) + ' expects an areaTitle build result from createAreaTitle(...).build().');
      return false;
    }
    // One result placed several times is one area title.
    if (!_isListed(this._areaTitles, areaTitle)) this._areaTitles.push(areaTitle);
    return true;
  };

  _pageProto.addAreaTitle = function (areaTitle, height) {
    if (!this._takeAreaTitle(areaTitle, 'addAreaTitle()')) return this;
    this._ops.push({
      type: 'areaTitle', areaTitleId: areaTitle.areaTitleId,
      height: _heightOrDefault(height, _AREA_TITLE_HEIGHT, this._layoutSetting)
    });
    return this;
  };

  _pageProto.placeAreaTitle = function (areaTitle, x, y, w, h) {
    if (this._takeAreaTitle(areaTitle, 'placeAreaTitle()')) _recordPlace(this._ops, areaTitle.areaTitleId, x, y, w, h);
    return this;
  };

  var _CARD_GROUP_BUILDER = 'cardGroup created by createCardGroup()';

  _pageProto.addCardGroup = function (group, height) {
    var result = this._buildComponent(group, 'addCardGroup()', this._cardGroups, _CARD_GROUP_BUILDER);
    if (result === null) return this;
    var id = _resultField(result, 'cardGroupId');
    var auto = _isObjectValue(result) ? _cardGroupAutoHeight(result, this._layoutSetting) : 0;
    this._addComponentOp('cardGroup', 'cardGroupId', id, this._componentHeight('cardGroup', id, height, auto));
    return this;
  };

  _pageProto.placeCardGroup = function (group, x, y, w, h) {
    var result = this._buildComponent(group, 'placeCardGroup()', this._cardGroups, _CARD_GROUP_BUILDER);
    if (result !== null) _recordPlace(this._ops, _resultField(result, 'cardGroupId'), x, y, w, h);
    return this;
  };

  // ---- selector groups ----------------------------------------------------------------------

  // Marks where a group is placed; a group goes to one place on one page.
  _pageProto._markGroup = function (group, placement) {
    if (group._placement === '') {
      group._placement = placement;
      return true;
    }
    _errors.push(this._owner() + " selectorGroup '" + group._shownId() + "' " + (group._placement === placement ?
      'is already added to a page.' : 'cannot be used as both canvas and filter-panel group.'));
    return false;
  };

  _pageProto._isSelectorGroup = function (group, method) {
    if (group instanceof SelectorGroupBuilder) return true;
    _errors.push(this._label(method) + ' expects a selectorGroup created by createSelectorGroup().');
    return false;
  };

  _pageProto._appendCanvasGroup = function (group, result) {
    this._selectorGroups.push(result);
    this._canvasGroupBuilders.push(group);
  };

  _pageProto._buildCanvasGroup = function (group, method) {
    if (!this._isSelectorGroup(group, method)) return null;
    this._markGroup(group, _CANVAS_GROUP);
    group._storedFindings = _isEmptyValue(this._basePath) ? null : this._storedFindings;
    var result = group.build(this._layoutSetting);
    group._storedFindings = null;
    if (hasOwn(result, 'cdIds')) {
      _errors.push(this._label(method) + ' expects a canvas selectorGroup built with addRow()/placeCard().');
    }
    this._appendCanvasGroup(group, result);
    return result;
  };

  _pageProto.addSelectorGroup = function (group, height) {
    var result = this._buildCanvasGroup(group, 'addSelectorGroup()');
    if (result === null) return this;
    var auto = _selectorGroupAutoHeight(result, this._layoutSetting);
    var sized = this._componentHeight('selectorGroup', result.selectorGroupId, height, auto);
    this._addComponentOp('selectorGroup', 'selectorGroupId', result.selectorGroupId, sized);
    return this;
  };

  _pageProto.placeSelectorGroup = function (group, x, y, w, h) {
    var result = this._buildCanvasGroup(group, 'placeSelectorGroup()');
    if (result !== null) _recordPlace(this._ops, result.selectorGroupId, x, y, w, h);
    return this;
  };

  _pageProto.addFilterSelectorGroup = function (group) {
    var label = this._label('addFilterSelectorGroup()');
    if (!this._isSelectorGroup(group, 'addFilterSelectorGroup()')) return this;
    this._markGroup(group, _FILTER_GROUP);
    var result = group.build(this._layoutSetting);
    if (hasOwn(result, 'layout')) _errors.push(label + ' expects a filter-panel selectorGroup built with addSelector().');
    this._filterSelectorGroups.push(result);
    this._filterGroupBuilders.push(group);
    this._filterItems.push({ type: 'selectorGroup', id: result.selectorGroupId });
    this._filterLayoutOps.push({ op: 'add', items: [result.selectorGroupId] });
    return this;
  };

  // Takes a group's builder and result out of two parallel lists; false
  // when the lists do not hold it.
  function _takeOut(builders, results, group) {
    for (var i = 0; i < builders.length; i++) {
      if (builders[i] === group) {
        builders.splice(i, 1);
        results.splice(i, 1);
        return true;
      }
    }
    return false;
  }

  _pageProto._moveGroupToCanvas = function (group, method, x, y, w, h) {
    if (!this._isSelectorGroup(group, method)) return this;
    if (group._placement === _FILTER_GROUP) {
      if (!_takeOut(this._filterGroupBuilders, this._filterSelectorGroups, group)) {
        _errors.push(this._owner() + " selectorGroup '" + group._shownId() +
          "' was already used as a filter-panel group outside this page.");
        return this;
      }
      var id = group._id;
      var kept = [];
      for (var i = 0; i < this._filterItems.length; i++) {
        var item = this._filterItems[i];
        if (!(item.type === 'selectorGroup' && item.id === id)) kept.push(item);
      }
      this._filterItems = kept;
      group._placement = '';
    }
    if (!this._markGroup(group, _CANVAS_GROUP)) return this;
    var result = group._buildForCanvas(this._layoutSetting);
    this._appendCanvasGroup(group, result);
    this._filterLayoutOps.push({ op: 'remove', selector: result.selectorGroupId });
    _recordPlace(this._ops, result.selectorGroupId, x, y, w, h);
    return this;
  };

  _pageProto.moveFilterSelectorGroupToCanvas = function (group, x, y, w, h) {
    return this._moveGroupToCanvas(group, 'moveFilterSelectorGroupToCanvas()', x, y, w, h);
  };

  _pageProto.moveSelectorGroupToCanvas = function (group, x, y, w, h) {
    return this._moveGroupToCanvas(group, 'moveSelectorGroupToCanvas()', x, y, w, h);
  };

  _pageProto.moveCanvasSelectorGroupToFilter = function (group, index) {
    var method = 'moveCanvasSelectorGroupToFilter()';
    if (!this._isSelectorGroup(group, method)) return this;
    if (group._placement === _CANVAS_GROUP) {
      if (!_takeOut(this._canvasGroupBuilders, this._selectorGroups, group)) {
        _errors.push(this._owner() + " selectorGroup '" + group._shownId() +
          "' was already used as a canvas group outside this page.");
        return this;
      }
      group._placement = '';
    }
    if (!this._markGroup(group, _FILTER_GROUP)) return this;
    var result = group._buildForFilter(this._layoutSetting);
    this._filterSelectorGroups.push(result);
    this._filterGroupBuilders.push(group);
    var id = result.selectorGroupId;
    this._ops.push({ type: 'remove', card: _layoutRef(id) });
    this._filterLayoutOps.push({ op: 'add', items: [id] });
    if (index !== undefined && index !== null) {
      this._filterLayoutOps.push({ op: 'move', selector: id, index: _filterIndex(index, method) });
    }
    return this;
  };

  // ---- filter panel --------------------------------------------------------------------------

  // Filter layout items: a single value counts as a list of one; elements
  // that are not non-blank strings are dropped with an error.
  function _filterItemsArg(items, label) {
    if (items === undefined || items === null) return [];
    var list = _isArrayValue(items) ? items : [items];
    var out = [];
    for (var i = 0; i < list.length; i++) {
      if (_isNonBlankString(list[i])) {
        out.push(_trim(list[i]));
      } else {
        _errors.push(label + ' expects selector or selectorGroup ID strings.');
      }
    }
    return out;
  }

  function _filterSelectorArg(selector, label) {
    if (_isNonBlankString(selector)) return _trim(selector);
    _errors.push(label + ' selector must be a non-empty selector or selectorGroup ID string.');
    return '';
  }

  function _filterIndex(index, label) {
    if (_isFiniteNumber(index) && index >= 0 && Math.floor(index) === index) return index;
    _errors.push(label + ' index must be a non-negative integer.');
    return 0;
  }

  _pageProto.setFilterLayout = function (items) {
    this._filterLayoutOps.push({
      op: 'set', items: _filterItemsArg(items, 'setFilterLayout()'), call: _writtenCall('setFilterLayout()', arguments)
    });
    return this;
  };

  _pageProto.clearFilterLayout = function () {
    this._filterLayoutOps.push({ op: 'set', items: [] });
    return this;
  };

  _pageProto.addFilterLayoutItem = function (items) {
    this._filterLayoutOps.push({
      op: 'add', items: _filterItemsArg(items, 'addFilterLayoutItem()'),
      call: _writtenCall('addFilterLayoutItem()', arguments)
    });
    return this;
  };

  // A value as a script writes it: 'text', [a, b], a number as it is.
  function _writtenValue(value) {
    if (typeof value === 'string') return "'" + value + "'";
    if (_isArrayValue(value)) {
      var items = [];
      for (var i = 0; i < value.length; i++) items.push(_writtenValue(value[i]));
      return '[' + items.join(', ') + ']';
    }
    return String(value);
  }

  // The call a filter-panel operation comes from, as the script wrote it
  // ("moveFilterSelectorToCanvas('sel_a', 0, 0, 6, 2)"), for its messages.
  function _writtenCall(method, args) {
    var shown = [];
    for (var i = 0; i < args.length; i++) shown.push(_writtenValue(args[i]));
    return method.slice(0, -2) + '(' + shown.join(', ') + ')';
  }

  function _insertOp(method) {
    return function (index, items) {
      var at = _filterIndex(index, method);
      this._filterLayoutOps.push({
        op: 'insert', items: _filterItemsArg(items, method), index: at, call: _writtenCall(method, arguments)
      });
      return this;
    };
  }

  function _removeOp(method) {
    return function (selector) {
      this._filterLayoutOps.push({
        op: 'remove', selector: _filterSelectorArg(selector, method), call: _writtenCall(method, arguments)
      });
      return this;
    };
  }

  function _moveOp(method) {
    return function (selector, index) {
      var id = _filterSelectorArg(selector, method);
      this._filterLayoutOps.push({
        op: 'move', selector: id, index: _filterIndex(index, method), call: _writtenCall(method, arguments)
      });
      return this;
    };
  }

  _pageProto.insertFilterLayoutItem = _insertOp('insertFilterLayoutItem()');
  _pageProto.insertFilterSelector = _insertOp('insertFilterSelector()');
  _pageProto.removeFilterLayoutItem = _removeOp('removeFilterLayoutItem()');
  _pageProto.removeFilterSelector = _removeOp('removeFilterSelector()');
  _pageProto.moveFilterLayoutItem = _moveOp('moveFilterLayoutItem()');
  _pageProto.moveFilterSelector = _moveOp('moveFilterSelector()');

  _pageProto.addFilterSelector = function (selectorId) {
    this._filterItems.push({ type: 'selector', id: selectorId });
    this._filterLayoutOps.push({
      op: 'add', items: _filterItemsArg(selectorId, 'addFilterSelector()'),
      call: _writtenCall('addFilterSelector()', arguments)
    });
    return this;
  };

  _pageProto.moveFilterSelectorToCanvas = function (selectorId, x, y, w, h) {
    var method = 'moveFilterSelectorToCanvas()';
    var id = _filterSelectorArg(selectorId, method);
    // A selector this page added to the filter panel leaves its filter items.
    var kept = [];
    for (var i = 0; i < this._filterItems.length; i++) {
      var item = this._filterItems[i];
      if (!(item.type === 'selector' && _isNonBlankString(item.id) && _trim(item.id) === id)) kept.push(item);
    }
    this._filterItems = kept;
    this._filterLayoutOps.push({ op: 'remove', selector: id, call: _writtenCall(method, arguments) });
    return this.placeCard(selectorId, x, y, w, h);
  };

  _pageProto.moveCanvasSelectorToFilter = function (selectorId, index) {
    var method = 'moveCanvasSelectorToFilter()';
    var items = _filterItemsArg(selectorId, method);
    var call = _writtenCall(method, arguments);
    this._ops.push({ type: 'remove', card: _layoutRef(selectorId) });
    this._filterLayoutOps.push({ op: 'add', items: items, call: call });
    if (index !== undefined && index !== null) {
      this._filterLayoutOps.push({
        op: 'move', selector: items.length > 0 ? items[0] : '', index: _filterIndex(index, method), call: call
      });
    }
    return this;
  };

  // ---- settings and build ----------------------------------------------------------------------

  _installPageSettingMethods(_pageProto);

  _pageProto.build = function () {
    if (_isEmptyValue(this._id)) {
      _errors.push(this._owner() + ' Missing .setId() — page must have an explicit ID. Run `tarnvue genid` to ' +
        'generate one.');
    }
    _checkFilterPanelBackground(this);
    _checkHeaderSettings(this);
    var result = {
      type: 'page',
      pgId: this._id,
      basePath: this._basePath,
      name: this._name,
      description: this._description,
      layoutItems: _replayLayout(this._ops, this._layoutSetting, this._owner(), _CARD_ROW_HEIGHT, true),
      tabs: this._tabs,
      areaTitles: this._areaTitles,
      cardGroups: this._cardGroups,
      selectorGroups: this._selectorGroups,
      filterSelectorGroups: this._filterSelectorGroups,
      filterItems: this._filterItems,
      filterLayoutOps: this._filterLayoutOps,
      layoutSetting: this._layoutSetting
    };
    if (!_isEmptyValue(this._parentDirId)) result.parentDirId = this._parentDirId;
    if (this._layoutHeaderSettings !== undefined) result.layoutHeaderSettings = this._layoutHeaderSettings;
    if (_hasMembers(this._filterLayoutSettings)) result.filterLayoutSettings = this._filterLayoutSettings;
    if (this._storedFindings.length > 0) result.storedFindings = this._storedFindings.slice();
    return result;
  };
