#!/usr/bin/python3
"""Draws the widget pictures into assets/sprites/NAME.png from the vector drawings below.

Debian's python3-cairo (hence /usr/bin/python3, not a virtual environment's). The output depends only on
this file and cairo, so running it again rewrites the same bytes; `--check` fails when a committed picture
differs from what the drawings give.

Plates meant to be stretched (Panel, Plate, Field, Card) are drawn white or light grey so the renderer can
tint them, with their corners inside a border the renderer keeps unstretched (NINE below).
"""
import io
import math
import os
import sys

import cairo

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "sprites")
TAU = 2 * math.pi

SPRITES = {}


def sprite(name, w=128, h=128):
    def register(draw):
        SPRITES[name] = (w, h, draw)
        return draw
    return register


def rgb(hex_colour, a=1.0):
    v = int(hex_colour.lstrip("#"), 16)
    return ((v >> 16) / 255, ((v >> 8) & 255) / 255, (v & 255) / 255, a)


def rounded(c, x, y, w, h, r):
    c.new_sub_path()
    c.arc(x + w - r, y + r, r, -TAU / 4, 0)
    c.arc(x + w - r, y + h - r, r, 0, TAU / 4)
    c.arc(x + r, y + h - r, r, TAU / 4, TAU / 2)
    c.arc(x + r, y + r, r, TAU / 2, 3 * TAU / 4)
    c.close_path()


def fill(c, colour):
    c.set_source_rgba(*colour)
    c.fill()


def stroke(c, colour, width):
    c.set_source_rgba(*colour)
    c.set_line_width(width)
    c.stroke()


def circle(c, x, y, r):
    c.new_sub_path()
    c.arc(x, y, r, 0, TAU)


def polygon(c, points):
    c.move_to(*points[0])
    for p in points[1:]:
        c.line_to(*p)
    c.close_path()


def vertical(c, y0, y1, top, bottom):
    g = cairo.LinearGradient(0, y0, 0, y1)
    g.add_color_stop_rgba(0, *top)
    g.add_color_stop_rgba(1, *bottom)
    return g


def star(c, x, y, outer, inner, points=5, turn=-TAU / 4):
    pts = []
    for i in range(points * 2):
        r = outer if i % 2 == 0 else inner
        a = turn + i * TAU / (points * 2)
        pts.append((x + r * math.cos(a), y + r * math.sin(a)))
    polygon(c, pts)


# ---- Stretchable plates (nine-slice: corners of NINE[name] pixels stay as drawn) ----

NINE = {"Panel": 24, "Plate": 20, "Field": 16, "Card": 24, "TimerPanel": 20, "LoadingBackground": 0}


@sprite("Panel", 64, 64)
def panel(c, w, h):
    rounded(c, 2, 3, w - 4, h - 4, 18)
    fill(c, rgb("#0b1e3a", 0.35))
    rounded(c, 2, 1, w - 4, h - 4, 18)
    fill(c, rgb("#1d4f91"))
    rounded(c, 6, 5, w - 12, h - 12, 14)
    fill(c, rgb("#f5f7fb"))


@sprite("Plate", 64, 64)
def plate(c, w, h):
    # Light grey so a tint gives the button's colour; the lower lip reads as a raised key.
    rounded(c, 1, 4, w - 2, h - 5, 16)
    fill(c, rgb("#6c6c6c"))
    rounded(c, 1, 1, w - 2, h - 6, 16)
    c.set_source(vertical(c, 1, h - 6, rgb("#ffffff"), rgb("#d4d4d4")))
    c.fill()
    rounded(c, 4, 4, w - 8, (h - 6) / 2 - 2, 12)
    fill(c, rgb("#ffffff", 0.35))


@sprite("Field", 48, 48)
def field(c, w, h):
    rounded(c, 1, 1, w - 2, h - 2, 10)
    fill(c, rgb("#7d8590"))
    rounded(c, 3, 3, w - 6, h - 6, 8)
    fill(c, rgb("#ffffff"))


@sprite("Card", 64, 64)
def card(c, w, h):
    rounded(c, 1, 1, w - 2, h - 2, 16)
    fill(c, rgb("#2f6e4f"))
    rounded(c, 5, 5, w - 10, h - 10, 12)
    c.set_source(vertical(c, 5, h - 5, rgb("#fbf6e4"), rgb("#e6dcb8")))
    c.fill()


@sprite("TimerPanel", 64, 64)
def timer_panel(c, w, h):
    rounded(c, 1, 1, w - 2, h - 2, 18)
    fill(c, rgb("#0d1726", 0.8))
    rounded(c, 4, 4, w - 8, h - 8, 15)
    stroke(c, rgb("#ffffff", 0.5), 2)


@sprite("LoadingBackground", 16, 64)
def loading_background(c, w, h):
    c.rectangle(0, 0, w, h)
    c.set_source(vertical(c, 0, h, rgb("#1c3f73"), rgb("#0c1b36")))
    c.fill()


@sprite("Button", 64, 64)
def button_plate(c, w, h):
    plate(c, w, h)


# ---- Menu pictures ----

def speaker(c, colour):
    polygon(c, [(20, 50), (40, 50), (66, 26), (66, 102), (40, 78), (20, 78)])
    fill(c, colour)


def disc(c, colour, edge):
    circle(c, 64, 64, 60)
    fill(c, edge)
    circle(c, 64, 64, 54)
    fill(c, colour)


@sprite("SoundOn")
def sound_on(c, w, h):
    disc(c, rgb("#2e9d4f"), rgb("#ffffff"))
    speaker(c, rgb("#ffffff"))
    c.set_line_cap(cairo.LINE_CAP_ROUND)
    for r in (16, 30):
        c.new_sub_path()
        c.arc(70, 64, r, -0.9, 0.9)
        stroke(c, rgb("#ffffff"), 7)


@sprite("SoundOff")
def sound_off(c, w, h):
    disc(c, rgb("#9a3a32"), rgb("#ffffff"))
    speaker(c, rgb("#ffffff"))
    c.set_line_cap(cairo.LINE_CAP_ROUND)
    c.move_to(78, 48), c.line_to(106, 80)
    c.move_to(106, 48), c.line_to(78, 80)
    stroke(c, rgb("#ffffff"), 8)


@sprite("Gift")
def gift(c, w, h):
    rounded(c, 18, 50, 92, 66, 8)
    fill(c, rgb("#d8342c"))
    rounded(c, 12, 36, 104, 24, 6)
    fill(c, rgb("#ef4b3f"))
    c.rectangle(56, 36, 16, 80)
    fill(c, rgb("#ffd23f"))
    c.rectangle(12, 52, 104, 6)
    fill(c, rgb("#ffd23f"))
    for side in (-1, 1):
        c.save()
        c.translate(64, 34)
        c.scale(side, 1)
        c.move_to(0, 0)
        c.curve_to(10, -26, 38, -22, 30, -6)
        c.curve_to(26, 2, 10, 2, 0, 0)
        c.restore()
        fill(c, rgb("#ffd23f"))


def ad_toggle(c, on):
    rounded(c, 6, 30, 116, 68, 34)
    fill(c, rgb("#2e9d4f") if on else rgb("#8a8f98"))
    circle(c, 88 if on else 40, 64, 28)
    fill(c, rgb("#ffffff"))
    c.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    c.set_font_size(22)
    c.move_to(26 if on else 72, 72)
    c.set_source_rgba(*rgb("#ffffff"))
    c.show_text("AD")


@sprite("ToggleOn")
def toggle_on(c, w, h):
    ad_toggle(c, True)


@sprite("ToggleOff")
def toggle_off(c, w, h):
    ad_toggle(c, False)


def arrow(c, direction):
    disc(c, rgb("#1f6fd1"), rgb("#ffffff"))
    c.save()
    c.translate(64, 64)
    c.scale(direction, 1)
    polygon(c, [(-26, -14), (4, -14), (4, -32), (34, 0), (4, 32), (4, 14), (-26, 14)])
    c.restore()
    fill(c, rgb("#ffffff"))


@sprite("ArrowRight")
def arrow_right(c, w, h):
    arrow(c, 1)


@sprite("ArrowLeft")
def arrow_left(c, w, h):
    arrow(c, -1)


@sprite("SelectionMarker", 128, 24)
def selection_marker(c, w, h):
    rounded(c, 2, 4, w - 4, h - 8, 8)
    fill(c, rgb("#ffbf1f"))


# ---- Avatars: one driver's face, four ways ----

def face(c, background, skin="#f1c27d"):
    rounded(c, 0, 0, 128, 128, 20)
    fill(c, rgb(background))
    c.move_to(14, 128)
    c.curve_to(18, 92, 110, 92, 114, 128)
    fill(c, rgb("#2d5aa8"))
    c.rectangle(54, 84, 20, 16)
    fill(c, rgb(skin))
    c.save()
    c.translate(64, 60)
    c.scale(1, 1.12)
    circle(c, 0, 0, 28)
    c.restore()
    fill(c, rgb(skin))
    for x in (53, 75):
        circle(c, x, 58, 3.5)
        fill(c, rgb("#2b1d12"))
    c.move_to(54, 76)
    c.curve_to(60, 82, 68, 82, 74, 76)
    stroke(c, rgb("#8a3b2a"), 3)


@sprite("AvatarDriverCap")
def avatar_cap(c, w, h):
    face(c, "#bfe3f7")
    c.move_to(34, 48)
    c.curve_to(36, 18, 92, 18, 94, 48)
    c.close_path()
    fill(c, rgb("#1b3f7a"))
    rounded(c, 30, 44, 74, 10, 5)
    fill(c, rgb("#122b55"))
    star(c, 64, 34, 7, 3)
    fill(c, rgb("#ffd23f"))


@sprite("AvatarDriverGlasses")
def avatar_glasses(c, w, h):
    face(c, "#f7e1bf", "#d9a066")
    c.move_to(36, 46)
    c.curve_to(38, 22, 90, 22, 92, 46)
    c.curve_to(80, 36, 48, 36, 36, 46)
    fill(c, rgb("#3b2a1a"))
    for x in (53, 75):
        circle(c, x, 58, 9)
        stroke(c, rgb("#111111"), 3.5)
    c.move_to(62, 58), c.line_to(66, 58)
    stroke(c, rgb("#111111"), 3)


@sprite("AvatarDriverBeard")
def avatar_beard(c, w, h):
    face(c, "#d8f0d0", "#e0ac69")
    c.move_to(36, 64)
    c.curve_to(36, 104, 92, 104, 92, 64)
    c.curve_to(84, 80, 44, 80, 36, 64)
    fill(c, rgb("#6b3e1e"))
    c.move_to(36, 48)
    c.curve_to(38, 24, 90, 24, 92, 48)
    c.curve_to(78, 38, 50, 38, 36, 48)
    fill(c, rgb("#6b3e1e"))


@sprite("AvatarDriverScarf")
def avatar_scarf(c, w, h):
    face(c, "#f3d0e6", "#c68642")
    c.move_to(34, 62)
    c.curve_to(28, 20, 100, 20, 94, 62)
    c.curve_to(92, 40, 36, 40, 34, 62)
    fill(c, rgb("#1f1410"))
    rounded(c, 36, 88, 56, 14, 7)
    fill(c, rgb("#e03b5a"))
    c.rectangle(70, 96, 12, 26)
    fill(c, rgb("#e03b5a"))


@sprite("AvatarEmpty")
def avatar_empty(c, w, h):
    rounded(c, 0, 0, 128, 128, 20)
    fill(c, rgb("#d9dde3"))
    circle(c, 64, 52, 24)
    fill(c, rgb("#9aa3ae"))
    c.move_to(20, 124)
    c.curve_to(24, 84, 104, 84, 108, 124)
    fill(c, rgb("#9aa3ae"))


# ---- Company logos ----

def logo_disc(c, colour):
    circle(c, 64, 64, 60)
    fill(c, rgb("#ffffff"))
    circle(c, 64, 64, 54)
    fill(c, rgb(colour))


@sprite("LogoWheel")
def logo_wheel(c, w, h):
    logo_disc(c, "#1d4f91")
    circle(c, 64, 64, 34)
    stroke(c, rgb("#ffffff"), 9)
    circle(c, 64, 64, 8)
    fill(c, rgb("#ffffff"))
    for i in range(6):
        a = i * TAU / 6
        c.move_to(64 + 8 * math.cos(a), 64 + 8 * math.sin(a))
        c.line_to(64 + 32 * math.cos(a), 64 + 32 * math.sin(a))
    stroke(c, rgb("#ffffff"), 5)


@sprite("LogoStar")
def logo_star(c, w, h):
    logo_disc(c, "#b3202a")
    star(c, 64, 66, 40, 17)
    fill(c, rgb("#ffd23f"))


@sprite("LogoArrow")
def logo_arrow(c, w, h):
    logo_disc(c, "#0f7a6c")
    polygon(c, [(30, 78), (62, 46), (50, 34), (94, 30), (90, 74), (78, 62), (46, 94)])
    fill(c, rgb("#ffffff"))


@sprite("LogoLeaf")
def logo_leaf(c, w, h):
    logo_disc(c, "#e9f5e1")
    c.move_to(34, 96)
    c.curve_to(30, 40, 70, 26, 100, 28)
    c.curve_to(102, 70, 80, 100, 34, 96)
    fill(c, rgb("#3a9a3a"))
    c.move_to(38, 92), c.curve_to(56, 70, 72, 52, 92, 34)
    stroke(c, rgb("#e9f5e1"), 4)


@sprite("LogoEmpty")
def logo_empty(c, w, h):
    circle(c, 64, 64, 56)
    fill(c, rgb("#eef0f3"))
    c.set_dash([10, 8])
    circle(c, 64, 64, 56)
    stroke(c, rgb("#9aa3ae"), 5)
    c.set_dash([])


# ---- Flags (3:2), made up: no country's own ----

def flag_frame(c, w, h):
    c.rectangle(0, 0, w, h)
    stroke(c, rgb("#30343a"), 4)


@sprite("FlagGreenCross", 192, 128)
def flag_green_cross(c, w, h):
    c.rectangle(0, 0, w, h)
    fill(c, rgb("#1f8a4c"))
    c.rectangle(60, 0, 24, h)
    c.rectangle(0, 52, w, 24)
    fill(c, rgb("#ffffff"))
    flag_frame(c, w, h)


@sprite("FlagBlueStripes", 192, 128)
def flag_blue_stripes(c, w, h):
    for i in range(5):
        c.rectangle(0, i * h / 5, w, h / 5)
        fill(c, rgb("#1d4f91") if i % 2 == 0 else rgb("#ffffff"))
    flag_frame(c, w, h)


@sprite("FlagRedSun", 192, 128)
def flag_red_sun(c, w, h):
    c.rectangle(0, 0, w, h)
    fill(c, rgb("#f6f1e7"))
    circle(c, w / 2, h / 2, 36)
    fill(c, rgb("#c9202c"))
    flag_frame(c, w, h)


@sprite("FlagYellowBand", 192, 128)
def flag_yellow_band(c, w, h):
    c.rectangle(0, 0, w, h)
    fill(c, rgb("#2a2a72"))
    c.move_to(0, h), c.line_to(0, h - 30), c.line_to(w - 30, 0), c.line_to(w, 0), c.line_to(w, 30)
    c.line_to(30, h)
    c.close_path()
    fill(c, rgb("#ffc93c"))
    flag_frame(c, w, h)


@sprite("FlagWhiteStar", 192, 128)
def flag_white_star(c, w, h):
    c.rectangle(0, 0, w, h)
    fill(c, rgb("#0f6f8f"))
    star(c, w / 2, h / 2 + 4, 40, 16)
    fill(c, rgb("#ffffff"))
    flag_frame(c, w, h)


@sprite("FlagTwoTone", 192, 128)
def flag_two_tone(c, w, h):
    c.rectangle(0, 0, w / 2, h)
    fill(c, rgb("#e8732a"))
    c.rectangle(w / 2, 0, w / 2, h)
    fill(c, rgb("#4b2d83"))
    flag_frame(c, w, h)


@sprite("FlagEmpty", 192, 128)
def flag_empty(c, w, h):
    c.rectangle(0, 0, w, h)
    fill(c, rgb("#eef0f3"))
    c.set_dash([10, 8])
    c.rectangle(3, 3, w - 6, h - 6)
    stroke(c, rgb("#9aa3ae"), 5)
    c.set_dash([])


# ---- Driving controls and button icons (white, for tinting or sitting on plates) ----

@sprite("SteeringWheel", 192, 192)
def steering_wheel(c, w, h):
    cx = cy = 96
    circle(c, cx, cy, 86)
    stroke(c, rgb("#1b1e24"), 20)
    circle(c, cx, cy, 86)
    stroke(c, rgb("#4a505b"), 8)
    circle(c, cx, cy, 22)
    fill(c, rgb("#1b1e24"))
    for a in (TAU / 4, TAU / 4 + TAU / 3, TAU / 4 + 2 * TAU / 3):
        c.move_to(cx + 18 * math.cos(a), cy + 18 * math.sin(a))
        c.line_to(cx + 80 * math.cos(a), cy + 80 * math.sin(a))
    stroke(c, rgb("#1b1e24"), 16)
    # The top mark shows how far it is turned.
    rounded(c, cx - 8, 2, 16, 22, 4)
    fill(c, rgb("#ffbf1f"))


def pedal(c, w, h, colour):
    rounded(c, 14, 6, w - 28, h - 12, 18)
    fill(c, rgb("#22252b"))
    rounded(c, 20, 12, w - 40, h - 24, 14)
    fill(c, rgb(colour))
    for i in range(5):
        y = 26 + i * (h - 52) / 4
        rounded(c, 30, y - 3, w - 60, 6, 3)
        fill(c, rgb("#22252b", 0.55))


@sprite("PedalThrottle", 96, 160)
def pedal_throttle(c, w, h):
    pedal(c, w, h, "#8f9aa8")


@sprite("PedalBrake", 128, 128)
def pedal_brake(c, w, h):
    pedal(c, w, h, "#b8463d")


def chevron(c, direction):
    c.save()
    c.translate(64, 64)
    c.scale(direction, 1)
    polygon(c, [(-18, -44), (30, 0), (-18, 44), (-34, 30), (0, 0), (-34, -30)])
    c.restore()


@sprite("IconRight")
def icon_right(c, w, h):
    chevron(c, 1)
    fill(c, rgb("#ffffff"))


@sprite("IconLeft")
def icon_left(c, w, h):
    chevron(c, -1)
    fill(c, rgb("#ffffff"))


@sprite("IconPause")
def icon_pause(c, w, h):
    rounded(c, 34, 24, 22, 80, 5)
    rounded(c, 72, 24, 22, 80, 5)
    fill(c, rgb("#ffffff"))


@sprite("IconLights")
def icon_lights(c, w, h):
    c.move_to(70, 28)
    c.curve_to(104, 28, 104, 100, 70, 100)
    c.close_path()
    fill(c, rgb("#ffffff"))
    c.set_line_cap(cairo.LINE_CAP_ROUND)
    for y in (36, 56, 76, 96):
        c.move_to(54, y - 4), c.line_to(22, y + 2)
    stroke(c, rgb("#ffffff"), 7)


@sprite("Lock")
def lock(c, w, h):
    c.new_sub_path()
    c.arc(64, 52, 24, TAU / 2, TAU)
    c.line_to(88, 64), c.move_to(40, 64), c.line_to(40, 52)
    stroke(c, rgb("#ffffff"), 11)
    rounded(c, 28, 60, 72, 56, 10)
    fill(c, rgb("#ffffff"))
    circle(c, 64, 82, 8)
    c.rectangle(60, 82, 8, 18)
    fill(c, rgb("#3a4250"))


@sprite("Coin")
def coin(c, w, h):
    circle(c, 64, 64, 58)
    fill(c, rgb("#b8860b"))
    circle(c, 64, 64, 50)
    fill(c, rgb("#ffcf3f"))
    star(c, 64, 66, 28, 12)
    fill(c, rgb("#e3a81c"))


@sprite("Check")
def check(c, w, h):
    circle(c, 64, 64, 56)
    fill(c, rgb("#2e9d4f"))
    c.set_line_cap(cairo.LINE_CAP_ROUND)
    c.set_line_join(cairo.LINE_JOIN_ROUND)
    c.move_to(36, 66), c.line_to(56, 86), c.line_to(94, 44)
    stroke(c, rgb("#ffffff"), 13)


def render(name):
    w, h, draw = SPRITES[name]
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    c = cairo.Context(surface)
    c.set_antialias(cairo.ANTIALIAS_GRAY)
    draw(c, w, h)
    out = io.BytesIO()
    surface.write_to_png(out)
    return out.getvalue()


def main():
    check_only = "--check" in sys.argv[1:]
    os.makedirs(OUT, exist_ok=True)
    stale = []
    for name in sorted(SPRITES):
        data = render(name)
        path = os.path.join(OUT, name + ".png")
        old = open(path, "rb").read() if os.path.exists(path) else None
        if old == data:
            continue
        if check_only:
            stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    # Nine-slice borders travel with the pictures, so the renderer needs no second list.
    borders = "".join(f"{name} {NINE[name]}\n" for name in sorted(NINE))
    border_path = os.path.join(OUT, "nine-slice.txt")
    old = open(border_path).read() if os.path.exists(border_path) else None
    if old != borders:
        if check_only:
            stale.append("nine-slice.txt")
        else:
            with open(border_path, "w") as f:
                f.write(borders)
    if stale:
        sys.exit("out of date (run scripts/make-sprites.py): " + ", ".join(stale))


if __name__ == "__main__":
    main()
