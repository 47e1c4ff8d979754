#!/usr/bin/env python3
"""Runs a command and prints the most memory its process tree held at once:
the resident memory of the command and every process under it, summed,
sampled every 5 ms from /proc, together with the command's own high-water
mark (VmHWM, which catches a peak between samples), its exit status and its
seconds. Prints one line: "peak <MiB> MiB (own <MiB> MiB) <s> s exit <n>". The
other measures of bench/ take its readers of /proc (vm_status, tree).
  usage: bench/tree_peak.py <command> [args...]"""
import os
import subprocess
import sys
import time

MiB = 1 << 20


def vm_status(pid):
    """The high-water mark and the present resident memory of a process,
    in bytes (0 and 0 once it has gone)."""
    hwm = rss = 0
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    hwm = int(line.split()[1]) * 1024
                elif line.startswith("VmRSS:"):
                    rss = int(line.split()[1]) * 1024
    except OSError:
        pass
    return hwm, rss


def tree(pid):
    """The process and all its descendants."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            with open("/proc/%d/task/%d/children" % (p, p)) as f:
                todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return out


def main():
    start = time.monotonic()
    proc = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    together = own = 0
    while True:
        pid, st, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid == proc.pid:
            break
        held = 0
        for p in tree(proc.pid):
            hwm, rss = vm_status(p)
            held += rss
            if p == proc.pid:
                own = max(own, hwm)
        together = max(together, held, own)
        time.sleep(0.005)
    own = max(own, usage.ru_maxrss * 1024)
    together = max(together, own)
    print("peak %d MiB (own %d MiB) %.1f s exit %d" % (together // MiB, own // MiB, time.monotonic() - start,
                                                      os.waitstatus_to_exitcode(st)), flush=True)


if __name__ == "__main__":
    main()
