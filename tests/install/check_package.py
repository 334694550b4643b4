#!/usr/bin/env python3
"""Checks the Debian package that scripts/package made.

dpkg-deb --info: name, version, architecture, and a dependency on the package
of every library the programs link (the toolkit and the codecs among them);
no maintainer scripts. dpkg-deb --contents: the install tree under /usr, with
the manual pages compressed, the copyright file and the changelog. lintian:
its errors and warnings are listed, and any error fails the check.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_install  # noqa: E402

failures = []


def fail(message):
    failures.append(message)


def run(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def expected_files():
    files = set()
    for path in check_install.EXPECTED:
        if path.startswith("share/man/"):
            path += ".gz"
        files.add("usr/" + path)
    files |= {"usr/share/doc/zk8-viewer/copyright", "usr/share/doc/zk8-viewer/changelog.gz"}
    return files


def field(info, name):
    match = re.search(r"^ %s: (.*)$" % name, info, re.M)
    return match.group(1) if match else ""


def library_packages(root, programs):
    """The Debian package of every library the programs need, by soname."""
    known = {}
    for line in run(["ldconfig", "-p"]).stdout.splitlines():
        match = re.match(r"\s+(\S+) \(libc6,x86-64\) => (\S+)", line)
        if match:
            known.setdefault(match.group(1), match.group(2))
    packages = {}
    for program in programs:
        for line in run(["readelf", "-d", os.path.join(root, program)]).stdout.splitlines():
            match = re.search(r"\(NEEDED\)\s+Shared library: \[(.+)\]", line)
            if not match:
                continue
            soname = match.group(1)
            path = known.get(soname)
            owner = run(["dpkg", "-S", os.path.realpath(path)]).stdout if path else ""
            if not owner:
                owner = run(["dpkg", "-S", path]).stdout if path else ""
            packages[soname] = owner.split(":")[0] if owner else None
    return packages


def main():
    deb = sys.argv[1]
    version = sys.argv[2]
    name = os.path.basename(deb)
    if name != "zk8-viewer_%s_amd64.deb" % version:
        fail("package file is named " + name)

    info = run(["dpkg-deb", "--info", deb]).stdout
    for key, want in (("Package", "zk8-viewer"), ("Version", version), ("Architecture", "amd64")):
        if field(info, key) != want:
            fail("%s is %r, not %r" % (key, field(info, key), want))
    for script in ("preinst", "postinst", "prerm", "postrm", "triggers"):
        if re.search(r"^\s+\d+ bytes,\s+\d+ lines\s+\*?\s*%s\b" % script, info, re.M):
            fail("maintainer script " + script + ": Debian's triggers refresh the databases")
    depends = {d.strip().split(" ")[0] for d in field(info, "Depends").split(",") if d.strip()}

    listing = run(["dpkg-deb", "--contents", deb]).stdout.splitlines()
    files = set()
    for line in listing:
        parts = line.split()
        if parts and not parts[0].startswith("d"):
            files.add(parts[-1].lstrip("./"))
    want = expected_files()
    for missing in sorted(want - files):
        fail("not in the package: " + missing)
    for extra in sorted(files - want):
        fail("in the package but not expected: " + extra)

    root = tempfile.mkdtemp(prefix="zk8v-deb-")
    try:
        run(["dpkg-deb", "-x", deb, root])
        programs = sorted(f for f in files if f.startswith(("usr/bin/", "usr/libexec/")))
        libraries = library_packages(root, programs)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for soname, package in sorted(libraries.items()):
        if package is None:
            fail("no Debian package owns " + soname)
        elif package not in depends:
            fail("Depends lacks %s (for %s)" % (package, soname))
    # The toolkit and the codecs must be among them.
    for want_lib in ("libwx_gtk3u_core", "libwx_baseu", "libjxrglue", "libturbojpeg", "libseccomp", "libarchive", "libz."):
        if not any(s.startswith(want_lib) for s in libraries):
            fail("the programs do not link " + want_lib)
    print("Depends: " + ", ".join(sorted(depends)))

    if shutil.which("lintian"):
        r = run(["lintian", "--allow-root", deb])
        tags = [line for line in r.stdout.splitlines() if re.match(r"^[EW]: ", line)]
        for tag in tags:
            print("lintian: " + tag)
        for tag in tags:
            if tag.startswith("E: "):
                fail("lintian error: " + tag)
    else:
        fail("lintian is missing")

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
