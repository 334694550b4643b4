#!/usr/bin/env python3
"""The reader's everyday keys and settings, as a user meets them: zk8v as a
process on a private Xvfb, real key presses through xdotool.

A book zipped as on Linux (`zip -r book.zip pics`: a folder entry, a text and
pages named page1, page2, Page3, page10) opens in the archive's order with
every entry counted on a fresh configuration; S and P sort the pages and keep
pictures only; Space, BackSpace, Shift+Space, Right and Left turn pages; F11
and Escape enter and leave full screen; F1 opens the Keys dialog; the
settings survive a restart (and a remembered page with them); Ctrl+P takes a
typed password for an encrypted book; a damaged settings file is read for
what it can give and kept; --help, --version and bad command lines answer
without a window. Exit code 77 (skipped) when a needed tool is missing.
"""
import os
import shutil
import signal
import subprocess
import sys
import time
import zipfile

from xsession import SKIP, Display, Viewer, near, pixel, prepare, run

BLUE = (0, 0, 255)
GREEN = (0, 160, 0)
YELLOW = (240, 220, 0)
RED = (255, 0, 0)
COLOURS = {"page1.png": BLUE, "page2.png": GREEN, "Page3.png": YELLOW, "page10.png": RED}
# Natural order of the full names, pictures only.
SORTED_PICTURES = ["pics/page1.png", "pics/page2.png", "pics/Page3.png", "pics/page10.png"]
SORTED_ALL = ["pics/", "pics/notes.txt"] + SORTED_PICTURES
SCREEN = (1280, 1024)


class WindowManager:
    """Full screen is the window manager's to grant: openbox on the display."""

    def __init__(self, display):
        env = dict(os.environ, DISPLAY=display.name)
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        time.sleep(1)

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


class Failures(list):
    def check(self, ok, text):
        if not ok:
            self.append(text)
            print("FAIL: " + text)
        return ok


def make_books(work):
    pics = os.path.join(work, "pics")
    os.makedirs(pics)
    for name, rgb in COLOURS.items():
        run(["convert", "-size", "320x240", "xc:#%02x%02x%02x" % rgb, os.path.join(pics, name)])
    with open(os.path.join(pics, "notes.txt"), "w") as f:
        f.write("not a picture\n")
    book = os.path.join(work, "book.zip")
    run(["zip", "-q", "-r", book, "pics"], cwd=work)
    secret = os.path.join(work, "secret.zip")
    run(["zip", "-q", "-j", "-P", "s3cret", secret, os.path.join(pics, "page10.png"),
         os.path.join(pics, "page1.png")])
    return book, secret


def colour_of(name):
    return COLOURS.get(os.path.basename(name))


def geometry(viewer):
    info = {}
    for line in viewer.xdotool("getwindowgeometry", "--shell", viewer.window).splitlines():
        key, _, value = line.partition("=")
        info[key] = int(value)
    return info["WIDTH"], info["HEIGHT"]


def find_window(viewer, name, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        found = viewer.xdotool("search", "--onlyvisible", "--name", "^%s$" % name).split()
        if found:
            return found[0]
        time.sleep(0.1)
    return None


def stop(viewer, failures, what):
    """SIGTERM closes the window as Exit does (and remembers the page)."""
    viewer.proc.send_signal(signal.SIGTERM)
    try:
        code = viewer.proc.wait(10)
    except subprocess.TimeoutExpired:
        code = None
    failures.check(code == 0, "%s: zk8v ended with %r after SIGTERM" % (what, code))
    viewer.close()


def start(zk8v, display, args, work, stem, config):
    viewer = Viewer(zk8v, display.name, args, os.path.join(work, stem + ".log"), config)
    viewer.find_window()
    viewer.focus()
    return viewer


def reading_session(zk8v, display, book, work, config, demo, failures):
    names = zipfile.ZipFile(book).namelist()
    count = len(names)
    viewer = start(zk8v, display, [book], work, "reading", config)

    def title(page, total):
        return "book.zip (%d/%d) - ZK8 Viewer" % (page, total)

    def expect(keys, page, total, colour, what):
        if keys:
            viewer.key(keys)
        if not failures.check(viewer.wait_title(title(page, total)),
                              "%s: title %r, want %r" % (what, viewer.title(), title(page, total))):
            return
        if colour:
            got = viewer.centre_colour(os.path.join(work, "reading-%s.png" % what.replace(" ", "-")), colour)
            failures.check(near(got, colour), "%s: centre %s, want %s" % (what, got, colour))
        print("ok  %-28s %s" % (what, viewer.title()))

    try:
        # A fresh configuration: the archive's order, every entry a page.
        expect(None, 1, count, None, "start")
        seen = None
        for page in range(2, count + 1):
            seen = colour_of(names[page - 1]) or seen
            expect("Next", page, count, seen, "archive page %d" % page)
        last = names[-1]
        # S: sorted by name, the entry on show stays.
        expect("s", SORTED_ALL.index(last) + 1, count, None, "S sorts")
        # P: pictures only; the entry stays when it is a picture.
        on_show = last if last in SORTED_PICTURES else SORTED_PICTURES[0]
        expect("p", SORTED_PICTURES.index(on_show) + 1, 4, colour_of(on_show), "P pictures only")
        expect("Home", 1, 4, BLUE, "Home")
        expect("space", 2, 4, GREEN, "Space")
        expect("Right", 3, 4, YELLOW, "Right")
        expect("Right", 4, 4, RED, "Right again")
        expect("BackSpace", 3, 4, YELLOW, "BackSpace")
        expect("shift+space", 2, 4, GREEN, "Shift+Space")
        expect("Left", 1, 4, BLUE, "Left")
        expect("Right", 2, 4, GREEN, "Right once more")

        # F11: the whole screen; Escape: back.
        normal = geometry(viewer)
        viewer.key("F11")
        def covers_screen():
            return geometry(viewer) == SCREEN

        end = time.time() + 5
        while time.time() < end and not covers_screen():
            time.sleep(0.1)
        failures.check(covers_screen(), "F11: window %s, screen %s" % (geometry(viewer), SCREEN))
        shot = os.path.join(work, "full-screen.png")
        got = viewer.centre_colour(shot, GREEN)
        failures.check(near(got, GREEN), "full screen: centre %s" % (got,))
        # 320x240 fitted to the screen's width: 1280x960, centred; no menu
        # bar above it, no status bar below.
        for x, y, want in ((4, 40, True), (1275, 980, True), (640, 10, False), (640, 1014, False)):
            got = pixel(shot, x, y)
            failures.check(near(got, GREEN) == want,
                           "full screen: %s at %s%s" % (got, (x, y), "" if want else ", outside the page"))
        if demo:
            shutil.copy(shot, os.path.join(demo, "full-screen.png"))
        viewer.key("Escape")
        end = time.time() + 5
        while time.time() < end and covers_screen():
            time.sleep(0.1)
        failures.check(geometry(viewer) == normal, "Escape: window %s, was %s" % (geometry(viewer), normal))
        expect("space", 3, 4, YELLOW, "Space after full screen")

        # F1: the Keys dialog; Escape closes it.
        viewer.key("F1")
        keys = find_window(viewer, "Keys")
        if failures.check(keys is not None, "F1: no Keys dialog"):
            time.sleep(0.8)
            shot = os.path.join(work, "keys.png")
            subprocess.run(["import", "-window", keys, shot], env=viewer.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if demo:
                shutil.copy(shot, os.path.join(demo, "keys.png"))
            viewer.xdotool("windowfocus", "--sync", keys)
            viewer.key("Escape")
            end = time.time() + 5
            while time.time() < end and find_window(viewer, "Keys", 0.2):
                time.sleep(0.1)
            failures.check(find_window(viewer, "Keys", 0.2) is None, "Escape left the Keys dialog open")
            viewer.focus()
        failures.check(viewer.proc.poll() is None, "zk8v ended during the session")
    finally:
        stop(viewer, failures, "reading session")


def restart_sessions(zk8v, display, book, work, config, failures):
    conf = os.path.join(config, "zk8v", "zk8v.conf")
    with open(conf) as f:
        text = f.read()
    for line in ("SortByName=1", "PicturesOnly=1", "File1=" + book):
        failures.check(line in text, "settings file lacks %r:\n%s" % (line, text))

    # The switches survive; Remember page is turned on in the file itself.
    with open(conf, "w") as f:
        f.write(text.replace("[View]\n", "[View]\nRememberPage=1\n"))
    viewer = start(zk8v, display, [book], work, "restart", config)
    try:
        failures.check(viewer.wait_title("book.zip (1/4) - ZK8 Viewer"),
                       "restart: title %r, want the sorted pictures" % viewer.title())
        got = viewer.centre_colour(os.path.join(work, "restart.png"), BLUE)
        failures.check(near(got, BLUE), "restart: centre %s, want page1's blue" % (got,))
        viewer.key("Right Right")
        failures.check(viewer.wait_title("book.zip (3/4) - ZK8 Viewer"), "restart: Right Right: %r" % viewer.title())
    finally:
        stop(viewer, failures, "restart session")

    viewer = start(zk8v, display, [book], work, "remembered", config)
    try:
        failures.check(viewer.wait_title("book.zip (3/4) - ZK8 Viewer"),
                       "remembered page: title %r" % viewer.title())
        got = viewer.centre_colour(os.path.join(work, "remembered.png"), YELLOW)
        failures.check(near(got, YELLOW), "remembered page: centre %s" % (got,))
        print("ok  settings and the page survive restarts")
    finally:
        stop(viewer, failures, "remembered session")


def password_session(zk8v, display, secret, work, failures):
    viewer = start(zk8v, display, [secret], work, "password", None)
    try:
        failures.check(viewer.wait_title("secret.zip (1/2) - ZK8 Viewer"), "password: title %r" % viewer.title())
        got = viewer.centre_colour(os.path.join(work, "password-before.png"))
        failures.check(not near(got, RED), "password: a page shows before the password (%s)" % (got,))
        viewer.key("ctrl+p")
        dialog = find_window(viewer, "Password")
        if failures.check(dialog is not None, "Ctrl+P: no password dialog"):
            viewer.xdotool("windowfocus", "--sync", dialog)
            viewer.xdotool("type", "--delay", "30", "s3cret")
            viewer.key("Return")
            got = viewer.centre_colour(os.path.join(work, "password-after.png"), RED)
            failures.check(near(got, RED), "password: centre %s after the password" % (got,))
            viewer.focus()
            viewer.key("space")
            viewer.wait_title("secret.zip (2/2) - ZK8 Viewer")
            got = viewer.centre_colour(os.path.join(work, "password-page2.png"), BLUE)
            failures.check(near(got, BLUE), "password: page 2 centre %s" % (got,))
            print("ok  Ctrl+P and a typed password")
    finally:
        stop(viewer, failures, "password session")
    config = viewer.config_home
    text = ""
    for root, _, files in os.walk(config):
        for name in files:
            with open(os.path.join(root, name), errors="replace") as f:
                text += f.read()
    failures.check("s3cret" not in text, "the password reached the settings")


def damaged_settings_session(zk8v, display, book, work, failures):
    config = os.path.join(work, "damaged-config")
    os.makedirs(os.path.join(config, "zk8v"))
    conf = os.path.join(config, "zk8v", "zk8v.conf")
    damaged = "\x00\x01 not an ini line\n[View]\nPicturesOnly=9\n=orphan\n[Mine]\nkeep=this\n"
    with open(conf, "w") as f:
        f.write(damaged)
    viewer = start(zk8v, display, [book], work, "damaged", config)
    try:
        count = len(zipfile.ZipFile(book).namelist())
        failures.check(viewer.wait_title("book.zip (1/%d) - ZK8 Viewer" % count),
                       "damaged settings: title %r (defaults expected)" % viewer.title())
        viewer.key("s")
        time.sleep(0.5)
        windows = viewer.windows()
        failures.check(len(windows) == 1, "damaged settings: %d windows (a box popped up?)" % len(windows))
    finally:
        stop(viewer, failures, "damaged settings session")
    with open(conf, errors="replace") as f:
        text = f.read()
    for line in ("not an ini line", "PicturesOnly=9", "=orphan", "keep=this", "SortByName=1"):
        failures.check(line in text, "damaged settings file lost %r:\n%s" % (line, text))
    print("ok  damaged settings file")


def command_line(zk8v, display, book, failures):
    env = dict(os.environ, XDG_CONFIG_HOME="/nonexistent-config")
    env.pop("DISPLAY", None)
    cases = [
        (["--help"], 0, "Usage: zk8v", "stdout"),
        (["--version"], 0, "zk8v ", "stdout"),
        (["--frobnicate"], 2, "Usage: zk8v", "stderr"),
        ([book, book], 2, "Usage: zk8v", "stderr"),
    ]
    for args, want, text, stream in cases:
        # No display: help and errors never reach the toolkit.
        try:
            done = subprocess.run([zk8v] + args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True, timeout=10)
        except subprocess.TimeoutExpired:
            failures.check(False, "zk8v %s did not end" % " ".join(args))
            continue
        out = done.stdout if stream == "stdout" else done.stderr
        failures.check(done.returncode == want, "zk8v %s: exit %d, want %d" % (" ".join(args), done.returncode, want))
        failures.check(text in out, "zk8v %s: %s lacks %r: %r" % (" ".join(args), stream, text, out))
    print("ok  command line")


def main():
    args = prepare(options=[("--demo", {"help": "also save keys.png and full-screen.png here"})],
                   tools=("zip", "openbox"))
    if args is None:
        return SKIP
    if args.demo:
        os.makedirs(args.demo, exist_ok=True)
    book, secret = make_books(args.work)
    failures = Failures()
    command_line(args.zk8v, None, book, failures)
    display = Display()
    try:
        config = os.path.join(args.work, "config")
        # The window manager only for the session that goes full screen.
        wm = WindowManager(display)
        try:
            reading_session(args.zk8v, display, book, args.work, config, args.demo, failures)
        finally:
            wm.close()
        restart_sessions(args.zk8v, display, book, args.work, config, failures)
        password_session(args.zk8v, display, secret, args.work, failures)
        damaged_settings_session(args.zk8v, display, book, args.work, failures)
    finally:
        display.close()
    print("screenshots in " + args.work)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
