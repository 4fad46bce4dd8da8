#!/usr/bin/env python3
"""Draws the dialog background panel of the forms in this folder.

Run it from anywhere: python3 draw_images.py. It writes bg_plugin_page.png
beside itself, a 400 x 300 white panel with rounded corners, a thin violet
rim and a soft lilac band at the top, on a transparent ground. Standard
library only, so it runs wherever the build does.
"""
import math
import os
import struct
import zlib

W, H = 400, 300
RADIUS = 14.0
RIM = 1.5
BAND = 64


def coverage(x, y, inset):
    """Share of pixel (x, y) inside the rounded rectangle shrunk by inset."""
    r = RADIUS - inset
    left, top, right, bottom = inset, inset, W - inset, H - inset
    cx = min(max(x + 0.5, left + r), right - r)
    cy = min(max(y + 0.5, top + r), bottom - r)
    d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
    edge = min(x + 0.5 - left, right - x - 0.5, y + 0.5 - top, bottom - y - 0.5)
    dist = r - d if (d > 0) else edge
    return max(0.0, min(1.0, dist + 0.5))


def pixel(x, y):
    outer = coverage(x, y, 0.5)
    inner = coverage(x, y, 0.5 + RIM)
    if outer <= 0:
        return (0, 0, 0, 0)
    # Body: white, with a lilac band fading out towards the content.
    t = max(0.0, 1.0 - y / BAND)
    body = (int(255 - 14 * t), int(255 - 22 * t), 255)
    rim = (136, 41, 193)  # the headings' violet
    r, g, b = (int(rim[i] * (1 - inner) + body[i] * inner) for i in range(3))
    return (r, g, b, int(round(255 * outer)))


def write_png(path):
    rows = bytearray()
    for y in range(H):
        rows.append(0)
        for x in range(W):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    write_png(os.path.join(os.path.dirname(os.path.abspath(__file__)), "bg_plugin_page.png"))
