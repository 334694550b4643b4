#!/usr/bin/env python3
"""zk8tool cat and test stream: a 1 GiB entry, stored (a sparse file) or
deflated, goes through with a peak resident size under 64 MB, measured by
/usr/bin/time -v; a CRC-32 that fails at the end gives exit 1 and the error
line after the bytes. Skips itself (exit 77) when the disk is short."""

import fcntl
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SIZE = 1 << 30
CHUNK = 16 << 20
LIMIT_KB = 64 * 1024
SKIP = 77
F_SETPIPE_SZ = 1031


def zero_crc(size):
    crc = 0
    block = bytes(CHUNK)
    done = 0
    while done < size:
        n = min(CHUNK, size - done)
        crc = zlib.crc32(block[:n] if n < CHUNK else block, crc)
        done += n
    return crc


def write_zip(path, name, method, crc, packed_size, size, write_data):
    """One entry; write_data(file) writes its packed bytes."""
    name = name.encode()
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x5021,
                            crc, packed_size, size, len(name), 0))
        f.write(name)
        write_data(f)
        central = f.tell()
        f.write(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0x5021,
                            crc, packed_size, size, len(name), 0, 0, 0, 0, 0, 0))
        f.write(name)
        end = f.tell()
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, end - central, central, 0))


def sparse_zeros(size):
    def write(f):
        # A hole reads as zeros and takes no disk space.
        f.seek(size, os.SEEK_CUR)
    return write


def deflated_zeros(size):
    """Raw deflate of `size` zeros. Each chunk after the first is coded
    against a window of zeros and ends byte-aligned, so its bytes stand for
    every later chunk too."""
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = bytes(CHUNK)
    first = z.compress(block) + z.flush(zlib.Z_SYNC_FLUSH)
    later = z.compress(block) + z.flush(zlib.Z_SYNC_FLUSH)
    return first + later * (size // CHUNK - 1) + z.flush(zlib.Z_FINISH)


def run(tool, args):
    """Runs zk8tool under /usr/bin/time -v; (status, bytes out, CRC-32 of
    them, error lines, peak resident kB)."""
    with tempfile.NamedTemporaryFile("r") as report:
        proc = subprocess.Popen(["/usr/bin/time", "-v", "-o", report.name, tool] + args,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # A wider pipe: fewer switches between the two processes.
            fcntl.fcntl(proc.stdout.fileno(), F_SETPIPE_SZ, 1 << 20)
        except OSError:
            pass
        count = 0
        crc = 0
        while True:
            block = proc.stdout.read(1 << 20)
            if not block:
                break
            count += len(block)
            crc = zlib.crc32(block, crc)
        err = proc.stderr.read().decode()
        status = proc.wait()
        peak = None
        for line in report.read().splitlines():
            if "Maximum resident set size" in line:
                peak = int(line.split(":")[1])
    return status, count, crc, err, peak


def main():
    tool = sys.argv[1]
    if len(sys.argv) > 2 and sys.argv[2] == "sanitized":
        print("skipped: a sanitizer build measures the sanitizer's memory")
        return SKIP
    work = tempfile.mkdtemp(prefix="cat-memory-")
    try:
        free = shutil.disk_usage(work).free
        if free < 3 * (1 << 30):
            print("skipped: %.1f GB free in %s, the test needs 3 GB" % (free / 1e9, work))
            return SKIP
        failures = []
        crc = zero_crc(SIZE)
        stored = os.path.join(work, "stored.zip")
        write_zip(stored, "zeros.bin", 0, crc, SIZE, SIZE, sparse_zeros(SIZE))
        packed = deflated_zeros(SIZE)
        deflated = os.path.join(work, "deflated.zip")
        write_zip(deflated, "zeros.bin", 8, crc, len(packed), SIZE, lambda f: f.write(packed))
        del packed

        for label, path in (("stored", stored), ("deflated", deflated)):
            status, count, got, err, peak = run(tool, ["cat", path, "zeros.bin"])
            print("cat %s: exit %d, %d bytes, peak %s kB" % (label, status, count, peak))
            if status != 0 or count != SIZE or got != crc or err:
                failures.append("cat %s: exit %d, %d bytes, %s" % (label, status, count, err))
            if peak is None or peak >= LIMIT_KB:
                failures.append("cat %s: peak resident %s kB, limit %d kB" % (label, peak, LIMIT_KB))

        # test goes the same road, into a stream that keeps nothing.
        status, count, got, err, peak = run(tool, ["test", stored])
        print("test stored: exit %d, peak %s kB" % (status, peak))
        if status != 0 or peak is None or peak >= LIMIT_KB:
            failures.append("test stored: exit %d, peak %s kB, %s" % (status, peak, err))

        # A CRC-32 that fails at the end: every byte is out, then the line.
        bad = os.path.join(work, "bad.zip")
        small = 10 << 20
        write_zip(bad, "zeros.bin", 0, zero_crc(small) ^ 1, small, small, sparse_zeros(small))
        status, count, got, err, peak = run(tool, ["cat", bad, "0"])
        want = "zk8tool: %s: zeros.bin: damaged: the CRC-32 does not match\n" % bad
        if status != 1 or count != small or err != want:
            failures.append("bad CRC: exit %d, %d bytes, %r" % (status, count, err))

        for failure in failures:
            print("FAIL:", failure)
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
