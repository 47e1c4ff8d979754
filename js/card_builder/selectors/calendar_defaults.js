// Calendar default values of selectors: date tokens (a day, month, quarter,
// ISO week or year) and their periods, the checks that build() runs on a
// CALENDAR selector's fixed default, and the date helpers they rest on.
// Periods are whole days counted from 1970-01-01 in the proleptic Gregorian
// calendar, computed from the digits alone, so the machine's time zone
// never matters.

  var _DAY_MS = 86400000;

  var _dateDefaultValueHelp = "Use strings such as '2026-01-15', '2026-01', '2026-Q1', or '2026'. " +
    'For range filters use .setDefaultDateRange(start, end) or .setDefaultValue([start, end]).';

  function _isLeapYear(year) {
    return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  }

  // Days from 1970-01-01 to the given day (month 1 to 12).
  function _daysFromCivil(year, month, day) {
    var y = month <= 2 ? year - 1 : year;
    var era = Math.floor(y / 400);
    var yoe = y - era * 400;
    var mp = (month + 9) % 12;
    var doy = Math.floor((153 * mp + 2) / 5) + day - 1;
    var doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
    return era * 146097 + doe - 719468;
  }

  // Monday 0 to Sunday 6 (1970-01-01 was a Thursday).
  function _weekdayOfDays(days) {
    return ((days + 3) % 7 + 7) % 7;
  }

  function _daysInMonth(year, month) {
    if (month === 2) return _isLeapYear(year) ? 29 : 28;
    return month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31;
  }

  function _isoWeeksInYear(year) {
    var jan1 = _weekdayOfDays(_daysFromCivil(year, 1, 1));
    return jan1 === 3 || (jan1 === 2 && _isLeapYear(year)) ? 53 : 52;
  }

  // The period of days [first, last] as time values with its granularity.
  function _datePeriod(firstDay, lastDay, granularity) {
    return { start: firstDay * _DAY_MS, end: lastDay * _DAY_MS, granularity: granularity };
  }

  var _DATE_TOKEN_FORMS = [
    {
      pattern: /^([0-9]{4})$/,
      period: function (m) {
        var year = Number(m[1]);
        return _datePeriod(_daysFromCivil(year, 1, 1), _daysFromCivil(year, 12, 31), 'YEAR');
      }
    },
    {
      pattern: /^([0-9]{4})-Q([1-4])$/,
      period: function (m) {
        var year = Number(m[1]);
        var first = (Number(m[2]) - 1) * 3 + 1;
        return _datePeriod(_daysFromCivil(year, first, 1),
          _daysFromCivil(year, first + 2, _daysInMonth(year, first + 2)), 'QUARTER');
      }
    },
    {
      pattern: /^([0-9]{4})-([0-9]{2})$/,
      period: function (m) {
        var year = Number(m[1]);
        var month = Number(m[2]);
        if (month < 1 || month > 12) return null;
        return _datePeriod(_daysFromCivil(year, month, 1), _daysFromCivil(year, month, _daysInMonth(year, month)),
          'MONTH');
      }
    },
    {
      pattern: /^([0-9]{4})-W([0-9]{2})$/,
      period: function (m) {
        var year = Number(m[1]);
        var week = Number(m[2]);
        if (week < 1 || week > _isoWeeksInYear(year)) return null;
        var jan4 = _daysFromCivil(year, 1, 4);
        var start = jan4 - _weekdayOfDays(jan4) + 7 * (week - 1);
        return _datePeriod(start, start + 6, 'WEEK');
      }
    },
    {
      pattern: /^([0-9]{4})-([0-9]{2})-([0-9]{2})$/,
      period: function (m) {
        var year = Number(m[1]);
        var month = Number(m[2]);
        var day = Number(m[3]);
        if (month < 1 || month > 12 || day < 1 || day > _daysInMonth(year, month)) return null;
        var days = _daysFromCivil(year, month, day);
        return _datePeriod(days, days, 'DAY');
      }
    }
  ];

  // The period a date token names, or null for anything that is no token.
  function _dateDefaultPeriod(value) {
    if (typeof value !== 'string') return null;
    for (var i = 0; i < _DATE_TOKEN_FORMS.length; i++) {
      var m = _DATE_TOKEN_FORMS[i].pattern.exec(value);
      if (m !== null) return _DATE_TOKEN_FORMS[i].period(m);
    }
    return null;
  }

  function _isValidDateDefaultToken(value) {
    return _dateDefaultPeriod(value) !== null;
  }

  // [] for an absent value, the array itself, else a one-entry list.
  function _asDefaultValueArray(values) {
    if (values === undefined || values === null) return [];
    return _isArrayValue(values) ? values : [values];
  }

  // The number of default values a filter type takes; -1 for "at least one".
  function _expectedCalendarDefaultValueCount(filterType) {
    if (filterType === 'BT') return 2;
    if (filterType === 'IS_NULL' || filterType === 'NOT_NULL') return 0;
    if (filterType === 'IN' || filterType === 'NI') return -1;
    return 1;
  }

  function _validateCalendarDefaultValueCount(values, filterType, prefix) {
    var expected = _expectedCalendarDefaultValueCount(filterType);
    if (expected < 0) {
      if (values.length === 0) {
        _errors.push(prefix + 'CALENDAR default with ' + filterType + ' filter requires at least 1 value. ' +
          _dateDefaultValueHelp);
      }
      return;
    }
    if (values.length !== expected) {
      _errors.push(prefix + 'CALENDAR default with ' + filterType + ' filter requires exactly ' + expected + ' value' +
        (expected === 1 ? '' : 's') + ', got ' + values.length + '. ' + _dateDefaultValueHelp);
    }
  }

  // Reports the values that are no token, then the tokens whose granularity
  // differs from the first token's; returns that granularity ('' without a
  // token).
  function _calendarDefaultValueGranularity(values, prefix) {
    var i;
    for (i = 0; i < values.length; i++) {
      if (!_isValidDateDefaultToken(values[i])) {
        _errors.push(prefix + "Invalid CALENDAR default value '" + String(values[i]) + "'. " + _dateDefaultValueHelp);
      }
    }
    var first = '';
    for (i = 0; i < values.length; i++) {
      var period = _dateDefaultPeriod(values[i]);
      if (period === null) continue;
      if (first === '') {
        first = period.granularity;
      } else if (period.granularity !== first) {
        _errors.push(prefix + 'CALENDAR default values must use the same granularity, got ' + first + ' and ' +
          period.granularity + '. Use .setGranularity() and matching default values.');
      }
    }
    return first;
  }

  // How each calendar granularity is spoken of and written.
  var _CALENDAR_GRANULARITY_WORDS = {
    YEAR: ['a year', 'years'], QUARTER: ['a quarter', 'quarters'], MONTH: ['a month', 'months'],
    WEEK: ['an ISO week', 'weeks'], DAY: ['a day', 'days']
  };

  function _twoDigits(n) {
    return (n < 10 ? '0' : '') + n;
  }

  // The civil date {year, month, day} of a count of days from 1970-01-01.
  function _civilFromDays(days) {
    var z = days + 719468;
    var era = Math.floor(z / 146097);
    var doe = z - era * 146097;
    var yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
    var doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
    var mp = Math.floor((5 * doy + 2) / 153);
    var month = mp < 10 ? mp + 3 : mp - 9;
    return { year: yoe + era * 400 + (month <= 2 ? 1 : 0), month: month, day: doy - Math.floor((153 * mp + 2) / 5) + 1 };
  }

  // The token of `granularity` for the period holding the given day.
  function _dateTokenAt(days, granularity) {
    var date = _civilFromDays(days);
    if (granularity === 'YEAR') return String(date.year);
    if (granularity === 'QUARTER') return date.year + '-Q' + (Math.floor((date.month - 1) / 3) + 1);
    if (granularity === 'MONTH') return date.year + '-' + _twoDigits(date.month);
    if (granularity === 'WEEK') {
      var thursday = days - _weekdayOfDays(days) + 3;
      var isoYear = _civilFromDays(thursday).year;
      return isoYear + '-W' + _twoDigits(Math.floor((thursday - _daysFromCivil(isoYear, 1, 1)) / 7) + 1);
    }
    return date.year + '-' + _twoDigits(date.month) + '-' + _twoDigits(date.day);
  }

  // " The default is written as a day ('2026-01-01') and the selector counts
  // months: write it as a month, e.g. '2026-01'." for default values of
  // `granularity` on a selector whose granularity options lack it; the
  // examples start where the first value's period starts.
  function _calendarDefaultFormHint(values, granularity, options) {
    var firstValue = null;
    var first = null;
    for (var i = 0; i < values.length && first === null; i++) {
      first = _dateDefaultPeriod(values[i]);
      firstValue = values[i];
    }
    if (first === null) return '';
    var counts = [];
    var forms = [];
    for (var o = 0; o < options.length; o++) {
      var words = typeof options[o] === 'string' && hasOwn(_CALENDAR_GRANULARITY_WORDS, options[o]) ?
        _CALENDAR_GRANULARITY_WORDS[options[o]] : null;
      if (words === null || counts.indexOf(words[1]) >= 0) continue;
      counts.push(words[1]);
      forms.push('as ' + words[0] + ", e.g. '" + _dateTokenAt(first.start / _DAY_MS, options[o]) + "'");
    }
    if (counts.length === 0) return '';
    return ' The default is written as ' + _CALENDAR_GRANULARITY_WORDS[granularity][0] + " ('" + firstValue +
      "') and the selector counts " + _orList(counts) + ': write it ' + _orList(forms) + '.';
  }

  // The checks of a CALENDAR selector's fixed default (values: an array;
  // filterType: the effective filter type). May set the builder's default
  // granularity when the script did not set it.
  function _validateCalendarDefault(builder, values, filterType, prefix) {
    _validateCalendarDefaultValueCount(values, filterType, prefix);
    var granularity = _calendarDefaultValueGranularity(values, prefix);
    if (granularity !== '') {
      var bound = builder._field;
      var options = builder._granularityOptions;
      if (_isPlainObjectValue(bound) && bound.fdType === 'SUB_DATE' && !_isEmptyValue(bound.granularity) &&
          bound.granularity !== granularity) {
        _errors.push(prefix + 'CALENDAR default value granularity ' + granularity +
          ' does not match bound SUB_DATE field granularity ' + bound.granularity + '.');
      } else if (_isArrayValue(options) && options.length > 0 && options.indexOf(granularity) < 0) {
        _errors.push(prefix + 'CALENDAR default value granularity ' + granularity +
          ' must be included in setGranularityOptions().' + _calendarDefaultFormHint(values, granularity, options));
      } else if (builder._defaultGranularityExplicit) {
        if (builder._defaultGranularity !== granularity) {
          _errors.push(prefix + 'CALENDAR default value granularity ' + granularity +
            ' does not match default granularity ' + _text(builder._defaultGranularity) + '.');
        }
      } else {
        builder._defaultGranularity = granularity;
      }
    }
    if (filterType === 'BT' && values.length === 2) {
      var from = _dateDefaultPeriod(values[0]);
      var to = _dateDefaultPeriod(values[1]);
      if (from !== null && to !== null && from.start > to.end) {
        _errors.push(prefix + "CALENDAR default range start '" + values[0] + "' must be before or equal to end '" +
          values[1] + "'.");
      }
    }
  }

  // The granularities of Granularity in table order but NONE, taken at load.
  var _DATE_PART_GRANULARITIES = (function () {
    var list = [];
    for (var key in Granularity) {
      if (hasOwn(Granularity, key) && Granularity[key] !== 'NONE') list.push(Granularity[key]);
    }
    return list;
  })();

  function _isDateLikeFieldType(fdType) {
    return fdType === 'DATE' || fdType === 'TIMESTAMP' || fdType === 'SUB_DATE';
  }

  // The column of a registered dataset with this fdId, or the description of
  // a date part (<date column fdId>_<granularity in lower case>), or null.
  function _findSchemaFieldByFdID(dsId, fdId) {
    var ds = (typeof dsId === 'string' || typeof dsId === 'number') ? getDataset(dsId) : null;
    if (ds === null || _isEmptyValue(fdId) || !_isArrayValue(ds.columns)) return null;
    for (var i = 0; i < ds.columns.length; i++) {
      var column = ds.columns[i];
      if (!_isObjectValue(column)) continue;
      if (column.fdId === fdId) return column;
      if (column.fdType !== 'DATE' && column.fdType !== 'TIMESTAMP') continue;
      for (var g = 0; g < _DATE_PART_GRANULARITIES.length; g++) {
        var granularity = _DATE_PART_GRANULARITIES[g];
        if (_text(column.fdId) + '_' + granularity.toLowerCase() === fdId) {
          return {
            fdId: fdId, name: getGranularityLabel(granularity), fdType: 'SUB_DATE', granularity: granularity,
            parentFdName: column.name
          };
        }
      }
    }
    return null;
  }
