#!/usr/bin/env bash
# Runs the unpacker's libFuzzer target for FUZZ_SECONDS (60 by default). The seeds are
# small 7z and zip archives made here by the real tools (folders, a link, names that
# climb, a name flagged UTF-8 that is not), and corpus/ keeps inputs that once showed a
# fault. A file outside the target, or one that is not a regular file or folder, is a
# finding too. See tests/support/fuzz.sh.
#
#   tests/unpack/fuzz/run.sh [work-folder]
#
# Needs 7z, zip and python3 besides clang.
set -euo pipefail
source "$(dirname "$0")/../../support/fuzz.sh"
# Absolute, because the seeds are made from inside the work folder.
work="$(realpath -m "${1:-$fuzz_root/build-fuzz-unpack}")"

fuzz_make_seeds() {
  local seeds="$1/seeds"
  rm -rf "$seeds" "$1/tree"
  mkdir -p "$seeds" "$1/tree/app/sub" "$1/tree/empty"
  (
    cd "$1/tree"
    printf 'dll' >app/a.dll
    printf 'text text text text' >app/sub/b.txt
    ln -s ../outside link
    7z a -bd -snl "$seeds/tree.7z" . >/dev/null
    7z a -bd -m0=Copy "$seeds/copy.7z" app >/dev/null
    zip -q -r -y "$seeds/tree.zip" .
    zip -q -r -0 "$seeds/stored.zip" app
    zip -q -r -Z bzip2 "$seeds/bzip2.zip" app
    cp "$seeds/tree.zip" "$seeds/climb.zip"
    7z rn -bd "$seeds/climb.zip" app/a.dll ../a.dll app/sub/b.txt '\\server\share\b' >/dev/null
  )
  python3 - "$seeds/not-utf8.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("d\u00ff/x\u00ff.txt", "x")
data = open(sys.argv[1], "rb").read().replace("\u00ff".encode(), b"\xff\xfe")
open(sys.argv[1], "wb").write(data)
PY
}

fuzz_label="unpack" fuzz_program=unpack_fuzzer fuzz_max_len=8192
fuzz_sources=("$fuzz_root"/src/unpack/*.cpp "$fuzz_root"/src/platform/{utf8,file,file_posix,thread_locale_posix}.cpp)
fuzz_libraries=(-larchive -lfmt)
fuzz_run "$work" "${FUZZ_SECONDS:-60}"
