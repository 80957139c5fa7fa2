#!/usr/bin/env bash
# Installs the demo product with the built installer:  tools/demo/run-demo.sh BUILD_DIR
set -euo pipefail
here=$(dirname "$(realpath "$0")")
exec python3 "$here/run_demo.py" "$(realpath "${1:-build}")"
