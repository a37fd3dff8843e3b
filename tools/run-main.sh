#!/usr/bin/env bash
# The main job of `make run`: renders the demo through the real processor and
# says where everything is.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
artefacts="$root/$build/Halvorin_artefacts/Release"
vst3="$artefacts/VST3/Halvorin.vst3"
lv2="$artefacts/LV2/Halvorin.lv2"
app="$artefacts/Standalone/Halvorin"
render="$root/$build/tools/halvorin-render"
snapshot="$root/$build/tools/snapshot/halvorin-snapshot"
out="$root/out"

[ -f "$vst3/Contents/x86_64-linux/Halvorin.so" ] || { echo "run: VST3 module missing in $vst3" >&2; exit 1; }
[ -f "$lv2/libHalvorin.so" ] && [ -f "$lv2/manifest.ttl" ] || { echo "run: LV2 bundle missing in $lv2" >&2; exit 1; }
[ -x "$app" ] || { echo "run: standalone program missing at $app" >&2; exit 1; }

mkdir -p "$out"
"$render" --save-input "$out/demo-in.wav" --spectrogram "$out/demo-spectrogram.png" "$out/demo-out.wav"
"$snapshot" "$out/editor.png"
"$snapshot" --about "$out/about.png"

echo
echo "Demo input:         $out/demo-in.wav"
echo "Demo output:        $out/demo-out.wav"
echo "Spectrogram:        $out/demo-spectrogram.png"
echo "Editor picture:     $out/editor.png"
echo "About overlay:      $out/about.png"
echo "VST3 bundle:        $vst3"
echo "LV2 bundle:         $lv2"
echo "Standalone program: $app"
