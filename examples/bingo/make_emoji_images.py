#!/usr/bin/env python3
"""Draws the attachment images of the bingo example's emoji skeleton (content/bundles/emoji).

Standard library only; run it again after changing a shape: python3 make_emoji_images.py
Each image is drawn 4 x 4 samples a pixel for smooth edges and written as an RGBA PNG.
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "content", "bundles", "emoji")
SS = 4  # samples per pixel along each axis


def png(path, width, height, pixels):
    """pixels: rows from the top, each a list of (r, g, b, a) floats 0..1."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw.extend(int(round(max(0.0, min(1.0, c)) * 255)) for c in (r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def draw(name, width, height, shade):
    """shade(x, y) -> (r, g, b, a) or None, with x, y from the centre, y up, in pixels."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS - width / 2
                    y = height / 2 - (py + (sy + 0.5) / SS)
                    c = shade(x, y)
                    if c:
                        acc[0] += c[0] * c[3]
                        acc[1] += c[1] * c[3]
                        acc[2] += c[2] * c[3]
                        acc[3] += c[3]
            n = SS * SS
            a = acc[3] / n
            row.append((acc[0] / acc[3] if acc[3] else 0, acc[1] / acc[3] if acc[3] else 0,
                        acc[2] / acc[3] if acc[3] else 0, a))
        rows.append(row)
    png(os.path.join(OUT, name + ".png"), width, height, rows)


def ellipse(rx, ry, colour, edge=None, edge_width=0):
    def shade(x, y):
        d = (x / rx) ** 2 + (y / ry) ** 2
        if d > 1:
            return None
        if edge and math.sqrt(d) > 1 - edge_width / max(rx, ry):
            return edge
        return colour
    return shade


def arc(rx, ry, thickness, colour, upward):
    """The lower (a smile) or upper half of an elliptic ring."""
    def shade(x, y):
        # The ring's centre sits at the image's top for a smile, at its bottom for an arch.
        yy = y - ry / 2 if not upward else y + ry / 2
        if (yy > 0) != upward:
            return None
        d = math.sqrt((x / rx) ** 2 + (yy / ry) ** 2)
        if abs(d - 1) * min(rx, ry) <= thickness / 2:
            return colour
        return None
    return shade


def rounded_rect(hw, hh, radius, colour, edge=None, edge_width=0):
    def shade(x, y):
        qx, qy = abs(x) - (hw - radius), abs(y) - (hh - radius)
        outside = math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - radius
        if outside > 0:
            return None
        if edge and outside > -edge_width:
            return edge
        return colour
    return shade


def star(r_out, r_in, colour):
    def shade(x, y):
        a = math.atan2(y, x) - math.pi / 2
        k = (a % (2 * math.pi / 5)) / (2 * math.pi / 5)
        r = r_out + (r_in - r_out) * (1 - abs(1 - 2 * k))
        return colour if math.hypot(x, y) <= r else None
    return shade


def heart(size, colour):
    def shade(x, y):
        u, v = x / size, y / size + 0.15
        return colour if (u * u + v * v - 0.25) ** 3 - u * u * v ** 3 <= 0 else None
    return shade


def drop(rx, ry, colour):
    def shade(x, y):
        if y <= 0:
            return colour if (x / rx) ** 2 + (y / rx) ** 2 <= 1 else None
        return colour if abs(x) <= rx * (1 - y / ry) else None
    return shade


YELLOW, ORANGE = (1.0, 0.82, 0.2, 1), (0.9, 0.5, 0.1, 1)
BROWN, RED = (0.3, 0.15, 0.05, 1), (0.75, 0.1, 0.15, 1)


def main():
    os.makedirs(OUT, exist_ok=True)
    draw("emoji_face", 48, 48, ellipse(23.5, 23.5, YELLOW, ORANGE, 2))
    draw("emoji_eye", 6, 8, ellipse(3, 4, BROWN))
    draw("emoji_eye_shut", 10, 6, arc(4.5, 4.5, 1.8, BROWN, True))
    draw("emoji_mouth_smile", 24, 10, arc(11, 8, 2.2, BROWN, False))

    def mouth_open(x, y):
        if y > 0 or (x / 11) ** 2 + (y / 7) ** 2 > 1:
            return None
        return (0.95, 0.45, 0.5, 1) if (x / 6) ** 2 + ((y + 5) / 3) ** 2 <= 1 else (0.45, 0.05, 0.1, 1)
    draw("emoji_mouth_open", 22, 14, mouth_open)
    draw("emoji_tear", 8, 12, drop(4, 8, (0.35, 0.65, 1.0, 0.9)))
    draw("emoji_heart", 14, 12, heart(7, (0.95, 0.15, 0.3, 1)))
    draw("emoji_brow", 10, 3, rounded_rect(5, 1.5, 1.4, BROWN))
    draw("emoji_cheek", 8, 5, ellipse(4, 2.5, (1.0, 0.55, 0.55, 0.7)))
    draw("emoji_banner", 160, 48, rounded_rect(80, 24, 12, (0.35, 0.15, 0.6, 1), (1.0, 0.8, 0.2, 1), 3))
    draw("emoji_ball", 22, 22, ellipse(11, 11, (1, 1, 1, 1), (0.85, 0.85, 0.9, 1), 2))
    draw("emoji_star", 14, 14, star(7, 3, (1.0, 0.85, 0.2, 1)))
    draw("emoji_coin", 16, 16, ellipse(8, 8, (1.0, 0.78, 0.15, 1), (0.8, 0.5, 0.05, 1), 2))
    draw("emoji_spark", 10, 10, star(5, 1.5, (1.0, 1.0, 0.75, 1)))
    draw("emoji_hand", 16, 18, rounded_rect(8, 9, 5, (1.0, 0.8, 0.55, 1), (0.8, 0.55, 0.3, 1), 1.2))


if __name__ == "__main__":
    main()
