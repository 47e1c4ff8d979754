// The build-time check of a new card or metric chart
// (_validateChartPropertyTypes): every recorded method against the support
// table, then the build-time steps that the method families provide.

  _defineChartPropertyFamily(function (ctx) {
    function zoneHasFields(builder, zoneId) {
      var zones = builder._zones;
      var list = ctx.isObject(zones) && ctx.hasOwn(zones, zoneId) ? zones[zoneId] : null;
      return ctx.isList(list) && list.length > 0;
    }

    function runStep(builder, name, args) {
      var step = ctx.buildStep(name);
      if (step !== null) step.apply(builder, args || []);
    }

    function validateChartPropertyTypes() {
      var chartType = this._chartType;
      if (ctx.isEmptyText(chartType)) return;
      var calls = ctx.isList(this._chartPropertyCalls) ? this._chartPropertyCalls : [];
      var called = Object.create(null);
      for (var i = 0; i < calls.length; i++) {
        var name = calls[i];
        called[name] = true;
        if (ctx.hasSupportRule(name) && !ctx.supportsChartProperty(name, chartType)) {
          ctx.error(this, name + '() is not supported for ChartType.' + String(chartType) + '.');
        }
      }
      var props = ctx.isObject(this._props) ? this._props : {};
      if (called.setAxis === true) runStep(this, 'validateAxisConfig', ['setAxis', props.axes]);
      if (called.setAuxiliaryLine === true) {
        runStep(this, 'validateAxisConfig', ['setAuxiliaryLine', props.auxiliaryLine]);
      }
      if (called.setSplitSetting === true && !zoneHasFields(this, 'split')) {
        ctx.warn(this, 'setSplitSetting() has no effect without addSplit().');
      }
      runStep(this, 'normalizeSplitSettingForFixedAxis');
      runStep(this, 'normalizePieCenterTextForMetricCount');
      runStep(this, 'validateGrandTotalZones');
    }

    ctx.addAddition('card', '_validateChartPropertyTypes', validateChartPropertyTypes);
    ctx.addAddition('metricChart', '_validateChartPropertyTypes', validateChartPropertyTypes);
  });
