#!/usr/bin/env bash
# Renders the tuning demonstrations with the built render tool: the strings
# following the chords of tests/fixtures/tuning/progression.mid, and the
# strings in 5-limit just intonation, each with its spectrogram.
#   tools/tuning-demo.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-$build/tuning-demo}
render="$build/tools/halvorin-render"
fixtures=tests/fixtures/tuning
mkdir -p "$out"

# Short noise bursts, four a second for nine seconds: the strings answer
# each with their own pitches, which the spectrogram then shows as lines.
python3 - "$out/bursts.wav" <<'EOF'
import random, struct, sys, wave
rate, seconds = 48000, 9
random.seed(7)
frames = bytearray()
for i in range(rate * seconds):
    t = i % (rate // 4)
    level = 0.35 * max(0.0, 1.0 - t / 1200.0)
    value = int(32767 * level * (random.random() * 2.0 - 1.0))
    frames += struct.pack("<hh", value, value)
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate); w.writeframes(bytes(frames))
EOF

# Clean lines: no detune or wandering, the spread that keeps the notes, all wet.
common=(--set mix=1 --set detune=0 --set instability=0 --set spread=0.6 --set decay=3 --set damping=0.2)

"$render" "${common[@]}" --midi "$fixtures/progression.mid" \
  --spectrogram "$out/chords.png" "$out/bursts.wav" "$out/chords.wav"

"$render" "${common[@]}" --set root=C --set scale=Major --scala "$fixtures/just-intonation.scl" \
  --spectrogram "$out/just.png" "$out/bursts.wav" "$out/just.wav"

"$render" "${common[@]}" --set root=C --set scale=Major \
  --spectrogram "$out/equal.png" "$out/bursts.wav" "$out/equal.wav"

echo "tuning-demo: wrote $out/chords.png, $out/just.png and $out/equal.png"
