"""Shared by the benchmark scripts: generating datasets and timing whole
trirec runs as child processes.

Each run goes through trirec_measure (bench/MeasureRun.cpp), which forks
trirec, times it to its exit and reads its maximum resident set size from
wait4. Forking from Python instead would count, in that maximum, the pages
the child shared with Python before its exec (about 15 MB) and Python's
start-up in the wall time. Only the Python standard library is used.
"""

import os
import platform
import re
import statistics
import subprocess
import sys

BYTES_PER_MB = 1_000_000


def supports_threads(trirec):
    """True when trirec --help lists the -t option."""
    text = subprocess.run([trirec, "--help"], capture_output=True,
                          text=True, check=False).stdout
    return re.search(r"^\s*-t\b", text, re.MULTILINE) is not None


def generate(gen, size, folder, seed=1, overrides=()):
    """Writes the dataset once; a folder already holding one is reused, so
    repeated benchmark runs time the same files."""
    if os.path.exists(os.path.join(folder, "dataset.txt")):
        return
    cmd = [gen, "-size", size, "-seed", str(seed), "-o", folder, *overrides]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)


def dataset_sizes(folder):
    """Numbers from dataset.txt: species, domain trees, and the median B and
    domain leaves per domain tree."""
    with open(os.path.join(folder, "dataset.txt"), encoding="utf-8") as f:
        text = f.read()

    def median_of(label):
        m = re.search(re.escape(label) + r"[^:]*: (\d+) / (\d+) / (\d+)", text)
        return int(m.group(2)) if m else None

    def count_of(label):
        m = re.search(r"^" + re.escape(label) + r": (\d+)", text, re.MULTILINE)
        return int(m.group(1)) if m else None

    return {
        "species": count_of("species"),
        "domain_trees": count_of("domain trees"),
        "B": median_of("  B"),
        "domain_leaves": median_of("  domain leaves"),
    }


def trirec_command(trirec, threads, with_threads):
    cmd = [trirec, "-d", "domains.txt", "-g", "genes/", "-s", "species.tree",
           "-o", "report.txt"]
    if with_threads:
        cmd += ["-t", str(threads)]
    return cmd


# What a run writes into its dataset's folder.
RUN_OUTPUTS = ("report.txt", "Maplog.txt")


def remove_run_outputs(folder):
    """Removes what an earlier run wrote, so that each run starts afresh
    (the report is appended to)."""
    for stale in RUN_OUTPUTS:
        path = os.path.join(folder, stale)
        if os.path.exists(path):
            os.remove(path)


def run_once(measure_bin, cmd, cwd, timeout):
    """One run: (wall seconds, peak RSS in bytes, exit status); status None
    when the run was stopped at the timeout."""
    remove_run_outputs(cwd)
    line = subprocess.run([measure_bin, "-timeout", str(timeout), "--", *cmd],
                          cwd=cwd, capture_output=True, text=True,
                          check=True).stdout.split()
    wall, peak_kib, ending = float(line[0]), int(line[1]), " ".join(line[2:])
    status = int(ending) if ending.isdigit() else None
    if ending.startswith("signal"):
        status = -int(line[3])
    return wall, peak_kib * 1024, status


def measure(measure_bin, cmd, cwd, runs, timeout, warmup=1):
    """Median, minimum and maximum wall time and median peak RSS over runs;
    the warm-up runs fill the file cache and are not counted. Stops early
    when a run fails or times out."""
    def failed(wall, peak, status, done):
        # A run stopped at the timeout still shows how far it got.
        return {"status": status, "runs": done, "failed_wall": wall,
                "failed_rss_mb": peak / BYTES_PER_MB}

    for _ in range(warmup):
        wall, peak, status = run_once(measure_bin, cmd, cwd, timeout)
        if status != 0:
            return failed(wall, peak, status, 0)
    walls, rss = [], []
    for _ in range(runs):
        wall, peak, status = run_once(measure_bin, cmd, cwd, timeout)
        if status != 0:
            return failed(wall, peak, status, len(walls))
        walls.append(wall)
        rss.append(peak)
    return {
        "status": 0,
        "runs": runs,
        "wall_median": statistics.median(walls),
        "wall_min": min(walls),
        "wall_max": max(walls),
        "rss_median_mb": statistics.median(rss) / BYTES_PER_MB,
    }


def measure_paired(measure_bin, cmds, cwd, runs, timeout, warmup=1):
    """Like measure, for several commands run in turn (A B C A B C ...), so
    that a drift in the machine's speed reaches them alike. Each result also
    holds "walls", its wall time in each round, for ratios taken round by
    round. Stops early when a run fails or times out."""
    for _ in range(warmup):
        for cmd in cmds:
            run_once(measure_bin, cmd, cwd, timeout)
    walls = [[] for _ in cmds]
    rss = [[] for _ in cmds]
    for _ in range(runs):
        for i, cmd in enumerate(cmds):
            wall, peak, status = run_once(measure_bin, cmd, cwd, timeout)
            if status != 0:
                failed = {"status": status, "runs": len(walls[i]),
                          "failed_wall": wall,
                          "failed_rss_mb": peak / BYTES_PER_MB}
                return [failed] * len(cmds)
            walls[i].append(wall)
            rss[i].append(peak)
    return [{
        "status": 0,
        "runs": runs,
        "wall_median": statistics.median(w),
        "wall_min": min(w),
        "wall_max": max(w),
        "rss_median_mb": statistics.median(r) / BYTES_PER_MB,
        "walls": w,
    } for w, r in zip(walls, rss)]


def paired_speedup(base_walls, walls):
    """The median over rounds of base / this: how many times faster this
    command ran than the base one in the same round."""
    return statistics.median(b / w for b, w in zip(base_walls, walls))


def machine():
    """One line naming the processor, its cores and the system."""
    model = platform.processor() or "unknown processor"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} cores, {platform.system()} " \
           f"{platform.release()}, Python {platform.python_version()}"


def write_out(text, path):
    """Writes a script's table to path, or to standard output without one."""
    if path:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


def status_text(result, timeout):
    if result["status"] is None:
        return f"stopped at {timeout:g} s"
    if result["status"] < 0:
        return f"killed by signal {-result['status']}"
    if result["status"] != 0:
        return f"exit status {result['status']}"
    return "0"
