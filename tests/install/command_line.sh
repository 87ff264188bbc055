#!/usr/bin/env bash
# `APP --help`, `APP -h` and `APP --version` as a user types them: each prints its text on
# standard output and exits 0 at once, with no display to start on, so that it starts nothing:
# no lock, no socket, no file of the app in a fresh HOME. An option the app does not know
# prints the usage on standard error and exits 2, also starting nothing.
# Usage: command_line.sh APP
set -euo pipefail
app="$1"
home="$(mktemp -d /tmp/wez-command-line-XXXXXX)"
trap 'rm -rf "$home"' EXIT
fail() { echo "command line: $*" >&2; exit 1; }

run() { # run ARGUMENT: the app's standard output and error in $home/stdout and $home/stderr, and its status
  local status=0
  (cd "$home" && env -i HOME="$home" PATH=/usr/bin:/bin timeout 10 "$app" "$1" >"$home/stdout" 2>"$home/stderr") || status=$?
  out="$(cat "$home/stdout")" err="$(cat "$home/stderr")"
  rm "$home/stdout" "$home/stderr"
  [ -z "$(ls -A "$home")" ] || fail "$1 left files in HOME: $(ls -A "$home")"
  return "$status"
}

answer() { # answer ARGUMENT: the app's standard output; its status and its files are checked
  local status=0
  run "$1" || status=$?
  [ "$status" = 0 ] || fail "$1 exited with $status: $err"
  [ -z "$err" ] || fail "$1 wrote to standard error: $err"
  printf '%s\n' "$out"
}

help="$(answer --help)"
grep -q '^Uso: wez-pet' <<<"$help" || fail "--help prints no usage: $help"
grep -Fq '~/.config/wez/nubo-mcp/pet.env' <<<"$help" || fail "--help names no key file: $help"
grep -Fq -- '--demo-alert=buy' <<<"$help" || fail "--help names no option: $help"
[ "$(answer -h)" = "$help" ] || fail "-h does not print what --help prints"
version="$(answer --version)"
[[ "$version" =~ ^wez-pet\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version prints '$version'"
status=0
run --bogus || status=$?
[ "$status" = 2 ] || fail "--bogus exited with $status"
[ -z "$out" ] || fail "--bogus wrote to standard output: $out"
grep -q '^Uso: wez-pet' <<<"$err" || fail "--bogus prints no usage on standard error: $err"
echo "command line: --help, -h and --version answered, --bogus was refused, and nothing started"
