"""The X session the end-to-end tests drive zk8v in: a private Xvfb, the
program on it driven with xdotool, screenshots read with ImageMagick."""
import argparse
import os
import re
import shutil
import subprocess
import time

SKIP = 77
TOOLS = ("Xvfb", "xdotool", "import", "convert", "JxrEncApp")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def missing_tools():
    return [t for t in TOOLS if not shutil.which(t)]


def prepare(options=(), tools=()):
    """A test's command line (--zk8v, --work, then each (flag, keywords) of
    options) and an empty work folder; None when a tool the session or the
    test needs is missing, after saying which."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--zk8v", required=True)
    parser.add_argument("--work", required=True)
    for flag, keywords in options:
        parser.add_argument(flag, **keywords)
    args = parser.parse_args()
    missing = missing_tools() + [t for t in tools if not shutil.which(t)]
    if missing:
        print("skipped: missing " + ", ".join(missing) + " (scripts/setup installs them)")
        return None
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    return args


class Display:
    """A private Xvfb server; its number comes back through -displayfd."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


class Viewer:
    """zk8v started with args on display, driven through xdotool; its stderr
    goes to log_path and its first stdout line is kept in start_line. Its
    settings live in config_home, by default a folder of its own beside the
    log, so that nobody's settings reach the test."""

    def __init__(self, zk8v, display, args, log_path, config_home=None):
        if config_home is None:
            config_home = os.path.splitext(log_path)[0] + "-config"
        self.config_home = config_home
        self.env = dict(os.environ, DISPLAY=display, GDK_BACKEND="x11", NO_AT_BRIDGE="1",
                        XDG_CONFIG_HOME=config_home)
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen([zk8v] + args, env=self.env, stdout=subprocess.PIPE, stderr=self.log,
                                     text=True)
        self.start_line = self.proc.stdout.readline()
        self.window = None

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout.strip()

    def windows(self):
        return self.xdotool("search", "--onlyvisible", "--name", ".").split()

    def find_window(self, timeout=15):
        end = time.time() + timeout
        while time.time() < end:
            for wid in self.xdotool("search", "--onlyvisible", "--name", "ZK8 Viewer").split():
                self.window = wid
                return wid
            time.sleep(0.1)
        raise RuntimeError("the zk8v window did not appear")

    def title(self):
        return self.xdotool("getwindowname", self.window)

    def wait_title(self, want, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            if self.title() == want:
                return True
            time.sleep(0.05)
        return False

    def focus(self):
        self.xdotool("windowfocus", "--sync", self.window)

    def key(self, keys):
        """Space-separated key names; NAME*N presses NAME N times; wheel-up
        and wheel-down turn the mouse wheel once over the window's centre."""
        for key in keys.split():
            if key.startswith("wheel-"):
                self.pointer(*self.centre())
                self.xdotool("click", "4" if key == "wheel-up" else "5")
                continue
            name, _, times = key.partition("*")
            self.xdotool("key", "--clearmodifiers", "--repeat", times or "1", "--delay", "30", name)

    def pointer(self, x, y, timeout=5):
        """Moves the pointer to x, y and waits until the server has it there.
        Not mousemove --sync: that waits 15 s for a pointer already in place."""
        self.xdotool("mousemove", str(x), str(y))
        want = "x:%d y:%d " % (x, y)
        end = time.time() + timeout
        while time.time() < end and not self.xdotool("getmouselocation").startswith(want):
            time.sleep(0.02)

    def centre(self):
        info = {}
        for line in self.xdotool("getwindowgeometry", "--shell", self.window).splitlines():
            key, _, value = line.partition("=")
            info[key] = int(value)
        return info["X"] + info["WIDTH"] // 2, info["Y"] + info["HEIGHT"] // 2

    def centre_colour(self, shot, want=None, present=True, timeout=5):
        """The colour at the window's centre, from a screenshot saved as shot;
        with want, waits up to timeout seconds for it to be near want (or,
        with present False, not near it): the repaint follows the title, on
        a loaded machine later, and the decoders may still be making the page."""
        end = time.time() + timeout
        while True:
            time.sleep(0.3)
            self.screenshot(shot)
            got = pixel(shot, *self.centre())
            if want is None or near(got, want) == present or time.time() >= end:
                return got

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


def pixel(path, x, y):
    out = run(["convert", path, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"]).stdout
    match = re.search(r"^0,0: \((\d+),(\d+),(\d+)", out, re.M)
    return tuple(int(v) for v in match.groups())


def near(a, b, tolerance=40):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))
