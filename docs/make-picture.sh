#!/usr/bin/env bash
# Makes docs/picture.png, the README's picture: the nested view of the
# -html page of the examples' run as headless Chromium draws it (the page's
# other parts hidden, so that the view is at the top of the window).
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
sed 's|</head>|<style>h1, .inputs, #summary, #overview, #events, #info { display: none; }</style></head>|' \
  "$work/page.html" >"$work/view.html"

sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
"$chromium" --headless --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/profile" "${sandbox[@]}" --hide-scrollbars \
  --window-size=1200,560 --screenshot="$root/docs/picture.png" \
  "file://$work/view.html" 2>/dev/null
echo "wrote docs/picture.png"
