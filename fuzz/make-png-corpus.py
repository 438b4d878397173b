#!/usr/bin/env python3
"""Writes fuzz/corpus/png: small PNG textures of the kinds the window decodes (RGBA, grey, palette,
16-bit, interlaced), damaged copies, and one that claims 16384x16384 (a 1 GB decode; refused by size)."""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "png")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def adam7(width, height, pixel):
    """Rows of the seven interlace passes of a width x height image of `pixel`-byte zero pixels."""
    rows = []
    for xs, ys, dx, dy in [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
                           (0, 1, 1, 2)]:
        pw, ph = -(-(width - xs) // dx), -(-(height - ys) // dy)
        if pw > 0 and ph > 0:
            rows += [bytes(range(pw * pixel))] * ph
    return rows


def png(width, height, depth, colour, rows, interlace=0, extra=b"", compress=9):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(raw, compress)) +
            chunk(b"IEND", b""))


def main():
    os.makedirs(OUT, exist_ok=True)
    for f in os.listdir(OUT):
        os.remove(os.path.join(OUT, f))
    rgba = [b"".join(bytes((x * 60, y * 60, 128, 255)) for x in range(4)) for y in range(4)]
    good = png(4, 4, 8, 6, rgba)
    cases = {
        "rgba-4x4.png": good,
        "grey-8x2.png": png(8, 2, 8, 0, [bytes(range(0, 256, 32)), bytes(range(255, 0, -32))]),
        "palette-3x3.png": png(3, 3, 8, 3, [bytes((0, 1, 2))] * 3, extra=chunk(b"PLTE", bytes(range(9)))),
        "rgb16-2x2.png": png(2, 2, 16, 2, [bytes(range(12)), bytes(range(12, 24))]),
        "interlaced-5x5.png": png(5, 5, 8, 6, adam7(5, 5, 4), interlace=1),
        "truncated.png": good[: len(good) // 2],
        "idat-garbage.png": good[:33] + chunk(b"IDAT", b"\x78\x9c" + bytes(range(40))) + chunk(b"IEND", b""),
        "palette-missing.png": png(3, 3, 8, 3, [bytes((0, 1, 2))] * 3),
        "zero-width.png": png(0, 4, 8, 6, []),
        "not-a-png.png": b"GIF89a this is not a PNG at all",
        # 16384 x 16384 grey 1-bit compresses to about 33 KB; decoded to RGBA it would take 1 GB.
        "huge-16384.png": png(16384, 16384, 1, 0, [bytes(2048)] * 16384),
        "wide-8192x1.png": png(8192, 1, 1, 0, [bytes(1024)]),
    }
    for name, data in cases.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
