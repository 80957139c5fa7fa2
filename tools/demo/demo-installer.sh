#!/bin/sh
# The demo product's own installer. It is run silently as
#   <installer> /S /createShortcut=true|false
# with SLIENT_INSTALLER_DEFINED_DIR naming the install folder when the caller chose one.
set -eu

silent=false
shortcut=false
for arg in "$@"; do
  case "$arg" in
    /S) silent=true ;;
    /createShortcut=true) shortcut=true ;;
    /createShortcut=false) shortcut=false ;;
    *) echo "unknown argument: $arg" >&2; exit 3 ;;
  esac
done
[ "$silent" = true ] || { echo "only the silent mode is supported" >&2; exit 4; }

target="${SLIENT_INSTALLER_DEFINED_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/Corvane Lumora Vadadorer}"
mkdir -p "$target"

cat > "$target/corvane-lumora-vadadorer" <<'APP'
#!/bin/sh
echo "Corvane Lumora Vadadorer @VERSION@ (demo)"
APP
sed -i "s/@VERSION@/${DEMO_VERSION:-@DEMO_VERSION@}/" "$target/corvane-lumora-vadadorer"
chmod +x "$target/corvane-lumora-vadadorer"
printf '%s\n' "$@" > "$target/installer-arguments.txt"

if [ "$shortcut" = true ]; then
  desktop="${XDG_DESKTOP_DIR:-$HOME/Desktop}"
  mkdir -p "$desktop"
  cat > "$desktop/corvane-lumora-vadadorer.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Corvane Lumora Vadadorer
Exec="$target/corvane-lumora-vadadorer"
Terminal=false
DESKTOP
fi
exit "${DEMO_INSTALLER_EXIT:-0}"
