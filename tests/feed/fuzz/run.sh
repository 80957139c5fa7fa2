#!/usr/bin/env bash
# Runs the feed reader's libFuzzer target for FUZZ_SECONDS (60 by default); see
# tests/support/fuzz.sh.
#
#   tests/feed/fuzz/run.sh [work-folder]
set -euo pipefail
source "$(dirname "$0")/../../support/fuzz.sh"

fuzz_label="feed" fuzz_program=feed_text_fuzzer fuzz_max_len=4096
fuzz_sources=("$fuzz_root"/src/feed/{feed_text,yaml_document,yaml_values}.cpp)
fuzz_libraries=(-lyaml-cpp -lfmt)
fuzz_run "${1:-$fuzz_root/build-fuzz}" "${FUZZ_SECONDS:-60}"
