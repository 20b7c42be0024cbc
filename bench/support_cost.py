#!/usr/bin/env python3
"""What -support costs beside the plain run, by size and thread count.

    bench/support_cost.py --sizes large,xlarge,huge:-domaintrees=1:-domainleaves=50000 --runs 9

For each size and thread count, four runs take turns, round by round: the
plain run, the same with -support (which counts, and warns that nothing
shows the counts), with -events events.tsv, and with -events events.tsv
-support. The table gives the wall median and peak memory of each and the
medians of the round-by-round ratios of -support to plain and of -events
-support to -events. A size may carry trirec_gen overrides after colons
(-name=value each); its folder then has them in its name. --against OLD
adds another build's pair of runs to the same rounds.
"""

import argparse
import os
import statistics
import sys

import timing


def parse_args():
    p = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sizes", default="large,xlarge",
                   help="comma-separated named sizes, each with optional "
                        "trirec_gen overrides after colons (-name=value)")
    p.add_argument("--threads", default="1",
                   help="comma-separated thread counts")
    p.add_argument("--runs", type=int, default=7, help="rounds per cell")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--build", default="build",
                   help="build folder holding trirec, trirec_gen and "
                        "trirec_measure")
    p.add_argument("--trirec", help="the trirec to time (default: the one in "
                                    "--build)")
    p.add_argument("--against", help="another trirec whose two runs take "
                                     "their turns in the same rounds")
    p.add_argument("--work", default="/tmp/trirec-bench",
                   help="folder for the generated datasets")
    p.add_argument("--timeout", type=float, default=600)
    p.add_argument("--warmup", type=int, default=1)
    return p.parse_args()


def dataset(spec):
    """(named size, trirec_gen overrides, folder name stem) of one --sizes
    entry."""
    size, *extra = spec.split(":")
    overrides = []
    for item in extra:
        name, _, value = item.partition("=")
        overrides += [name, value]
    stem = size + "".join(item.replace("=", "") for item in extra)
    return size, overrides, stem


def main():
    args = parse_args()
    trirec = os.path.abspath(args.trirec or os.path.join(args.build, "trirec"))
    gen = os.path.abspath(os.path.join(args.build, "trirec_gen"))
    measure_bin = os.path.abspath(os.path.join(args.build, "trirec_measure"))
    builds = [trirec] + ([os.path.abspath(args.against)] if args.against else [])
    threads = [int(t) for t in args.threads.split(",")]
    variants = [[], ["-support"], ["-events", "events.tsv"],
                ["-events", "events.tsv", "-support"]]

    lines = [
        f"Machine: {timing.machine()}",
        "",
        f"Command: `bench/support_cost.py --sizes {args.sizes} --threads "
        f"{args.threads} --runs {args.runs} --seed {args.seed}"
        f"{' --against ' + args.against if args.against else ''}`",
        "",
        "| size | build | threads | plain | -support | -events "
        "| -events -support | -support / plain "
        "| -events -support / -events |",
        "|---|---|--:|--:|--:|--:|--:|--:|--:|",
    ]
    for spec in args.sizes.split(","):
        size, overrides, stem = dataset(spec)
        folder = os.path.join(args.work, f"{stem}-seed{args.seed}")
        timing.generate(gen, size, folder, args.seed, overrides)
        for t in threads:
            print(f"{stem}, {t} thread(s) ...", file=sys.stderr, flush=True)
            cmds = [timing.trirec_command(b, t, True) + v
                    for b in builds for v in variants]
            results = timing.measure_paired(measure_bin, cmds, folder,
                                            args.runs, args.timeout,
                                            args.warmup)
            for i, b in enumerate(builds):
                mine = results[len(variants) * i:len(variants) * (i + 1)]
                if mine[0]["status"] != 0:
                    lines.append(f"| {stem} | {b} | {t} | failed "
                                 "| | | | | |")
                    continue

                def ratio(over, base):
                    return statistics.median(
                        o / b for b, o in zip(mine[base]["walls"],
                                              mine[over]["walls"]))

                cells = [f"{r['wall_median']:.3f} s, {r['rss_median_mb']:.1f} MB"
                         for r in mine]
                lines.append(f"| {stem} | {b} | {t} | " + " | ".join(cells) +
                             f" | {ratio(1, 0):.2f}× | {ratio(3, 2):.2f}× |")
        events = os.path.join(folder, "events.tsv")
        if os.path.exists(events):
            os.remove(events)
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
