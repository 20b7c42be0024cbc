#!/usr/bin/env python3
"""Measures how a whole trirec run grows with B (the gene nodes of the gene
trees one domain tree names), with the size of the domain tree, and with the
number of domain trees, and fits the exponent of each growth.

    bench/fit_growth.py --runs 3 --json growth.json --out growth.md
    bench/plot_growth.py growth.json growth.svg

Series, each varying one number of a named size and keeping the rest:
  B             large, one 200-leaf domain tree spanning 5 to 160 gene trees
  domain leaves large (B ~ 5,000), domain trees of 50 to 6,400 leaves
  domain trees  many, the first 250 to 2,000 of its domain trees
  caterpillar genes    catgene, gene and species caterpillars of 2,500 to
                       40,000 leaves
  caterpillar species  catspecies, species caterpillars of 1,000 to 300,000
  domain trees of one family  onefamily, 125 to 2,000 domain trees

The exponent k of time ~ c x^k is the least-squares slope of log(time) on
log(x) over the measured medians; the table also gives the slope between
successive points. A second fit, time = a + c x^k, separates a part that
does not grow with x (such as a table sized by B alone) from the part that
does.
"""

import argparse
import json
import math
import os
import shutil
import sys

sys.dont_write_bytecode = True  # keep bench/ free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import timing  # noqa: E402

SERIES = [
    {
        "name": "B",
        "label": "B (gene nodes of one domain tree's gene trees)",
        "size": "large",
        "x": "B",
        "points": [5, 10, 20, 40, 80, 160],
        "overrides": lambda n: ["-genetrees", str(n), "-spanned", str(n),
                                "-domainleaves", "200"],
    },
    {
        "name": "domain leaves",
        "label": "leaves of the domain tree (B ~ 5,000)",
        "size": "large",
        "x": "domain_leaves",
        # From 40 leaves on, every one of large's 40 gene trees holds one,
        # so B stays the same.
        "points": [50, 100, 200, 400, 800, 1600, 3200, 6400],
        "overrides": lambda n: ["-domainleaves", str(n)],
    },
    {
        "name": "domain trees",
        "label": "domain trees (of 20-50 leaves, 400 gene trees)",
        "size": "many",
        "x": "domain_trees",
        "points": [250, 500, 1000, 2000],
        "overrides": lambda n: ["-domaintrees", str(n)],
    },
    {
        "name": "caterpillar genes",
        "label": "leaves of a caterpillar gene tree in a species caterpillar "
                 "as deep (B ~ 2 x leaves)",
        "size": "catgene",
        "x": "B",
        "points": [2500, 5000, 10000, 20000, 40000],
        "overrides": lambda n: ["-species", str(n), "-geneleaves", str(n)],
    },
    {
        "name": "caterpillar species",
        "label": "species of a caterpillar (B ~ 20,000)",
        "size": "catspecies",
        "x": "species",
        "points": [1000, 10000, 30000, 100000, 300000],
        "overrides": lambda n: ["-species", str(n)],
    },
    {
        "name": "domain trees of one family",
        "label": "domain trees of 3-10 leaves over two gene trees of 50,000 "
                 "leaves",
        "size": "onefamily",
        "x": "domain_trees",
        "points": [125, 250, 500, 1000, 2000],
        "overrides": lambda n: ["-domaintrees", str(n)],
    },
]


def fit_power(xs, ys):
    """(k, c) of the least-squares line log y = log c + k log x."""
    lx = [math.log(x) for x in xs]
    ly = [math.log(y) for y in ys]
    mx, my = sum(lx) / len(lx), sum(ly) / len(ly)
    sxx = sum((a - mx) ** 2 for a in lx)
    k = sum((a - mx) * (b - my) for a, b in zip(lx, ly)) / sxx
    return k, math.exp(my - k * mx)


def fit_offset_power(xs, ys):
    """(a, c, k) of time = a + c x^k, a >= 0, with the least squared
    relative error: the growth of what lies above a fixed cost. k is
    searched on a grid from 0.2 to 3; a and c are linear given k."""
    best = None
    for step in range(0, 561):
        k = 0.2 + step * 0.005
        # Weighted least squares in (a, c), weights 1/y.
        rows = [(1 / y, x ** k / y, 1.0) for x, y in zip(xs, ys)]
        s11 = sum(r[0] * r[0] for r in rows)
        s12 = sum(r[0] * r[1] for r in rows)
        s22 = sum(r[1] * r[1] for r in rows)
        b1 = sum(r[0] for r in rows)
        b2 = sum(r[1] for r in rows)
        det = s11 * s22 - s12 * s12
        a = (b1 * s22 - b2 * s12) / det if det else -1
        c = (s11 * b2 - s12 * b1) / det if det else 0
        if a < 0:
            a, c = 0.0, b2 / s22
        err = sum(((a + c * x ** k) - y) ** 2 / y ** 2 for x, y in zip(xs, ys))
        if best is None or err < best[3]:
            best = (a, c, k, err)
    return best[:3]


def parse_args():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--series", default=",".join(s["name"] for s in SERIES),
                   help="comma-separated series names")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--threads", type=int, default=1,
                   help="passed as -t when trirec --help lists it")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--build", default="build",
                   help="build folder holding trirec, trirec_gen and "
                   "trirec_measure")
    p.add_argument("--trirec", help="the trirec to time (default: the one in "
                   "--build), to compare two builds on the same datasets")
    p.add_argument("--work", default="/tmp/trirec-growth",
                   help="folder for the generated datasets")
    p.add_argument("--fresh", action="store_true",
                   help="regenerate datasets already in the work folder")
    p.add_argument("--timeout", type=float, default=600)
    p.add_argument("--json", help="write the figures here (for plot_growth.py)")
    p.add_argument("--out", help="write the Markdown here, not to stdout")
    return p.parse_args()


def main():
    args = parse_args()
    trirec = os.path.abspath(args.trirec or os.path.join(args.build, "trirec"))
    gen = os.path.abspath(os.path.join(args.build, "trirec_gen"))
    measure_bin = os.path.abspath(os.path.join(args.build, "trirec_measure"))
    with_threads = timing.supports_threads(trirec)
    wanted = args.series.split(",")
    results = []
    for series in SERIES:
        if series["name"] not in wanted:
            continue
        points = []
        for n in series["points"]:
            folder = os.path.join(
                args.work, f"{series['size']}-{series['name'].replace(' ', '')}"
                f"{n}-seed{args.seed}")
            if args.fresh and os.path.exists(folder):
                shutil.rmtree(folder)
            timing.generate(gen, series["size"], folder, args.seed,
                            series["overrides"](n))
            sizes = timing.dataset_sizes(folder)
            print(f"{series['name']} {n} ...", file=sys.stderr, flush=True)
            cmd = timing.trirec_command(trirec, args.threads, with_threads)
            r = timing.measure(measure_bin, cmd, folder, args.runs, args.timeout)
            if r["status"] != 0:
                print(f"  {timing.status_text(r, args.timeout)}: left out",
                      file=sys.stderr)
                continue
            points.append({"x": sizes[series["x"]], **sizes, **r})
        entry = {"name": series["name"], "label": series["label"],
                 "points": points}
        if len(points) >= 2:
            xs = [p["x"] for p in points]
            entry["exponent"], entry["factor"] = fit_power(
                xs, [p["wall_median"] for p in points])
            entry["rss_exponent"], _ = fit_power(
                xs, [p["rss_median_mb"] for p in points])
        if len(points) >= 3:
            entry["offset"], entry["offset_factor"], entry["offset_exponent"] = \
                fit_offset_power(xs, [p["wall_median"] for p in points])
        results.append(entry)

    threads = args.threads if with_threads else 1
    lines = [f"Machine: {timing.machine()}", "",
             f"Command: `bench/fit_growth.py --series '{args.series}' --runs "
             f"{args.runs} --threads {threads} --seed {args.seed}`", ""]
    for e in results:
        lines.append(f"**{e['label']}**" + (
            f": time ~ x^{e['exponent']:.2f}, peak memory ~ "
            f"x^{e['rss_exponent']:.2f}" if "exponent" in e else ""))
        if "offset" in e:
            lines += ["", f"Above a fixed cost: time = {e['offset']:.3f} s + "
                      f"{e['offset_factor']:.3g} x^{e['offset_exponent']:.2f}"]
        lines += ["",
                  "| x | B | domain leaves | domain trees | wall median (s) "
                  "| peak RSS (MB) | slope from previous |",
                  "|--:|--:|--:|--:|--:|--:|--:|"]
        prev = None
        for p in e["points"]:
            slope = ""
            if prev is not None:
                k, _ = fit_power([prev["x"], p["x"]],
                                 [prev["wall_median"], p["wall_median"]])
                slope = f"{k:.2f}"
            lines.append(f"| {p['x']} | {p['B']} | {p['domain_leaves']} "
                         f"| {p['domain_trees']} | {p['wall_median']:.3f} "
                         f"| {p['rss_median_mb']:.1f} | {slope} |")
            prev = p
        lines.append("")
    text = "\n".join(lines)
    timing.write_out(text, args.out)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump({"machine": timing.machine(), "threads": threads,
                       "series": results}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
