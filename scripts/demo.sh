#!/usr/bin/env bash
# Builds the installer and runs its main job against the built-in demo product.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
if [ -f frontend/package.json ]; then (cd frontend && npm run build --silent); fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -x tools/demo/run-demo.sh ]; then
  exec tools/demo/run-demo.sh build
fi
echo "the demo product is not part of this build yet"
