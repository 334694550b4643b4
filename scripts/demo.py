#!/usr/bin/env python3
"""The demo book of scripts/run, and a headless tour of it.

demo.py book --zk8tool PATH --out BOOK.zk8
    Generates pages of different sizes and formats (PNG, JPEG, JPEG XR, GIF,
    BMP, TIFF) with ImageMagick and JxrEncApp and packs them with zk8tool.
demo.py tour --zk8v PATH --book BOOK --shots DIR
    Starts a private Xvfb (with openbox when installed, which grants full
    screen), opens the book in zk8v, pages through it with the Page Down key
    and saves a PNG screenshot of the window for every page, then one more at
    real size (key 1), one of full screen (F11) and one of the Keys dialog
    (F1). The viewer's settings go to a temporary folder.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

# name, size, ImageMagick picture, caption
PAGES = [
    ("01-cover.png", "1200x800", ["gradient:skyblue-navy", "-fill", "gold", "-draw", "circle 900,220 900,120"],
     "PNG 1200x800"),
    ("02-plasma.jpg", "600x900", ["-seed", "7", "plasma:orange-purple"], "JPEG 600x900"),
    ("03-wide.jxr", "1024x512", ["gradient:white-teal", "-fill", "tomato", "-draw", "rectangle 80,120 380,400",
                                 "-fill", "seagreen", "-draw", "rectangle 560,80 940,300"], "JPEG XR 1024x512"),
    ("04-board.gif", "640x480", ["pattern:checkerboard", "-fill", "crimson", "-draw", "circle 320,240 320,120"],
     "GIF 640x480"),
    ("05-small.bmp", "320x200", ["gradient:yellow-darkred"], "BMP 320x200"),
    ("06-radial.tif", "900x900", ["radial-gradient:white-darkgreen", "-depth", "8", "-compress", "lzw"],
     "TIFF 900x900"),
]


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kw)


def draw(size, picture, caption, out):
    base = ["convert", "-size", size] + picture + ["-resize", size + "!"]
    text = ["-gravity", "south", "-pointsize", "36", "-fill", "black", "-annotate", "+0+24", caption]
    try:
        run(base + ["-font", "DejaVu-Sans"] + text + [out], stderr=subprocess.DEVNULL)
    except subprocess.CalledProcessError:
        run(base + [out])  # no font for the caption: the picture alone


def make_book(zk8tool, out):
    work = tempfile.mkdtemp(prefix="zk8-demo-")
    try:
        files = []
        for name, size, picture, caption in PAGES:
            path = os.path.join(work, name)
            if name.endswith(".jxr"):
                bmp = path + ".bmp"
                draw(size, picture, caption, "BMP3:" + bmp)
                run(["JxrEncApp", "-i", bmp, "-o", path, "-c", "0", "-q", "0.9"], stderr=subprocess.DEVNULL)
            elif name.endswith(".bmp"):
                draw(size, picture + ["-type", "TrueColor"], caption, "BMP3:" + path)
            else:
                draw(size, picture, caption, path)
            files.append(path)
        os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
        run([zk8tool, "pack", "-q", "--title", "ZK8 Viewer demo", out] + files)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("demo book: %s (%d pages)" % (out, len(PAGES)))


def start_xvfb():
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        number = f.readline().strip()
    if not number:
        proc.kill()
        sys.exit("Xvfb did not start")
    return proc, ":" + number


def tour(zk8v, book, shots):
    xvfb, display = start_xvfb()
    config = tempfile.mkdtemp(prefix="zk8-demo-config-")
    env = dict(os.environ, DISPLAY=display, GDK_BACKEND="x11", NO_AT_BRIDGE="1", XDG_CONFIG_HOME=config)
    wm = None
    if shutil.which("openbox"):
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        time.sleep(1)

    def xdotool(*args):
        return subprocess.run(["xdotool"] + list(args), env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout.strip()

    def wait_title(want):
        end = time.time() + 10
        while time.time() < end:
            if xdotool("getwindowname", window).endswith(want):
                return True
            time.sleep(0.05)
        return False

    os.makedirs(shots, exist_ok=True)
    log = open(os.path.join(shots, "zk8v.log"), "w")
    viewer = subprocess.Popen([zk8v, book], env=env, stdout=log, stderr=log)
    saved = []
    try:
        window = None
        end = time.time() + 15
        while not window and time.time() < end:
            found = xdotool("search", "--onlyvisible", "--name", "ZK8 Viewer").split()
            window = found[0] if found else None
            time.sleep(0.1)
        if not window:
            sys.exit("the zk8v window did not appear (see %s)" % log.name)
        xdotool("windowfocus", "--sync", window)
        page = 1
        while True:
            title = xdotool("getwindowname", window)
            time.sleep(0.5)  # let the repaint reach the server
            shot = os.path.join(shots, "page-%02d.png" % page)
            run(["import", "-window", window, shot], env=env, stderr=subprocess.DEVNULL)
            saved.append((shot, title))
            xdotool("key", "Next")
            if not wait_title("(%d/%d) - ZK8 Viewer" % (page + 1, len(PAGES))):
                break
            page += 1
        xdotool("key", "1")
        time.sleep(0.8)
        shot = os.path.join(shots, "page-%02d-real-size.png" % page)
        run(["import", "-window", window, shot], env=env, stderr=subprocess.DEVNULL)
        saved.append((shot, xdotool("getwindowname", window) + ", real size"))

        xdotool("key", "0", "F11")
        time.sleep(1.2)
        shot = os.path.join(shots, "full-screen.png")
        run(["import", "-window", "root", shot], env=env, stderr=subprocess.DEVNULL)
        saved.append((shot, "full screen (F11)"))
        xdotool("key", "Escape")
        time.sleep(0.5)
        xdotool("key", "F1")
        keys = None
        end = time.time() + 10
        while not keys and time.time() < end:
            found = xdotool("search", "--onlyvisible", "--name", "^Keys$").split()
            keys = found[0] if found else None
            time.sleep(0.1)
        if keys:
            time.sleep(0.8)
            shot = os.path.join(shots, "keys.png")
            run(["import", "-frame", "-window", keys, shot], env=env, stderr=subprocess.DEVNULL)
            saved.append((shot, "Help > Keys (F1)"))
            xdotool("key", "Escape")
    finally:
        viewer.terminate()
        viewer.wait()
        if wm:
            wm.terminate()
            wm.wait()
        xvfb.terminate()
        xvfb.wait()
        log.close()
        shutil.rmtree(config, ignore_errors=True)
    for shot, title in saved:
        print("  %s  %s" % (shot, title))
    print("screenshots of every page are in %s" % shots)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    book = sub.add_parser("book")
    book.add_argument("--zk8tool", required=True)
    book.add_argument("--out", required=True)
    walk = sub.add_parser("tour")
    walk.add_argument("--zk8v", required=True)
    walk.add_argument("--book", required=True)
    walk.add_argument("--shots", required=True)
    args = parser.parse_args()
    if args.command == "book":
        make_book(args.zk8tool, args.out)
    else:
        tour(args.zk8v, args.book, args.shots)


if __name__ == "__main__":
    main()
