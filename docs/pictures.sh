#!/usr/bin/env bash
# pictures.sh [OUT_DIR]: makes the manual's pictures with brask-snapshot, the editor drawn by its
# own code (docs/pictures by default). Needs a build (./run.sh or ./test.sh) and, for the 3D head,
# a display with OpenGL: without DISPLAY it runs itself on a virtual one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/docs/pictures}")
snapshot="${BRASK_SNAPSHOT:-$root/build/tools/brask-snapshot}"
[ -x "$snapshot" ] || { echo "pictures.sh: no $snapshot: build first (./run.sh)" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$@"
fi

# A home of its own: no settings or presets of this computer show, none are written, and the
# update check reads a local version list instead of the maker's server.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME="$home/config"
echo '{"brask-clipper": "1.0.0"}' > "$home/current.json"
echo '{"brask-clipper": "2.0.0"}' > "$home/newer.json"
export QX_UPDATE_URL="file://$home/current.json"
mkdir -p "$out"

demo="$root/resources/demo.wav"
# Five seconds of the four-second demo loop: the traces are full, BLOBBY has settled and the last
# frame falls on a loud beat.
playing=(--audio "$demo" --frames 40 --seconds 5)
# CRT OFF keeps the pictures sharp and small, except where they show the CRT itself; 960 x 600
# for the big pictures, 640 x 400 for those shown side by side.
flat=(--set crt=OFF)
small=(--size 640x400)

shoot() {
    local name=$1
    shift
    local log
    if ! log=$("$snapshot" "$out/$name.png" "${flat[@]}" "$@" 2>&1); then
        echo "$log" >&2
        echo "pictures.sh: $name.png failed" >&2
        exit 1
    fi
    # A picture of the 3D head that fell back to 2D would show the wrong thing.
    if grep -q "falls back to 2D\|is drawn in 2D" <<<"$log"; then
        echo "$log" >&2
        echo "pictures.sh: $name.png needs OpenGL for the 3D head" >&2
        exit 1
    fi
    echo "$name.png"
}

shoot main "${playing[@]}" --param drive=6
# Clipping hard: the sound of the factory preset SMASH.
shoot clipping "${playing[@]}" --param input=6 --param drive=18 --param shape=100 --param detail=50
# In DELTA BLOBBY is always the see-through pixel art.
shoot delta "${playing[@]}" --param drive=16 --param shape=60 --param delta=on --set head=2D
shoot off "${playing[@]}" --param drive=6 --param on=off
shoot settings --click 297,12
QX_UPDATE_URL="file://$home/newer.json" shoot update --click 297,12 --move 160,131
shoot help --click 271,12 --move 184,184 --frames 2 --seconds 2.2
for pal in LAB DARK PHOSPHOR AMBER; do
    shoot "palette-${pal,,}" "${small[@]}" "${playing[@]}" --param drive=8 --set pal=$pal
done
shoot crt-off "${small[@]}" "${playing[@]}" --param drive=8
shoot crt-strong "${small[@]}" "${playing[@]}" --param drive=8 --set crt=STRONG
shoot head-pixel "${small[@]}" "${playing[@]}" --param drive=8 --set head=PIXEL
shoot head-2d "${small[@]}" "${playing[@]}" --param drive=8 --set head=2D
