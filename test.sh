#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: the unit and host tests, the same unit
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, and one short benchmark run.
set -euo pipefail
cd "$(dirname "$0")"
# Lets ccache reuse compiles across clones of this repository.
export CCACHE_BASEDIR="$PWD"
jobs=$(nproc)

scripts/setup.sh

scripts/configure.sh build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"

scripts/configure.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRASK_SANITIZE=ON
cmake --build build-asan -j "$jobs" --target brask_unit_tests

echo "== Benchmarks (one short run; figures only, no pass or fail)"
# The 3D head's benchmarks need a display with OpenGL: a virtual one with Mesa does.
xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/brask_bench --benchmark_min_time=0.05

echo "== Tests"
# GUI tests need a display: a virtual one does.
status=0
xvfb-run -a -s "-screen 0 1920x1200x24" ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" || status=1
echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 xvfb-run -a -s "-screen 0 1920x1200x24" \
    ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" || status=1
exit $status
