#!/usr/bin/env python3
"""The largest input of each kind that `init`, `metric-init`, `theme-color sync`
and `parameter sync` write.

Run by `json_memory_bench.sh <build-dir> limits [kind...]`, which sets up the
stand-in and its client (answers streamed from files with `cat`, so each peak
is the tool's own). For each kind of answer the count is bisected between a
count the command writes and one it refuses, down to 1% of the count; each
run is a whole command. Recorded for the largest count written and the
smallest refused: the answer's size, the command's peak (the kernel's, of the
command and every child it waited for: the measuring build included), the
command's own peak and its measuring build's (read from /proc every few
milliseconds while they run, so a rise in their last milliseconds may be
missed; also the most they held at once, the command's resident memory and
its children's added up), and, for the largest written, the peaks of a real `preview` and
`pack` of the written project with a card on the last field of each dataset
(for `metric-init`, a metric chart on the metric's last dimension; for
`theme-color sync`, a card in the last theme colour; for `parameter sync`, a
card whose calculated field uses the last parameter). Those
are held to the 512 MB bound: a written project whose build passes it is a
fault of the command's measure, and the run fails.

    usage: admit_limits.py <tarnvue> <work-dir> [kind[:written:refused]...]
"""
import json
import os
import shutil
import subprocess
import sys
import time

from tree_peak import vm_status

BOUND_BYTES = 512 * 1000 * 1000
MiB = 1 << 20
PAGE_ID = "p00000000000000000000009"


def card_id(n):
    return "c%023d" % n


# ---- answers ---------------------------------------------------------------

ASTRAL = "\U00020000\U00020001\U0001F600\U0001D49C"  # four characters of four bytes each
LONG = "门店名称" * 25  # 300 bytes


def column_item(shape, i):
    if shape == "four":
        return '{"fdId":"fd_%08d","name":"name_%08d","fdType":"STRING","alias":"al_%08d"}' % (i, i, i), "name_%08d" % i
    if shape == "three":
        return '{"fdId":"f%d","name":"n%d","fdType":"STRING"}' % (i, i), "n%d" % i
    if shape == "two":
        return '{"fdId":"f%d","name":"n%d"}' % (i, i), "n%d" % i
    if shape == "fifteen":
        return ('{"fdId":"fd_%08d","name":"字段名称%08d","alias":"区域销售额字段别名%08d","fdType":"STRING",'
                '"metaType":"DIMENSION","dsId":"ds_sales_detail_2026","seq":%d,"aggregated":false,"virtual":false,'
                '"formula":"SUM([销售额]) / COUNT([订单号])","calcType":"NONE","format":"#,##0.00","visible":true,'
                '"description":"门店所在的区域名称，按月汇总的销售额与客流量","tableName":"t_sales_detail_by_month"}'
                % (i, i, i, i)), "字段名称%08d" % i
    if shape == "long":
        return '{"fdId":"fd_%08d","name":"%s_%08d","fdType":"STRING"}' % (i, LONG, i), "%s_%08d" % (LONG, i)
    if shape == "astral":
        return '{"fdId":"f%d","name":"%s%d","fdType":"STRING"}' % (i, ASTRAL, i), "%s%d" % (ASTRAL, i)
    raise ValueError(shape)


def write_dataset(path, ds_id, shape, count):
    """A dataset answer of `count` columns; returns the last column's name."""
    last = ""
    with open(path, "w", encoding="utf-8") as f:
        f.write('{"result":"ok","response":{"dsId":"%s","name":"%s","displayType":"MYSQL","columns":[' % (ds_id, ds_id))
        for start in range(0, count, 10000):
            items = []
            for i in range(start, min(count, start + 10000)):
                text, last = column_item(shape, i)
                items.append(text)
            f.write(("," if start else "") + ",".join(items))
        f.write("]}}")
    return last


def write_theme_colors(path, count):
    """The theme colour list of `count` palettes of twelve colours; returns
    the last palette's tcId."""
    with open(path, "w", encoding="utf-8") as f:
        f.write('{"result":"ok","response":[')
        for start in range(0, count, 10000):
            f.write(("," if start else "") + ",".join(
                '{"domId":"dom1","tcId":"tc_%08d","name":"配色%08d","tcType":"CUSTOM","colors":[%s],'
                '"isDefault":false,"display":true,"sequentialPaletteEnabled":false}'
                % (i, i, ",".join('"#%06X"' % ((i * 12 + k) % 0xFFFFFF) for k in range(12)))
                for i in range(start, min(count, start + 10000))))
        f.write("]}")
    # Sorted by name, as the command writes them: the last is the last named.
    return "tc_%08d" % (count - 1)


PARAM_OPTIONS = ["选项%04d" % k for k in range(292)]  # joined by commas: 2,043 characters
# Records of about 300 constants each: 100 of them stay well within the
# 65,536 constants one function of the interpreter compiles.
PARAMS_IN_ONE_FUNCTION = 100


def param_id(i):
    return "dp%022d" % i


def param_record(i):
    return {"dpId": param_id(i), "name": "param_%08d" % i, "valueType": "STRING", "defaultValue": PARAM_OPTIONS[0],
            "description": "参数说明%08d" % i, "optionValue": PARAM_OPTIONS, "customize": False, "multiple": False}


def write_parameters(project, answers, count):
    """A project whose dynamic-parameters.js holds `count` - 1 parameters of
    options of 2,043 characters each (written as the command writes them),
    and the answer of the query of one parameter more; returns the dpId to
    sync."""
    os.makedirs(project, exist_ok=True)
    def js(v):
        return json.dumps(v, ensure_ascii=False, separators=(",", ":")).replace("<", "\\u003c").replace(
            ">", "\\u003e").replace("&", "\\u0026")
    head = "// Auto-generated by tarnvue parameter sync\n// DO NOT EDIT - rerun tarnvue parameter sync to refresh\n\n"
    with open(os.path.join(project, "dynamic-parameters.js"), "w", encoding="utf-8") as f:
        if count - 1 > PARAMS_IN_ONE_FUNCTION:
            # Past what one function compiles, records split over functions
            # of their own, as the command splits them.
            f.write(head + "defineGlobalParameters([].concat(")
            for start in range(0, count - 1, PARAMS_IN_ONE_FUNCTION):
                piece = [js(param_record(i)) for i in range(start, min(count - 1, start + PARAMS_IN_ONE_FUNCTION))]
                f.write("%s(function () { return [%s]; }())" % (", " if start else "", ",".join(piece)))
            f.write("));\n")
        else:
            f.write(head + "defineGlobalParameters([\n")
            for i in range(count - 1):
                p = param_record(i)
                f.write("    {\n        dpId: %s,\n        name: %s,\n        valueType: %s,\n        defaultValue: %s,\n"
                        "        description: %s,\n        optionValue: %s,\n        customize: false,\n"
                        "        multiple: false\n    }%s\n" % (js(p["dpId"]), js(p["name"]), js(p["valueType"]),
                                                             js(p["defaultValue"]), js(p["description"]),
                                                             js(p["optionValue"]), "," if i + 2 < count else ""))
            f.write("]);\n")
    last = count - 1
    with open(os.path.join(answers, "query?dpId=%s.json" % param_id(last)), "w", encoding="utf-8") as f:
        json.dump({"result": "ok", "response": [param_record(last)]}, f, ensure_ascii=False)
    return param_id(last)


def write_metric(path, metric, shape, count):
    """A metric answer of `count` applicable dimensions, as the JSON string
    the batch carries; returns the last dimension's name."""
    if shape == "short":
        item, name = '{"fdId":"d%d","name":"m%d"}', "m%d"
    else:
        item, name = '{"fdId":"dim_%08d","name":"' + LONG + '_%08d","fdType":"STRING"}', LONG + "_%08d"
    parts = ['{"result":"ok","response":{"id":"%s","name":"%s","applicableDims":[' % (metric, metric)]
    parts.append(",".join(item % (i, i) for i in range(count)))
    parts.append("]}}")
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps("".join(parts), ensure_ascii=False))
    return name % (count - 1)


# Each kind: the command, how its answers are made, and a count it is
# expected to write and one it is expected to refuse (checked, and widened
# when wrong).
KINDS = {
    "four": dict(cmd="init", shape="four", copies=1, datasets=1, lo=100000, hi=400000,
                 what="columns of four members"),
    "three": dict(cmd="init", shape="three", copies=1, datasets=1, lo=100000, hi=320000,
                  what="columns of three short members"),
    "two": dict(cmd="init", shape="two", copies=1, datasets=1, lo=100000, hi=340000,
                what="columns of two members"),
    "fifteen": dict(cmd="init", shape="fifteen", copies=1, datasets=1, lo=80000, hi=200000,
                    what="columns of fifteen members"),
    "long": dict(cmd="init", shape="long", copies=1, datasets=1, lo=60000, hi=140000,
                 what="columns of 300-byte names"),
    "astral": dict(cmd="init", shape="astral", copies=1, datasets=1, lo=100000, hi=300000,
                   what="columns of astral names (four 4-byte characters)"),
    "five": dict(cmd="init", shape="three", copies=5, datasets=1, lo=20000, hi=120000,
                 what="columns of three members, one dataset named five times"),
    "several": dict(cmd="init", shape="three", copies=1, datasets=4, lo=20000, hi=150000,
                    what="columns of three members in each of four datasets"),
    "metric": dict(cmd="metric-init", shape="short", lo=200000, hi=1200000,
                   what="applicableDims of short dimensions"),
    "metric-long": dict(cmd="metric-init", shape="long", lo=30000, hi=400000,
                        what="applicableDims with 300-byte names"),
    "metric-many": dict(cmd="metric-init", shape="short", dims=1000, lo=400, hi=1000,
                        what="metrics of 1,000 short applicableDims each"),
    "theme": dict(cmd="theme-color sync", lo=50000, hi=200000, what="theme colours of twelve colours each"),
    "params": dict(cmd="parameter sync", lo=2000, hi=20000,
                   what="global parameters of options of 2,043 characters, one synced into a snapshot of the rest"),
}


# ---- runs ------------------------------------------------------------------

def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def is_build(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv = f.read().split(b"\0")
    except OSError:
        return False
    return len(argv) > 1 and argv[1] in (b"pack", b"preview")


def run(argv, env):
    """Runs a command; returns (exit, kernel peak, own peak, build peak,
    the most the command and its children held at once, seconds, first
    error line)."""
    err_path = os.path.join(WORK, "err")
    start = time.monotonic()
    with open(err_path, "wb") as err:
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=err, stdin=subprocess.DEVNULL, env=env)
    own = build = together = 0
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid == proc.pid:
            break
        hwm, held = vm_status(proc.pid)
        own = max(own, hwm)
        for child in children(proc.pid):
            hwm, rss = vm_status(child)
            held += rss
            if is_build(child):
                build = max(build, hwm)
        together = max(together, held)
        time.sleep(0.003)
    proc.returncode = os.waitstatus_to_exitcode(status)
    seconds = time.monotonic() - start
    first = ""
    with open(err_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("Error: "):
                first = line.rstrip("\n")
                break
    return proc.returncode, usage.ru_maxrss * 1024, own, build, together, seconds, first


def attempt(name, kind, count):
    """One whole command on answers of `count`; returns its record and, when
    written, the project's folder."""
    answers = os.path.join(WORK, "answers")
    shutil.rmtree(answers, ignore_errors=True)
    os.makedirs(answers)
    project = os.path.join(WORK, "project")
    shutil.rmtree(project, ignore_errors=True)
    env = dict(os.environ)
    lasts = []
    if kind["cmd"] == "init":
        ids = ["ds%d" % k for k in range(kind["datasets"])]
        size = 0
        for ds in ids:
            lasts.append((ds, write_dataset(os.path.join(answers, ds + ".json"), ds, kind["shape"], count)))
            size += os.path.getsize(os.path.join(answers, ds + ".json"))
        env["BIG_DIR"] = answers
        argv = [BIN, "init"] + ids * kind["copies"] + ["-d", project]
        target = "schema.js"
    elif kind["cmd"] == "theme-color sync":
        answer = os.path.join(answers, "list.json")
        lasts.append((write_theme_colors(answer, count), ""))
        size = os.path.getsize(answer)
        env["BIG_DIR"] = answers
        argv = [BIN, "theme-color", "sync", "-d", project]
        target = "theme-colors.js"
    elif kind["cmd"] == "parameter sync":
        synced = write_parameters(project, answers, count)
        lasts.append((synced, ""))
        size = os.path.getsize(os.path.join(project, "dynamic-parameters.js"))
        env["BIG_DIR"] = answers
        argv = [BIN, "parameter", "sync", synced, "-d", project]
        target = "dynamic-parameters.js"
        before = os.path.getmtime(os.path.join(project, target))
    else:
        # `count` dimensions of one metric, or `count` metrics of `dims` each.
        ids = ["mBig"] if "dims" not in kind else ["m%d" % k for k in range(count)]
        size = 0
        for metric in ids:
            body = os.path.join(answers, metric + ".body")
            last = write_metric(body, metric, kind["shape"], kind.get("dims", count))
            size += len(json.loads(open(body, encoding="utf-8").read()).encode())
        lasts.append((ids[-1], last))
        env["BIG_DIR"] = answers
        argv = [BIN, "metric-init"] + ids + ["-d", project]
        target = "metrics.js"
    rc, peak, own, build, together, seconds, first = run(argv, env)
    written = rc == 0 and os.path.isfile(os.path.join(project, target))
    if kind["cmd"] == "parameter sync":
        written = rc == 0 and os.path.getmtime(os.path.join(project, target)) != before
    rec = dict(kind=name, count=count, answer=size, exit=rc, written=written, peak=peak, own=own, build=build,
               together=together, seconds=round(seconds, 1), error=first[:240])
    if written:
        rec["script"] = os.path.getsize(os.path.join(project, target))
        rec["lasts"] = lasts
    print("  %-12s %8d  %s  answer %6.1f MB  peak %4d MiB (own %4d, build %4d, together %4d)  %5.1f s  %s" % (
        name, count, "written" if written else "refused", size / 1e6, peak // MiB, own // MiB, build // MiB,
        together // MiB, seconds, first[:160]), flush=True)
    return rec, (project if written else None)


def real_build(kind, rec, project):
    """The peak of `preview` of a written project with a card on the last
    field of each dataset, or a metric chart on the metric's last dimension."""
    page = "registerPage(createPage('Last').setId('%s')" % PAGE_ID
    for n, (ident, last) in enumerate(rec["lasts"]):
        own = ("defineDataset('dsLast', [{fdId: 'f', name: 'f', fdType: 'STRING'}], {displayType: 'MYSQL'});\n"
               "registerCard(createCard(ChartType.BASIC_BAR, 'Last').setId('%s').bindDataset('dsLast')\n"
               "  .addMetric(%s)" % (card_id(n), "%s"))
        if kind["cmd"] == "init":
            card = ("registerCard(createCard(ChartType.BASIC_BAR, 'Last').setId('%s').bindDataset(%s)\n"
                    "  .addRow(f(%s)).addMetric(f(%s, {aggrType: AggrType.COUNT})).build());\n"
                    % (card_id(n), json.dumps(ident), json.dumps(last, ensure_ascii=False),
                       json.dumps(last, ensure_ascii=False)))
        elif kind["cmd"] == "theme-color sync":
            card = own % "f('f', {aggrType: AggrType.COUNT})" + ".setThemeColor(%s).build());\n" % json.dumps(ident)
        elif kind["cmd"] == "parameter sync":
            card = own % ("calcField('Last', 'COUNT(' + param(%s).expression() + ')')" % json.dumps(ident)) + \
                ".build());\n"
        else:
            card = ("registerMetricChart(createMetricChart(ChartType.BASIC_BAR, 'Last').setId('%s')\n"
                    "  .addRow(metricDim(%s, %s)).addMetric(metric(%s)).build());\n"
                    % (card_id(n), json.dumps(ident), json.dumps(last, ensure_ascii=False), json.dumps(ident)))
        with open(os.path.join(project, "card_last_%d.js" % n), "w", encoding="utf-8") as f:
            f.write(card)
        page += ".addFullWidthCard(%d)" % n
    with open(os.path.join(project, "page.js"), "w", encoding="utf-8") as f:
        f.write(page + ".build());\n")
    for cmd, argv in (("preview", [BIN, "preview", project]),
                      ("pack", [BIN, "pack", project, "-o", os.path.join(WORK, "package.zip")])):
        rc, peak, _, _, _, seconds, first = run(argv, dict(os.environ))
        rec[cmd + "_exit"], rec[cmd + "_peak"], rec[cmd + "_error"] = rc, peak, first[:240]
        print("  %-12s %8d  %s of the written project: exit %d  peak %4d MiB  %5.1f s  %s" % (
            rec["kind"], rec["count"], cmd, rc, peak // MiB, seconds, first[:160]), flush=True)
    try:
        os.remove(os.path.join(WORK, "package.zip"))
    except OSError:
        pass


def search(name):
    kind = KINDS[name]
    print("%s: %s (%s)" % (name, kind["what"], kind["cmd"]), flush=True)
    runs = []
    lo, hi = kind["lo"], kind["hi"]
    rec, project = attempt(name, kind, lo)
    runs.append(rec)
    # A bracket found wrong is moved by its own width (a count near the edge
    # may be written once and refused the next time).
    while not rec["written"]:
        if lo == 1:
            sys.exit("admit_limits: %s: even one is refused: %s" % (name, rec.get("error", "")[:400]))
        hi, lo = lo, max(1, lo - (hi - lo), lo // 2)
        rec, project = attempt(name, kind, lo)
        runs.append(rec)
    best, best_project = rec, os.path.join(WORK, "best")
    shutil.rmtree(best_project, ignore_errors=True)
    shutil.move(project, best_project)
    rec, _ = attempt(name, kind, hi)
    runs.append(rec)
    while rec["written"]:
        best = rec
        shutil.rmtree(best_project, ignore_errors=True)
        shutil.move(os.path.join(WORK, "project"), best_project)
        lo, hi = hi, hi + (hi - lo)
        rec, _ = attempt(name, kind, hi)
        runs.append(rec)
    refused = rec
    # Down to 1% of the count, on counts of four significant digits.
    unit = max(1, 10 ** (len(str(lo)) - 4))
    step = max(unit, lo // 100)
    while hi - lo > step:
        mid = (lo + hi) // 2 // unit * unit
        if mid <= lo or mid >= hi:
            break
        rec, project = attempt(name, kind, mid)
        runs.append(rec)
        if rec["written"]:
            lo, best = mid, rec
            shutil.rmtree(best_project, ignore_errors=True)
            shutil.move(project, best_project)
        else:
            hi, refused = mid, rec
        step = max(unit, lo // 100)
    # The edge again: a count near it may be written once and refused
    # another time, as the measured peak varies from run to run.
    again_lo, _ = attempt(name, kind, lo)
    again_hi, _ = attempt(name, kind, hi)
    runs += [again_lo, again_hi]
    real_build(kind, best, best_project)
    shutil.rmtree(best_project, ignore_errors=True)
    return dict(kind=name, what=kind["what"], command=kind["cmd"], largest_written=best, smallest_refused=refused,
                again_written=again_lo, again_refused=again_hi, runs=runs)


def main():
    global BIN, WORK
    BIN, WORK = sys.argv[1], sys.argv[2]
    names = []
    for arg in sys.argv[3:] or list(KINDS):
        name, *bracket = arg.split(":")
        if name not in KINDS or len(bracket) not in (0, 2):
            sys.exit("admit_limits: unknown kind %s (kinds: %s, each as kind or kind:written:refused)"
                     % (arg, ", ".join(KINDS)))
        if bracket:
            KINDS[name]["lo"], KINDS[name]["hi"] = int(bracket[0]), int(bracket[1])
        names.append(name)
    status = 0
    results = []
    for name in names:
        result = search(name)
        results.append(result)
        best = result["largest_written"]
        if any(best.get(cmd + "_exit") != 0 or best[cmd + "_peak"] >= BOUND_BYTES for cmd in ("preview", "pack")) \
                or best["peak"] >= BOUND_BYTES:
            print("  %s: the largest written input's command or build is not within 512 MB" % name, flush=True)
            status = 1
    out = os.environ.get("LIMITS_OUT")
    if out:
        with open(out, "w", encoding="utf-8") as f:
            json.dump(results, f, ensure_ascii=False, indent=1)
    print("kind | largest written: count, answer, command's peak (own, build, together), preview, pack"
          " | smallest refused")
    def again(rec):
        return "%s at %d" % ("written" if rec["written"] else "refused", rec["count"])

    for r in results:
        b, s = r["largest_written"], r["smallest_refused"]
        print("%s | %d, %.1f MB, %d MiB (%d, %d, %d), %d MiB, %d MiB | %d, %.1f MB, %d MiB | again: %s, %s" % (
            r["kind"], b["count"], b["answer"] / 1e6, b["peak"] // MiB, b["own"] // MiB, b["build"] // MiB,
            b["together"] // MiB, b["preview_peak"] // MiB, b["pack_peak"] // MiB, s["count"], s["answer"] / 1e6,
            s["peak"] // MiB, again(r["again_written"]), again(r["again_refused"])))
    sys.exit(status)


if __name__ == "__main__":
    main()
