#!/usr/bin/env python3
"""End-to-end run of zk8v on a book of one 20000 x 20000 PNG (1.2 MB, made
here: blocks of 256 x 256 pixels whose colours say where they are).

At real size the page is drawn from tiles the decoder makes from the picture
it keeps. The window is scrolled to the far corner (Control+End); once the
tiles have come, every picture pixel in a screenshot must be the colour of
its block, the blocks must be 256 pixels wide with the last one 32 (one
picture pixel per screen pixel) and the last block must show at the bottom
right. Back in fit mode, the magnifier over the middle of the page must show
it at twice its real size (blocks 512 pixels wide), made of pieces the
decoder cuts. The window process must peak (VmHWM) under 700 MB: it never
holds the 1.2 GB picture. Exit code 77 (skipped) when a needed tool is missing.
"""
import os
import struct
import subprocess
import sys
import time
import zipfile
import zlib

from xsession import SKIP, Display, Viewer, prepare, run

SIDE = 20000
BLOCK = 256
LAST = (SIDE - 1) // BLOCK
LIMIT_KIB = 700 * 1024
PLACEHOLDER = (128, 128, 128)


def block_colour(bx, by):
    return (bx * 3, by * 3, 160 + (bx + by) % 2 * 60)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def make_png(path):
    """Each block row's first line filtered Sub (zero but at block edges),
    the others Up (all zero): 1.2 GB of pixels in about 1.2 MB."""
    z = zlib.compressobj(9)
    out = []
    up_rows = (b"\2" + bytes(SIDE * 3)) * (BLOCK - 1)
    for by in range((SIDE + BLOCK - 1) // BLOCK):
        raw = b"".join(bytes(block_colour(bx, by)) * min(BLOCK, SIDE - bx * BLOCK) for bx in range(LAST + 1))
        sub = bytearray(raw)
        for i in range(3, len(raw)):
            sub[i] = (raw[i] - raw[i - 3]) & 255
        out.append(z.compress(b"\1" + bytes(sub)))
        rows = min(BLOCK, SIDE - by * BLOCK) - 1
        out.append(z.compress(up_rows[:rows * (SIDE * 3 + 1)]))
    out.append(z.flush())
    header = struct.pack(">IIBBBBB", SIDE, SIDE, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", b"".join(out)) +
                png_chunk(b"IEND", b""))


def window_rgb(viewer, path):
    """The window's pixels: width, height and the raw RGB bytes."""
    subprocess.run(["import", "-window", viewer.window, path], env=viewer.env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    width, height = (int(v) for v in run(["identify", "-format", "%w %h", path]).stdout.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, stdout=subprocess.PIPE).stdout
    return width, height, raw


def block_of(rgb):
    """The block a picture pixel's colour names, or None for any other colour."""
    r, g, b = rgb
    if r % 3 or g % 3 or r // 3 > LAST or g // 3 > LAST or b != block_colour(r // 3, g // 3)[2]:
        return None
    return r // 3, g // 3


def shows_picture(width, height, raw):
    """Some of the window's pixels are the picture's."""
    return any(block_of(tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]))
               for y in range(0, height, 16) for x in range(0, width, 16))


def check_corner(width, height, raw):
    """What is wrong with the shot of the far corner; empty when nothing."""
    def at(x, y):
        i = (y * width + x) * 3
        return tuple(raw[i:i + 3])

    problems = []
    picture = [(x, y) for y in range(0, height, 4) for x in range(0, width, 4) if block_of(at(x, y))]
    placeholder = any(at(x, y) == PLACEHOLDER for y in range(0, height, 4) for x in range(0, width, 4))
    if placeholder or len(picture) < 100 * 100 / 16:
        return ["tiles missing (%d picture pixels sampled)" % len(picture)]
    left = min(x for x, _ in picture)
    top = min(y for _, y in picture)
    right = max(x for x, _ in picture)
    bottom = max(y for _, y in picture)
    while right + 1 < width and block_of(at(right + 1, bottom)):
        right += 1
    while bottom + 1 < height and block_of(at(right, bottom + 1)):
        bottom += 1
    if block_of(at(right, bottom)) != (LAST, LAST):
        problems.append("the bottom right shows block %r, not the last one" % (block_of(at(right, bottom)),))
    # Along the bottom row and the right column the blocks change every 256
    # pixels, the last one after 32.
    for axis in ("x", "y"):
        line = [at(right - i, bottom) if axis == "x" else at(right, bottom - i) for i in range(300)]
        blocks = [block_of(p) for p in line]
        if None in blocks:
            problems.append("a pixel along %s is not a block's colour" % axis)
            continue
        index = [b[0] if axis == "x" else b[1] for b in blocks]
        edges = [i for i in range(1, len(index)) if index[i] != index[i - 1]]
        if edges[:2] != [SIDE - LAST * BLOCK, SIDE - LAST * BLOCK + BLOCK]:
            problems.append("block edges along %s at %r from the corner" % (axis, edges[:3]))
    # Every pixel of the picture's part is its block's colour, in place.
    for y in range(top, bottom + 1, 7):
        for x in range(left, right + 1, 5):
            want = (LAST - (right - x + (BLOCK - (SIDE - LAST * BLOCK))) // BLOCK,
                    LAST - (bottom - y + (BLOCK - (SIDE - LAST * BLOCK))) // BLOCK)
            if block_of(at(x, y)) != want:
                problems.append("pixel %d,%d is %r, not block %r" % (x, y, at(x, y), want))
                return problems
    return problems


def check_zoomed(width, height, raw, side):
    """What is wrong with a row across the middle of a view at a scale that
    makes blocks side pixels wide: blocks the stretched copy would blur must
    meet with at most two blended pixels, side pixels apart."""
    y = height // 2
    runs = []
    for x in range(width):
        i = (y * width + x) * 3
        block = block_of(tuple(raw[i:i + 3]))
        if runs and runs[-1][0] == block:
            runs[-1][1] += 1
        else:
            runs.append([block, 1])
    inner = [r for r in runs[1:-1] if r[0] is not None]
    blends = [r[1] for r in runs if r[0] is None]
    if len(inner) < 2 or any(abs(r[1] - side) > 2 for r in inner) or any(b > 2 for b in blends):
        return ["blocks across the middle: %r" % [(r[0], r[1]) for r in runs]]
    return []


def check_lens(width, height, raw):
    """What is wrong with the lens over the window's middle; empty when
    nothing. Across its middle row it shows only the picture, in blocks 512
    pixels wide: one at least a third of the lens long (the fitted page's
    blocks are a few pixels wide)."""
    y = height // 2
    runs = []
    for x in range(width // 2 - 130, width // 2 + 130):
        i = (y * width + x) * 3
        block = block_of(tuple(raw[i:i + 3]))
        if runs and runs[-1][0] == block:
            runs[-1][1] += 1
        else:
            runs.append([block, 1])
    if any(r[0] is None for r in runs) or max(r[1] for r in runs) < 100:
        return ["the lens's middle row: %r" % [(r[0], r[1]) for r in runs][:8]]
    return []


def window_process(pid):
    """The process that holds the window: zk8v itself or its child."""
    names = [pid]
    for kid in open("/proc/%d/task/%d/children" % (pid, pid)).read().split():
        names.append(int(kid))
    for p in names:
        if open("/proc/%d/comm" % p).read().strip() == "zk8v-window":
            return p
    return pid


def peak_kib(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def main():
    args = prepare()
    if args is None:
        return SKIP
    png = os.path.join(args.work, "huge.png")
    make_png(png)
    book = os.path.join(args.work, "huge.zip")
    with zipfile.ZipFile(book, "w", zipfile.ZIP_STORED) as z:
        z.write(png, "huge.png")

    failures = []
    display = Display()
    viewer = None
    try:
        viewer = Viewer(args.zk8v, display.name, [book], os.path.join(args.work, "zk8v.log"))
        viewer.find_window()
        viewer.xdotool("windowsize", viewer.window, "1000", "800")
        viewer.wait_title("huge.zip (1/1) - ZK8 Viewer", 30)
        viewer.focus()
        viewer.key("1")
        # A page that comes resets the scroll position: the corner is
        # scrolled to once the page's first tiles show.
        shot = os.path.join(args.work, "start.png")
        end = time.time() + 90
        while time.time() < end and not shows_picture(*window_rgb(viewer, shot)):
            time.sleep(0.5)
        viewer.key("ctrl+End")
        shot = os.path.join(args.work, "corner.png")
        problems = ["no screenshot"]
        end = time.time() + 90
        while time.time() < end:
            problems = check_corner(*window_rgb(viewer, shot))
            if not problems or not problems[0].startswith("tiles missing"):
                break
            time.sleep(1)
        failures += ["far corner: " + p + " (%s)" % shot for p in problems]

        # Zoomed in past the largest copy a decoder makes, tiles replace the
        # stretched copy.
        viewer.key("plus")
        shot = os.path.join(args.work, "zoomed.png")
        end = time.time() + 90
        while time.time() < end:
            problems = check_zoomed(*window_rgb(viewer, shot), side=BLOCK * 5 // 4)
            if not problems:
                break
            time.sleep(1)
        failures += ["zoomed to 125 %: " + p + " (%s)" % shot for p in problems]

        # The magnifier over the fitted page, at the window's middle.
        viewer.key("0")
        x, y = viewer.centre()
        viewer.pointer(x, y)
        viewer.key("l")
        viewer.pointer(x + 1, y)
        viewer.pointer(x, y)
        shot = os.path.join(args.work, "lens.png")
        end = time.time() + 90
        while time.time() < end:
            problems = check_lens(*window_rgb(viewer, shot))
            if not problems:
                break
            time.sleep(1)
        failures += ["magnifier: " + p + " (%s)" % shot for p in problems]
        pid = window_process(viewer.proc.pid)
        peak = peak_kib(pid)
        print("window process VmHWM: %d MB" % (peak // 1024))
        if peak >= LIMIT_KIB:
            failures.append("the window process peaked at %d MB" % (peak // 1024))
        if viewer.proc.poll() is not None:
            failures.append("zk8v ended")
    finally:
        if viewer:
            viewer.close()
        display.close()

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
