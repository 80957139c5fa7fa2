#!/usr/bin/env bash
# Runs the URL parser's libFuzzer target, whose findings include a broken round trip, for
# FUZZ_SECONDS (30 by default); see tests/support/fuzz.sh.
#
#   tests/url/fuzz/run.sh [work-folder]
set -euo pipefail
source "$(dirname "$0")/../../support/fuzz.sh"

fuzz_label="URL" fuzz_program=url_fuzzer fuzz_max_len=512
# A new dependency of the URL module is one entry here.
fuzz_sources=("$fuzz_root"/src/url/*.cpp "$fuzz_root"/src/text/charset_utf8.cpp
              "$fuzz_root"/src/core/login.cpp "$fuzz_root"/src/download/cache_names.cpp)
fuzz_libraries=(-lfmt -licuuc -licudata)
fuzz_run "${1:-$fuzz_root/build-fuzz-url}" "${FUZZ_SECONDS:-30}"
