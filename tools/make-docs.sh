#!/usr/bin/env bash
# Draws the manual's pictures with the built tools, so they show the window
# and the sounds as they are now:
#   docs/manual/window.png         the window, its parts numbered as the tour numbers them
#   docs/manual/strings-table.png  the strings table, with a Scala tuning and its mapping loaded
#   docs/manual/tuning.png         the tuning controls and the strings' notes in just intonation
#   docs/manual/guitar-shimmer.png the demo phrase before and after "Guitar Shimmer"
#   docs/manual/drum-bus.png       a drum loop before and after "Drum Bus In Key"
#   tools/make-docs.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
render="$build/tools/halvorin-render"
snapshot="$build/tools/snapshot/halvorin-snapshot"
out=docs/manual
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

"$snapshot" --labels "$out/window.png"
"$snapshot" --preset "Pelog Gamelan" --tuning-open "$out/strings-table.png"
"$snapshot" --preset "Just Major" --crop 20,90,1160,336 "$out/tuning.png"

"$render" --preset "Guitar Shimmer" --spectrogram "$out/guitar-shimmer.png" "$work/shimmer.wav" > /dev/null

# Two bars of kick, snare and hats at 100 beats a minute: drums with no pitch
# of their own, so the picture shows what the strings add.
python3 - "$work/drums.wav" <<'PY'
import math, random, struct, sys, wave
rate, beat = 48000, 0.6
random.seed(3)
samples = [0.0] * int(rate * beat * 8)
def add(at, length, voice):
    start = int(at * rate)
    for i in range(min(int(length * rate), len(samples) - start)):
        samples[start + i] += voice(i / rate)
kick = lambda t: 0.9 * math.sin(2 * math.pi * (50 * t + 70 * (1 - math.exp(-t * 30)) / 30)) * math.exp(-t * 9)
snare = lambda t: (0.45 * (random.random() * 2 - 1) + 0.25 * math.sin(2 * math.pi * 190 * t)) * math.exp(-t * 22)
hat = lambda t: 0.2 * (random.random() * 2 - 1) * math.exp(-t * 90)
for b in range(8):
    add(b * beat, 0.5, kick if b % 2 == 0 else snare)
    add(b * beat + beat / 2, 0.1, hat)
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(b"".join(struct.pack("<h", int(32767 * max(-1, min(1, s)))) for s in samples))
PY
"$render" --preset "Drum Bus In Key" --tail 1.5 --spectrogram "$out/drum-bus.png" "$work/drums.wav" \
  "$work/drums-out.wav" > /dev/null

ls -1 "$out"
