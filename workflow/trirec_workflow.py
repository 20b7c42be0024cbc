"""What the trirec workflows share: the family name rule, the settings, the
families of a folder or a sample sheet, one family's job and the gathering.

A Snakefile imports it after putting its own folder on the path:

    sys.path.insert(0, workflow.basedir)
    import trirec_workflow

Every path is kept as the user gave it (a str; bytes that are not UTF-8
kept through surrogateescape) and reaches trirec as one argument of an
argument list, never through a shell line.
"""

import glob
import os
import re
import shlex
import subprocess
import sys

# --- Names ---------------------------------------------------------------

# A family name is also a folder under results/ and a Snakemake wildcard
# value: a letter or digit first keeps out ".", "..", hidden folders and
# option-like words; the rest keeps out shell, path, wildcard and line
# characters.
NAME_PATTERN = r"[A-Za-z0-9][A-Za-z0-9._+-]*"
NAME_RULE = ("a family name is a letter or digit followed by letters, digits, "
             "'.', '_', '+' or '-', and not events.tsv or summary.tsv")
# The gathered tables live beside the family folders in results/.
RESERVED_NAMES = frozenset({"events.tsv", "summary.tsv"})

_NAME = re.compile(NAME_PATTERN)


def is_good_name(name):
    return _NAME.fullmatch(name) is not None and name not in RESERVED_NAMES


def _bytes(text):
    return text.encode("utf-8", "surrogateescape")


def printable(text):
    """text with control bytes, DEL, C1 controls, the Unicode line and
    paragraph separators and bytes that are not UTF-8 written as \\xNN, as
    trirec's messages write them."""
    out = []
    for char in _bytes(text).decode("utf-8", "surrogateescape"):
        code = ord(char)
        if 0xDC80 <= code <= 0xDCFF:  # a byte that is not UTF-8
            out.append("\\x%02x" % (code - 0xDC00))
        elif code < 0x20 or 0x7F <= code <= 0x9F or code in (0x2028, 0x2029):
            out.extend("\\x%02x" % b for b in char.encode("utf-8"))
        else:
            out.append(char)
    return "".join(out)


def quoted(text):
    return "'" + printable(text) + "'"


class Refusal(Exception):
    """The workflow cannot start: a headline and the lines it lists."""

    def __init__(self, headline, items=()):
        super().__init__(headline)
        self.headline = headline
        self.items = list(items)

    def text(self):
        lines = ["trirec workflow: error: " + self.headline]
        lines += ["  " + item for item in self.items]
        return "\n".join(lines) + "\n"


def stop(refusal):
    """Prints the refusal and ends the process before Snakemake builds any
    job, without its traceback."""
    sys.stdout.flush()
    sys.stderr.write(refusal.text())
    sys.stderr.flush()
    os._exit(1)


# --- Settings ------------------------------------------------------------


def _text(value):
    if isinstance(value, str) and value != "":
        return value
    raise ValueError


def _folder(value):
    # A folder that Snakemake's file names are made of.
    value = _text(value)
    if untrackable(value):
        raise ValueError
    return value


def _optional_text(value):
    return "" if value is None else _text(value)


def _options(value):
    if value is None:
        return []
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        value = str(value)
    return shlex.split(_text(value))


def _whole(least):
    def parse(value):
        if isinstance(value, bool):
            raise ValueError
        if isinstance(value, str) and re.fullmatch(r"[0-9]+", value.strip()):
            value = int(value)
        if not isinstance(value, int) or value < least:
            raise ValueError
        return value
    return parse


def _factor(value):
    if isinstance(value, bool):
        raise ValueError
    value = float(value)
    if not value >= 1 or value == float("inf"):
        raise ValueError
    return value


def _switch(value):
    if isinstance(value, bool):
        return value
    words = {"true": True, "yes": True, "1": True,
             "false": False, "no": False, "0": False}
    if str(value).strip().lower() in words:
        return words[str(value).strip().lower()]
    raise ValueError


# key: (parse, default, what is expected)
SETTINGS = {
    "families": (_folder, "families",
                 "a folder holding one folder per family, in UTF-8 without "
                 "'{' or '}'"),
    "samples": (_optional_text, "",
                "a tab-separated sample sheet (family, domains, genes, "
                "species)"),
    "trirec": (_text, "trirec", "the trirec program to run"),
    "options": (_options, [],
                "further trirec options, quoted as in a shell, such as "
                "'-DTB 3'"),
    "results": (_folder, "results",
                "a folder for the results, in UTF-8 without '{' or '}'"),
    "threads": (_whole(1), 1, "a whole number of threads, at least 1"),
    "mem_mb": (_whole(1), 4000,
               "a whole number of megabytes, at least 1, for a job's first "
               "try"),
    "mem_factor": (_factor, 2.0,
                   "a number of at least 1 that each retry multiplies the "
                   "memory by"),
    "retries": (_whole(0), None, "a whole number of retries, at least 0"),
    "absolute_paths": (_switch, False,
                       "True or False: whether a sample sheet may name "
                       "absolute paths"),
}


class Settings:
    pass


def read_settings(config):
    """The settings from Snakemake's config, or a Refusal naming each bad
    one with what it expects."""
    problems = []
    settings = Settings()
    for key in config:
        if key not in SETTINGS:
            problems.append(
                "unknown setting %s; the settings are %s" %
                (quoted(str(key)), ", ".join(SETTINGS)))
    for key, (parse, default, expected) in SETTINGS.items():
        if key not in config:
            setattr(settings, key, default)
            continue
        value = config[key]
        try:
            setattr(settings, key, parse(value))
        except (ValueError, TypeError) as error:  # shlex says what is wrong
            detail = ("; " + str(error).lower()
                      if isinstance(error, ValueError) and str(error) else "")
            problems.append("%s=%s: expected %s%s" %
                            (key, printable(str(value)), expected, detail))
    if problems:
        raise Refusal(problems[0] if len(problems) == 1 else
                      "%d settings are wrong:" % len(problems),
                      problems if len(problems) > 1 else ())
    return settings


def memory_mb(settings, attempt):
    """A job's memory on its attempt-th try (1 for the first)."""
    return max(1, int(settings.mem_mb * settings.mem_factor ** (attempt - 1)))


def retries(settings, workflow):
    """The retries setting, else Snakemake's --restart-times when given, else
    2: with the memory doubling each time, 3 tries reach 4 times the first
    memory."""
    if settings.retries is not None:
        return settings.retries
    return getattr(workflow, "restart_times", 0) or 2


def plans_jobs(workflow):
    """Whether this Snakemake plans the jobs (its default mode), rather than
    running one job for another Snakemake."""
    mode = getattr(workflow, "mode", None)
    if mode is None:  # later versions name it so
        mode = getattr(workflow, "exec_mode", 0)
    return int(getattr(mode, "value", mode) or 0) == 0


# --- Families ------------------------------------------------------------


def _read_lines(path):
    """A text file's lines as str (bytes kept through surrogateescape),
    split on \\n only, without the \\r of Windows line ends."""
    with open(path, "rb") as handle:
        data = handle.read()
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [(line[:-1] if line.endswith(b"\r") else line)
            .decode("utf-8", "surrogateescape") for line in lines]


def _cell(text):
    # A cell wholly in double quotes, as spreadsheets write one.
    if len(text) >= 2 and text[0] == text[-1] == '"':
        return text[1:-1].replace('""', '"')
    return text


def _path_problem(path, settings):
    if path == "":
        return "is empty"
    if "\0" in path:
        return "holds a NUL byte"
    why = untrackable(path)
    if why:
        return why
    if os.path.isabs(path):
        if not settings.absolute_paths:
            return ("is an absolute path; give it from the working folder, "
                    "or allow absolute paths with absolute_paths=True")
    elif os.path.normpath(path).split(os.sep)[0] == "..":
        return ("leads outside the working folder; give it as an absolute "
                "path with absolute_paths=True")
    return None


SHEET_COLUMNS = ("family", "domains", "genes", "species")


def _read_sheet(settings):
    sheet = settings.samples
    try:
        lines = _read_lines(sheet)
    except OSError as error:
        raise Refusal("%s: cannot read the sample sheet: %s" %
                      (quoted(sheet), error.strerror or error))
    rows = [(number, line) for number, line in enumerate(lines, 1)
            if line.strip() != ""]
    if not rows:
        raise Refusal("%s: the sample sheet is empty; its first line names "
                      "the columns %s" % (quoted(sheet),
                                          ", ".join(SHEET_COLUMNS)))
    header = [_cell(c).strip() for c in rows[0][1].split("\t")]
    missing = [c for c in SHEET_COLUMNS if c not in header]
    if missing:
        raise Refusal("%s: the first line lacks the column%s %s (it needs "
                      "%s, tab-separated)" %
                      (quoted(sheet), "s" if len(missing) > 1 else "",
                       ", ".join(missing), ", ".join(SHEET_COLUMNS)))
    at = {c: header.index(c) for c in SHEET_COLUMNS}
    families, names, problems = {}, [], []
    for number, line in rows[1:]:
        cells = [_cell(c) for c in line.split("\t")]
        where = "%s line %d" % (printable(sheet), number)
        if len(cells) <= max(at.values()):  # trailing empty cells may go
            problems.append("%s: %d cells, too few for the columns %s" %
                            (where, len(cells), ", ".join(SHEET_COLUMNS)))
            continue
        row = {c: cells[at[c]] for c in SHEET_COLUMNS}
        name = row["family"]
        if not is_good_name(name):
            names.append("%s (%s)" % (quoted(name), where))
        elif name in families:
            problems.append("%s: family %s is also on line %d" %
                            (where, quoted(name), families[name]["line"]))
        for column in ("domains", "genes", "species"):
            problem = _path_problem(row[column], settings)
            if problem:
                problems.append("%s: %s %s %s" % (where, column,
                                                  quoted(row[column]), problem))
        families.setdefault(name, dict(row, line=number))
    return families, names, problems


def _read_folder(settings):
    top = settings.families
    try:
        entries = sorted(os.listdir(top))
    except OSError as error:
        raise Refusal("%s: cannot read the folder of families: %s (give "
                      "families=FOLDER or samples=SHEET)" %
                      (quoted(top), error.strerror or error))
    families, names = {}, []
    for name in entries:
        folder = os.path.join(top, name)
        if not os.path.isfile(os.path.join(folder, "domains.txt")):
            continue
        if not is_good_name(name):
            names.append(quoted(folder))
        families[name] = {
            "domains": os.path.join(folder, "domains.txt"),
            "genes": os.path.join(folder, "genes") + "/",
            "species": os.path.join(folder, "species.tree"),
        }
    return families, names, []


def read_families(settings):
    """name -> {"domains", "genes", "species"} in the order of the sheet or
    of the folder's names, or a Refusal listing every bad name and row."""
    if settings.samples:
        families, names, problems = _read_sheet(settings)
        where = "sample sheet " + quoted(settings.samples)
    else:
        families, names, problems = _read_folder(settings)
        where = "families " + quoted(settings.families)
    items = []
    if names:
        items.append("%d family name%s break%s the rule: %s:" %
                     (len(names), "s" if len(names) > 1 else "",
                      "" if len(names) > 1 else "s", NAME_RULE))
        items += ["  " + name for name in names]
    items += problems
    if items:
        raise Refusal(where + ": nothing was run:", items)
    if not families:
        raise Refusal(where + ": no family found" + (
            " (a row under the first line)" if settings.samples else
            " (a folder holding domains.txt, genes/ and species.tree)"))
    return families


def listed_paths(domain_list):
    """The list's lines and, for each line that names a file, that file
    from the working folder: a relative line is taken from the list's
    folder, and one that then leads outside the working folder is made
    absolute (a job's own folder mirrors only the working folder)."""
    folder = os.path.dirname(domain_list)
    try:
        lines = _read_lines(domain_list)
    except OSError:
        return []
    paths = []
    for line in lines:
        if line == "" or "\0" in line:
            paths.append((line, None))
        elif os.path.isabs(line):
            paths.append((line, line))
        else:
            path = os.path.normpath(os.path.join(folder, line))
            if path.split(os.sep)[0] == "..":
                path = os.path.abspath(path)
            paths.append((line, path))
    return paths


def family_files(family):
    """Every file the family's job reads that exists: the list, the species
    tree, the listed domain trees and the gene trees under the prefix.
    Missing files are left for trirec to report."""
    named = [family["domains"], family["species"]]
    named += [path for _, path in listed_paths(family["domains"]) if path]
    genes = glob.glob(glob.escape(family["genes"]) + "*.tree")
    return sorted({*filter(os.path.isfile, named), *genes})


def untrackable(path):
    """Why Snakemake cannot take path as a job's file, or None."""
    if "{" in path or "}" in path:
        return "holds '{' or '}', which Snakemake reads as a wildcard"
    try:
        path.encode("utf-8")
    except UnicodeEncodeError:
        return "is not valid UTF-8, which Snakemake cannot record"
    return None


def check_files(families, files_of):
    """A Refusal listing every file of every family that Snakemake cannot
    track; files_of(name) gives a family's files."""
    problems = []
    for name in families:
        for path in files_of(name):
            why = untrackable(path)
            if why:
                problems.append("family %s: %s %s; rename it" %
                                (name, quoted(path), why))
    if problems:
        raise Refusal("%d file%s cannot be handled, nothing was run:" %
                      (len(problems), "s" if len(problems) > 1 else ""),
                      problems)


# --- One family's job ----------------------------------------------------

ERROR_PREFIX = "trirec: error: "
WARNING_PREFIX = "trirec: warning: "
# Statuses that are the family's result: its input is wrong. Any other
# (3: a resource ran out; killed; trirec missing) fails the job, which is
# then retried.
RECORDED = (0, 1, 2)
# The domain list rewritten for trirec when the list's own folder is not
# the working folder and the list cannot be put in its own place.
LIST_COPY = "trirec-domain-list.txt"


def _rewritten_list(domain_list):
    lines = [(path if path and not os.path.isabs(line) else line)
             for line, path in listed_paths(domain_list)]
    # Line for line, so that trirec's line numbers are the list's own.
    text = "".join(line + "\n" for line in lines)
    return text.encode("utf-8", "surrogateescape")


def _put_list(domain_list):
    """The path trirec reads the domain list at, with its relative lines
    taken from the working folder. In the job's own folder the list is a
    link to the user's file; the link is replaced by the rewritten list
    under the same name, so that trirec's messages and tables name the list
    as the user gave it. Returns (path, name to put back in messages)."""
    if os.path.dirname(domain_list) == "" or not os.path.isfile(domain_list):
        return domain_list, None  # read as it is, or reported missing
    content = _rewritten_list(domain_list)
    if not os.path.isabs(domain_list) and os.path.islink(domain_list):
        os.unlink(domain_list)  # the link only: the user's list stays
        with open(domain_list, "wb") as copy:
            copy.write(content)
        return domain_list, None
    with open(LIST_COPY, "wb") as copy:
        copy.write(content)
    return LIST_COPY, domain_list


def _named_back(data, copy_name, user_name):
    if user_name is None:
        return data
    return data.replace(_bytes(copy_name), _bytes(user_name))


def _has_option(words, name):
    return any(w == name or w.startswith(name + "=") for w in words)


def trirec_command(settings, family, outputs, threads, mem_mb, list_path):
    """trirec's argument list; each path is one word after '=', so that a
    path beginning with '-' is not read as an option."""
    words = [settings.trirec, "-q",
             "-d=" + list_path,
             "-g=" + family["genes"],
             "-s=" + family["species"],
             "-o=" + outputs["report"],
             "-events=" + outputs["events"],
             "-maplog=" + outputs["maplog"],
             "-t", str(threads)]
    if not _has_option(settings.options, "-maxmem"):
        words += ["-maxmem", str(mem_mb)]
    return words + settings.options


def summary_message(stderr):
    """The first error line, else the first line, as one TSV cell."""
    lines = [line for line in stderr.split(b"\n") if line.strip()]
    errors = [line for line in lines if line.startswith(_bytes(ERROR_PREFIX))]
    first = errors[0] if errors else (lines[0] if lines else b"")
    text = first.decode("utf-8", "surrogateescape").replace("\t", " ")
    return printable(text)


def count_warnings(stderr):
    return sum(1 for line in stderr.split(b"\n")
               if line.startswith(_bytes(WARNING_PREFIX)))


def run_family(name, family, settings, outputs, log, threads, mem_mb):
    """Runs trirec on one family in the job's own folder; returns the job's
    exit status. Statuses 0, 1 and 2 are the family's result, written to
    outputs["status"] with empty outputs for a failure; any other fails the
    job so that Snakemake retries it."""
    list_path, user_list = _put_list(family["domains"])
    command = trirec_command(settings, family, outputs, threads, mem_mb,
                             list_path)
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        code, stderr = done.returncode, done.stderr
    except OSError as error:
        code = 127 if isinstance(error, FileNotFoundError) else 126
        stderr = _bytes("trirec workflow: error: cannot run %s: %s\n" %
                        (quoted(settings.trirec), error.strerror or error))
    stderr = _named_back(stderr, LIST_COPY, user_list)
    with open(log, "wb") as kept:
        kept.write(stderr)
    sys.stderr.buffer.write(stderr)
    if code == 0 and user_list is not None and os.path.isfile(
            outputs["events"]):
        with open(outputs["events"], "rb") as table:
            data = table.read()
        first, rest = data.split(b"\n", 1) if b"\n" in data else (data, b"")
        with open(outputs["events"], "wb") as table:
            table.write(_named_back(first, list_path, user_list) + b"\n" +
                        rest)
    if code not in RECORDED:
        if code == 3:
            sys.stderr.write(
                "trirec workflow: family %s: a resource ran out (exit status "
                "3) with mem_mb=%d; Snakemake tries the job again with more "
                "memory while retries are left, else raise mem_mb\n" %
                (name, mem_mb))
        return code if code > 0 else 128 - code  # -N: killed by signal N
    for path in (outputs["report"], outputs["events"], outputs["maplog"]):
        open(path, "ab").close()
    with open(outputs["status"], "w", encoding="utf-8") as status:
        status.write("exit\tmessage\twarnings\n%d\t%s\t%d\n" %
                     (code, summary_message(stderr), count_warnings(stderr)))
    return 0


# --- Gathering -----------------------------------------------------------


def _table_lines(path):
    """A per-family table as str lines: bytes split on \\n only, bytes that
    are not UTF-8 written as \\xNN, as trirec escapes them."""
    with open(path, "rb") as handle:
        data = handle.read()
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    # A carriage return would end a row for many readers; trirec writes
    # one in a cell as \r.
    return [line.decode("utf-8", "backslashreplace").replace("\r", "\\r")
            for line in lines]


def _split_table(lines):
    """(header cells, body lines) past the '#' lines on top."""
    at = 0
    while at < len(lines) and lines[at].startswith("#"):
        at += 1
    if at == len(lines):
        return None, []
    return lines[at].split("\t"), lines[at + 1:]


def _fit(cells, width):
    """cells made exactly width long: short rows padded, the surplus of a
    long one kept in its last cell with the tabs escaped."""
    if len(cells) < width:
        return cells + [""] * (width - len(cells))
    if len(cells) > width:
        return cells[:width - 1] + ["\\t".join(cells[width - 1:])]
    return cells


SUMMARY_COLUMNS = [
    "family", "status", "exit", "total_cost", "domain_gene_cost",
    "gene_species_cost", "domain_duplications", "intra_transfers",
    "inter_transfers", "domain_losses", "gene_duplications", "gene_losses",
    "message", "warnings",
]
# The figures of a report's three summary lines, in their order there.
_REPORT_FIGURES = [
    "total_cost", "domain_gene_cost", "domain_duplications",
    "intra_transfers", "inter_transfers", "domain_losses",
    "gene_species_cost", "gene_duplications", "gene_losses",
]


def _summary_row(name, folder):
    row = dict.fromkeys(SUMMARY_COLUMNS, "")
    row["family"] = name
    status_lines = _table_lines(os.path.join(folder, "status.tsv"))
    header, body = _split_table(status_lines)
    if header and body:
        status = dict(zip(header, body[0].split("\t")))
        row["exit"] = status.get("exit", "")
        row["message"] = status.get("message", "")
        row["warnings"] = status.get("warnings", "")
    if row["exit"] != "0":
        row["status"] = "failed"
        return row
    row["status"] = "ok"
    figures = []
    for line in _table_lines(os.path.join(folder, "report.txt"))[-3:]:
        for word in re.sub(r"[\[\],]", " ", line).split():
            if re.fullmatch(r"-?[0-9]+", word):
                figures.append(word)
    row.update(zip(_REPORT_FIGURES, figures))
    return row


def gather(names, results, events_path, summary_path):
    """results/events.tsv: every family's event table under one header (the
    columns of every table, in the order first met), with the family in
    front; results/summary.tsv: one row per family. Every row has the
    header's width."""
    tables = []
    columns = []
    for name in names:
        header, body = _split_table(
            _table_lines(os.path.join(results, name, "events.tsv")))
        if header is None:
            continue  # a failed family has no table
        columns += [c for c in header if c not in columns]
        tables.append((name, header, body))
    with open(events_path, "w", encoding="utf-8") as out:
        out.write("# trirec event tables of %d families; each family's own "
                  "table says its costs and inputs\n" % len(names))
        out.write("\t".join(["family"] + columns) + "\n")
        for name, header, body in tables:
            place = [header.index(c) if c in header else None
                     for c in columns]
            for line in body:
                cells = _fit(line.split("\t"), len(header))
                row = [name] + ["" if at is None else cells[at]
                                for at in place]
                out.write("\t".join(row) + "\n")
    with open(summary_path, "w", encoding="utf-8") as out:
        out.write("\t".join(SUMMARY_COLUMNS) + "\n")
        for name in names:
            row = _summary_row(name, os.path.join(results, name))
            out.write("\t".join(row[c].replace("\t", " ")
                                for c in SUMMARY_COLUMNS) + "\n")
