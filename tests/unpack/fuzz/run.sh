#!/usr/bin/env bash
# Builds the unpacker's libFuzzer target with clang and runs it for a fixed time
# (FUZZ_SECONDS, 60 by default). The seeds are small 7z and zip archives made here by the
# real tools (folders, a link, names that climb, a name flagged UTF-8 that is not).
# Exits non-zero on any finding (crash, sanitizer report, a file outside the target or
# one that is not a regular file or folder, out-of-memory, time-out); the input is left
# in the work folder.
#
#   tests/unpack/fuzz/run.sh [work-folder]
#
# Needs clang 16 or newer (for the C++23 library in use) with its compiler-rt, 7z, zip
# and python3.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
work="${1:-$root/build-fuzz-unpack}"
seconds="${FUZZ_SECONDS:-60}"

compiler=""
for candidate in clang++-19 clang++-18 clang++-17 clang++-16 clang++; do
  if command -v "$candidate" >/dev/null &&
     [ "$("$candidate" -dumpversion | cut -d. -f1)" -ge 16 ]; then
    compiler="$candidate"
    break
  fi
done
if [ -z "$compiler" ]; then
  echo "unpack fuzzing needs clang 16 or newer (Debian: clang-16 libclang-rt-16-dev)" >&2
  exit 1
fi

mkdir -p "$work/corpus" "$work/findings"
# libstdc++ gates std::expected on the C++20 concepts level, which clang 16 implements
# but does not yet announce.
"$compiler" -std=c++2b -D__cpp_concepts=202002L -Wno-builtin-macro-redefined -Wno-macro-redefined \
  -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root/src" \
  "$root"/src/unpack/unpack*.cpp "$root/src/unpack/zip_stored_names.cpp" \
  "$root/src/platform/utf8.cpp" "$root/src/shell/events.cpp" "$here/unpack_fuzzer.cpp" \
  -larchive -lfmt -o "$work/unpack_fuzzer"

seeds="$work/seeds"
rm -rf "$seeds" "$work/tree"
mkdir -p "$seeds" "$work/tree/app/sub" "$work/tree/empty"
(
  cd "$work/tree"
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

# Leak checks at exit stop the world with ptrace and can hang a failing run; the
# sanitizers still catch every memory error while it runs.
export ASAN_OPTIONS="detect_leaks=0:symbolize=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The fuzzer reports every new input; keep that in a log and show its end on a finding.
log="$work/fuzz.log"
# A finding that wedges the sanitizer's report is ended by the outer limit.
if ! timeout -s KILL "$((seconds + 120))" "$work/unpack_fuzzer" -max_total_time="$seconds" \
  -timeout=10 -rss_limit_mb=1024 -max_len=8192 -dict="$here/unpack.dict" \
  -artifact_prefix="$work/findings/" -print_final_stats=1 "$work/corpus" "$seeds" \
  >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "unpack fuzzing found a fault; the input is in $work/findings" >&2
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
echo "unpack fuzzing: no finding in ${seconds}s"
