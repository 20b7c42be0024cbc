#!/usr/bin/env python3
"""What a cost sweep costs beside the plain run, on generated datasets.

    bench/sweep_ratio.py --sizes large,xlarge --threads 1,4 --runs 7
    bench/sweep_ratio.py --sizes large,xlarge --threads 1 --against OLD

Each round runs, in an order shuffled afresh, the plain run and the run
with -sweep (DD=0:6:1,DTB=2:12:2 unless --sweep says otherwise) of every
trirec timed (the one in --build, and --against's), at one thread count;
the figures are medians over the rounds: each run's wall time and peak
memory, and the sweep's time over the plain run's of the same build in the
same round. Datasets are written once by trirec_gen into --work and reused.
"""

import argparse
import os
import random
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import timing  # noqa: E402


def parse_args():
    p = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--sizes", default="large,xlarge")
    p.add_argument("--threads", default="1")
    p.add_argument("--runs", type=int, default=7, help="rounds")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--build", default="build")
    p.add_argument("--against", help="another trirec timed in the same rounds")
    p.add_argument("--sweep", default="DD=0:6:1,DTB=2:12:2")
    p.add_argument("--work", default="/tmp/trirec-bench")
    p.add_argument("--timeout", type=int, default=600)
    return p.parse_args()


def main():
    args = parse_args()
    measure_bin = os.path.abspath(os.path.join(args.build, "trirec_measure"))
    gen = os.path.abspath(os.path.join(args.build, "trirec_gen"))
    trirecs = [os.path.abspath(os.path.join(args.build, "trirec"))]
    if args.against:
        trirecs.append(os.path.abspath(args.against))
    print("| size | -t | trirec | plain s | sweep s | sweep / plain | "
          "plain MB | sweep MB |")
    print("|---|--:|---|--:|--:|--:|--:|--:|")
    for size in args.sizes.split(","):
        folder = os.path.join(args.work, f"{size}-seed{args.seed}")
        timing.generate(gen, size, folder, args.seed)
        for threads in (int(t) for t in args.threads.split(",")):
            runs = {}
            for trirec in trirecs:
                plain = timing.trirec_command(trirec, threads, True) + ["-q"]
                runs[(trirec, False)] = plain
                runs[(trirec, True)] = plain + ["-sweep", args.sweep]
            walls = {key: [] for key in runs}
            peaks = {key: [] for key in runs}
            order = list(runs)
            for _ in range(args.runs):
                random.shuffle(order)
                for key in order:
                    wall, peak, status = timing.run_once(
                        measure_bin, runs[key], folder, args.timeout)
                    if status != 0:
                        sys.exit(f"{size}: {' '.join(runs[key])}: status "
                                 f"{status}")
                    walls[key].append(wall)
                    peaks[key].append(peak)
            for trirec in trirecs:
                plain, swept = (trirec, False), (trirec, True)
                ratio = statistics.median(
                    s / p for s, p in zip(walls[swept], walls[plain]))
                print(f"| {size} | {threads} | {trirec} | "
                      f"{statistics.median(walls[plain]):.3f} | "
                      f"{statistics.median(walls[swept]):.3f} | "
                      f"{ratio:.1f}x | "
                      f"{statistics.median(peaks[plain]) / 1e6:.0f} | "
                      f"{statistics.median(peaks[swept]) / 1e6:.0f} |",
                      flush=True)


if __name__ == "__main__":
    main()
