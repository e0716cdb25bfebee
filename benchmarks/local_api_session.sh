# Sourced by the benchmarks that drive the real application inside a private desktop session
# (scripts/headless-session.sh, a private HOME): a first launch makes the settings and the local
# API key (kept in the keyring); the API is then switched on in the file on a port of its own,
# and its key read back from the keyring. Sets LOG, PORT and KEY, and defines wait_for, logged
# and api; what the caller puts in PIDS is stopped when it ends. The caller sets APP and WORK
# first.

# No logind in the private session: the sleep watch finds no system bus, as in the tests.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$WORK/no-system-bus"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

LOG="$HOME/corvane/logs/app.log"
wait_for() {  # seconds, test...
  local tries=$(( $1 * 10 )); shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}
logged() { grep -qF -- "$1" "$LOG" 2>/dev/null; }

QT_QPA_PLATFORM=offscreen "$APP" >"$WORK/first.out" 2>&1 &
FIRST=$!
wait_for 60 logged "Corvane started, version " || { echo "the application did not start" >&2; cat "$LOG" >&2; exit 1; }
kill "$FIRST"; wait "$FIRST" 2>/dev/null || true
PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
REF="$(python3 - "$HOME/corvane/config/settings.json" "$PORT" <<'PY'
import json, sys
path, port = sys.argv[1], int(sys.argv[2])
settings = json.load(open(path))
for source in settings["automation"]["sources"]:
    if source["source"] == "local_http_api":
        source["enabled"] = source["payload"]["enabled"] = True
        source["payload"]["port"] = port
        ref = source["payload"]["apiKeyKeychainRef"]
json.dump(settings, open(path, "w"), indent=2)
print(ref)
PY
)"
KEY="$(secret-tool lookup service app.corvane.Corvane account "$REF")"
[ -n "$KEY" ] || { echo "no local API key in the keyring under $REF" >&2; exit 1; }
api() {  # method path [body]
  curl -s -X "$1" -H "X-API-Key: $KEY" "http://127.0.0.1:$PORT$2" ${3:+-d "$3"}
}
