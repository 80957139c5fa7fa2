#!/usr/bin/env bash
# Runs the installation system tests against a build folder:
#   tests/e2e/run.sh BUILD_DIR
# They need the program (kestrel_setup) and the feed server (tools/kestrel_feed_server)
# of that build, Xvfb, 7z and zip, and the page's node modules for measuring its controls.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
build=$(realpath "${1:?usage: run.sh BUILD_DIR}")
for binary in kestrel_setup tools/kestrel_feed_server; do
  if [ ! -x "$build/$binary" ]; then
    echo "missing $build/$binary: build the program and its tools first" >&2
    exit 1
  fi
done
shift
exec timeout 1500 python3 "$here/install_system_test.py" "$build" "$@"
