// Small steps that several method families share, written over the
// factory's context (core/context.js): the object requirement of a method,
// boolean checks, the builder kinds, zone lookups, the merge of a patch into
// one setting of the props and the image web addresses of symbols.

  // "<method>() requires an object." when `config` is not an object.
  function _cpRequireObject(ctx, builder, config, method) {
    if (ctx.isObject(config)) return true;
    ctx.error(builder, method + '() requires an object.');
    return false;
  }

  // The start that most methods share: the call recorded, an object
  // required, and its keys outside `keys` reported. False when the method
  // ends here.
  function _cpBeginMethod(ctx, builder, config, method, keys) {
    ctx.recordChartPropertyCall(builder, method);
    if (!_cpRequireObject(ctx, builder, config, method)) return false;
    ctx.reportUnsupportedFields(builder, config, keys, method + '()');
    return true;
  }

  // An option that must be an object ("<path> must be an object."), with
  // its keys outside `keys` reported. False when it is not an object.
  function _cpBeginOption(ctx, builder, value, path, keys) {
    if (!ctx.isObject(value)) {
      ctx.error(builder, path + ' must be an object.');
      return false;
    }
    ctx.reportUnsupportedFields(builder, value, keys, path);
    return true;
  }

  // "<path> must be boolean." when `value` is not a boolean.
  function _cpCheckBoolean(ctx, builder, path, value) {
    if (typeof value === 'boolean') return true;
    ctx.error(builder, path + ' must be boolean.');
    return false;
  }

  function _cpPropsOf(ctx, builder) {
    if (!ctx.isObject(builder._props)) builder._props = {};
    return builder._props;
  }

  function _cpSettingsOf(ctx, builder) {
    if (!ctx.isObject(builder._settings)) builder._settings = {};
    return builder._settings;
  }

  // An edit of an existing card: its props are patches, so no chart-type
  // rule applies and no default is filled in.
  function _cpIsAttached(builder) {
    return builder._isAttachedCard === true;
  }

  function _cpHasChartType(ctx, builder) {
    return !ctx.isEmptyText(builder._chartType);
  }

  function _cpHasAnyKey(ctx, obj) {
    for (var key in obj) {
      if (ctx.hasOwn(obj, key)) return true;
    }
    return false;
  }

  // The object under `key` of `holder`, created when it is not an object.
  function _cpObjectMember(ctx, holder, key) {
    if (!ctx.isObject(holder[key])) holder[key] = {};
    return holder[key];
  }

  // The list of fields of a zone of the builder, or null when the builder
  // has no such zone.
  function _cpZone(ctx, builder, zoneId) {
    var zones = builder._zones;
    if (!ctx.isObject(zones) || !ctx.hasOwn(zones, zoneId)) return null;
    return ctx.isList(zones[zoneId]) ? zones[zoneId] : [];
  }

  function _cpZoneSize(ctx, builder, zoneId) {
    var zone = _cpZone(ctx, builder, zoneId);
    return zone === null ? 0 : zone.length;
  }

  // A patch merged into a setting of the props: the setting's current value
  // (a copy when it is an object, else an empty object) merged one level
  // deep with the patch replaces the setting. An empty patch changes
  // nothing.
  function _cpMergeSetting(ctx, builder, key, patch) {
    if (!_cpHasAnyKey(ctx, patch)) return;
    var props = _cpPropsOf(ctx, builder);
    var current = ctx.isObject(props[key]) ? ctx.cloneSimple(props[key]) : {};
    props[key] = ctx.mergeObject(current, patch);
  }

  // An image web address: scheme http or https, an optional user and
  // password, a dotted IPv4 address or a host name of two or more labels
  // whose last label has at least two letters, an optional port and an
  // optional path, query or fragment; letter case does not matter.
  var _CP_IMAGE_URL = new RegExp('^https?://' +
    '(?:\\S+(?::\\S*)?@)?' +
    '(?:' +
      '(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(?:\\.(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3}' +
      '|' +
      '(?:[a-z0-9\\u00a1-\\uffff](?:[a-z0-9\\u00a1-\\uffff-]*[a-z0-9\\u00a1-\\uffff])?\\.)+' +
      '[a-z\\u00a1-\\uffff]{2,}\\.?' +
    ')' +
    '(?::\\d{2,5})?' +
    '(?:[/?#]\\S*)?$');

  // Matched on the lower-case text, which keeps the character classes
  // small.
  function _cpIsImageUrl(value) {
    return typeof value === 'string' && _CP_IMAGE_URL.test(value.toLowerCase());
  }

  // The marker symbols of lines and maps.
  var _CP_MARKER_SYMBOLS = ['circle', 'diamond', 'square', 'triangle', 'triangle-down'];

  function _cpIsMarkerSymbol(value) {
    for (var i = 0; i < _CP_MARKER_SYMBOLS.length; i++) {
      if (value === _CP_MARKER_SYMBOLS[i]) return true;
    }
    return false;
  }

  // A value among a list of allowed values (no message).
  function _cpOneOf(value, allowed) {
    for (var i = 0; i < allowed.length; i++) {
      if (value === allowed[i]) return true;
    }
    return false;
  }

  // The check of one text-style key of a flat option object (fontSize,
  // color, bold, italic, underline): the text-style rules with the given
  // path; true when the value passed.
  function _cpCheckStyleKey(ctx, builder, path, key, value, options) {
    var single = {};
    single[key] = value;
    var opts = ctx.assignOwn({ path: path }, options);
    var passed = ctx.validateTextStyle(builder, single, opts);
    return passed !== null && ctx.hasOwn(passed, key);
  }
