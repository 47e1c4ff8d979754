#!/usr/bin/env python3
"""Writes a project of bar cards on one wide dataset into <dir>: schema.js
with one dataset of <columns> columns of four members (fdId, name, fdType,
alias), <cards> card scripts each building a bar card on two of its
columns (so each card's dataset info carries every column), and a page.js
placing every card, two per row. With "calculated" after the counts, each
card counts its column through a calculated field of its own, which its
dataset info lists after the dataset's columns.
  usage: bench/lib/wide_project.py <dir> <cards> <columns> [calculated]"""
import os
import sys


def main():
    proj, cards, columns = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    calculated = len(sys.argv) > 4 and sys.argv[4] == "calculated"
    os.makedirs(proj, exist_ok=True)
    with open(os.path.join(proj, "schema.js"), "w", encoding="utf-8") as f:
        f.write("defineDataset('ds_wide', [\n")
        f.write(",\n".join("  {fdId: 'fd_%08d', name: 'name_%08d', fdType: 'STRING', alias: 'al_%08d'}" % (i, i, i)
                           for i in range(columns)))
        f.write("\n], {displayType: 'MYSQL'});\n")
    for i in range(cards):
        counted = "name_%08d" % ((i + 1) % columns)
        metric = ("calcField('计数 %d', 'COUNT([%s])')" % (i, counted) if calculated
                  else "f('%s', {aggrType: AggrType.COUNT})" % counted)
        with open(os.path.join(proj, "card_%04d.js" % i), "w", encoding="utf-8") as f:
            f.write("registerCard(createCard(ChartType.BASIC_BAR, '宽表 %d')\n"
                    "  .setId('w%023d').bindDataset('ds_wide')\n"
                    "  .addRow(f('name_%08d'))\n"
                    "  .addMetric(%s)\n"
                    "  .build());\n" % (i, i, i % columns, metric))
    with open(os.path.join(proj, "page.js"), "w", encoding="utf-8") as f:
        f.write("var page = createPage('宽表总览').setId('p0000000000000000000wide');\n")
        f.write("for (var i = 0; i < %d; i += 2) {\n" % cards)
        f.write("  if (i + 1 < %d) page.addHalfWidthCards(i, i + 1); else page.addFullWidthCard(i);\n}\n" % cards)
        f.write("registerPage(page.build());\n")


if __name__ == "__main__":
    main()
