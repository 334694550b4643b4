#!/usr/bin/env python3
"""Installs the build into a scratch prefix and checks every installed file.

The programs run from the prefix; the desktop entry, the metainfo and the man
pages pass their validators; the MIME package compiles; the icons have their
sizes; the shell completion completes; the thumbnailer's command line makes a
thumbnail of a ZK8 book and of a comic book.
"""
import argparse
import configparser
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile
import zlib

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
APP_ID = "io.github.zk8viewer.zk8v"
COMIC_TYPES = ("application/vnd.comicbook+zip", "application/vnd.comicbook-rar",
               "application/x-cb7", "application/x-cbt")

EXPECTED = {
    "bin/zk8v", "bin/zk8tool", "libexec/zk8v/zk8-decoder", "libexec/zk8v/zk8-reader",
    "libexec/zk8v/zk8v-window",
    "share/applications/zk8v.desktop",
    "share/mime/packages/zk8v.xml",
    "share/metainfo/%s.metainfo.xml" % APP_ID,
    "share/icons/hicolor/scalable/apps/zk8v.svg",
    "share/thumbnailers/zk8v.thumbnailer",
    "share/man/man1/zk8v.1", "share/man/man1/zk8tool.1",
    "share/bash-completion/completions/zk8tool",
    "share/doc/zk8-viewer/README.md", "share/doc/zk8-viewer/LICENSE",
} | {"share/icons/hicolor/%dx%d/apps/zk8v.png" % (s, s) for s in ICON_SIZES}

failures = []


def fail(message):
    failures.append(message)


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def write_png(path, width, height):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes((x * 255 // width, y * 255 // height, 90))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


def desktop_group(path, group):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    parser.read(path)
    return parser[group]


def check_tree(prefix):
    """Exactly the expected files; programs executable."""
    found = set()
    for root, _, files in os.walk(prefix):
        for name in files:
            found.add(os.path.relpath(os.path.join(root, name), prefix))
    for missing in sorted(EXPECTED - found):
        fail("not installed: " + missing)
    for extra in sorted(found - EXPECTED):
        fail("installed but not expected: " + extra)
    for program in [f for f in found if f.startswith(("bin/", "libexec/"))]:
        if not os.access(os.path.join(prefix, program), os.X_OK):
            fail("not executable: " + program)


def check_programs(prefix, version):
    r = run([os.path.join(prefix, "bin/zk8tool"), "--version"])
    if r.returncode != 0 or r.stdout.strip() != "zk8tool " + version:
        fail("zk8tool --version from the prefix: %r" % r.stdout)


def check_desktop(prefix):
    path = os.path.join(prefix, "share/applications/zk8v.desktop")
    r = run(["desktop-file-validate", path])
    if r.returncode != 0 or r.stdout.strip():
        fail("desktop-file-validate: " + r.stdout + r.stderr)
    entry = desktop_group(path, "Desktop Entry")
    if entry.get("Exec") != "zk8v %f" or entry.get("Icon") != "zk8v":
        fail("desktop entry Exec/Icon: %r %r" % (entry.get("Exec"), entry.get("Icon")))
    types = [t for t in entry.get("MimeType", "").split(";") if t]
    for want in ("application/x-zk8",) + COMIC_TYPES:
        if want not in types:
            fail("desktop entry does not claim " + want)
    # ZIP only after every type the viewer is made for.
    if types[-1:] != ["application/zip"]:
        fail("application/zip is not the last MimeType: %r" % types)


def check_mime(prefix):
    tree = tempfile.mkdtemp(prefix="zk8v-mime-")
    try:
        packages = os.path.join(tree, "packages")
        os.makedirs(packages)
        shutil.copy(os.path.join(prefix, "share/mime/packages/zk8v.xml"), packages)
        r = run(["update-mime-database", tree])
        if r.returncode != 0:
            fail("update-mime-database: " + r.stderr)
            return
        with open(os.path.join(tree, "globs2")) as f:
            if "application/x-zk8:*.zk8" not in f.read():
                fail("MIME package: no *.zk8 glob")
        with open(os.path.join(tree, "magic"), "rb") as f:
            if b">0=\x00\x04ZK80" not in f.read():
                fail("MIME package: no ZK80 magic at offset 0")
    finally:
        shutil.rmtree(tree, ignore_errors=True)


def check_metainfo(prefix, version):
    path = os.path.join(prefix, "share/metainfo/%s.metainfo.xml" % APP_ID)
    r = run(["appstreamcli", "validate", "--no-net", "--pedantic", path])
    if r.returncode != 0:
        fail("appstreamcli validate: " + r.stdout + r.stderr)
    import xml.etree.ElementTree as ET
    root = ET.parse(path).getroot()
    if root.findtext("id") != APP_ID:
        fail("metainfo id is %r" % root.findtext("id"))
    if root.findtext("launchable") != "zk8v.desktop":
        fail("metainfo launchable is %r" % root.findtext("launchable"))
    if not root.findtext("screenshots/screenshot/image", "").endswith("docs/screenshot.png"):
        fail("metainfo has no screenshot of docs/screenshot.png")
    releases = root.findall("releases/release")
    if not releases or releases[0].get("version") != version:
        fail("metainfo's newest release is not " + version)


def check_icons(prefix):
    for size in ICON_SIZES:
        got = png_size(os.path.join(prefix, "share/icons/hicolor/%dx%d/apps/zk8v.png" % (size, size)))
        if got != (size, size):
            fail("icon %d: PNG of %r" % (size, got))


def check_man(prefix, version):
    for page in ("zk8v.1", "zk8tool.1"):
        path = os.path.join(prefix, "share/man/man1", page)
        r = run(["man", "--warnings", "-l", path], env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING=""))
        if r.returncode != 0 or r.stderr.strip():
            fail("man --warnings %s: %s" % (page, r.stderr))
        with open(path) as f:
            if ("zk8-viewer " + version) not in f.readline():
                fail(page + ": .TH does not carry the version")


def complete(script, words):
    """What the completion offers for the command line words (the last one is
    being typed)."""
    line = " ".join("'%s'" % w for w in words)
    code = ('source "%s"; COMP_WORDS=(%s); COMP_CWORD=%d; _zk8tool; printf "%%s\\n" "${COMPREPLY[@]}"'
            % (script, line, len(words) - 1))
    r = run(["bash", "--norc", "--noprofile", "-c", code])
    return sorted(filter(None, r.stdout.split("\n")))


def check_completion(prefix):
    script = os.path.join(prefix, "share/bash-completion/completions/zk8tool")
    cases = [
        (["zk8tool", "th"], ["thumbnail"]),
        (["zk8tool", "pack", "--method", "u"], ["userkey", "uuid"]),
        (["zk8tool", "-q", "re"], ["render"]),
        (["zk8tool", "render", "a.zip", "0", "--f"], ["--fit"]),
        (["zk8tool", "thumbnail", "-"], ["--debug", "--help", "--quiet", "--size", "--smooth", "-h", "-q", "-s"]),
        (["zk8tool", "list", "-"], ["--debug", "--help", "--quiet", "-h", "-l", "-q"]),
    ]
    for words, want in cases:
        got = complete(script, words)
        if got != want:
            fail("completion of %r: %r, not %r" % (words, got, want))


def check_thumbnailer(prefix, work):
    entry = desktop_group(os.path.join(prefix, "share/thumbnailers/zk8v.thumbnailer"), "Thumbnailer Entry")
    types = [t for t in entry.get("MimeType", "").split(";") if t]
    for want in ("application/x-zk8",) + COMIC_TYPES:
        if want not in types:
            fail("thumbnailer does not cover " + want)
    if "application/zip" in types:
        fail("thumbnailer claims every ZIP")
    env = dict(os.environ, PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ.get("PATH", ""))
    if shutil.which(entry.get("TryExec", ""), path=env["PATH"]) is None:
        fail("thumbnailer TryExec %r is not found" % entry.get("TryExec"))

    pages = os.path.join(work, "pages")
    os.makedirs(pages)
    write_png(os.path.join(pages, "page10.png"), 40, 30)
    write_png(os.path.join(pages, "page2.png"), 300, 200)
    book = os.path.join(work, "book.zk8")
    r = run([os.path.join(prefix, "bin/zk8tool"), "pack", "-q", book, pages])
    if r.returncode != 0:
        fail("zk8tool pack: " + r.stderr)
        return
    comic = os.path.join(work, "book.cbz")
    with zipfile.ZipFile(comic, "w") as z:
        z.write(os.path.join(pages, "page10.png"), "page10.png")
        z.write(os.path.join(pages, "page2.png"), "page2.png")
    tarred = os.path.join(work, "book.cbt")
    with tarfile.open(tarred, "w") as t:
        t.add(os.path.join(pages, "page10.png"), "page10.png")
        t.add(os.path.join(pages, "page2.png"), "page2.png")

    for source in (book, comic, tarred):
        out = source + ".png"
        args = []
        for word in entry.get("Exec", "").split():
            args.append({"%s": "128", "%i": source, "%o": out}.get(word, word))
        r = run(args, env=env, timeout=30)
        got = png_size(out) if os.path.exists(out) else None
        # page2 comes first in natural order: 300 x 200 fitted within 128.
        if r.returncode != 0 or got != (128, 85):
            fail("thumbnailer on %s: exit %d, PNG of %r: %s" % (os.path.basename(source), r.returncode, got,
                                                                r.stderr))


def check_docs(prefix, source):
    for name in ("README.md", "LICENSE"):
        with open(os.path.join(source, name), "rb") as a, \
                open(os.path.join(prefix, "share/doc/zk8-viewer", name), "rb") as b:
            if a.read() != b.read():
                fail("share/doc/zk8-viewer/%s differs from the source" % name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()

    tools = ["desktop-file-validate", "appstreamcli", "update-mime-database", "man"]
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print("skipped: missing " + " ".join(missing))
        return 77

    work = tempfile.mkdtemp(prefix="zk8v-install-")
    try:
        prefix = os.path.join(work, "prefix")
        r = run(["cmake", "--install", args.build, "--prefix", prefix])
        if r.returncode != 0:
            print("FAIL: cmake --install: " + r.stdout + r.stderr)
            return 1
        check_tree(prefix)
        check_programs(prefix, args.version)
        check_desktop(prefix)
        check_mime(prefix)
        check_metainfo(prefix, args.version)
        check_icons(prefix)
        check_man(prefix, args.version)
        check_completion(prefix)
        check_thumbnailer(prefix, work)
        check_docs(prefix, args.source)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
