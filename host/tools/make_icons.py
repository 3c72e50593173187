#!/usr/bin/env python3
"""Draws the program's icon (a check mark in a ring on a teal tile) and writes
host/icons/: the PNG sizes, icon.ico (PNG entries) and icon.icns.

With --windows-icon FILE, writes only the icon of the Windows program's
resources: 32-bit bitmaps up to 64 pixels, PNG for 256 (the Windows build runs
this at build time)."""
import math
import struct
import sys
import zlib
from pathlib import Path

TILE = (0x1F, 0x6F, 0x78)
INK = (0xFF, 0xFF, 0xFF)


def coverage(x, y, size):
    """Colour and alpha of pixel centre (x, y), in a 1×1 square drawing."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    # Rounded tile.
    r = 0.18
    dx, dy = max(abs(u - 0.5) - (0.5 - r), 0), max(abs(v - 0.5) - (0.5 - r), 0)
    if math.hypot(dx, dy) > r:
        return None
    d = math.hypot(u - 0.5, v - 0.5)
    ring = abs(d - 0.30) < 0.045
    # Check mark: two strokes.
    def near(ax, ay, bx, by, w):
        px, py = u - ax, v - ay
        lx, ly = bx - ax, by - ay
        t = max(0, min(1, (px * lx + py * ly) / (lx * lx + ly * ly)))
        return math.hypot(px - t * lx, py - t * ly) < w
    check = near(0.36, 0.52, 0.46, 0.62, 0.045) or near(0.46, 0.62, 0.66, 0.40, 0.045)
    return INK if ring or check else TILE


def pixels(size):
    """The image's rows, top first, as RGBA bytes."""
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            # 4×4 supersampling for smooth edges.
            acc = [0, 0, 0, 0]
            for sy in range(4):
                for sx in range(4):
                    c = coverage(x * 4 + sx, y * 4 + sy, size * 4)
                    if c:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 255
            n = acc[3] // 255
            row += bytes([acc[0] // n, acc[1] // n, acc[2] // n, acc[3] // 16] if n else [0, 0, 0, 0])
        rows.append(bytes(row))
    return rows


def png(size):
    rows = [b"\0" + row for row in pixels(size)]

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
            + chunk(b"IEND", b""))


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def dib(size):
    """An icon image in the bitmap form: BITMAPINFOHEADER (height doubled for the
    mask), BGRA rows bottom first, then the 1-bit mask (set where transparent)."""
    rows = pixels(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 4 * size * size, 0, 0, 0, 0)
    colour = b"".join(bytes(b for i in range(0, len(row), 4) for b in (row[i + 2], row[i + 1], row[i], row[i + 3]))
                      for row in reversed(rows))
    stride = (size + 31) // 32 * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(stride)
        for x in range(size):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + colour + mask


def windows_icon():
    return ico([(s, png(s) if s >= 256 else dib(s)) for s in (16, 24, 32, 48, 64, 256)])


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main(folder):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    sizes = {s: png(s) for s in (16, 24, 32, 48, 64, 128, 256)}
    (folder / "32x32.png").write_bytes(sizes[32])
    (folder / "128x128.png").write_bytes(sizes[128])
    (folder / "128x128@2x.png").write_bytes(sizes[256])
    (folder / "icon.ico").write_bytes(ico([(s, sizes[s]) for s in (16, 24, 32, 48, 64, 256)]))
    (folder / "icon.icns").write_bytes(icns([(b"icp4", sizes[16]), (b"icp5", sizes[32]), (b"ic07", sizes[128]),
                                             (b"ic08", sizes[256])]))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--windows-icon":
        Path(sys.argv[2]).write_bytes(windows_icon())
    else:
        main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "icons")
