#!/usr/bin/env python3
"""score_events: precision and recall of trirec's events against a true
history, matching nodes by their leaf sets. Standard library only.

    python3 bench/score_events.py -truth sim/truth.tsv -events sim/events.tsv

-truth is a table in the event table's columns (as bench/trirec_sim.py
writes it); -events is trirec's -events table. The paths in each table's
tree columns are read relative to -truthdir and -eventsdir (by default the
folder of each table). Trees are matched by file stem (genes/F01.tree and
/data/F01.tree are one family), nodes by the set of leaf names below them,
so the trees trirec ran on may be inferred ones, as long as their leaves
keep the true names.

A row names its node by its clade column ("<leaves>:<first>..<last>", in
the order of the tree's file); a table without clade columns names it by
its key (post-order in the file, after the gene family's offset) and its
placements by their report names (G10_6_9: key 10; a leaf by its name).

Printed, one tab-separated line per figure:

  figure  true  inferred  matched  precision  recall

  gene-duplication      gene nodes that are duplications in both
  domain-duplication    domain nodes that are duplications in both
  intra-transfer        domain nodes that are transfers within a gene tree
  inter-transfer        ... and between gene trees
  transfer-placed       transfers of the right kind whose donor and
                        recipient are the true gene nodes as well
  transfer-apart        transfers whose true donor and recipient are both
                        internal gene nodes (matched by kind)
  transfer-at-leaf      transfers with a gene leaf as true donor or
                        recipient, where trirec cannot place one
  gene-losses           losses by count: the matched part of a node's
  domain-losses         losses is the smaller of its true and inferred
                        count, summed over the nodes both tables hold

precision = matched / inferred, recall = matched / true; "-" when the
denominator is 0. An inferred transfer is put in the apart or at-leaf
class of the true transfer it matches, and by its own donor and recipient
otherwise.
"""

import argparse
import os
import re
import sys

ESCAPES = {"\\": "\\", "t": "\t", "n": "\n", "r": "\r"}


def unescape(cell):
    return re.sub(r"\\(\\|t|n|r|x[0-9a-f]{2})",
                  lambda m: ESCAPES.get(m[1]) or chr(int(m[1][1:], 16)), cell)


def read_table(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = [line.rstrip("\n") for line in f]
    lines = [line for line in lines if line and not line.startswith("#")]
    if not lines:
        raise SystemExit("score_events: error: %s: no header line" % path)
    header = lines[0].split("\t")
    for need in ("level", "tree", "event"):
        if need not in header:
            raise SystemExit("score_events: error: %s: no %s column"
                             % (path, need))
    rows = []
    for number, line in enumerate(lines[1:], 2):
        cells = [unescape(c) for c in line.split("\t")]
        if len(cells) != len(header):
            raise SystemExit("score_events: error: %s: row %d has %d cells, "
                             "the header %d" % (path, number, len(cells),
                                                len(header)))
        rows.append(dict(zip(header, cells)))
    return rows


class Tree:
    """A Newick tree's nodes in post-order, each with its leaf names."""

    def __init__(self, text, path):
        text = re.sub(r"\[[^\]]*\]", "", text)
        self.nodes = []      # post-order: (leaf names in file order, name)
        self.children = []   # post-order: indices of each node's children
        stack = [[]]
        kids = [[]]
        i = 0
        n = len(text)

        def read_name(i):
            j = i
            while j < n and text[j] not in "(),:;":
                j += 1
            name = "".join(text[i:j].split())
            if j < n and text[j] == ":":
                while j < n and text[j] not in "(),;":
                    j += 1
            return name, j

        while i < n:
            c = text[i]
            if c == "(":
                stack.append([])
                kids.append([])
                i += 1
            elif c in ",;" or c.isspace():
                i += 1
            elif c == ")":
                children = stack.pop()
                if not stack:
                    raise SystemExit("score_events: error: %s: unbalanced "
                                     "parentheses" % path)
                _, i = read_name(i + 1)
                leaves = [leaf for child in children for leaf in child]
                self.children.append(kids.pop())
                kids[-1].append(len(self.nodes))
                self.nodes.append((leaves, ""))
                stack[-1].append(leaves)
            else:
                name, i = read_name(i)
                if name:
                    kids[-1].append(len(self.nodes))
                    self.children.append([])
                    self.nodes.append(([name], name))
                    stack[-1].append([name])
        if len(stack) != 1:
            raise SystemExit("score_events: error: %s: unbalanced "
                             "parentheses" % path)
        self.by_clade = {}
        self.by_label = {}
        for leaves, name in self.nodes:
            for first, last in ((leaves[0], leaves[-1]),
                                (short(leaves[0]), short(leaves[-1])),
                                (label(leaves[0]), label(leaves[-1]))):
                self.by_clade.setdefault(
                    "%d:%s..%s" % (len(leaves), first, last), frozenset(leaves))
            if name:
                for key in (name, short(name), label(name)):
                    self.by_label.setdefault(key, frozenset([name]))


def short(name):
    """A gene leaf's label: its name before the first '_' or '-'."""
    cut = re.search(r"[_-]", name)
    return name[:cut.start()] if cut else name


def label(name):
    """A domain leaf's label: its name before the last '_'."""
    return name.rsplit("_", 1)[0]


def stem(path):
    return os.path.splitext(os.path.basename(path))[0]


class Trees:
    def __init__(self, folder):
        self.folder = folder
        self.loaded = {}

    def get(self, path):
        if path not in self.loaded:
            full = path if os.path.isabs(path) else os.path.join(self.folder,
                                                                 path)
            try:
                with open(full, encoding="utf-8",
                          errors="surrogateescape") as f:
                    self.loaded[path] = Tree(f.read(), full)
            except OSError as e:
                raise SystemExit("score_events: error: %s: %s"
                                 % (full, e.strerror))
        return self.loaded[path]


def resolve_clade(trees, tree_path, clade, what):
    tree = trees.get(tree_path)
    leaves = tree.by_clade.get(clade)
    if leaves is None:
        raise SystemExit("score_events: error: %s: no node %s (%s)"
                         % (tree_path, clade, what))
    return leaves


def resolve_key(trees, tree_path, key, offset, what):
    tree = trees.get(tree_path)
    index = int(key) - offset
    if not 0 <= index < len(tree.nodes):
        raise SystemExit("score_events: error: %s: no node of key %s (%s)"
                         % (tree_path, key, what))
    return frozenset(tree.nodes[index][0])


def resolve_name(trees, tree_path, name, offset, what):
    """A placement by its report name: an internal node's key, or a leaf."""
    m = re.fullmatch(r"[DGS](\d+)_(\d+)_(\d+)", name)
    if m:
        return resolve_key(trees, tree_path, m[1], offset, what)
    leaves = trees.get(tree_path).by_label.get(name)
    if leaves is None:
        raise SystemExit("score_events: error: %s: no leaf %s (%s)"
                         % (tree_path, name, what))
    return leaves


def nodes_of(rows, folder):
    """(level, tree stem, leaf set) -> what the row says of that node."""
    trees = Trees(folder)
    by_clade = rows and "clade" in rows[0]
    offsets = {}
    if not by_clade:
        # A gene tree's keys start at its family offset: its first leaf.
        for row in rows:
            if row["level"] == "gene":
                k = int(row["key"])
                offsets[row["tree"]] = min(offsets.get(row["tree"], k), k)
    out = {}
    for row in rows:
        level, tree = row["level"], row["tree"]
        where = "%s node of %s" % (level, tree)
        if by_clade:
            leaves = resolve_clade(trees, tree, row["clade"], where)
        else:
            leaves = resolve_key(trees, tree, row["key"],
                                 offsets.get(tree, 0), where)

        def side(prefix):
            t = row.get(prefix + "_tree", "")
            if not t:
                return None
            if by_clade:
                return stem(t), resolve_clade(trees, t, row[prefix + "_clade"],
                                              where)
            name = row["placement" if prefix == "placement" else "recipient"]
            off = offsets.get(t, 0) if level == "domain" else 0
            return stem(t), resolve_name(trees, t, name, off, where)

        out[(level, stem(tree), leaves)] = {
            "event": row["event"],
            "placement": side("placement"),
            "recipient": side("recipient"),
            "losses": int(row.get("losses") or 0),
        }
    return out


KINDS = [
    ("gene-duplication", "gene", "gene-duplication"),
    ("domain-duplication", "domain", "duplication"),
    ("intra-transfer", "domain", "intra-transfer"),
    ("inter-transfer", "domain", "inter-transfer"),
]
TRANSFERS = ("intra-transfer", "inter-transfer")


def at_leaf(info):
    return any(s is not None and len(s[1]) == 1
               for s in (info["placement"], info["recipient"]))


def score(truth, inferred):
    """Rows of (figure, true, inferred, matched)."""
    rows = []
    for figure, level, event in KINDS:
        t = {k for k, v in truth.items() if k[0] == level and v["event"] == event}
        i = {k for k, v in inferred.items()
             if k[0] == level and v["event"] == event}
        rows.append((figure, len(t), len(i), len(t & i)))

    def is_transfer(info):
        return info["event"] in TRANSFERS

    true_t = {k for k, v in truth.items() if is_transfer(v)}
    inferred_t = {k for k, v in inferred.items() if is_transfer(v)}
    matched_t = {k for k in true_t & inferred_t
                 if truth[k]["event"] == inferred[k]["event"]}
    placed = {k for k in matched_t
              if truth[k]["placement"] == inferred[k]["placement"]
              and truth[k]["recipient"] == inferred[k]["recipient"]}
    rows.append(("transfer-placed", len(true_t), len(inferred_t), len(placed)))

    def leafy(k, info_from):
        return at_leaf(info_from[k])

    inferred_class = {k: leafy(k, truth) if k in matched_t else
                      leafy(k, inferred) for k in inferred_t}
    for figure, wanted in (("transfer-apart", False),
                           ("transfer-at-leaf", True)):
        t = {k for k in true_t if leafy(k, truth) == wanted}
        i = {k for k in inferred_t if inferred_class[k] == wanted}
        rows.append((figure, len(t), len(i), len(t & i & matched_t)))

    for figure, level in (("gene-losses", "gene"), ("domain-losses", "domain")):
        t = sum(v["losses"] for k, v in truth.items() if k[0] == level)
        i = sum(v["losses"] for k, v in inferred.items() if k[0] == level)
        m = sum(min(v["losses"], inferred[k]["losses"])
                for k, v in truth.items() if k[0] == level and k in inferred)
        rows.append((figure, t, i, m))
    return rows


def ratio(a, b):
    return "-" if b == 0 else "%.3f" % (a / b)


def format_rows(rows):
    lines = ["figure\ttrue\tinferred\tmatched\tprecision\trecall"]
    for figure, t, i, m in rows:
        lines.append("%s\t%d\t%d\t%d\t%s\t%s" % (figure, t, i, m, ratio(m, i),
                                                 ratio(m, t)))
    return "\n".join(lines) + "\n"


def main(argv):
    p = argparse.ArgumentParser(prog="score_events",
                                description="Precision and recall of "
                                            "trirec's events (see the top of "
                                            "this file).")
    p.add_argument("-truth", required=True)
    p.add_argument("-events", required=True)
    p.add_argument("-truthdir")
    p.add_argument("-eventsdir")
    args = p.parse_args(argv)
    truth = nodes_of(read_table(args.truth),
                     args.truthdir or os.path.dirname(args.truth) or ".")
    inferred = nodes_of(read_table(args.events),
                        args.eventsdir or os.path.dirname(args.events) or ".")
    sys.stdout.write(format_rows(score(truth, inferred)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
