#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$@"
cd "$build"
# A demo that did not end cleanly leaves its world to the stand-in engine of
# build/bin; the tests give it their own.
rm -f "$build/bin/standin.json"
# A failing test's output is printed; every test's output stays in LastTest.log.
if ! ctest --output-on-failure -j "$(nproc)" --timeout 600; then
    echo "test output: $build/Testing/Temporary/LastTest.log" >&2
    exit 1
fi
