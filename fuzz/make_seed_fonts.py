#!/usr/bin/env python3
"""Writes the font seeds of corpus/font/: tiny TrueType files built here from scratch (a box as
the fallback glyph, a triangle for 'A', a square with a hole for 'O', an empty space), with a
format 4 and a format 12 character map, and a collection holding one of them. The system's own
fonts are a few hundred kilobytes each, far too big for a fuzzing seed.

    fuzz/make_seed_fonts.py fuzz/corpus/font
"""
import struct
import sys


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def simple_glyph(contours):
    """contours: lists of (x, y) on-curve points."""
    xs = [x for c in contours for x, _ in c]
    ys = [y for c in contours for _, y in c]
    out = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for c in contours:
        end += len(c)
        out += struct.pack(">H", end)
    out += struct.pack(">H", 0)  # no instructions
    points = [p for c in contours for p in c]
    out += bytes([0x01] * len(points))  # on curve, 16-bit deltas
    prev = 0
    for x, _ in points:
        out += struct.pack(">h", x - prev)
        prev = x
    prev = 0
    for _, y in points:
        out += struct.pack(">h", y - prev)
        prev = y
    return out + b"\0" * (-len(out) % 4)


def cmap_format4(mapping):
    segments = [(code, code, glyph) for code, glyph in sorted(mapping.items())] + [(0xFFFF, 0xFFFF, 0)]
    n = len(segments)
    selector = n.bit_length() - 1  # the rasteriser's binary search relies on these three
    body = struct.pack(">HHHH", 2 * n, 2 << selector, selector, 2 * n - (2 << selector))
    body += b"".join(struct.pack(">H", end) for _, end, _ in segments) + b"\0\0"
    body += b"".join(struct.pack(">H", start) for start, _, _ in segments)
    body += b"".join(struct.pack(">h", (glyph - start) if glyph else 1) for start, _, glyph in segments)
    body += b"".join(struct.pack(">H", 0) for _ in segments)
    sub = struct.pack(">HHH", 4, 6 + len(body), 0) + body
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub


def cmap_format12(mapping):
    groups = [(code, code, glyph) for code, glyph in sorted(mapping.items())]
    sub = struct.pack(">HHIII", 12, 0, 16 + 12 * len(groups), 0, len(groups))
    sub += b"".join(struct.pack(">III", *g) for g in groups)
    return struct.pack(">HHHHI", 0, 1, 3, 10, 12) + sub


def font(cmap):
    glyphs = [
        simple_glyph([[(100, 0), (100, 700), (500, 700), (500, 0)]]),  # .notdef box
        b"",  # space
        simple_glyph([[(50, 0), (300, 700), (550, 0)]]),  # A
        simple_glyph([[(50, 0), (50, 700), (550, 700), (550, 0)], [(200, 200), (400, 200), (400, 500), (200, 500)]]),  # O
    ]
    glyf = b"".join(glyphs)
    offsets = [0]
    for g in glyphs:
        offsets.append(offsets[-1] + len(g))
    loca = b"".join(struct.pack(">I", o) for o in offsets)
    n = len(glyphs)
    tables = {
        b"cmap": cmap,
        b"glyf": glyf,
        b"head": struct.pack(">IIIIHHQQhhhhHHhhh", 0x10000, 0x10000, 0, 0x5F0F3CF5, 0, 1000, 0, 0,
                             0, -200, 600, 800, 0, 8, 2, 1, 0),  # long loca offsets
        b"hhea": struct.pack(">IhhhHhhhhhhhhhhhH", 0x10000, 800, -200, 0, 600, 0, 0, 600, 1, 0, 0, 0, 0, 0, 0, 0, n),
        b"hmtx": b"".join(struct.pack(">Hh", 600, 50) for _ in range(n)),
        b"loca": loca,
        b"maxp": struct.pack(">IH", 0x5000, n),
    }
    tags = sorted(tables)
    offset = 12 + 16 * len(tags)
    directory = struct.pack(">IHHHH", 0x10000, len(tags), 64, 2, 16)
    data = b""
    for tag in tags:
        body = tables[tag]
        directory += struct.pack(">4sIII", tag, checksum(body), offset + len(data), len(body))
        data += body + b"\0" * (-len(body) % 4)
    return directory + data


def collection(member):
    header = struct.pack(">4sIII", b"ttcf", 0x10000, 1, 16)
    # Table offsets in a collection count from the start of the file.
    count = struct.unpack(">H", member[4:6])[0]
    moved = bytearray(member)
    for i in range(count):
        at = 12 + 16 * i + 8
        struct.pack_into(">I", moved, at, struct.unpack(">I", member[at:at + 4])[0] + 16)
    return header + bytes(moved)


def main(folder):
    mapping = {0x20: 1, 0x41: 2, 0x4F: 3}
    seeds = {
        "tiny_format4.ttf": font(cmap_format4(mapping)),
        "tiny_format12.ttf": font(cmap_format12(mapping)),
        "tiny_collection.ttc": collection(font(cmap_format4(mapping))),
    }
    for name, data in seeds.items():
        with open(f"{folder}/{name}", "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
