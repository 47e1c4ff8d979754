#!/usr/bin/env python3
"""Writes a project of cards on one wide dataset into <dir>: schema.js with
one dataset of <columns> columns of four members (fdId, name, fdType,
alias), <cards> card scripts and a page.js placing every card, two per row.
The kind (after the counts) says what each card script registers:
  plain       a bar card on two of the columns (so each card's dataset info
              carries every column); the default
  calculated  the same bar card counting its column through a calculated
              field of its own, which its dataset info lists after the
              dataset's columns
  custom      a custom chart with one data view (a chart card) on the dataset
  dupont      a DuPont chart whose root and child are chart cards on it
  drill       a bar card with a drill path of one bar card on it
  report      a complex report with one data view on it and a workbook
  attached    an existing card edited, read from a base that stores the
              dataset's every column in its dataset info (as checkout
              writes it)
  images      an image card showing a local picture of its own of 4 MiB
              (links to one file, so that the disk holds it once)
  content     a custom chart whose HTML, CSS and script come from files
              every chart loads, the script of 347 KB (each chart's meta
              carries it)
  usage: bench/lib/wide_project.py <dir> <cards> <columns> [kind]"""
import json
import os
import random
import sys


def card(chart_type, name, card_id, column, columns, row=True):
    text = "createCard(ChartType.%s, '%s').setId('%s').bindDataset('ds_wide')" % (chart_type, name, card_id)
    if row:
        text += ".addRow(f('name_%08d'))" % (column % columns)
    return text + ".addMetric(f('name_%08d', {aggrType: AggrType.COUNT}))" % ((column + 1) % columns)


def script(kind, i, columns, proj):
    if kind in ("plain", "calculated"):
        counted = "name_%08d" % ((i + 1) % columns)
        metric = ("calcField('计数 %d', 'COUNT([%s])')" % (i, counted) if kind == "calculated"
                  else "f('%s', {aggrType: AggrType.COUNT})" % counted)
        return ("registerCard(createCard(ChartType.BASIC_BAR, '宽表 %d')\n"
                "  .setId('w%023d').bindDataset('ds_wide')\n"
                "  .addRow(f('name_%08d'))\n"
                "  .addMetric(%s)\n"
                "  .build());\n" % (i, i, i % columns, metric))
    if kind == "custom":
        return ("registerCustomChart(createCustomChart('自定义 %d').setId('u%023d')\n  .addDataView(%s)\n"
                "  .setContent('<div></div>', '', 'render();').build());\n"
                % (i, i, card("DATA_GRID", "数据 %d" % i, "v%023d" % i, i, columns)))
    if kind == "dupont":
        return ("registerDuPontChart(createDuPontChart('杜邦 %d').setId('d%023d')\n  .setRoot(%s)\n"
                "  .addChild('r%023d', %s).build());\n"
                % (i, i, card("KPI_CARD", "根 %d" % i, "r%023d" % i, i, columns, False), i,
                   card("KPI_CARD", "子 %d" % i, "k%023d" % i, i + 1, columns, False)))
    if kind == "drill":
        return ("registerCard(%s.build());\nregisterDrillPath(%d, [%s.build()]);\n"
                % (card("BASIC_BAR", "宽表 %d" % i, "w%023d" % i, i, columns), i,
                   card("BASIC_BAR", "下钻 %d" % i, "x%023d" % i, i + 1, columns)))
    if kind == "report":
        return ("registerComplexReportPro(createComplexReportPro('报表 %d').setId('q%023d')\n  .addDataView('v', %s)\n"
                "  .setWorkbook(createReportWorkbook().addSheet('S', function (sheet) {\n"
                "    sheet.bindDimension('A2', reportField('v', 'al_%08d')); })).build());\n"
                % (i, i, card("DATA_GRID", "数据 %d" % i, "y%023d" % i, i, columns), i % columns))
    if kind == "attached":
        card_id = "a%023d" % i
        base = ".tarnvue/base/cards/%s.json" % card_id
        stored = {"cdId": card_id, "name": "已有 %d" % i, "cdType": 0, "chartType": 4, "dsId": "ds_wide",
                  "meta": json.dumps({"chartMain": {}}), "dsInfo": stored_ds_info(columns)}
        os.makedirs(os.path.join(proj, ".tarnvue/base/cards"), exist_ok=True)
        with open(os.path.join(proj, base), "w", encoding="utf-8") as f:
            json.dump(stored, f, ensure_ascii=False)
        return "registerCard(attachCard('%s', '%s').build());\n" % (card_id, base)
    if kind == "images":
        picture = os.path.join(proj, "picture.png")
        if not os.path.exists(picture):
            random.seed(2026)
            head = b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0\x90\x91h6"
            with open(picture, "wb") as f:
                f.write(head + random.randbytes((4 << 20) - len(head)))
        os.makedirs(os.path.join(proj, "images"), exist_ok=True)
        os.link(picture, os.path.join(proj, "images/p%04d.png" % i))
        return ("registerImageCard(createImageCard('图片 %d').setId('i%023d').setLocalImage('images/p%04d.png').build());\n"
                % (i, i, i))
    if kind == "content":
        charts = os.path.join(proj, "charts")
        if not os.path.exists(charts):
            os.makedirs(charts)
            random.seed(2026)
            with open(os.path.join(charts, "lib.js"), "w", encoding="utf-8") as f:
                f.write("".join("var v%d = %d;\n" % (k, random.randint(0, 10 ** 9)) for k in range(15000)))
            with open(os.path.join(charts, "lib.html"), "w", encoding="utf-8") as f:
                f.write('<div id="c"></div>')
            with open(os.path.join(charts, "lib.css"), "w", encoding="utf-8") as f:
                f.write("#c {height: 100%;}")
        return ("registerCustomChart(createCustomChart('自定义 %d').setId('u%023d').loadContent('charts/lib').build());\n"
                % (i, i))
    raise SystemExit("unknown kind %r" % kind)


_stored = {}


def stored_ds_info(columns):
    if columns not in _stored:
        _stored[columns] = json.dumps({"columns": [
            {"fdId": "fd_%08d" % i, "name": "name_%08d" % i, "fdType": "STRING", "alias": "al_%08d" % i}
            for i in range(columns)]}, separators=(",", ":"))
    return _stored[columns]


def main():
    proj, cards, columns = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    kind = sys.argv[4] if len(sys.argv) > 4 else "plain"
    os.makedirs(proj, exist_ok=True)
    with open(os.path.join(proj, "schema.js"), "w", encoding="utf-8") as f:
        f.write("defineDataset('ds_wide', [\n")
        f.write(",\n".join("  {fdId: 'fd_%08d', name: 'name_%08d', fdType: 'STRING', alias: 'al_%08d'}" % (i, i, i)
                           for i in range(columns)))
        f.write("\n], {displayType: 'MYSQL'});\n")
    for i in range(cards):
        with open(os.path.join(proj, "card_%04d.js" % i), "w", encoding="utf-8") as f:
            f.write(script(kind, i, columns, proj))
    with open(os.path.join(proj, "page.js"), "w", encoding="utf-8") as f:
        f.write("var page = createPage('宽表总览').setId('p0000000000000000000wide');\n")
        f.write("for (var i = 0; i < %d; i += 2) {\n" % cards)
        f.write("  if (i + 1 < %d) page.addHalfWidthCards(i, i + 1); else page.addFullWidthCard(i);\n}\n" % cards)
        f.write("registerPage(page.build());\n")


if __name__ == "__main__":
    main()
