#!/usr/bin/env bash
# Installs what is missing, builds everything twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test: C++ units and integrations, the page
# tests in Chromium, and the system tests of the real program under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
generator=(-G Ninja)

if [ -f frontend/package.json ]; then
  # The page tests build frontend/dist themselves, which the program then embeds.
  (cd frontend && npm test --silent)
fi

cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-asan "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DKS_SANITIZE=ON -DKS_BUILD_APP=OFF >/dev/null
cmake --build build-asan -j "$jobs"

# A leak in the project's code fails the run; the suppressions name only libraries that
# keep their own allocations until the process ends.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/leak_suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 600)
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)
# The feed reader's fuzz target, for a short fixed time.
FUZZ_SECONDS=60 tests/feed/fuzz/run.sh build-fuzz
# The URL parser's round trip and the download file-name rule, for a short fixed time.
FUZZ_SECONDS=30 tests/url/fuzz/run.sh build-fuzz-url

# The unpacker's fuzz target, for a short fixed time.
FUZZ_SECONDS=30 tests/unpack/fuzz/run.sh build-fuzz-unpack

if [ -x tests/e2e/run.sh ]; then
  tests/e2e/run.sh build
fi
echo "all tests passed"
