# Shared by the libFuzzer targets' run.sh scripts, which source it, describe their target
# and call fuzz_run with the work folder and the seconds to run:
#
#   fuzz_label="URL" fuzz_program=url_fuzzer fuzz_max_len=512
#   fuzz_sources=(...)              # what the target compiles besides <program>.cpp ...
#   fuzz_libraries=(-lfmt ...)      # ... and links
#   fuzz_run "$work" "$seconds"
#
# The target's folder holds <program>.cpp, one dictionary (*.dict) and, when it has
# fixed seeds, corpus/. A target that makes its seeds defines fuzz_make_seeds, called
# with the work folder once the target is built, which fills <work>/seeds.
#
# fuzz_run builds the target with clang, runs it for the given time from the seeds and
# exits non-zero on any finding (crash, sanitizer report, out-of-memory, time-out, or
# whatever the target itself aborts on); the input is left in the work folder's
# findings/. Needs clang 16 or newer (for the C++23 library in use) with its compiler-rt.

fuzz_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
fuzz_here="$(cd "$(dirname "$0")" && pwd)"

fuzz_compiler() {
  local candidate
  for candidate in clang++-19 clang++-18 clang++-17 clang++-16 clang++; do
    if command -v "$candidate" >/dev/null &&
       [ "$("$candidate" -dumpversion | cut -d. -f1)" -ge 16 ]; then
      echo "$candidate"
      return
    fi
  done
  echo "$fuzz_label fuzzing needs clang 16 or newer (Debian: clang-16 libclang-rt-16-dev)" >&2
  exit 1
}

fuzz_run() {
  local work="$1" seconds="$2" compiler dictionaries seeds=()
  compiler="$(fuzz_compiler)"
  dictionaries=("$fuzz_here"/*.dict)
  if [ -d "$fuzz_here/corpus" ]; then
    seeds+=("$fuzz_here/corpus")
  fi
  mkdir -p "$work/corpus" "$work/findings"
  # libstdc++ gates std::expected on the C++20 concepts level, which clang 16 implements
  # but does not yet announce.
  "$compiler" -std=c++2b -D__cpp_concepts=202002L -Wno-builtin-macro-redefined -Wno-macro-redefined \
    -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$fuzz_root/src" "${fuzz_sources[@]}" "$fuzz_here/$fuzz_program.cpp" \
    "${fuzz_libraries[@]}" -o "$work/$fuzz_program"

  if declare -F fuzz_make_seeds >/dev/null; then
    fuzz_make_seeds "$work"
    seeds+=("$work/seeds")
  fi

  # Leak checks at exit stop the world with ptrace and can hang a failing run; the
  # sanitizers still catch every memory error while it runs.
  #
  # A malloc larger than the memory limit returns NULL, as it may on a user's machine,
  # instead of counting as a finding: libarchive asks for a size a hostile header
  # declares (an 8 GiB coder property list in a 247-byte 7z) and copes with NULL, and a
  # real process gets that memory unused or not at all. Memory really used still counts
  # (-rss_limit_mb), and so does any C++ new over the limit, which is our own code's.
  local memory_limit_mb=1024
  export ASAN_OPTIONS="detect_leaks=0:symbolize=1:abort_on_error=0:allocator_may_return_null=1:max_allocation_size_mb=$memory_limit_mb"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  # The fuzzer reports every new input; keep that in a log and show its end on a finding.
  local log="$work/fuzz.log"
  # A finding that wedges the sanitizer's report is ended by the outer limit.
  if ! timeout -s KILL "$((seconds + 120))" "$work/$fuzz_program" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb="$memory_limit_mb" -max_len="$fuzz_max_len" -dict="${dictionaries[0]}" \
    -artifact_prefix="$work/findings/" -print_final_stats=1 "$work/corpus" "${seeds[@]}" \
    >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "$fuzz_label fuzzing found a fault; the input is in $work/findings" >&2
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
  echo "$fuzz_label fuzzing: no finding in ${seconds}s"
}
