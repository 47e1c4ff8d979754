// card_builder.js, closing part: calls the framework function with the
// global object (the top-level `this` of a non-strict program).
})(this);
