#!/usr/bin/env bash
# configure.sh DIR [cmake options...]: configures a build folder with ccache. Always runs CMake, so
# a changed option takes effect; it is quick when nothing changed.
set -euo pipefail
dir=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/$dir" -G Ninja \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
