#!/usr/bin/env python3
"""End-to-end run of zk8v on a book whose every other entry is damaged.

The good pages are solid colours in PNG, BMP, JPEG, GIF and JPEG XR; between
them lie entries that cannot be shown: a stored entry whose CRC-32 fails, a
PNG cut short, a GIF that crashes the toolkit's own GIF decoder, a JPEG XR
header claiming 100,000 x 100,000 pixels, text, and deflate data garbled in
the middle. zk8v runs on a private Xvfb; Page Down walks through the book and
Page Up back over the last pages. After every key the title must show the new
page at once, no other window (an error box taking the keys) may be open, the
program must still run, and the centre of the window must show the last good
picture. Exit code 77 (skipped) when a needed tool is missing.
"""
import os
import struct
import sys
import time
import zipfile

from xsession import SKIP, Display, Viewer, near, prepare, run

# A GIF whose codes run past the toolkit decoder's table: the decoder fails an
# assertion and then reads out of bounds.
GIF_CRASH = bytes.fromhex(
    "474946370400f00000ff0000002c0000000004042403582f474946370400f00000ff00ff"
    "00c20121f90400000000002c0000000004040400000204848f0905085858585858585858"
    "585858585858585858585858585858585858585858585858")


def solid(work, name, rgb, fmt, size="400x300"):
    colour = "#%02x%02x%02x" % rgb
    path = os.path.join(work, name)
    if fmt == "jxr":
        bmp = path + ".bmp"
        run(["convert", "-size", size, "xc:" + colour, "-type", "TrueColor", "BMP3:" + bmp])
        run(["JxrEncApp", "-i", bmp, "-o", path, "-q", "1"])
    elif fmt == "bmp":
        run(["convert", "-size", size, "xc:" + colour, "-type", "TrueColor", "BMP3:" + path])
    else:
        run(["convert", "-size", size, "xc:" + colour, path])
    with open(path, "rb") as f:
        return f.read()


def claim_size(jxr, width, height):
    """The JPEG XR picture with its size rewritten in the container and in
    the codestream header (which then needs its long form)."""
    b = bytearray(jxr)
    at = b.find(b"WMPHOTO\0")
    if at < 0 or not b[at + 10] & 0x80:
        raise RuntimeError("unexpected JPEG XR layout")
    b[at + 10] &= 0x7F
    b[at + 12:at + 16] = struct.pack(">II", width - 1, height - 1)
    ifd = struct.unpack_from("<I", b, 4)[0]
    count = struct.unpack_from("<H", b, ifd)[0]
    for i in range(count):
        entry = ifd + 2 + i * 12
        tag = struct.unpack_from("<H", b, entry)[0]
        if tag == 0xBC80:
            struct.pack_into("<I", b, entry + 8, width)
        elif tag == 0xBC81:
            struct.pack_into("<I", b, entry + 8, height)
        elif tag == 0xBCC1:
            struct.pack_into("<I", b, entry + 8, struct.unpack_from("<I", b, entry + 8)[0] + 4)
    return bytes(b)


def data_offset(f, info):
    f.seek(info.header_offset + 26)
    name_len, extra_len = struct.unpack("<HH", f.read(4))
    return info.header_offset + 30 + name_len + extra_len


def make_book(path, pages):
    """pages: (name, bytes, damage) with damage None, "crc" (a stored data
    byte flipped) or "inflate" (deflate data garbled in the middle)."""
    with zipfile.ZipFile(path, "w") as book:
        for name, data, damage in pages:
            method = zipfile.ZIP_DEFLATED if damage == "inflate" else zipfile.ZIP_STORED
            book.writestr(zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6)), data, compress_type=method)
    with zipfile.ZipFile(path) as book:
        infos = book.infolist()
    with open(path, "r+b") as f:
        for info, (_, _, damage) in zip(infos, pages):
            if damage == "crc":
                at = data_offset(f, info) + info.compress_size // 2
            elif damage == "inflate":
                at = data_offset(f, info) + info.compress_size // 3
            else:
                continue
            for i in range(8 if damage == "inflate" else 1):
                f.seek(at + i)
                byte = f.read(1)[0]
                f.seek(at + i)
                f.write(bytes([byte ^ 0x5A]))


def main():
    args = prepare()
    if args is None:
        return SKIP
    w = args.work
    red, green, blue = (255, 0, 0), (0, 160, 0), (0, 0, 255)
    yellow, magenta, cyan = (240, 208, 32), (255, 0, 255), (0, 200, 200)
    png = solid(w, "red.png", red, "png")
    jxr = solid(w, "cyan.jxr", cyan, "jxr")
    # name, bytes, damage in the archive, colour shown (None: damaged entry)
    pages = [
        ("01.png", png, None, red),
        ("02.png", solid(w, "crc.png", blue, "png"), "crc", None),
        ("03.bmp", solid(w, "green.bmp", green, "bmp"), None, green),
        ("04.png", png[:len(png) // 2], None, None),
        ("05.jpg", solid(w, "blue.jpg", blue, "jpg"), None, blue),
        ("06.gif", GIF_CRASH, None, None),
        ("07.png", solid(w, "yellow.png", yellow, "png"), None, yellow),
        ("08.jxr", claim_size(jxr, 100000, 100000), None, None),
        ("09.gif", solid(w, "magenta.gif", magenta, "gif"), None, magenta),
        ("10.txt", b"this entry holds no picture at all\n", None, None),
        ("11.jxr", jxr, None, cyan),
        ("12.bmp", solid(w, "garbled.bmp", red, "bmp"), "inflate", None),
    ]
    book = os.path.join(w, "damaged.zip")
    make_book(book, [(name, data, damage) for name, data, damage, _ in pages])
    count = len(pages)

    failures = []
    display = Display()
    viewer = None
    try:
        viewer = Viewer(args.zk8v, display.name, [book], os.path.join(w, "zk8v.log"))
        viewer.find_window()
        viewer.xdotool("windowfocus", "--sync", viewer.window)

        # Forward through every page, then back over the last three.
        steps = [(None, 1)] + [("Next", page) for page in range(2, count + 1)]
        steps += [("Prior", page) for page in range(count - 1, count - 4, -1)]
        shown = None
        for number, (key, page) in enumerate(steps):
            if key:
                viewer.xdotool("key", "--clearmodifiers", key)
            want = "damaged.zip (%d/%d) - ZK8 Viewer" % (page, count)
            started = time.time()
            if not viewer.wait_title(want):
                failures.append("after %s to page %d: title %r, want %r" % (key, page, viewer.title(), want))
                break
            waited = time.time() - started
            if viewer.proc.poll() is not None:
                failures.append("zk8v exited with %s on page %d" % (viewer.proc.returncode, page))
                break
            others = [wid for wid in viewer.windows() if wid != viewer.window]
            if others:
                failures.append("page %d: other windows open: %s" %
                                (page, [viewer.xdotool("getwindowname", wid) for wid in others]))
                break
            colour = pages[page - 1][3]
            if colour is not None:
                shown = colour
            got = viewer.centre_colour(os.path.join(w, "step%02d.png" % number), shown)
            if not near(got, shown):
                failures.append("page %d (%s): centre is %s, want the last good picture %s" %
                                (page, pages[page - 1][0], got, shown))
            print("step %2d %-5s page %2d %-7s title after %.2fs, centre %s" %
                  (number, key, page, pages[page - 1][0], waited, got))
        if viewer.proc.poll() is not None:
            failures.append("zk8v exited with %s" % viewer.proc.returncode)
    finally:
        if viewer:
            viewer.close()
        display.close()

    for failure in failures:
        print("FAIL: " + failure)
    print("screenshots and the program's log in " + w)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
