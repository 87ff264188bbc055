#!/usr/bin/env bash
# Installs the build into a fresh prefix as `cmake --install` does and checks the tree a Linux
# program needs: the executable, its own files, the menu entry (valid for desktop-file-validate)
# and the icons; that nothing in it points back into the build or source folder, no link and no
# rpath; and that the installed app, started elsewhere, takes its first round from the
# installed server; that --help and --version answer without starting anything.
# Usage: install_test.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
source_folder="$(realpath "$1")" build="$(realpath "$2")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
prefix="$(mktemp -d /tmp/wez-install-XXXXXX)"
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() { echo "install: $*" >&2; failed=1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/wez-pet lib/wez-pet/market.mjs lib/wez-pet/node_modules/@modelcontextprotocol/sdk/package.json \
            lib/wez-pet/hand_pose/palm_detection_full.onnx lib/wez-pet/hand_pose/hand_landmark_full.onnx \
            share/applications/wez-pet.desktop share/icons/hicolor/scalable/apps/wez-pet.svg \
            share/doc/wez-pet/copyright share/doc/wez-pet/changelog.gz share/doc/wez-pet/README.md \
            share/man/man1/wez-pet.1.gz share/man/es/man1/wez-pet.1.gz; do
  [ -s "$prefix/$file" ] || fail "$file is missing"
done
[ -x "$prefix/bin/wez-pet" ] || fail "bin/wez-pet is not executable"
for page in man/man1 man/es/man1; do
  zcat "$prefix/share/$page/wez-pet.1.gz" | grep -Fq 'nubo\-mcp/pet.env' || fail "the manual page in $page names no key file"
done
development="$(find "$prefix/lib/wez-pet/node_modules" -name '*.d.ts' -o -name '*.map' -o -iname 'readme*' -o -name test -o -name examples)"
[ -z "$development" ] || fail "development files of the npm modules installed: $(head -5 <<<"$development")"
for size in 16 22 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/wez-pet.png"
  got="$(identify -format '%wx%h %[channels]' "$icon" 2>&1)" || { fail "$icon: $got"; continue; }
  [ "$got" = "${size}x${size} srgba" ] || fail "$icon is $got, not ${size}x${size} with alpha"
done

report="$(desktop-file-validate "$prefix/share/applications/wez-pet.desktop" 2>&1)" ||
  fail "desktop-file-validate failed"
[ -z "$report" ] || fail "desktop-file-validate: $report"
grep -qx 'Name=WEZ Pet' "$prefix/share/applications/wez-pet.desktop" || fail "the menu entry is not named WEZ Pet"

links="$(find "$prefix" -type l)"
[ -z "$links" ] || fail "symbolic links installed: $links"
rpath="$(readelf -d "$prefix/bin/wez-pet" | grep -E 'RPATH|RUNPATH' || true)"
[ -z "$rpath" ] || fail "bin/wez-pet carries $rpath"
for folder in "$build" "$source_folder"; do
  mentions="$(grep -rlIF "$folder/" "$prefix" || true)"
  [ -z "$mentions" ] || fail "files naming $folder: $mentions"
done
[ $failed = 0 ] || exit 1

"$here/command_line.sh" "$prefix/bin/wez-pet"
"$here/first_round.sh" "$prefix/bin/wez-pet" "$prefix/lib/wez-pet" "$build" "$source_folder"
