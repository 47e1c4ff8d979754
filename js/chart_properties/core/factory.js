// The factory card_builder.js calls once with its runtime state; it runs
// every method family with one context and returns the three installers
// that copy the chart-property methods onto the card, attached-card and
// metric-chart builder prototypes.

  function createChartProperties(deps) {
    var ctx = _createChartPropertyContext(deps);
    var hasOwn = ctx.hasOwn;
    var shared = Object.create(null);
    var additions = {
      card: Object.create(null),
      attachedCard: Object.create(null),
      metricChart: Object.create(null)
    };
    var steps = Object.create(null);

    function listed(list, name) {
      for (var i = 0; i < list.length; i++) {
        if (list[i] === name) return true;
      }
      return false;
    }

    // The family API. A name outside the method lists is a fault of the
    // framework itself and ends the run.
    ctx.addShared = function (name, method) {
      if (!listed(_SHARED_METHOD_NAMES, name)) throw new Error('chart property method ' + name + ' is not a shared method');
      shared[name] = method;
    };
    ctx.addAddition = function (builder, name, method) {
      if (!hasOwn(_BUILDER_ADDITION_NAMES, builder) || !listed(_BUILDER_ADDITION_NAMES[builder], name)) {
        throw new Error('chart property method ' + name + ' is not an addition of the ' + builder + ' builder');
      }
      additions[builder][name] = method;
    };
    ctx.setBuildStep = function (name, step) {
      if (!listed(_BUILD_STEP_NAMES, name)) throw new Error('unknown chart property build step ' + name);
      steps[name] = step;
    };
    ctx.buildStep = function (name) {
      return hasOwn(steps, name) ? steps[name] : null;
    };

    for (var i = 0; i < _chartPropertyFamilies.length; i++) _chartPropertyFamilies[i](ctx);

    // A listed method that no family provides yet: it records its call like
    // the method will (so the support check at build already applies) and
    // reports that it is not available.
    function placeholder(name) {
      return function () {
        if (name === 'setGrandTotal') {
          if (ctx.isEmptyText(this._chartType)) ctx.recordChartPropertyCall(this, name);
        } else if (name !== 'setShapeColorType') {
          ctx.recordChartPropertyCall(this, name);
        }
        ctx.error(this, name + '() is not available yet in this build.');
        return this;
      };
    }

    function methodOrPlaceholder(impls, name) {
      if (hasOwn(impls, name)) return impls[name];
      return name.charAt(0) === '_' ? null : placeholder(name);
    }

    // installBuilderMethods: the shared methods, then the builder's own
    // additions; each copy replaces what the prototype held. The key lists
    // of the installed methods that take a config object go on the
    // prototype as _configKeys (method name to its accepted keys), beside
    // those the builder's own methods may have put there.
    function installBuilderMethods(proto, builder) {
      var i;
      var keyLists = ctx.methodKeyLists();
      var configKeys = ctx.isObject(proto._configKeys) ? proto._configKeys : {};
      function install(name, impl) {
        if (impl === null) return;
        proto[name] = impl;
        if (hasOwn(keyLists, name)) configKeys[name] = keyLists[name];
      }
      for (i = 0; i < _SHARED_METHOD_NAMES.length; i++) {
        install(_SHARED_METHOD_NAMES[i], methodOrPlaceholder(shared, _SHARED_METHOD_NAMES[i]));
      }
      var names = _BUILDER_ADDITION_NAMES[builder];
      for (i = 0; i < names.length; i++) {
        install(names[i], methodOrPlaceholder(additions[builder], names[i]));
      }
      proto._configKeys = configKeys;
    }

    return {
      installCardBuilder: function (proto) {
        installBuilderMethods(proto, 'card');
      },
      installAttachedCardBuilder: function (proto) {
        installBuilderMethods(proto, 'attachedCard');
      },
      installMetricChartBuilder: function (proto) {
        installBuilderMethods(proto, 'metricChart');
      }
    };
  }

  global.__tarnvueCreateChartProperties = createChartProperties;
