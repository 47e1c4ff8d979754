// Builders whose families are not part of this build yet. Each published
// name exists: calling it records "[<name>] not available yet in this
// build" and returns an inert value whose methods are chainable no-ops, so
// a script runs to its end and the run reports every problem. Inert values
// are never registered. As each builder family lands, its file replaces
// the matching entries here; every family has landed, so none is listed
// now, and the machinery waits for the next one.

  var _INERT_MARK = '__tarnvueUnavailable';

  // The host removes Proxy from the global object before the frameworks
  // load and hands the constructor over under a private name for the inert
  // values; project scripts never see it.
  var _Proxy = typeof global.__tarnvueProxy === 'function' ? global.__tarnvueProxy : null;

  function _isInert(value) {
    return _isObjectValue(value) && value[_INERT_MARK] === true;
  }

  // Every method of an inert value returns the value itself (build()
  // included). Without Proxy support only build() exists.
  function _inertValue() {
    var target = {};
    Object.defineProperty(target, _INERT_MARK, { value: true });
    if (_Proxy === null) {
      target.build = function () { return target; };
      return target;
    }
    var proxy = new _Proxy(target, {
      // Symbol keys, the mark and the methods every object has (conversion
      // to a primitive and the like) keep their ordinary meaning.
      get: function (t, key) {
        return typeof key !== 'string' || hasOwn(t, key) || hasOwn(Object.prototype, key) ? t[key] : chain;
      }
    });
    function chain() {
      return proxy;
    }
    return proxy;
  }

  function _notAvailable(name) {
    return function () {
      _errors.push('[' + name + '] not available yet in this build');
      return _inertValue();
    };
  }


