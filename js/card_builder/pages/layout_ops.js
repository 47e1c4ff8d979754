// Grid layouts of pages and of the layout components that hold cards (tab
// panels, card groups, canvas selector groups): the recorded layout
// operations, their replay into layout items at build time, row widths and
// heights, and the auto heights of tabs, card groups and selector groups as
// the script estimates them.

  var PAGE_GRID_COLUMNS = 12;
  var FINE_PAGE_GRID_COLUMNS = 60;

  // Default row heights in normal mode (fine mode: three times as many rows).
  var _CARD_ROW_HEIGHT = 6;
  var _SELECTOR_ROW_HEIGHT = 1;
  var _AREA_TITLE_HEIGHT = 1;

  var _CARD_REF_PREFIX = '__card_';

  // The component operations of the page root: the method that records
  // each and the key of its component ID.
  var _COMPONENT_OPS = {
    tab: { method: 'addTab()', idKey: 'tabId', autoHeight: true },
    areaTitle: { method: 'addAreaTitle()', idKey: 'areaTitleId', autoHeight: false },
    cardGroup: { method: 'addCardGroup()', idKey: 'cardGroupId', autoHeight: true },
    selectorGroup: { method: 'addSelectorGroup()', idKey: 'selectorGroupId', autoHeight: true }
  };

  function _isFineMode(layoutSetting) {
    return _isObjectValue(layoutSetting) && layoutSetting.fineMode === true;
  }

  // Rows per grid unit: 3 in fine mode, else 1.
  function _rowUnit(layoutSetting) {
    return _isFineMode(layoutSetting) ? 3 : 1;
  }

  function _gridColumns(layoutSetting) {
    return _isFineMode(layoutSetting) ? FINE_PAGE_GRID_COLUMNS : PAGE_GRID_COLUMNS;
  }

  // A given height, or the default (`base` rows in normal mode) when it is
  // undefined, null or 0.
  function _heightOrDefault(height, base, layoutSetting) {
    if (height === undefined || height === null || height === 0) return base * _rowUnit(layoutSetting);
    return height;
  }

  // The item ID of a card reference: a string is an ID, anything else the
  // index of a registered layout card.
  function _layoutRef(card) {
    return typeof card === 'string' ? card : _CARD_REF_PREFIX + String(card);
  }

  // A layout reference as the script wrote it, for messages: a card
  // position as its number, anything else quoted.
  function _writtenRef(ref) {
    var text = String(ref);
    return text.indexOf(_CARD_REF_PREFIX) === 0 ? text.substring(_CARD_REF_PREFIX.length) : "'" + text + "'";
  }

  // The bottom row of a list of layout items: 0 when empty.
  function _layoutBottom(items) {
    var bottom = 0;
    if (!_isArrayValue(items)) return bottom;
    for (var i = 0; i < items.length; i++) {
      var item = _isObjectValue(items[i]) ? items[i] : {};
      var end = (item.y || 0) + (item.h || 0);
      if (end > bottom) bottom = end;
    }
    return bottom;
  }

  // Widths of one row: given widths stay; the other specs share what is
  // left, the first ones one column more when it does not divide evenly.
  function _rowWidths(specs, columns) {
    var given = 0;
    var free = 0;
    var i;
    for (i = 0; i < specs.length; i++) {
      var w = specs[i].w;
      if (w === undefined || w === null) {
        free++;
      } else if (_isFiniteNumber(w)) {
        given += w;
      }
    }
    var remaining = columns - given;
    var each = free > 0 && remaining > 0 ? Math.floor(remaining / free) : 0;
    var extra = free > 0 && remaining > 0 ? remaining % free : 0;
    var widths = [];
    var k = 0;
    for (i = 0; i < specs.length; i++) {
      var width = specs[i].w;
      if (width === undefined || width === null) {
        width = each + (k < extra ? 1 : 0);
        k++;
      }
      widths.push(width);
    }
    return widths;
  }

  // ---- recording ------------------------------------------------------------------

  function _recordPlace(ops, card, x, y, w, h) {
    ops.push({ type: 'place', card: _layoutRef(card), x: x, y: y, w: w, h: h });
  }

  var _ROW_SPEC_KEYS = ['card', 'w'];

  // The keys of a row spec that a script wrote: one it does not know is
  // ignored, with a warning; a row spec without a card places nothing, with
  // an error naming that row item and its keys as written. False for it.
  function _checkedRowSpec(spec, at) {
    var keys = [];
    for (var key in spec) {
      if (!hasOwn(spec, key)) continue;
      keys.push(key);
      if (key === 'card' || key === 'w') continue;
      var closest = _closestName(key, _ROW_SPEC_KEYS);
      _warnings.push(at + " key '" + key + "' is not one it knows; it is ignored" +
        (closest === null ? '' : " (did you mean '" + closest + "'?)") + '.');
    }
    if (spec.card !== undefined && spec.card !== null) return true;
    _errors.push(at + ' names no card (' + (keys.length === 0 ? 'it has no keys' : 'its keys: ' + keys.join(', ')) +
      '); write {card: <position or ID>, w: <columns>}. Nothing was placed for it.');
    return false;
  }

  // " addRow() takes the row's items as one list first: addRow([{card: 0,
  // w: 6}, {card: 1, w: 6}])." for an addRow call whose arguments `args`
  // give the cards one by one (the first an object written as {...}, not a
  // list), with the arguments as written; '' for any other call.
  function _rowListHint(args) {
    var count = args.length;
    while (count > 0 && args[count - 1] === undefined) count--;
    if (count === 0 || !_isPlainObjectValue(args[0]) || Object.getPrototypeOf(args[0]) !== Object.prototype) return '';
    var cards = [];
    var rest = [];
    for (var i = 0; i < count; i++) {
      var text = _scriptLiteral(args[i]);
      if (text === null) {
        cards = ['{card: <position or ID>, w: <columns>}', '...'];
        rest = [];
        break;
      }
      if (rest.length === 0 && _isPlainObjectValue(args[i])) {
        cards.push(text);
      } else {
        rest.push(text);
      }
    }
    return " addRow() takes the row's items as one list first: addRow([" + cards.join(', ') + ']' +
      (rest.length === 0 ? '' : ', ' + rest.join(', ')) + ').';
  }

  // Records one row; `label` names the method in messages, and `written`,
  // the arguments of an addRow call as the script wrote them, marks specs
  // the script wrote, whose keys are checked. Returns false (recording
  // nothing) for specs that are not a list.
  function _recordRow(ops, specs, height, label, written) {
    if (!_isArrayValue(specs)) {
      _errors.push(label + " expects the row's items as an array of {card, w}." +
        (written ? _rowListHint(written) : ''));
      return false;
    }
    var row = [];
    for (var i = 0; i < specs.length; i++) {
      var spec = specs[i];
      if (!_isPlainObjectValue(spec)) {
        _errors.push(label + ' items[' + i + '] must be an object with a card reference.');
        continue;
      }
      if (written && !_checkedRowSpec(spec, label + ' items[' + i + ']')) continue;
      var entry = { card: spec.card };
      if (spec.w !== undefined && spec.w !== null) entry.w = spec.w;
      row.push(entry);
    }
    ops.push({ type: 'row', specs: row, height: height });
    return true;
  }

  function _cardSpecs(cards) {
    var specs = [];
    for (var i = 0; i < cards.length; i++) specs.push({ card: cards[i] });
    return specs;
  }

  // The height a row records: as given, resolved at replay, unless the
  // holder resolves it at once.
  function _recordedRowHeight(holder, height) {
    return holder._rowHeight ? holder._rowHeight(height) : height;
  }

  // The layout methods shared by the page, tab panels, card groups and
  // selector groups. A holder keeps its operations in `_ops`, names itself
  // with `_owner()` and may refuse a layout method through
  // `_acceptsLayoutMethod(method)`.
  function _installLayoutMethods(proto) {
    proto.placeCard = function (cardRef, x, y, w, h) {
      if (this._acceptsLayoutMethod && !this._acceptsLayoutMethod('placeCard()')) return this;
      _recordPlace(this._ops, cardRef, x, y, w, h);
      return this;
    };
    proto.addRow = function (specs, height) {
      if (this._acceptsLayoutMethod && !this._acceptsLayoutMethod('addRow()')) return this;
      _recordRow(this._ops, specs, _recordedRowHeight(this, height), this._owner() + ' addRow()', [specs, height]);
      return this;
    };
    proto.addFullWidthCard = function (cardRef, height) {
      if (this._acceptsLayoutMethod && !this._acceptsLayoutMethod('addFullWidthCard()')) return this;
      _recordRow(this._ops, _cardSpecs([cardRef]), _recordedRowHeight(this, height),
        this._owner() + ' addFullWidthCard()');
      return this;
    };
  }

  // The page's rows of cards of equal widths, by the number of cards each
  // takes. The other layout holders have none of them: called there, one
  // is refused with the row that does the same, written with the call's
  // own arguments.
  var _EQUAL_WIDTH_ROWS = { addHalfWidthCards: 2, addThirdWidthCards: 3, addQuarterWidthCards: 4 };

  // "addRow([{card: 3}, {card: 6}], 4)": the row of `count` cards of equal
  // widths that an equal-width call with the arguments `args` makes.
  function _equalWidthRowCall(args, count) {
    var cards = [];
    for (var i = 0; i < count; i++) {
      var card = i < args.length && args[i] !== undefined && args[i] !== null ? _scriptLiteral(args[i]) : null;
      cards.push('{card: ' + (card === null ? '<card>' : card) + '}');
    }
    var height = count < args.length && args[count] !== undefined && args[count] !== null ?
      _scriptLiteral(args[count]) : null;
    return 'addRow([' + cards.join(', ') + ']' + (height === null ? '' : ', ' + height) + ')';
  }

  // Gives a holder's prototype the refusals of the page's equal-width rows.
  // They are not enumerable, so that no list of its methods (the reference,
  // a "did you mean") offers them.
  function _installEqualWidthRefusals(proto) {
    var names = Object.keys(_EQUAL_WIDTH_ROWS);
    for (var n = 0; n < names.length; n++) {
      var refusal = (function (method, count) {
        return function () {
          _errors.push(this._owner() + ' has no ' + method + '(), a method of the page; a row of cards of equal ' +
            'widths here is ' + _equalWidthRowCall(arguments, count) + _atScriptLine() + '. Nothing was placed.');
          return this;
        };
      })(names[n], _EQUAL_WIDTH_ROWS[names[n]]);
      Object.defineProperty(proto, names[n], { value: refusal, writable: true, configurable: true, enumerable: false });
    }
  }

  // ---- replay ----------------------------------------------------------------------

  // Replays recorded operations into layout items. `rowBase` is the default
  // row height in normal mode; component operations are taken only when
  // `atRoot` is set.
  function _replayLayout(ops, layoutSetting, owner, rowBase, atRoot) {
    var columns = _gridColumns(layoutSetting);
    var items = [];
    var nextY = 0;
    for (var n = 0; n < ops.length; n++) {
      var op = ops[n];
      var h;
      if (op.type === 'row') {
        h = _heightOrDefault(op.height, rowBase, layoutSetting);
        var widths = _rowWidths(op.specs, columns);
        var x = 0;
        for (var s = 0; s < op.specs.length; s++) {
          items.push({ i: _layoutRef(op.specs[s].card), x: x, y: nextY, w: widths[s], h: h });
          x += widths[s];
        }
        nextY += h;
      } else if (op.type === 'place') {
        items.push({ i: op.card, x: op.x, y: op.y, w: op.w, h: op.h });
        var bottom = op.y + op.h;
        if (_isFiniteNumber(bottom) && bottom > nextY) nextY = bottom;
      } else if (op.type === 'remove') {
        var kept = [];
        for (var k = 0; k < items.length; k++) {
          if (items[k].i !== op.card) kept.push(items[k]);
        }
        if (kept.length === items.length) {
          _warnings.push(owner + ' removeLayoutItem(' + _writtenRef(op.card) + ') matched no layout item.');
        }
        items = kept;
        nextY = _layoutBottom(items);
      } else if (hasOwn(_COMPONENT_OPS, op.type)) {
        var kind = _COMPONENT_OPS[op.type];
        var id = op[kind.idKey];
        if (!atRoot) {
          _errors.push(owner + ' ' + kind.method + ' is only supported at page root.');
          continue;
        }
        if (_isEmptyValue(id)) {
          _errors.push(owner + ' ' + kind.method + ' has empty ' + kind.idKey + '.');
          continue;
        }
        var item = { i: id, x: 0, y: nextY, w: columns, h: op.height };
        if (kind.autoHeight) item.autoHeight = op.autoHeight === true;
        items.push(item);
        nextY += op.height;
      } else {
        _errors.push(owner + ' unknown layout operation: ' + op.type);
      }
    }
    return items;
  }

  // ---- auto heights -------------------------------------------------------------------

  // Over the tab style defaults.
  function _tabAutoHeight(tabResult, layoutSetting) {
    var u = _rowUnit(layoutSetting);
    var panels = _isObjectValue(tabResult) && _isArrayValue(tabResult.panelList) ? tabResult.panelList : [];
    var first = panels.length > 0 && _isObjectValue(panels[0]) ? panels[0].layout : [];
    var style = _isObjectValue(tabResult) && _isObjectValue(tabResult.style) ? tabResult.style : {};
    var showTitle = style.showTitle !== undefined ? style.showTitle : _TAB_STYLE_DEFAULTS.showTitle;
    var position = style.titlePosition !== undefined ? style.titlePosition : _TAB_STYLE_DEFAULTS.titlePosition;
    return _layoutBottom(first) + (showTitle === true && position === 'TOP' ? 2 * u : u);
  }

  function _cardGroupAutoHeight(groupResult, layoutSetting) {
    var style = _isObjectValue(groupResult.style) ? groupResult.style : {};
    return _layoutBottom(groupResult.layout) + (style.showTitle === false ? 0 : _rowUnit(layoutSetting));
  }

  function _selectorGroupAutoHeight(groupResult, layoutSetting) {
    var u = _rowUnit(layoutSetting);
    var style = _isObjectValue(groupResult.style) ? groupResult.style : {};
    var header = style.showTitle === true ? u : 0;
    if (style.displayMode === 'dropdown') return header + u;
    return _layoutBottom(groupResult.layout) + header;
  }
