#!/usr/bin/env python3
"""trirec_sim: a simulated dataset with its true history, for measuring how
often trirec's events are right.

    python3 bench/trirec_sim.py -seed 1 -o /tmp/sim
    cd /tmp/sim && trirec -d domains.txt -g genes/ -s species.tree -events events.tsv
    python3 bench/score_events.py -truth truth.tsv -events events.tsv

Writes, into the folder given with -o:

  species.tree        a Yule species tree, leaves S01, S02, ...
  genes/<F>.tree      one gene tree per family F01, F02, ..., grown inside the
                      species tree by duplication and loss; leaves
                      <F>g<NNN>_<species>, so F01g003_S05
  domains/<D>.tree    one domain tree per domain family D01, D02, ..., grown
                      inside the gene trees of its group of families by
                      co-divergence, duplication, transfer within and between
                      gene trees, and loss; leaves <D>x<NNN>_<gene>_<F>
  domains.txt         the domain list, for -d
  truth.tsv           the true history, one row per node (below)
  proteins/<F>.fasta  with -sequences: each gene leaf's protein (below)
  models/<D>.afa      with -sequences: each domain family's true alignment
  models.hmm          with -hmmbuild too: a profile per domain family, made
                      by hmmbuild (Debian package hmmer) from models/<D>.afa
  dataset.txt         the settings and the sizes

The gene and domain trees are the observed ones: lineages that left no leaf
are pruned, and their losses show as the report's formulas count them from
depths. Only gene families that some domain tree lives in are written, since
trirec reads only those.

The model. A gene lineage entering a species node may duplicate (each copy
again, at most three times on one branch), then at an internal species node
it speciates, each child lineage lost with the loss chance. A domain lineage
entering a gene node may, at most three times on one branch, duplicate,
transfer a copy to another gene lineage of the same species (within its
gene tree, to a node that is neither its ancestor nor its descendant, or
into another gene tree of its group), or be lost; then at an internal gene
node it co-diverges into both children. A transfer whose copy that stayed
left no leaf cannot be told from a lineage that moved, which trirec's model
has no event for: such a domain tree is drawn again.

truth.tsv holds the event table's columns that a truth has: level, tree,
clade, event, placement_clade, placement_tree, recipient_clade,
recipient_tree, losses. Trees are named by their paths inside the folder,
nodes by their clade: "<leaves>:<first>..<last>", the number of leaves below
the node and the first and last of them in the order of the tree's file,
which is unique in a rooted binary tree. Events are the event table's words:
speciation, gene-duplication, co-divergence, duplication, intra-transfer,
inter-transfer, leaf. A domain node's placement is a gene node, a gene
node's a species node; a transfer's placement is its donor.

Sequences (-sequences). Each domain family draws a root sequence of
-domainlength amino acids from the model's frequencies and evolves it along
its domain tree; each gene family's linkers (one before the first domain,
one between two domains, one after the last) evolve along the gene tree.
Substitutions follow a documented small model: exchangeabilities of one
for every pair of amino acids and the background frequencies of a common
empirical model (an F81-type model), with gamma rate variation over sites
(four equal-probability categories, shape -alpha), and every branch of
-branchlength expected substitutions per site. A gene leaf's protein is its
domains in a fixed order (domain family, then leaf number) between linkers.
Indels are left out, so that the truth stays exact and the alignments easy.

Every draw comes from Python's Mersenne Twister through random() alone,
seeded by text, so a seed gives the same files on every platform.
"""

import argparse
import math
import os
import random
import sys

PRESETS = {
    # domain duplication, transfer within, transfer between, domain loss:
    # chances per gene branch
    "low": (0.05, 0.02, 0.02, 0.02),
    "medium": (0.10, 0.05, 0.05, 0.05),
    "high": (0.20, 0.10, 0.10, 0.10),
}

MAX_EVENTS_PER_BRANCH = 3
MAX_TRIES = 1000


class Rng:
    """Draws from random() only, whose sequence Python keeps stable."""

    def __init__(self, seed, stream):
        self._r = random.Random("%s/%s" % (seed, stream))

    def unit(self):
        return self._r.random()

    def below(self, n):
        return min(int(self.unit() * n), n - 1)

    def chance(self, p):
        return self.unit() < p

    def pick(self, items):
        return items[self.below(len(items))]


class Node:
    __slots__ = ("left", "right", "parent", "name", "depth", "enter", "leave",
                 "event", "place", "recipient", "tree", "index")

    def __init__(self, event=None, place=None, left=None, right=None):
        self.left = left
        self.right = right
        self.parent = None
        self.name = None
        self.depth = 0
        self.enter = 0
        self.leave = 0
        self.event = event
        self.place = place
        self.recipient = None
        self.tree = None
        self.index = 0

    def is_leaf(self):
        return self.left is None


def finish(root, tree=None):
    """Sets parents, depths, stamps and the tree of every node; returns the
    nodes in post-order (left subtree, right subtree, node)."""
    order = []
    stack = [(root, False)]
    clock = 0
    root.parent = None
    root.depth = 0
    while stack:
        n, done = stack.pop()
        if done or n.is_leaf():
            if n.is_leaf():
                n.enter = clock
                clock += 1
            n.leave = clock
            order.append(n)
            continue
        n.enter = clock
        clock += 1
        stack.append((n, True))
        for child in (n.right, n.left):
            child.parent = n
            child.depth = n.depth + 1
            stack.append((child, False))
    for i, n in enumerate(order):
        n.tree = tree
        n.index = i
    return order


def comparable(a, b):
    """a and b lie on one root-to-leaf path (one tree)."""
    return (a.enter <= b.enter <= a.leave) or (b.enter <= a.enter <= b.leave)


def leaves_in_order(root):
    out = []
    stack = [root]
    while stack:
        n = stack.pop()
        if n.is_leaf():
            out.append(n)
        else:
            stack.append(n.right)
            stack.append(n.left)
    return out


def newick(root):
    parts = []
    stack = [root]
    while stack:
        n = stack.pop()
        if isinstance(n, str):
            parts.append(n)
        elif n.is_leaf():
            parts.append(n.name)
        else:
            stack.extend([")", n.right, ",", n.left, "("])
    return "".join(parts) + ";\n"


def clades(root):
    """The clade id of every node, by the order of the leaves in the file."""
    ids = {}
    first = {}
    last = {}
    count = {}
    for n in finish_order(root):
        if n.is_leaf():
            first[n] = last[n] = n.name
            count[n] = 1
        else:
            first[n] = first[n.left]
            last[n] = last[n.right]
            count[n] = count[n.left] + count[n.right]
        ids[n] = "%d:%s..%s" % (count[n], first[n], last[n])
    return ids


def finish_order(root):
    order = []
    stack = [(root, False)]
    while stack:
        n, done = stack.pop()
        if done or n.is_leaf():
            order.append(n)
        else:
            stack.extend([(n, True), (n.right, False), (n.left, False)])
    return order


# --- species ---------------------------------------------------------------

def yule_species_tree(count, rng):
    root = Node()
    tips = [root]
    while len(tips) < count:
        tip = tips.pop(rng.below(len(tips)))
        tip.left, tip.right = Node(), Node()
        tips.extend([tip.left, tip.right])
    finish(root)
    width = len(str(count))
    for i, leaf in enumerate(leaves_in_order(root)):
        leaf.name = "S%0*d" % (max(2, width), i + 1)
    return root


# --- genes -----------------------------------------------------------------

def evolve_gene(s, rng, dup, loss, events_left=MAX_EVENTS_PER_BRANCH):
    """The observed gene subtree of a lineage entering species node s, or
    None when it left no leaf."""
    if events_left > 0 and rng.chance(dup):
        a = evolve_gene(s, rng, dup, loss, events_left - 1)
        b = evolve_gene(s, rng, dup, loss, events_left - 1)
        return join("gene-duplication", s, a, b)
    if s.is_leaf():
        return Node("leaf", s)
    a = None if rng.chance(loss) else evolve_gene(s.left, rng, dup, loss)
    b = None if rng.chance(loss) else evolve_gene(s.right, rng, dup, loss)
    return join("speciation", s, a, b)


def join(event, place, a, b):
    if a is None:
        return b
    if b is None:
        return a
    return Node(event, place, a, b)


def gene_losses(n):
    if n.is_leaf():
        return 0
    below = n.left.place.depth + n.right.place.depth - 2 * n.place.depth
    return below - 2 if n.event == "speciation" else below


# --- domains ---------------------------------------------------------------

class Reject(Exception):
    pass


class DomainModel:
    def __init__(self, genes, rates, rng):
        self.dup, self.intra, self.inter, self.loss = rates
        self.rng = rng
        # gene nodes of the group by species node, in a fixed order
        self.by_species = {}
        for t in genes:
            for g in finish_order(t):
                self.by_species.setdefault(id(g.place), []).append(g)

    def recipient(self, g, between):
        """A gene node of g's species that may receive a copy from g: in
        another gene tree of the group, or in g's own and off its path."""
        if between:
            candidates = [h for h in self.by_species[id(g.place)]
                          if h.tree != g.tree]
        else:
            candidates = [h for h in self.by_species[id(g.place)]
                          if h.tree == g.tree and not comparable(g, h)]
        return self.rng.pick(candidates) if candidates else None

    def evolve(self, g, events_left=MAX_EVENTS_PER_BRANCH):
        """The observed domain subtree of a lineage entering gene node g."""
        if events_left > 0:
            u = self.rng.unit()
            if u < self.dup:
                a = self.evolve(g, events_left - 1)
                b = self.evolve(g, events_left - 1)
                return join("duplication", g, a, b)
            u -= self.dup
            for between, chance in ((False, self.intra), (True, self.inter)):
                if u < chance:
                    h = self.recipient(g, between)
                    if h is not None:
                        stays = self.evolve(g, events_left - 1)
                        moves = self.evolve(h, events_left - 1)
                        if stays is None and moves is not None:
                            raise Reject()
                        n = join("inter-transfer" if between else
                                 "intra-transfer", g, stays, moves)
                        if n is not None and n.left is stays and n.right is moves:
                            n.recipient = h
                        return n
                    break
                u -= chance
            else:
                if u < self.loss:
                    return None
        if g.is_leaf():
            return Node("leaf", g)
        return join("co-divergence", g, self.evolve(g.left),
                    self.evolve(g.right))


def domain_losses(n):
    if n.is_leaf():
        return 0
    dl, dr, dm = n.left.place.depth, n.right.place.depth, n.place.depth
    if n.event == "co-divergence":
        return dl + dr - 2 * dm - 2
    if n.event == "duplication":
        return dl + dr - 2 * dm
    return dl + dr - dm - n.recipient.depth


# --- sequences -------------------------------------------------------------

AMINO = "ARNDCQEGHILKMFPSTWYV"
# Background amino-acid frequencies of a common empirical model (rounded;
# they are normalised below).
FREQ = [0.079, 0.051, 0.042, 0.053, 0.013, 0.041, 0.072, 0.057, 0.022, 0.062,
        0.099, 0.065, 0.023, 0.042, 0.044, 0.061, 0.053, 0.012, 0.034, 0.069]
TOTAL = sum(FREQ)
FREQ = [f / TOTAL for f in FREQ]
CUMULATIVE = []
_acc = 0.0
for _f in FREQ:
    _acc += _f
    CUMULATIVE.append(_acc)


def draw_amino(rng):
    u = rng.unit()
    for i, c in enumerate(CUMULATIVE):
        if u < c:
            return AMINO[i]
    return AMINO[-1]


def gamma_categories(alpha):
    """Mean rates of four equal-probability gamma categories, by a fine
    midpoint sum of the gamma density (no special functions needed)."""
    steps = 20000
    top = max(20.0, 20.0 / alpha)
    width = top / steps
    xs = [(i + 0.5) * width for i in range(steps)]
    log_norm = alpha * math.log(alpha) - math.lgamma(alpha)
    dens = [math.exp(log_norm + (alpha - 1) * math.log(x) - alpha * x) * width
            for x in xs]
    total = sum(dens)
    cats, mass, weighted, k = [0.0] * 4, 0.0, 0.0, 0
    for x, d in zip(xs, dens):
        d /= total
        mass += d
        weighted += d * x
        if mass >= (k + 1) / 4.0 and k < 3:
            cats[k] = weighted
            weighted = 0.0
            k += 1
    cats[3] = weighted
    cats = [c * 4.0 for c in cats]  # category means (mass 1/4 each)
    mean = sum(cats) / 4.0
    return [c / mean for c in cats]


def evolve_sequence(parent_seq, site_rates, branch, rng):
    """F81-type substitution along one branch: at each site, with chance
    1 - exp(-r * branch / (1 - sum f^2)) the site is redrawn from the
    frequencies (a redraw may give the same amino acid)."""
    beta = 1.0 / (1.0 - sum(f * f for f in FREQ))
    out = []
    for aa, r in zip(parent_seq, site_rates):
        if rng.chance(1.0 - math.exp(-beta * r * branch)):
            out.append(draw_amino(rng))
        else:
            out.append(aa)
    return "".join(out)


def evolve_along(root, length, rates_by_cat, branch, rng):
    """A sequence for every node of a tree, from a random root sequence."""
    cats = [rng.below(4) for _ in range(length)]
    site_rates = [rates_by_cat[c] for c in cats]
    seqs = {id(root): "".join(draw_amino(rng) for _ in range(length))}
    stack = [root]
    while stack:
        n = stack.pop()
        if n.is_leaf():
            continue
        for child in (n.left, n.right):
            seqs[id(child)] = evolve_sequence(seqs[id(n)], site_rates, branch,
                                              rng)
            stack.append(child)
    return seqs


# --- the dataset -----------------------------------------------------------

def simulate(args):
    rates = PRESETS[args.preset]
    rates = tuple(v if v is not None else p for v, p in
                  zip((args.domdup, args.intra, args.inter, args.domloss),
                      rates))
    species = yule_species_tree(args.species, Rng(args.seed, "species"))
    species_order = finish(species)
    width = max(2, len(str(args.families)))

    genes = []
    for f in range(args.families):
        rng = Rng(args.seed, "gene/%d" % f)
        for _ in range(MAX_TRIES):
            root = evolve_gene(species, rng, args.genedup, args.geneloss)
            if root is not None and len(leaves_in_order(root)) >= 3:
                break
        else:
            sys.exit("trirec_sim: error: family %d: no gene tree of 3 leaves "
                     "or more in %d draws; lower -geneloss" % (f + 1, MAX_TRIES))
        family = "F%0*d" % (width, f + 1)
        finish(root, family)
        for i, leaf in enumerate(leaves_in_order(root)):
            leaf.name = "%sg%03d_%s" % (family, i + 1, leaf.place.name)
        genes.append((family, root))

    groups = [genes[i:i + args.group] for i in range(0, len(genes), args.group)]
    domains = []
    dwidth = max(2, len(str(len(groups) * args.domains)))
    for q, group in enumerate(groups):
        roots = [root for _, root in group]
        for k in range(args.domains):
            d = len(domains)
            name = "D%0*d" % (dwidth, d + 1)
            rng = Rng(args.seed, "domain/%d" % d)
            model = DomainModel(roots, rates, rng)
            start = roots[k % len(roots)]
            for _ in range(MAX_TRIES):
                try:
                    root = model.evolve(start)
                except Reject:
                    continue
                if root is not None and not root.is_leaf():
                    break
            else:
                sys.exit("trirec_sim: error: domain family %s: no domain tree "
                         "of 2 leaves or more in %d draws; lower -domloss"
                         % (name, MAX_TRIES))
            finish(root, name)
            # The k-th copy of this domain on a gene leaf is <D>x<k>: the
            # same name a search of the protein gives it, by position.
            copies = {}
            for leaf in leaves_in_order(root):
                gene_label = leaf.place.name.split("_")[0]
                k = copies[id(leaf.place)] = copies.get(id(leaf.place), 0) + 1
                leaf.name = "%sx%d_%s_%s" % (name, k, gene_label,
                                             leaf.place.tree)
            domains.append((name, root))

    named = sorted({leaf.place.tree for _, root in domains
                    for leaf in leaves_in_order(root)})
    return species, [(f, r) for f, r in genes if f in named], domains, rates


def write_dataset(args, species, genes, domains, rates):
    out = args.o
    os.makedirs(os.path.join(out, "genes"), exist_ok=True)
    os.makedirs(os.path.join(out, "domains"), exist_ok=True)

    def write(path, text):
        with open(os.path.join(out, path), "w", newline="\n") as f:
            f.write(text)

    write("species.tree", newick(species))
    for family, root in genes:
        write("genes/%s.tree" % family, newick(root))
    for name, root in domains:
        write("domains/%s.tree" % name, newick(root))
    write("domains.txt", "".join("domains/%s.tree\n" % n for n, _ in domains))

    species_ids = clades(species)
    gene_ids = {}
    for family, root in genes:
        gene_ids.update({id(n): c for n, c in clades(root).items()})
    rows = ["level\ttree\tclade\tevent\tplacement_clade\tplacement_tree\t"
            "recipient_clade\trecipient_tree\tlosses"]
    for name, root in domains:
        ids = clades(root)
        for n in finish_order(root):
            recipient = n.recipient
            rows.append("\t".join([
                "domain", "domains/%s.tree" % name, ids[n], n.event,
                gene_ids[id(n.place)], "genes/%s.tree" % n.place.tree,
                gene_ids[id(recipient)] if recipient is not None else "",
                "genes/%s.tree" % recipient.tree if recipient is not None
                else "", str(domain_losses(n))]))
    for family, root in genes:
        ids = clades(root)
        for n in finish_order(root):
            rows.append("\t".join([
                "gene", "genes/%s.tree" % family, ids[n], n.event,
                species_ids[n.place], "species.tree", "", "",
                str(gene_losses(n))]))
    write("truth.tsv", "\n".join(rows) + "\n")

    if args.sequences:
        os.makedirs(os.path.join(out, "proteins"), exist_ok=True)
        rates_by_cat = gamma_categories(args.alpha)
        os.makedirs(os.path.join(out, "models"), exist_ok=True)
        parts = {}  # gene leaf -> [(domain, leaf number, sequence)]
        for d, (name, root) in enumerate(domains):
            rng = Rng(args.seed, "sequence/domain/%d" % d)
            seqs = evolve_along(root, args.domainlength, rates_by_cat,
                                args.branchlength, rng)
            aligned = []
            for i, leaf in enumerate(leaves_in_order(root)):
                parts.setdefault(id(leaf.place), []).append(
                    (name, i, seqs[id(leaf)]))
                aligned.append(">%s\n%s\n" % (leaf.name, seqs[id(leaf)]))
            # Without indels the true alignment is the sequences as they are.
            write("models/%s.afa" % name, "".join(aligned))
        for f, (family, root) in enumerate(genes):
            rng = Rng(args.seed, "sequence/gene/%d" % f)
            leaves = leaves_in_order(root)
            slots = 1 + max(len(parts.get(id(leaf), [])) for leaf in leaves)
            linkers = [evolve_along(root, args.linkerlength, rates_by_cat,
                                    args.branchlength, rng)
                       for _ in range(slots)]
            lines = []
            for leaf in leaves:
                domains_here = sorted(parts.get(id(leaf), []))
                protein = linkers[0][id(leaf)]
                for j, (_, _, seq) in enumerate(domains_here):
                    protein += seq + linkers[j + 1][id(leaf)]
                lines.append(">%s\n" % leaf.name)
                lines.extend(protein[i:i + 60] + "\n"
                             for i in range(0, len(protein), 60))
            write("proteins/%s.fasta" % family, "".join(lines))
        if args.hmmbuild:
            build_models(out, [name for name, _ in domains])

    counts = {}
    for line in rows[1:]:
        cells = line.split("\t")
        counts[(cells[0], cells[3])] = counts.get((cells[0], cells[3]), 0) + 1
    summary = [
        "trirec_sim -seed %s -preset %s" % (args.seed, args.preset),
        "species %d, gene families %d (of %d drawn), domain trees %d"
        % (args.species, len(genes), args.families, len(domains)),
        "gene duplication %g, gene loss %g per species branch"
        % (args.genedup, args.geneloss),
        "domain duplication %g, transfer within %g, between %g, loss %g "
        "per gene branch" % rates,
    ]
    summary += ["%s %s: %d" % (level, event, n)
                for (level, event), n in sorted(counts.items())]
    write("dataset.txt", "\n".join(summary) + "\n")


def build_models(out, names):
    """models.hmm: one profile per domain family, built by hmmbuild (Debian
    package hmmer) from its true alignment."""
    import subprocess
    import tempfile
    profiles = []
    with tempfile.TemporaryDirectory() as scratch:
        for name in names:
            hmm = os.path.join(scratch, name + ".hmm")
            subprocess.run(["hmmbuild", "-n", name, "--amino", "--informat",
                            "afa", "-o", os.devnull, "--seed", "1", hmm,
                            os.path.join(out, "models", name + ".afa")],
                           check=True)
            with open(hmm) as f:
                profiles.append(f.read())
    with open(os.path.join(out, "models.hmm"), "w") as f:
        f.write("".join(profiles))


def main(argv):
    p = argparse.ArgumentParser(
        prog="trirec_sim", prefix_chars="-",
        description="Simulated trees with their true history (see the top "
                    "of this file).")
    p.add_argument("-o", required=True, help="folder to write")
    p.add_argument("-seed", default="1")
    p.add_argument("-species", type=int, default=8)
    p.add_argument("-families", type=int, default=4)
    p.add_argument("-group", type=int, default=2,
                   help="gene families that share domain families")
    p.add_argument("-domains", type=int, default=2,
                   help="domain families per group")
    p.add_argument("-genedup", type=float, default=0.1)
    p.add_argument("-geneloss", type=float, default=0.1)
    p.add_argument("-preset", choices=sorted(PRESETS), default="medium",
                   help="domain-event chances per gene branch")
    p.add_argument("-domdup", type=float)
    p.add_argument("-intra", type=float)
    p.add_argument("-inter", type=float)
    p.add_argument("-domloss", type=float)
    p.add_argument("-sequences", action="store_true")
    p.add_argument("-hmmbuild", action="store_true",
                   help="with -sequences, also models.hmm (needs hmmbuild)")
    p.add_argument("-domainlength", type=int, default=60)
    p.add_argument("-linkerlength", type=int, default=15)
    p.add_argument("-branchlength", type=float, default=0.1)
    p.add_argument("-alpha", type=float, default=1.0)
    args = p.parse_args(argv)
    for name in ("species", "families", "group", "domains"):
        if getattr(args, name) < (3 if name == "species" else 1):
            p.error("-%s is too small" % name)
    for name in ("genedup", "geneloss", "domdup", "intra", "inter", "domloss"):
        v = getattr(args, name)
        if v is not None and not 0.0 <= v < 1.0:
            p.error("-%s must lie in [0, 1)" % name)
    if args.genedup >= 0.5:
        p.error("-genedup must stay below 0.5, or the trees grow without end")
    sys.setrecursionlimit(100000)
    write_dataset(args, *simulate(args))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
