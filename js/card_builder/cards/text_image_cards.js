// Text and image cards: createTextCard (rich-text blocks, Markdown, embedded
// cards), createTextCardWithData (one single-value card per metric and a
// text card that embeds them) and createImageCard (an image from a web
// address or a local file of the project).

  var _MISSING_CARD_ID = 'Missing .setId() — all cards must have an explicit ID. Run `tarnvue genid` to generate one.';

  // setId, setDescription and setRawSettings of the text, image, custom
  // and DuPont chart builders.
  function _installCardIdentityMethods(proto) {
    proto.setId = function (cardId) {
      this._cardId = cardId;
      return this;
    };
    proto.setDescription = function (desc) {
      this._description = desc;
      return this;
    };
    proto.setRawSettings = function (key, value) {
      this._settings[key] = value;
      return this;
    };
  }
  var _CARD_EMBED_KEY = /^[A-Za-z0-9]{24}(?::|$)/;

  // ---- text cards -------------------------------------------------------------------

  function TextCardBuilder(name) {
    this._name = name === undefined || name === null ? '' : name;
    this._cardId = '';
    this._description = '';
    this._settings = {};
    this._blocks = [];
    this._entityMap = {};
    this._entitySeq = 0;
  }

  function createTextCard(name) {
    return new TextCardBuilder(name);
  }

  var _textProto = TextCardBuilder.prototype;
  _installCardIdentityMethods(_textProto);

  _textProto.addText = function (text) {
    this._blocks.push(_textBlock(text, 'unstyled'));
    return this;
  };

  _textProto.addHeader = function (text, level) {
    var valid = typeof level === 'number' && level >= 1 && level <= 6 && Math.floor(level) === level;
    this._blocks.push(_textBlock(text, 'header-' + (valid ? level : 2)));
    return this;
  };

  // Appends the display text of a card embed to the block, as the card's
  // next entity.
  _textProto._embed = function (block, cardId, display) {
    var text = _isEmptyValue(display) ? ' ' : String(display);
    var key = this._entitySeq++;
    this._entityMap[String(key)] = { type: 'Macro', mutability: 'IMMUTABLE', data: { id: cardId } };
    block.entityRanges.push({ offset: block.text.length, length: text.length, key: key });
    block.text += text;
  };

  _textProto.embedCard = function (cardRefId, placeholder) {
    if (this._blocks.length === 0) this._blocks.push(_textBlock('', 'unstyled'));
    this._embed(this._blocks[this._blocks.length - 1], cardRefId, placeholder);
    return this;
  };

  _textProto.addMarkdown = function (md) {
    var self = this;
    var blocks = _markdownBlocks(_isEmptyValue(md) ? '' : md, function (block, cardId, display) {
      self._embed(block, cardId, display);
    });
    for (var i = 0; i < blocks.length; i++) this._blocks.push(blocks[i]);
    return this;
  };

  _textProto.build = function () {
    var prefix = '[text:' + _shownName(this._name) + '] ';
    if (_isEmptyValue(this._name)) _errors.push(prefix + 'Text card name is empty');
    if (_isEmptyValue(this._cardId)) _errors.push(prefix + _MISSING_CARD_ID);
    if (this._blocks.length === 0) _warnings.push(prefix + 'No text blocks added.');
    return {
      type: 'text',
      name: this._name,
      cardId: this._cardId,
      description: this._description,
      body: { blocks: this._blocks, entityMap: this._entityMap },
      settings: this._settings
    };
  };

  // ---- a data report: metric cards and the text that embeds them ---------------------

  function createTextCardWithData(config) {
    var prefix = '[textCardWithData] ';
    if (!_isObjectValue(config)) {
      _errors.push(prefix + 'config is required');
      return;
    }
    if (_isEmptyValue(config.textCardId)) {
      _errors.push(prefix + 'textCardId is required');
      return;
    }
    if (_isEmptyValue(config.markdown)) {
      _errors.push(prefix + 'markdown is required');
      return;
    }
    if (!_isArrayValue(config.metrics) || config.metrics.length === 0) {
      _errors.push(prefix + 'at least one metric is required');
      return;
    }
    var dsId = _isEmptyValue(config.dsId) ? global.DS : config.dsId;
    if (_isEmptyValue(dsId)) {
      _errors.push(prefix + 'dsId is required (no default DS found)');
      return;
    }

    // Field names and labels -> the ID of their metric card.
    var cardIds = _newMap();
    for (var i = 0; i < config.metrics.length; i++) {
      var m = _isObjectValue(config.metrics[i]) ? config.metrics[i] : {};
      var missing = false;
      if (_isEmptyValue(m.id)) {
        _errors.push(prefix + 'metric[' + i + '].id is required');
        missing = true;
      }
      if (_isEmptyValue(m.fieldName)) {
        _errors.push(prefix + 'metric[' + i + '].fieldName is required');
        missing = true;
      }
      if (missing) continue;
      var overrides = { aggrType: _isEmptyValue(m.aggrType) ? 'SUM' : m.aggrType };
      if (!_isEmptyValue(m.numberFormat)) overrides.numberFormat = m.numberFormat;
      var metricField = field(dsId, m.fieldName, overrides);
      var label = _isEmptyValue(m.label) ? m.fieldName : m.label;
      registerCard(createCard(ChartType.SINGLE_VALUE, label).setId(m.id).bindDataset(dsId).addMetric(metricField)
        .build());
      cardIds[String(m.fieldName)] = m.id;
      if (!_isEmptyValue(m.label)) cardIds[String(m.label)] = m.id;
    }

    var markdown = String(config.markdown).replace(/\{\{([^{}]+)\}\}/g, function (whole, key) {
      if (_CARD_EMBED_KEY.test(key)) return whole;
      if (hasOwn(cardIds, key)) return '{{' + cardIds[key] + ':' + key + '}}';
      _warnings.push(prefix + "placeholder '{{" + key + "}}' does not match any metric fieldName or label");
      return whole;
    });

    var text = createTextCard(_isEmptyValue(config.textCardName) ? '数据报告' : config.textCardName)
      .setId(config.textCardId);
    if (!_isEmptyValue(config.textCardDescription)) text.setDescription(config.textCardDescription);
    registerTextCard(text.addMarkdown(markdown).build());
  }

  // ---- image cards ----------------------------------------------------------------------

  function ImageCardBuilder(name) {
    this._name = name === undefined || name === null ? '' : name;
    this._cardId = '';
    this._description = '';
    this._settings = {};
    this._sourceType = ImageSourceType.OUTSIDE_LINK;
    this._renderType = 0;
    this._url = '';
    this._localPath = '';
  }

  function createImageCard(name) {
    return new ImageCardBuilder(name);
  }

  var _imageProto = ImageCardBuilder.prototype;
  _installCardIdentityMethods(_imageProto);

  _imageProto.setUrl = function (url) {
    this._url = url;
    this._sourceType = ImageSourceType.OUTSIDE_LINK;
    return this;
  };

  // The path stays as the script gives it; page assembly reads the file.
  _imageProto.setLocalImage = function (filePath) {
    this._localPath = filePath;
    this._sourceType = ImageSourceType.LOCAL_IMAGE;
    return this;
  };

  _imageProto.setRenderType = function (renderType) {
    this._renderType = renderType;
    return this;
  };

  _imageProto.build = function () {
    var prefix = '[image:' + _shownName(this._name) + '] ';
    var local = this._sourceType === ImageSourceType.LOCAL_IMAGE;
    if (_isEmptyValue(this._name)) _errors.push(prefix + 'Image card name is empty');
    if (_isEmptyValue(this._cardId)) _errors.push(prefix + _MISSING_CARD_ID);
    if (local && _isEmptyValue(this._localPath)) _errors.push(prefix + 'Local image path is empty');
    if (!local && _isEmptyValue(this._url)) _errors.push(prefix + 'Image URL is empty');
    var result = {
      type: 'image',
      name: this._name,
      cardId: this._cardId,
      description: this._description,
      sourceType: this._sourceType,
      renderType: this._renderType,
      settings: this._settings
    };
    if (local) {
      result.localPath = this._localPath;
    } else {
      result.url = this._url;
    }
    return result;
  };
