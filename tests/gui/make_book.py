#!/usr/bin/env python3
"""Packs files into a stored ZIP book for the GUI tests.

make_book.py OUT.zip [--repeat N] [--corrupt INDEX] NAME=PATH...

The entries keep the order given. --repeat cycles through the given files
until the book holds N entries (named 00000.png, 00001.png, ...). --corrupt
flips the first data byte of entry INDEX so that its CRC-32 check fails.
"""
import argparse
import os
import zipfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--repeat", type=int, default=0)
    parser.add_argument("--corrupt", type=int, default=-1)
    parser.add_argument("entries", nargs="+")
    args = parser.parse_args()

    pairs = []
    for item in args.entries:
        name, path = item.split("=", 1)
        with open(path, "rb") as f:
            pairs.append((name, f.read()))
    if args.repeat:
        ext = os.path.splitext(pairs[0][0])[1]
        pairs = [("%05d%s" % (i, ext), pairs[i % len(pairs)][1]) for i in range(args.repeat)]

    with zipfile.ZipFile(args.out, "w", zipfile.ZIP_STORED) as book:
        for name, data in pairs:
            book.writestr(zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6)), data)

    if args.corrupt >= 0:
        with zipfile.ZipFile(args.out) as book:
            info = book.infolist()[args.corrupt]
        with open(args.out, "r+b") as f:
            f.seek(info.header_offset + 26)
            name_len = int.from_bytes(f.read(2), "little")
            extra_len = int.from_bytes(f.read(2), "little")
            at = info.header_offset + 30 + name_len + extra_len
            f.seek(at)
            byte = f.read(1)
            f.seek(at)
            f.write(bytes([byte[0] ^ 0xFF]))


if __name__ == "__main__":
    main()
