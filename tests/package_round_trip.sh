#!/usr/bin/env bash
# The Debian package as a user gets it: scripts/package builds it from the build folder
# (ORVANE_BUILD_DIR), dpkg-deb -x unpacks it into a temporary root, and the unpacked programs run
# from there alone: orvane --version, orvane-service --help, and orvane export of the packaged
# example room against an orvane-service of the package, whose viewer pages come from the
# package too. Prints one line per failed check; exit 1 when any failed.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
expect_eq() { [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"; }

deb=$("$root/scripts/package") || { echo "FAILED: scripts/package"; exit 1; }
[ -f "$deb" ] || { echo "FAILED: no package at '$deb'"; exit 1; }
unpacked=$(mktemp -d)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$unpacked"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$unpacked/root" || { echo "FAILED: dpkg-deb -x $deb"; exit 1; }
usr=$unpacked/root/usr
# Nothing may come from the build or source folders: no plug-in setting, a working folder of its own.
unset ORVANE_PLUGIN_DIR ORVANE_INFO_SERVER ORVANE_TOKEN
cd "$unpacked"

# The package's control data: its name, and dependencies found from the shared libraries.
expect_eq "Package" "$(dpkg-deb -f "$deb" Package)" "orvane"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libassimp libjsoncpp libcurl libcpp-httplib libembree libopenimageio libc6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
for file in bin/orvane bin/orvane-service lib/orvane/liborvane_host.so lib/orvane/liborvane_oiio_codec.so \
  lib/orvane/plugins/Pontel.gup \
  lib/orvane/plugins/OrvaneCore2015.so share/orvane/viewer/scene.html share/orvane/examples/room.scene.json \
  share/man/man1/orvane.1.gz share/man/man1/orvane-service.1.gz share/bash-completion/completions/orvane \
  share/bash-completion/completions/orvane-service share/systemd/user/orvane-service.service \
  share/doc/orvane/README.md; do
  [ -e "$usr/$file" ] || fail "missing /usr/$file"
done
grep -q "^ExecStart=/usr/bin/orvane-service " "$usr/share/systemd/user/orvane-service.service" ||
  fail "the unit does not start /usr/bin/orvane-service"

version=$("$usr/bin/orvane" --version 2>&1)
[[ $version =~ ^Orvane\ core\ module\ [0-9.]+\ Build\([0-9]{6}\)$ ]] || fail "orvane --version: $version"

# A TGA is read by the bitmap module the host loads from its own folder at the first such file.
printf '\0\0\2\0\0\0\0\0\0\0\0\0\2\0\1\0\30\0\20\40\60\20\40\60' >"$unpacked/pixels.tga"
printf 'b = openBitMap "%s"\nprint b.width\n' "$unpacked/pixels.tga" >"$unpacked/tga.ms"
width=$("$usr/bin/orvane" script "$unpacked/tga.ms" 2>&1)
expect_eq "orvane script reading a TGA" "$width" 2

help=$("$usr/bin/orvane-service" --help 2>"$unpacked/help.err")
status=$?
expect_eq "orvane-service --help status" "$status" 0
expect_eq "orvane-service --help first line" "${help%%$'\n'*}" \
  "The local Orvane service: the online service and its storage, played on this machine."
expect_eq "orvane-service --help standard error" "$(cat "$unpacked/help.err")" ""

token=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
(umask 077 && printf '%s\n' "$token" >"$unpacked/tokens")
mkdir -p "$unpacked/export"
coproc service { exec "$usr/bin/orvane-service" --port 0 --data "$unpacked/data" --token-file "$unpacked/tokens" 2>"$unpacked/service.err"; }
service_pid=$service_PID
read -r address <&"${service[0]}" || fail "orvane-service printed no address: $(cat "$unpacked/service.err")"
exec {service_output}<&"${service[0]}"
cat <&"$service_output" >"$unpacked/service.out" &

message=$(TMPDIR="$unpacked/export" ORVANE_INFO_SERVER="$address" ORVANE_TOKEN="$token" \
  "$usr/bin/orvane" export "$usr/share/orvane/examples/room.scene.json" 2>"$unpacked/export.err")
status=$?
expect_eq "orvane export status" "$status" 0
expect_eq "orvane export message" "$message" "Success: Upload succeed!"
[ "$status" = 0 ] || cat "$unpacked/export.err"
stored=$(find "$unpacked/data/storage" -type f ! -name '*.json' | wc -l)
expect_eq "packages stored" "$stored" 1
# The viewer's pages and the three.js module it serves, read from /usr/share/orvane/viewer.
for page in / /viewer/scene_page.js /viewer/three/three.module.js; do
  expect_eq "GET $page" "$(curl -s -o /dev/null -w '%{http_code}' "$address$page")" 200
done
kill -TERM "$service_pid"
wait "$service_pid"
expect_eq "orvane-service status after SIGTERM" "$?" 0
service_pid=

if command -v man >/dev/null; then
  for page in orvane orvane-service; do
    first=$(MANWIDTH=80 man -l "$usr/share/man/man1/$page.1.gz" 2>&1 | head -n 1)
    [[ $first == ORVANE* ]] || fail "man -l $page.1.gz: $first"
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "package round trip: $(basename "$deb") unpacked and run"
