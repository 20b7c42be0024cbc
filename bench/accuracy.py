#!/usr/bin/env python3
"""The accuracy table of docs/accuracy.md: precision and recall of trirec's
events on simulated datasets with known truth, at three rates of domain
events, (a) from the true trees at the default costs, (b) from the true
trees at the costs of a grid that score best, (c) from trees that the
preparation workflow inferred from the simulated proteins.

    bench/accuracy.py --trirec build/trirec --datasets 50 --jobs 4 --out /tmp/acc

Counts are summed over the datasets of a rate, then divided (so a large
dataset weighs more than a small one). (b) picks, per rate, the grid point
of the largest mean F-score over the event types (gene and domain
duplication, both kinds of transfer); it uses the truth, so it says which
costs suit such data, not what a user could pick without it. (c) needs
snakemake, hmmer, mafft and fasttree. Writes the Markdown tables to
standard output and every dataset under --out.
"""

import argparse
import concurrent.futures
import itertools
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True

import score_events  # noqa: E402
import trirec_sim  # noqa: E402

RATES = ["low", "medium", "high"]
FIGURES = ["gene-duplication", "domain-duplication", "intra-transfer",
           "inter-transfer", "transfer-placed", "transfer-apart",
           "transfer-at-leaf", "gene-losses", "domain-losses"]
F_FIGURES = ["gene-duplication", "domain-duplication", "intra-transfer",
             "inter-transfer"]
GRID = {"DD": [1, 2, 3], "DTA": [2, 4, 6], "DTB": [2, 4, 6, 8]}
SIZE = ["-species", "8", "-families", "4", "-group", "2", "-domains", "2"]


def run(words, cwd):
    done = subprocess.run(words, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("%s in %s: %s" % (" ".join(words), cwd,
                                            done.stderr[-2000:]))


def simulate(folder, rate, seed, sequences):
    if not os.path.exists(os.path.join(folder, "truth.tsv")):
        extra = ["-sequences", "-hmmbuild"] if sequences else []
        trirec_sim.main(["-o", folder, "-seed", str(seed), "-preset", rate] +
                        SIZE + extra)


def trirec_on_truth(trirec, folder, name, costs):
    words = [trirec, "-d", "domains.txt", "-g", "genes/", "-s",
             "species.tree", "-o", name + ".report", "-events",
             name + ".events.tsv", "-maplog", name + ".maplog", "-q"]
    for key, value in costs:
        words += ["-" + key, str(value)]
    report = os.path.join(folder, name + ".report")
    if os.path.exists(report):
        os.remove(report)
    run(words, folder)
    return score(folder, os.path.join(folder, name + ".events.tsv"), folder)


def score(truth_dir, events, events_dir):
    truth = score_events.nodes_of(
        score_events.read_table(os.path.join(truth_dir, "truth.tsv")),
        truth_dir)
    inferred = score_events.nodes_of(score_events.read_table(events),
                                     events_dir)
    return {r[0]: r[1:] for r in score_events.score(truth, inferred)}


def workflow(trirec, folder, domain_root="cost"):
    work = os.path.join(folder, "workflow-" + domain_root)
    os.makedirs(work, exist_ok=True)
    run(["snakemake", "-s", os.path.join(ROOT, "workflow", "prepare.smk"),
         "--cores", "1", "--quiet", "--config",
         "proteins=" + os.path.join(folder, "proteins"),
         "hmms=" + os.path.join(folder, "models.hmm"),
         "species_tree=" + os.path.join(folder, "species.tree"),
         "trirec=" + trirec, "domain_root=" + domain_root], work)
    return score(folder, os.path.join(work, "results", "trirec", "events.tsv"),
                 work)


def add(total, figures):
    for name, counts in figures.items():
        old = total.get(name, (0, 0, 0))
        total[name] = tuple(a + b for a, b in zip(old, counts))


def f_score(total):
    values = []
    for name in F_FIGURES:
        t, i, m = total.get(name, (0, 0, 0))
        if t + i > 0:
            values.append(2.0 * m / (t + i))
    return sum(values) / len(values) if values else 0.0


def ratio(a, b):
    return "–" if b == 0 else "%.2f" % (a / b)


def table(title, totals, note=""):
    lines = ["### " + title, ""]
    if note:
        lines += [note, ""]
    head = "| figure |" + "".join(" %s: true | precision | recall |" % r
                                  for r in RATES)
    lines += [head, "|---|" + "---:|" * (3 * len(RATES))]
    for name in FIGURES:
        cells = []
        for r in RATES:
            t, i, m = totals[r].get(name, (0, 0, 0))
            cells += [str(t), ratio(m, i), ratio(m, t)]
        lines.append("| %s | %s |" % (name, " | ".join(cells)))
    return "\n".join(lines) + "\n"


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--trirec", required=True)
    p.add_argument("--datasets", type=int, default=50)
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--out", required=True)
    p.add_argument("--no-workflow", action="store_true")
    p.add_argument("--domain-root", choices=["cost", "midpoint"],
                   default="cost", help="how the workflow roots domain trees")
    args = p.parse_args(argv)
    trirec = os.path.abspath(args.trirec)
    sequences = not args.no_workflow
    folders = {r: [os.path.join(args.out, r, "%03d" % s)
                   for s in range(1, args.datasets + 1)] for r in RATES}
    pool = concurrent.futures.ThreadPoolExecutor(args.jobs)

    def each(fn, *extra):
        jobs = {r: [pool.submit(fn, f, *extra) for f in folders[r]]
                for r in RATES}
        out = {}
        for r in RATES:
            total = {}
            for job in jobs[r]:
                add(total, job.result())
            out[r] = total
        return out

    for r in RATES:
        list(pool.map(lambda fs: simulate(fs[1], r, fs[0], sequences),
                      enumerate(folders[r], 1)))
    default = each(lambda f: trirec_on_truth(trirec, f, "default", []))
    grid = [tuple(zip(GRID, values))
            for values in itertools.product(*GRID.values())]
    best = {}
    for costs in grid:
        name = "grid-" + "-".join("%s%d" % kv for kv in costs)
        got = each(lambda f, c=costs, n=name: trirec_on_truth(trirec, f, n, c))
        for r in RATES:
            if r not in best or f_score(got[r]) > best[r][0] + 1e-12:
                best[r] = (f_score(got[r]), costs, got[r])
    out = [table("(a) True trees, default costs (DD=2 DTA=4 DTB=6)", default)]
    note = "Best grid point per rate: " + "; ".join(
        "%s %s (mean F %.2f; default %.2f)" % (
            r, " ".join("%s=%d" % kv for kv in best[r][1]), best[r][0],
            f_score(default[r])) for r in RATES) + "."
    out.append(table("(b) True trees, best costs of the grid",
                     {r: best[r][2] for r in RATES}, note))
    if not args.no_workflow:
        inferred = each(lambda f: workflow(trirec, f, args.domain_root))
        out.append(table("(c) Trees inferred by the preparation workflow "
                         "(domain_root=%s), default costs" % args.domain_root,
                         inferred))
    sys.stdout.write("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
