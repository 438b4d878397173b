"""How scene objects look in the window: Render components (a primitive, a colour) for the generators.

Headless runs keep them as data; they change nothing in the game. Deterministic: no clock, no global random.
"""

import math

ROAD = {"r": 0.22, "g": 0.23, "b": 0.25, "a": 1}
MARK = {"r": 0.95, "g": 0.95, "b": 0.9, "a": 1}
PAVEMENT = {"r": 0.68, "g": 0.66, "b": 0.62, "a": 1}
GRASS = {"r": 0.36, "g": 0.6, "b": 0.3, "a": 1}
TRUNK = {"r": 0.42, "g": 0.3, "b": 0.2, "a": 1}
LEAVES = [{"r": 0.2, "g": 0.5, "b": 0.22, "a": 1}, {"r": 0.28, "g": 0.58, "b": 0.2, "a": 1}]
WALLS = [{"r": 0.85, "g": 0.78, "b": 0.66, "a": 1}, {"r": 0.72, "g": 0.5, "b": 0.42, "a": 1},
         {"r": 0.62, "g": 0.68, "b": 0.75, "a": 1}, {"r": 0.9, "g": 0.88, "b": 0.82, "a": 1},
         {"r": 0.55, "g": 0.55, "b": 0.6, "a": 1}]
GLASS = {"r": 0.25, "g": 0.35, "b": 0.48, "a": 1}
BUS_PAINT = [{"r": 0.98, "g": 0.76, "b": 0.12, "a": 1}, {"r": 0.85, "g": 0.18, "b": 0.16, "a": 1},
             {"r": 0.16, "g": 0.45, "b": 0.85, "a": 1}, {"r": 0.2, "g": 0.68, "b": 0.35, "a": 1}]
TYRE = {"r": 0.08, "g": 0.08, "b": 0.09, "a": 1}


def look(primitive, color, size=None, offset=None, rotation=None, glow=False):
    c = {"type": "Render", "primitive": primitive, "color": color}
    if size is not None:
        c["size"] = [round(v, 3) for v in size]
    if offset is not None:
        c["offset"] = [round(v, 3) for v in offset]
    if rotation is not None:
        c["rotation"] = rotation
    if glow:
        c["glow"] = True
    return c


def rgba(r, g, b, a=1.0):
    return {"r": r, "g": g, "b": b, "a": a}


def bus_look(index):
    """A bus 2.5 wide, 11 long: body, a band of windows, windscreen, roof, bumpers and six wheels."""
    paint = BUS_PAINT[index % len(BUS_PAINT)]
    parts = [
        look("box", paint, [2.5, 2.4, 11], [0, 1.7, 0]),
        look("box", GLASS, [2.54, 0.9, 9.4], [0, 2.25, -0.4]),
        look("box", GLASS, [2.3, 1.3, 0.06], [0, 2.1, 5.5]),
        look("box", GLASS, [2.1, 0.9, 0.06], [0, 2.3, -5.5]),
        look("box", rgba(0.7, 0.72, 0.74), [2.4, 0.15, 10.6], [0, 2.95, 0]),
        look("box", rgba(0.15, 0.15, 0.17), [2.56, 0.35, 11.1], [0, 0.65, 0]),
        look("box", rgba(1, 0.95, 0.7), [0.5, 0.25, 0.05], [0.8, 1.0, 5.53], glow=True),
        look("box", rgba(1, 0.95, 0.7), [0.5, 0.25, 0.05], [-0.8, 1.0, 5.53], glow=True),
    ]
    for z in (3.6, -2.6, -3.8):
        for x in (1.15, -1.15):
            parts.append(look("cylinder", TYRE, [1.0, 0.35, 1.0], [x, 0.5, z], [0, 0, 90]))
    return parts


MARKER_LOOKS = {
    "dollar": lambda: [look("ring", rgba(1.0, 0.82, 0.1), [5, 5, 5], [0, 0.4, 0], glow=True),
                       look("cylinder", rgba(1.0, 0.85, 0.2), [1.2, 0.15, 1.2], [0, 1.6, 0], [90, 0, 0], glow=True)],
    "Gift": lambda: [look("ring", rgba(0.25, 0.95, 0.4), [5, 5, 5], [0, 0.4, 0], glow=True),
                     look("box", rgba(0.9, 0.2, 0.5), [1.0, 1.0, 1.0], [0, 1.2, 0]),
                     look("box", rgba(1, 0.9, 0.3), [1.05, 0.2, 1.05], [0, 1.5, 0])],
    "Mine": lambda: [look("sphere", rgba(0.12, 0.12, 0.14), [1.2, 0.6, 1.2], [0, 0.2, 0]),
                     look("ring", rgba(1.0, 0.15, 0.1), [2.6, 2.6, 2.6], [0, 0.1, 0], glow=True)],
    "Finish": lambda: [look("ring", rgba(0.3, 0.9, 1.0), [7, 7, 7], [0, 0.3, 0], glow=True)],
    "RewardCheck": lambda: [look("ring", rgba(0.8, 0.4, 1.0), [5, 5, 5], [0, 0.4, 0], glow=True)],
    "Fail": lambda: [look("box", rgba(0.9, 0.1, 0.1, 0.35), [4, 1, 4], [0, 0.5, 0])],
    "Left": lambda: [look("arrow", MARK, [2.5, 0.2, 4], [0, 0.06, 0], [0, -90, 0])],
    "Right": lambda: [look("arrow", MARK, [2.5, 0.2, 4], [0, 0.06, 0], [0, 90, 0])],
    "Straight": lambda: [look("arrow", MARK, [2.5, 0.2, 4], [0, 0.06, 0])],
    # Voice cues have nothing to see: a patch of road keeps the window from drawing a stand-in.
    "AttentionSound": lambda: [look("plane", ROAD, [0.01, 1, 0.01])],
    "LetsGo": lambda: [look("plane", ROAD, [0.01, 1, 0.01])],
}


def marker_look(tag):
    make = MARKER_LOOKS.get(tag)
    return make() if make else []


def barrier_look():
    return [look("box", rgba(0.85, 0.1, 0.1), [8, 0.3, 0.3], [0, 1.1, 0]),
            look("box", rgba(0.95, 0.95, 0.95), [1.6, 0.32, 0.32], [-2, 1.1, 0]),
            look("box", rgba(0.95, 0.95, 0.95), [1.6, 0.32, 0.32], [2, 1.1, 0]),
            look("box", rgba(0.3, 0.3, 0.32), [0.4, 1.4, 0.4], [-4.2, 0.7, 0]),
            look("box", rgba(0.3, 0.3, 0.32), [0.4, 1.4, 0.4], [4.2, 0.7, 0])]


class _Random:
    """A small linear congruential generator, so the scenery is the same on every run."""

    def __init__(self, seed):
        self.state = (seed * 2654435761 + 12345) & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state / 2 ** 32

    def pick(self, items):
        return items[int(self.next() * len(items)) % len(items)]


def _segments(roads):
    for road in roads:
        pts = road["points"]
        for a, b in zip(pts, pts[1:]):
            yield road, a, b


def _distance_to_segment(p, a, b):
    ax, az = a
    bx, bz = b
    dx, dz = bx - ax, bz - az
    length2 = dx * dx + dz * dz
    t = 0 if length2 == 0 else max(0, min(1, ((p[0] - ax) * dx + (p[1] - az) * dz) / length2))
    cx, cz = ax + t * dx, az + t * dz
    return math.hypot(p[0] - cx, p[1] - cz)


def scenery(index, roads, world, obj):
    """Roads with lane marks and pavements, buildings and trees along them. `world(at, y)` places a point of
    the level's frame; `obj(name, components, position=, rotation=)` makes an object."""
    rnd = _Random(index + 1)
    objects = []
    segs = list(_segments(roads))
    for n, (road, a, b) in enumerate(segs):
        dx, dz = b[0] - a[0], b[1] - a[1]
        length = math.hypot(dx, dz)
        if length < 0.01:
            continue
        heading = round(math.degrees(math.atan2(dx, dz)), 3)
        mid = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2]
        w = road["width"]
        # Crossing roads overlap; a hair of height apart keeps them from flickering into each other.
        y = 0.01 * (n % 4)
        parts = [look("box", ROAD, [w, 0.1, length + w * 0.5], [0, y - 0.04, 0])]
        for side in (-1, 1):
            parts.append(look("box", PAVEMENT, [3, 0.25, length], [side * (w / 2 + 1.5), 0.0, 0]))
            parts.append(look("box", MARK, [0.15, 0.02, length], [side * (w / 2 - 0.4), y + 0.02, 0]))
        dash = 10
        for k in range(int(length // dash)):
            z = -length / 2 + dash * (k + 0.5)
            parts.append(look("box", MARK, [0.25, 0.02, 4], [0, y + 0.02, z]))
        objects.append(obj(f"Road{n + 1}", parts, position=world(mid, 0), rotation=[0, heading, 0]))

        # Buildings and trees along both sides, kept off every road of the level.
        ux, uz = dx / length, dz / length
        rx, rz = uz, -ux
        step = 24
        for k in range(int(length // step)):
            along = step * (k + 0.5)
            for side in (-1, 1):
                depth = 10 + rnd.next() * 10
                width = 12 + rnd.next() * 8
                height = 8 + rnd.next() * 26
                off = w / 2 + 3 + 3 + depth / 2
                c = [a[0] + ux * along + rx * side * off, a[1] + uz * along + rz * side * off]
                clear = all(_distance_to_segment(c, sa, sb) > sr["width"] / 2 + max(depth, width) / 2 + 3
                            for sr, sa, sb in segs)
                if not clear:
                    continue
                wall = rnd.pick(WALLS)
                floors = max(1, int(height // 4))
                parts = [look("box", wall, [width, height, depth], [0, height / 2, 0])]
                # Bands of windows on the two long faces.
                for f in range(floors):
                    yy = 2.2 + f * 4
                    if yy + 1 > height:
                        break
                    parts.append(look("box", GLASS, [width * 0.86, 1.4, depth + 0.1], [0, yy, 0]))
                parts.append(look("box", rgba(0.35, 0.33, 0.32), [width + 0.4, 0.5, depth + 0.4], [0, height, 0]))
                objects.append(obj(f"Building{len(objects) + 1}", parts, position=world(c, 0),
                                   rotation=[0, heading, 0]))
                t = [a[0] + ux * (along + step / 2) + rx * side * (w / 2 + 2.2),
                     a[1] + uz * (along + step / 2) + rz * side * (w / 2 + 2.2)]
                tall = 3 + rnd.next() * 2
                if all(_distance_to_segment(t, sa, sb) > sr["width"] / 2 + 1 for sr, sa, sb in segs):
                    objects.append(obj(f"Tree{len(objects) + 1}", [
                        look("cylinder", TRUNK, [0.4, tall, 0.4], [0, tall / 2, 0]),
                        look("sphere", rnd.pick(LEAVES), [3, 3.2, 3], [0, tall + 1.2, 0]),
                    ], position=world(t, 0)))
    return objects


def ground():
    return [look("plane", GRASS, [6000, 1, 6000], [0, -0.08, 0])]


def stand_look():
    """The garage: a turntable under the bus, a floor, and walls behind it."""
    return [look("cylinder", rgba(0.3, 0.32, 0.36), [9, 0.4, 9], [0, 0.2, 0]),
            look("ring", rgba(0.98, 0.76, 0.12), [9.2, 4, 9.2], [0, 0.4, 0], glow=True),
            look("plane", rgba(0.45, 0.46, 0.5), [80, 1, 80], [0, 0, 0]),
            look("box", rgba(0.78, 0.8, 0.84), [60, 14, 0.5], [0, 7, 16]),
            look("box", rgba(0.7, 0.72, 0.76), [0.5, 14, 40], [-16, 7, 0]),
            look("box", rgba(0.7, 0.72, 0.76), [0.5, 14, 40], [16, 7, 0]),
            look("box", rgba(1, 1, 0.9), [8, 0.2, 1], [0, 12, 4], glow=True)]


def depot_look():
    return [look("plane", GRASS, [400, 1, 400], [0, -0.05, 0]),
            look("box", rgba(0.72, 0.5, 0.42), [40, 12, 20], [0, 6, 40]),
            look("box", GLASS, [36, 1.5, 20.2], [0, 8, 40])]


def level_scenery(index, data, world, obj):
    """The "Scenery" object of a level root: its roads and what lines them, and the ground under it."""
    start_at = world(data["start"]["at"])
    objects = scenery(index, data.get("roads", []), world, lambda name, parts, **pose: obj(name, parts, **pose))
    objects.append(obj("Ground", ground(), position=[start_at[0], 0, start_at[2] + 200]))
    return obj("Scenery", children=objects)
