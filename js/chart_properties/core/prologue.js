// chart_properties.js, opening part: the chart-property methods of the card
// builders. Everything between this file and core/epilogue.js (joined in the
// order of FILES.txt) lives inside one strict function that is called once
// with the global object; its only global is the factory that
// card_builder.js calls.
(function (global) {
  'use strict';
