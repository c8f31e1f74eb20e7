#!/usr/bin/env bash
# no-glx.sh GUI_TESTS: runs the no-GLX tests against an X server of its own, started without its
# GLX extension.
set -euo pipefail
tests=$1
dir=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$dir"' EXIT

# The server writes its display number once it accepts connections.
Xvfb -displayfd 3 -extension GLX -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
for _ in $(seq 1 300); do
    [ -s "$dir/display" ] && break
    kill -0 "$server" 2>/dev/null || { cat "$dir/log"; exit 1; }
    sleep 0.1
done
[ -s "$dir/display" ] || { echo "Xvfb did not start"; cat "$dir/log"; exit 1; }

DISPLAY=":$(head -n1 "$dir/display")" "$tests" --gtest_filter='NoGlx.*'
