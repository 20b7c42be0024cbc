#!/usr/bin/env bash
# Peak memory of one domain tree's step against its gene family, for a few
# sizes: the estimate trirec checks against -maxmem (read from the message
# that -maxmem 1 gives) and the maximum resident size that /usr/bin/time -v
# measures for the whole run. Usage: bench/memory_peaks.sh [trirec binary]
#   sizes as "domain leaves:gene leaves", e.g. SIZES="200:2000 200:4000"
set -euo pipefail
binary="$(realpath "${1:-build/trirec}")"
sizes="${SIZES:-200:2000 200:4000 200:8000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir genes
echo '((((((human,chimp),gorilla),(mouse,rat)),dog),chicken),frog);' >species.tree
printf '%-14s %-12s %-14s %-14s %s\n' "domain:gene" "gene nodes" "estimate MiB" "peak RSS MiB" "seconds"
for size in $sizes; do
  domain="${size%%:*}"
  gene="${size##*:}"
  python3 - "$domain" "$gene" <<'PY'
import random, sys
random.seed(7)
domain, gene = int(sys.argv[1]), int(sys.argv[2])
species = ["human", "chimp", "gorilla", "mouse", "rat", "dog", "chicken", "frog"]
def tree(names):
    parts = list(names)
    while len(parts) > 1:
        i = random.randrange(len(parts)); a = parts.pop(i)
        j = random.randrange(len(parts)); parts[j] = "(%s,%s)" % (a, parts[j])
    return parts[0] + ";\n"
open("genes/F.tree", "w").write(tree("g%d_%s" % (i, random.choice(species)) for i in range(gene)))
open("domain.tree", "w").write(tree("d%d_g%d_F" % (i, random.randrange(gene)) for i in range(domain)))
open("list.txt", "w").write("domain.tree\n")
PY
  # The limit rises past each earlier refusal (a tree file, a gene tree)
  # until the step's own estimate is the one refused.
  estimate=""
  for limit in $(seq 1 4096); do
    message=$("$binary" -d list.txt -g genes/ -s species.tree -o report.txt -maxmem "$limit" 2>&1 >/dev/null || true)
    rm -f report.txt
    case "$message" in
      *"reconciling this domain tree"*)
        estimate=$(sed -n 's/.*needs about \([0-9]*\) bytes.*/\1/p' <<<"$message")
        break ;;
      *"needs about"*|*"more than the memory limit"*) ;;
      *) break ;;
    esac
  done
  /usr/bin/time -v "$binary" -d list.txt -g genes/ -s species.tree -o report.txt >/dev/null 2>time.txt
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt)
  seconds=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' time.txt)
  printf '%-14s %-12s %-14s %-14s %s\n' "$size" "$((2 * gene - 1))" \
    "$(awk -v b="$estimate" 'BEGIN { printf "%.1f", b / 1048576 }')" \
    "$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')" "$seconds"
  rm -f report.txt
done
