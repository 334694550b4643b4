#!/usr/bin/env python3
"""Time of `zk8tool cat` on a 1 GiB stored ZIP entry (a sparse file), its
bytes going to /dev/null: wall-clock and processor time (zk8tool and the
processes it starts), the median of several runs. Given two programs, runs
them in turn, so that both see the same load on a shared machine, and prints
the second's time over the first's.

    bench/cat_speed.py TOOL [OTHER_TOOL] [--runs N]
"""

import argparse
import os
import resource
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SIZE = 1 << 30
CHUNK = 16 << 20


def zero_crc(size):
    crc = 0
    block = bytes(CHUNK)
    for _ in range(size // CHUNK):
        crc = zlib.crc32(block, crc)
    return crc


def write_stored_zip(path, name, size):
    name = name.encode()
    crc = zero_crc(size)
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x5021, crc, size, size, len(name), 0))
        f.write(name)
        f.seek(size, os.SEEK_CUR)
        central = f.tell()
        f.write(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0x5021,
                            crc, size, size, len(name), 0, 0, 0, 0, 0, 0))
        f.write(name)
        end = f.tell()
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, end - central, central, 0))


def one_run(tool, book):
    """(wall seconds, processor seconds) of one cat."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    with open(os.devnull, "wb") as sink:
        status = subprocess.call([tool, "cat", book, "zeros.bin"], stdout=sink)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if status != 0:
        sys.exit("%s cat failed with %d" % (tool, status))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tools", nargs="+")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="cat-speed-")
    try:
        book = os.path.join(work, "stored.zip")
        write_stored_zip(book, "zeros.bin", SIZE)
        walls = {tool: [] for tool in args.tools}
        cpus = {tool: [] for tool in args.tools}
        for _ in range(args.runs):
            for tool in args.tools:
                wall, cpu = one_run(tool, book)
                walls[tool].append(wall)
                cpus[tool].append(cpu)
        medians = {}
        for tool in args.tools:
            medians[tool] = (statistics.median(walls[tool]), statistics.median(cpus[tool]))
            print("%s: wall %.3f s, processor %.3f s (median of %d)" % (tool, medians[tool][0], medians[tool][1],
                                                                         args.runs))
        if len(args.tools) == 2:
            first, second = (medians[t] for t in args.tools)
            print("ratio: wall %.2f, processor %.2f" % (second[0] / first[0], second[1] / first[1]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
