#!/usr/bin/env python3
"""An author's tool: lays out the city's streets and writes the ten level files assets/levels/NN.json as
routes through it.

A level is described below by the junctions its route passes; this tool works out what follows from the
street grid: the lane the bus keeps (right-hand traffic), the corner points of each turn, the "Left",
"Right" and "Straight" markers before real junctions, coins along the way, the swerve round a mine in the
lane, and traffic loops round blocks that cross the route. The game reads the files it writes, never this
script. `--check` tells whether the committed files are what it writes. The format is in docs/levels.md.
"""

import argparse
import json
import zlib
import math
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
LEVELS = ROOT / "assets" / "levels"

# ---- The street grid (metres; +x east, +z north; the harbour lies south of Harbour Road) ----
#
#   z=620  North Road      +---------+---------+---------+---------+---------+
#   z=460  School Lane     +---------+---------+---------+----T----+---------+
#   z=300  Central Avenue  +---------+---------+---------O---------+---------+   O: roundabout
#   z=150  Market Row      +---------+---------T
#   z= 80  Mill Street                         T---------+---------T
#   z=-120 Harbour Road    +---------+---------+---------+---------+---------+---> pier, lighthouse
#                       x=-320    -160        0        160       320       480
#
# Old Town Lane (x=-160) is narrow; Police Avenue (x=0) and Central Avenue are wide. Mall Way (x=320) ends
# at School Lane (a T-junction); Market Row joins Police Avenue from the west and Mill Street joins High
# Street and East Road (T-junctions); Central Avenue and High Street meet at a roundabout.

STREETS = {
    # id: (width, points)
    "harbour": (10, [(-330, -120), (560, -120)]),
    "pier": (8, [(560, -120), (640, -120)]),
    "depot": (10, [(-320, -130), (-320, 630)]),
    "oldtown": (8, [(-160, -130), (-160, 630)]),
    "police": (12, [(0, -130), (0, 630)]),
    "high_s": (10, [(160, -130), (160, 282)]),
    "high_n": (10, [(160, 318), (160, 630)]),
    "mall": (10, [(320, -130), (320, 465)]),
    "east": (10, [(480, -130), (480, 630)]),
    "market": (10, [(-330, 150), (5, 150)]),
    "mill": (10, [(155, 80), (485, 80)]),
    "central_w": (12, [(-330, 300), (142, 300)]),
    "central_e": (12, [(178, 300), (490, 300)]),
    "school": (10, [(-330, 460), (490, 460)]),
    "north": (10, [(-330, 620), (490, 620)]),
}
ROUNDABOUT = (160, 300)
RING_RADIUS = 16
RING_WIDTH = 9
ISLAND_RADIUS = 8


def ring_points(n=16):
    cx, cz = ROUNDABOUT
    return [(cx + RING_RADIUS * math.sin(2 * math.pi * k / n), cz + RING_RADIUS * math.cos(2 * math.pi * k / n))
            for k in range(n + 1)]


def lane_offset(width):
    return width / 4


# ---- Buildings ----

PAVEMENT = 3.0     # kerb to building line
JUNCTION_CLEAR = 16  # no building nearer a junction's centre than this plus the street's half width

# Landmarks by district: (id, centre, size [w, h, d] across x and z, colour, primitive).
LANDMARKS = [
    ("PoliceStation", (-20, 4), (20, 9, 26), (0.25, 0.4, 0.75), "box"),
    ("TownHall", (-210, 131), (36, 14, 20), (0.85, 0.8, 0.65), "box"),
    ("OldTownHotel", (179, 388), (20, 16, 34), (0.7, 0.45, 0.35), "box"),
    ("School", (-85, 478), (44, 10, 18), (0.85, 0.45, 0.25), "box"),
    ("TrainStation", (-100, 638), (64, 12, 18), (0.6, 0.3, 0.25), "box"),
    ("Mall", (300, 195), (22, 14, 60), (0.8, 0.88, 0.92), "box"),
    ("Depot", (-60, 323), (44, 10, 22), (0.5, 0.5, 0.52), "box"),
    ("Factory", (503, 160), (26, 12, 50), (0.55, 0.45, 0.4), "box"),
    ("GrandOpening", (400, 440), (40, 18, 16), (0.95, 0.8, 0.3), "box"),
    ("Lighthouse", (652, -120), (7, 22, 7), (0.9, 0.2, 0.2), "cylinder"),
    ("Fountain", ROUNDABOUT, (2 * ISLAND_RADIUS, 1.2, 2 * ISLAND_RADIUS), (0.45, 0.6, 0.45), "cylinder"),
]

DISTRICT_COLOURS = [(0.85, 0.78, 0.66), (0.78, 0.72, 0.7), (0.72, 0.76, 0.8), (0.82, 0.7, 0.6),
                    (0.75, 0.8, 0.7)]


def seg_distance(p, a, b):
    ab = sub(b, a)
    t = max(0.0, min(1.0, ((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1]) / (ab[0] ** 2 + ab[1] ** 2)))
    return length(sub(p, add(a, mul(ab, t))))


def box_clear_of_streets(c, w, d, margin=0.0):
    """True when a box (centre c, w along x, d along z) keeps the pavement between it and every street."""
    corners = [(c[0] + sx * w / 2, c[1] + sz * d / 2) for sx in (-1, 0, 1) for sz in (-1, 0, 1)]
    for _, (width, pts) in STREETS.items():
        for a, b in zip(pts, pts[1:]):
            need = width / 2 + PAVEMENT + margin
            # The box's nearest point to the segment, sampled at its corners, edge middles and centre.
            if min(seg_distance(q, a, b) for q in corners) < need:
                return False
            # A segment crossing the box.
            if a[0] == b[0] and c[0] - w / 2 - need < a[0] < c[0] + w / 2 + need and \
                    min(a[1], b[1]) < c[1] + d / 2 and max(a[1], b[1]) > c[1] - d / 2:
                return False
            if a[1] == b[1] and c[1] - d / 2 - need < a[1] < c[1] + d / 2 + need and \
                    min(a[0], b[0]) < c[0] + w / 2 and max(a[0], b[0]) > c[0] - w / 2:
                return False
    if length(sub(c, ROUNDABOUT)) < RING_RADIUS + RING_WIDTH / 2 + PAVEMENT + max(w, d) / 2:
        return False
    return True


def overlaps(c, w, d, placed, gap=2.0):
    for (c2, w2, d2) in placed:
        if abs(c[0] - c2[0]) < (w + w2) / 2 + gap and abs(c[1] - c2[1]) < (d + d2) / 2 + gap:
            return True
    return False


def junctions():
    pts = set()
    names = list(STREETS)
    for i, s1 in enumerate(names):
        for s2 in names[i + 1:]:
            for a, b in zip(STREETS[s1][1], STREETS[s1][1][1:]):
                for c, e in zip(STREETS[s2][1], STREETS[s2][1][1:]):
                    if a[0] == b[0] and c[1] == e[1]:
                        x, z = a[0], c[1]
                    elif a[1] == b[1] and c[0] == e[0]:
                        x, z = c[0], a[1]
                    else:
                        continue
                    if min(a[1], b[1]) - 6 <= z <= max(a[1], b[1]) + 6 and min(c[0], e[0]) - 6 <= x <= max(c[0], e[0]) + 6:
                        pts.add((x, z))
    return sorted(pts)


def vary(*key):
    """A fixed pseudo-random number for a key, the same on every run."""
    return zlib.crc32(repr(key).encode())


def buildings():
    """Landmarks first, then plain buildings lining both sides of every street, clear of the junctions."""
    placed, out = [], []
    for name, c, (w, h, d), colour, prim in LANDMARKS:
        placed.append((c, w, d))
        out.append({"name": name, "at": c, "size": (w, h, d), "colour": colour, "primitive": prim})
    js = junctions()
    n = 0
    for sid, (width, pts) in STREETS.items():
        if sid == "pier":
            continue
        for a, b in zip(pts, pts[1:]):
            dvec = unit(sub(b, a))
            L = length(sub(b, a))
            for side in (-1, 1):
                r = mul(right_of(dvec), side)
                s = 10.0
                k = 0
                while s < L - 10:
                    k += 1
                    wide = 16 + vary(sid, side, k, 1) % 3 * 4
                    deep = 14 + vary(sid, side, k, 2) % 3 * 3
                    height = 7 + vary(sid, side, k, 3) % 5 * 3
                    front = width / 2 + PAVEMENT + 0.5
                    c = add(add(a, mul(dvec, s + wide / 2)), mul(r, front + deep / 2))
                    # The harbour: water south of Harbour Road, the quay stays open.
                    bw, bd = (wide, deep) if abs(dvec[0]) > 0.5 else (deep, wide)
                    ok = c[1] > -120 and box_clear_of_streets(c, bw, bd) and not overlaps(c, bw, bd, placed)
                    ok = ok and all(length(sub(c, j)) > JUNCTION_CLEAR + max(bw, bd) / 2 + 6 for j in js)
                    if ok:
                        n += 1
                        placed.append((c, bw, bd))
                        colour = DISTRICT_COLOURS[(int(c[0] // 160) + int(c[1] // 160)) % len(DISTRICT_COLOURS)]
                        out.append({"name": f"Building{n}", "at": c, "size": (bw, height, bd), "colour": colour,
                                    "primitive": "box"})
                    s += wide + 4
    return out


def city_prefab():
    """The shared city: every building a solid box with its look; the fountain and the lighthouse round."""
    children = []
    for b in buildings():
        w, h, d = b["size"]
        r, g, bl = b["colour"]
        looks = {"Render": {"primitive": b["primitive"], "size": [w, h, d], "offset": [0, h / 2, 0],
                            "color": {"r": r, "g": g, "b": bl, "a": 1}},
                 "Render#2": {"size": [w + 0.4, 0.5, d + 0.4], "offset": [0, h, 0]}}
        if b["primitive"] == "cylinder":
            collider = {"type": "CircleCollider", "radius": w / 2}
        else:
            collider = {"type": "BoxCollider", "size": [w, h, d], "center": [0, h / 2, 0]}
        children.append({"prefab": "building", "name": b["name"], "position": [round(b["at"][0], 2), 0,
                                                                                round(b["at"][1], 2)],
                         "set": looks, "components": [collider]})
    return {"name": "City", "children": children}


# ---- Small vector helpers ----

def sub(a, b):
    return (a[0] - b[0], a[1] - b[1])


def add(a, b):
    return (a[0] + b[0], a[1] + b[1])


def mul(a, s):
    return (a[0] * s, a[1] * s)


def length(a):
    return math.hypot(a[0], a[1])


def unit(a):
    n = length(a)
    return (a[0] / n, a[1] / n)


def right_of(d):
    return (d[1], -d[0])


def heading_of(d):
    return round(math.degrees(math.atan2(d[0], d[1])), 3)


def rnd(p):
    return [round(p[0], 2), round(p[1], 2)]


def street_at(p, q):
    """The street a leg from junction p to junction q runs along (both on its centre line)."""
    best = None
    for sid, (width, pts) in STREETS.items():
        for a, b in zip(pts, pts[1:]):
            ab = sub(b, a)
            for r in (p, q):
                t = ((r[0] - a[0]) * ab[0] + (r[1] - a[1]) * ab[1]) / (ab[0] ** 2 + ab[1] ** 2)
                c = add(a, mul(ab, max(0, min(1, t))))
                if length(sub(c, r)) > 0.5:
                    break
            else:
                best = best or (sid, width)
    if best is None:
        raise SystemExit(f"no street from {p} to {q}")
    return best


def junction_arms(p):
    """How many streets meet at point p (a through street counts twice)."""
    arms = 0
    for _, (_, pts) in STREETS.items():
        for a, b in zip(pts, pts[1:]):
            ab = sub(b, a)
            L = length(ab)
            t = ((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1]) / (L * L)
            c = add(a, mul(ab, t))
            if length(sub(c, p)) < 0.5 and -0.02 <= t <= 1.02:
                arms += 1 if (t * L < 12 or (1 - t) * L < 12) else 2
    return arms


# ---- A route through the grid ----

class Route:
    """Legs between junctions, kept in the right-hand lane, with what lies along them."""

    def __init__(self, nodes):
        self.nodes = nodes
        self.legs = []
        # "O" between two arm ends: round the roundabout, island on the left.
        self.rings = set()
        plain = []
        for n in nodes:
            if n == "O":
                self.rings.add(len(plain) - 1)
            else:
                plain.append(n)
        for k, (p, q) in enumerate(zip(plain, plain[1:])):
            if k in self.rings:
                self.legs.append({"from": p, "to": q, "dir": unit(sub(q, p)), "lane": 0, "street": "roundabout",
                                  "width": RING_WIDTH, "ring": True})
                continue
            sid, width = street_at(p, q)
            d = unit(sub(q, p))
            self.legs.append({"from": p, "to": q, "dir": d, "lane": lane_offset(width), "street": sid,
                              "width": width})

    def ring_arc(self, k):
        """Points round the island from leg k - 1's arm to leg k + 1's."""
        cx, cz = ROUNDABOUT
        a = self.legs[k - 1]["to"]
        b = self.legs[k + 1]["from"]
        t_in = math.degrees(math.atan2(a[0] - cx, a[1] - cz))
        t_out = math.degrees(math.atan2(b[0] - cx, b[1] - cz))
        while t_out >= t_in:
            t_out -= 360
        pts, t = [], t_in - 30
        while t > t_out + 30 - 1e-6:
            r = math.radians(t)
            pts.append((cx + RING_RADIUS * math.sin(r), cz + RING_RADIUS * math.cos(r)))
            t -= 20
        return pts, round((t_in - t_out) / 90)

    def lane_point(self, leg, s, extra=0.0):
        """The point s metres along leg `leg`, on its lane line (plus `extra` further right)."""
        L = self.legs[leg]
        return add(add(L["from"], mul(L["dir"], s)), mul(right_of(L["dir"]), L["lane"] + extra))

    def leg_length(self, leg):
        L = self.legs[leg]
        return length(sub(L["to"], L["from"]))

    def corner(self, k):
        """Where the lane of leg k meets the lane of leg k + 1."""
        a, b = self.legs[k], self.legs[k + 1]
        p = add(a["to"], mul(right_of(a["dir"]), a["lane"]))
        q = add(b["from"], mul(right_of(b["dir"]), b["lane"]))
        da, db = a["dir"], b["dir"]
        cross = da[0] * db[1] - da[1] * db[0]
        if abs(cross) < 1e-6:
            return p
        w = sub(q, p)
        t = (w[0] * db[1] - w[1] * db[0]) / cross
        return add(p, mul(da, t))

    def turn(self, k):
        """"Left", "Right" or "Straight" at the junction between leg k and k + 1."""
        if self.legs[k + 1].get("ring"):
            return {1: "Right", 2: "Straight", 3: "Left"}[self.ring_arc(k + 1)[1]]
        if self.legs[k].get("ring"):
            return None
        da, db = self.legs[k]["dir"], self.legs[k + 1]["dir"]
        cross = da[0] * db[1] - da[1] * db[0]
        dot = da[0] * db[0] + da[1] * db[1]
        if dot > 0.9:
            return "Straight"
        return "Left" if cross > 0 else "Right"


# ---- Level content builders ----

class Level:
    def __init__(self, index, nodes, start_back=0):
        self.index = index
        self.route = Route(nodes)
        self.markers, self.checkpoints, self.gifts, self.obstacles = [], [], [], []
        self.stations, self.traffic = [], []
        self.fuel = None
        self.barrier = None
        self.intro = None
        # Route items per leg: (s, kind, payload); turned into the route list in order.
        self.along = {k: [] for k in range(len(self.route.legs))}
        self.ids = set()
        # Mines in the lane and rows of cones narrowing it.
        self.on_line = 0
        # Metres driven before the first junction of the route, past the start.
        self.lead = -start_back
        first = self.route.legs[0]
        self.start = {"at": rnd(self.route.lane_point(0, start_back)), "heading": heading_of(first["dir"])}

    def uid(self, base):
        n, name = 1, base
        while name in self.ids:
            n += 1
            name = f"{base}{n}"
        self.ids.add(name)
        return name

    def marker(self, tag, at, size=None, spin=False, mid=None):
        m = {"id": self.uid(mid or tag.lower()), "tag": tag, "at": rnd(at)}
        if size:
            m["size"] = size
        if spin:
            m["spin"] = True
        self.markers.append(m)
        return m["id"]

    def voice(self, before=30, straights=()):
        """A voice marker `before` metres ahead of every turn, and of the through junctions listed."""
        for k in range(len(self.route.legs) - 1):
            t = self.route.turn(k)
            if t is None or t == "Straight" and k not in straights:
                continue
            s = max(8.0, self.route.leg_length(k) - before)
            self.marker(t, self.route.lane_point(k, s), mid=t.lower())

    def coin(self, leg, s, tag="dollar"):
        # Clear of the voice markers already there: one touch fires one marker.
        while any(length(sub(tuple(m["at"]), self.route.lane_point(leg, s))) < 5 for m in self.markers):
            s -= 6
        cid = self.marker(tag, self.route.lane_point(leg, s), spin=True, mid="coin")
        self.checkpoints.append((leg, s, cid))

    def gift(self, leg, s):
        """A gift in the other lane: a swerve to fetch it."""
        lane = self.route.legs[leg]["lane"]
        gid = self.marker("Gift", self.route.lane_point(leg, s, -2 * lane), spin=True, mid="g")
        self.gifts.append((leg, s, gid))
        self.swerve(leg, s, -2 * lane, hold=1)

    def swerve(self, leg, s, offset, hold=7, ramp=16):
        for ds, off in ((-hold - ramp, 0), (-hold, offset), (hold, offset), (hold + ramp, 0)):
            self.along[leg].append((s + ds, "point", off))

    def mine(self, leg, s):
        """A mine on the lane line: the route changes lane round it."""
        lane = self.route.legs[leg]["lane"]
        self.on_line += 1
        self.marker("Mine", self.route.lane_point(leg, s), size=[1.5, 1, 1.5], mid="mine")
        self.swerve(leg, s, -2 * lane)

    def failzone(self, at, size):
        self.marker("Fail", at, size=size, mid="failzone")

    def block_street(self, junction, toward, into=25):
        """A fail zone across the mouth of a street the route does not take: a shortcut closed."""
        d = unit(sub(toward, junction))
        sid, width = street_at(junction, toward)
        at = add(junction, mul(d, into))
        self.failzone(at, [width - 1 if abs(d[0]) < 0.5 else 1.5, 1, 1.5 if abs(d[0]) < 0.5 else width - 1])

    def cones(self, leg, s, n=3, spacing=5, side=2.2):
        """Cones along the lane's kerb side, narrowing it to a bus width."""
        self.on_line += 1
        for i in range(n):
            self.obstacles.append({"id": self.uid("cone"), "tag": "Finish",
                                   "at": rnd(self.route.lane_point(leg, s + i * spacing, side)), "size": [1, 1, 1]})

    def wall(self, at, heading, size, wid="wall"):
        self.obstacles.append({"id": self.uid(wid), "tag": "Fail", "at": rnd(at), "heading": heading, "size": size})

    def station(self, sid, kind, leg, s, people):
        """A stop on the lane, driven onto along the leg; `people` names who waits or rides."""
        L = self.route.legs[leg]
        at = self.route.lane_point(leg, s)
        d, r = L["dir"], right_of(L["dir"])
        kerb = L["width"] / 2 + 1.2
        # People on the pavement beside the bay, walking to the front door (or away from it).
        door = add(at, add(mul(d, 3.5), mul(r, 1.3)))
        st = {"id": sid, "kind": kind, "at": rnd(at), "heading": heading_of(d)}
        # Spread either side of the door, so the last one is never far from it.
        off = [add(add(at, mul(d, 3.5 + (1 if i % 2 == 0 else -1) * (1 + 1.5 * i))), mul(r, kerb - L["lane"]))
               for i in range(len(people))]
        if kind == "pickup":
            st["passengers"] = [{"id": p, "at": rnd(o), "path": [rnd(o), rnd(door)]} for p, o in zip(people, off)]
            st["walkers"] = [{"id": people[0] + "Late", "at": rnd(add(off[0], mul(d, 8))), "to": rnd(door),
                              "speed": 1.4}]
        else:
            away = [add(o, mul(r, 3)) for o in off]
            st["passengers"] = [{"id": p, "at": rnd(door), "path": [rnd(door), rnd(o), rnd(w)]}
                                for p, o, w in zip(people, off, away)]
            st["walkers"] = [{"id": people[0] + "Home", "at": rnd(door),
                              "route": [rnd(off[0]), rnd(add(off[0], mul(d, 10))), rnd(add(off[0], mul(d, 20)))],
                              "speed": 1.4}]
        self.stations.append(st)
        self.along[leg].append((s, "stop", sid))

    def fuel_point(self, leg, s):
        L = self.route.legs[leg]
        self.fuel = {"at": rnd(self.route.lane_point(leg, s)), "heading": heading_of(L["dir"])}
        self.along[leg].append((s, "stop", "fuel"))

    def car_loop(self, tid, corners, speed=7, cars=1):
        """Cars round a block through its junctions, in the right-hand lane of each street."""
        pts = corners + corners[:1]
        lane_pts = []
        for k in range(len(corners)):
            a, b, c = pts[k - 1] if k else pts[-2], pts[k], pts[k + 1]
            din, dout = unit(sub(b, a)), unit(sub(c, b))
            wi, wo = street_at(a, b)[1], street_at(b, c)[1]
            p = add(b, mul(right_of(din), lane_offset(wi)))
            q = add(b, mul(right_of(dout), lane_offset(wo)))
            cross = din[0] * dout[1] - din[1] * dout[0]
            w = sub(q, p)
            t = (w[0] * dout[1] - w[1] * dout[0]) / cross
            lane_pts.append(rnd(add(p, mul(din, t))))
        n = len(lane_pts)
        self.traffic.append({"id": tid, "points": lane_pts + [lane_pts[0]], "loop": True,
                             "cars": [{"id": f"{tid}car{i + 1}", "speed": speed, "from": (i * n) // cars}
                                      for i in range(cars)]})

    def set_intro(self, group, characters, cues=(), **order):
        """The intro's actors, given beside the bus: (id, [right, ahead], [right, ahead]) of the start."""
        h = math.radians(self.start["heading"])
        f = (math.sin(h), math.cos(h))
        r = right_of(f)
        at0 = tuple(self.start["at"])

        def place(o):
            return rnd(add(at0, add(mul(r, o[0]), mul(f, o[1]))))
        self.intro = {**order, "group": group,
                      "characters": [{"id": c, "at": place(a), "path": [place(a), place(b)]} for c, a, b in characters],
                      "cues": [{"time": t, "op": op} for t, op in cues]}

    def write_route(self):
        out = []
        R = self.route
        for k in range(len(R.legs)):
            if R.legs[k].get("ring"):
                out += [rnd(p) for p in R.ring_arc(k)[0]]
                continue
            if k > 0 and R.legs[k - 1].get("ring"):
                out.append(rnd(R.lane_point(k, 0)))
            for s, kind, payload in sorted(self.along[k], key=lambda it: it[0]):
                out.append(rnd(R.lane_point(k, s, payload)) if kind == "point" else {"stop": payload})
            if k + 1 < len(R.legs):
                ring_next = R.legs[k + 1].get("ring")
                out.append(rnd(R.lane_point(k, R.leg_length(k)) if ring_next else R.corner(k)))
        return out

    def roads(self):
        roads = [{"id": sid, "width": w, "points": [rnd(p) for p in pts]} for sid, (w, pts) in STREETS.items()]
        roads.append({"id": "roundabout", "width": RING_WIDTH, "points": [rnd(p) for p in ring_points()]})
        return roads

    def figures(self):
        """Length, junction choices, hazards on the line and junctions traffic crosses, for docs/levels.md."""
        R = self.route
        length_m = self.lead + sum(R.leg_length(k) for k in range(len(R.legs) - 1) if not R.legs[k].get("ring"))
        length_m += max(s for s, kind, _ in self.along[len(R.legs) - 1] if kind == "stop")
        length_m += sum(RING_RADIUS * math.pi / 2 * R.ring_arc(k)[1] for k in range(len(R.legs))
                        if R.legs[k].get("ring"))
        passed = [L["to"] for L in R.legs[:-1]]
        choices = sum(1 for p in passed if junction_arms(p) >= 3 or p in (J(142, 300), J(178, 300)))
        hazards = self.on_line
        crossings = 0
        for p in passed:
            for t in self.traffic:
                if any(length(sub(tuple(q), p)) < 8 for q in t["points"]) or any(
                        seg_distance(p, tuple(a), tuple(b)) < 6 for a, b in zip(t["points"], t["points"][1:])):
                    crossings += 1
                    break
        return {"length": round(length_m), "choices": choices, "hazards": hazards, "crossings": crossings,
                "stations": [st["kind"] for st in self.stations] + (["fuel"] if self.fuel else [])}

    def data(self, countdown, info):
        FIGURES[self.index] = self.figures()
        d = {"information": info, "countdown": countdown_of(self.index), "city": "city", "start": self.start,
             "roads": self.roads(), "markers": self.markers}
        d["checkpoints"] = [c for _, _, c in sorted(self.checkpoints)]
        d["gifts"] = [g for _, _, g in sorted(self.gifts)]
        if self.obstacles:
            d["obstacles"] = self.obstacles
        if self.barrier:
            d["barrier"] = self.barrier
        d["stations"] = self.stations
        if self.fuel:
            d["fuel"] = self.fuel
        d["traffic"] = self.traffic
        d["route"] = self.write_route()
        if self.intro:
            d["intro"] = self.intro
        return d


FIGURES = {}

# Every level keeps the level manager's five minutes: the routes are laid out so that a cautious new driver
# (busline-sim play --cautious) has about half of them to spare in level 0 and a tenth in level 9.
COUNTDOWN = 300


def countdown_of(index):
    return COUNTDOWN


def J(x, z):
    return (float(x), float(z))


INFORMATION = [
    "Pick up the passengers at the first stop and drive them to the city centre.",
    "Follow the markers through the old town and collect every coin on the way.",
    "Take the morning commuters from the suburbs to the train station.",
    "Drive the school route and drop the pupils off in front of the school gate.",
    "Fill up the tank at the fuel point before the countdown runs out.",
    "Bring the shoppers from the market square to the shopping mall.",
    "Pick up the late shift at the factory and take it to the bus depot.",
    "Drive the tourists along the harbour to the lighthouse stop.",
    "Cross the busy centre at rush hour; mind the traffic and the mines.",
    "The last route: drive the mayor's guests to the grand opening.",
]


def level0():
    """The tutorial: straight out of the police station past one of each marker and hazard, a pick-up,
    then one real left and one real right to the drop-off in the old town."""
    L = Level(0, [J(0, 240), J(0, 300), J(-160, 300), J(-160, 460)])
    L.start = {"at": [0, 0], "heading": 0}
    L.lead = 240
    fixed = [
        ("attention", "AttentionSound", (0, 20)), ("letsgo", "LetsGo", (0, 30)),
        ("c1", "dollar", (0, 40)), ("g1", "Gift", (3, 60)), ("c2", "dollar", (0, 80)),
        ("g2", "Gift", (3, 100)), ("c3", "RewardCheck", (0, 120)), ("straight", "Straight", (0, 130)),
        ("g3", "Gift", (3, 140)),
    ]
    for mid, tag, at in fixed:
        m = {"id": mid, "tag": tag, "at": list(at)}
        if tag in ("dollar", "Gift", "RewardCheck"):
            m["spin"] = True
        L.markers.append(m)
        L.ids.add(mid)
    L.markers.append({"id": "failzone", "tag": "Fail", "at": [-4.5, 150], "size": [1.5, 1, 1.5]})
    L.markers.append({"id": "mine", "tag": "Mine", "at": [-4.5, 175], "size": [1.5, 1, 1.5]})
    L.ids |= {"failzone", "mine"}
    L.obstacles = [{"id": f"Cone{i + 1}", "tag": "Finish", "at": [4.5, 160 + 5 * i], "size": [1, 1, 1]}
                   for i in range(3)]
    L.obstacles.append({"id": "Wall", "tag": "Fail", "at": [4.5, 185], "size": [1, 1, 1]})
    L.barrier = {"at": [0, 200]}
    L.checkpoints = [(-1, 0, "c1"), (-1, 1, "c2"), (-1, 2, "c3")]
    L.gifts = [(-1, 0, "g1"), (-1, 1, "g2"), (-1, 2, "g3")]
    L.marker("Left", (0, 272), mid="left")
    L.marker("Right", L.route.lane_point(1, 130), mid="right")
    st = {"id": "Pickup", "kind": "pickup", "at": [0, 240], "heading": 0,
          "passengers": [{"id": "Man", "at": [4.5, 236], "path": [[4.5, 236], [2.2, 243.5]]},
                         {"id": "Woman", "at": [5, 240], "path": [[5, 240], [2.2, 243.5]]}],
          "walkers": [{"id": "Boy", "at": [4.5, 246], "to": [1.8, 243.5], "speed": 1.4},
                      {"id": "Girl", "at": [5, 244],
                       "ends": [[1.9, 243.5], [1.9, 243.8], [1.9, 244.2], [1.9, 243.2]], "speed": 1.2}]}
    L.stations.append(st)
    L.station("Dropoff", "drop", 2, 80, ["Man", "Woman"])
    L.car_loop("Lane", [J(-160, 300), J(-320, 300), J(-320, 460), J(-160, 460)], speed=6)
    L.intro = {"cut_scene": 4, "skip_after": 30, "group": "PoliceCheckCutScene",
               "characters": [{"id": "Officer", "at": [-3, 10], "path": [[-3, 10], [-1.5, 6]]},
                              {"id": "Driver", "at": [3, 12], "path": [[3, 12], [1.5, 6]]}],
               "cues": [{"time": 1, "op": "PoliceFn"}, {"time": 4, "op": "IdleFn"}]}
    d = L.data(None, INFORMATION[0])
    # Out of the station yard along the avenue's middle, then the lane.
    d["route"] = [{"stop": "Pickup"}, [0, 262]] + d["route"][0:]
    return d


def level1():
    """The old town: a narrow lane with a mine in it, a junction to go straight through, coins all the way."""
    L = Level(1, [J(-320, -120), J(-160, -120), J(-160, 150), J(-160, 300), J(0, 300), J(0, 460)], start_back=130)
    L.voice(straights={1})
    L.station("Pickup", "pickup", 1, 70, ["Man", "Woman", "Grandpa"])
    L.coin(1, 130)
    L.mine(1, 200)
    L.coin(1, 240, "RewardCheck")
    L.gift(2, 75)
    L.coin(3, 60)
    L.cones(3, 95)
    L.coin(3, 130)
    L.station("Dropoff", "drop", 4, 40, ["Man", "Woman", "Grandpa"])
    L.block_street(J(-160, 150), J(0, 150))
    L.car_loop("block1", [J(-160, 150), J(0, 150), J(0, 300), J(-160, 300)], speed=7)
    L.set_intro("DriverHostressWalking", [("Driver", (-3, 8), (-1.5, 3)), ("Hostess", (3, 8), (1.5, 3))],
                [(1, "PickupDriverFn"), (6, "IdleHostess")], cut_scene=0, skip_after=55, driver_first=True)
    return L.data(None, INFORMATION[1])


def level2():
    """Commuters from the suburbs in the north-east to the train station in the north-west."""
    L = Level(2, [J(480, 620), J(480, 460), J(320, 460), J(160, 460), J(0, 460), J(0, 620), J(-160, 620)],
              start_back=110)
    L.voice(straights={1, 2})
    L.station("Pickup", "pickup", 1, 70, ["Commuter1", "Commuter2", "Commuter3"])
    L.coin(1, 125)
    L.mine(2, 80)
    L.coin(2, 125)
    L.coin(3, 60, "RewardCheck")
    L.gift(3, 110)
    L.cones(4, 50)
    L.coin(4, 110)
    L.station("Dropoff", "drop", 5, 40, ["Commuter1", "Commuter2", "Commuter3"])
    L.block_street(J(160, 460), J(160, 620))
    L.car_loop("block1", [J(0, 460), J(160, 460), J(160, 620), J(0, 620)], speed=7)
    L.set_intro("CutsceneBusAccident", [("Crowd1", (10, -4), (14, -2)), ("Crowd2", (12, 4), (15, 2))],
                [(1, "BusAccident"), (8, "StopBusAccident")], cut_scene=1, skip_after=45)
    return L.data(None, INFORMATION[2])


def level3():
    """Pupils from the harbour stop up Mall Way to the school gate on School Lane."""
    L = Level(3, [J(480, -120), J(320, -120), J(320, 80), J(320, 300), J(320, 460), J(160, 460), J(0, 460)],
              start_back=140)
    L.voice(straights={1, 2, 4})
    L.station("Pickup", "pickup", 1, 45, ["Pupil1", "Pupil2", "Pupil3", "Pupil4"])
    L.coin(1, 120)
    L.mine(2, 110)
    L.coin(2, 170)
    L.coin(3, 80, "RewardCheck")
    L.cones(4, 40)
    L.gift(4, 105)
    L.station("Dropoff", "drop", 5, 80, ["Pupil1", "Pupil2", "Pupil3", "Pupil4"])
    L.block_street(J(320, 300), J(178, 300))
    # Northbound up Mall Way with the bus, so its swerve round the mine meets nobody.
    L.car_loop("block1", [J(320, 80), J(320, 300), J(480, 300), J(480, 80)], speed=7)
    L.car_loop("block2", [J(0, 460), J(160, 460), J(160, 620), J(0, 620)], speed=8)
    L.set_intro("LevelMovedCharacters", [("Pupil1", (5, 10), (8, 30)), ("Pupil2", (6, 14), (9, 34))],
                cut_scene=2, skip_after=20)
    return L.data(None, INFORMATION[3])


def level4():
    """A pick-up on Police Avenue, then the fuel station in the old town before the clock runs out."""
    L = Level(4, [J(-160, -120), J(0, -120), J(0, 150), J(0, 300), J(-160, 300), J(-160, 460), J(-320, 460)], start_back=0)
    L.voice(straights={1})
    L.coin(0, 90)
    L.station("Pickup", "pickup", 1, 80, ["Man", "Woman"])
    L.cones(1, 170)
    L.coin(1, 220)
    L.coin(2, 80, "RewardCheck")
    L.mine(3, 80)
    L.coin(3, 130)
    L.gift(4, 50)
    L.coin(4, 110)
    L.fuel_point(5, 120)
    L.block_street(J(0, 300), J(142, 300), into=22)
    L.car_loop("block1", [J(-160, 150), J(0, 150), J(0, 300), J(-160, 300)], speed=7)
    return L.data(None, INFORMATION[4])


def level5():
    """Shoppers from the market on Market Row, round the roundabout, to the mall on Mall Way."""
    L = Level(5, [J(-320, 150), J(-160, 150), J(0, 150), J(0, 300), J(142, 300), "O", J(178, 300), J(320, 300),
                  J(320, 80)], start_back=25)
    L.voice(straights={0})
    L.station("Pickup", "pickup", 0, 80, ["Shopper1", "Shopper2", "Shopper3"])
    L.coin(1, 70)
    L.mine(1, 120)
    L.coin(2, 75, "RewardCheck")
    L.cones(3, 60)
    L.coin(3, 120)
    L.gift(5, 70)
    L.station("Dropoff", "drop", 6, 165, ["Shopper1", "Shopper2", "Shopper3"])
    L.block_street(J(0, 150), J(0, -120))
    L.car_loop("block1", [J(-160, 150), J(0, 150), J(0, 300), J(-160, 300)], speed=7)
    L.car_loop("block2", [J(320, 80), J(480, 80), J(480, 300), J(320, 300)], speed=8)
    L.set_intro("PoliceCheckCutScene", [("Officer", (3, -10), (1.5, -5)), ("Driver", (-3, -12), (-1.5, -6))],
                [(1, "PoliceFn"), (5, "IdleFn")], cut_scene=3, skip_after=25)
    return L.data(None, INFORMATION[5])


def level6():
    """The late shift: the factory gate on East Road, more workers on Central Avenue, the depot on Central
    Avenue."""
    L = Level(6, [J(480, 80), J(480, 300), J(320, 300), J(178, 300), "O", J(142, 300), J(0, 300), J(-160, 300)],
              start_back=40)
    L.voice(straights={1, 4})
    L.station("Pickup", "pickup", 0, 80, ["Worker1", "Worker2", "Worker3"])
    L.mine(0, 160)
    L.coin(1, 60)
    L.cones(1, 100)
    L.station("Pickup2", "pickup", 4, 60, ["Worker4", "Worker5"])
    L.coin(4, 110, "RewardCheck")
    L.gift(5, 80)
    L.station("Dropoff", "drop", 5, 120, ["Worker1", "Worker2", "Worker3", "Worker4", "Worker5"])
    L.block_street(J(480, 300), J(480, 460))
    L.car_loop("block1", [J(320, 80), J(480, 80), J(480, 300), J(320, 300)], speed=8)
    L.car_loop("block2", [J(-160, 150), J(0, 150), J(0, 300), J(-160, 300)], speed=7)
    L.car_loop("block3", [J(-320, 300), J(-160, 300), J(-160, 460), J(-320, 460)], speed=7)
    return L.data(None, INFORMATION[6])

def level7():
    """Tourists along the harbour; roadworks close the quay, so round by Mill Street to the lighthouse."""
    L = Level(7, [J(-320, -120), J(-160, -120), J(0, -120), J(160, -120), J(160, 80), J(320, 80),
                  J(320, -120), J(480, -120), J(560, -120), J(640, -120)], start_back=130)
    L.voice(straights={0, 1, 6})
    L.station("Pickup", "pickup", 1, 90, ["Tourist1", "Tourist2", "Tourist3", "Tourist4"])
    L.mine(1, 135)
    L.coin(2, 80, "RewardCheck")
    L.cones(3, 60)
    L.coin(3, 150)
    L.gift(4, 80)
    L.mine(5, 100)
    L.coin(5, 160)
    L.coin(6, 80)
    L.station("Dropoff", "drop", 8, 30, ["Tourist1", "Tourist2", "Tourist3", "Tourist4"])
    L.wall(J(240, -120), 90, [1, 1, 9], "roadworks")
    L.car_loop("block2", [J(320, -120), J(480, -120), J(480, 80), J(320, 80)], speed=8)
    L.car_loop("block3", [J(-160, -120), J(0, -120), J(0, 150), J(-160, 150)], speed=7)
    return L.data(None, INFORMATION[7])


def level8():
    """Rush hour: down Police Avenue, round the roundabout, Mill Street and up East Road, cars at every
    junction and mines in the lanes."""
    L = Level(8, [J(0, 620), J(0, 460), J(0, 300), J(142, 300), "O", J(160, 282), J(160, 80), J(320, 80),
                  J(480, 80), J(480, 300)], start_back=25)
    L.voice(straights={0, 6})
    L.station("Pickup", "pickup", 0, 80, ["Man", "Woman", "Clerk"])
    L.coin(1, 60)
    L.mine(1, 110)
    L.coin(2, 70)
    L.cones(2, 100)
    L.coin(4, 60, "RewardCheck")
    L.mine(4, 120)
    L.gift(5, 80)
    L.coin(6, 70)
    L.mine(7, 60)
    L.station("Dropoff", "drop", 7, 210, ["Man", "Woman", "Clerk"])
    L.block_street(J(160, 80), J(160, -120))
    L.car_loop("block1", [J(-160, 300), J(-160, 460), J(0, 460), J(0, 300)], speed=8)
    L.car_loop("block2", [J(0, 460), J(160, 460), J(160, 620), J(0, 620)], speed=8)
    L.car_loop("block3", [J(160, -120), J(320, -120), J(320, 80), J(160, 80)], speed=8)
    L.car_loop("block4", [J(320, 80), J(480, 80), J(480, 300), J(320, 300)], speed=8, cars=2)
    L.car_loop("block5", [J(320, -120), J(480, -120), J(480, 80), J(320, 80)], speed=8)
    return L.data(None, INFORMATION[8])


def level9():
    """The mayor's guests: from the town hall on Market Row and the hotel on High Street, round the
    roundabout, to the grand opening on School Lane; the most of everything and the least slack."""
    L = Level(9, [J(-320, 150), J(-160, 150), J(0, 150), J(0, 300), J(142, 300), "O", J(160, 318), J(160, 460),
                  J(320, 460), J(480, 460)], start_back=70)
    L.voice(straights={0, 6})
    L.station("Pickup", "pickup", 0, 110, ["Guest1", "Guest2", "Mayor"])
    L.mine(1, 60)
    L.coin(1, 110, "RewardCheck")
    L.cones(2, 50)
    L.coin(2, 110)
    L.coin(3, 60)
    L.station("Pickup2", "pickup", 5, 70, ["Guest3", "Guest4"])
    L.gift(6, 60)
    L.mine(6, 110)
    L.coin(7, 50)
    L.station("Dropoff", "drop", 7, 120, ["Guest1", "Guest2", "Mayor", "Guest3", "Guest4"])
    L.block_street(J(0, 150), J(0, -120))
    L.block_street(J(320, 460), J(320, 300))
    L.car_loop("block1", [J(-160, 150), J(0, 150), J(0, 300), J(-160, 300)], speed=8)
    L.car_loop("block2", [J(-320, -120), J(-160, -120), J(-160, 150), J(-320, 150)], speed=7)
    L.car_loop("block3", [J(160, 460), J(480, 460), J(480, 620), J(160, 620)], speed=8, cars=2)
    L.set_intro("LevelMovedCharacters", [("Guest1", (-8, 8), (-8, 40)), ("Guest2", (-10, 10), (-10, 42))],
                on_show=True)
    return L.data(None, INFORMATION[9])

def build_levels():
    return [level0(), level1(), level2(), level3(), level4(), level5(), level6(), level7(), level8(), level9()]


def level_text(data):
    """One key a line, and one entry a line in its lists, like a hand-written level file."""
    lines = []
    for key, value in data.items():
        if isinstance(value, list) and value:
            items = ",\n".join("  " + json.dumps(v) for v in value)
            lines.append(f" {json.dumps(key)}: [\n{items}\n ]")
        else:
            lines.append(f" {json.dumps(key)}: {json.dumps(value)}")
    return "{\n" + ",\n".join(lines) + "\n}\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="only tell whether the files are current")
    parser.add_argument("--figures", action="store_true", help="print each route's figures and write nothing")
    args = parser.parse_args()
    if args.figures:
        build_levels()
        for index, f in sorted(FIGURES.items()):
            print(index, json.dumps(f), countdown_of(index))
        return 0
    stale = []
    outputs = [(LEVELS / f"{index:02d}.json", level_text(data)) for index, data in enumerate(build_levels())]
    outputs.append((ROOT / "assets" / "prefabs" / "city.json", json.dumps(city_prefab(), indent=1) + "\n"))
    for path, text in outputs:
        if args.check:
            if not path.exists() or path.read_text() != text:
                stale.append(path.name)
        else:
            path.write_text(text)
    if stale:
        print("make-city.py: not current: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
    sys.exit(main())
