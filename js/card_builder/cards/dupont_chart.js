// DuPont analysis charts: createDuPontChart and its builder. The chart
// holds a tree of nodes, each an ordinary chart card (stored as a child
// card of the chart) drawn as a coloured box and tied to its parent by an
// arithmetic operation.

  var _DUPONT_CHILD_COLORS = ['#5DA973', '#4285B7', '#6754AC', '#2AADAA', '#DE8C4A', '#5370DF'];
  var _DUPONT_NODE_COLOR = '#4A90E2';
  var _DUPONT_TITLE_FONT = {
    color: '#FFF', bold: true, italic: false, underline: false, fontSize: 14, fontFamily: 'sans-serif'
  };
  var _DUPONT_KPI_FONT = {
    color: '', bold: false, italic: false, underline: false, fontSize: 14, fontFamily: 'sans-serif'
  };
  var _DUPONT_OPERATION_ALIASES = { '*': '×', x: '×', X: '×', '/': '÷' };
  var _DUPONT_STYLE_FONTS = { titleFont: true, kpiFont: true };

  function DuPontChartBuilder(name) {
    this._name = name === undefined || name === null ? '' : name;
    this._cardId = '';
    this._description = '';
    this._settings = {};
    this._root = null;
    this._emptyLayout = false;
    this._nodes = _newMap();
    this._nodeBuilders = [];
    this._colorIndex = 0;
  }

  function createDuPontChart(name) {
    return new DuPontChartBuilder(name);
  }

  var _duPontProto = DuPontChartBuilder.prototype;
  _installCardIdentityMethods(_duPontProto);

  function _duPontPrefix(builder) {
    return '[duPont:' + _shownName(builder._name) + '] ';
  }

  function _isIdentifiedCardBuilder(value) {
    return value instanceof CardBuilder && !_isEmptyValue(value._cardId);
  }

  // A tree node for the card: the default fonts overlaid by the style's,
  // the node colour, then every other key of the style.
  function _duPontNode(cardId, style, color) {
    var given = _isPlainObjectValue(style) ? style : {};
    var nodeStyle = {
      titleFont: _copyOverrides(_copyOverrides({}, _DUPONT_TITLE_FONT), given.titleFont),
      kpiFont: _copyOverrides(_copyOverrides({}, _DUPONT_KPI_FONT), given.kpiFont),
      bgColor: color,
      kpiLayout: 'tile',
      collapse: false
    };
    _copyOverrides(nodeStyle, given, _DUPONT_STYLE_FONTS);
    return { id: cardId, cardId: cardId, style: nodeStyle, operations: [], children: [] };
  }

  function _duPontOperation(operation) {
    if (_isEmptyValue(operation)) return DuPontOperation.NONE;
    if (typeof operation === 'string' && hasOwn(_DUPONT_OPERATION_ALIASES, operation)) {
      return _DUPONT_OPERATION_ALIASES[operation];
    }
    return operation;
  }

  _duPontProto.setRoot = function (cardBuilder, options) {
    if (!_isIdentifiedCardBuilder(cardBuilder)) {
      _errors.push(_duPontPrefix(this) + 'root card must be a CardBuilder with explicit .setId().');
      return this;
    }
    var opts = _isObjectValue(options) ? options : {};
    var cardId = cardBuilder._cardId;
    this._root = _duPontNode(cardId, opts.style, _isEmptyValue(opts.bgColor) ? _DUPONT_NODE_COLOR : opts.bgColor);
    this._emptyLayout = false;
    this._nodes = _newMap();
    this._nodes[cardId] = this._root;
    this._nodeBuilders = [cardBuilder];
    this._colorIndex = 0;
    return this;
  };

  _duPontProto.addChild = function (parentCardRef, childCardBuilder, options) {
    var prefix = _duPontPrefix(this);
    if (this._root === null) {
      _errors.push(prefix + 'call .setRoot(card) before .addChild().');
      return this;
    }
    var parentId = parentCardRef instanceof CardBuilder ? parentCardRef._cardId : parentCardRef;
    if (typeof parentId !== 'string' || !hasOwn(this._nodes, parentId)) {
      _errors.push(prefix + "unknown parent card '" + _text(parentId) + "'.");
      return this;
    }
    if (!_isIdentifiedCardBuilder(childCardBuilder)) {
      _errors.push(prefix + 'child card must be a CardBuilder with explicit .setId().');
      return this;
    }
    var childId = childCardBuilder._cardId;
    if (hasOwn(this._nodes, childId)) {
      _errors.push(prefix + "duplicate DuPont node cardId '" + _text(childId) + "'.");
      return this;
    }
    var opts = _isObjectValue(options) ? options : {};
    var parent = this._nodes[parentId];
    var color;
    if (!_isEmptyValue(opts.bgColor)) {
      color = opts.bgColor;
    } else if (parent === this._root) {
      color = _DUPONT_CHILD_COLORS[this._colorIndex % _DUPONT_CHILD_COLORS.length];
      this._colorIndex++;
    } else {
      color = parent.style.bgColor;
    }
    var node = _duPontNode(childId, opts.style, color);
    parent.children.push(node);
    parent.operations.push(_duPontOperation(opts.operation));
    this._nodes[childId] = node;
    this._nodeBuilders.push(childCardBuilder);
    return this;
  };

  _duPontProto.addChildren = function (parentCardRef, childCardBuilders, optionsList) {
    var builders = _isArrayValue(childCardBuilders) ? childCardBuilders : [];
    for (var i = 0; i < builders.length; i++) {
      var opts = _isArrayValue(optionsList) ? optionsList[i] : optionsList;
      this.addChild(parentCardRef, builders[i], _isObjectValue(opts) ? opts : {});
    }
    return this;
  };

  // Only an empty layout: the chart is then created empty on purpose.
  _duPontProto.setLayout = function (layout) {
    var empty = layout === undefined || layout === null || (_isPlainObjectValue(layout) && Object.keys(layout).length === 0);
    if (!empty) {
      _errors.push(_duPontPrefix(this) + '.setLayout(nonEmptyLayout) is not supported; use .setRoot() and ' +
        '.addChild() so tarnvue can register child cards.');
      return this;
    }
    this._root = null;
    this._emptyLayout = true;
    this._nodes = _newMap();
    this._nodeBuilders = [];
    this._colorIndex = 0;
    return this;
  };

  _duPontProto.build = function () {
    var prefix = _duPontPrefix(this);
    if (_isEmptyValue(this._name)) _errors.push(prefix + 'DuPont chart name is empty');
    if (_isEmptyValue(this._cardId)) {
      _errors.push(prefix + 'Missing .setId() — DuPont charts must have an explicit ID. Run `tarnvue genid` to ' +
        'generate one.');
    }
    if (this._root === null && !this._emptyLayout) {
      _warnings.push(prefix + 'No root node set. The DuPont chart will be created empty.');
    }
    var childCards = [];
    for (var i = 0; i < this._nodeBuilders.length; i++) childCards.push(this._nodeBuilders[i].build());
    return {
      type: 'duPont',
      name: this._name,
      cardId: this._cardId,
      description: this._description,
      layout: this._root === null ? {} : this._root,
      settings: this._settings,
      childCards: childCards
    };
  };
