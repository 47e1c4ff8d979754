// card_builder.js, opening part: the framework that gives project scripts
// their domain language. Everything between this file and 99_epilogue.js
// (joined in the order of FILES.txt) lives inside one strict function that
// is called once with the global object; only the names that 90_globals.js
// assigns to the global object are visible to scripts.
(function (global) {
  'use strict';
