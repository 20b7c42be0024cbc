# From protein sequences to a reconciliation: find the domains, build and
# root the gene and domain trees, name every leaf by trirec's rules, and
# run trirec with every output. See docs/pipelines.md.
#
#   snakemake -s workflow/prepare.smk --cores 4 --configfile prepare.yaml
#
# Settings (--config key=value or a config file):
#   proteins          folder of one protein FASTA per gene family,
#                     <family>.fasta (or .fa, .faa)                  required
#   hmms              file of domain profile HMMs (hmmsearch's input) required
#   species_tree      Newick species tree                             required
#   species_separator the protein id is <label><sep><species>     default "_"
#   species_map       or a file of two tab-separated columns, protein id and
#                     species (the label is then the whole id)
#   evalue            largest i-Evalue of a domain instance      default 1e-5
#   coverage          least share of the HMM an instance covers  default 0.5
#   groups            {group: [families]}: one domain tree per domain model
#                     and group, over that group's families; default one
#                     group "all" of every family
#   tree_tool         fasttree or iqtree                  default fasttree
#   domain_root       cost (least domain-gene cost, which measures better;
#                     see docs/accuracy.md) or midpoint         default cost
#   trirec            the trirec binary                     default trirec
#   trirec_options    a list of further options, e.g. ["-GD", "3"]
#   results           folder of every output               default results
#
# Every step writes its own files under results/, so any of them can be
# replaced by the user's own file of the same name:
#   names/<F>.tsv               protein id -> gene leaf name
#   genes/named/<F>.fasta       proteins under their gene leaf names
#   hmmsearch/<F>.domtbl        hmmsearch --domtblout
#   domains/instances.tsv       the domain instances kept, with their leaf names
#   domains/sequences/<G>/<M>.fasta   each model's instances in group G
#   genes/alignments/<F>.aln, domains/alignments/<G>/<M>.aln   mafft
#   genes/unrooted/<F>.tree, domains/unrooted/<G>/<M>.tree      the tree tool
#   domains/midpoint/<G>/<M>.tree, domains/midpoint.txt
#                               domain trees rooted at their midpoint, listed
#   rooting/choices.txt         trirec -reroot's choice of each gene root
#   trirec/genes/<F>.tree       gene trees rooted there
#   trirec/domains/<G>/<M>.tree domain trees rooted on their edge of least
#                               domain-gene cost over those gene trees
#   trirec/domains.txt          the domain list
#   trirec/report.txt, events.tsv, maplog.txt, page.html,
#   trirec/rec.genes.recphyloxml, rec.domains.recphyloxml   trirec's outputs

import glob
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, workflow.basedir)
import trirec_workflow as tw
import prepare_steps as ps


def _settings(config):
    problems = []
    for key in ("proteins", "hmms", "species_tree"):
        if not config.get(key):
            problems.append("%s: required" % key)
    known = {"proteins", "hmms", "species_tree", "species_separator",
             "species_map", "evalue", "coverage", "groups", "tree_tool",
             "domain_root", "trirec", "trirec_options", "results"}
    problems += ["%s: no such setting" % key for key in sorted(config)
                 if key not in known]
    tool = config.get("tree_tool", "fasttree")
    if tool not in ("fasttree", "iqtree"):
        problems.append("tree_tool: fasttree or iqtree, not %s" % tw.quoted(str(tool)))
    domain_root = config.get("domain_root", "cost")
    if domain_root not in ("cost", "midpoint"):
        problems.append("domain_root: cost or midpoint, not %s"
                        % tw.quoted(str(domain_root)))
    try:
        evalue = float(config.get("evalue", 1e-5))
        coverage = float(config.get("coverage", 0.5))
        if not (evalue > 0 and 0 <= coverage <= 1):
            raise ValueError
    except (TypeError, ValueError):
        problems.append("evalue must be above 0 and coverage from 0 to 1")
        evalue, coverage = 1e-5, 0.5
    options = config.get("trirec_options", [])
    if isinstance(options, str):
        options = options.split()
    if problems:
        raise tw.Refusal("the preparation settings are not usable", problems)
    folder = str(config["proteins"])
    families = {}
    for path in sorted(glob.glob(os.path.join(glob.escape(folder), "*"))):
        stem, ext = os.path.splitext(os.path.basename(path))
        if ext in (".fasta", ".fa", ".faa"):
            families[stem] = path
    if not families:
        raise tw.Refusal("%s holds no <family>.fasta file" % tw.quoted(folder))
    bad = [tw.quoted(f) for f in families
           if not tw.is_good_name(f) or "_" in f]
    if bad:
        raise tw.Refusal("family names must follow the name rule (%s) and hold "
                         "no '_', which ends a domain leaf's gene part"
                         % tw.NAME_RULE, bad)
    groups = config.get("groups") or {"all": sorted(families)}
    problems = []
    for group, members in groups.items():
        if not tw.is_good_name(str(group)):
            problems.append("group %s: %s" % (tw.quoted(str(group)), tw.NAME_RULE))
        for f in members:
            if f not in families:
                problems.append("group %s: no family %s in %s" % (
                    tw.quoted(str(group)), tw.quoted(str(f)), tw.quoted(folder)))
    if problems:
        raise tw.Refusal("the groups do not name the families", problems)
    return {
        "families": families, "groups": {str(g): list(m) for g, m in groups.items()},
        "hmms": str(config["hmms"]), "species": str(config["species_tree"]),
        "separator": str(config.get("species_separator", "_")),
        "species_map": config.get("species_map"),
        "evalue": evalue, "coverage": coverage, "tool": tool,
        "domain_root": domain_root,
        "trirec": str(config.get("trirec", "trirec")),
        "options": [str(o) for o in options],
        "results": str(config.get("results", "results")),
    }


try:
    S = _settings(config)
except tw.Refusal as refusal:
    tw.stop(refusal)

R = S["results"]
FAMILIES = S["families"]


def run_tool(words, stdout=None):
    """An outside program by argument list; its messages go to the log."""
    try:
        if stdout is None:
            subprocess.run(words, check=True, stdout=subprocess.DEVNULL)
        else:
            with open(stdout, "w") as out:
                subprocess.run(words, check=True, stdout=out)
    except FileNotFoundError:
        raise SystemExit("%s is not installed (Debian package %s)" % (
            words[0], {"hmmsearch": "hmmer", "mafft": "mafft",
                       "fasttree": "fasttree", "iqtree2": "iqtree"}.get(
                words[0], words[0])))


def build_tree(alignment, tree, records):
    """An unrooted tree of an alignment; two sequences need no tool."""
    if len(records) == 2:
        with open(tree, "w") as f:
            f.write("(%s,%s);\n" % (records[0][0], records[1][0]))
    elif S["tool"] == "fasttree":
        run_tool(["fasttree", "-quiet", "-nopr", "-lg", alignment], stdout=tree)
    else:
        prefix = tree + ".iqtree"
        run_tool(["iqtree2", "-s", alignment, "-m", "LG+G4", "-seed", "1",
                  "-nt", "1", "-quiet", "-redo", "--prefix", prefix])
        os.replace(prefix + ".treefile", tree)


def domain_trees(wildcards=None):
    """The domain trees, once the instances are known: one per model and
    group with two instances or more."""
    folder = checkpoints.domain_sequences.get().output[0]
    found = []
    for group in sorted(S["groups"]):
        for path in sorted(glob.glob(os.path.join(folder, group, "*.fasta"))):
            model = os.path.splitext(os.path.basename(path))[0]
            found.append((group, model))
    return found


def named_families(wildcards=None):
    """The families some domain tree has a leaf in."""
    folder = checkpoints.domain_sequences.get().output[0]
    families = set()
    for group, model in domain_trees():
        path = os.path.join(folder, group, model + ".fasta")
        families.update(name.rsplit("_", 1)[1] for name, _ in ps.read_fasta(path))
    return sorted(families)


wildcard_constraints:
    family=tw.NAME_PATTERN,
    group=tw.NAME_PATTERN,
    model=tw.NAME_PATTERN,


localrules:
    all,
    names,
    midpoint_list,
    domain_list,


rule all:
    input:
        f"{R}/trirec/report.txt",


rule names:
    input:
        lambda w: FAMILIES[w.family],
    output:
        names=f"{R}/names/{{family}}.tsv",
        fasta=f"{R}/genes/named/{{family}}.fasta",
    run:
        try:
            species = ps.species_leaves(S["species"])
            mapping = (ps.read_species_map(S["species_map"])
                       if S["species_map"] else None)
            rows = ps.leaf_names(input[0], wildcards.family, S["separator"],
                                 mapping, species)
        except ps.StepError as e:
            raise SystemExit(str(e))
        ps.write_names(output.names, rows)
        leaf = dict(rows)
        ps.write_fasta(output.fasta, [(leaf[p], s) for p, s in ps.read_fasta(input[0])])


rule hmmsearch:
    input:
        fasta=lambda w: FAMILIES[w.family],
        hmms=S["hmms"],
    output:
        f"{R}/hmmsearch/{{family}}.domtbl",
    run:
        run_tool(["hmmsearch", "--cpu", "1", "-o", os.devnull,
                  "--domtblout", output[0], input.hmms, input.fasta])


checkpoint domain_sequences:
    input:
        domtbl=expand(f"{R}/hmmsearch/{{family}}.domtbl", family=FAMILIES),
        names=expand(f"{R}/names/{{family}}.tsv", family=FAMILIES),
    output:
        directory(f"{R}/domains/sequences"),
        f"{R}/domains/instances.tsv",
    run:
        rows = []
        for family in sorted(FAMILIES):
            names = ps.read_names(f"{R}/names/{family}.tsv")
            kept = ps.select_instances(
                ps.read_domtbl(f"{R}/hmmsearch/{family}.domtbl"),
                S["evalue"], S["coverage"])
            rows += ps.instance_rows(family, kept, names)
        ps.write_table(output[1], ps.INSTANCE_COLUMNS, rows)
        proteins = {f: dict(ps.read_fasta(p)) for f, p in FAMILIES.items()}
        for group, members in sorted(S["groups"].items()):
            by_model = {}
            for row in rows:
                if row["family"] in members:
                    seq = proteins[row["family"]][row["protein"]]
                    piece = seq[int(row["env_from"]) - 1:int(row["env_to"])]
                    by_model.setdefault(ps.model_stem(row["model"]), []).append(
                        (row["domain_leaf"], piece))
            os.makedirs(os.path.join(output[0], group), exist_ok=True)
            for model, records in sorted(by_model.items()):
                if len(records) >= 2:  # a tree needs two leaves
                    ps.write_fasta(os.path.join(output[0], group,
                                                model + ".fasta"), records)


rule gene_alignment:
    input:
        f"{R}/genes/named/{{family}}.fasta",
    output:
        f"{R}/genes/alignments/{{family}}.aln",
    run:
        run_tool(["mafft", "--auto", "--quiet", "--thread", "1", input[0]],
                 stdout=output[0])


rule gene_tree_unrooted:
    input:
        f"{R}/genes/alignments/{{family}}.aln",
    output:
        f"{R}/genes/unrooted/{{family}}.tree",
    run:
        build_tree(input[0], output[0], ps.read_fasta(input[0]))
        # Binary but for a top of three children, as trirec -reroot reads it.
        with open(output[0]) as f:
            tree = ps.resolve(ps.parse_newick(f.read(), output[0]), keep_top=True)
        with open(output[0], "w") as f:
            f.write(ps.write_newick(tree))


rule domain_alignment:
    input:
        f"{R}/domains/sequences/{{group}}/{{model}}.fasta",
    output:
        f"{R}/domains/alignments/{{group}}/{{model}}.aln",
    run:
        run_tool(["mafft", "--auto", "--quiet", "--thread", "1", input[0]],
                 stdout=output[0])


rule domain_tree_unrooted:
    input:
        f"{R}/domains/alignments/{{group}}/{{model}}.aln",
    output:
        f"{R}/domains/unrooted/{{group}}/{{model}}.tree",
    run:
        build_tree(input[0], output[0], ps.read_fasta(input[0]))


rule domain_tree_midpoint:
    input:
        f"{R}/domains/unrooted/{{group}}/{{model}}.tree",
    output:
        f"{R}/domains/midpoint/{{group}}/{{model}}.tree",
    run:
        with open(input[0]) as f:
            tree = ps.parse_newick(f.read(), input[0])
        with open(output[0], "w") as f:
            f.write(ps.write_newick(ps.midpoint_root(ps.resolve(tree))))


rule midpoint_list:
    input:
        lambda w: [f"{R}/domains/midpoint/{g}/{m}.tree" for g, m in domain_trees()],
    output:
        f"{R}/domains/midpoint.txt",
    run:
        with open(output[0], "w") as f:
            f.writelines(path + "\n" for path in input)


def families_of(group, model):
    path = f"{R}/domains/sequences/{group}/{model}.fasta"
    return sorted({name.rsplit("_", 1)[1] for name, _ in ps.read_fasta(path)})


rule domain_tree:
    input:
        tree=f"{R}/domains/midpoint/{{group}}/{{model}}.tree",
        genes=lambda w: expand(f"{R}/trirec/genes/{{family}}.tree",
                               family=families_of(w.group, w.model)),
    output:
        f"{R}/trirec/domains/{{group}}/{{model}}.tree",
    run:
        with open(input.tree) as f:
            text = f.read()
        if S["domain_root"] == "cost":
            scratch = f"{R}/domains/rooting/{wildcards.group}/{wildcards.model}"
            os.makedirs(scratch, exist_ok=True)
            tree_path, list_path = scratch + "/edge.tree", scratch + "/edge.txt"
            report = scratch + "/report.txt"
            with open(list_path, "w") as f:
                f.write(tree_path + "\n")

            def cost_of(rooted):
                with open(tree_path, "w") as f:
                    f.write(rooted)
                if os.path.exists(report):
                    os.remove(report)
                run_tool([S["trirec"], "-d", list_path, "-g", f"{R}/trirec/genes/",
                          "-s", S["species"], "-o", report, "-maplog",
                          scratch + "/maplog.txt", "-q"] + S["options"])
                return ps.domain_gene_cost(report)

            text = ps.root_by_least_cost(text, input.tree, cost_of)
            shutil.rmtree(scratch)
        with open(output[0], "w") as f:
            f.write(text)


rule domain_list:
    input:
        lambda w: [f"{R}/trirec/domains/{g}/{m}.tree" for g, m in domain_trees()],
    output:
        f"{R}/trirec/domains.txt",
    run:
        with open(output[0], "w") as f:
            f.writelines(path + "\n" for path in input)


def trirec_words(gene_folder, extra):
    return [S["trirec"], "-d", f"{R}/trirec/domains.txt", "-g", gene_folder,
            "-s", S["species"]] + extra + S["options"]


rule gene_roots:
    input:
        domains=f"{R}/domains/midpoint.txt",
        genes=lambda w: expand(f"{R}/genes/unrooted/{{family}}.tree",
                               family=named_families()),
    output:
        choices=f"{R}/rooting/choices.txt",
        report=f"{R}/rooting/report.txt",
    run:
        if os.path.exists(output.report):
            os.remove(output.report)
        run_tool([S["trirec"], "-d", input.domains, "-g", f"{R}/genes/unrooted/",
                  "-s", S["species"]] + S["options"] +
                 ["-reroot", "-o", output.report,
                  "-maplog", f"{R}/rooting/maplog.txt"],
                 stdout=output.choices)


rule gene_tree:
    input:
        tree=f"{R}/genes/unrooted/{{family}}.tree",
        choices=f"{R}/rooting/choices.txt",
    output:
        f"{R}/trirec/genes/{{family}}.tree",
    run:
        choices = ps.read_choices(input.choices)
        if input.tree not in choices:
            raise SystemExit("%s: trirec -reroot did not root it" % input.tree)
        with open(input.tree) as f:
            tree = ps.resolve(ps.parse_newick(f.read(), input.tree), keep_top=True)
        with open(output[0], "w") as f:
            f.write(ps.write_newick(ps.root_by_choice(tree, choices[input.tree]),
                                    lengths=False))


rule trirec:
    input:
        domains=f"{R}/trirec/domains.txt",
        genes=lambda w: expand(f"{R}/trirec/genes/{{family}}.tree",
                               family=named_families()),
    output:
        report=f"{R}/trirec/report.txt",
        events=f"{R}/trirec/events.tsv",
        html=f"{R}/trirec/page.html",
        rec=f"{R}/trirec/rec.genes.recphyloxml",
    run:
        if os.path.exists(output.report):
            os.remove(output.report)  # trirec appends
        run_tool(trirec_words(f"{R}/trirec/genes/",
                              ["-o", output.report, "-events", output.events,
                               "-html", output.html, "-rec", f"{R}/trirec/rec",
                               "-maplog", f"{R}/trirec/maplog.txt", "-q"]))
