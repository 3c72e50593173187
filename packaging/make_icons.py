#!/usr/bin/env python3
"""Writes packaging/icons/: the desktop theme sizes that host/icons/ lacks, drawn
by host/tools/make_icons.py, and the same drawing as SVG for the scalable size.
The sizes the window uses (32, 128, 256) are installed from host/icons/ itself."""
import sys
from pathlib import Path

root = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "host" / "tools"))
import make_icons  # noqa: E402

EXTRA_SIZES = (16, 24, 48, 64, 512)


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def svg():
    # The geometry of make_icons.coverage() on a 1×1 square, scaled to 256.
    s = 256
    tile, ink = hex_colour(make_icons.TILE), hex_colour(make_icons.INK)
    r = 0.18 * s
    stroke = 2 * 0.045 * s
    points = " ".join(f"{x * s:g},{y * s:g}" for x, y in ((0.36, 0.52), (0.46, 0.62), (0.66, 0.40)))
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{s}" height="{s}" viewBox="0 0 {s} {s}">\n'
        f'  <rect width="{s}" height="{s}" rx="{r:g}" ry="{r:g}" fill="{tile}"/>\n'
        f'  <circle cx="{s / 2:g}" cy="{s / 2:g}" r="{0.30 * s:g}" fill="none" stroke="{ink}" stroke-width="{stroke:g}"/>\n'
        f'  <polyline points="{points}" fill="none" stroke="{ink}" stroke-width="{stroke:g}"'
        ' stroke-linecap="round" stroke-linejoin="round"/>\n'
        "</svg>\n"
    )


def main():
    folder = root / "packaging" / "icons"
    folder.mkdir(parents=True, exist_ok=True)
    for size in EXTRA_SIZES:
        (folder / f"{size}x{size}.png").write_bytes(make_icons.png(size))
    (folder / "scalable.svg").write_text(svg())


if __name__ == "__main__":
    main()
