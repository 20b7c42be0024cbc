#!/usr/bin/env python3
"""Tests of bench/score_events.py and bench/trirec_sim.py.

    python3 tests/score_events_test.py [path of the trirec binary]

Without a binary (or the TRIREC_BINARY variable), the tests that run trirec
are skipped.
"""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "bench"))

import score_events  # noqa: E402
import trirec_sim  # noqa: E402

FIXTURE = os.path.join(HERE, "data", "scoring")
if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
    TRIREC = os.path.abspath(sys.argv.pop(1))
else:
    TRIREC = os.environ.get("TRIREC_BINARY", "")


def figures(truth_rows, truth_dir, inferred_rows, inferred_dir):
    truth = score_events.nodes_of(truth_rows, truth_dir)
    inferred = score_events.nodes_of(inferred_rows, inferred_dir)
    return {r[0]: r[1:] for r in score_events.score(truth, inferred)}


def simulate(folder, *extra):
    trirec_sim.main(["-o", folder, "-species", "6", "-families", "3",
                     "-group", "3", "-domains", "2"] + list(extra))


def run_trirec(folder, *extra):
    return subprocess.run(
        [TRIREC, "-d", "domains.txt", "-g", "genes/", "-s", "species.tree",
         "-o", "report.txt", "-events", "events.tsv", "-maplog", "map.log",
         "-q"] + list(extra), cwd=folder, capture_output=True, text=True)


class ScorerTest(unittest.TestCase):
    def setUp(self):
        self.truth = score_events.read_table(os.path.join(FIXTURE, "truth.tsv"))

    def test_truth_against_itself_scores_one(self):
        for name, t, i, m in score_events.score(
                score_events.nodes_of(self.truth, FIXTURE),
                score_events.nodes_of(self.truth, FIXTURE)):
            self.assertEqual((t, i), (m, m), name)
            self.assertGreater(t, 0, name)

    def test_planted_mistakes_give_the_expected_figures(self):
        def change(clade, **cells):
            def plant(rows):
                for row in rows:
                    if row["clade"] == clade:
                        row.update(cells)
                        return
                raise AssertionError("no row " + clade)
            return plant

        cases = [
            ("a transfer moved to another recipient",
             change("6:x1_a1_F1..x6_b2_F2", recipient_clade="1:b1_A..b1_A"),
             {"inter-transfer": (1, 1, 1), "transfer-placed": (2, 2, 1),
              "transfer-apart": (1, 1, 1)}),
            ("a transfer moved to another donor",
             change("2:x3_a1_F1..x4_a3_F1", placement_clade="1:a2_B..a2_B"),
             {"intra-transfer": (1, 1, 1), "transfer-placed": (2, 2, 1),
              "transfer-at-leaf": (1, 1, 1)}),
            ("a missed domain duplication",
             change("4:x1_a1_F1..x4_a3_F1", event="co-divergence"),
             {"domain-duplication": (1, 0, 0)}),
            ("a transfer of the wrong kind",
             change("2:x3_a1_F1..x4_a3_F1", event="inter-transfer"),
             {"intra-transfer": (1, 0, 0), "inter-transfer": (1, 2, 1),
              "transfer-placed": (2, 2, 1), "transfer-at-leaf": (1, 1, 0)}),
            ("an extra gene loss",
             change("2:a1_A..a2_B", losses="1"),
             {"gene-losses": (3, 4, 3)}),
            ("a domain loss missed",
             change("4:x1_a1_F1..x4_a3_F1", losses="1"),
             {"domain-losses": (3, 1, 1)}),
            ("an extra gene duplication",
             change("2:a3_A..a4_C", event="gene-duplication"),
             {"gene-duplication": (1, 2, 1)}),
        ]
        untouched = figures(self.truth, FIXTURE, self.truth, FIXTURE)
        for what, plant, expected in cases:
            with self.subTest(what):
                inferred = [dict(r) for r in self.truth]
                plant(inferred)
                got = figures(self.truth, FIXTURE, inferred, FIXTURE)
                for name, value in got.items():
                    self.assertEqual(value, expected.get(name, untouched[name]),
                                     name)

    def test_printed_ratios(self):
        text = score_events.format_rows([("a", 4, 2, 1), ("b", 0, 0, 0)])
        self.assertEqual(text, "figure\ttrue\tinferred\tmatched\tprecision\t"
                               "recall\na\t4\t2\t1\t0.500\t0.250\n"
                               "b\t0\t0\t0\t-\t-\n")

    def test_bad_tables_name_the_file(self):
        with tempfile.TemporaryDirectory() as d:
            bad = os.path.join(d, "t.tsv")
            for text, words in (
                    ("", "no header"),
                    ("level\ttree\n", "no event column"),
                    ("level\ttree\tevent\tclade\nx\n", "row 2 has 1 cells"),
                    ("level\ttree\tevent\tclade\ngene\tnone.tree\tleaf\t1:a..a\n",
                     "none.tree")):
                with open(bad, "w") as f:
                    f.write(text)
                with self.assertRaises(SystemExit) as e:
                    score_events.nodes_of(score_events.read_table(bad), d)
                self.assertIn(words, str(e.exception))


@unittest.skipUnless(TRIREC, "needs the trirec binary")
class ScorerOnTrirecTest(unittest.TestCase):
    def test_trirec_table_by_keys_on_the_fixture(self):
        with tempfile.TemporaryDirectory() as d:
            folder = os.path.join(d, "data")
            shutil.copytree(FIXTURE, folder)
            done = run_trirec(folder)
            self.assertEqual(done.returncode, 0, done.stderr)
            rows = score_events.read_table(os.path.join(folder, "events.tsv"))
            truth = score_events.read_table(os.path.join(FIXTURE, "truth.tsv"))
            got = figures(truth, FIXTURE, rows, folder)
            # A table without the clade columns names the same nodes by keys.
            for row in rows:
                for column in ("clade", "placement_clade", "recipient_clade"):
                    row.pop(column, None)
            self.assertEqual(figures(truth, FIXTURE, rows, folder), got)
        # trirec cannot place the transfer from the gene leaf a1: it puts a
        # co-divergence at the root of F1 there, and counts the losses of
        # that path.
        self.assertEqual(got, {
            "gene-duplication": (1, 1, 1), "domain-duplication": (1, 1, 1),
            "intra-transfer": (1, 0, 0), "inter-transfer": (1, 1, 1),
            "transfer-placed": (2, 1, 1), "transfer-apart": (1, 1, 1),
            "transfer-at-leaf": (1, 0, 0), "gene-losses": (3, 3, 3),
            "domain-losses": (3, 3, 1)})


@unittest.skipUnless(TRIREC, "needs the trirec binary")
class AccuracyScriptTest(unittest.TestCase):
    def test_one_dataset_per_rate_gives_both_tables(self):
        import contextlib
        import io
        import accuracy
        with tempfile.TemporaryDirectory() as d:
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                accuracy.main(["--trirec", TRIREC, "--datasets", "1",
                               "--no-workflow", "--jobs", "2", "--out", d])
        text = out.getvalue()
        self.assertIn("### (a) True trees, default costs", text)
        self.assertIn("Best grid point per rate: low ", text)
        self.assertEqual(text.count("| gene-duplication |"), 2)


def check_truth(test, folder):
    """The truth is a reconciliation in trirec's model: every child lies
    where its parent's event sends it, and the losses are the report's
    formulas on the true placements."""
    rows = score_events.read_table(os.path.join(folder, "truth.tsv"))
    trees = score_events.Trees(folder)
    info = {}
    for row in rows:
        leaves = score_events.resolve_clade(trees, row["tree"], row["clade"], "")
        info[(row["tree"], leaves)] = row

    def place(row, prefix):
        return (row[prefix + "_tree"], score_events.resolve_clade(
            trees, row[prefix + "_tree"], row[prefix + "_clade"], ""))

    def depth(path, leaves):
        return sum(1 for other, _ in trees.get(path).nodes
                   if leaves < frozenset(other))

    def kids(path, leaves):
        t = trees.get(path)
        for k, (other, _) in enumerate(t.nodes):
            if frozenset(other) == leaves:
                return [frozenset(t.nodes[c][0]) for c in t.children[k]]
        raise AssertionError(leaves)

    test.assertGreater(len(rows), 0)
    for row in rows:
        path = row["tree"]
        leaves = score_events.resolve_clade(trees, path, row["clade"], "")
        where_tree, where = place(row, "placement")
        if row["event"] == "leaf":
            (name,) = leaves
            host = name.split("_")[1] if row["level"] == "gene" \
                else score_events.short(name.split("_", 1)[1])
            (placed,) = where
            test.assertEqual(score_events.short(placed)
                             if row["level"] == "domain" else placed, host)
            test.assertEqual(row["losses"], "0")
            continue
        a, b = [place(info[(path, c)], "placement") for c in kids(path, leaves)]
        ok = False
        if row["event"] in ("speciation", "co-divergence"):
            halves = kids(where_tree, where)
            ok = any(a[0] == b[0] == where_tree and a[1] <= x and b[1] <= y
                     for x, y in (halves, halves[::-1]))
            losses = depth(a[0], a[1]) + depth(b[0], b[1]) \
                - 2 * depth(where_tree, where) - 2
        elif row["event"] in ("gene-duplication", "duplication"):
            ok = a[0] == b[0] == where_tree and a[1] <= where and b[1] <= where
            losses = depth(a[0], a[1]) + depth(b[0], b[1]) \
                - 2 * depth(where_tree, where)
        else:
            to_tree, to = place(row, "recipient")
            test.assertTrue(to.isdisjoint(where) or to_tree != where_tree)
            test.assertEqual(row["event"] == "inter-transfer",
                             to_tree != where_tree)
            for donor_side, recipient_side in ((a, b), (b, a)):
                if donor_side[0] == where_tree and donor_side[1] <= where and \
                        recipient_side[0] == to_tree and recipient_side[1] <= to:
                    ok = True
                    losses = depth(*donor_side) - depth(where_tree, where) + \
                        depth(*recipient_side) - depth(to_tree, to)
        test.assertTrue(ok, row)
        test.assertEqual(int(row["losses"]), losses, row)


class SimulatorTest(unittest.TestCase):
    def test_same_seed_same_files_and_other_seed_other_trees(self):
        with tempfile.TemporaryDirectory() as d:
            a, b, c = (os.path.join(d, x) for x in "abc")
            simulate(a, "-seed", "7", "-sequences")
            simulate(b, "-seed", "7", "-sequences")
            simulate(c, "-seed", "8", "-sequences")
            compared = filecmp.dircmp(a, b)
            self.assertEqual(compared.diff_files, [])
            for sub in ("genes", "domains", "proteins"):
                match, mismatch, errors = filecmp.cmpfiles(
                    os.path.join(a, sub), os.path.join(b, sub),
                    os.listdir(os.path.join(a, sub)), shallow=False)
                self.assertEqual((mismatch, errors), ([], []))
            self.assertFalse(filecmp.cmp(os.path.join(a, "truth.tsv"),
                                         os.path.join(c, "truth.tsv"),
                                         shallow=False))

    def test_truth_is_a_reconciliation_at_every_rate(self):
        for seed in range(1, 7):
            for preset in ("low", "medium", "high"):
                with self.subTest(seed=seed, preset=preset), \
                        tempfile.TemporaryDirectory() as d:
                    simulate(d, "-seed", str(seed), "-preset", preset)
                    check_truth(self, d)

    def test_proteins_are_domains_between_linkers(self):
        with tempfile.TemporaryDirectory() as d:
            simulate(d, "-sequences", "-domainlength", "30",
                     "-linkerlength", "5")
            truth = score_events.read_table(os.path.join(d, "truth.tsv"))
            domains_on = {}
            for row in truth:
                if row["level"] == "domain" and row["event"] == "leaf":
                    gene = row["placement_clade"].split("..")[1]
                    domains_on[gene] = domains_on.get(gene, 0) + 1
            seen = 0
            for name in sorted(os.listdir(os.path.join(d, "proteins"))):
                with open(os.path.join(d, "proteins", name)) as f:
                    records = f.read().split(">")[1:]
                for record in records:
                    header, *lines = record.split("\n")
                    protein = "".join(lines)
                    self.assertTrue(set(protein) <= set(trirec_sim.AMINO))
                    count = domains_on.get(header, 0)
                    self.assertEqual(len(protein), 5 * (count + 1) + 30 * count,
                                     header)
                    seen += 1
            gene_leaves = sum(1 for row in truth if row["level"] == "gene"
                              and row["event"] == "leaf")
            self.assertEqual(seen, gene_leaves)

    def test_gamma_categories_average_one_and_rise(self):
        for alpha in (0.3, 1.0, 5.0):
            rates = trirec_sim.gamma_categories(alpha)
            self.assertAlmostEqual(sum(rates) / 4, 1.0, places=6)
            self.assertEqual(rates, sorted(rates))
        # The spread narrows as the shape grows.
        self.assertGreater(trirec_sim.gamma_categories(0.3)[3],
                           trirec_sim.gamma_categories(5.0)[3])

    @unittest.skipUnless(TRIREC, "needs the trirec binary")
    def test_trirec_runs_on_it_and_the_scorer_reads_both(self):
        with tempfile.TemporaryDirectory() as d:
            simulate(d, "-seed", "3")
            done = run_trirec(d)
            self.assertEqual(done.returncode, 0, done.stderr)
            got = figures(score_events.read_table(os.path.join(d, "truth.tsv")),
                          d, score_events.read_table(
                              os.path.join(d, "events.tsv")), d)
            for name, (t, i, m) in got.items():
                self.assertLessEqual(m, min(t, i), name)
            self.assertGreater(got["gene-duplication"][2], 0)


if __name__ == "__main__":
    unittest.main()
