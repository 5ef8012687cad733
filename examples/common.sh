# What the example scripts share (sourced by demo.sh and hello.sh from the tree's top): the
# shipped content and an update packed, `morvane serve` on free loopback ports, the application
# folder pointed at it, and the checks. The caller sets NAME (its own, for messages), EXAMPLE
# (the example's folder), MARK (what the scripts' lines start with) and RUN_LIMIT (seconds).
BIN=${MORVANE_BIN:-build/bin/morvane}

say() { printf '==> %s\n' "$*"; }
fail() { printf '%s: FAILED: %s\n' "$NAME" "$*" >&2; exit 1; }

[ -x "$BIN" ] || fail "no morvane command at $BIN (run ./run build)"

serve_pid=
stop_server() {
  if [ -n "$serve_pid" ] && kill -0 "$serve_pid" 2>/dev/null; then
    kill -INT "$serve_pid" 2>/dev/null || true
    wait "$serve_pid" 2>/dev/null || true
  fi
  serve_pid=
}
trap stop_server EXIT

fresh_out() { # folder: emptied, then OUT is its absolute path
  rm -rf "$1"
  mkdir -p "$1"
  OUT=$(cd "$1" && pwd)
}

# $EXAMPLE/content packed as version 1.0.0 (it ships in the package, OUT/pack-shipped), and
# $EXAMPLE/update packed over it (the same version with changed files: the update, OUT/www/res).
pack_content_and_update() {
  say "morvane pack $EXAMPLE/content (version 1.0.0, ships in the package)"
  "$BIN" pack "$EXAMPLE/content" "$OUT/pack-shipped" --version 1.0.0 --quiet ||
    fail "packing the shipped content"
  say "morvane pack $EXAMPLE/content with $EXAMPLE/update over it (the update on the server)"
  mkdir -p "$OUT/src-update"
  cp -r "$EXAMPLE/content/." "$OUT/src-update/"
  cp -r "$EXAMPLE/update/." "$OUT/src-update/"
  "$BIN" pack "$OUT/src-update" "$OUT/pack-update" --version 1.0.0 --quiet ||
    fail "packing the update"
  # The host fetches content from https://HOST/res/Android/...
  mkdir -p "$OUT/www"
  cp -r "$OUT/pack-update/server" "$OUT/www/res"
}

# morvane serve on OUT/www with the extra arguments given; sets http_port, game_port, ca_file.
start_server() {
  say "morvane serve (content and game server on free loopback ports)"
  "$BIN" serve --content "$OUT/www" --http-port 0 --game-port 0 --tls-dir "$OUT/tls" "$@" \
    > "$OUT/serve.log" 2>&1 &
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
}

# OUT/app: $EXAMPLE/app with the shipped package, its settings pointed at the servers (the
# example's own say 127.0.0.1:8080 and 127.0.0.1) and trusting serve's development CA.
make_app() {
  say "application folder $OUT/app (version 1.0.0; settings point at the servers and trust the CA)"
  mkdir -p "$OUT/app/resources"
  cp "$EXAMPLE/app/app.json" "$OUT/app/"
  cp -r "$OUT/pack-shipped/package" "$OUT/app/package"
  sed -e "s|127\.0\.0\.1:8080|127.0.0.1:$http_port|g" \
    -e "s|\"gameServerHost\": \"127\.0\.0\.1\"|\"gameServerHost\": \"127.0.0.1:$game_port\"|" \
    -e "s|\"caFile\": \"\"|\"caFile\": \"$ca_file\"|" \
    "$EXAMPLE/app/resources/AppConst.json" \
    > "$OUT/app/resources/AppConst.json"
}

# morvane run on OUT/app with the extra arguments, bounded by RUN_LIMIT seconds; sets status.
run_app() {
  status=0
  timeout "$RUN_LIMIT" "$BIN" run "$OUT/app" --data "$OUT/data" "$@" 2> "$OUT/run.log" || status=$?
  stop_server
  [ "$status" -ne 124 ] || echo "    the run did not end within $RUN_LIMIT s and was stopped"
}

failures=0
check() { # description, command...
  local what=$1; shift
  if "$@"; then echo "    ok: $what"; else echo "    FAILED: $what"; failures=$((failures + 1)); fi
}
# The lines the example's scripts print, without their "MARK: " start.
lines() { grep -o "$MARK: .*" "$OUT/run.log" | sed "s/^$MARK: //" || true; }
has() { lines | grep -qE "$1"; }
first() { lines | grep -m1 -E "$1" || true; }
show() { [ -z "$1" ] || printf '    %s\n' "$1"; }
