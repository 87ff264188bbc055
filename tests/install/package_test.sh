#!/usr/bin/env bash
# The Debian package as a user gets it: built by scripts/package, checked by lintian (no error, no
# warning), by its control data and by its contents, installed on this machine with apt-get, started as /usr/bin/wez-pet until its
# first round is saved, then removed again, also when a step fails. Needs root; skipped where
# wez-pet is already installed, so that a user's own installation is never removed.
# Usage: package_test.sh   (WEZ_BUILD_DIR chooses the build folder, as for the scripts)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${WEZ_BUILD_DIR:-$root/build}"
here="$root/tests/install"
if [ "$(id -u)" != 0 ]; then
  echo "package test: skipped, installing a package needs root"
  exit 0
fi
if dpkg-query -W -f='${Status}' wez-pet 2>/dev/null | grep -q 'ok installed'; then
  echo "package test: skipped, wez-pet is installed on this machine"
  exit 0
fi

deb="$("$root/scripts/package" | tail -1)"
echo "package test: $deb"
lintian --fail-on error,warning "$deb"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for package in nodejs libqt6core6 libqt6gui6 libqt6widgets6; do
  [[ ", $depends," =~ ,\ $package[\ ,] ]] || { echo "package test: Depends lacks $package" >&2; exit 1; }
done
[[ ", $depends," == *", nodejs (>= 18.20),"* ]] || { echo "package test: Depends names no nodejs version" >&2; exit 1; }
# A user finds where the key goes; the server's npm tree carries what node runs and no more.
contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for file in ./usr/share/man/man1/wez-pet.1.gz ./usr/share/man/es/man1/wez-pet.1.gz ./usr/share/doc/wez-pet/README.md; do
  grep -Fqx "$file" <<<"$contents" || { echo "package test: $file is missing" >&2; exit 1; }
done
if grep -E '\.(d\.[cm]?ts|map)$' <<<"$contents"; then
  echo "package test: the package carries development files of the npm modules" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
remove() { apt-get purge -y -q wez-pet >/dev/null 2>&1 || dpkg --purge wez-pet >/dev/null 2>&1 || true; }
trap remove EXIT
trap 'exit 1' INT TERM
apt-get install -y -q "$deb"
"$here/command_line.sh" /usr/bin/wez-pet
"$here/first_round.sh" /usr/bin/wez-pet /usr/lib/wez-pet "$build" "$root"
apt-get purge -y -q wez-pet
trap - EXIT
if dpkg-query -W -f='${Status}' wez-pet 2>/dev/null | grep -q 'ok installed' || [ -e /usr/lib/wez-pet ] ||
   [ -e /usr/bin/wez-pet ]; then
  echo "package test: wez-pet is still installed after its removal" >&2
  exit 1
fi
echo "package test: installed, started, first round saved, removed"
