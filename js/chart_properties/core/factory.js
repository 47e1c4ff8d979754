// The factory card_builder.js calls once with its runtime state; it returns
// the three installers that copy the chart-property methods onto the card,
// attached-card and metric-chart builder prototypes.

  function createChartProperties(deps) {
    // The shared methods, in installation order, as [name, function] pairs;
    // each method family adds its entries from its own file.
    var sharedBuilderMethods = [];
    var cardBuilderAdditions = [];
    var attachedCardBuilderAdditions = [];
    var metricChartBuilderAdditions = [];

    // Copies the shared methods and then the builder's own additions onto
    // the prototype; each copy replaces what the prototype held.
    function installBuilderMethods(proto, additions) {
      var i;
      for (i = 0; i < sharedBuilderMethods.length; i++) proto[sharedBuilderMethods[i][0]] = sharedBuilderMethods[i][1];
      for (i = 0; i < additions.length; i++) proto[additions[i][0]] = additions[i][1];
    }

    return {
      installCardBuilder: function (proto) {
        installBuilderMethods(proto, cardBuilderAdditions);
      },
      installAttachedCardBuilder: function (proto) {
        installBuilderMethods(proto, attachedCardBuilderAdditions);
      },
      installMetricChartBuilder: function (proto) {
        installBuilderMethods(proto, metricChartBuilderAdditions);
      }
    };
  }

  global.__tarnvueCreateChartProperties = createChartProperties;
