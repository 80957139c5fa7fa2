#!/usr/bin/env bash
# Generates the demo product's release into OUT_DIR: three component archives made by
# the real archivers (7z, zip), the installer, and a "latest.yml" with their digests.
#   make-demo.sh OUT_DIR [MEDIA_MB]
# MEDIA_MB sizes the media component (60 by default: large enough for several parts).
set -euo pipefail
out=$(realpath -m "$1")
media_mb=${2:-60}
here=$(dirname "$(realpath "$0")")
version=2.4.0

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# core: the application files, LZMA2-compressed 7z.
mkdir -p "$work/core/core/resources"
printf 'Corvane Lumora Vadadorer %s\n' "$version" > "$work/core/core/version.txt"
for i in $(seq 1 40); do
  printf 'resource %d of the demo product\n' "$i" | head -c 4000 > "$work/core/core/resources/res-$i.txt"
done
(cd "$work/core" && 7z a -t7z -mx=5 "$out/core.7z" core >/dev/null)

# node_modules: a zip that carries the package under its temporary name.
mkdir -p "$work/nm"
head -c 300000 /dev/zero | tr '\0' 'n' > "$work/nm/node_modules.asar_tmp"
(cd "$work/nm" && zip -q -9 "$out/node_modules.zip" node_modules.asar_tmp)

# media: incompressible data stored as is, so the archive is big enough to download in parts.
mkdir -p "$work/media/media"
head -c $((media_mb * 1024 * 1024)) /dev/urandom > "$work/media/media/clips.bin"
(cd "$work/media" && 7z a -t7z -mx=0 "$out/media.7z" media >/dev/null)

installer="Corvane-Lumora-Vadadorer-Setup-$version.sh"
sed "s/@DEMO_VERSION@/$version/" "$here/demo-installer.sh" > "$out/$installer"

md5() { md5sum "$1" | cut -d' ' -f1; }
size() { stat -c %s "$1"; }
sha512_b64() { openssl dgst -sha512 -binary "$1" | base64 -w0; }

{
  echo "version: $version"
  echo "files:"
  echo "  - url: $installer"
  echo "    sha512: $(sha512_b64 "$out/$installer")"
  echo "    size: $(size "$out/$installer")"
  echo "componments:"
  for entry in core:core.7z node_modules:node_modules.zip media:media.7z; do
    role=${entry%%:*}
    file=${entry#*:}
    echo "  - role: $role"
    echo "    version: $version"
    echo "    url: $file"
    echo "    md5: $(md5 "$out/$file")"
    echo "    size: $(size "$out/$file")"
  done
} > "$out/latest.yml"
echo "$out"
