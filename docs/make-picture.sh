#!/usr/bin/env bash
# Makes docs/picture.png, the README's picture: the -html page of the
# examples' run as headless Chromium draws it.
# Needs a built trirec (cmake --build build) and Chromium (Debian package
# chromium; set TRIREC_CHROMIUM to use another binary).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
trirec=$(realpath "${TRIREC:-build/trirec}")
chromium=${TRIREC_CHROMIUM:-chromium}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -r examples "$work/"
(cd "$work" && "$trirec" -d examples/domains.txt -g examples/genes/ \
  -s examples/species.tree -o report.txt -html page.html >/dev/null)

sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
"$chromium" --headless --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/profile" "${sandbox[@]}" --hide-scrollbars \
  --window-size=1000,1180 --screenshot="$root/docs/picture.png" \
  "file://$work/page.html" 2>/dev/null
echo "wrote docs/picture.png"
