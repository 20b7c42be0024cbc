#!/usr/bin/env python3
"""What this machine gives to N workers that share nothing, beside what
trirec gets from N threads, measured in the same rounds:

    bench/machine_ceiling.py --sizes xlarge,many --workers 2,4,8,15 --runs 11

For each N, round by round, one worker alone and then N at once:
- loop, threads: trirec_ceiling's multiply-add chain, the same work on one
  thread and split over N threads of one process: the cores, and where the
  system starts a process's new threads;
- loop, processes: N trirec_ceiling processes at once, each doing what one
  does alone: the cores alone, since the system spreads new processes;
- pages, threads: trirec_ceiling writing one byte per fresh 4 KiB page, the
  same pages on one thread and on N: the kernel's page faults as well;
- per size, N one-thread trirec runs at once, each on its own folder of
  links to the dataset, against one alone: the speedup N threads could give
  a run that split its work perfectly and shared nothing;
- per size, one trirec run with -t N against -t 1.
For work done N times at once, the figure is N times the time alone over
the time of the slowest of the N. Each figure is the median over rounds of
that round's ratio. Work run at once is forked first and let go together,
so that none starts ahead.
"""

import argparse
import os
import shutil
import statistics
import sys

sys.dont_write_bytecode = True  # keep bench/ free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import timing  # noqa: E402

LOOP_MIB = 256   # 2^26 chain steps: about 90 ms on one core
PAGES_MIB = 64   # 16,384 page faults


def parse_args():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sizes", default="xlarge,many",
                   help="comma-separated named sizes (see trirec_gen -h); "
                   "empty for the loop and the pages only")
    p.add_argument("--workers", default="2,4,8,15",
                   help="comma-separated numbers of workers")
    p.add_argument("--runs", type=int, default=11, help="rounds")
    p.add_argument("--warmup", type=int, default=1,
                   help="untimed rounds first, to fill the file cache")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--build", default="build",
                   help="build folder holding trirec, trirec_gen, "
                   "trirec_measure and trirec_ceiling")
    p.add_argument("--work", default="/tmp/trirec-bench",
                   help="folder for the generated datasets")
    p.add_argument("--timeout", type=float, default=600,
                   help="seconds before a run is stopped")
    p.add_argument("--out", help="write the Markdown table here, not to stdout")
    return p.parse_args()


def at_once(cmds_and_folders):
    """Forks one process per (command, folder), each waiting on a pipe, then
    lets them all go and returns each one's first line of output, split."""
    release_read, release_write = os.pipe()
    children = []
    for cmd, folder in cmds_and_folders:
        out_read, out_write = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(release_write)
                os.close(out_read)
                os.read(release_read, 1)  # returns at the release
                os.chdir(folder)
                os.dup2(out_write, 1)
                devnull = os.open(os.devnull, os.O_WRONLY)
                os.dup2(devnull, 2)
                os.execv(cmd[0], cmd)
            finally:
                os._exit(127)
        os.close(out_write)
        children.append((pid, out_read, cmd[0]))
    os.close(release_read)
    os.close(release_write)  # end of file: every child goes at once
    lines = []
    for pid, out_read, program in children:
        with os.fdopen(out_read) as f:
            lines.append(f.readline().split())
        os.waitpid(pid, 0)
        if not lines[-1]:
            raise RuntimeError(f"{program} printed nothing: is it built?")
    return lines


def ceiling_seconds(ceiling_bin, threads, mib, mode, processes=1):
    """The time of the slowest of processes trirec_ceiling runs at once."""
    cmd = [ceiling_bin, str(threads), str(mib), mode]
    return max(float(line[0]) for line in at_once([(cmd, ".")] * processes))


def copies_of(folder, count):
    """count folders of links to the dataset in folder, each for one run's
    report and log."""
    inputs = [e for e in os.listdir(folder)
              if e not in (*timing.RUN_OUTPUTS, "dataset.txt")]
    copies = []
    for i in range(count):
        copy = f"{folder}-copies/{i}"
        os.makedirs(copy, exist_ok=True)
        for entry in inputs:
            link = os.path.join(copy, entry)
            if not os.path.lexists(link):
                os.symlink(os.path.join(folder, entry), link)
        copies.append(copy)
    return copies


def runs_at_once(measure_bin, cmd, folders, timeout):
    """The wall time of the slowest of one run per folder, all at once."""
    for folder in folders:
        timing.remove_run_outputs(folder)
    measured = [measure_bin, "-timeout", str(timeout), "--", *cmd]
    lines = at_once([(measured, folder) for folder in folders])
    for line in lines:
        if line[2:] != ["0"]:
            raise RuntimeError(f"{' '.join(cmd)} ended with {' '.join(line[2:])}"
                               f" in one of {folders[0]} ...")
    return max(float(line[0]) for line in lines)


def median_ratio(pairs):
    return statistics.median(alone / together for alone, together in pairs)


def main():
    args = parse_args()
    trirec = os.path.abspath(os.path.join(args.build, "trirec"))
    gen = os.path.abspath(os.path.join(args.build, "trirec_gen"))
    measure_bin = os.path.abspath(os.path.join(args.build, "trirec_measure"))
    ceiling_bin = os.path.abspath(os.path.join(args.build, "trirec_ceiling"))
    workers = [int(n) for n in args.workers.split(",")]
    sizes = [s for s in args.sizes.split(",") if s]
    folders = {}
    for size in sizes:
        folder = os.path.join(args.work, f"{size}-seed{args.seed}")
        timing.generate(gen, size, folder, args.seed)
        folders[size] = folder
    # Ratios per column, per number of workers: (one alone, N together).
    columns = ["loop, threads", "loop, processes", "pages, threads"] + [
        f"{s} {k}" for s in sizes for k in ("runs at once", "-t N")]
    pairs = {n: {c: [] for c in columns} for n in workers}
    copies = {s: copies_of(f, max(workers)) for s, f in folders.items()}
    one_thread = timing.trirec_command(trirec, 1, True)
    for r in range(args.warmup + args.runs):
        print(f"round {r + 1} of {args.warmup} + {args.runs} ...",
              file=sys.stderr, flush=True)
        if r == args.warmup:
            pairs = {n: {c: [] for c in columns} for n in workers}
        for n in workers:
            p = pairs[n]
            alone = ceiling_seconds(ceiling_bin, 1, LOOP_MIB, "loop")
            p["loop, threads"].append(
                (alone, ceiling_seconds(ceiling_bin, n, LOOP_MIB, "loop")))
            p["loop, processes"].append(
                (n * alone,
                 ceiling_seconds(ceiling_bin, 1, LOOP_MIB, "loop", n)))
            p["pages, threads"].append(
                (ceiling_seconds(ceiling_bin, 1, PAGES_MIB, "pages"),
                 ceiling_seconds(ceiling_bin, n, PAGES_MIB, "pages")))
            for size in sizes:
                mine = copies[size]
                alone = runs_at_once(measure_bin, one_thread, mine[:1],
                                     args.timeout)
                together = runs_at_once(measure_bin, one_thread, mine[:n],
                                        args.timeout)
                p[f"{size} runs at once"].append((n * alone, together))
                threaded = runs_at_once(
                    measure_bin, timing.trirec_command(trirec, n, True),
                    mine[:1], args.timeout)
                p[f"{size} -t N"].append((alone, threaded))

    lines = [
        f"Machine: {timing.machine()}",
        "",
        f"Command: `bench/machine_ceiling.py --sizes {args.sizes} --workers "
        f"{args.workers} --runs {args.runs} --seed {args.seed} --warmup "
        f"{args.warmup}`",
        "",
        "Speedup of N workers over one, median of the rounds' ratios:",
        "",
        "| N | " + " | ".join(columns) + " |",
        "|--:|" + "--:|" * len(columns),
    ]
    for n in workers:
        cells = [f"{median_ratio(pairs[n][c]):.2f}" for c in columns]
        lines.append(f"| {n} | " + " | ".join(cells) + " |")
    table = "\n".join(lines) + "\n"
    timing.write_out(table, args.out)
    for size in sizes:
        shutil.rmtree(f"{folders[size]}-copies", ignore_errors=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as failure:
        print(f"machine_ceiling.py: {failure}", file=sys.stderr)
        sys.exit(1)
