#!/usr/bin/env python3
"""The peaks of whole commands at the bound of a batch's answers, on both roads.

A batch may hold 128 MiB of answers together, whether its client answers in
one "fetch --batch" child or, without the batch mode, one child per request.
For each road this runs, at the bound and one byte past it:

- `metric-init` of three metrics whose answers are blanks after a small
  definition (what the batch itself holds);
- `metric-init` of three metrics of short `applicableDims` (the batch, then
  a tree of each answer beside the answers);
- `checkout` of a page of four cards whose meta holds a quarter of the
  bound of ordinary columns each (the batch of the cards, then what checkout
  makes of them).

The answers come from files: the batch's through a client that writes each
request's answer from the file named by the last segment of its path, the
single requests' through cat; everything else is asked of the stand-in.
Recorded for each run: its exit, the first line of its error, the most the
process tree held at once (the sum of the resident memory of the command and
every child it runs, read from /proc every few milliseconds, and never less
than the command's own high-water mark) and the command's own high-water
mark. Held to: every peak under 512 MB.

    usage: batch_bounds.py <tarnvue> <work-dir>
"""
import json
import os
import shutil
import subprocess
import sys
import time

from tree_peak import tree

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BOUND_BYTES = 512 * 1000 * 1000
MiB = 1 << 20
HELD = 128 * MiB

CLIENT = r'''#!/usr/bin/env python3
import json, os, subprocess, sys
STAND_IN = os.environ["STAND_IN"]
ANSWERS = os.environ["ANSWERS"]
args = sys.argv[1:]
if "--batch" in args:
    if os.environ.get("NO_BATCH"):
        sys.stderr.write("Error: unknown flag: --batch\nUsage:\n  tarnctl fetch [flags]\n")
        sys.exit(1)
    out = sys.stdout.buffer
    for line in sys.stdin.read().splitlines():
        if not line.strip():
            continue
        req = json.loads(line)
        name = os.path.join(ANSWERS, req["path"].split("?")[0].rsplit("/", 1)[-1] + ".body")
        if os.path.exists(name):
            out.write(b'{"id":"%s","ok":true,"body":' % req["id"].encode())
            out.flush()
            subprocess.run(["cat", name], stdout=out)
            out.write(b"}\n")
        else:
            out.flush()
            subprocess.run([STAND_IN] + args, input=(line + "\n").encode(), stdout=out)
        out.flush()
    sys.exit(0)
if args[:2] == ["fetch", "GET"]:
    name = os.path.join(ANSWERS, args[2].split("?")[0].rsplit("/", 1)[-1] + ".json")
    if os.path.exists(name):
        os.execv("/bin/cat", ["cat", name])
os.execv(STAND_IN, [STAND_IN] + args)
'''


def status(pid, field):
    """A field of /proc/<pid>/status in bytes (0 once the process is gone)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def run(argv, env):
    """Exit, the most the process tree held at once (the sum of its
    processes' resident memory, sampled), the command's own high-water mark
    and the first line of its error."""
    err_path = env["WORK"] + "/err"
    with open(err_path, "wb") as err:
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=err, stdin=subprocess.DEVNULL, env=env)
        summed = own = 0
        while True:
            pid, code, _ = os.wait4(proc.pid, os.WNOHANG)
            if pid == proc.pid:
                break
            own = max(own, status(proc.pid, "VmHWM"))
            summed = max(summed, sum(status(p, "VmRSS") for p in tree(proc.pid)))
            time.sleep(0.002)
    text = open(err_path, encoding="utf-8", errors="replace").read()
    first = next((l for l in text.splitlines() if l.startswith("Error")), text.splitlines()[-1] if text else "")
    return os.waitstatus_to_exitcode(code), max(summed, own), own, first


def write_answer(answers, name, text, batch):
    """The answer as a single request's file (ending in a line feed) and as
    the body of a batch response (a JSON string)."""
    with open(os.path.join(answers, name + ".json"), "w", encoding="utf-8") as f:
        f.write(text + "\n")
    with open(os.path.join(answers, name + ".body"), "w", encoding="utf-8") as f:
        f.write(json.dumps(text, ensure_ascii=False))


def padded(head, size):
    return head + " " * (size - len(head.encode()))


def metric(mid, size, dims):
    if not dims:
        return padded('{"result":"ok","response":{"id":"%s","name":"M"}}' % mid, size)
    items, i, used = [], 0, 80
    while used < size - 64:
        item = '{"fdId":"d%d","name":"m%d"}' % (i, i)
        items.append(item)
        used += len(item) + 1
        i += 1
    return padded('{"result":"ok","response":{"id":"%s","name":"M","applicableDims":[%s]}}' % (mid, ",".join(items)),
                  size)


def main():
    tarnvue, work = sys.argv[1], os.path.abspath(sys.argv[2])
    os.makedirs(work, exist_ok=True)
    state = os.path.join(work, "state")
    shutil.rmtree(state, ignore_errors=True)
    shutil.copytree(os.path.join(ROOT, "examples", "fake-server"), state)
    answers = os.path.join(work, "answers")
    os.makedirs(answers, exist_ok=True)
    client = os.path.join(work, "tarnctl")
    with open(client, "w") as f:
        f.write(CLIENT)
    os.chmod(client, 0o755)
    base = dict(os.environ, TARNCTL_PATH=client, TARNCTL_FAKE_STATE=state, ANSWERS=answers, WORK=work,
                STAND_IN=os.path.join(ROOT, "tests", "fake-tarnctl", "tarnctl"), TARNCTL_USAGE_STATS="0",
                TARNCTL_CONFIG_DIR=os.path.join(work, "config"), HOME=work)

    # The page of four cards, each a copy of the example's card under its own
    # ID, whose meta gets `size` bytes of ordinary columns.
    page = json.load(open(os.path.join(state, "data", "checkout", "pages", "pSalesOverview0000000001.json"),
                          encoding="utf-8"))
    card_text = open(os.path.join(state, "data", "checkout", "cards", "cRegionSales000000000001.json"),
                     encoding="utf-8").read().strip()
    card_ids = ["cBatchBound00000000000%02d" % k for k in range(1, 5)]
    page["response"]["pgId"] = "pBatchBound0000000000001"
    page["response"]["cards"] = [dict(page["response"]["cards"][0], cdId=c) for c in card_ids]
    page_text = json.dumps(page, ensure_ascii=False)

    def cards(extra):
        write_answer(answers, "pBatchBound0000000000001", page_text, False)
        for k, cid in enumerate(card_ids):
            size = HELD // 4 + (extra if k == 3 else 0)
            text = card_text.replace("cRegionSales000000000001", cid)
            at = text.index('"chartMain":{') + len('"chartMain":{')
            head, tail = text[:at] + '"padding":[', "]," + text[at:]
            col = ('{"fdId":"fd_%08d","name":"字段名称%08d","fdType":"STRING","metaType":"DIMENSION",'
                   '"description":"门店所在的区域名称"}')
            parts, used, i = [], len(head.encode()) + len(tail.encode()), 0
            while True:
                item = col % (i, i)
                n = len(item.encode()) + 1
                if used + n > size - 8:
                    break
                parts.append(item)
                used += n
                i += 1
            text = head + ",".join(parts) + tail
            text = text[:-1] + " " * (size - len(text.encode())) + text[-1:]
            write_answer(answers, cid, text, True)

    def metrics(extra, dims):
        sizes = [HELD // 3, HELD // 3, HELD - 2 * (HELD // 3) + extra]
        for k in range(1, 4):
            write_answer(answers, "m%d" % k, metric("m%d" % k, sizes[k - 1], dims), True)

    def clear():
        for name in os.listdir(answers):
            os.remove(os.path.join(answers, name))

    cases = [
        ("metric-init, three blank-padded answers", lambda extra: metrics(extra, False),
         ["metric-init", "m1", "m2", "m3", "-d", os.path.join(work, "proj"), "--force"]),
        ("metric-init, three metrics of short applicableDims", lambda extra: metrics(extra, True),
         ["metric-init", "m1", "m2", "m3", "-d", os.path.join(work, "proj"), "--force"]),
        ("checkout, four cards of 32 MiB of columns in their meta", cards,
         ["checkout", "pBatchBound0000000000001", "-d", os.path.join(work, "proj")]),
    ]
    status = 0
    for label, write, args in cases:
        for extra in (0, 1):
            clear()
            write(extra)
            for road, env in (("batch child", base), ("one child per request", dict(base, NO_BATCH="1"))):
                shutil.rmtree(os.path.join(work, "proj"), ignore_errors=True)
                code, summed, own, first = run([tarnvue] + args, env)
                print("%-56s %-8s %-22s exit %d  tree %4d MiB  own %4d MiB  %s" % (
                    label, "at" if extra == 0 else "+1 byte", road, code, summed // MiB, own // MiB, first[:150]),
                    flush=True)
                if summed >= BOUND_BYTES:
                    print("  over 512 MB", file=sys.stderr)
                    status = 1
    clear()
    return status


if __name__ == "__main__":
    sys.exit(main())
