#!/usr/bin/env python3
"""An author's tool: writes the people's looks, assets/prefabs/look-KIND.json, from the body plan below.

A look is one object of box, sphere and cylinder parts and a WalkCycle that swings the legs and arms. The
parts come in a fixed order, so a scene may recolour any person the same way: 1 torso, 2 left leg, 3 right
leg, 4 left arm, 5 right arm, 6 head, 7 hair or hat, then the kind's extras. `--check` tells whether the
committed files are what it writes.
"""

import argparse
import json
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
PREFABS = ROOT / "assets" / "prefabs"

SKIN = [0.87, 0.68, 0.55]
SKIN_DARK = [0.55, 0.38, 0.27]


def part(primitive, size, offset, color, rotation=None):
    p = {"type": "Render", "primitive": primitive, "size": [round(v, 3) for v in size],
         "offset": [round(v, 3) for v in offset], "color": {"r": color[0], "g": color[1], "b": color[2], "a": 1}}
    if rotation:
        p["rotation"] = rotation
    return p


def body(height, shirt, trousers, hair, skin=SKIN, build=1.0, hat=None, short_legs=False, legs_color=None):
    """The seven parts every person has, for a person `height` metres tall; feet at the origin, facing +z."""
    k = height / 1.75
    hip = 0.86 * k
    shoulder = 1.43 * k
    leg = [0.15 * k * build, hip, 0.17 * k]
    arm = [0.1 * k, 0.6 * k, 0.11 * k]
    torso = [0.42 * k * build, shoulder - hip + 0.04 * k, 0.24 * k * build]
    head = 0.25 * k
    neck = shoulder + 0.03 * k
    parts = [
        part("box", torso, [0, hip + torso[1] / 2 - 0.02 * k, 0], shirt),
        part("box", leg, [-0.1 * k * build, hip / 2, 0], legs_color or trousers),
        part("box", leg, [0.1 * k * build, hip / 2, 0], legs_color or trousers),
        part("box", arm, [-(torso[0] / 2 + arm[0] / 2 + 0.01), shoulder - arm[1] / 2, 0], shirt),
        part("box", arm, [torso[0] / 2 + arm[0] / 2 + 0.01, shoulder - arm[1] / 2, 0], shirt),
        part("sphere", [head, head * 1.12, head * 1.05], [0, neck + head * 0.56, 0], skin),
    ]
    top = neck + head * 1.12
    if hat == "cap":
        parts.append(part("cylinder", [head * 1.08, 0.09 * k, head * 1.1], [0, top - 0.02 * k, -0.01], hair))
    elif hat == "sunhat":
        parts.append(part("cylinder", [head * 1.9, 0.05 * k, head * 1.9], [0, top - 0.05 * k, 0], hair))
    elif hat == "hardhat":
        parts.append(part("sphere", [head * 1.15, head * 0.7, head * 1.2], [0, top - 0.06 * k, 0], hair))
    else:
        parts.append(part("sphere", [head * 1.06, head * 0.62, head * 1.08], [0, top - 0.09 * k, -0.015], hair))
    return parts, {"hip": hip, "shoulder": shoulder, "top": top, "k": k, "torso": torso, "head": head}


def look(parts):
    return {"name": "Look", "components": parts + [{"type": "WalkCycle"}]}


def kinds():
    out = {}
    # Passers-by and passengers; the scene recolours shirt and trousers per person.
    out["adult"], _ = body(1.76, [0.3, 0.45, 0.7], [0.2, 0.22, 0.28], [0.25, 0.17, 0.1])
    p, m = body(1.66, [0.75, 0.3, 0.35], [0.25, 0.25, 0.32], [0.45, 0.28, 0.12], build=0.92)
    # A skirt over the hips and longer hair behind the head.
    p.append(part("box", [m["torso"][0] * 1.08, 0.3 * m["k"], m["torso"][2] * 1.25],
                  [0, m["hip"] - 0.1 * m["k"], 0], [0.25, 0.25, 0.32]))
    p.append(part("box", [m["head"] * 0.95, 0.26 * m["k"], 0.08], [0, m["top"] - 0.2 * m["k"], -m["head"] * 0.5],
                  [0.45, 0.28, 0.12]))
    out["woman"] = p
    p, m = body(1.7, [0.55, 0.5, 0.42], [0.35, 0.33, 0.3], [0.85, 0.85, 0.82])
    out["elder"] = p
    p, m = body(1.3, [0.92, 0.92, 0.95], [0.15, 0.2, 0.4], [0.3, 0.2, 0.1], skin=SKIN)
    # A school bag on the back.
    p.append(part("box", [m["torso"][0] * 0.8, m["torso"][1] * 0.75, 0.14],
                  [0, m["hip"] + m["torso"][1] * 0.55, -m["torso"][2] / 2 - 0.07], [0.9, 0.3, 0.15]))
    out["pupil"] = p
    p, m = body(1.74, [0.95, 0.55, 0.2], [0.85, 0.78, 0.6], [0.95, 0.9, 0.7], hat="sunhat")
    # A camera on the chest.
    p.append(part("box", [0.14, 0.09, 0.07], [0, m["shoulder"] - 0.2 * m["k"], m["torso"][2] / 2 + 0.04],
                  [0.1, 0.1, 0.12]))
    out["tourist"] = p
    p, m = body(1.8, [0.95, 0.5, 0.1], [0.2, 0.25, 0.35], [0.98, 0.85, 0.1], hat="hardhat", build=1.08)
    out["worker"] = p
    p, m = body(1.77, [0.12, 0.12, 0.16], [0.12, 0.12, 0.16], [0.2, 0.15, 0.1])
    # A white shirt front and a tie.
    p.append(part("box", [0.12, m["torso"][1] * 0.7, 0.02], [0, m["shoulder"] - m["torso"][1] * 0.38,
                  m["torso"][2] / 2 + 0.005], [0.95, 0.95, 0.95]))
    p.append(part("box", [0.04, m["torso"][1] * 0.55, 0.02], [0, m["shoulder"] - m["torso"][1] * 0.38,
                  m["torso"][2] / 2 + 0.015], [0.7, 0.1, 0.15]))
    out["guest"] = p
    # Uniforms: the scene leaves their colours alone.
    p, m = body(1.8, [0.62, 0.78, 0.92], [0.1, 0.14, 0.3], [0.1, 0.14, 0.3], hat="cap")
    p.append(part("box", [m["head"] * 0.9, 0.02, 0.12], [0, m["top"] - 0.05 * m["k"], m["head"] * 0.6],
                  [0.05, 0.05, 0.08]))
    out["driver"] = p
    p, m = body(1.68, [0.1, 0.2, 0.45], [0.1, 0.2, 0.45], [0.15, 0.1, 0.06], build=0.9, legs_color=SKIN)
    p.append(part("box", [m["torso"][0] * 1.1, 0.36 * m["k"], m["torso"][2] * 1.3], [0, m["hip"] - 0.12 * m["k"], 0],
                  [0.1, 0.2, 0.45]))
    p.append(part("box", [0.2, 0.06, m["torso"][2] + 0.03], [0, m["shoulder"] - 0.04, 0], [0.85, 0.15, 0.15]))
    p.append(part("sphere", [0.12, 0.12, 0.12], [0, m["top"] - 0.05, -m["head"] * 0.5], [0.15, 0.1, 0.06]))
    out["hostess"] = p
    p, m = body(1.82, [0.85, 0.95, 0.2], [0.08, 0.1, 0.2], [0.08, 0.1, 0.2], hat="cap", build=1.05)
    p.append(part("box", [m["head"] * 0.9, 0.02, 0.12], [0, m["top"] - 0.05 * m["k"], m["head"] * 0.6],
                  [0.02, 0.02, 0.03]))
    p.append(part("box", [m["torso"][0] * 1.02, 0.05, m["torso"][2] * 1.02], [0, m["hip"] + 0.03, 0],
                  [0.05, 0.05, 0.05]))
    out["police"] = p
    # Sleeves of the uniform: police arms are dark, not the vest's colour.
    for i in (3, 4):
        out["police"][i]["color"] = {"r": 0.08, "g": 0.1, "b": 0.2, "a": 1}
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="fail when a committed look differs")
    args = ap.parse_args()
    stale = []
    for kind, parts in kinds().items():
        text = json.dumps(look(parts), indent=1) + "\n"
        path = PREFABS / f"look-{kind}.json"
        if args.check:
            if not path.exists() or path.read_text() != text:
                stale.append(path.name)
        else:
            path.write_text(text)
    if stale:
        print("out of date: " + ", ".join(stale) + " (run scripts/make-people.py)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
