#!/usr/bin/env bash
# The hello example end to end: packs examples/hello (version 1.0.0 ships in the application
# folder, the changed Logic/Words.lua of examples/hello/update goes on the content server),
# starts `morvane serve`, and runs the app headless: the content update, the screen from the
# template, a scripted tap on its button, the message changed, a snapshot before and after.
# Prints what happened and where the snapshots are; exits non-zero when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
NAME=hello
EXAMPLE=examples/hello
MARK=hello
RUN_LIMIT=${HELLO_RUN_SECONDS:-30}
. examples/common.sh
fresh_out "${HELLO_OUT:-hello-out}"

pack_content_and_update
start_server
make_app
say "morvane run (headless, until the script quits)"
run_app --profile "$EXAMPLE/profile.json" --strict

say "what happened"
lines | sed 's/^/    /'
echo "    exit status $status"
echo "    snapshots: $OUT/data/hello-before.png, $OUT/data/hello-after.png"

say "checks"
check "the run ended by itself with status 0" test "$status" -eq 0
check "the update was downloaded" has '^update finished'
check "the updated words are used" has '^content 2$'
check "the screen came from the template" has '^screen shows "Hello, world"$'
check "the tap changed the message" has '^tapped; screen shows "Tapped! \(updated content\)"$'
check "the content server answered over HTTPS" \
  grep -q '^https GET /res/Android/1.0.0/lua/lua_logic.brik?v=.* -> 200' "$OUT/serve.log"
for s in hello-before hello-after; do
  check "snapshot $s.png is a PNG" grep -q PNG "$OUT/data/$s.png"
done
echo "    logs: $OUT/run.log (host), $OUT/serve.log (server)"
[ "$failures" -eq 0 ] || fail "$failures check(s) failed"
say "hello passed"
