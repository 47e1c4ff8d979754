// A Python script that describes a workbook (its one argument) as a
// spreadsheet program shows it, sheet by sheet, one fact a line: page
// margins and page setup (or none, when the program's own apply), print
// options and protection as they take effect, header and footer, sheet
// defaults, column widths and hidden columns, row heights and hidden rows,
// panes, merges, conditional formats with the colours they paint, and each
// cell with its value and resolved style. Two encodings of one thing
// describe alike (a border side without a colour and one in black, a
// template expression with and without the props a build always writes),
// so the descriptions of a template and of its rebuild differ only where
// the rebuild changed what a program shows.
#pragma once

namespace tv::e2e {

inline constexpr const char* kDescribeWorkbook = R"PY(
import sys, zipfile, re, posixpath
import xml.etree.ElementTree as ET
import openpyxl
from openpyxl.cell import Cell

M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
BLACK = 'FF000000'

def truth(v):
    return v is not None and v.strip() in ('1', 'true')

# The worksheet part of each sheet, by name.
def sheet_parts(path):
    z = zipfile.ZipFile(path)
    wb = ET.fromstring(z.read('xl/workbook.xml'))
    rels = ET.fromstring(z.read('xl/_rels/workbook.xml.rels'))
    target = {r.get('Id'): r.get('Target') for r in rels}
    out = []
    for s in wb.iter(M + 'sheet'):
        t = target[s.get(R + 'id')]
        name = t[1:] if t.startswith('/') else posixpath.normpath('xl/' + t)
        out.append((s.get('name'), ET.fromstring(z.read(name))))
    return out

# The print settings a program reads: every attribute at its value or the
# value it takes when left out (a page left to the printer's orientation is
# portrait; a page setup that names no paper is on Letter).
PAGE = {'paperSize': '1', 'scale': '100', 'firstPageNumber': '1', 'fitToWidth': '1', 'fitToHeight': '1',
        'pageOrder': 'downThenOver', 'orientation': 'portrait', 'usePrinterDefaults': '1',
        'blackAndWhite': '0', 'draft': '0', 'cellComments': 'none', 'useFirstPageNumber': '0',
        'errors': 'displayed', 'horizontalDpi': '600', 'verticalDpi': '600', 'copies': '1'}
PRINT = {'horizontalCentered': '0', 'verticalCentered': '0', 'headings': '0', 'gridLines': '0',
         'gridLinesSet': '1'}

def norm(v):
    v = v.strip()
    return {'true': '1', 'false': '0', 'default': 'portrait'}.get(v, v)

def settings(root):
    out = []
    m = root.find(M + 'pageMargins')
    out.append('margins ' + (' '.join('%s=%g' % (k, float(m.get(k))) for k in
                                      ('left', 'right', 'top', 'bottom', 'header', 'footer'))
                             if m is not None else 'none (the program\'s own)'))
    for tag, table in (('pageSetup', PAGE), ('printOptions', PRINT)):
        e = root.find(M + tag)
        if e is None and tag == 'pageSetup':
            # A sheet without one is printed on the program's own paper.
            out.append('pageSetup none (the program\'s own)')
            continue
        got = dict(table)
        for k, v in (e.attrib.items() if e is not None else []):
            if not k.startswith('{'):
                got[k] = norm(v)
        out.append(tag + ' ' + ' '.join('%s=%s' % kv for kv in sorted(got.items())))
    p = root.find(M + 'sheetProtection')
    out.append('protected %s' % (p is not None and truth(p.get('sheet'))))
    pr = root.find(M + 'sheetPr')
    fit = pr is not None and pr.find(M + 'pageSetUpPr') is not None and truth(pr.find(M + 'pageSetUpPr').get('fitToPage'))
    out.append('fitToPage %s' % fit)
    hf = root.find(M + 'headerFooter')
    out.append('headerFooter ' + ('' if hf is None else ' '.join(
        '%s=%r' % (c.tag[len(M):], c.text) for c in hf if c.text)))
    fmt = root.find(M + 'sheetFormatPr')
    width = None
    if fmt is not None and fmt.get('defaultColWidth'):
        width = float(fmt.get('defaultColWidth'))
    elif fmt is not None and fmt.get('baseColWidth') and float(fmt.get('baseColWidth')) != 8:
        # A base width of 8 is that of a sheet which gives none.
        b = float(fmt.get('baseColWidth'))
        width = int(((b * 7 + 5) / 7) * 256) / 256
    height = float(fmt.get('defaultRowHeight')) if fmt is not None and fmt.get('defaultRowHeight') else 15
    out.append('defaults width=%s height=%g' % (width, height))
    cols = {}
    for c in root.iter(M + 'col'):
        for n in range(int(c.get('min')), int(c.get('max')) + 1):
            w = c.get('width')
            custom = truth(c.get('customWidth')) or (w is not None and width is not None and abs(float(w) - width) >= 0.01)
            cols[n] = ('hidden' if truth(c.get('hidden')) else '', '%g' % float(w) if custom and not truth(c.get('hidden')) else '')
    out.append('cols ' + ' '.join('%d:%s' % (n, '/'.join(v)) for n, v in sorted(cols.items()) if any(v)))
    rows = []
    for r in root.iter(M + 'row'):
        h = r.get('ht') if truth(r.get('customHeight')) else None
        if h or truth(r.get('hidden')):
            rows.append('%s:%s%s' % (r.get('r'), h or '', '/hidden' if truth(r.get('hidden')) else ''))
    out.append('rows ' + ' '.join(rows))
    return out

# The colours of the workbook's theme by the index styles give them (the
# light colour of each pair first).
THEME = []

def read_theme(path):
    z = zipfile.ZipFile(path)
    if 'xl/theme/theme1.xml' not in z.namelist():
        return []
    A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
    scheme = ET.fromstring(z.read('xl/theme/theme1.xml')).find(A + 'themeElements/' + A + 'clrScheme')
    out = []
    for name in ('lt1', 'dk1', 'lt2', 'dk2', 'accent1', 'accent2', 'accent3', 'accent4', 'accent5', 'accent6',
                 'hlink', 'folHlink'):
        e = scheme.find(A + name)
        v = e.find(A + 'srgbClr') if e is not None else None
        s = e.find(A + 'sysClr') if e is not None else None
        out.append('FF' + (v.get('val') if v is not None else s.get('lastClr') if s is not None else '??').upper())
    return out

# A colour reference; `auto` for the automatic colour (and, where given,
# the system foreground colour of the palette). A theme colour without a
# tint is the theme's colour.
def color(c, auto=None):
    if c is None:
        return auto
    if c.type == 'rgb':
        return c.rgb
    if c.type == 'theme':
        if not c.tint and c.theme < len(THEME):
            return THEME[c.theme]
        return 'theme %s tint %g' % (c.theme, c.tint)
    if c.type == 'indexed':
        return auto if c.indexed == 64 and auto else 'indexed %s' % c.indexed
    return auto

# What a cell's style shows: a font colour from the theme's text colour is
# the automatic one, as a border side without a colour is drawn black.
def style(cell):
    f = cell.font
    # The theme's text colour is the automatic one.
    fc = None if f.color is not None and f.color.type == 'theme' and f.color.theme == 1 and not f.color.tint \
        else color(f.color)
    font = 'font %s %s %g %s %s %s %s' % (bool(f.b), bool(f.i), f.sz or 11, f.name or 'Calibri',
                                         f.u or '', bool(f.strike), fc)
    p = cell.fill
    if p.fill_type in (None, 'none'):
        fill = 'no fill'
    elif p.fill_type == 'solid':
        fg = p.fgColor
        unset = fg is None or (fg.type == 'rgb' and fg.rgb == '00000000')
        fill = 'solid %s' % ('automatic' if unset else color(fg, 'automatic'))
    else:
        fill = 'fill %s' % p.fill_type
    sides = []
    b = cell.border
    for n in ('left', 'right', 'top', 'bottom', 'diagonal'):
        s = getattr(b, n)
        if s is not None and s.style:
            sides.append('%s %s %s' % (n, s.style, color(s.color, BLACK)))
    if b.diagonalDown or b.diagonalUp:
        sides.append('diagonal %s %s' % (bool(b.diagonalDown), bool(b.diagonalUp)))
    a = cell.alignment
    align = 'align %s %s %s %s %s' % (a.horizontal, a.vertical, bool(a.wrap_text), int(a.indent or 0),
                                     int(a.text_rotation or 0))
    return '; '.join([font, fill, 'borders ' + ', '.join(sides), align, 'format ' + cell.number_format,
                      'locked %s hidden %s' % (cell.protection.locked, cell.protection.hidden)])

def cf(ws):
    out = []
    for rng in ws.conditional_formatting:
        for r in rng.rules:
            d = r.dxf
            fill = None
            if d is not None and d.fill is not None:
                # A conditional format's fill paints its background colour,
                # else its foreground colour, solid unless it names another
                # pattern.
                fl = d.fill
                paint = [c for c in (fl.bgColor, fl.fgColor) if c is not None and
                         not (c.type == 'rgb' and c.rgb == '00000000')]
                fill = '%s %s' % (fl.fill_type or 'solid', color(paint[0]) if paint else None)
            font = color(d.font.color) if d is not None and d.font is not None else None
            out.append('%s %s %s %s stop=%s fill=%s font=%s' % (rng.sqref, r.type, r.operator, r.formula,
                                                               bool(r.stopIfTrue), fill, font))
    return sorted(out)

# A template expression as the engine reads it: an aggregate by its full
# name, props in any order and case, no sort meaning S=None.
def expression(text):
    if not isinstance(text, str) or '{{' not in text:
        return text
    def one(m):
        inner = re.sub(r'^(\s*=)AVG\(', r'\1AVERAGE(', m.group(1))
        props = re.search(r'\(([^()]*=[^()]*)\)\s*$', inner)
        items = {}
        if props:
            for item in props.group(1).split(','):
                k, _, v = item.partition('=')
                items[k.strip().upper()] = v.strip().upper() if k.strip().upper() == 'C' else v.strip()
            inner = inner[:props.start()]
        items.setdefault('S', 'None')
        return '{{%s(%s)}}' % (inner, ','.join('%s=%s' % kv for kv in sorted(items.items())))
    return re.sub(r'\{\{(.*?)\}\}', one, text, flags=re.S)

# Every cell that holds a value or a style of its own, with the sheet's
# settings, merges, panes and conditional formats.
def describe(path):
    THEME[:] = read_theme(path)
    wb = openpyxl.load_workbook(path)
    lines = ['sheets ' + ', '.join(wb.sheetnames)]
    raw = dict(sheet_parts(path))
    for ws in wb.worksheets:
        lines.append('sheet ' + ws.title)
        lines += ['  ' + l for l in settings(raw[ws.title])]
        lines.append('  freeze %s' % ws.freeze_panes)
        lines.append('  merges ' + ' '.join(sorted(str(m) for m in ws.merged_cells.ranges)))
        lines += ['  cf ' + l for l in cf(ws)]
        plain = style(Cell(ws))
        for row in ws.iter_rows():
            for c in row:
                s = style(c)
                if c.value is None and s == plain:
                    continue
                link = c.hyperlink.target if c.hyperlink is not None else None
                lines.append('  %s %r %s link=%s' % (c.coordinate, expression(c.value), s if s != plain else '-', link))
        titles = ws.print_title_rows
        lines.append('  print titles %s' % (titles.replace('$', '') if titles else None))
    return '\n'.join(lines) + '\n'

sys.stdout.write(describe(sys.argv[1]))
)PY";

}  // namespace tv::e2e
