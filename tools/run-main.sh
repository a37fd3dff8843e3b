#!/usr/bin/env bash
# The main job of `make run`: says where the built plug-in and program are.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
artefacts="$root/$build/Halvorin_artefacts/Release"

vst3="$artefacts/VST3/Halvorin.vst3"
app="$artefacts/Standalone/Halvorin"
[ -f "$vst3/Contents/x86_64-linux/Halvorin.so" ] || { echo "run: VST3 module missing in $vst3" >&2; exit 1; }
[ -x "$app" ] || { echo "run: standalone program missing at $app" >&2; exit 1; }

echo "VST3 bundle:        $vst3"
echo "Standalone program: $app"
