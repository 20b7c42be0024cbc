"""The steps of the preparation workflow (prepare.smk) that are not outside
programs: naming leaves by trirec's rules, reading hmmsearch's domain
tables, cutting domain sequences, rooting trees. Standard library only.

Leaf names. A protein's id gives its gene leaf: with a separator (default
"_") the label is the text before the first separator and the species the
text after it; with a mapping file (two tab-separated columns: protein id,
species) the label is the whole id. The gene leaf is then
"<label>_<species>". A label is letters, digits and "." (no "_" or "-",
where trirec splits names), and within a family no label may be the start
of another (a domain leaf finds its gene by the start of the gene's label,
so F1g1 would find F1g10 too). The k-th instance of a domain model on a
protein, by position, is the domain leaf "<model>x<k>_<label>_<family>".
"""

import os
import re

LABEL = re.compile(r"[A-Za-z0-9.]+")


class StepError(Exception):
    """A fault in the user's files: the message names the file."""


# --- FASTA ---------------------------------------------------------------

def read_fasta(path):
    records = []
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if line.startswith(">"):
                name = line[1:].split()[0] if line[1:].split() else ""
                if not name:
                    raise StepError("%s:%d: a '>' line without a name"
                                    % (path, number))
                records.append([name, []])
            elif line.strip():
                if not records:
                    raise StepError("%s:%d: sequence before the first '>' line"
                                    % (path, number))
                records[-1][1].append("".join(line.split()))
    return [(name, "".join(parts)) for name, parts in records]


def write_fasta(path, records):
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        for name, seq in records:
            f.write(">%s\n" % name)
            for i in range(0, len(seq), 60):
                f.write(seq[i:i + 60] + "\n")


# --- names ---------------------------------------------------------------

def read_species_map(path):
    mapping = {}
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if not line.strip() or line.startswith("#"):
                continue
            cells = line.split("\t")
            if len(cells) != 2 or not cells[0] or not cells[1]:
                raise StepError("%s:%d: expected two tab-separated columns, "
                                "protein id and species" % (path, number))
            mapping[cells[0]] = cells[1]
    return mapping


def species_leaves(species_tree_path):
    with open(species_tree_path, encoding="utf-8",
              errors="surrogateescape") as f:
        tree = parse_newick(f.read(), species_tree_path)
    return {n.name for n in tree.leaves()}


def leaf_names(fasta_path, family, separator, species_map, known_species):
    """[(protein id, gene leaf name)] in file order, or StepError saying
    which ids break the rules."""
    proteins = read_fasta(fasta_path)
    if len(proteins) < 2:
        raise StepError("%s: %d protein; a gene tree needs two or more"
                        % (fasta_path, len(proteins)))
    problems = []
    rows = []
    for pid, _ in proteins:
        if species_map is not None:
            label, species = pid, species_map.get(pid)
            if species is None:
                problems.append("%s: not in the species mapping file" % pid)
                continue
        else:
            if separator not in pid:
                problems.append("%s: no '%s' between label and species"
                                % (pid, separator))
                continue
            label, species = pid.split(separator, 1)
        if not LABEL.fullmatch(label):
            problems.append("%s: the label '%s' must be letters, digits and "
                            "'.' only" % (pid, label))
            continue
        if species not in known_species:
            problems.append("%s: species '%s' is no leaf of the species tree"
                            % (pid, species))
            continue
        if re.search(r"[\s(),:;\[\]']", species):
            problems.append("%s: species '%s' holds a character Newick "
                            "reserves" % (pid, species))
            continue
        rows.append((pid, label, label + "_" + species))
    labels = sorted(label for _, label, _ in rows)
    for a, b in zip(labels, labels[1:]):
        if b.startswith(a):
            problems.append("label '%s' %s '%s': a domain leaf could not "
                            "tell them apart" % (a, "repeats" if a == b else
                                                 "is the start of", b))
    if problems:
        raise StepError("%s (family %s): %d protein name%s break%s the "
                        "naming rule:\n  %s" % (
                            fasta_path, family, len(problems),
                            "s" if len(problems) > 1 else "",
                            "" if len(problems) > 1 else "s",
                            "\n  ".join(problems)))
    return [(pid, leaf) for pid, _, leaf in rows]


def write_names(path, rows):
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("protein\tleaf\n")
        for pid, leaf in rows:
            f.write("%s\t%s\n" % (pid, leaf))


def read_names(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().splitlines()[1:]
    return dict(line.split("\t") for line in lines if line)


def model_stem(model):
    """A domain model's name as a file stem and a leaf-name start."""
    stem = re.sub(r"[^A-Za-z0-9.+-]", ".", model)
    return stem if stem[:1].isalnum() else "m" + stem


# --- domain instances ----------------------------------------------------

def read_domtbl(path):
    """hmmsearch --domtblout rows as dicts."""
    hits = []
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for number, line in enumerate(f, 1):
            if line.startswith("#") or not line.strip():
                continue
            cells = line.split()
            if len(cells) < 22:
                raise StepError("%s:%d: not a --domtblout row" % (path, number))
            try:
                hits.append({
                    "protein": cells[0], "model": cells[3],
                    "model_length": int(cells[5]),
                    "i_evalue": float(cells[12]),
                    "hmm_from": int(cells[15]), "hmm_to": int(cells[16]),
                    "env_from": int(cells[19]), "env_to": int(cells[20]),
                })
            except ValueError:
                raise StepError("%s:%d: not a --domtblout row" % (path, number))
    return hits


def select_instances(hits, max_evalue, min_coverage):
    """The hits that pass both thresholds; where two models' hits overlap
    on a protein, the one of smaller i-Evalue (then the earlier model
    name) is kept. Each kept hit gets its ordinal k among its model's
    kept hits on that protein, by position."""
    passing = [h for h in hits
               if h["i_evalue"] <= max_evalue and
               (h["hmm_to"] - h["hmm_from"] + 1) / h["model_length"]
               >= min_coverage]
    passing.sort(key=lambda h: (h["i_evalue"], h["model"], h["env_from"]))
    kept = []
    for h in passing:
        if all(k["protein"] != h["protein"] or k["env_to"] < h["env_from"] or
               h["env_to"] < k["env_from"] for k in kept):
            kept.append(h)
    kept.sort(key=lambda h: (h["protein"], h["model"], h["env_from"]))
    count = {}
    for h in kept:
        key = (h["protein"], h["model"])
        count[key] = count.get(key, 0) + 1
        h["ordinal"] = count[key]
    return kept


INSTANCE_COLUMNS = ["family", "protein", "leaf", "model", "ordinal",
                    "env_from", "env_to", "i_evalue", "coverage", "domain_leaf"]


def instance_rows(family, kept, names):
    rows = []
    for h in kept:
        leaf = names[h["protein"]]
        label = leaf.split("_", 1)[0]
        rows.append({
            "family": family, "protein": h["protein"], "leaf": leaf,
            "model": h["model"], "ordinal": str(h["ordinal"]),
            "env_from": str(h["env_from"]), "env_to": str(h["env_to"]),
            "i_evalue": "%.3g" % h["i_evalue"],
            "coverage": "%.3f" % ((h["hmm_to"] - h["hmm_from"] + 1) /
                                  h["model_length"]),
            "domain_leaf": "%sx%d_%s_%s" % (model_stem(h["model"]),
                                            h["ordinal"], label, family),
        })
    return rows


def write_table(path, columns, rows):
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\t".join(columns) + "\n")
        for row in rows:
            f.write("\t".join(row[c] for c in columns) + "\n")


def read_table(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().splitlines()
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:] if line]


# --- Newick --------------------------------------------------------------

class Node:
    def __init__(self, name="", length=None):
        self.name = name
        self.length = length
        self.children = []

    def leaves(self):
        out, stack = [], [self]
        while stack:
            n = stack.pop()
            if n.children:
                stack.extend(reversed(n.children))
            else:
                out.append(n)
        return out


def parse_newick(text, path):
    text = re.sub(r"\[[^\]]*\]", "", text).strip()
    stack = [Node()]
    i, n = 0, len(text)
    current = None

    def read_word(i):
        j = i
        while j < n and text[j] not in "(),:;":
            j += 1
        return "".join(text[i:j].split()), j

    def read_length(i, node):
        if i < n and text[i] == ":":
            word, i = read_word(i + 1)
            try:
                node.length = float(word)
            except ValueError:
                raise StepError("%s: branch length '%s'" % (path, word))
        return i

    while i < n:
        c = text[i]
        if c == "(":
            node = Node()
            stack[-1].children.append(node)
            stack.append(node)
            i += 1
        elif c == ",":
            i += 1
        elif c == ")":
            if len(stack) < 2:
                raise StepError("%s: unbalanced parentheses" % path)
            current = stack.pop()
            _, i = read_word(i + 1)  # an internal name or support: dropped
            i = read_length(i, current)
        elif c == ";":
            break
        elif c.isspace():
            i += 1
        else:
            word, i = read_word(i)
            leaf = Node(word)
            i = read_length(i, leaf)
            stack[-1].children.append(leaf)
    if len(stack) != 1 or len(stack[0].children) != 1:
        raise StepError("%s: not one tree in Newick form" % path)
    return stack[0].children[0]


def write_newick(root, lengths=True):
    parts = []
    stack = [root]
    while stack:
        n = stack.pop()
        if isinstance(n, str):
            parts.append(n)
            continue
        tail = ":%.6g" % n.length if lengths and n.length is not None and \
            n is not root else ""
        if not n.children:
            parts.append(n.name + tail)
            continue
        stack.append(")" + tail)
        for k, child in enumerate(reversed(n.children)):
            stack.append(child)
            if k < len(n.children) - 1:
                stack.append(",")
        stack.append("(")
    return "".join(parts) + ";\n"


def resolve(node, keep_top=False):
    """Every node of more than two children made binary by joining its
    first two (a branch of length 0 above them); with keep_top, a top of
    three children is left as it is."""
    stack = [(node, True)]
    while stack:
        n, top = stack.pop()
        limit = 3 if (top and keep_top) else 2
        while len(n.children) > limit:
            joined = Node(length=0.0)
            joined.children = n.children[:2]
            n.children = [joined] + n.children[2:]
        stack.extend((c, False) for c in n.children)
    return node


def midpoint_root(root):
    """The tree rooted at the middle of its longest leaf-to-leaf path (a
    missing length counts 1; ties go to the leaf first in the file)."""
    # Undirected graph over the nodes, a rooted top of two children
    # merged into one edge.
    nodes, edges = [], {}

    def length(n):
        return 1.0 if n.length is None else n.length

    stack = [(root, None)]
    while stack:
        n, parent = stack.pop()
        nodes.append(n)
        edges.setdefault(id(n), [])
        if parent is not None:
            edges[id(n)].append((parent, length(n)))
            edges[id(parent)].append((n, length(n)))
        stack.extend((c, n) for c in reversed(n.children))
    if len(root.children) == 2:
        a, b = root.children
        edges[id(a)] = [(x, d) for x, d in edges[id(a)] if x is not root]
        edges[id(b)] = [(x, d) for x, d in edges[id(b)] if x is not root]
        edges[id(a)].append((b, length(a) + length(b)))
        edges[id(b)].append((a, length(a) + length(b)))
        del edges[id(root)]
        nodes.remove(root)
    leaves = [n for n in root.leaves()]
    if len(leaves) < 2:
        return root

    def farthest(start):
        dist, prev, order = {id(start): 0.0}, {id(start): None}, [start]
        for n in order:
            for m, d in edges[id(n)]:
                if id(m) not in dist:
                    dist[id(m)] = dist[id(n)] + d
                    prev[id(m)] = n
                    order.append(m)
        best = max(dist[id(leaf)] for leaf in leaves)
        far = next(leaf for leaf in leaves
                   if dist[id(leaf)] >= best - 1e-12 * max(1.0, best))
        return far, dist, prev

    a, _, _ = farthest(leaves[0])
    b, dist, prev = farthest(a)
    path = [b]
    while prev[id(path[-1])] is not None:
        path.append(prev[id(path[-1])])
    path.reverse()  # a ... b
    half = dist[id(b)] / 2.0
    for u, v in zip(path, path[1:]):
        if dist[id(v)] >= half:
            break
    # Split the edge u - v at distance half from a.
    d_uv = dist[id(v)] - dist[id(u)]

    def hang(n, parent, d):
        """n with its neighbours but parent as children, n at length d."""
        out = Node(n.name if not [m for m, _ in edges[id(n)]
                                  if m is not parent] else "", d)
        stack = [(n, parent, out)]
        while stack:
            x, px, ox = stack.pop()
            for m, dm in edges[id(x)]:
                if m is px:
                    continue
                om = Node(m.name if len(edges[id(m)]) == 1 else "", dm)
                ox.children.append(om)
                stack.append((m, x, om))
        return out

    new_root = Node()
    new_root.children = [hang(u, v, half - dist[id(u)]),
                         hang(v, u, d_uv - (half - dist[id(u)]))]
    return resolve(new_root)


# --- rooting gene trees by trirec's choice ---------------------------------

CHOICE = re.compile(r"^Rooted (.*?) (on the edge above (\S+) \(|on its own "
                    r"root|as given)")


def read_choices(path):
    """trirec -reroot's lines: {gene tree path: clade or None (as read)}."""
    choices = {}
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            m = CHOICE.match(line)
            if m:
                choices[m[1]] = m[3]
    return choices


def clade_of(node, order):
    first, last = node.leaves()[0].name, node.leaves()[-1].name
    return "%d:%s..%s" % (len(node.leaves()), first, last)


def root_by_choice(unrooted, clade):
    """The tree rooted where trirec -reroot chose: as trirec reads it (a top
    of three children A, B, C as ((A,B),C)), then re-hung on the edge above
    the node of that clade, its subtree first and the rest hung from its
    parent after it: the tree trirec -reroot reconciled."""
    if len(unrooted.children) == 3:
        a, b, c = unrooted.children
        joined = Node(length=0.0)
        joined.children = [a, b]
        unrooted.children = [joined, c]
    root = unrooted
    if clade is None:
        return root
    parent_of = {}
    target = None
    stack = [root]
    while stack:
        n = stack.pop()
        if n is not root and clade_of(n, None) == clade:
            target = n
        for child in n.children:
            parent_of[id(child)] = n
            stack.append(child)
    if target is None:
        raise StepError("no node %s to root on" % clade)
    if parent_of[id(target)] is root:
        return root

    def sibling(n):
        p = parent_of[id(n)]
        return p.children[1] if p.children[0] is n else p.children[0]

    # Above target, each node on the way to the top keeps its other child
    # first and takes the rest of the way as its second.
    chain = [target]
    while parent_of[id(chain[-1])] is not root:
        chain.append(parent_of[id(chain[-1])])
    rest = sibling(chain[-1])
    for n in reversed(chain[:-1]):
        joined = Node()
        joined.children = [sibling(n), rest]
        rest = joined

    new_root = Node()
    new_root.children = [target, rest]
    return new_root


# --- rooting domain trees by least domain-gene cost ----------------------

def edge_clades(text, path):
    """The clades of a rooted binary tree's edges, each edge once, in
    post-order (the root edge goes by the root's second child)."""
    root = parse_newick(text, path)
    order, stack = [], [(root, False)]
    while stack:
        n, done = stack.pop()
        if done or not n.children:
            order.append(n)
        else:
            stack.append((n, True))
            stack.extend((c, False) for c in reversed(n.children))
    return [clade_of(n, None) for n in order
            if n is not root and n is not root.children[0]]


DOMAIN_GENE_COST = re.compile(r"^Domain-Gene reconciliation cost: (-?\d+)",
                              re.MULTILINE)


def domain_gene_cost(report_path):
    with open(report_path, encoding="utf-8", errors="surrogateescape") as f:
        found = DOMAIN_GENE_COST.findall(f.read())
    if not found:
        raise StepError("%s: no domain-gene cost line" % report_path)
    return int(found[-1])


def root_by_least_cost(text, path, cost_of):
    """The rooting of a rooted binary tree, on any of its edges, of least
    cost_of(Newick text): its own root when that is among the least, else
    the first such edge in post-order."""
    best_text, best = text, cost_of(text)
    for clade in edge_clades(text, path):
        rooted = write_newick(root_by_choice(parse_newick(text, path), clade))
        cost = cost_of(rooted)
        if cost < best:
            best_text, best = rooted, cost
    return best_text

