#!/usr/bin/env python3
"""Measures Halvorin's sounds with the render tool, since nobody can audition here.

For each sound (a factory preset by index, or a .halvorin file) it renders
  - the render tool's built-in demo phrase (48 kHz, 6.66 s, the last 3.5 s silent
    so the tail is heard), and reports its loudness: the RMS of both channels over
    the whole render in dBFS, and an ungated K-weighted loudness (the BS.1770
    pre-filter and RLB filter, channels summed, no gating) in LUFS;
  - two loud inputs: the demo normalised to a 0 dBFS sample peak, and a
    full-scale chord (F#2 A2 C#3 F#3 A3 C#4 E4, 2 s, peak 0 dBFS), and reports the
    higher sample peak of the two renders in dBFS, at the sound's output level;
  - the long-term spectrum of the demo render in third-octave bands (50 Hz to
    16 kHz, 26 bands), once for the phrase (0 to 3.16 s) and once for the tail
    (3.16 s to the end), and reports each sound's distance to its nearest
    neighbour: the mean absolute difference of the 52 band levels, in dB;
  - its processing time relative to the budget sound's ("Nobody Home", with the
    same tuning source): the render tool's own speed figure for the demo with a 30 s
    tail, the two rendered in turn five times, the median ratio. It is timed on a
    shared machine, so it is reported, not held to a limit; bench/ measures the
    same in one run, and the tests check what a sound can change of the work.

measured.tsv beside this script holds its last table for the factory sounds; cost.tsv
holds one run of the benchmark's rows for them (processBlock's CPU time at 48 kHz in
512-frame blocks, beside "Nobody Home"):
  build/bench/halvorin_bench --benchmark_filter='ProcessBlock/(NobodyHome|FactorySound)' \
      --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

Python's standard library only. Usage:
  measure.py --render build/tools/halvorin-render [--only all|levels|cost] [--out FILE] SOUND...
where SOUND is NAME=INDEX (a factory preset), NAME=FILE.halvorin, or "factory" for
every factory sound; the first sound is the reference for loudness. Exits 1 when a
sound breaks a limit, naming it.
"""

import argparse
import array
import cmath
import math
import os
import struct
import subprocess
import sys
import tempfile

RATE = 48000
PHRASE_END = 3.16  # the demo's eight notes have rung out by here; the rest is tail
BANDS = [1000.0 * 2.0 ** (k / 3.0) for k in range(-13, 13)]  # 50 Hz .. 16 kHz
FRAME = 4096
FLOOR_DB = -120.0


# --- WAV files ------------------------------------------------------------------------------

def read_wav(path):
    """Returns (rate, [channel arrays of floats])."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(path + " is not a WAV file")
    pos, fmt, payload = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt = body
        elif chunk == b"data":
            payload = body
        pos += 8 + size + (size & 1)
    tag, channels, rate = struct.unpack("<HHI", fmt[:8])
    bits = struct.unpack("<H", fmt[14:16])[0]
    if tag == 0xFFFE:
        tag = struct.unpack("<H", fmt[24:26])[0]
    if tag == 3 and bits == 32:
        samples = array.array("f")
        samples.frombytes(payload[:len(payload) // 4 * 4])
    elif tag == 1 and bits == 24:
        n = len(payload) // 3
        samples = array.array("f", [0.0]) * n
        for i in range(n):
            b = payload[3 * i:3 * i + 3]
            samples[i] = int.from_bytes(b, "little", signed=True) / 8388608.0
    elif tag == 1 and bits == 16:
        raw = array.array("h")
        raw.frombytes(payload[:len(payload) // 2 * 2])
        samples = array.array("f", [s / 32768.0 for s in raw])
    else:
        raise ValueError("%s: unsupported WAV format %d/%d bits" % (path, tag, bits))
    return rate, [samples[c::channels] for c in range(channels)]


def write_wav_float(path, rate, channels):
    frames = len(channels[0])
    interleaved = array.array("f", [0.0]) * (frames * len(channels))
    for c, samples in enumerate(channels):
        interleaved[c::len(channels)] = array.array("f", samples)
    payload = interleaved.tobytes()
    n = len(channels)
    fmt = struct.pack("<HHIIHH", 3, n, rate, rate * 4 * n, 4 * n, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(payload)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(payload)) + payload)


# --- Measures -------------------------------------------------------------------------------

def db(power_or_amplitude, amplitude=False):
    if power_or_amplitude <= 0.0:
        return FLOOR_DB
    return (20.0 if amplitude else 10.0) * math.log10(power_or_amplitude)


def rms_dbfs(channels):
    total = sum(sum(x * x for x in ch) for ch in channels)
    count = sum(len(ch) for ch in channels)
    return db(total / count)


def biquad(samples, b, a):
    b0, b1, b2 = b
    _, a1, a2 = a
    x1 = x2 = y1 = y2 = 0.0
    out = array.array("d", [0.0]) * len(samples)
    for i, x in enumerate(samples):
        y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, x, y1, y
        out[i] = y
    return out


def k_weighted_loudness(channels, rate):
    """Ungated BS.1770 loudness over the whole signal (the filters are given for 48 kHz)."""
    if rate != 48000:
        raise ValueError("the K-weighting here is for 48 kHz")
    pre = ([1.53512485958697, -2.69169618940638, 1.19839281085285], [1.0, -1.69065929318241, 0.73248077421585])
    rlb = ([1.0, -2.0, 1.0], [1.0, -1.99004745483398, 0.99007225036621])
    total = 0.0
    for ch in channels:
        y = biquad(biquad(ch, *pre), *rlb)
        total += sum(v * v for v in y) / len(y)
    return -0.691 + db(total)


def sample_peak_dbfs(channels):
    return db(max(max(abs(x) for x in ch) for ch in channels), amplitude=True)


class Fft:
    def __init__(self, n):
        self.n = n
        bits = n.bit_length() - 1
        self.order = [int(format(i, "0%db" % bits)[::-1], 2) for i in range(n)]
        self.twiddles = [cmath.exp(-2j * math.pi * k / n) for k in range(n // 2)]

    def __call__(self, values):
        n = self.n
        a = [complex(values[i]) for i in self.order]
        size = 2
        while size <= n:
            half, step = size // 2, n // size
            tw = self.twiddles[::step][:half]
            for start in range(0, n, size):
                for k in range(half):
                    t = tw[k] * a[start + k + half]
                    u = a[start + k]
                    a[start + k] = u + t
                    a[start + k + half] = u - t
            size *= 2
        return a


def band_levels(mono, rate, fft, window, start, end):
    """Mean power per third-octave band between two sample positions, in dB."""
    edges = [(fc * 2 ** (-1 / 6), fc * 2 ** (1 / 6)) for fc in BANDS]
    bins = [[k for k in range(1, FRAME // 2) if lo <= k * rate / FRAME < hi] for lo, hi in edges]
    power = [0.0] * len(BANDS)
    frames = 0
    for at in range(start, max(start, end - FRAME) + 1, FRAME // 2):
        chunk = mono[at:at + FRAME]
        if len(chunk) < FRAME:
            chunk = list(chunk) + [0.0] * (FRAME - len(chunk))
        spectrum = fft([chunk[i] * window[i] for i in range(FRAME)])
        for b, ks in enumerate(bins):
            power[b] += sum(abs(spectrum[k]) ** 2 for k in ks) / max(1, len(ks))
        frames += 1
    return [max(FLOOR_DB, db(p / max(1, frames))) for p in power]


def spectrum_features(channels, rate):
    mono = [(l + r) * 0.5 for l, r in zip(channels[0], channels[-1])]
    fft = Fft(FRAME)
    window = [0.5 - 0.5 * math.cos(2 * math.pi * i / FRAME) for i in range(FRAME)]
    split = int(PHRASE_END * rate)
    return (band_levels(mono, rate, fft, window, 0, split) + band_levels(mono, rate, fft, window, split, len(mono)))


def distance(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


# --- Rendering ------------------------------------------------------------------------------

def sound_args(spec):
    return ["--preset", spec] if spec.isdigit() else ["--preset-file", spec]


def render(tool, args, output, input_file=None):
    command = [tool] + args + ["--format", "wav32f"] + ([input_file] if input_file else []) + [output]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("render failed: %s\n%s" % (" ".join(command), result.stderr))


def render_speed(tool, args, work):
    """How many times faster than real time the tool rendered the demo with a 30 s tail."""
    command = [tool] + args + ["--tail", "30", os.path.join(work, "cost.wav")]
    output = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    return float(next(line for line in output.splitlines() if line.startswith("speed")).split()[1].rstrip("x"))


def relative_cost(tool, args, budget_args, work, rounds=5):
    """The sound's time over the budget's, rendered in turn so both meet the same load; the median."""
    ratios = sorted(render_speed(tool, budget_args, work) / render_speed(tool, args, work) for _ in range(rounds))
    return ratios[len(ratios) // 2]


def loud_inputs(tool, work):
    demo = os.path.join(work, "demo-in.wav")
    render(tool, ["--save-input", demo], os.path.join(work, "discard.wav"))
    rate, channels = read_wav(demo)
    peak = max(max(abs(x) for x in ch) for ch in channels)
    loud_demo = os.path.join(work, "loud-demo.wav")
    write_wav_float(loud_demo, rate, [[x / peak for x in ch] for ch in channels])

    notes = [42, 45, 49, 54, 57, 61, 64]
    length, ring = int(2.0 * rate), int(5.0 * rate)
    chord = [0.0] * ring
    for note in notes:
        hz = 440.0 * 2 ** ((note - 69) / 12)
        step = 2 * math.pi * hz / rate
        for i in range(length):
            chord[i] += math.sin(step * i)
    for i in range(length):
        chord[i] *= min(1.0, i / (0.01 * rate)) * min(1.0, (length - i) / (0.01 * rate))
    top = max(abs(x) for x in chord)
    chord = [x / top for x in chord]
    loud_chord = os.path.join(work, "loud-chord.wav")
    write_wav_float(loud_chord, rate, [chord, chord])
    return [loud_demo, loud_chord]


def factory_sounds(tool):
    """(name, index, tuning source) of each factory sound, as the render tool lists them."""
    listing = subprocess.run([tool, "--list-presets"], capture_output=True, text=True, check=True).stdout
    sounds = []
    for line in listing.splitlines():
        index, _group, name, source = line.split("\t")
        sounds.append((name, index, "Scale" if source.startswith("(") else source))
    return sounds


def preset_file_source(path):
    """The tuning source a preset file chooses, as the render tool's --set takes it (an index)."""
    import xml.etree.ElementTree as ElementTree
    for element in ElementTree.parse(path).getroot():
        if element.get("id") == "tuningSource":
            # Files store the host's value: "Scale", "MIDI root" and "MIDI chord" at 0, 0.5
            # and 1, "Input chord" and "Input key" between them at 0.25 and 0.75.
            return str([0, 3, 1, 4, 2][round(float(element.get("value")) * 4)])
    return "0"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--render", required=True, help="the halvorin-render program")
    parser.add_argument("--only", choices=["all", "levels", "sound", "cost"], default="all",
                        help="levels: loudness and peak; sound: those and the distances; cost: time; all")
    parser.add_argument("--budget", default="Nobody Home", help="the sound whose cost is the budget")
    parser.add_argument("--threshold", type=float, default=2.0, help="least distance to the nearest neighbour, dB")
    parser.add_argument("--limits-from", type=int, default=0,
                        help="hold only sounds from this position on to the limits (the design's first five are not)")
    parser.add_argument("--out", help="also write the table here (TSV)")
    parser.add_argument("sounds", nargs="+", help="NAME=INDEX, NAME=FILE.halvorin, or factory (every factory sound)")
    options = parser.parse_args()

    levels = options.only in ("all", "levels", "sound")
    distances = options.only in ("all", "sound")
    cost = options.only in ("all", "cost")
    sounds = []
    for s in options.sounds:
        if s == "factory":
            sounds += factory_sounds(options.render)
        else:
            name, spec = s.rsplit("=", 1)
            sounds.append((name, spec, "0" if spec.isdigit() else preset_file_source(spec)))

    budget_spec = next((spec for name, spec, _ in sounds if name == options.budget), None)
    if cost and budget_spec is None:
        sys.exit("the budget sound %s is not among the sounds" % options.budget)

    rows = []
    with tempfile.TemporaryDirectory() as work:
        loud = loud_inputs(options.render, work) if levels else []
        for name, spec, source in sounds:
            args = sound_args(spec)
            row = {"name": name}
            if levels:
                out = os.path.join(work, "demo.wav")
                render(options.render, args, out)
                rate, channels = read_wav(out)
                row["rms"] = rms_dbfs(channels)
                row["lufs"] = k_weighted_loudness(channels, rate)
                if distances:
                    row["features"] = spectrum_features(channels, rate)
                peaks = []
                for loud_input in loud:
                    render(options.render, args, out, loud_input)
                    peaks.append(sample_peak_dbfs(read_wav(out)[1]))
                row["peak"] = max(peaks)
            if cost:
                # The budget under the same tuning source: a source's own work (a
                # listening source's analysis) belongs to the source, not to the sound.
                budget_args = sound_args(budget_spec) + ["--set", "tuningSource=" + source]
                try:
                    row["cost"] = relative_cost(options.render, args, budget_args, work)
                except subprocess.CalledProcessError:
                    # A source this build lacks: the sound plays as "Scale", and so does the budget.
                    row["cost"] = relative_cost(options.render, args, sound_args(budget_spec), work)
            rows.append(row)
            print("measured %s" % name, file=sys.stderr)

    reference = rows[0]
    header = ["sound"]
    if levels:
        header += ["RMS dBFS", "K-loudness LUFS", "vs first dB", "peak dBFS (loud)"]
    if distances:
        header += ["nearest", "distance dB"]
    if cost:
        header.append("cost vs %s" % options.budget)
    lines = ["\t".join(header)]
    failures = []
    for position, row in enumerate(rows):
        held = position >= options.limits_from
        cells = [row["name"]]
        if levels:
            delta = row["lufs"] - reference["lufs"]
            cells += ["%.2f" % row["rms"], "%.2f" % row["lufs"], "%+.2f" % delta, "%.2f" % row["peak"]]
            if held and abs(delta) > 3.0:
                failures.append("%s: loudness %+.2f dB from %s" % (row["name"], delta, reference["name"]))
            if held and row["peak"] > -1.0:
                failures.append("%s: peak %.2f dBFS on a loud input" % (row["name"], row["peak"]))
        if distances:
            others = [r for r in rows if r is not row]
            nearest = min(others, key=lambda r: distance(row["features"], r["features"]))
            d = distance(row["features"], nearest["features"])
            cells += [nearest["name"], "%.2f" % d]
            if held and d < options.threshold:
                failures.append("%s: only %.2f dB from %s" % (row["name"], d, nearest["name"]))
        if cost:
            cells.append("%.2f" % row["cost"])
            # Timed on a shared machine: a report, not a limit (bench/ compares costs).
            if held and row["cost"] > 1.1:
                print("NOTE %s: took %.2f times the budget's time" % (row["name"], row["cost"]))
        lines.append("\t".join(cells))

    table = "\n".join(lines)
    print(table)
    if options.out:
        with open(options.out, "w") as f:
            f.write(table + "\n")
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
