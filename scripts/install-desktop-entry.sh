#!/usr/bin/env bash
# Installs the app's menu entry and icon for the current user, pointing at the given binary:
# ~/.local/share/applications/yarno.desktop and the icon theme's "yarno" (scalable). Safe to
# run again; only files whose content changed are rewritten.
set -euo pipefail
binary="$(realpath "$1")"
root="$(cd "$(dirname "$0")/.." && pwd)"
data="${XDG_DATA_HOME:-$HOME/.local/share}"

icon_dir="$data/icons/hicolor/scalable/apps"
mkdir -p "$icon_dir" "$data/applications"
if ! cmp -s "$root/frontend/public/yarno.svg" "$icon_dir/yarno.svg"; then
  cp "$root/frontend/public/yarno.svg" "$icon_dir/yarno.svg"
  if command -v gtk-update-icon-cache >/dev/null 2>&1; then
    gtk-update-icon-cache -q -t "$data/icons/hicolor" 2>/dev/null || true
  fi
fi

entry="[Desktop Entry]
Type=Application
Name=Yarno
Comment=Learn Japanese from the anime you watch
Exec=\"$binary\"
Icon=yarno
Terminal=false
Categories=Education;Languages;
StartupWMClass=Yarno
"
target="$data/applications/yarno.desktop"
if [ ! -f "$target" ] || [ "$(cat "$target")" != "${entry%$'\n'}" ]; then
  printf '%s' "$entry" > "$target"
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$data/applications" 2>/dev/null || true
  fi
fi
