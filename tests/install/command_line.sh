#!/usr/bin/env bash
# `APP --help` and `APP --version` as a user types them: each prints its text on standard output
# and exits 0 at once, with no display to start on, so that it starts nothing: no lock, no
# socket, no file of the app in a fresh HOME.
# Usage: command_line.sh APP
set -euo pipefail
app="$1"
home="$(mktemp -d /tmp/wez-command-line-XXXXXX)"
trap 'rm -rf "$home"' EXIT
fail() { echo "command line: $*" >&2; exit 1; }

answer() { # answer ARGUMENT: the app's standard output; its status and its files are checked
  local out status=0
  out="$(cd "$home" && env -i HOME="$home" PATH=/usr/bin:/bin timeout 10 "$app" "$1" 2>"$home/stderr")" || status=$?
  [ "$status" = 0 ] || fail "$1 exited with $status: $(cat "$home/stderr")"
  [ ! -s "$home/stderr" ] || fail "$1 wrote to standard error: $(cat "$home/stderr")"
  rm "$home/stderr"
  [ -z "$(ls -A "$home")" ] || fail "$1 left files in HOME: $(ls -A "$home")"
  printf '%s\n' "$out"
}

help="$(answer --help)"
grep -q '^Uso: wez-pet' <<<"$help" || fail "--help prints no usage: $help"
grep -Fq '~/.config/wez/nubo-mcp/pet.env' <<<"$help" || fail "--help names no key file: $help"
grep -Fq -- '--demo-alert=buy' <<<"$help" || fail "--help names no option: $help"
version="$(answer --version)"
[[ "$version" =~ ^wez-pet\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version prints '$version'"
echo "command line: --help and --version answered and started nothing"
