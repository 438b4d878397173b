"""The pieces every scene generator writes: objects, components, bound calls, rectangles, and the
write-or-check step that keeps a committed scene equal to its description."""

import json


def obj(name, components=(), children=(), *, active=True, tag=None, position=None, rotation=None):
    o = {"name": name}
    if tag:
        o["tag"] = tag
    if not active:
        o["active"] = False
    if position is not None:
        o["position"] = position
    if rotation is not None:
        o["rotation"] = rotation
    if components:
        o["components"] = list(components)
    if children:
        o["children"] = list(children)
    return o


def comp(kind, **fields):
    return {"type": kind, **fields}


def call(target, component, op, arg=None):
    c = {"target": target, "component": component, "op": op}
    if arg is not None:
        c["arg"] = arg
    return c


def rect(x, y, w, h):
    return comp("Rect", position={"x": x, "y": y}, size={"x": w, "y": h})


def scene_text(scene):
    return json.dumps(scene, indent=1) + "\n"


def write_or_check(out, text, generator, check):
    """Writes `text` to `out`, or with `check` only tells whether `out` already holds it (exit status)."""
    if check:
        if out.read_text() != text:
            print(f"{out} is out of date: run scripts/{generator} and commit the result")
            return 1
        return 0
    out.write_text(text)
    return 0


# The four buses' driving figures, by garage index: the gameplay scene's vehicle controllers and the
# garage's readout both come from here. From the free city bus, nimble and slow, to the 3,000-point one.
BUS_FIGURES = [
    {"topSpeed": 60, "acceleration": 3.0, "steerAngle": 32, "brake": 8.0},
    {"topSpeed": 54, "acceleration": 2.5, "steerAngle": 33, "brake": 7.0},
    {"topSpeed": 66, "acceleration": 2.8, "steerAngle": 29, "brake": 7.5},
    {"topSpeed": 76, "acceleration": 3.6, "steerAngle": 31, "brake": 9.5},
]
