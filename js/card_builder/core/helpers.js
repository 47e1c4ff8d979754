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

  // The line of the running script at which it is, 0 when not found: read
  // from a stack trace, so only for messages.
  function _scriptLine() {
    var script = typeof global.__scriptName__ === 'string' ? global.__scriptName__ : '';
    if (script === '') return 0;
    var frames = String(new Error().stack).split('\n');
    var mark = '(' + script + ':';
    for (var i = 0; i < frames.length; i++) {
      var at = frames[i].lastIndexOf(mark);
      if (at === -1) continue;
      var line = parseInt(frames[i].slice(at + mark.length), 10);
      if (line > 0) return line;
    }
    return 0;
  }

  // " (line 6)" for a message about the running script, or nothing.
  function _atScriptLine() {
    var line = _scriptLine();
    return line > 0 ? ' (line ' + line + ')' : '';
  }

  // The engine's Proxy, which scripts do not get: the host leaves it for the
  // framework under this name, and it is taken away here.
  var _Proxy = global.__frameworkProxy__;
  delete global.__frameworkProxy__;

  // Members of the constant tables that a script read and that do not exist
  // (ChartType.PIE_CHART), since its last checked call: each {table, name,
  // line}. `current` holds those of the checked call that runs, so that the
  // framework can name what the script wrote where it gets undefined.
  var _constantMisses = { list: null, current: null };

  // Each constant table as scripts see it: reading a member it lacks is
  // noted (and still gives undefined).
  function _constantTable(tableName, table) {
    if (typeof _Proxy !== 'function') return table;
    return new _Proxy(table, {
      get: function (target, key) {
        if (typeof key !== 'string' || key in target || key === 'toJSON') return target[key];
        var miss = { table: tableName, name: key, members: target, line: _scriptLine() };
        if (_constantMisses.list === null) _constantMisses.list = [];
        _constantMisses.list.push(miss);
        return undefined;
      }
    });
  }

  // "ChartType.PIE_CHART does not exist (did you mean ChartType.PIE?)": what
  // a noted miss says.
  function _missText(miss) {
    return miss.table + '.' + miss.name + ' does not exist' + _memberHint(miss.table, miss.members, miss.name);
  }

  // Up to `max` candidates that are the name written short or long: the
  // shorter of the two is the longer's first letter and then some of its
  // letters in order (AVG for AVERAGE, COUNT for CNT), letter case and
  // underscores aside, and has three letters at least; the nearest in
  // length first.
  function _abbreviatedNames(name, candidates, max) {
    if (typeof name !== 'string') return [];
    var bare = function (text) {
      return text.toLowerCase().replace(/_/g, '');
    };
    var inOrder = function (short, long) {
      if (short.length < 3 || short.charAt(0) !== long.charAt(0)) return false;
      var at = 0;
      for (var i = 0; i < short.length; i++) {
        at = long.indexOf(short.charAt(i), at) + 1;
        if (at === 0) return false;
      }
      return true;
    };
    var wanted = bare(name);
    var found = [];
    for (var i = 0; i < candidates.length; i++) {
      var other = bare(candidates[i]);
      if (other === wanted) continue;
      var fits = other.length < wanted.length ? inOrder(other, wanted) : inOrder(wanted, other);
      if (fits) found.push({ name: candidates[i], rank: Math.abs(other.length - wanted.length), at: i });
    }
    found.sort(function (a, b) {
      return a.rank - b.rank || a.at - b.at;
    });
    var out = [];
    for (var k = 0; k < found.length && k < max; k++) out.push(found[k].name);
    return out;
  }

  // " (did you mean ChartType.PIE?)" naming the members of a constant table
  // nearest to `name`; when none is near, " (its members: A, B)" for a table
  // of up to 25 members, else where they are listed.
  function _memberHint(tableName, members, name) {
    var keys = Object.keys(members);
    var near = _nearestNames(name, keys, 3);
    if (near.length === 0) near = _abbreviatedNames(name, keys, 3);
    if (near.length === 0) {
      return keys.length <= 25 ? ' (its members: ' + keys.join(', ') + ')' :
        ' (its members are listed in docs/script-reference.md)';
    }
    for (var i = 0; i < near.length; i++) near[i] = tableName + '.' + near[i];
    return ' (did you mean ' + _orList(near) + '?)';
  }

  // The miss of table `tableName` among those of the running checked call,
  // taken so that it is told once; null when there is none.
  function _takeMiss(tableName) {
    var misses = _constantMisses.current;
    if (misses === null) return null;
    for (var i = 0; i < misses.length; i++) {
      if (misses[i] !== null && misses[i].table === tableName) {
        var miss = misses[i];
        misses[i] = null;
        return miss;
      }
    }
    return null;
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

  // Up to `max` candidates near `name`, nearest first and none more than
  // one edit farther than the nearest, for a "did you mean" that may offer
  // more than one: those _closestName would take, and those that hold the
  // name or that the name holds, letter case and underscores aside ('PIE'
  // for 'PIE_CHART', 'percentage' for 'percent'; three characters at
  // least). Empty when none is near.
  function _nearestNames(name, candidates, max) {
    if (typeof name !== 'string' || name === '') return [];
    var bare = function (text) {
      return text.toLowerCase().replace(/_/g, '');
    };
    var wanted = bare(name);
    var found = [];
    for (var i = 0; i < candidates.length; i++) {
      var candidate = candidates[i];
      if (typeof candidate !== 'string' || candidate === name) continue;
      var other = bare(candidate);
      var distance = _editDistance(name.toLowerCase(), candidate.toLowerCase());
      var longer = Math.max(name.length, candidate.length);
      var allowed = longer <= 5 ? 1 : (longer <= 8 ? 2 : Math.floor(longer / 3));
      var holds = Math.min(wanted.length, other.length) >= 3 &&
        (other.indexOf(wanted) !== -1 || wanted.indexOf(other) !== -1);
      if (other === wanted || holds || distance <= allowed && distance < name.length) {
        found.push({ name: candidate, rank: other === wanted ? -1 : distance, at: i });
      }
    }
    found.sort(function (a, b) {
      return a.rank - b.rank || a.at - b.at;
    });
    // Only those about as near as the nearest.
    var out = [];
    for (var k = 0; k < found.length && k < max && found[k].rank <= found[0].rank + 1; k++) out.push(found[k].name);
    return out;
  }

  // ' (did you mean showLegend?); it takes: showLegend, legendPosition, ...':
  // what follows the refusal of the key `key` of a config object whose
  // accepted keys are `names`.
  function _acceptedKeysHint(key, names) {
    if (names.length === 0) return '';
    var near = _nearestNames(key, names, 3);
    return (near.length === 0 ? '' : ' (did you mean ' + _orList(near) + '?)') + '; it takes: ' + names.join(', ');
  }

  // "a, b or c": names joined for a message.
  function _orList(names) {
    if (names.length <= 1) return names.join('');
    return names.slice(0, -1).join(', ') + ' or ' + names[names.length - 1];
  }

  // `value` as a script writes it, for a message that shows the call to
  // write instead: 'Sales' (quoted, with \ and ' escaped), 6, true, null,
  // [0, 1], {card: 0, w: 6}. Null for what has no such form (a function, a
  // builder or other object not written as {...}, a nesting deeper than
  // four levels).
  var _IDENTIFIER_KEY = /^[A-Za-z_$][A-Za-z0-9_$]*$/;
  function _scriptLiteral(value, depth) {
    var level = depth === undefined ? 0 : depth;
    if (typeof value === 'string') {
      return "'" + value.replace(/\\/g, '\\\\').replace(/'/g, "\\'").replace(/\n/g, '\\n').replace(/\r/g, '\\r') +
        "'";
    }
    if (typeof value === 'number' || typeof value === 'boolean' || value === null || value === undefined) {
      return String(value);
    }
    if (typeof value !== 'object' || level >= 4) return null;
    var parts = [];
    var text;
    if (_isArrayValue(value)) {
      for (var i = 0; i < value.length; i++) {
        text = _scriptLiteral(value[i], level + 1);
        if (text === null) return null;
        parts.push(text);
      }
      return '[' + parts.join(', ') + ']';
    }
    if (Object.getPrototypeOf(value) !== Object.prototype) return null;
    for (var key in value) {
      if (!hasOwn(value, key)) continue;
      text = _scriptLiteral(value[key], level + 1);
      if (text === null) return null;
      parts.push((_IDENTIFIER_KEY.test(key) ? key : _scriptLiteral(key)) + ': ' + text);
    }
    return '{' + parts.join(', ') + '}';
  }
