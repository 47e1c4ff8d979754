// chart_properties.js, closing part: calls the framework function with the
// global object.
})(this);
