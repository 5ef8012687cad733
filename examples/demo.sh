#!/usr/bin/env bash
# The demo: packs the example's content, lays out its application folder and runs it through
# `morvane run`, then shows what happened.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${MORVANE_BIN:-build/bin/morvane}
OUT=${DEMO_OUT:-demo-out}
rm -rf "$OUT"
mkdir -p "$OUT"

echo "==> morvane pack examples/hello/content (version 1.0.0)"
"$BIN" pack examples/hello/content "$OUT/hello-content" --version 1.0.0

echo "==> laying out the application folder $OUT/hello-app"
mkdir -p "$OUT/hello-app"
cp examples/hello/app.json "$OUT/hello-app/"
cp -r examples/hello/resources "$OUT/hello-app/"
cp -r "$OUT/hello-content/package" "$OUT/hello-app/package"

echo "==> morvane run (device profile: the app goes to the background at 1 s for 30 s)"
status=0
"$BIN" run "$OUT/hello-app" --data "$OUT/data" --profile examples/hello/profile.json \
  2> "$OUT/run.log" || status=$?
grep -E 'hello:|run ended|Error|Exception' "$OUT/run.log" || true
echo "    (the start-up trace goes to the configured trace host; this demo sets none up, so the"
echo "     post fails, is logged, and the host goes on as it would on a device)"
echo "==> exit status $status"
echo "==> data folder $OUT/data:"
ls "$OUT/data"
echo "==> the rolling log ($OUT/data/logfile0.txt), last lines:"
tail -n 5 "$OUT/data/logfile0.txt"
exit "$status"
