#!/usr/bin/env python3
"""Holds the include lines under src/ to the floors of scripts/layers.txt.

Every file under src/ belongs to the home whose folder holds it. A quoted
include that names a header of another home is allowed only when that home
is on a lower floor, or on the same floor and listed after "uses". Prints
each offending line and exits 1; exits 0 when the tree keeps the rule.

usage: check-layers.py [ROOT]          check ROOT/src against ROOT/scripts/layers.txt
       check-layers.py --self-test     check that a made-up breach is caught
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.inc')


def read_map(path):
    homes = {}
    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            line = line.split('#', 1)[0].split()
            if not line:
                continue
            if not line[0].isdigit() or len(line) < 2:
                raise SystemExit(f'{path}:{n}: expected "<floor> <home> [uses...]"')
            homes[line[1]] = (int(line[0]), set(line[2:]))
    return homes


def home_of(rel, homes):
    """The home whose folder holds rel (a path below src/), longest match."""
    best = None
    for h in homes:
        if rel == h or rel.startswith(h + '/'):
            if best is None or len(h) > len(best):
                best = h
    return best


def check(root, map_path):
    homes = read_map(map_path)
    src = os.path.join(root, 'src')
    problems = []
    for dirpath, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, src).replace(os.sep, '/')
            own = home_of(rel, homes)
            if own is None:
                problems.append(f'src/{rel}: lies in no home of the floor map')
                continue
            floor, uses = homes[own]
            with open(path, encoding='utf-8', errors='replace') as f:
                for n, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = home_of(m.group(1), homes)
                    if target is None or target == own:
                        continue
                    tfloor = homes[target][0]
                    if tfloor < floor or (tfloor == floor and target in uses):
                        continue
                    where = 'a higher floor' if tfloor > floor else 'the same floor'
                    problems.append(f'src/{rel}:{n}: home {own} (floor {floor}) includes "{m.group(1)}" '
                                    f'of home {target}, on {where} ({tfloor})')
    return problems


def self_test():
    with tempfile.TemporaryDirectory(prefix='tarnvue-layers-') as root:
        os.makedirs(os.path.join(root, 'src', 'low'))
        os.makedirs(os.path.join(root, 'src', 'high'))
        os.makedirs(os.path.join(root, 'src', 'side'))
        map_path = os.path.join(root, 'layers.txt')
        with open(map_path, 'w') as f:
            f.write('1 low\n2 high\n2 side\n')
        files = {
            'src/low/a.h': '#include "high/b.h"\n',   # upward: refused
            'src/high/b.h': '#include "low/a.h"\n',   # downward: fine
            'src/side/c.h': '#include "high/b.h"\n',  # same floor, not allowed
            'src/stray.h': '',                        # in no home
        }
        for rel, text in files.items():
            with open(os.path.join(root, rel), 'w') as f:
                f.write(text)
        got = check(root, map_path)
        want = ['src/low/a.h:1', 'src/side/c.h:1', 'src/stray.h']
        ok = len(got) == len(want) and all(any(p.startswith(w) for p in got) for w in want)
        if not ok:
            print('self-test: expected breaches at', want, 'got:', *got, sep='\n  ')
            return 1
    return 0


def main(argv):
    if len(argv) > 1 and argv[1] == '--self-test':
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    problems = check(root, os.path.join(root, 'scripts', 'layers.txt'))
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} include(s) break the floor rule (see the README\'s Layout section)')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
