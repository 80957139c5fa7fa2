#!/usr/bin/env bash
# Builds the URL parser's libFuzzer target with clang and runs it for a fixed time
# (FUZZ_SECONDS, 30 by default) from the seed corpus. Exits non-zero on any finding
# (crash, sanitizer report, broken round trip, out-of-memory, time-out); the input is
# left in the work folder.
#
#   tests/url/fuzz/run.sh [work-folder]
#
# Needs clang 16 or newer (for the C++23 library in use) with its compiler-rt.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
work="${1:-$root/build-fuzz-url}"
seconds="${FUZZ_SECONDS:-30}"

# What the target compiles and links; a new dependency of the URL module is one line here.
sources=(
  "$root"/src/url/url*.cpp
  "$root/src/text/charset_utf8.cpp"
  "$root/src/download/file_name.cpp"
  "$here/url_fuzzer.cpp"
)
libraries=(
  -lfmt
  -licuuc
  -licudata
)

compiler=""
for candidate in clang++-19 clang++-18 clang++-17 clang++-16 clang++; do
  if command -v "$candidate" >/dev/null &&
     [ "$("$candidate" -dumpversion | cut -d. -f1)" -ge 16 ]; then
    compiler="$candidate"
    break
  fi
done
if [ -z "$compiler" ]; then
  echo "URL fuzzing needs clang 16 or newer (Debian: clang-16 libclang-rt-16-dev)" >&2
  exit 1
fi

mkdir -p "$work/corpus" "$work/findings"
# libstdc++ gates std::expected on the C++20 concepts level, which clang 16 implements
# but does not yet announce.
"$compiler" -std=c++2b -D__cpp_concepts=202002L -Wno-builtin-macro-redefined -Wno-macro-redefined \
  -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root/src" "${sources[@]}" "${libraries[@]}" -o "$work/url_fuzzer"

# Leak checks at exit stop the world with ptrace and can hang a failing run; the
# sanitizers still catch every memory error while it runs.
export ASAN_OPTIONS="detect_leaks=0:symbolize=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
log="$work/fuzz.log"
# A finding that wedges the sanitizer's report is ended by the outer limit.
if ! timeout -s KILL "$((seconds + 120))" "$work/url_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
  -max_len=512 -dict="$here/url.dict" -artifact_prefix="$work/findings/" \
  -print_final_stats=1 "$work/corpus" "$here/corpus" >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "URL fuzzing found a fault; the input is in $work/findings" >&2
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
echo "URL fuzzing: no finding in ${seconds}s"
