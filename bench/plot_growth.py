#!/usr/bin/env python3
"""Draws the growth measured by fit_growth.py as an SVG file, written
directly (no plotting library): one log-log panel per series, the measured
medians as points and the fitted power law as a line. Several result files
(for instance before and after a change, or 1 and 2 threads) are drawn in
one picture, each in its own colour.

    bench/plot_growth.py -o docs/growth.svg growth.json
    bench/plot_growth.py -o compare.svg before=old.json after=new.json
"""

import argparse
import json
import math
import os
import sys

WIDTH, PLOT_HEIGHT = 340, 204               # one panel, and its plot area
LEFT, RIGHT, BOTTOM = 58, 14, 52            # margins inside a panel
TITLE = 26                                  # title line; the fits go below
COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e"]


def ticks(lo, hi):
    """1-2-5 ticks between lo and hi (not logs); only decades when many."""
    out = []
    for e in range(math.floor(math.log10(lo)), math.ceil(math.log10(hi)) + 1):
        for m in (1, 2, 5):
            v = m * 10.0 ** e
            if lo <= v <= hi:
                out.append(v)
    if len(out) > 7:
        out = [v for v in out if f"{v:g}".lstrip("0.").startswith("1")]
    return out


def label(v):
    if v >= 10000:
        return f"{v / 1000:g}k"
    return f"{v:g}"


def panel(series_runs, title, ox, top):
    """SVG elements of one panel at x offset ox, its plot area starting at
    top; series_runs holds (colour, name, series) for each result file."""
    xs = [p["x"] for _, _, s in series_runs for p in s["points"]]
    ys = [p["wall_median"] for _, _, s in series_runs for p in s["points"]]
    if not xs:
        return []
    x0, x1 = math.log10(min(xs) / 1.4), math.log10(max(xs) * 1.4)
    y0, y1 = math.log10(min(ys) / 1.6), math.log10(max(ys) * 1.6)
    pw, ph = WIDTH - LEFT - RIGHT, PLOT_HEIGHT

    def px(x):
        return ox + LEFT + (math.log10(x) - x0) / (x1 - x0) * pw

    def py(y):
        return top + ph - (math.log10(y) - y0) / (y1 - y0) * ph

    el = [f'<rect x="{ox + LEFT}" y="{top}" width="{pw}" height="{ph}" '
          f'fill="none" stroke="#444"/>',
          f'<text x="{ox + WIDTH / 2}" y="16" text-anchor="middle" '
          f'font-weight="bold">{title}</text>']
    for v in ticks(10 ** x0, 10 ** x1):
        x = px(v)
        el.append(f'<line x1="{x:.1f}" y1="{top}" x2="{x:.1f}" y2="{top + ph}" '
                  f'stroke="#ddd"/>')
        el.append(f'<text x="{x:.1f}" y="{top + ph + 15}" '
                  f'text-anchor="middle">{label(v)}</text>')
    for v in ticks(10 ** y0, 10 ** y1):
        y = py(v)
        el.append(f'<line x1="{ox + LEFT}" y1="{y:.1f}" x2="{ox + LEFT + pw}" '
                  f'y2="{y:.1f}" stroke="#ddd"/>')
        el.append(f'<text x="{ox + LEFT - 5}" y="{y + 4:.1f}" '
                  f'text-anchor="end">{label(v)}</text>')
    el.append(f'<text x="{ox + LEFT + pw / 2}" y="{top + ph + 40}" '
              f'text-anchor="middle">{series_runs[0][2]["label"]}</text>')
    el.append(f'<text transform="translate({ox + 14},{top + ph / 2}) '
              f'rotate(-90)" text-anchor="middle">wall time (s)</text>')
    for i, (colour, name, s) in enumerate(series_runs):
        for p in s["points"]:
            el.append(f'<circle cx="{px(p["x"]):.1f}" cy="{py(p["wall_median"]):.1f}" '
                      f'r="3.5" fill="{colour}"/>')
        if "exponent" in s:
            a = min(p["x"] for p in s["points"])
            b = max(p["x"] for p in s["points"])
            k, c = s["exponent"], s["factor"]
            el.append(f'<line x1="{px(a):.1f}" y1="{py(c * a ** k):.1f}" '
                      f'x2="{px(b):.1f}" y2="{py(c * b ** k):.1f}" '
                      f'stroke="{colour}" stroke-width="1.5"/>')
            tag = f"{name}: " if name else ""
            texts = [f"{tag}time ~ x^{k:.2f}"]
            if "offset" in s:
                # The fixed-cost fit as a dashed curve.
                a0, c0, k0 = s["offset"], s["offset_factor"], s["offset_exponent"]
                pts = " ".join(
                    f"{px(x):.1f},{py(a0 + c0 * x ** k0):.1f}"
                    for x in (a * (b / a) ** (t / 40) for t in range(41)))
                el.append(f'<polyline points="{pts}" fill="none" '
                          f'stroke="{colour}" stroke-dasharray="4 3"/>')
                texts.append(f"dashed: {a0:.2g} s + c x^{k0:.2f}")
            for line, text in enumerate(texts):
                y = TITLE + 14 + 30 * i + 14 * line
                el.append(f'<text x="{ox + LEFT + 6}" y="{y}" '
                          f'fill="{colour}">{text}</text>')
    return el


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("inputs", nargs="+", help="growth JSON files, as PATH or "
                   "NAME=PATH to name them in the picture")
    p.add_argument("-o", "--out", required=True, help="SVG file to write")
    args = p.parse_args()
    runs = []
    for i, item in enumerate(args.inputs):
        name, _, path = item.rpartition("=") if "=" in item else ("", "", item)
        if not name and len(args.inputs) > 1:
            name = os.path.splitext(os.path.basename(path))[0]
        with open(path, encoding="utf-8") as f:
            runs.append((COLOURS[i % len(COLOURS)], name, json.load(f)))
    names = []
    for _, _, data in runs:
        for s in data["series"]:
            if s["name"] not in names:
                names.append(s["name"])
    body = []
    top = TITLE + 30 * len(runs) + 4  # the fits' lines above the plot area
    height = top + PLOT_HEIGHT + BOTTOM
    for j, series_name in enumerate(names):
        series_runs = [(c, n, s) for c, n, d in runs for s in d["series"]
                       if s["name"] == series_name]
        body += panel(series_runs, f"time by {series_name}", j * WIDTH, top)
    width = WIDTH * max(1, len(names))
    svg = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" '
           f'height="{height}" viewBox="0 0 {width} {height}" '
           f'font-family="sans-serif" font-size="11">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           *body, "</svg>"]
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(svg) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
