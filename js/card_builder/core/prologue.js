// card_builder.js, opening part: the framework that gives project scripts
// their domain language. Everything between this file and core/epilogue.js
// (joined in FILES.txt order) lives inside one strict function called once
// with the global object; only what core/globals.js publishes is visible.
(function (global) {
  'use strict';
