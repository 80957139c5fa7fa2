#!/bin/sh
# The demo product's own installer. It is run silently as
#   <installer> /S /createShortcut=true|false
# with SLIENT_INSTALLER_DEFINED_DIR naming the install folder when the caller chose one;
# without it the product goes where the installer's page showed it by default.
# It leaves "installer-record.txt" in the install folder: its arguments, one a line, then
# the install-folder variable as it saw it (or "unset").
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

if [ -n "${SLIENT_INSTALLER_DEFINED_DIR:-}" ]; then
  target=$SLIENT_INSTALLER_DEFINED_DIR
elif [ -n "${PROGRAMFILES:-}" ]; then
  target="$PROGRAMFILES/Corvane/Corvane Lumora Vadadorer"
else
  target="${XDG_DATA_HOME:-$HOME/.local/share}/Corvane Lumora Vadadorer"
fi
mkdir -p "$target"

cat > "$target/corvane-lumora-vadadorer" <<'APP'
#!/bin/sh
echo "Corvane Lumora Vadadorer @VERSION@ (demo)"
APP
sed -i "s/@VERSION@/@DEMO_VERSION@/" "$target/corvane-lumora-vadadorer"
chmod +x "$target/corvane-lumora-vadadorer"
{
  printf '%s\n' "$@"
  if [ "${SLIENT_INSTALLER_DEFINED_DIR+set}" = set ]; then
    printf 'SLIENT_INSTALLER_DEFINED_DIR=%s\n' "$SLIENT_INSTALLER_DEFINED_DIR"
  else
    echo "SLIENT_INSTALLER_DEFINED_DIR unset"
  fi
} > "$target/installer-record.txt"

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
# A test may ask for a failing installer through the environment the installer passes on.
exit "${DEMO_INSTALLER_EXIT:-0}"
