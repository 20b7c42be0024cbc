#!/usr/bin/env python3
"""Tests of the preparation workflow (workflow/prepare.smk) and its steps.

    python3 tests/prepare_workflow_test.py [path of the trirec binary]

The end-to-end test needs hmmer, mafft, fasttree and snakemake (Debian
packages of those names) and the trirec binary; without them it is skipped,
saying which are missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(ROOT, "workflow"))
sys.dont_write_bytecode = True

import prepare_steps as ps  # noqa: E402
import score_events  # noqa: E402
import trirec_sim  # noqa: E402

if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
    TRIREC = os.path.abspath(sys.argv.pop(1))
else:
    TRIREC = os.environ.get("TRIREC_BINARY", "")

PROGRAMS = {"hmmsearch": "hmmer", "hmmbuild": "hmmer", "mafft": "mafft",
            "fasttree": "fasttree", "snakemake": "snakemake"}
MISSING = sorted({package for program, package in PROGRAMS.items()
                  if shutil.which(program) is None})


def score(truth_dir, events, events_dir):
    truth = score_events.nodes_of(
        score_events.read_table(os.path.join(truth_dir, "truth.tsv")), truth_dir)
    inferred = score_events.nodes_of(score_events.read_table(events), events_dir)
    return {r[0]: r[1:] for r in score_events.score(truth, inferred)}


class StepsTest(unittest.TestCase):
    def test_names_follow_the_rule_or_the_file_and_ids_are_named(self):
        with tempfile.TemporaryDirectory() as d:
            fasta = os.path.join(d, "F1.fasta")
            species = {"S1", "S2"}
            cases = [
                ("ok", ">g1_S1\nMK\n>g2_S2\nMK\n", None),
                ("prefix", ">g1_S1\nMK\n>g10_S2\nMK\n",
                 "label 'g1' is the start of 'g10'"),
                ("repeat", ">g1_S1\nMK\n>g1_S2\nMK\n", "label 'g1' repeats"),
                ("species", ">g1_S1\nMK\n>g2_S9\nMK\n",
                 "species 'S9' is no leaf"),
                ("separator", ">g1S1\nMK\n>g2_S2\nMK\n", "g1S1: no '_'"),
                ("label", ">g-1_S1\nMK\n>g2_S2\nMK\n", "letters, digits"),
                ("one", ">g1_S1\nMK\n", "1 protein; a gene tree needs two"),
                ("no name", ">\nMK\n", ":1: a '>' line without a name"),
            ]
            for what, text, message in cases:
                with self.subTest(what):
                    with open(fasta, "w") as f:
                        f.write(text)
                    if message is None:
                        self.assertEqual(
                            ps.leaf_names(fasta, "F1", "_", None, species),
                            [("g1_S1", "g1_S1"), ("g2_S2", "g2_S2")])
                        continue
                    with self.assertRaises(ps.StepError) as e:
                        ps.leaf_names(fasta, "F1", "_", None, species)
                    self.assertIn(fasta, str(e.exception))
                    self.assertIn(message, str(e.exception))
            with open(fasta, "w") as f:
                f.write(">P1 first\nMK\n>P2\nMK\n")
            self.assertEqual(
                ps.leaf_names(fasta, "F1", "_", {"P1": "S2", "P2": "S1"},
                              species),
                [("P1", "P1_S2"), ("P2", "P2_S1")])

    def test_instances_by_thresholds_overlaps_and_position(self):
        def hit(protein, model, evalue, env, hmm=(1, 10)):
            return {"protein": protein, "model": model, "model_length": 10,
                    "i_evalue": evalue, "hmm_from": hmm[0], "hmm_to": hmm[1],
                    "env_from": env[0], "env_to": env[1]}
        hits = [
            hit("p", "A", 1e-9, (50, 60)),
            hit("p", "A", 1e-9, (1, 10)),
            hit("p", "B", 1e-3, (5, 15)),         # overlaps a better A
            hit("p", "B", 1e-20, (70, 80), (1, 4)),  # covers too little
            hit("p", "B", 1.0, (90, 99)),          # E-value too high
            hit("q", "B", 1e-8, (5, 15)),
        ]
        kept = ps.select_instances(hits, 1e-5, 0.5)
        self.assertEqual([(h["protein"], h["model"], h["ordinal"],
                           h["env_from"]) for h in kept],
                         [("p", "A", 1, 1), ("p", "A", 2, 50),
                          ("q", "B", 1, 5)])

    def test_midpoint_root(self):
        tree = ps.parse_newick("((a:1,b:1)0.9:1,c:5,d:1);", "t")
        self.assertEqual(ps.write_newick(ps.midpoint_root(tree)),
                         "(c:3.5,((a:1,b:1):1,d:1):1.5);\n")

    def test_rooting_by_choice_is_the_rerooted_tree(self):
        # The layout trirec -reroot reconciles: the subtree below the edge,
        # then the rest hung from its parent, the parent's other child first.
        tree = "((a_A,b_B),c_C,(d_D,e_E));"
        for clade, rooted in (
                ("1:b_B..b_B", "(b_B,(a_A,(c_C,(d_D,e_E))));"),
                ("2:a_A..b_B", "((a_A,b_B),(c_C,(d_D,e_E)));"),
                # The edge between the read top's (A,B) and C: as read.
                ("2:d_D..e_E", "(((a_A,b_B),c_C),(d_D,e_E));"),
                ("1:e_E..e_E", "(e_E,(d_D,((a_A,b_B),c_C)));"),
                (None, "(((a_A,b_B),c_C),(d_D,e_E));")):
            with self.subTest(clade):
                got = ps.root_by_choice(ps.parse_newick(tree, "t"), clade)
                self.assertEqual(ps.write_newick(got, lengths=False),
                                 rooted + "\n")
        with self.assertRaises(ps.StepError):
            ps.root_by_choice(ps.parse_newick(tree, "t"), "9:x..y")

    def test_least_cost_rooting_keeps_its_own_root_on_ties(self):
        tree = "((a,b),(c,d));\n"
        # Costs by the leaf first in the text: the own root wins a tie.
        costs = {"((a,b),(c,d));\n": 1, "(a,(b,(c,d)));\n": 1,
                 "(b,(a,(c,d)));\n": 0, "(c,(d,(a,b)));\n": 0,
                 "(d,(c,(a,b)));\n": 2}
        self.assertEqual(ps.edge_clades(tree, "t"),
                         ["1:a..a", "1:b..b", "1:c..c", "1:d..d", "2:c..d"])
        self.assertEqual(ps.root_by_least_cost(tree, "t", costs.get),
                         "(b,(a,(c,d)));\n")
        self.assertEqual(ps.root_by_least_cost(tree, "t", lambda t: 5), tree)

    def test_choices_read_from_trirec_lines(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "choices.txt")
            with open(path, "w") as f:
                f.write("Parsing x\n"
                        "Rooted r/F1.tree on its own root (gene-species cost 0)\n"
                        "Rooted r/F2.tree on the edge above 2:a_A..b_B "
                        "(gene-species cost 3; its top had three children)\n")
            self.assertEqual(ps.read_choices(path),
                             {"r/F1.tree": None, "r/F2.tree": "2:a_A..b_B"})


@unittest.skipIf(MISSING, "needs the Debian packages " + ", ".join(MISSING))
@unittest.skipUnless(TRIREC, "needs the trirec binary")
class WorkflowTest(unittest.TestCase):
    def test_simulated_proteins_to_trirec_outputs(self):
        with tempfile.TemporaryDirectory() as d:
            sim = os.path.join(d, "sim")
            trirec_sim.main(["-o", sim, "-seed", "4", "-species", "6",
                             "-families", "3", "-group", "3", "-domains", "2",
                             "-sequences", "-hmmbuild"])
            work = os.path.join(d, "work")
            os.mkdir(work)
            done = subprocess.run(
                ["snakemake", "-s", os.path.join(ROOT, "workflow",
                                                 "prepare.smk"),
                 "--cores", "4", "--config", "proteins=" + sim + "/proteins",
                 "hmms=" + sim + "/models.hmm",
                 "species_tree=" + sim + "/species.tree", "trirec=" + TRIREC],
                cwd=work, capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            results = os.path.join(work, "results")
            families = ["F01", "F02", "F03"]
            models = ["D01", "D02"]
            expected = (
                ["names/%s.tsv", "genes/named/%s.fasta", "hmmsearch/%s.domtbl",
                 "genes/alignments/%s.aln", "genes/unrooted/%s.tree",
                 "trirec/genes/%s.tree"],
                ["domains/sequences/all/%s.fasta",
                 "domains/alignments/all/%s.aln",
                 "domains/unrooted/all/%s.tree",
                 "domains/midpoint/all/%s.tree", "trirec/domains/all/%s.tree"])
            for pattern in expected[0]:
                for f in families:
                    self.assertTrue(os.path.isfile(
                        os.path.join(results, pattern % f)), pattern % f)
            for pattern in expected[1]:
                for m in models:
                    self.assertTrue(os.path.isfile(
                        os.path.join(results, pattern % m)), pattern % m)
            for name in ("domains/instances.tsv", "domains/midpoint.txt",
                         "trirec/domains.txt",
                         "rooting/choices.txt", "trirec/report.txt",
                         "trirec/events.tsv", "trirec/page.html",
                         "trirec/rec.genes.recphyloxml",
                         "trirec/rec.domains.recphyloxml"):
                self.assertTrue(os.path.isfile(os.path.join(results, name)),
                                name)
            # The search found the true domains under their true names.
            true_leaves = set()
            for m in models:
                with open(os.path.join(sim, "domains", m + ".tree")) as f:
                    true_leaves |= {n.name for n in
                                    ps.parse_newick(f.read(), m).leaves()}
            found = {row["domain_leaf"] for row in ps.read_table(
                os.path.join(results, "domains", "instances.tsv"))}
            self.assertEqual(found, true_leaves)
            # The rooted gene tree files reconcile as trirec -reroot did.
            done = subprocess.run(
                [TRIREC, "-d", "results/domains/midpoint.txt", "-g",
                 "results/trirec/genes/", "-s", sim + "/species.tree", "-o",
                 "again.txt", "-maplog", "again.log", "-q"], cwd=work,
                capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(os.path.join(results, "rooting", "report.txt")) as f:
                rerooted = f.read().replace("results/genes/unrooted/", "G/")
            with open(os.path.join(work, "again.txt")) as f:
                rooted = f.read().replace("results/trirec/genes/", "G/")
            self.assertEqual(rooted.replace("again.txt", ""),
                             rerooted.replace("results/rooting/report.txt", ""))
            # Domain trees rooted by cost cost no more than at their midpoint.
            self.assertLessEqual(
                ps.domain_gene_cost(os.path.join(results, "trirec",
                                                 "report.txt")),
                ps.domain_gene_cost(os.path.join(work, "again.txt")))
            inferred = score(sim, os.path.join(results, "trirec",
                                               "events.tsv"), work)
            self.assertGreater(inferred["gene-duplication"][2] +
                               inferred["domain-duplication"][2], 0)

            # The same dataset from its true trees, as the accuracy table
            # measures it.
            done = subprocess.run(
                [TRIREC, "-d", "domains.txt", "-g", "genes/", "-s",
                 "species.tree", "-o", "report.txt", "-events", "events.tsv",
                 "-maplog", "maplog.txt", "-q"], cwd=sim, capture_output=True,
                text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(score(sim, os.path.join(sim, "events.tsv"), sim),
                             TRUE_TREE_FIGURES)


# From the true trees at the default costs: (true, inferred, matched).
TRUE_TREE_FIGURES = {
    "gene-duplication": (5, 5, 5), "domain-duplication": (8, 14, 8),
    "intra-transfer": (5, 5, 3), "inter-transfer": (4, 3, 3),
    "transfer-placed": (9, 8, 1), "transfer-apart": (4, 4, 2),
    "transfer-at-leaf": (5, 4, 4), "gene-losses": (6, 6, 6),
    "domain-losses": (2, 19, 2)}


if __name__ == "__main__":
    unittest.main()
