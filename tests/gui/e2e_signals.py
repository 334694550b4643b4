#!/usr/bin/env python3
"""SIGTERM, SIGINT and SIGHUP end zk8v even while a modal dialog is up, as a
logout sends them: with the error box of a book that cannot be opened at
start (missing, or not an archive), with the Keys dialog open over a
book, and while the book given at start is opening with a reader that hangs. The program must end by itself with status 0, and in the last case
close as Exit does, which remembers the page on show. zk8v runs on a private
Xvfb. Exit code 77 (skipped) when a needed tool is missing.
"""
import os
import signal
import subprocess
import sys
import time
import zipfile

from xsession import SKIP, Display, Viewer, prepare, run


def find_window(viewer, name, timeout=15):
    end = time.time() + timeout
    while time.time() < end:
        found = viewer.xdotool("search", "--onlyvisible", "--name", "^%s$" % name).split()
        if found:
            return found[0]
        time.sleep(0.1)
    return None


def ends_on(viewer, sig, what, failures):
    viewer.proc.send_signal(sig)
    try:
        code = viewer.proc.wait(10)
    except subprocess.TimeoutExpired:
        code = "still running after 10 s"
    if code != 0:
        failures.append("%s, %s: zk8v ended with %r" % (what, signal.Signals(sig).name, code))
    viewer.close()


def main():
    args = prepare()
    if args is None:
        return SKIP
    text = os.path.join(args.work, "notes.txt")
    with open(text, "w") as f:
        f.write("not an archive\n" * 100)
    book = os.path.join(args.work, "book.zip")
    with zipfile.ZipFile(book, "w") as z:
        for name, colour in (("page1.png", "#2040c0"), ("page2.png", "#c04020")):
            page = os.path.join(args.work, name)
            run(["convert", "-size", "320x240", "xc:" + colour, page])
            z.write(page, name)

    failures = []
    display = Display()
    try:
        cases = [(os.path.join(args.work, "missing.zip"), sig) for sig in
                 (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)]
        cases.append((text, signal.SIGTERM))
        for number, (path, sig) in enumerate(cases):
            what = "error box for " + os.path.basename(path)
            viewer = Viewer(args.zk8v, display.name, [path], os.path.join(args.work, "box%d.log" % number))
            if find_window(viewer, "Message") is None:
                failures.append(what + ": no box")
                viewer.close()
                continue
            ends_on(viewer, sig, what, failures)

        hanging = os.path.join(args.work, "hanging-reader.sh")
        with open(hanging, "w") as f:
            f.write("#!/bin/sh\nexec sleep 600\n")
        os.chmod(hanging, 0o755)
        os.environ["ZK8_READER"] = hanging
        try:
            viewer = Viewer(args.zk8v, display.name, [book], os.path.join(args.work, "hung.log"))
        finally:
            del os.environ["ZK8_READER"]
        if viewer.find_window() is None:
            failures.append("hung open: no window")
        ends_on(viewer, signal.SIGTERM, "hung open", failures)

        config = os.path.join(args.work, "keys-config")
        settings = os.path.join(config, "zk8v", "zk8v.conf")
        os.makedirs(os.path.dirname(settings))
        with open(settings, "w") as f:
            f.write("[View]\nRememberPage=1\n")
        viewer = Viewer(args.zk8v, display.name, [book], os.path.join(args.work, "keys.log"), config)
        viewer.find_window()
        viewer.focus()
        # Keys pressed while the book opens are not taken.
        if not viewer.wait_title("book.zip (1/2) - ZK8 Viewer"):
            failures.append("Keys dialog: the book did not open: %r" % viewer.title())
        viewer.key("Next")
        if not viewer.wait_title("book.zip (2/2) - ZK8 Viewer"):
            failures.append("Next: title %r" % viewer.title())
        viewer.key("F1")
        if find_window(viewer, "Keys") is None:
            failures.append("F1: no Keys dialog")
        ends_on(viewer, signal.SIGTERM, "Keys dialog", failures)
        with open(settings) as f:
            saved = f.read()
        if "book.zip=1\n" not in saved:
            failures.append("Keys dialog: the page on show is not remembered: %r" % saved)
    finally:
        display.close()
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
