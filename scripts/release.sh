#!/usr/bin/env bash
# Builds the release archive of Yarno for this machine's architecture and signs it with the
# maker's minisign secret key, which is kept outside the repository:
#
#   scripts/release.sh --key /path/outside/the/repo/yarno.key --public-key-file /path/yarno.pub \
#     [--download-url https://releases.yarno.app] [--out dist]
#
# The archive is a gzip tar of one folder, Yarno.app/, holding bin/yarno (assets and the
# dictionary are inside the binary). The signature is minisign's prehashed form with the
# trusted comment "yarno <version> linux <arch>", which the updater requires. The script
# prints the release description the update endpoint serves for it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
key="" public_key="" out="$root/dist" download_url="https://releases.yarno.app" jobs="${YARNO_JOBS:-2}"
while [ $# -gt 0 ]; do
  case "$1" in
    --key) key="$2"; shift 2 ;;
    --public-key-file) public_key="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --download-url) download_url="${2%/}"; shift 2 ;;
    *) echo "release.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -n "$key" ] && [ -f "$key" ] || { echo "release.sh: --key must name the minisign secret key file" >&2; exit 2; }
[ -n "$public_key" ] && [ -f "$public_key" ] || { echo "release.sh: --public-key-file must name the public key file" >&2; exit 2; }
case "$(realpath "$key")" in
  "$root"/*) echo "release.sh: the secret key must live outside the repository" >&2; exit 2 ;;
esac
command -v minisign >/dev/null || { echo "release.sh: minisign is not installed" >&2; exit 2; }

# The app checks every update against the key it was built with.
key_b64="$(base64 -w0 < "$public_key")"
build="$root/build-release"
source "$root/scripts/build-env.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DYARNO_BUILD_TESTS=OFF -DYARNO_BUILD_BENCH=OFF \
  -DYARNO_UPDATER_PUBLIC_KEY="$key_b64"
cmake --build "$build" -j "$jobs" --target yarno

version="$(sed -n 's/^#define YARNO_APP_VERSION "\(.*\)"$/\1/p' "$build/generated/updater/updater_settings.hpp")"
arch="$(sed -n 's/^#define YARNO_UPDATE_ARCH "\(.*\)"$/\1/p' "$build/generated/updater/updater_settings.hpp")"
name="yarno-$version-linux-$arch.tar.gz"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
install -d -m 0755 "$stage/Yarno.app/bin"
install -m 0755 "$build/yarno" "$stage/Yarno.app/bin/yarno"
strip --strip-unneeded "$stage/Yarno.app/bin/yarno"
mkdir -p "$out"
# Stable owners and times, folders before files; no links.
tar --create --gzip --format=gnu --owner=0 --group=0 --numeric-owner --mtime='@0' --sort=name \
  --directory "$stage" --file "$out/$name" Yarno.app
minisign -S -s "$key" -m "$out/$name" -t "yarno $version linux $arch"
signature="$(base64 -w0 < "$out/$name.minisig")"

cat <<JSON
{"version":"$version","notes":"","pub_date":"$(date -u +%Y-%m-%dT%H:%M:%SZ)","platforms":{"linux-$arch":{"url":"$download_url/$name","signature":"$signature"}}}
JSON
