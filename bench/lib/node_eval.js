// Evaluates a project's scripts under node the way tarnvue's runtime does:
// the two frameworks (js/chart_properties, then js/card_builder, each joined
// in the order of its FILES.txt), then the project's scripts in tarnvue's
// order with __scriptDir__ set, then the getters whose values the runtime
// reads back, encoded as JSON. Prints the number of registered cards and
// pages, so a broken run is seen.
//   usage: node bench/lib/node_eval.js <js-dir> <project-dir>
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const [jsDir, projectDir] = process.argv.slice(2);

function framework(name) {
  const dir = path.join(jsDir, name);
  const files = fs.readFileSync(path.join(dir, 'FILES.txt'), 'utf8')
    .split('\n').map((l) => l.trim()).filter((l) => l && !l.startsWith('#'));
  return files.map((f) => fs.readFileSync(path.join(dir, f), 'utf8')).join('\n');
}

// schema.js, metrics.js, dynamic-parameters.js, theme-colors.js, card_*.js,
// selector_*.js, other *.js, page.js.
function projectScripts(dir) {
  const names = fs.readdirSync(dir).filter((n) => n.endsWith('.js')).sort();
  const fixed = ['schema.js', 'metrics.js', 'dynamic-parameters.js', 'theme-colors.js'];
  const order = fixed.filter((n) => names.includes(n));
  const rest = names.filter((n) => !fixed.includes(n) && n !== 'page.js');
  order.push(...rest.filter((n) => n.startsWith('card_')));
  order.push(...rest.filter((n) => n.startsWith('selector_')));
  order.push(...rest.filter((n) => !n.startsWith('card_') && !n.startsWith('selector_')));
  if (names.includes('page.js')) order.push('page.js');
  return order.map((n) => path.join(dir, n));
}

vm.runInThisContext(framework('chart_properties'), { filename: 'chart_properties.js' });
vm.runInThisContext(framework('card_builder'), { filename: 'card_builder.js' });
for (const file of projectScripts(projectDir)) {
  globalThis.__scriptDir__ = path.dirname(file);
  vm.runInThisContext(fs.readFileSync(file, 'utf8'), { filename: path.basename(file) });
}
let bytes = 0;
for (const getter of ['getErrors', 'getWarnings', 'getResults', 'getSchemas', 'getGlobalParameters']) {
  bytes += JSON.stringify(globalThis[getter]()).length;
}
const results = globalThis.getResults();
const count = (k) => (Array.isArray(results[k]) ? results[k].length : 0);
process.stdout.write(JSON.stringify({ cards: count('cards'), pages: count('pages'),
  errors: globalThis.getErrors().length, jsonBytes: bytes }) + '\n');
