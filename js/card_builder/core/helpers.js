// Framework core: the run's error and warning lists and the small helpers
// and value tests that every part of the framework shares.

  // Script-side problems, in the order they were found. The chart-property
  // framework appends to the same two lists.
  var _errors = [];
  var _warnings = [];

  // A finding about something a checked-out page may hold as the server
  // stored it. With the page's list of such findings (a page with a base)
  // it goes there with the stored values it judges, as subjects: {path,
  // value} for the member of the stored page meta at a path, {path, has}
  // for an entry of a stored list, {layout, i, key, value}, {layout, i,
  // place} and {layout, i, count} for one member, the place or the count of
  // a grid item (convert/page/stored_judgment.h). The host judges it against
  // the stored page: about values kept as stored it is inherited, else an
  // error. Without a list it is an error.
  function _pageFinding(list, message, subjects) {
    if (list) {
      list.push({ message: message, subjects: subjects });
    } else {
      _errors.push(message);
    }
  }

  // Taken once: membership tests never see what a script does to
  // Object.prototype afterwards.
  var _hasOwnProperty = Object.prototype.hasOwnProperty;
  // _hasOwnProperty.call bound once, so that a test does not look up `call`.
  var _callHasOwnProperty = Function.prototype.call.bind(_hasOwnProperty);

  function hasOwn(obj, key) {
    return obj !== null && obj !== undefined && _callHasOwnProperty(obj, key);
  }

  // Deep copy of a JSON-compatible value; null and undefined come back as they are.
  function cloneSimple(value) {
    if (value === null || value === undefined) return value;
    return JSON.parse(JSON.stringify(value));
  }

  // The same deep copy, but one that never throws: values JSON cannot carry
  // (functions, undefined) come back as undefined.
  function _cloneJSONValue(value) {
    if (value === null || value === undefined) return value;
    var text = JSON.stringify(value);
    return text === undefined ? undefined : JSON.parse(text);
  }

  // A fresh map without inherited keys, so that IDs such as "constructor"
  // or "__proto__" are ordinary keys.
  function _newMap() {
    return Object.create(null);
  }

  // A fixed lookup table as a map without inherited keys: the own members
  // of `table`. On such a map `key in map` is the own-key test, one
  // instruction where hasOwn is two calls.
  function _mapOf(table) {
    var map = Object.create(null);
    for (var key in table) {
      if (_hasOwnProperty.call(table, key)) map[key] = table[key];
    }
    return map;
  }

  // Taken once, like _hasOwnProperty. It tells lists apart as the class
  // text "[object Array]" does, without making that text (or a wrapper
  // object for a primitive) on every test.
  var _isArray = Array.isArray;

  function _isArrayValue(value) {
    return _isArray(value);
  }

  function _isFiniteNumber(value) {
    return typeof value === 'number' && isFinite(value);
  }

  // A finite number without a fractional part.
  function _isIntegerValue(value) {
    return _isFiniteNumber(value) && Math.floor(value) === value;
  }

  function _isFiniteNumberInRange(value, min, max) {
    return _isFiniteNumber(value) && min <= value && value <= max;
  }

  function _valueTypeName(value) {
    if (_isArrayValue(value)) return 'array';
    if (value === null) return 'null';
    return typeof value;
  }

  function _isObjectValue(value) {
    return value !== null && typeof value === 'object';
  }

  // An object that is not a list.
  function _isPlainObjectValue(value) {
    return _isObjectValue(value) && !_isArrayValue(value);
  }

  // The text of a value without surrounding white space.
  function _trim(text) {
    return String(text).replace(/^\s+|\s+$/g, '');
  }

  // Text with at least one character that is not white space.
  function _isNonBlankString(value) {
    return typeof value === 'string' && _trim(value) !== '';
  }

  function _isEmptyValue(value) {
    return value === undefined || value === null || value === '';
  }

  // The text a message shows for a value the script passed (nothing for
  // an absent value).
  function _text(value) {
    return _isEmptyValue(value) ? '' : String(value);
  }

  // The name a message shows for a builder or a result: "unnamed" when empty.
  function _shownName(name) {
    return _isEmptyValue(name) ? 'unnamed' : String(name);
  }

  // Copies the own keys of `overrides` onto `target`, except the keys that
  // `skip` holds.
  function _copyOverrides(target, overrides, skip) {
    if (!_isObjectValue(overrides)) return target;
    for (var key in overrides) {
      if (!hasOwn(overrides, key)) continue;
      if (skip && hasOwn(skip, key)) continue;
      target[key] = overrides[key];
    }
    return target;
  }

  // Edits (insertions, deletions, replacements of one character, swaps of
  // two neighbouring characters) between two texts.
  function _editDistance(a, b) {
    var beforePrevious = null;
    var previous = [];
    var j;
    for (j = 0; j <= b.length; j++) previous.push(j);
    for (var i = 1; i <= a.length; i++) {
      var current = [i];
      for (j = 1; j <= b.length; j++) {
        var replace = previous[j - 1] + (a.charAt(i - 1) === b.charAt(j - 1) ? 0 : 1);
        var distance = Math.min(replace, previous[j] + 1, current[j - 1] + 1);
        // Two neighbours swapped ('crad' for 'card') count as one edit.
        if (i > 1 && j > 1 && a.charAt(i - 1) === b.charAt(j - 2) && a.charAt(i - 2) === b.charAt(j - 1)) {
          distance = Math.min(distance, beforePrevious[j - 2] + 1);
        }
        current.push(distance);
      }
      beforePrevious = previous;
      previous = current;
    }
    return previous[b.length];
  }

  // The candidate closest to `name`, for a "did you mean" hint: a candidate
  // that differs only in letter case, else the first one at the fewest
  // edits, when those are few for the longer of the two texts (one edit in
  // up to five characters, two in up to eight, a third of it beyond) and
  // fewer than the name has characters. Null when none is that close.
  function _closestName(name, candidates) {
    if (typeof name !== 'string' || name === '') return null;
    var best = null;
    var bestDistance = Infinity;
    for (var i = 0; i < candidates.length; i++) {
      var candidate = candidates[i];
      if (typeof candidate !== 'string' || candidate === name) continue;
      if (candidate.toLowerCase() === name.toLowerCase()) return candidate;
      var distance = _editDistance(name, candidate);
      var longer = Math.max(name.length, candidate.length);
      var allowed = longer <= 5 ? 1 : (longer <= 8 ? 2 : Math.floor(longer / 3));
      if (distance <= allowed && distance < name.length && distance < bestDistance) {
        best = candidate;
        bestDistance = distance;
      }
    }
    return best;
  }
