#!/usr/bin/env bash
# The demo: the bingo example end to end. Packs version 1.0.0 into the application folder and an
# update onto a content server, starts `morvane serve` (content over HTTPS and HTTP with its
# development CA, the game server with the bingo handlers), runs `morvane run` headless through
# the start screen, the update, login and one round, then tells what happened and checks it.
# Exits non-zero when any step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
NAME=demo
EXAMPLE=examples/bingo
MARK=bingo
VIEW=${DEMO_VIEW:-}                 # a port: the run is shown live on a web page (./run view)
RUN_LIMIT=${DEMO_RUN_SECONDS:-$([ -n "$VIEW" ] && echo 600 || echo 45)}   # wall-clock bound of the game run
. examples/common.sh
fresh_out "${DEMO_OUT:-demo-out}"

# --- content and servers -------------------------------------------------------------------
pack_content_and_update
start_server --game-script "$EXAMPLE/server/bingo.lua"
printf '{"gamePort": %s, "zone": "Bingo"}\n' "$game_port" > "$OUT/www/svrconfig.json"
make_app

# --- the run ---------------------------------------------------------------------------------
if [ -n "$VIEW" ]; then
  # The page's address goes to the terminal; the run's own lines still go to run.log.
  say "morvane run --view (open the address below in a browser; the round ends by itself)"
  run_app --profile "$EXAMPLE/profile.json" --strict --snapshot "30:$OUT/frame30.png" --view "$VIEW"
else
  say "morvane run (headless, to the end of one round)"
  run_app --profile "$EXAMPLE/profile.json" --strict --snapshot "30:$OUT/frame30.png"
fi

# --- the account -----------------------------------------------------------------------------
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
show "$(first '^chat line')"
show "$(first '^(BINGO|claim refused|round over)')"
show "$(first '^store result')"
show "$(first '^rewarded ad watched')"
show "$(first '^summary')"
lines | grep '^\[degraded\]' | sed 's/^\[degraded\] /    waits for: /' || true
for s in "$OUT/frame30.png" "$OUT/data/bingo-start.png" "$OUT/data/bingo-lobby-rooms.png" "$OUT/data/bingo-lobby-themes.png" "$OUT/data/bingo-card.png" "$OUT/data/bingo-chat.png"; do
  if [ -f "$s" ]; then echo "    snapshot: $s"; fi
done
echo "    exit status $status"

# --- the checks --------------------------------------------------------------------------------
say "checks"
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
for s in "$OUT/frame30.png" "$OUT/data/bingo-start.png" "$OUT/data/bingo-lobby-rooms.png" "$OUT/data/bingo-lobby-themes.png" "$OUT/data/bingo-card.png" "$OUT/data/bingo-chat.png"; do
  check "snapshot $(basename "$s") is a PNG" grep -q PNG "$s"
done
check "the chat line shows its emoji tag as an animated emoji" \
  has '^chat line: 1 emoji shown: laugh \(looping\)@'
check "a two-finger pinch zoomed the card up to its limit of 1.5" has '^pinch out: card scale 1\.50'
check "pinching in stopped at the card's own size" has '^pinch in: card scale 1\.00'
check "every daub came from a touch on the card" has '^summary: .* ([1-9][0-9]*) daubed \(\1 by touch\)'
check "the store purchase reached its receiver" has '^store result: .*product_id=coins_500 .*store=GooglePlay'
check "the purchase was confirmed to the store" has '^summary: .*store: bought 500 coins'
check "the rewarded ad ran through the ad stand-in" has '^summary: .*ad: ad watched'
check "the music went off for the ad" has '^rewarded ad: music off'
check "the music came back after the ad" has '^rewarded ad: music back on'
check "nothing in the run waits for a missing piece" bash -c '! grep -q "$0: \[degraded\]" "$1"' "$MARK" "$OUT/run.log"
check "the server ended the round with our win" grep -q 'round 1 over .* winner player1' "$OUT/serve.log"
echo "    logs: $OUT/run.log (host), $OUT/serve.log (servers), $OUT/data/logfile0.txt (log writer)"
[ "$failures" -eq 0 ] || fail "$failures check(s) failed"
say "demo passed"
