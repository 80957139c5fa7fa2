#!/usr/bin/env bash
# Builds the installer and runs its main job: installing the built-in demo product from a
# feed served on loopback, in a sandbox under build/demo (never in your own folders).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
(cd frontend && npm run build --silent)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target kestrel_setup kestrel_feed_server
exec tools/demo/run-demo.sh build
