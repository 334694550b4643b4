#!/usr/bin/env python3
"""End-to-end run of zk8v on desktops scaled by 2 and by 3 (GDK_SCALE).

One picture pixel must be one device pixel. At real size a 1-pixel
checkerboard must show as a 1-pixel checkerboard in a screenshot (a picture
drawn at the window's logical size shows 2 x 2 or 3 x 3 blocks). In fit mode
a page with a hard black-to-red edge, shrunk to the window, must have at most
one blended device pixel across the edge (a copy made for the logical size
and stretched has two or more), and it must span the window's width in device
pixels. Exit code 77 (skipped) when a needed tool is missing.
"""
import os
import shutil
import subprocess
import sys
import time

from xsession import SKIP, Display, Viewer, prepare, run


def screenshot_rgb(viewer, path):
    """The window's pixels as rows of (r, g, b) tuples."""
    subprocess.run(["import", "-window", viewer.window, path], env=viewer.env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    width, height = (int(v) for v in run(["identify", "-format", "%w %h", path]).stdout.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, stdout=subprocess.PIPE).stdout
    return [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]


def has_checkerboard(rows, block=16):
    """A block x block square where every pixel is black or white and differs
    from its right and lower neighbours."""
    height, width = len(rows), len(rows[0])

    def value(x, y):
        r = rows[y][x][0]
        return 0 if r < 64 else 1 if r > 192 else None

    for y0 in range(0, height - block, 4):
        for x0 in range(0, width - block, 4):
            ok = True
            for y in range(y0, y0 + block):
                for x in range(x0, x0 + block):
                    v = value(x, y)
                    if v is None or v == value(x + 1, y) or v == value(x, y + 1):
                        ok = False
                        break
                if not ok:
                    break
            if ok:
                return True
    return False


def edge_row(rows):
    """Along the middle row of the page: the blended pixels between the black
    and the red half, and the span from the first black to the last red
    pixel."""
    reds = [y for y, row in enumerate(rows) if any(r > 225 and g < 30 and b < 30 for r, g, b in row)]
    if not reds:
        return None, 0
    row = rows[reds[len(reds) // 2]]
    black = [x for x, (r, g, b) in enumerate(row) if r < 30 and g < 30 and b < 30]
    red = [x for x, (r, g, b) in enumerate(row) if r > 225 and g < 30 and b < 30]
    if not black or not red:
        return None, 0
    blended = red[0] - black[-1] - 1
    return blended, red[-1] - black[0] + 1


def check_scale(zk8v, book, work, scale):
    os.environ["GDK_SCALE"] = str(scale)
    display = Display()
    viewer = None
    wm = None
    failures = []
    try:
        # The window manager sizes the window as a desktop would.
        if shutil.which("openbox"):
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=display.name),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1.0)
        viewer = Viewer(zk8v, display.name, [book], os.path.join(work, "zk8v-scale%d.log" % scale))
        viewer.find_window()
        viewer.xdotool("windowsize", viewer.window, "900", "720")
        time.sleep(2.0)
        viewer.focus()
        # Keys pressed while the book opens are not taken.
        if not viewer.wait_title("hidpi.zk8 (1/2) - ZK8 Viewer"):
            failures.append("scale %d: the book did not open (%s)" % (scale, viewer.title()))
        viewer.key("1")
        time.sleep(1.5)
        shot = os.path.join(work, "real-size-scale%d.png" % scale)
        if not has_checkerboard(screenshot_rgb(viewer, shot)):
            failures.append("scale %d: no 1-pixel checkerboard at real size (%s)" % (scale, shot))

        viewer.key("0 Next")
        if not viewer.wait_title("edge.png (2/2) - ZK8 Viewer") and "(2/2)" not in viewer.title():
            failures.append("scale %d: the second page did not come (%s)" % (scale, viewer.title()))
        time.sleep(1.5)
        shot = os.path.join(work, "fit-scale%d.png" % scale)
        blended, span = edge_row(screenshot_rgb(viewer, shot))
        width = int(run(["identify", "-format", "%w", shot]).stdout)
        if blended is None or blended > 1:
            failures.append("scale %d: %r blended pixels across the edge (%s)" % (scale, blended, shot))
        if span < width - 12:
            failures.append("scale %d: the fitted page spans %d of %d device pixels" % (scale, span, width))
        if viewer.proc.poll() is not None:
            failures.append("scale %d: zk8v ended" % scale)
    finally:
        if viewer:
            viewer.close()
        if wm:
            wm.terminate()
            wm.wait()
        display.close()
    return failures


def main():
    args = prepare(options=[("--zk8tool", {"required": True})])
    if args is None:
        return SKIP
    pages = os.path.join(args.work, "pages")
    os.makedirs(pages)
    run(["convert", "-size", "240x160", "pattern:gray50", os.path.join(pages, "board.png")])
    run(["convert", "-size", "1500x300", "xc:black", "-size", "1500x300", "xc:red", "+append",
         os.path.join(pages, "edge.png")])
    book = os.path.join(args.work, "hidpi.zk8")
    run([args.zk8tool, "pack", "-q", book, os.path.join(pages, "board.png"), os.path.join(pages, "edge.png")])
    failures = []
    for scale in (2, 3):
        failures += check_scale(args.zk8v, book, args.work, scale)
    for failure in failures:
        print("FAIL: " + failure)
    print("%d passed, %d failed" % (2 - len({f.split(":")[0] for f in failures}), len({f.split(":")[0] for f in failures})))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
