#!/usr/bin/env bash
# The demo: the bingo example end to end. Packs version 1.0.0 into the application folder and an
# update onto a content server, starts `morvane serve` (content over HTTPS and HTTP with its
# development CA, the game server with the bingo handlers), runs `morvane run` headless through
# the start screen, the update, login and one round, then tells what happened and checks it.
# Exits non-zero when any step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${MORVANE_BIN:-build/bin/morvane}
OUT=${DEMO_OUT:-demo-out}
EXAMPLE=examples/bingo
RUN_LIMIT=${DEMO_RUN_SECONDS:-45}   # wall-clock bound of the game run

say() { printf '==> %s\n' "$*"; }
fail() { printf 'demo: FAILED: %s\n' "$*" >&2; exit 1; }

[ -x "$BIN" ] || fail "no morvane command at $BIN (run ./run build)"
rm -rf "$OUT"
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)

serve_pid=
stop_server() {
  if [ -n "$serve_pid" ] && kill -0 "$serve_pid" 2>/dev/null; then
    kill -INT "$serve_pid" 2>/dev/null || true
    wait "$serve_pid" 2>/dev/null || true
  fi
  serve_pid=
}
trap stop_server EXIT

# --- content ---------------------------------------------------------------------------------
say "morvane pack $EXAMPLE/content (version 1.0.0, ships in the package)"
"$BIN" pack "$EXAMPLE/content" "$OUT/pack-shipped" --version 1.0.0 --quiet ||
  fail "packing the shipped content"

say "morvane pack $EXAMPLE/content with $EXAMPLE/update over it (the update on the server)"
mkdir -p "$OUT/src-update"
cp -r "$EXAMPLE/content/." "$OUT/src-update/"
cp -r "$EXAMPLE/update/." "$OUT/src-update/"
"$BIN" pack "$OUT/src-update" "$OUT/pack-update" --version 1.0.0 --quiet ||
  fail "packing the update"
# The host fetches content from http://HOST/res/Android/...
mkdir -p "$OUT/www"
cp -r "$OUT/pack-update/server" "$OUT/www/res"

# --- servers ---------------------------------------------------------------------------------
say "morvane serve (content and game server on free loopback ports)"
"$BIN" serve --content "$OUT/www" --http-port 0 --game-port 0 --tls-dir "$OUT/tls" \
  --game-script "$EXAMPLE/server/bingo.lua" > "$OUT/serve.log" 2>&1 &
serve_pid=$!
for _ in $(seq 1 100); do
  grep -q '^ready' "$OUT/serve.log" && break
  kill -0 "$serve_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^ready' "$OUT/serve.log" || { cat "$OUT/serve.log" >&2; fail "morvane serve did not start"; }
http_port=$(sed -n 's|^content server: http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$OUT/serve.log")
game_port=$(sed -n 's|^game server: 127\.0\.0\.1:\([0-9]*\) .*|\1|p' "$OUT/serve.log")
ca_file=$(sed -n 's|^CA file: ||p' "$OUT/serve.log")
[ -n "$http_port" ] && [ -n "$game_port" ] && [ -n "$ca_file" ] ||
  fail "could not read the server addresses"
echo "    content https://127.0.0.1:$http_port/res/ (CA $ca_file), game server 127.0.0.1:$game_port"
printf '{"gamePort": %s, "zone": "Bingo"}\n' "$game_port" > "$OUT/www/svrconfig.json"

# --- the application folder ----------------------------------------------------------------
say "application folder $OUT/app (version 1.0.0; settings point at the servers and trust the CA)"
mkdir -p "$OUT/app/resources"
cp "$EXAMPLE/app/app.json" "$OUT/app/"
cp -r "$OUT/pack-shipped/package" "$OUT/app/package"
sed -e "s|127\.0\.0\.1:8080|127.0.0.1:$http_port|g" \
  -e "s|\"gameServerHost\": \"127\.0\.0\.1\"|\"gameServerHost\": \"127.0.0.1:$game_port\"|" \
  -e "s|\"caFile\": \"\"|\"caFile\": \"$ca_file\"|" \
  "$EXAMPLE/app/resources/AppConst.json" \
  > "$OUT/app/resources/AppConst.json"

# --- the run ---------------------------------------------------------------------------------
run_args=("$OUT/app" --data "$OUT/data" --profile "$EXAMPLE/profile.json" --strict
  --snapshot "30:$OUT/frame30.png")
say "morvane run (headless, to the end of one round)"
status=0
timeout "$RUN_LIMIT" "$BIN" run "${run_args[@]}" 2> "$OUT/run.log" || status=$?
stop_server
[ "$status" -ne 124 ] || echo "    the run did not end within $RUN_LIMIT s and was stopped"

# --- the account -----------------------------------------------------------------------------
lines() { grep -o 'bingo: .*' "$OUT/run.log" | sed 's/^bingo: //' || true; }
first() { lines | grep -m1 -E "$1" || true; }
show() { [ -z "$1" ] || printf '    %s\n' "$1"; }
say "what happened"
show "$(first '^start screen')"
show "$(first '^(update ready|content is up to date)')"
show "$(first '^update finished')"
show "$(first '^game scripts')"
show "$(first '^card theme')"
show "$(first '^lobby: rooms list mid-scroll')"
show "$(first '^lobby: back at the top')"
show "$(first '^lobby: theme carousel settled')"
show "$(first '^lobby: theme carousel wrapped')"
show "$(first '^(logged in|connected)')"
show "$(first '^joined room')"
printf '    numbers called: %s\n' "$(lines | sed -n 's/^number \([0-9]*\) called.*/\1/p' | tr '\n' ' ')"
show "$(first '^(BINGO|claim refused|round over)')"
show "$(first '^summary')"
lines | grep '^\[degraded\]' | sed 's/^\[degraded\] /    waits for: /' || true
for s in "$OUT/frame30.png" "$OUT/data/bingo-start.png" "$OUT/data/bingo-lobby-rooms.png" "$OUT/data/bingo-lobby-themes.png" "$OUT/data/bingo-card.png"; do
  if [ -f "$s" ]; then echo "    snapshot: $s"; fi
done
echo "    exit status $status"

# --- the checks --------------------------------------------------------------------------------
say "checks"
check() { # description, command...
  local what=$1; shift
  if "$@"; then echo "    ok: $what"; else echo "    FAILED: $what"; failures=$((failures + 1)); fi
}
has() { lines | grep -qE "$1"; }
failures=0
check "the run ended by itself with status 0" test "$status" -eq 0
check "the start screen ran" has '^start screen: content version 1\.0\.0'
check "the round was won: bingo" has '^summary: .*result bingo \('
check "the log writer kept the game's lines" grep -q 'bingo: summary' "$OUT/data/logfile0.txt"
check "the update was downloaded" has '^update finished: 2 file'
check "the updated scripts run" has '^game scripts 1\.0\.1'
check "the updated bundle is used" has '^card theme: festive'
for f in lua/lua_logic.brik theme.brik; do
  check "the data folder holds the update's $f" \
    cmp -s "$OUT/pack-update/server/Android/1.0.0/$f" "$(find "$OUT/data/morvane" -path "*/$f" 2>/dev/null | head -1)"
done
check "the content server answered the update over HTTPS" \
  grep -q '^https GET /res/Android/1.0.0/lua/lua_logic.brik?v=.* -> 200' "$OUT/serve.log"
check "no download fell back to plain HTTP" bash -c '! grep -q "^http GET /res/" "$0"' "$OUT/serve.log"
check "no TLS errors in the host's log" bash -c '! grep -qE "\[Error\].*(SSL|TLS|certificate)" "$0"' "$OUT/run.log"
check "logged in to the game server" has '^logged in: welcome player1'
check "joined the bingo room" has '^joined room bingo-1'
check "numbers came from the server" has '^number [0-9]+ called'
check "the server accepted the claim" has '^BINGO accepted by the server'
check "the lobby's room list scrolled with a fixed set of row views" \
  has '^lobby: rooms list mid-scroll: rooms ([2-9]|[1-9][0-9]) to [0-9]+ on screen, 8 row views'
check "the room list sprang back to the top after a pull past it" \
  has '^lobby: back at the top \(position 1\.00, pulled past it: true\), 8 row views'
check "a drag of 40% turned the theme carousel to the next card" \
  has '^lobby: theme carousel settled on festive'
check "dragging right past the first card wrapped round to the last" \
  has '^lobby: theme carousel wrapped round to ocean'
for s in "$OUT/frame30.png" "$OUT/data/bingo-start.png" "$OUT/data/bingo-lobby-rooms.png" "$OUT/data/bingo-lobby-themes.png" "$OUT/data/bingo-card.png"; do
  check "snapshot $(basename "$s") is a PNG" grep -q PNG "$s"
done
check "every daub came from a touch on the card" has '^summary: .* ([1-9][0-9]*) daubed \(\1 by touch\)'
check "the server ended the round with our win" grep -q 'round 1 over .* winner player1' "$OUT/serve.log"
echo "    logs: $OUT/run.log (host), $OUT/serve.log (servers), $OUT/data/logfile0.txt (log writer)"
[ "$failures" -eq 0 ] || fail "$failures check(s) failed"
say "demo passed"
