#!/usr/bin/env python3
"""Runs a command with TMPDIR set to a fresh folder and prints the most room
the command took there at once: every file under the folder (walked with
os.walk) and every file the command's process tree holds open there without
a name (an unlinked or nameless temporary file: /proc/<pid>/fd links
reading "<folder>/... (deleted)" or "<folder>/#<inode> (deleted)"), each
file counted once by its device and inode, at the blocks it takes
(st_blocks), sampled every 20 ms. Prints one line: "tmpdir <MiB> MiB <s> s
exit <n>". The folder is removed afterwards.
  usage: bench/tmpdir_peak.py <tmpdir-parent> <command> [args...]"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from tree_peak import tree

MiB = 1 << 20


def room(folder, pid):
    seen = {}
    for top, dirs, files in os.walk(folder):
        for name in files + dirs:
            try:
                st = os.lstat(os.path.join(top, name))
            except OSError:
                continue
            seen[(st.st_dev, st.st_ino)] = st.st_blocks * 512
    for p in tree(pid):
        fds = "/proc/%d/fd" % p
        try:
            names = os.listdir(fds)
        except OSError:
            continue
        for fd in names:
            try:
                target = os.readlink(os.path.join(fds, fd))
                if not target.startswith(folder + "/"):
                    continue
                st = os.stat(os.path.join(fds, fd))
            except OSError:
                continue
            seen[(st.st_dev, st.st_ino)] = st.st_blocks * 512
    return sum(seen.values())


def main():
    parent, cmd = sys.argv[1], sys.argv[2:]
    folder = os.path.realpath(tempfile.mkdtemp(prefix="tmpdir-peak-", dir=parent))
    env = dict(os.environ, TMPDIR=folder)
    start = time.time()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    peak = 0
    while proc.poll() is None:
        peak = max(peak, room(folder, proc.pid))
        time.sleep(0.02)
    err = proc.stderr.read().decode("utf-8", "replace")
    secs = time.time() - start
    shutil.rmtree(folder, ignore_errors=True)
    if proc.returncode != 0:
        sys.stderr.write(err[-2000:])
    print("tmpdir %.1f MiB %.1f s exit %d" % (peak / MiB, secs, proc.returncode))


if __name__ == "__main__":
    main()
