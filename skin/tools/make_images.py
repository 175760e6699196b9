#!/usr/bin/env python3
"""Draws the skin's images with anti-aliased signed-distance shapes.

Run it from anywhere: it writes the PNGs into skin/images/, beside this
folder. The PNGs are committed, so the build never needs this script; run it
again only after changing a colour or a shape here. Plain python3, no imaging
library: shapes are distance functions, coverage is the distance clamped to
one pixel, and the PNG encoder is a few lines over zlib.
"""

import math
import os
import struct
import zlib

# The palette, kept in step with the colours of the XML layouts.
ACCENT = (0x0E, 0x7C, 0x7B)
ACCENT_HOT = (0x0B, 0x69, 0x68)
ACCENT_DOWN = (0x09, 0x55, 0x54)
ACCENT_LIGHT = (0x14, 0xA3, 0x9E)
SLATE = (0x52, 0x60, 0x6D)
BOX_EDGE = (0x9A, 0xA5, 0xB1)
WHITE = (0xFF, 0xFF, 0xFF)
DANGER = (0xD6, 0x40, 0x45)
DANGER_DOWN = (0xB0, 0x30, 0x35)
SHADOW = (0x10, 0x1C, 0x28)
ONLINE = (0x1E, 0x7B, 0x34)
OFFLINE = (0x7B, 0x87, 0x94)


class Canvas:
    """Straight-alpha RGBA pixels as floats, composited source-over."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def blend(self, x, y, colour, alpha):
        if alpha <= 0.0:
            return
        p = self.px[y * self.width + x]
        sa = min(alpha, 1.0)
        da = p[3]
        oa = sa + da * (1.0 - sa)
        for i in range(3):
            c = colour[i] / 255.0
            p[i] = (c * sa + p[i] * da * (1.0 - sa)) / oa if oa > 0 else 0.0
        p[3] = oa

    def fill(self, sdf, colour, opacity=1.0):
        """Fills the shape whose signed distance (negative inside) is sdf."""
        for y in range(self.height):
            for x in range(self.width):
                d = sdf(x + 0.5, y + 0.5)
                cover = min(max(0.5 - d, 0.0), 1.0)
                self.blend(x, y, colour, cover * opacity)

    def fill_alpha(self, alpha_at, colour):
        for y in range(self.height):
            for x in range(self.width):
                self.blend(x, y, colour, alpha_at(x + 0.5, y + 0.5))

    def save(self, path):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for x in range(self.width):
                p = self.px[y * self.width + x]
                raw.extend(int(round(min(max(v, 0.0), 1.0) * 255)) for v in p)

        def chunk(tag, data):
            body = tag + data
            return (struct.pack(">I", len(data)) + body
                    + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", header))
            f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
            f.write(chunk(b"IEND", b""))


# Distance functions -------------------------------------------------------

def rounded_box(left, top, right, bottom, radius):
    cx, cy = (left + right) / 2.0, (top + bottom) / 2.0
    hx, hy = (right - left) / 2.0 - radius, (bottom - top) / 2.0 - radius

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius
    return sdf


def ring(inner_sdf, width):
    """The band of the given width just inside a shape's edge."""
    return lambda x, y: max(inner_sdf(x, y), -inner_sdf(x, y) - width)


def segment(ax, ay, bx, by, half_width):
    def sdf(x, y):
        px, py = x - ax, y - ay
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - dx * t, py - dy * t) - half_width
    return sdf


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(shape, hole):
    return lambda x, y: max(shape(x, y), -hole(x, y))


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def arc(cx, cy, r, half_width, start_deg, end_deg):
    """A stroked arc with round caps; angles clockwise from +x (screen)."""
    a0, a1 = math.radians(start_deg), math.radians(end_deg)
    ends = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (a0, a1)]

    def sdf(x, y):
        ang = math.atan2(y - cy, x - cx)
        if a0 <= ang <= a1:
            return abs(math.hypot(x - cx, y - cy) - r) - half_width
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - half_width
    return sdf


def triangle(a, b, c):
    """A filled triangle (corners in either winding)."""
    pts = [a, b, c]
    area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
    sign = 1.0 if area > 0 else -1.0

    def sdf(x, y):
        d = -1e9
        for i in range(3):
            (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % 3]
            ex, ey = x1 - x0, y1 - y0
            length = math.hypot(ex, ey)
            d = max(d, sign * ((x - x0) * ey - (y - y0) * ex) / length)
        return d
    return sdf


def polyline(points, half_width):
    return union(*[segment(*points[i], *points[i + 1], half_width)
                   for i in range(len(points) - 1)])


# Images -------------------------------------------------------------------

def tick_box(ticked):
    c = Canvas(15, 15)
    box = rounded_box(0.5, 0.5, 14.5, 14.5, 3.0)
    if ticked:
        c.fill(box, ACCENT)
        c.fill(polyline([(3.6, 7.7), (6.2, 10.3), (11.3, 4.7)], 0.95), WHITE)
    else:
        c.fill(box, WHITE)
        c.fill(ring(box, 1.0), BOX_EDGE)
    return c


def menu_frame():
    """The shadow frame behind a context menu.

    The menu window covers everything but the outer 8 pixels, so what shows
    is the soft band; the body is drawn opaque all the same so that the menu's
    rounded corners have the menu's own colour behind them. Drawn with
    corner='40,8,8,8': the left 40 columns keep the icon strip unscaled.
    """
    w, h, band = 96, 64, 8
    c = Canvas(w, h)
    body = rounded_box(band, band, w - band, h - band, 3.0)

    def shadow(x, y):
        d = max(body(x, y), 0.0)
        return 0.20 * math.exp(-(d / 3.4) ** 2) if d < band else 0.0
    c.fill_alpha(shadow, SHADOW)
    c.fill(body, WHITE)
    strip = rounded_box(band, band, 40, h - band, 0.0)
    c.fill(lambda x, y: max(strip(x, y), body(x, y)), (0xF3, 0xF6, 0xF8))
    c.fill(ring(body, 1.0), (0xD3, 0xDA, 0xE1))
    return c


def app_icon(size):
    """A lens with two signal waves on a teal tile: a camera being found."""
    s = size / 256.0
    c = Canvas(size, size)
    tile = rounded_box(8 * s, 8 * s, 248 * s, 248 * s, 52 * s)
    top, bottom = ACCENT_LIGHT, ACCENT_DOWN

    for y in range(size):
        t = (y + 0.5) / size
        colour = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
        for x in range(size):
            d = tile(x + 0.5, y + 0.5)
            c.blend(x, y, colour, min(max(0.5 - d, 0.0), 1.0))
    cx, cy = 104 * s, 152 * s
    lens = union(ring(circle(cx, cy, 54 * s), 15 * s), circle(cx, cy, 22 * s))
    waves = union(arc(cx, cy, 90 * s, 8 * s, -80, -10),
                  arc(cx, cy, 124 * s, 8 * s, -76, -14))
    c.fill(union(lens, waves), WHITE)
    return c


def caption_button(kind, state):
    """46 x 44 caption buttons for the dark title bar: minimise and close."""
    w, h = 46, 44
    c = Canvas(w, h)
    if kind == "close":
        if state == "hot":
            c.fill(rounded_box(0, 0, w, h, 0), DANGER)
        elif state == "pushed":
            c.fill(rounded_box(0, 0, w, h, 0), DANGER_DOWN)
        glyph = union(segment(18, 17, 28, 27, 0.7), segment(28, 17, 18, 27, 0.7))
    else:
        if state == "hot":
            c.fill(rounded_box(0, 0, w, h, 0), WHITE, 0.12)
        elif state == "pushed":
            c.fill(rounded_box(0, 0, w, h, 0), WHITE, 0.20)
        glyph = segment(18, 22.5, 28, 22.5, 0.55)
    c.fill(glyph, WHITE, 1.0 if state != "normal" else 0.85)
    return c


def button(fill, edge=None, opacity=1.0):
    """A 9-grid button face, drawn with corner='5,5,5,5'."""
    c = Canvas(24, 32)
    box = rounded_box(0.5, 0.5, 23.5, 31.5, 4.0)
    c.fill(box, fill, opacity)
    if edge:
        c.fill(ring(box, 1.0), edge)
    return c


def tab_marker(colour, height=40, bar=3):
    """The underline of a tab strip option, drawn with corner='4,0,4,4'."""
    c = Canvas(16, height)
    c.fill(rounded_box(2, height - bar, 14, height + 2, 1.5), colour)
    return c


def icon_info(colour):
    c = Canvas(16, 16)
    c.fill(ring(circle(8, 8, 7), 1.3), colour)
    c.fill(union(circle(8, 4.9, 1.05), segment(8, 7.3, 8, 11.4, 0.75)), colour)
    return c


def icon_network(colour):
    c = Canvas(16, 16)
    nodes = union(rounded_box(5.5, 1.5, 10.5, 5.5, 1.0),
                  rounded_box(1, 10.5, 6, 14.5, 1.0),
                  rounded_box(10, 10.5, 15, 14.5, 1.0))
    links = union(segment(8, 5.5, 8, 8.3, 0.6), segment(3.5, 8.3, 12.5, 8.3, 0.6),
                  segment(3.5, 8.3, 3.5, 10.5, 0.6), segment(12.5, 8.3, 12.5, 10.5, 0.6))
    c.fill(union(nodes, links), colour)
    return c


def icon_restore(colour):
    c = Canvas(16, 16)
    # A turn backwards: the arc runs round from the top-left, and the arrow
    # head at its left end points up the way back.
    loop = arc(8.5, 8.5, 5.4, 0.75, -150, 175)
    head = triangle((0.2, 8.2), (6.0, 8.2), (3.1, 3.6))
    c.fill(union(loop, head), colour)
    return c


def icon_restart(colour):
    c = Canvas(16, 16)
    c.fill(union(arc(8, 8.8, 5.6, 0.75, -50, 230), segment(8, 1.6, 8, 7.6, 0.75)), colour)
    return c


def icon_delete(colour):
    c = Canvas(16, 16)
    bin_body = ring(rounded_box(3.5, 4.5, 12.5, 15, 1.5), 1.3)
    lid = union(segment(1.8, 3.2, 14.2, 3.2, 0.65), segment(6, 1.3, 10, 1.3, 0.65))
    bars = union(segment(6.5, 7, 6.5, 12.3, 0.5), segment(9.5, 7, 9.5, 12.3, 0.5))
    c.fill(union(bin_body, lid, bars), colour)
    return c


def ellipse_ring(cx, cy, rx, ry, half_width):
    """The outline of an ellipse; the distance is scaled, close enough at
    icon sizes."""
    scale = min(rx, ry)
    return lambda x, y: abs(math.hypot((x - cx) / rx, (y - cy) / ry) - 1.0) * scale - half_width


def icon_web(colour):
    c = Canvas(16, 16)
    globe = union(ring(circle(8, 8, 7), 1.3), ellipse_ring(8, 8, 2.9, 6.4, 0.6),
                  segment(1.5, 8, 14.5, 8, 0.6), segment(2.6, 4.6, 13.4, 4.6, 0.5),
                  segment(2.6, 11.4, 13.4, 11.4, 0.5))
    c.fill(globe, colour)
    return c


def icon_folder(colour):
    c = Canvas(16, 16)
    body = ring(rounded_box(1, 4, 15, 14, 1.5), 1.3)
    tab = union(segment(1.8, 2.6, 6, 2.6, 0.65), segment(6, 2.6, 7.6, 4.2, 0.65))
    c.fill(union(body, tab), colour)
    return c


def icon_save(colour):
    c = Canvas(16, 16)
    disk = ring(rounded_box(1.5, 1.5, 14.5, 14.5, 1.5), 1.3)
    shutter = rounded_box(4.5, 1.5, 11.5, 6, 0.6)
    label = ring(rounded_box(4, 9, 12, 14.5, 0.8), 1.1)
    c.fill(union(disk, shutter, label), colour)
    return c


def tray_arrow(colour, outwards):
    c = Canvas(16, 16)
    tray = union(segment(1.8, 10, 1.8, 14.2, 0.65), segment(1.8, 14.2, 14.2, 14.2, 0.65),
                 segment(14.2, 10, 14.2, 14.2, 0.65))
    if outwards:
        arrow = union(segment(8, 11, 8, 3.5, 0.7), triangle((4.4, 5.2), (11.6, 5.2), (8, 0.9)))
    else:
        arrow = union(segment(8, 0.9, 8, 8, 0.7), triangle((4.4, 6.6), (11.6, 6.6), (8, 11)))
    c.fill(union(tray, arrow), colour)
    return c


def icon_log(colour):
    c = Canvas(16, 16)
    lines = []
    for y in (3.5, 8, 12.5):
        lines.append(circle(2.4, y, 1.2))
        lines.append(segment(5.5, y, 14.3, y, 0.7))
    c.fill(union(*lines), colour)
    return c


def state_mark(online):
    """The mark beside a device's status: a filled green dot while it is
    online, a hollow grey ring while not, so that shape tells them apart
    as well as colour."""
    c = Canvas(10, 10)
    dot = circle(5.0, 5.0, 4.5)
    if online:
        c.fill(dot, ONLINE)
    else:
        c.fill(ring(dot, 1.6), OFFLINE)
    return c


def combo_arrow(colour):
    """The kind box's drop-down chevron."""
    c = Canvas(10, 6)
    c.fill(polyline([(1.2, 1.0), (5.0, 4.8), (8.8, 1.0)], 0.8), colour)
    return c


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "images")
    os.makedirs(out, exist_ok=True)
    images = {
        "checkbox_h.png": tick_box(False),
        "checkbox_p.png": tick_box(True),
        "menu_bk.png": menu_frame(),
        "app_icon.png": app_icon(256),
        "app_icon_20.png": app_icon(20),
        "btn_min_n.png": caption_button("min", "normal"),
        "btn_min_h.png": caption_button("min", "hot"),
        "btn_min_p.png": caption_button("min", "pushed"),
        "btn_close_n.png": caption_button("close", "normal"),
        "btn_close_h.png": caption_button("close", "hot"),
        "btn_close_p.png": caption_button("close", "pushed"),
        "btn_primary_n.png": button(ACCENT),
        "btn_primary_h.png": button(ACCENT_HOT),
        "btn_primary_p.png": button(ACCENT_DOWN),
        "btn_primary_d.png": button((0xA9, 0xC9, 0xC8)),
        "btn_plain_n.png": button(WHITE, (0xC4, 0xCC, 0xD4)),
        "btn_plain_h.png": button((0xF0, 0xF4, 0xF7), (0xAF, 0xB9, 0xC3)),
        "btn_plain_p.png": button((0xE2, 0xE8, 0xED), (0x9A, 0xA5, 0xB1)),
        "btn_plain_d.png": button((0xF5, 0xF6, 0xF8), (0xDD, 0xE2, 0xE7)),
        "tab_selected.png": tab_marker(ACCENT),
        "tab_hot.png": tab_marker((0xC5, 0xD9, 0xDA)),
        "icon_info.png": icon_info(SLATE),
        "icon_network.png": icon_network(SLATE),
        "icon_restore.png": icon_restore(SLATE),
        "icon_restart.png": icon_restart(SLATE),
        "icon_delete.png": icon_delete(DANGER),
        "icon_web.png": icon_web(SLATE),
        "icon_open.png": icon_folder(SLATE),
        "icon_save.png": icon_save(SLATE),
        "icon_import.png": tray_arrow(SLATE, False),
        "icon_export.png": tray_arrow(SLATE, True),
        "icon_log.png": icon_log(SLATE),
        "state_online.png": state_mark(True),
        "state_offline.png": state_mark(False),
        "combo_arrow.png": combo_arrow(SLATE),
        "combo_arrow_d.png": combo_arrow(BOX_EDGE),
    }
    for name, canvas in images.items():
        canvas.save(os.path.join(out, name))
        print("wrote", name)


if __name__ == "__main__":
    main()
