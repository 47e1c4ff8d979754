// The script reference, made inside the interpreter after both frameworks
// have loaded: what a project script can call, read from the frameworks
// themselves, laid out as docs/script-reference.md with the explaining lines
// of the document it is given.
//
// The host sets two globals first: __referenceSource__ (both frameworks'
// text, where the parameter lists are read) and __referenceDocument__ (the
// document as it stands, where the explaining lines are read). The completion
// value is {document, missing, extra, undescribed, uncalled, problems}: the
// document as it should stand, the names the frameworks have and the
// document lacks, those the document names and the frameworks lack, the
// names without an explaining line, the builder methods without a call,
// and what the reference could not read.
//
// A builder method's entry is its line, then, for a method that takes a
// config object, the line "  Keys: ..." of the keys it accepts (from the
// builder's _configKeys, written again each time), then the hand-written
// line "  Call: `...`": the method called as a script writes it, which the
// tests run through the tool, with what it needs besides in brackets after
// it when it needs more than its heading's builder ("  Call: `...` (on a
// checked-out PIE card)").
(function (global) {
  'use strict';

  var source = String(global.__referenceSource__);
  var oldDocument = String(global.__referenceDocument__);
  var problems = [];
  var UNDESCRIBED = '(not described yet)';

  // ---- parameter lists, read from the frameworks' text ----------------------------------

  // The parameters of the function whose text starts at `at` ("function
  // name(a, b) {"), or null when none starts there. A function that reads
  // its arguments by position (arguments[i], slice.call(arguments)) takes
  // more than its list says: its parameters are left to the document.
  // (One that only shows its arguments in a message takes its list.)
  var paramsCache = Object.create(null);
  function paramsAt(at) {
    if (!(at in paramsCache)) paramsCache[at] = readParamsAt(at);
    return paramsCache[at];
  }

  function readParamsAt(at) {
    var head = /^function\s*[\w$]*\s*\(([^)]*)\)\s*\{/.exec(source.slice(at, at + 400));
    if (head === null) return null;
    var open = at + head[0].length - 1;
    var end = closingBrace(open);
    if (/slice\.call\(arguments|arguments\[/.test(source.slice(open, end))) return null;
    var list = head[1].replace(/\s+/g, '');
    return list === '' ? [] : list.split(',');
  }

  // The position of the brace that closes the one at `open` (braces inside
  // texts count as well: the frameworks' texts hold them in pairs).
  var bracePattern = /[{}]/g;
  function closingBrace(open) {
    var depth = 0;
    var brace;
    bracePattern.lastIndex = open;
    while ((brace = bracePattern.exec(source)) !== null) {
      if (brace[0] === '{') depth++;
      else if (--depth === 0) return brace.index;
    }
    return source.length;
  }

  // Every `function name(` of the text, by name (the first one found).
  var declarations = Object.create(null);
  var declPattern = /(^|[^\w$.])function\s+([\w$]+)\s*\(/g;
  var m;
  while ((m = declPattern.exec(source)) !== null) {
    var name = m[2];
    if (!(name in declarations)) declarations[name] = m.index + m[1].length;
  }

  // The parameters of what an assignment's right side gives: a function
  // written there, a named function, or what a named factory returns (the
  // first `return function (` of its body).
  function paramsOfValue(value, at) {
    if (/^function\b/.test(value)) return paramsAt(at);
    var named = /^([\w$]+)\s*[;,]?\s*$/.exec(value);
    if (named !== null && named[1] in declarations) return paramsAt(declarations[named[1]]);
    var factory = /^([\w$]+)\s*\(/.exec(value);
    if (factory !== null && factory[1] in declarations) {
      var start = declarations[factory[1]];
      var ret = source.indexOf('return function', start);
      if (ret !== -1 && ret - start < 600) return paramsAt(ret + 'return '.length);
    }
    var alias = /^([\w$]+)\.([\w$]+)\s*;/.exec(value);
    if (alias !== null) return { alias: alias[1], name: alias[2] };
    return null;
  }

  // Methods assigned in the text: `holder.name = value`, by holder and name;
  // the holders of prototypes by their constructor (var _cardProto =
  // CardBuilder.prototype); and the chart-property methods handed to the
  // installers (ctx.addShared('name', fn)).
  var protoHolders = Object.create(null);
  var holderPattern = /var\s+([\w$]+)\s*=\s*([\w$]+)\.prototype\s*;/g;
  while ((m = holderPattern.exec(source)) !== null) protoHolders[m[2]] = m[1];
  var members = Object.create(null);
  // Each name's assignments, {holder, params}, in the order of the text.
  var anyHolder = Object.create(null);
  var memberPattern = /\n\s*([\w$]+)\.([\w$]+)\s*=\s*([^\n]*)/g;
  while ((m = memberPattern.exec(source)) !== null) {
    var at = m.index + m[0].length - m[3].length;
    var params = paramsOfValue(m[3], at);
    var key = m[1] + '.' + m[2];
    if (!(key in members)) members[key] = params;
    if (!(m[2] in anyHolder)) anyHolder[m[2]] = [];
    anyHolder[m[2]].push({ holder: m[1], params: params, at: m.index });
  }
  // Methods whose names a loop makes (holder[names.update] = function ...,
  // for updateRow, updateColumn, ...): by holder and the start of the name.
  var computed = Object.create(null);
  var computedPattern = /\n\s*([\w$]+)\[[\w$]+\.([\w$]+)\]\s*=\s*([^\n]*)/g;
  while ((m = computedPattern.exec(source)) !== null) {
    var start = m.index + m[0].length - m[3].length;
    var same = /^([\w$]+)\[[\w$]+\.([\w$]+)\]\s*;/.exec(m[3]);
    var got = same !== null ? { computed: same[1], start: same[2] } : paramsAt(start);
    if (!((m[1] + '.' + m[2]) in computed)) computed[m[1] + '.' + m[2]] = got;
  }
  function computedParams(holder, name) {
    var best = null;
    for (var key in computed) {
      var dot = key.indexOf('.');
      var start = key.slice(dot + 1);
      if (key.slice(0, dot) !== holder || name.indexOf(start) !== 0 || name === start) continue;
      if (best === null || start.length > best.length) best = start;
    }
    if (best === null) return null;
    var got = computed[holder + '.' + best];
    if (got !== null && got.computed !== undefined) got = computed[got.computed + '.' + got.start];
    return got === undefined ? null : got;
  }
  var installed = Object.create(null);
  var installPattern = /ctx\.add(?:Shared|Addition)\((?:'[\w$]+',\s*)?'([\w$]+)',\s*([^\n]*)/g;
  while ((m = installPattern.exec(source)) !== null) {
    var value = m[2].replace(/\);\s*$/, ';');
    if (!(m[1] in installed)) installed[m[1]] = paramsOfValue(value, m.index + m[0].length - m[2].length);
  }

  function resolved(params, depth) {
    if (params === null || params === undefined) return null;
    if (params.alias === undefined) return params;
    if (depth > 4) return null;
    var key = params.alias + '.' + params.name;
    return key in members ? resolved(members[key], depth + 1) : null;
  }

  // A method's parameters: a method written on its constructor's prototype
  // or by a function that installs methods on it, the chart-property
  // installers, one that a loop makes on the prototype, then one that any
  // installing function writes.
  function methodParams(ctorNames, name) {
    for (var i = 0; i < ctorNames.length; i++) {
      var holder = protoHolders[ctorNames[i]];
      if (holder !== undefined && (holder + '.' + name) in members) {
        var own = resolved(members[holder + '.' + name], 0);
        if (own !== null) return own;
      }
    }
    var written = installedOn(ctorNames, name);
    if (written !== null) return written;
    if (name in installed) return resolved(installed[name], 0);
    for (var j = 0; j < ctorNames.length; j++) {
      var maker = protoHolders[ctorNames[j]];
      var made = maker === undefined ? null : computedParams(maker, name);
      if (made !== null) return made;
    }
    return installerParams(name);
  }

  // The parameters of member `name` of the object written as `var table =
  // {...}` (name: function (a, b) {...}, or name: factory(...)).
  function literalMemberParams(table, name) {
    var open = source.indexOf('var ' + table + ' = {');
    if (open === -1) return null;
    open = source.indexOf('{', open);
    var end = closingBrace(open);
    var member = new RegExp('\\n\\s*' + name + '\\s*:\\s*([^\\n]*)').exec(source.slice(open, end));
    if (member === null) return null;
    return resolved(paramsOfValue(member[1], open + member.index + member[0].length - member[1].length), 0);
  }

  // The function whose first parameter is `holder` and whose text holds
  // position `at` (the installer of proto.addRow = ...), or null.
  function installerAt(holder, at) {
    var best = null;
    for (var name in declarations) {
      var start = declarations[name];
      if (start > at || (best !== null && start < declarations[best])) continue;
      var params = paramsAt(start);
      if (params !== null && params[0] === holder) best = name;
    }
    return best;
  }

  // A method that an installing function writes on the prototype of one of
  // `ctorNames` (_installLayoutMethods(_pageProto) and its proto.addRow).
  function installedOn(ctorNames, name) {
    var holders = name in anyHolder ? anyHolder[name] : [];
    for (var i = 0; i < holders.length; i++) {
      var installer = installerAt(holders[i].holder, holders[i].at);
      if (installer === null) continue;
      for (var c = 0; c < ctorNames.length; c++) {
        var proto = protoHolders[ctorNames[c]];
        if (proto !== undefined && new RegExp('\\b' + installer + '\\(' + proto + '\\b').test(source)) {
          return resolved(holders[i].params, 0);
        }
      }
    }
    return null;
  }

  // A method of that name assigned to something other than a known
  // prototype (proto.addRow = ... in a function that installs methods on
  // the prototypes it is given).
  function installerParams(name) {
    var holders = name in anyHolder ? anyHolder[name] : [];
    for (var i = 0; i < holders.length; i++) {
      var known = false;
      for (var ctor in protoHolders) {
        if (protoHolders[ctor] === holders[i].holder) known = true;
      }
      if (!known) return resolved(holders[i].params, 0);
    }
    return null;
  }

  function globalParams(name) {
    return name in declarations ? paramsAt(declarations[name]) : null;
  }

  // ---- what the frameworks publish ----------------------------------------------------

  var globalNames = Object.keys(global).filter(function (name) {
    return name.charAt(0) !== '_';
  });
  // Functions; objects of functions named like functions (comparative,
  // rank, ...); and the constant tables, named in upper camel case.
  var functions = [];
  var helpers = [];
  var tables = [];
  globalNames.forEach(function (name) {
    var value = global[name];
    if (typeof value === 'function') functions.push(name);
    else if (value !== null && typeof value === 'object') (/^[a-z]/.test(name) ? helpers : tables).push(name);
  });

  // Each object with methods that scripts get: how the reference heads it,
  // and how to make one. The heading's first code span up to "(" is its key.
  var made = {};
  function madeSheet() {
    if (made.sheet === undefined) {
      createReportWorkbook('base.xlsx').addSheet('s', function (sheet) {
        made.sheet = sheet;
      });
    }
    return made.sheet;
  }
  var builders = [
    ['`createCard(chartType, name)`: chart cards', function () { return createCard(ChartType.BASIC_BAR, 'r'); }],
    ['`createMetricChart(chartType, name)`: metric charts', function () {
      return createMetricChart(ChartType.PIVOT_TABLE, 'r');
    }],
    ['`attachCard(cardId, basePath)`: an existing card, edited', function () {
      return attachCard('c', '.tarnvue/base/c.json');
    }],
    ['`createTextCard(name)`: text cards', function () { return createTextCard('r'); }],
    ['`createImageCard(name)`: image cards', function () { return createImageCard('r'); }],
    ['`createCustomChart(name)`: custom charts', function () { return createCustomChart('r'); }],
    ['`createDuPontChart(name)`: DuPont analysis charts', function () { return createDuPontChart('r'); }],
    ['`createMetricGroup(title)`: metric groups', function () { return createMetricGroup('r'); }],
    ['`createMainViceGroup(title)`: main and vice metric groups', function () {
      return createMainViceGroup('r');
    }],
    ['`createSelector(name)`: selectors', function () { return createSelector('r'); }],
    ['`createComplexReportPro(name)`: complex reports', function () { return createComplexReportPro('r'); }],
    ['`createReportWorkbook(templatePath)`: report workbooks', function () {
      return createReportWorkbook('base.xlsx');
    }],
    ['`workbook.addSheet(name, function (sheet) {…})`: the sheet object', madeSheet],
    ['`sheet.beginBlock(anchorCell, field, options)`: repeated blocks', function () {
      return madeSheet().beginBlock('A1', reportField('v', 'x'));
    }],
    ['`createPage(name)`: pages', function () { return createPage('r'); }],
    ['`createTab(name)`: tabs', function () { return createTab('r'); }],
    ['`tab.addPanel(name, function (panel) {…})`: tab panels', function () {
      var panel;
      createTab('r').addPanel('p', function (p) {
        panel = p;
      });
      return panel;
    }],
    ['`createAreaTitle(name)`: area titles', function () { return createAreaTitle('r'); }],
    ['`createCardGroup(name)`: card groups', function () { return createCardGroup('r'); }],
    ['`createSelectorGroup(name)`: selector groups', function () { return createSelectorGroup('r'); }],
    ['`param(dpId)`: global parameter references', function () { return param('dp'); }]
  ];

  // Globals that make an object with methods are all headed above (the
  // legacy createComplexReport only throws; createTextCardWithData
  // registers what it makes).
  var NOT_BUILDERS = { createComplexReport: true, createTextCardWithData: true };
  functions.forEach(function (name) {
    if (!/^create|^attach/.test(name) || NOT_BUILDERS[name] === true) return;
    var headed = builders.some(function (b) {
      return b[0].indexOf('`' + name + '(') === 0;
    });
    if (!headed) problems.push('the global ' + name + '() makes something the reference does not head');
  });

  function ctorNamesOf(value) {
    var names = [];
    for (var proto = Object.getPrototypeOf(value); proto !== null && proto !== Object.prototype;
      proto = Object.getPrototypeOf(proto)) {
      if (typeof proto.constructor === 'function' && proto.constructor.name) names.push(proto.constructor.name);
    }
    return names;
  }

  // The public methods of an object: its own and those of its prototypes.
  function methodNames(value) {
    var names = [];
    for (var obj = value; obj !== null && obj !== Object.prototype; obj = Object.getPrototypeOf(obj)) {
      Object.keys(obj).forEach(function (name) {
        if (name.charAt(0) !== '_' && typeof obj[name] === 'function' && names.indexOf(name) === -1) names.push(name);
      });
    }
    return names.sort();
  }

  // ---- the document ---------------------------------------------------------------------

  // The explaining lines of the document as it stands: the paragraph under
  // each heading (by the heading's key) and the text of each entry (by its
  // heading's key and its name), with the arguments it shows.
  function keyOfHeading(title) {
    var code = /`([^`]*)`/.exec(title);
    var text = code !== null ? code[1] : title;
    var paren = text.indexOf('(');
    return paren === -1 ? text : text.slice(0, paren);
  }
  var oldHeadings = Object.create(null);
  var oldEntries = Object.create(null);
  var documentNames = [];
  var preamble = [];
  (function readDocument() {
    var lines = oldDocument.split('\n');
    var heading = null;
    var paragraph = null;
    var entry = null;
    var section = null;
    for (var i = 0; i < lines.length; i++) {
      var line = lines[i];
      var h = /^(##+) (.*)$/.exec(line);
      if (h !== null) {
        heading = keyOfHeading(h[2]);
        if (h[1] === '##') section = heading;
        else if (section === 'Constant tables') documentNames.push(heading);
        paragraph = [];
        oldHeadings[heading] = paragraph;
        entry = null;
        continue;
      }
      if (heading === null) {
        preamble.push(line);
        continue;
      }
      var e = /^- `([^`(]*)(\([^`]*\))?`: ?(.*)$/.exec(line);
      if (e !== null) {
        entry = { params: e[2] === undefined ? null : e[2], text: e[3], call: null };
        oldEntries[heading + '\u0000' + e[1]] = entry;
        documentNames.push(nameOf(section, heading, e[1]));
        paragraph = null;
        continue;
      }
      var row = /^\| `([^`]*)` \|/.exec(line);
      if (row !== null) {
        documentNames.push(nameOf(section, heading, row[1]));
        paragraph = null;
        continue;
      }
      if (entry !== null && /^  Keys: /.test(line)) continue;
      var call = /^  Call: (`[^`]*`(?: \(.*\))?)$/.exec(line);
      if (entry !== null && call !== null) {
        entry.call = call[1];
        continue;
      }
      if (entry !== null && /^  \S/.test(line)) {
        entry.text += ' ' + line.replace(/^\s+/, '');
        continue;
      }
      entry = null;
      if (paragraph !== null) {
        if (line === '') {
          if (paragraph.length > 0) paragraph = null;
        } else if (line.charAt(0) !== '|') {
          paragraph.push(line);
        }
      }
    }
  })();
  while (preamble.length > 0 && preamble[preamble.length - 1] === '') preamble.pop();

  // How the check names an entry: "createCard", "createCard(): addRow",
  // "rank.byColumn", "ChartType.PIE".
  function nameOf(section, heading, name) {
    if (section === 'Globals' || section === 'Constant tables' && heading === section) return name;
    if (section === 'Constant tables' || section === 'Calculation helpers') return heading + '.' + name;
    return heading + '(): ' + name;
  }

  var out = [];
  var generatedNames = [];
  var undescribed = [];
  var uncalled = [];

  function handParagraph(key, fallback) {
    var paragraph = oldHeadings[key];
    if (paragraph !== undefined && paragraph.length > 0) return paragraph;
    undescribed.push(key);
    return [fallback];
  }

  function heading(level, title) {
    if (out[out.length - 1] !== '') out.push('');
    out.push(level + ' ' + title);
    out.push('');
    var lines = handParagraph(keyOfHeading(title), UNDESCRIBED);
    for (var i = 0; i < lines.length; i++) out.push(lines[i]);
    out.push('');
  }

  // One entry: "- `name(a, b)`: text". Arguments the frameworks' text does
  // not give are kept from the document. A builder method (`builder` given:
  // the object it was read from) adds its accepted keys and its call.
  function entry(section, headingKey, name, params, builder) {
    var old = oldEntries[headingKey + '\u0000' + name];
    var shown;
    if (params !== null) shown = '(' + params.join(', ') + ')';
    else if (old !== undefined && old.params !== null && old.params !== '(…)') shown = old.params;
    else {
      shown = '(…)';
      problems.push('the parameters of ' + nameOf(section, headingKey, name) + ' are not in the frameworks\' text: ' +
        'write them in the document');
    }
    var text = old !== undefined ? old.text : '';
    if (text === '' || text === UNDESCRIBED) {
      undescribed.push(nameOf(section, headingKey, name));
      text = UNDESCRIBED;
    }
    generatedNames.push(nameOf(section, headingKey, name));
    out.push('- `' + name + shown + '`: ' + text);
    if (builder === undefined) return;
    var keys = builder._configKeys;
    if (keys !== null && typeof keys === 'object' && Array.isArray(keys[name])) {
      out.push('  Keys: ' + keys[name].map(function (key) {
        return '`' + key + '`';
      }).join(', '));
    }
    if (old !== undefined && old.call !== null) {
      out.push('  Call: ' + old.call);
    } else {
      uncalled.push(nameOf(section, headingKey, name));
    }
  }

  function valueText(value) {
    if (typeof value === 'function') return 'a function';
    if (typeof value === 'string') return '`' + JSON.stringify(value) + '`';
    if (typeof value === 'number' || typeof value === 'boolean') return '`' + String(value) + '`';
    if (Array.isArray(value) && value.every(function (zone) { return zone && typeof zone.zoneId === 'string'; })) {
      return value.map(function (zone) {
        return '`' + zone.zoneId + '`' + (zone.maxCount > 0 ? ' up to ' + zone.maxCount : '') +
          (zone.required ? ' (required)' : '');
      }).join(', ');
    }
    return 'an object';
  }

  var text = preamble.join('\n');
  out.push(text);

  heading('##', 'Globals');
  functions.forEach(function (name) {
    entry('Globals', 'Globals', name, globalParams(name));
  });

  heading('##', 'Builders');
  builders.forEach(function (b) {
    var value;
    try {
      value = b[1]();
    } catch (e) {
      problems.push('could not make ' + b[0] + ': ' + e);
      return;
    }
    if (value === null || typeof value !== 'object') {
      problems.push('could not make ' + b[0]);
      return;
    }
    heading('###', b[0]);
    var key = keyOfHeading(b[0]);
    var ctors = ctorNamesOf(value);
    methodNames(value).forEach(function (name) {
      entry('Builders', key, name, methodParams(ctors, name), value);
    });
  });

  heading('##', 'Calculation helpers');
  helpers.forEach(function (name) {
    heading('###', '`' + name + '`');
    Object.keys(global[name]).forEach(function (member) {
      entry('Calculation helpers', name, member, literalMemberParams(name, member));
    });
  });

  heading('##', 'Constant tables');
  tables.forEach(function (name) {
    generatedNames.push(name);
    heading('###', '`' + name + '`');
    out.push('| member | value |');
    out.push('|---|---|');
    var table = global[name];
    Object.keys(table).forEach(function (member) {
      generatedNames.push(name + '.' + member);
      var value = table[member];
      var shown = valueText(value);
      if (typeof value === 'function') {
        var params = literalMemberParams(name, member);
        shown = '`' + member + '(' + (params === null ? '...' : params.join(', ')) + ')`, a function';
      }
      out.push('| `' + member + '` | ' + shown + ' |');
    });
  });
  out.push('');

  function difference(a, b) {
    var seen = Object.create(null);
    b.forEach(function (n) {
      seen[n] = true;
    });
    var outList = [];
    a.forEach(function (n) {
      if (!(n in seen) && outList.indexOf(n) === -1) outList.push(n);
    });
    return outList;
  }

  return {
    document: out.join('\n'),
    missing: difference(generatedNames, documentNames),
    extra: difference(documentNames, generatedNames),
    undescribed: undescribed,
    uncalled: uncalled,
    problems: problems
  };
})(this);
