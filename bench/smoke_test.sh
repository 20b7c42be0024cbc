#!/usr/bin/env bash
# Generates the small dataset twice and checks that the two are identical,
# that another seed gives other trees, that no gene leaf's name is a prefix
# of another's, and that trirec runs on it as it stands with status 0 and
# no unmatched leaf.
#   bench/smoke_test.sh <trirec_gen> <trirec>
set -euo pipefail
gen=$(realpath "$1")
trirec=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$gen" -size small -seed 7 -o "$work/a" >/dev/null
"$gen" -size small -seed 7 -o "$work/b" >/dev/null
"$gen" -size small -seed 8 -o "$work/c" >/dev/null
diff -r "$work/a" "$work/b"
if diff -q "$work/a/genes" "$work/c/genes" >/dev/null; then
  echo "seeds 7 and 8 gave the same gene trees" >&2
  exit 1
fi

# Gene leaf names, sorted: a name that is a prefix of another sorts right
# before a name that extends it.
cat "$work/a/genes/"*.tree | tr '(),;' '\n\n\n\n' | sed -n 's/_.*//p' |
  LC_ALL=C sort | awk 'NR > 1 && index($0, prev) == 1 {
      print "gene leaf " prev " is a prefix of " $0 > "/dev/stderr"; bad = 1 }
    { prev = $0 } END { exit bad }'

cd "$work/a"
"$trirec" -d domains.txt -g genes/ -s species.tree -o report.txt >stdout.txt
grep -q '^Minimal DGS reconciliation cost: ' report.txt
tail -n 1 stdout.txt | grep -qx Done
if [ -s Maplog.txt ]; then
  echo "unmatched leaves:" >&2
  cat Maplog.txt >&2
  exit 1
fi
