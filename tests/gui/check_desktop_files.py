#!/usr/bin/env python3
"""Checks the desktop integration files in data/.

The MIME package is compiled with update-mime-database into a scratch tree;
the result must map *.zk8 and the "ZK80" magic at offset 0 to
application/x-zk8. The desktop entry must start zk8v with the file and claim
both archive types. Exit code 77 (skipped) without update-mime-database.
"""
import configparser
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def main():
    data = sys.argv[1]
    failures = []

    entry = configparser.ConfigParser(interpolation=None, strict=True)
    entry.optionxform = str
    entry.read(os.path.join(data, "zk8v.desktop"))
    desktop = entry["Desktop Entry"]
    if desktop.get("Exec") != "zk8v %f":
        failures.append("Exec is %r" % desktop.get("Exec"))
    mimes = [m for m in desktop.get("MimeType", "").split(";") if m]
    for want in ("application/x-zk8", "application/zip"):
        if want not in mimes:
            failures.append("MimeType lacks " + want)
    if desktop.get("Icon") != "zk8v" or desktop.get("Type") != "Application":
        failures.append("Icon or Type wrong")
    if not os.path.exists(os.path.join(data, "zk8v.svg")):
        failures.append("no icon zk8v.svg")

    if not shutil.which("update-mime-database"):
        for failure in failures:
            print("FAIL: " + failure)
        print("skipped: update-mime-database is missing")
        return 1 if failures else SKIP

    tree = tempfile.mkdtemp(prefix="zk8v-mime-")
    try:
        packages = os.path.join(tree, "mime", "packages")
        os.makedirs(packages)
        shutil.copy(os.path.join(data, "zk8v-mime.xml"), os.path.join(packages, "zk8v.xml"))
        subprocess.run(["update-mime-database", os.path.join(tree, "mime")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        with open(os.path.join(tree, "mime", "globs2")) as f:
            globs = f.read()
        if "application/x-zk8:*.zk8" not in globs:
            failures.append("globs2 has no *.zk8 for application/x-zk8")
        with open(os.path.join(tree, "mime", "magic"), "rb") as f:
            magic = f.read()
        if b"application/x-zk8]" not in magic or b">0=\x00\x04ZK80" not in magic:
            failures.append("magic has no ZK80 at offset 0 for application/x-zk8")
    finally:
        shutil.rmtree(tree, ignore_errors=True)

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
