#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: the unit and host tests, the same unit
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, the tests that involve more than one
# thread under ThreadSanitizer, then one short benchmark run.
set -euo pipefail
cd "$(dirname "$0")"
# Lets ccache reuse compiles across clones of this repository.
export CCACHE_BASEDIR="$PWD"
jobs=$(nproc)

scripts/setup.sh

# Our own code's warnings are errors here; the framework's code compiles quietly.
scripts/configure.sh build -DCMAKE_BUILD_TYPE=Release -DBRASK_WARNINGS_AS_ERRORS=ON
cmake --build build -j "$jobs"

# Sanitizer builds: light optimisation and line tables only, which halves their compile time and
# still names the file and line of every report.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DBRASK_WARNINGS_AS_ERRORS=ON)
scripts/configure.sh build-asan "${sanitizer_flags[@]}" -DBRASK_SANITIZE=ON
cmake --build build-asan -j "$jobs" --target brask_unit_tests

scripts/configure.sh build-tsan "${sanitizer_flags[@]}" -DBRASK_SANITIZE_THREAD=ON
cmake --build build-tsan -j "$jobs" --target brask_tests brask_render_tests brask_gui_tests

# The tests where threads meet: the update worker, preset saving, files named from several
# threads, the UI tree across threads, editors opening and closing, the 3D head's render thread,
# brask-render's batches and albums (a worker per core) and its passes on two threads. Their fuzz
# tests run on one thread and are left to the other two runs.
tsan_tests='UpdateCheck|Presets|UserFiles|SafeFile|ScreenTest|Editor|State\.|Window|Blobby3D|NoGlx|RenderTool\.Batch|RenderTool\.OnTwoThreads|RenderTool\.AnAlbumWithout|RenderTool\.AnAlbumTrack|Relay\.'
tsan_skip='Mutated'

echo "== Tests"
# GUI tests need a display: a virtual one does. It must not reset when its last client leaves: a
# reset in the middle of a program's start drops the window-manager atoms it has just made.
xvfb=(xvfb-run -a -s "-screen 0 1920x1200x24 -noreset")
status=0
"${xvfb[@]}" ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" || status=1
echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# Mesa's software renderer frees LLVM's buffers with free(), and JUCE 7.0.5 keeps one X visual
# list per OpenGL context: neither is ours to mend. Preloading the driver keeps it loaded to the
# end, so what it leaves behind is still named after it and suppressed.
mesa_driver="/usr/lib/$(gcc -print-multiarch)/dri/swrast_dri.so"
# The update check opens libcurl when it first runs and the framework closes it at exit, which
# would leave libcurl's own allocations unreachable: preloaded, it stays loaded to the end.
curl_library="/usr/lib/$(gcc -print-multiarch)/libcurl-gnutls.so.4"
ASAN_OPTIONS=detect_leaks=1:alloc_dealloc_mismatch=0:verify_asan_link_order=0 \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" LD_PRELOAD="$mesa_driver $curl_library" "${xvfb[@]}" \
    ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" || status=1
echo "== Update check, presets, safe files, UI state, editor and batch render tests under ThreadSanitizer"
# Mesa's software renderer is not instrumented: what it does with its own locks is not ours.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" LD_PRELOAD="$mesa_driver" "${xvfb[@]}" \
    ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$jobs" -R "$tsan_tests" -E "$tsan_skip" || status=1

echo "== Benchmarks (one short run; figures only, but a crash fails the command)"
# The 3D head's benchmarks need a display with OpenGL: a virtual one with Mesa does.
# The album benchmark's tracks are 3 s long here (3 minutes when run by hand).
BRASK_BENCH_ALBUM_SECONDS=3 "${xvfb[@]}" build/bench/brask_bench --benchmark_min_time=0.05 \
    || { echo "benchmark failed"; status=1; }
exit $status
