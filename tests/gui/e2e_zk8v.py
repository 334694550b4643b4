#!/usr/bin/env python3
"""End-to-end run of the zk8v program on a virtual display of its own.

Builds a five-page book (PNG, JPEG, BMP, JPEG XR, GIF pages of solid colours
and different sizes) as a ZIP and, given zk8tool, as a scrambled ZK8 book,
starts zk8v on each under a private Xvfb and drives it with xdotool: Page
Down, End, Page Up, Home, 1 and 0, the arrows at real size (scrolling) and in
fit mode (paging), and the mouse wheel. After each step it reads the window
title, takes a screenshot with ImageMagick's import and checks the colour at
the centre of the window. Exit code 77 (skipped) when a needed tool is missing.
"""
import os
import sys
import zipfile

from xsession import SKIP, Display, Viewer, near, prepare, run

LOWER = (0, 200, 200)

# name, size, colour, format; the first page is small so that at real size
# the centre of the window shows the background, not the picture.
PAGES = [
    ("01.png", "320x240", (255, 0, 0), "png"),
    ("02.jpg", "480x640", (0, 160, 0), "jpg"),
    # Taller than the window, lower part cyan: at real size Down scrolls to it.
    ("03.bmp", "800x1200", (0, 0, 255), "bmp"),
    ("04.jxr", "500x500", (240, 208, 32), "jxr"),
    ("05.gif", "640x360", (255, 0, 255), "gif"),
]


def children(pid):
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        return [int(kid) for kid in f.read().split()]


def cmdline(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().decode(errors="replace").split("\0")
    except OSError:
        return []


def make_pages(work):
    files = []
    for name, size, rgb, fmt in PAGES:
        colour = "#%02x%02x%02x" % rgb
        path = os.path.join(work, name)
        if fmt == "jxr":
            bmp = path + ".bmp"
            run(["convert", "-size", size, "xc:" + colour, "-type", "TrueColor", "BMP3:" + bmp])
            run(["JxrEncApp", "-i", bmp, "-o", path, "-c", "0"])
        elif fmt == "bmp":
            run(["convert", "-size", size, "xc:" + colour, "-fill", "#%02x%02x%02x" % LOWER, "-draw",
                 "rectangle 0,700 799,1199", "-type", "TrueColor", "BMP3:" + path])
        else:
            run(["convert", "-size", size, "xc:" + colour, path])
        files.append((name, path))
    return files


def make_zip(path, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as book:
        for name, file in files:
            book.write(file, name)


def tour(zk8v, display, book, work):
    """Pages through book with keys; returns the failures seen."""
    name = os.path.basename(book)
    stem = os.path.splitext(name)[0] + "-" + os.path.splitext(name)[1][1:]
    failures = []
    viewer = Viewer(zk8v, display.name, [book], os.path.join(work, stem + ".log"))
    try:
        if viewer.start_line != "Start :Program\n":
            failures.append("%s: start line %r" % (name, viewer.start_line))
        viewer.find_window()
        viewer.focus()

        def title(page):
            return "%s (%d/5) - ZK8 Viewer" % (name, page)

        steps = [
            (None, 1, PAGES[0][2], True),
            ("Next", 2, PAGES[1][2], True),
            ("End", 5, PAGES[4][2], True),
            ("Prior", 4, PAGES[3][2], True),  # Page Up onto the JPEG XR page
            ("Home", 1, PAGES[0][2], True),
            ("1", 1, PAGES[0][2], False),  # real size: the small page leaves the centre empty
            ("0", 1, PAGES[0][2], True),
            ("Next Next", 3, PAGES[2][2], True),
            ("1", 3, PAGES[2][2], True),
            ("Down*40", 3, LOWER, True),  # real size: the arrows scroll, the page stays
            ("Up*40", 3, PAGES[2][2], True),
            ("0", 3, PAGES[2][2], True),
            ("Up", 2, PAGES[1][2], True),  # fit mode: the arrows page
            ("wheel-up", 3, PAGES[2][2], True),  # one page per wheel event
            ("wheel-down", 2, PAGES[1][2], True),
        ]
        # The book opens on a thread after the window shows: its reader is
        # looked for once the first page's title says it is open.
        if viewer.wait_title(title(1)):
            # zk8v started the first page's decoder before it became the window
            # program, which took that decoder over instead of starting its own.
            if not any("--warm" in cmdline(kid) for kid in children(viewer.proc.pid)):
                failures.append("%s: the decoder zk8v started is not the window's" % name)
            # The book is parsed in a reader process; the window process has no
            # archive reader, and no libarchive, loaded.
            kids = children(viewer.proc.pid)
            if not any(os.path.basename((cmdline(kid) or [""])[0]) == "zk8-reader" for kid in kids):
                failures.append("%s: no reader process reads the book" % name)
            with open("/proc/%d/maps" % viewer.proc.pid) as maps:
                if "libarchive" in maps.read():
                    failures.append("%s: the window process loaded libarchive" % name)

        for number, (key, page, colour, at_centre) in enumerate(steps):
            if key:
                viewer.key(key)
            if not viewer.wait_title(title(page)):
                failures.append("%s after %s: title %r, want %r" % (name, key, viewer.title(), title(page)))
                continue
            got = viewer.centre_colour(os.path.join(work, "%s-step%d.png" % (stem, number)), colour, at_centre)
            if near(got, colour) != at_centre:
                failures.append("%s after %s: centre %s is %s, picture colour %s%s" %
                                (name, key, viewer.centre(), got, colour, "" if at_centre else " (should not be)"))
            print("%s step %d key %-9s title %-32r centre %s" % (name, number, key, viewer.title(), got))
        if viewer.proc.poll() is not None:
            failures.append("%s: zk8v exited with %s" % (name, viewer.proc.returncode))
    finally:
        viewer.close()
    return failures


def main():
    args = prepare(options=[("--zk8tool", {"help": "also tour a ZK8 book packed by zk8tool"})])
    if args is None:
        return SKIP
    book = os.path.join(args.work, "book.zip")
    make_zip(book, make_pages(args.work))

    books = [book]
    if args.zk8tool:
        # A ZK8 book with scrambled entries, made by our own packer.
        zk8 = os.path.join(args.work, "book.zk8")
        run([args.zk8tool, "pack", "-q", "--method", "counter", zk8] +
            [os.path.join(args.work, name) for name, _, _, _ in PAGES])
        books.append(zk8)

    failures = []
    display = Display()
    try:
        for path in books:
            failures += tour(args.zk8v, display, path, args.work)
    finally:
        display.close()

    for failure in failures:
        print("FAIL: " + failure)
    print("screenshots in " + args.work)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
