#!/usr/bin/env python3
"""Times whole trirec runs on generated datasets, by size and thread count,
and writes a Markdown table of the medians.

    bench/run_bench.py --sizes small,medium,large --threads 1,2 --runs 5

Each dataset is written once by trirec_gen into the work folder and reused;
each run is timed by trirec_measure from the fork of the process to its
exit, with its peak resident memory from the kernel. One untimed run first
fills the file cache (--warmup 0 skips it for slow sizes). Thread counts
other than 1 are passed as -t N only when trirec --help lists -t; otherwise
they are left out of the table.
"""

import argparse
import json
import os
import shutil
import sys

sys.dont_write_bytecode = True  # keep bench/ free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import timing  # noqa: E402


def parse_args():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sizes", default="small,medium,large",
                   help="comma-separated named sizes (see trirec_gen -h)")
    p.add_argument("--threads", default="1",
                   help="comma-separated thread counts")
    p.add_argument("--runs", type=int, default=5, help="timed runs per cell")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--build", default="build",
                   help="build folder holding trirec, trirec_gen and "
                   "trirec_measure")
    p.add_argument("--trirec", help="the trirec to time (default: the one in "
                   "--build), to compare two builds on the same datasets")
    p.add_argument("--work", default="/tmp/trirec-bench",
                   help="folder for the generated datasets")
    p.add_argument("--fresh", action="store_true",
                   help="regenerate datasets already in the work folder")
    p.add_argument("--timeout", type=float, default=600,
                   help="seconds before a run is stopped")
    p.add_argument("--warmup", type=int, default=1,
                   help="untimed runs first, to fill the file cache")
    p.add_argument("--paired", action="store_true",
                   help="run the thread counts of a size in turn, run by run, "
                   "and add each one's speedup over the first thread count: "
                   "the median of the ratios taken round by round")
    p.add_argument("--against", help="with --paired: another trirec whose "
                   "thread counts run in the same rounds, so that two builds "
                   "meet the machine's drift alike; its rows follow, marked "
                   "with its path")
    p.add_argument("--out", help="write the Markdown table here, not to stdout")
    p.add_argument("--json", help="also write the raw figures here")
    return p.parse_args()


def main():
    args = parse_args()
    trirec = os.path.abspath(args.trirec or os.path.join(args.build, "trirec"))
    gen = os.path.abspath(os.path.join(args.build, "trirec_gen"))
    measure_bin = os.path.abspath(os.path.join(args.build, "trirec_measure"))
    against = os.path.abspath(args.against) if args.against else None
    if against and not args.paired:
        print("--against needs --paired", file=sys.stderr)
        return 2
    with_threads = timing.supports_threads(trirec) and (
        against is None or timing.supports_threads(against))
    threads = [int(t) for t in args.threads.split(",")]
    if not with_threads and threads != [1]:
        print("trirec --help lists no -t: measuring one thread only",
              file=sys.stderr)
        threads = [1]

    rows = []
    for size in args.sizes.split(","):
        folder = os.path.join(args.work, f"{size}-seed{args.seed}")
        if args.fresh and os.path.exists(folder):
            shutil.rmtree(folder)
        timing.generate(gen, size, folder, args.seed)
        sizes = timing.dataset_sizes(folder)
        if args.paired:
            print(f"{size}, threads {args.threads} in turn ...",
                  file=sys.stderr, flush=True)
            builds = [trirec] + ([against] if against else [])
            cmds = [timing.trirec_command(b, t, with_threads)
                    for b in builds for t in threads]
            results = timing.measure_paired(measure_bin, cmds, folder,
                                            args.runs, args.timeout,
                                            args.warmup)
            for i, b in enumerate(builds):
                mine = results[i * len(threads):(i + 1) * len(threads)]
                for t, result in zip(threads, mine):
                    if result["status"] == 0:
                        result["speedup"] = timing.paired_speedup(
                            mine[0]["walls"], result["walls"])
                    label = f"{size} ({b})" if against else size
                    rows.append({"size": label, "threads": t, **sizes,
                                 **result})
            continue
        for t in threads:
            cmd = timing.trirec_command(trirec, t, with_threads)
            print(f"{size}, {t} thread(s) ...", file=sys.stderr, flush=True)
            result = timing.measure(measure_bin, cmd, folder, args.runs,
                                    args.timeout, args.warmup)
            rows.append({"size": size, "threads": t, **sizes, **result})

    lines = [
        f"Machine: {timing.machine()}",
        "",
        f"Command: `bench/run_bench.py --sizes {args.sizes} --threads "
        f"{','.join(map(str, threads))} --runs {args.runs} --seed {args.seed}"
        f" --warmup {args.warmup} --timeout {args.timeout:g}"
        f"{' --paired' if args.paired else ''}"
        f"{' --against ' + args.against if against else ''}`",
        "",
        "| size | species | domain trees | B (median) | domain leaves (median) "
        "| threads | wall median (s) | wall min-max (s) | peak RSS median (MB) "
        f"{f'| speedup over {threads[0]} thread(s) ' if args.paired else ''}"
        "| status |",
        f"|---|--:|--:|--:|--:|--:|--:|--:|--:|{'--:|' if args.paired else ''}"
        "---|",
    ]
    for r in rows:
        if r["status"] == 0:
            wall = f"{r['wall_median']:.3f}"
            spread = f"{r['wall_min']:.3f}-{r['wall_max']:.3f}"
            rss = f"{r['rss_median_mb']:.1f}"
        elif r["status"] is None:
            wall, spread = f"> {args.timeout:g}", "-"
            rss = f"{r['failed_rss_mb']:.1f} when stopped"
        else:
            wall = spread = rss = "-"
        speedup = ""
        if args.paired:
            speedup = f"| {r['speedup']:.2f} " if "speedup" in r else "| - "
        lines.append(
            f"| {r['size']} | {r['species']} | {r['domain_trees']} | {r['B']} "
            f"| {r['domain_leaves']} | {r['threads']} | {wall} | {spread} "
            f"| {rss} {speedup}"
            f"| {timing.status_text(r, args.timeout)} |")
    table = "\n".join(lines) + "\n"
    timing.write_out(table, args.out)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump({"machine": timing.machine(), "rows": rows}, f, indent=1)
    return 0 if all(r["status"] == 0 for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
