#!/usr/bin/env python3
"""Measures the -html page: its size, what writing it adds to a run, and how
long headless Chromium takes to render it.

    bench/page_render.py [--runs 5] [--dataset NAME=FOLDER ...]

Cases: examples/, tests/data/fungi16 (list_evol.txt), and every --dataset
folder holding domains.txt, genes/ and species.tree (as the dataset
generator writes them). For each case:
  - trirec's wall time without and with -html, run alternately in the same
    folder (median of --runs each) and their ratio;
  - the page's size, and that size per row of the event table (counted in
    a third run with -events);
  - Chromium's wall time to load the page and dump its DOM, and to load it
    and take a 1200 x 1600 screenshot, each less the time for an empty page
    measured right before it (median of --runs such differences);
  - the page script's own clock when it has run (performance.now(), which
    counts from the start of navigation: parsing, building the DOM, reading
    the data, drawing the overview and, when it is small enough, the first
    family): the load-time targets are stated on this figure;
  - the same clock for the page opened with "#all", which draws every
    family and fills the table with every row.
Needs Python 3 and Chromium (Debian package chromium; TRIREC_CHROMIUM picks
another binary).
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHROMIUM_FLAGS = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update",
    "--disable-sync",
]


def parse_args():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--build", default="build", help="folder holding trirec")
    p.add_argument("--dataset", action="append", default=[],
                   help="NAME=FOLDER of a generated dataset")
    return p.parse_args()


def chromium_binary():
    found = os.environ.get("TRIREC_CHROMIUM") or shutil.which("chromium") \
        or shutil.which("chromium-browser")
    if not found:
        sys.exit("chromium not found (Debian package chromium)")
    return found


def timed(cmd, cwd):
    start = time.perf_counter()
    done = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed in {cwd}: {done.stderr.decode()}")
    return elapsed, done.stdout.decode(errors="replace")


def chromium(browser, page, extra):
    with tempfile.TemporaryDirectory(prefix="trirec-profile-") as profile:
        sandbox = ["--no-sandbox"] if os.geteuid() == 0 else []
        cmd = [browser, *CHROMIUM_FLAGS, f"--user-data-dir={profile}",
               *sandbox, *extra, "file://" + os.path.abspath(page)]
        return timed(cmd, os.path.dirname(os.path.abspath(page)))


def all_families_ms(browser, page, runs):
    """Median of the script's clock with every family drawn."""
    found = []
    for _ in range(runs):
        with tempfile.TemporaryDirectory(prefix="trirec-profile-") as profile:
            sandbox = ["--no-sandbox"] if os.geteuid() == 0 else []
            cmd = [browser, *CHROMIUM_FLAGS, f"--user-data-dir={profile}",
                   *sandbox, "--dump-dom", "file://" + os.path.abspath(page) + "#all"]
            _, dom = timed(cmd, os.path.dirname(os.path.abspath(page)))
        match = re.search(r'data-render-ms="(\d+)"', dom)
        if match:
            found.append(int(match.group(1)))
    return statistics.median(found) if found else float("nan")


def table_rows(trirec, arguments, folder):
    _, _ = timed([trirec, *arguments, "-o", "rows-report.txt", "-events",
                  "rows.tsv", "-q"], folder)
    with open(os.path.join(folder, "rows.tsv")) as f:
        return sum(1 for line in f if not line.startswith("#")) - 1


def browser_times(browser, page, empty, runs):
    """Medians of (page - empty page) for DOM and screenshot, each pair run
    back to back so that both see the same load on a shared machine, and of
    the page script's own clock."""
    dom_diffs, shot_diffs, script_ms = [], [], []
    folder = os.path.dirname(page)
    shot = ["--window-size=1200,1600",
            "--screenshot=" + os.path.join(folder, "shot.png")]
    for _ in range(runs):
        base, _ = chromium(browser, empty, ["--dump-dom"])
        seconds, dom = chromium(browser, page, ["--dump-dom"])
        dom_diffs.append(seconds - base)
        found = re.search(r'data-render-ms="(\d+)"', dom)
        if found:
            script_ms.append(int(found.group(1)))
        base, _ = chromium(browser, empty, shot)
        seconds, _ = chromium(browser, page, shot)
        shot_diffs.append(seconds - base)
    return (statistics.median(dom_diffs), statistics.median(shot_diffs),
            statistics.median(script_ms) if script_ms else float("nan"))


def cases(args, work):
    yield ("examples", os.path.join(ROOT, "examples"), "examples",
           ["-d", "examples/domains.txt", "-g", "examples/genes/",
            "-s", "examples/species.tree"])
    yield ("fungi16", os.path.join(ROOT, "tests/data/fungi16"), ".",
           ["-d", "list_evol.txt", "-g", "genes/", "-s", "species.tree"])
    for spec in args.dataset:
        name, _, folder = spec.partition("=")
        yield (name, folder, ".",
               ["-d", "domains.txt", "-g", "genes/", "-s", "species.tree"])


def main():
    args = parse_args()
    trirec = os.path.abspath(os.path.join(args.build, "trirec"))
    browser = chromium_binary()
    rows = []
    with tempfile.TemporaryDirectory(prefix="trirec-page-bench-") as work:
        empty = os.path.join(work, "empty.html")
        with open(empty, "w") as f:
            f.write("<!DOCTYPE html><html><body></body></html>\n")
        for name, source, copy_to, arguments in cases(args, work):
            folder = os.path.join(work, name)
            shutil.copytree(source, os.path.join(folder, copy_to),
                            dirs_exist_ok=True)
            plain_cmd = [trirec, *arguments, "-o", "report.txt"]
            page_cmd = plain_cmd + ["-html", "page.html"]
            plain, with_page = [], []
            for _ in range(args.runs):
                plain.append(timed(plain_cmd, folder)[0])
                with_page.append(timed(page_cmd, folder)[0])
            page = os.path.join(folder, "page.html")
            dom, shot, script = browser_times(browser, page, empty, args.runs)
            every = all_families_ms(browser, page, args.runs)
            count = table_rows(trirec, arguments, folder)
            run_plain = statistics.median(plain)
            run_page = statistics.median(with_page)
            size = os.path.getsize(page)
            rows.append([name, f"{size / 1024:.0f} KiB", str(count),
                         f"{size / count:.1f}",
                         f"{run_plain * 1000:.0f} ms", f"{run_page * 1000:.0f} ms",
                         f"{run_page / run_plain:.2f}",
                         f"{dom * 1000:.0f} ms", f"{shot * 1000:.0f} ms",
                         f"{script:.0f} ms", f"{every:.0f} ms"])
            print(f"{name} done", file=sys.stderr, flush=True)
    header = ["case", "page size", "table rows", "bytes per row", "run",
              "run with -html", "ratio", "load + DOM", "load + screenshot",
              "script done at", "#all script done at"]
    version = subprocess.run([browser, "--version"], stdout=subprocess.PIPE,
                             check=False).stdout.decode().strip()
    print(f"Browser: {version}. Medians of {args.runs} runs; browser times "
          "are less an empty page's, measured back to back.")
    print()
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
