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

# Where each string rings in the two tunings: one pluck into silence, without
# coupling, then the strongest frequency within 40 cents of each string's
# equal-tempered note over a second of its ring.
python3 - "$out/silence.wav" <<'EOF'
import sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000); w.writeframes(bytes(4 * 48000 * 4))
EOF
for tuning in equal just; do
  scala=()
  [ "$tuning" = just ] && scala=(--scala "$fixtures/just-intonation.scl")
  "$render" "${common[@]}" --set root=C --set scale=Major --set coupling=0 "${scala[@]}" --pluck-at 0.05 \
    "$out/silence.wav" "$out/$tuning-ring.wav" > /dev/null
done

python3 - "$out/equal-ring.wav" "$out/just-ring.wav" <<'EOF'
import math, sys, wave

def mono(path):
    with wave.open(path, "rb") as w:
        rate, width, channels = w.getframerate(), w.getsampwidth(), w.getnchannels()
        raw = w.readframes(w.getnframes())
    step = width * channels
    start, length = int(0.5 * rate), int(1.0 * rate)
    out = []
    for i in range(start, start + length):
        frame = raw[i * step:(i + 1) * step]
        left = int.from_bytes(frame[0:3], "little", signed=True)
        right = int.from_bytes(frame[3:6], "little", signed=True)
        out.append((left + right) / 2.0)
    return rate, out

def power(samples, rate, hz):
    w = 2.0 * math.pi * hz / rate
    c, s1, s2 = 2.0 * math.cos(w), 0.0, 0.0
    n = len(samples)
    for i, x in enumerate(samples):
        window = 0.5 - 0.5 * math.cos(2.0 * math.pi * i / (n - 1))
        s1, s2 = x * window + c * s1 - s2, s1
    return s1 * s1 + s2 * s2 - c * s1 * s2

names = ["C2", "G2", "C3", "E3", "G3", "B3", "D4", "E4"]
notes = [36, 43, 48, 52, 55, 59, 62, 64]
signals = [mono(p) for p in sys.argv[1:3]]
ratios = ["1/1", "3/2", "2/1", "5/4", "3/2", "15/8", "9/8", "5/4"]
print("string  note  equal-tempered  measured (equal)  measured (just)  just - equal  ratio (its cents off equal)")
for i, (name, note) in enumerate(zip(names, notes)):
    et = 440.0 * 2.0 ** ((note - 69) / 12.0)
    found = []
    for rate, samples in signals:
        # Coarse, then fine: ten-cent steps, then single cents around the best.
        at = lambda c: power(samples, rate, et * 2.0 ** (c / 1200.0))
        best = max(range(-40, 41, 10), key=at)
        best = max(range(best - 9, best + 10), key=at)
        found.append(et * 2.0 ** (best / 1200.0))
    cents = 1200.0 * math.log2(found[1] / found[0])
    a, b = map(int, ratios[i].split("/"))
    expected = 1200.0 * math.log2(a / b) - 100.0 * round(12.0 * math.log2(a / b))
    print(f"{i + 1:>6}  {name:>4}  {et:>11.2f} Hz  {found[0]:>13.2f} Hz  {found[1]:>12.2f} Hz  {cents:>+9.0f} c"
          f"  {ratios[i]:>5} ({expected:+.1f} c)")
EOF

echo "tuning-demo: wrote $out/chords.png, $out/just.png and $out/equal.png"
