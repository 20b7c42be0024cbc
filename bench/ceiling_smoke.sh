#!/usr/bin/env bash
# Runs bench/machine_ceiling.py for one round on the small dataset and
# checks that its table holds a figure in every column.
#   bench/ceiling_smoke.sh <build folder>
set -euo pipefail
if ! command -v python3 >/dev/null 2>&1; then
  echo "skipped: needs python3 (Debian package python3)"
  exit 77
fi
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$(dirname "$0")/machine_ceiling.py" --build "$build" --sizes small \
  --workers 2 --runs 1 --warmup 0 --work "$work" --out "$work/table.md" \
  2>/dev/null
if ! grep -Eq '^\| 2( \| [0-9]+\.[0-9]{2}){5} \|$' "$work/table.md"; then
  echo "no row of five figures for 2 workers:" >&2
  cat "$work/table.md" >&2
  exit 1
fi
