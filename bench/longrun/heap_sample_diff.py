#!/usr/bin/env python3
"""What the heap holds more of between two samples of libqj_heapsampler.so.

Usage: heap_sample_diff.py EARLY LATE [--top N]

EARLY and LATE are two sample-<pid>-<seconds>.txt files of one process; the
maps-<pid> file beside them places the addresses. Prints the call stacks
whose live sampled bytes grew the most (estimated bytes, sampled
allocations, and per hour over the time between the two), functions and
lines named by addr2line.
"""
import argparse
import bisect
import os
import re
import subprocess
import sys


def read_sample(path):
    stacks = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2:
                continue
            stacks[tuple(parts[2:])] = (int(parts[0]), int(parts[1]))
    return stacks


def read_maps(path):
    maps = []
    with open(path) as f:
        for line in f:
            m = re.match(r"([0-9a-f]+)-([0-9a-f]+) (\S+) ([0-9a-f]+) \S+ \S+\s+(\S.*)?$", line.rstrip("\n"))
            if not m or not m.group(5) or not m.group(5).startswith("/"):
                continue
            maps.append((int(m.group(1), 16), int(m.group(2), 16), int(m.group(4), 16), m.group(5)))
    maps.sort()
    bases = {}
    for start, _end, offset, name in maps:  # the load base: the lowest mapping of each file
        bases.setdefault(name, start - offset)
    return maps, bases


class Namer:
    def __init__(self, maps_path):
        self.maps, self.bases = read_maps(maps_path)
        self.starts = [m[0] for m in self.maps]
        self.cache = {}

    def place(self, address):
        i = bisect.bisect_right(self.starts, address) - 1
        if i < 0 or address >= self.maps[i][1]:
            return None, address
        name = self.maps[i][3]
        return name, address - self.bases[name]

    def names(self, addresses):
        wanted = {}
        for a in addresses:
            if a in self.cache:
                continue
            name, offset = self.place(a)
            if name is None:
                self.cache[a] = hex(a)
                continue
            wanted.setdefault(name, []).append((a, offset))
        for name, items in wanted.items():
            # The return address points after the call: look up the call.
            args = ["addr2line", "-f", "-C", "-e", name] + [hex(max(o - 1, 0)) for _, o in items]
            try:
                out = subprocess.run(args, capture_output=True, text=True, timeout=120).stdout.splitlines()
            except (OSError, subprocess.TimeoutExpired):
                out = []
            for k, (a, o) in enumerate(items):
                func = out[2 * k] if 2 * k < len(out) else "??"
                where = out[2 * k + 1] if 2 * k + 1 < len(out) else "??"
                if func == "??":
                    self.cache[a] = "%s+%#x" % (os.path.basename(name), o)
                else:
                    short = where if where.startswith("??") else where.split("/")[-1]
                    self.cache[a] = "%s (%s)" % (func[:160], short if not short.startswith("??") else os.path.basename(name))
        return [self.cache[a] for a in addresses]


def seconds_of(path):
    m = re.search(r"-(\d+)\.txt$", path)
    return int(m.group(1)) if m else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("early")
    ap.add_argument("late")
    ap.add_argument("--top", type=int, default=15)
    ap.add_argument("--depth", type=int, default=14)
    a = ap.parse_args()
    early, late = read_sample(a.early), read_sample(a.late)
    hours = max(seconds_of(a.late) - seconds_of(a.early), 1) / 3600.0
    pid = re.search(r"sample-(\d+)-", os.path.basename(a.late))
    namer = Namer(os.path.join(os.path.dirname(a.late) or ".", "maps-%s" % (pid.group(1) if pid else "")))
    growth = []
    for stack in set(early) | set(late):
        b0, n0 = early.get(stack, (0, 0))
        b1, n1 = late.get(stack, (0, 0))
        growth.append((b1 - b0, n1 - n0, b1, stack))
    growth.sort(reverse=True)
    total0 = sum(b for b, _ in early.values())
    total1 = sum(b for b, _ in late.values())
    print("sampled live bytes: %.1f MB -> %.1f MB (%+.1f MB/h) over %.1f min" %
          (total0 / 1e6, total1 / 1e6, (total1 - total0) / 1e6 / hours, hours * 60))
    for delta, count, now, stack in growth[: a.top]:
        if delta <= 0:
            break
        print("\n%+.2f MB (%+d sampled; %.2f MB live; %+.1f MB/h)" % (delta / 1e6, count, now / 1e6, delta / 1e6 / hours))
        for name in namer.names([int(x, 16) for x in stack[: a.depth]]):
            print("    " + name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
