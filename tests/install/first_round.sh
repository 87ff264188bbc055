#!/usr/bin/env bash
# Starts an installed wez-pet as a new user would: on a private X server, with a fresh HOME that
# holds only a key file, a clean environment and a working folder of its own. Waits until its
# first round has saved the book with the market defaults, checks that the server it started is
# the installed one and that neither process maps a file of the FORBIDDEN folders, ends the app
# and checks that no node is left behind.
# Usage: first_round.sh APP RESOURCES [FORBIDDEN...]   (RESOURCES: the installed lib/wez-pet)
set -euo pipefail
app="$1" resources="$2"
shift 2
forbidden=("$@")
home="$(mktemp -d /tmp/wez-first-round-XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() { echo "first round: $*" >&2; [ -f "$home/app.log" ] && tail -20 "$home/app.log" >&2; exit 1; }

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 30 -u "$fd" number || fail "the X server did not start"

mkdir -p "$home/.config/wez/nubo-mcp" "$home/elsewhere" && chmod 700 "$home/.config/wez/nubo-mcp"
(umask 077 && echo "WEZ_API_KEY=demo-install" > "$home/.config/wez/nubo-mcp/pet.env")
book="$home/.config/wez/desktop-pet/watchlist.json"
cd "$home/elsewhere"
env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin DISPLAY=":$number" QT_QPA_PLATFORM=xcb \
  "$app" >"$home/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")

started=$SECONDS
servers=()
until grep -qs '"market_defaults_added": *true' "$book"; do
  kill -0 "$app_pid" 2>/dev/null || fail "the app ended before its first round was saved"
  [ $((SECONDS - started)) -lt 90 ] || fail "no first round saved within 90 s"
  for child in $(ps -o pid= --ppid "$app_pid"); do
    [[ " ${servers[*]} " == *" $child "* ]] || { servers+=("$child"); pids+=("$child"); }
  done
  sleep 0.1
done
seconds=$((SECONDS - started))

# The watcher's server runs on beside the app: it must be node running the installed script.
server="$(ps -o pid= --ppid "$app_pid" | head -1 | tr -d ' ')"
[ -n "$server" ] || fail "no server process beside the app"
mapfile -d '' words < "/proc/$server/cmdline"
[ "$(basename "$(readlink "/proc/$server/exe")")" = node ] || fail "the server is $(readlink "/proc/$server/exe"), not node"
[ "$(realpath -m "${words[1]}")" = "$(realpath -m "$resources/market.mjs")" ] ||
  fail "the server runs ${words[1]}, not $resources/market.mjs"
for folder in "${forbidden[@]}"; do
  for pid in "$app_pid" "$server"; do
    if grep -qF "$folder/" "/proc/$pid/maps"; then fail "process $pid maps files of $folder"; fi
  done
done

kill -TERM "$app_pid"
wait "$app_pid" 2>/dev/null || true
for _ in $(seq 100); do
  left=()
  for pid in "${servers[@]}"; do kill -0 "$pid" 2>/dev/null && left+=("$pid"); done
  [ ${#left[@]} -eq 0 ] && break
  sleep 0.1
done
[ ${#left[@]} -eq 0 ] || fail "node processes left after the app ended: ${left[*]}"
echo "first round: $app saved the book with the market defaults after ${seconds} s, served by ${words[1]}"
