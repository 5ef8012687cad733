#!/usr/bin/env bash
# The demo: runs the example application through `morvane run` and shows what happened.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=build/bin/morvane
OUT=demo-out
rm -rf "$OUT"
mkdir -p "$OUT"

echo "==> morvane run examples/hello (device profile: a pause at 1 s for 30 s, quit at 2 s)"
status=0
"$BIN" run examples/hello --data "$OUT/data" --profile examples/hello/profile.json \
  2> "$OUT/run.log" || status=$?
cat "$OUT/run.log"
echo "==> exit status $status; data folder: $OUT/data"
ls -l "$OUT/data"
exit "$status"
