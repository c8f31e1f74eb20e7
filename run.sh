#!/usr/bin/env bash
# Sets up what is missing, builds the plugins, installs them for this user, renders the demo
# file through the clipper and starts the standalone app when there is a display.
set -euo pipefail
cd "$(dirname "$0")"
# Lets ccache reuse compiles across clones of this repository.
export CCACHE_BASEDIR="$PWD"

scripts/setup.sh
scripts/configure.sh build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target BraskClipper_All brask-render brask-snapshot

artefacts=build/BraskClipper_artefacts/Release
vst3_dir="${VST3_DIR:-$HOME/.vst3}"
lv2_dir="${LV2_DIR:-$HOME/.lv2}"
mkdir -p "$vst3_dir" "$lv2_dir"
rm -rf "$vst3_dir/Brask Clipper.vst3" "$lv2_dir/Brask Clipper.lv2"
cp -R "$artefacts/VST3/Brask Clipper.vst3" "$vst3_dir/"
cp -R "$artefacts/LV2/Brask Clipper.lv2" "$lv2_dir/"
echo "VST3 installed in: $vst3_dir/Brask Clipper.vst3"
echo "LV2 installed in:  $lv2_dir/Brask Clipper.lv2"

build/tools/brask-render resources/demo.wav build/demo-clipped.wav --drive 6 --shape 30
echo "Demo rendered:     build/demo-clipped.wav (from resources/demo.wav, 6 dB of drive)"
# The same master for delivery: the true-peak limiter after the clipper, 16 bits with dither.
build/tools/brask-render resources/demo.wav build/demo-master.wav --drive 6 --shape 30 --true-peak -1 --bits 16
echo "Demo mastered:     build/demo-master.wav (the same with --true-peak -1: the clipper holds the samples at"
echo "                   -0.2 dBFS but the waveform between them reaches about +0.5 dBTP; the limiter brings"
echo "                   the file's true peak under -1 dBTP, for a loss of about 0.5 LU of loudness)"

standalone="$artefacts/Standalone/Brask Clipper"
if [ -n "${DISPLAY:-}" ]; then
    echo "Starting the standalone app: $standalone"
    exec "$standalone"
else
    echo "No display: the standalone app is $standalone"
fi
