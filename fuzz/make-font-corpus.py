#!/usr/bin/env python3
"""Writes fuzz/corpus/font: a tiny TrueType font the game's font loader accepts (three outlines, a
composite, kerning by kern and GPOS) and damaged copies of it, each breaking one structure the TrueType
reader trusts. The fuzz target and the font tests read them. Run from anywhere; rewrites the folder."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "font")


def simple_glyph(contours, box=None):
    """contours: lists of (x, y, on_curve). Coordinates absolute; stored as word deltas."""
    pts = [p for c in contours for p in c]
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    box = box or (min(xs), min(ys), max(xs), max(ys))
    out = struct.pack(">h4h", len(contours), *box)
    end = -1
    for c in contours:
        end += len(c)
        out += struct.pack(">H", end)
    out += struct.pack(">H", 0)  # no instructions
    out += bytes(1 if p[2] else 0 for p in pts)
    px = py = 0
    for p in pts:
        out += struct.pack(">h", p[0] - px)
        px = p[0]
    for p in pts:
        out += struct.pack(">h", p[1] - py)
        py = p[1]
    return out


def composite(parts, box=(0, 0, 700, 700)):
    """parts: (flags, glyph, dx, dy, scale bytes)."""
    out = struct.pack(">h4h", -1, *box)
    for i, (flags, glyph, dx, dy, extra) in enumerate(parts):
        more = 0x20 if i + 1 < len(parts) else 0
        out += struct.pack(">HH", flags | more, glyph)
        out += struct.pack(">hh", dx, dy) if flags & 1 else struct.pack(">bb", dx, dy)
        out += extra
    return out


def pad(b):
    return b + b"\0" * (-len(b) % 4)


def cmap_format4(segments, glyph_for=None):
    """segments: (start, end, delta); a 0xFFFF end segment is appended."""
    segs = segments + [(0xFFFF, 0xFFFF, 1)]
    n = len(segs)
    sr = 2 * (1 << (n.bit_length() - 1))
    es = (n.bit_length() - 1)
    rs = 2 * n - sr
    body = struct.pack(">HHHHHHH", 4, 0, 0, 2 * n, sr, es, rs)
    body += b"".join(struct.pack(">H", e) for _, e, _ in segs) + b"\0\0"
    body += b"".join(struct.pack(">H", s) for s, _, _ in segs)
    body += b"".join(struct.pack(">h", d if d < 0x8000 else d - 0x10000) for _, _, d in segs)
    body += b"\0\0" * n
    body = body[:2] + struct.pack(">H", len(body)) + body[4:]
    return body


def build(**o):
    glyphs = o.get("glyphs") or [
        simple_glyph([[(50, 0, 1), (50, 700, 1), (550, 700, 1), (550, 0, 1)]]),
        simple_glyph([[(0, 0, 1), (300, 700, 1), (600, 0, 1)]]),
        composite([(0x3, 1, 100, 0, b"")]),
        simple_glyph([[(0, 0, 1), (0, 600, 0), (300, 700, 1), (600, 600, 0), (600, 0, 1)],
                      [(200, 100, 1), (300, 300, 0), (400, 100, 1)]]),
    ]
    num_glyphs = o.get("num_glyphs", len(glyphs))
    glyf = b""
    loca = []
    for g in glyphs:
        loca.append(len(glyf))
        glyf += g + b"\0" * (len(g) % 2)
    loca.append(len(glyf))
    loca = o.get("loca", loca)
    loca_b = b"".join(struct.pack(">H", x // 2) for x in loca)
    head = struct.pack(">IIIIHH", 0x10000, 0x10000, 0, 0x5F0F3CF5, 0, o.get("upem", 1000))
    head += b"\0" * 16 + struct.pack(">4h", 0, 0, 700, 700) + struct.pack(">HHhhh", 0, 8, 2, o.get("loc_format", 0), 0)
    hhea = struct.pack(">I3hH3h3h4hhH", 0x10000, 800, -200, 0, 700, 0, 0, 700, 1, 0, 0, 0, 0, 0, 0, 0,
                       o.get("num_long", len(glyphs)))
    maxp = struct.pack(">IH", 0x5000, num_glyphs)
    hmtx = b"".join(struct.pack(">Hh", 650, 0) for _ in range(o.get("hmtx_count", len(glyphs))))
    sub = o.get("cmap_sub") or cmap_format4([(0x41, 0x43, (1 - 0x41) & 0xFFFF), (0x20, 0x20, (0 - 0x20) & 0xFFFF)][::-1])
    cmap = struct.pack(">HH", 0, 1) + struct.pack(">HHI", 3, 1, 12) + sub
    kern_pairs = o.get("kern_pairs", [(1, 2, -40), (2, 3, -20)])
    kern = struct.pack(">HH", 0, 1) + struct.pack(">HHH", 0, 14 + 6 * len(kern_pairs), 1)
    kern += struct.pack(">HHHH", o.get("kern_count", len(kern_pairs)), 6, 0, 0)
    kern += b"".join(struct.pack(">HHh", *p) for p in kern_pairs)
    # GPOS: one pair lookup, format 1, glyph 1 followed by glyph 2 moves -50.
    pairset = struct.pack(">HHh", 1, 2, -50)
    coverage = o.get("gpos_coverage", struct.pack(">HHH", 1, 1, 1))
    pp_head = 12
    pairpos = struct.pack(">HHHHHH", 1, pp_head, 4, 0, 1, pp_head + len(coverage)) + coverage + pairset
    pairpos = o.get("gpos_pairpos", pairpos)
    lookup = struct.pack(">HHHH", 2, 0, 1, 8) + pairpos
    lookup_list = struct.pack(">HH", 1, 4) + lookup
    gpos = struct.pack(">HHHHH", 1, 0, 0, 0, 10) + lookup_list
    tables = {b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx, b"loca": loca_b,
              b"maxp": maxp, b"kern": kern, b"GPOS": gpos}
    for k in o.get("drop", []):
        tables.pop(k)
    if "extra" in o:
        tables.update(o["extra"])
    tags = sorted(tables)
    n = len(tags)
    sr = 16 * (1 << (n.bit_length() - 1))
    out = struct.pack(">IHHHH", o.get("tag", 0x10000), n, sr, n.bit_length() - 1, 16 * n - sr)
    offset = 12 + 16 * n
    body = b""
    for t in tags:
        data = tables[t]
        length = o.get("lengths", {}).get(t, len(data))
        out += struct.pack(">4sIII", t, 0, offset + len(body), length)
        body += pad(data)
    return out + body


def main():
    os.makedirs(OUT, exist_ok=True)
    for f in os.listdir(OUT):
        os.remove(os.path.join(OUT, f))
    good = build()
    box = lambda: simple_glyph([[(50, 0, 1), (50, 700, 1), (550, 700, 1), (550, 0, 1)]])
    tri = lambda: simple_glyph([[(0, 0, 1), (300, 700, 1), (600, 0, 1)]])
    # Contours whose ends go backwards: the reader starts more contours than it made room for.
    backwards = bytearray(simple_glyph([[(0, 0, 1), (100, 0, 1)], [(100, 100, 1), (0, 100, 1)],
                                        [(50, 50, 1), (60, 60, 1)]]))
    struct.pack_into(">HHH", backwards, 10, 5, 1, 3)
    cases = {
        "good.ttf": good,
        # A sound outline whose curves end a hair off the scan line the rasterizer expects: its own float
        # rounding, which must not stop the window from baking the font.
        "good-curves-off-by-rounding.ttf": build(glyphs=[box(), simple_glyph(
            [[(347, 606, 1), (637, 925, 0), (-146, 989, 1), (909, -166, 0), (875, 108, 1)]]),
            composite([(0x3, 1, 0, 0, b"")]), tri()]),
        "composite-cycle.ttf": build(glyphs=[box(), tri(), composite([(0x3, 2, 10, 0, b"")]), tri()]),
        "composite-mutual.ttf": build(glyphs=[box(), composite([(0x3, 2, 0, 0, b"")]),
                                              composite([(0x3, 1, 0, 0, b"")]), tri()]),
        "composite-point-matching.ttf": build(glyphs=[box(), tri(), composite([(0x1, 1, 0, 0, b"")]), tri()]),
        "composite-overflow.ttf": build(glyphs=[box(), simple_glyph([[(0, 0, 1), (30000, 30000, 1), (30000, 0, 1)]]),
                                                composite([(0x3 | 0x8, 1, 30000, 0, struct.pack(">h", 0x7FFF))]),
                                                tri()]),
        "contours-backwards.ttf": build(glyphs=[box(), tri(), composite([(0x3, 1, 0, 0, b"")]), bytes(backwards)]),
        "lone-off-curve-point.ttf": build(glyphs=[box(), tri(), composite([(0x3, 1, 0, 0, b"")]),
                                                  simple_glyph([[(0, 0, 1), (100, 0, 1), (50, 80, 1)], [(50, 50, 0)]])]),
        "outline-cut-short.ttf": build(glyphs=[box(), tri()[:-6], composite([(0x3, 1, 0, 0, b"")]), tri()]),
        "contour-count-huge.ttf": build(glyphs=[box(), struct.pack(">h4h", 30000, 0, 0, 10, 10) + b"\0\1\0\0",
                                                composite([(0x3, 1, 0, 0, b"")]), tri()]),
        "loca-past-glyf.ttf": build(loca=[0, 24, 60000, 60010, 60020]),
        "loca-long-format-claimed.ttf": build(loc_format=1),
        "cmap-glyph-beyond-count.ttf": build(cmap_sub=cmap_format4([(0x41, 0x43, (900 - 0x41) & 0xFFFF)])),
        "cmap-format2.ttf": build(cmap_sub=struct.pack(">HHH", 2, 518, 0) + b"\0" * 512),
        "cmap-search-out-of-table.ttf": build(
            cmap_sub=(lambda s: s[:12] + struct.pack(">H", 0xFFF0) + s[14:])(cmap_format4([(0x41, 0x43, 0xFFC0)]))),
        "cmap-selector-huge.ttf": build(
            cmap_sub=(lambda s: s[:10] + struct.pack(">H", 0xFFFF) + s[12:])(cmap_format4([(0x41, 0x43, 0xFFC0)]))),
        "cmap-format12-groups-past-end.ttf": build(cmap_sub=struct.pack(">HHIII", 12, 0, 28, 0, 0x10000000) +
                                                   struct.pack(">III", 0x41, 0x43, 1)),
        "hmtx-short.ttf": build(hmtx_count=1, num_long=4),
        "kern-pairs-past-end.ttf": build(kern_count=5000, drop=[b"GPOS"]),
        "gpos-coverage-past-end.ttf": build(gpos_coverage=struct.pack(">HH", 1, 40000)),
        "gpos-pairset-past-end.ttf": build(
            gpos_pairpos=struct.pack(">HHHHHH", 1, 12, 4, 0, 1, 0xFFF0) + struct.pack(">HHH", 1, 1, 1)),
        "cff-outlines.ttf": build(tag=0x4F54544F, drop=[b"glyf", b"loca"], extra={b"CFF ": b"\1\0\4\4" + b"\0" * 60}),
        "no-glyf.ttf": build(drop=[b"glyf", b"loca"], extra={b"CFF ": b"\1\0\4\4" + b"\0" * 60}),
        "units-per-em-zero.ttf": build(upem=0),
        "no-glyphs.ttf": build(num_glyphs=0, num_long=0),
    }
    for name, data in cases.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
