#!/usr/bin/env bash
# Installs what Yarno needs to build, run and test on Debian 12. Safe to run again:
# it only asks apt for packages that are missing and runs `npm ci` only when the
# front end's lock file changed since the last install.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev nlohmann-json3-dev libasio-dev libcurl4-openssl-dev libssl-dev
  libsodium-dev minisign libarchive-dev zlib1g-dev libicu-dev libhowardhinnant-date-dev libfmt-dev
  libmecab-dev mecab-ipadic-utf8
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev
  libsentencepiece-dev libopenblas-dev sentencepiece python3-numpy
  libcpp-httplib-dev openssl ca-certificates
  libboost-dev libpqxx-dev postgresql
  mpv ffmpeg fonts-noto-cjk xvfb xauth dbus dbus-x11 gnome-keyring
  bubblewrap xdg-dbus-proxy webkit2gtk-driver python3 librsvg2-common x11-utils xdotool
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi

updated=""
if [ "${#missing[@]}" -gt 0 ]; then
  echo "yarno: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  updated=1
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  # A fresh system's package lists may be empty: without them apt finds neither package.
  [ -n "$updated" ] || $SUDO apt-get update -q
  $SUDO apt-get install -y -q nodejs npm
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -f "$root/frontend/package-lock.json" ]; then
  stamp="$root/frontend/node_modules/.yarno-lock-sha256"
  want="$(sha256sum "$root/frontend/package-lock.json" | cut -d' ' -f1)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    (cd "$root/frontend" && npm ci --no-audit --no-fund)
    echo "$want" > "$stamp"
  fi
fi
