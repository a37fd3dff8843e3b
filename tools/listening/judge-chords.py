#!/usr/bin/python3
"""Judges from the rendered audio whether the strings follow the chords the input plays.

    tools/listening/judge-chords.py RENDER_TOOL CHORD_SET_DIR OUT_DIR [--source "Input chord"]
                                    [--cases NAME,...] [--check-judge]

CHORD_SET_DIR is what tools/make-chord-set.py wrote (NAME.wav beside NAME.chords.tsv, the true
chord per segment). For every case the input is rendered with the tuning source given (default
"Input chord") and --print-chords, the strings alone (mix 100 %).

A segment is right when the strings are tuned to the true chord's pitch classes, no more and no
fewer, over its judged window (from 0.35 s after the chord starts to its end). An arpeggio states
its chord only note by note (a 90 bpm arpeggio's fifth comes half a second in), so a second window
starts 0.35 s after the chord is stated in full (the truth file's fourth column), and a second
follow time is counted from then; for block chords the two are the same. The strings' tuning
is read from the audio, not from what the program reports: the render is made without plucks and
with a pluck where each judged window starts, and the difference is the strings' answer to the
plucks alone, every string ringing at its own note (see probe and string_classes). A pluck is a
short noise burst that now and then all but misses a low string, so the plucked render is made
three times, the plucks a block apart, and a pitch class counts when most of the three hear it. Octaves and
inversions do not matter; a missing, wrong or extra string does. A second column judges each
segment's second half alone, which tells a chord taken late from a chord taken wrong.

Beside the renders, OUT_DIR gets each file's decisions (NAME.decisions.txt) and each segment's
verdicts with the pitch classes heard in its windows (NAME.segments.tsv).

Follow time and needless retunes come from the decisions printed with --print-chords. Follow time:
from each true change to the first decision naming the new chord (its bass aside). A needless
retune: every decision within a segment but the one that first takes its chord (in the first
segment too, where the strings start from no chord), so a right chord
taken late counts in the follow time, and a new bass under a held chord (which moves the strings)
counts here. A second count keeps only those made while the chord is held: from 0.25 s after it
is stated in full, so an arpeggio's triad taken before its seventh is played is left out of it.

--check-judge checks the judge itself instead, with "MIDI chord" driven by held keys written from
the truth (the chord stacked from key 36 plus its pitch class, as the listening source voices it):
the true chords at another block size and in another inversion must be judged right everywhere;
the chord with the other third (a whole tone up for chords without one) and the chord with a tone
added (a major second above the root) must be judged wrong. Needs numpy (Debian's python3-numpy).
"""

import argparse
import importlib.util
import os
import re
import statistics
import struct
import subprocess
import sys

import numpy as np

# The chord set's own names, chord shapes and MIDI writer, so the truth is read as it was written.
_spec = importlib.util.spec_from_file_location(
    "make_chord_set", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "make-chord-set.py"))
chord_set = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(chord_set)
NAMES = chord_set.NAMES

SETTLE = 0.35  # seconds after a true change before a segment is judged
# Each probe is rendered three times, its plucks moved by these (past a 512-frame block at 44.1 kHz
# each), so that each pluck is a noise burst of its own.
PLUCK_OFFSETS = (0.0, 0.012, 0.024)
HELD_AFTER = 0.25  # seconds after a chord is stated in full from which it counts as held
PEAK_RANGE_DB = 30.0
HARMONIC_CENTS = 20.0


def parse_chord(name):
    root, quality = chord_set.parse(name)
    return root, chord_set.INTERVALS[quality]


def stacked(pitch_classes):
    """Held keys for pitch classes, as the listening source voices a chord: the first at key 36 plus
    its pitch class, each next at the first key above the one before."""
    keys = [36 + pitch_classes[0]]
    for pitch_class in pitch_classes[1:]:
        key = keys[-1] + 1
        while key % 12 != pitch_class:
            key += 1
        keys.append(key)
    return keys


def chord_classes(name):
    root, intervals = parse_chord(name)
    return [(root + i) % 12 for i in intervals]


def held_keys(name):
    return stacked(chord_classes(name))


def inverted_keys(name):
    classes = chord_classes(name)
    return stacked(classes[1:] + classes[:1])


def added_tone_keys(name):
    classes = chord_classes(name)
    return stacked(classes + [(classes[0] + 2) % 12])


def wrong_chord(name):
    root, quality = chord_set.parse(name)
    suffix = {q: suffix for suffix, q in chord_set.SUFFIXES.items()}[quality]
    swap = {"": "m", "m": "", "7": "m7", "m7": "7", "maj7": "m7", "dim": ""}
    if suffix in swap:
        return NAMES[root] + swap[suffix]
    return NAMES[(root + 2) % 12] + suffix


def read_segments(path):
    """(start, end, chord) per segment."""
    return [segment[:3] for segment in read_stated_segments(path)]


def read_stated_segments(path):
    """(start, end, chord, stated) per segment; stated is the start where the file has no fourth
    column."""
    segments = []
    with open(path) as f:
        for line in f:
            fields = line.split()
            start, end, chord = float(fields[0]), float(fields[1]), fields[2]
            segments.append((start, end, chord, float(fields[3]) if len(fields) > 3 else start))
    return segments


def write_held_chords(path, segments, voicing):
    """A MIDI file (120 bpm) holding each segment's keys from its start to its end."""
    song = chord_set.Song(120)
    for start, end, chord in segments:
        for key in voicing(chord):
            song.note(0, key, song_ticks(start), song_ticks(end), 80)
    with open(path, "wb") as f:
        f.write(song.midi())


def song_ticks(seconds):
    return int(round(seconds * 2 * chord_set.TICKS))  # two quarter notes a second at 120 bpm


def read_wav(path):
    """A WAV file's samples as floats (channels averaged) and its rate; PCM 16/24 or float 32."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif chunk == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = fmt
    if tag == 0xFFFE:
        tag = struct.unpack("<H", data[data.find(b"fmt ") + 8 + 24:][:2])[0]
    if tag == 3 and bits == 32:
        x = np.frombuffer(samples, dtype="<f4").astype(np.float64)
    elif tag == 1 and bits == 16:
        x = np.frombuffer(samples, dtype="<i2") / 32768.0
    elif tag == 1 and bits == 24:
        raw = np.frombuffer(samples, dtype=np.uint8).reshape(-1, 3)
        x = (raw[:, 0].astype(np.int32) | (raw[:, 1].astype(np.int32) << 8) | (raw[:, 2].astype(np.int32) << 16))
        x = np.where(x >= 1 << 23, x - (1 << 24), x) / float(1 << 23)
    else:
        raise ValueError(f"{path}: WAV format {tag}/{bits} bits not read")
    return x.reshape(-1, channels).mean(axis=1), rate


def string_classes(x, rate, start, end):
    """The pitch classes the strings are tuned to, from their pluck response over [start, end).

    Each spectral peak from 50 Hz to 2.5 kHz within 30 dB of the loudest is a string's fundamental
    unless it lies within 20 cents of a whole multiple of a lower fundamental: a string's harmonics
    are left out whatever their level (a low string's fundamental can be weaker than its third
    harmonic). A string on a harmonic of another is still found through its octave, as every
    chord tone has at least two strings."""
    part = x[int(start * rate):int(end * rate)]
    size = 1
    while size < 4 * len(part):
        size *= 2
    level = 20.0 * np.log10(np.abs(np.fft.rfft(part * np.hanning(len(part)), size)) + 1e-12)
    freqs = np.fft.rfftfreq(size, 1.0 / rate)
    band = (freqs > 50.0) & (freqs < 2500.0)
    top = level[band].max()
    inner = band[1:-1] & (level[1:-1] > level[:-2]) & (level[1:-1] >= level[2:]) & (level[1:-1] > top - PEAK_RANGE_DB)
    fundamentals = []
    for index in np.nonzero(inner)[0] + 1:
        f = freqs[index]
        if not any(round(f / g) >= 2 and abs(1200.0 * np.log2(f / (round(f / g) * g))) < HARMONIC_CENTS
                   for g in fundamentals):
            fundamentals.append(f)
    classes = set()
    for f in fundamentals:
        key = 69.0 + 12.0 * np.log2(f / 440.0)
        if abs(key - round(key)) < 0.3:
            classes.add(int(round(key)) % 12)
    return classes


def heard_classes(probes, rate, start, end):
    """The pitch classes most of the probes hear: each probe's plucks are noise bursts of their
    own, and one burst now and then all but misses a low string (or a partial stands out)."""
    counts = {}
    for x in probes:
        for c in string_classes(x, rate, start, end):
            counts[c] = counts.get(c, 0) + 1
    return {c for c, n in counts.items() if 2 * n > len(probes)}


def window_classes(probes, rate, start, end, late=False):
    """The pitch classes heard from SETTLE after the segment's start (or after when its chord is
    stated, given as start), or (late) over its second half; None when the chord is stated too
    late in its segment to be judged."""
    since = 0.5 * (start + end) if late else start + SETTLE
    return heard_classes(probes, rate, since, end) if since < end - 0.05 else None


def segment_right(probes, rate, start, end, chord, late=False):
    """Whether the strings sound the chord over the window window_classes reads (or late, over
    its second half, which tells a chord taken late from one taken wrong). A chord stated too late
    to be judged counts as wrong."""
    return window_classes(probes, rate, start, end, late) == set(chord_classes(chord))


def judge_segments(path, probes, stated_probes, rate, stated_segments):
    """Each segment judged from the change and from the chord stated (on stated_probes; with
    none, every chord is stated as it starts and the windows are the same), written with the pitch
    classes heard in each window so a wrong segment can be looked into. Returns the segments
    right from the change and from the chord stated."""
    def named(classes):
        return " ".join(NAMES[c] for c in sorted(classes or ())) or "-"

    right = right_stated = 0
    with open(path, "w") as f:
        f.write("start\tchord\tright\theard\tright from stated\theard from stated\n")
        for start, end, chord, full in stated_segments:
            heard = window_classes(probes, rate, start, end)
            heard_stated = heard if stated_probes is None else window_classes(stated_probes, rate, full, end)
            wanted = set(chord_classes(chord))
            right += heard == wanted
            right_stated += heard_stated == wanted
            f.write(f"{start:.3f}\t{chord}\t{'yes' if heard == wanted else 'no'}\t{named(heard)}\t"
                    f"{'yes' if heard_stated == wanted else 'no'}\t{named(heard_stated)}\n")
    return right, right_stated


def render(tool, args, output):
    result = subprocess.run([tool] + args + ["--format", "wav32f", output], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"judge-chords: {' '.join([tool] + args)} failed:\n{result.stderr}")
    return result.stdout


STRINGS_ONLY = ["--set", "mix=1", "--set", "drive=0", "--set", "instability=0", "--set", "detune=0"]


def probe(tool, settings, source, segments, base, starts=None):
    """The strings' answer to plucks alone: the render with a pluck where each judged window starts
    (SETTLE after each segment's start, or after each of `starts`), less the same render without
    them. The tuning is the same in both (the listener hears only the dry input), and with drive,
    instability and detune at zero the strings are linear enough that the input's own sound
    cancels, leaving each string ringing at its note.
    Returns the probe, its rate and what the plucked render printed."""
    starts = starts or [start for start, *_ in segments]
    render(tool, STRINGS_ONLY + settings + [source], base + ".unplucked.wav")
    unplucked, rate = read_wav(base + ".unplucked.wav")
    probes, printed = [], ""
    for n, offset in enumerate(PLUCK_OFFSETS):
        plucks = [arg for start in starts for arg in ("--pluck-at", f"{start + SETTLE + offset:.4f}")]
        text = render(tool, STRINGS_ONLY + settings + plucks + [source], f"{base}.plucked{n}.wav")
        printed = printed or text
        plucked, _ = read_wav(f"{base}.plucked{n}.wav")
        probes.append(plucked - unplucked)
        if n > 0:
            os.remove(f"{base}.plucked{n}.wav")  # the first is kept to listen to; the others are only read
    return probes, rate, printed


def stated_probe(tool, settings, source, stated_segments, base):
    """The probe plucked SETTLE after each chord is stated in full; the render without plucks is
    the one probe() wrote beside it."""
    unplucked, rate = read_wav(base + ".unplucked.wav")
    probes = []
    for n, offset in enumerate(PLUCK_OFFSETS):
        plucks = [arg for *_, full in stated_segments for arg in ("--pluck-at", f"{full + SETTLE + offset:.4f}")]
        render(tool, STRINGS_ONLY + settings + plucks + [source], f"{base}.plucked-stated{n}.wav")
        plucked, _ = read_wav(f"{base}.plucked-stated{n}.wav")
        probes.append(plucked - unplucked)
        if n > 0:
            os.remove(f"{base}.plucked-stated{n}.wav")
    return probes, rate


def read_decisions(text):
    """(time, chord name as printed, chord without its bass) per line that --print-chords wrote."""
    decisions = []
    for line in text.splitlines():
        match = re.match(r"\s*(\d+\.\d+)\s+(\S+)", line)
        if match:
            decisions.append((float(match.group(1)), match.group(2), match.group(2).split("/")[0]))
    return decisions


def segment_retunes(segments, decisions):
    """Per segment: its index, start, chord, the decisions inside it (time, chord without its
    bass) and the time of the one that takes its chord, None when none does or the chord did not
    change (the first chord of all is taken from no chord, so it counts as a change)."""
    for index, (start, end, chord) in enumerate(segments):
        inside = [(t, chord_only) for t, _, chord_only in decisions if start - 0.05 <= t < end - 0.05]
        taking = next((t for t, name in inside if name == chord), None)
        changed = index == 0 or segments[index - 1][2] != chord
        yield index, start, chord, inside, taking if changed else None


def follow_and_needless(segments, decisions, stated=None):
    """Follow times (from each change, or from when each changed chord is stated, given its
    segment's stated times) and the count of needless retunes."""
    follows, needless = [], 0
    for index, start, _, inside, taken in segment_retunes(segments, decisions):
        if index > 0 and taken is not None:
            follows.append(taken - (stated[index] if stated else start))
        # Every retune in the segment but the one that takes its chord, a new bass included.
        needless += len(inside) - (1 if taken is not None else 0)
    return follows, needless


def needless_while_held(segments, decisions, stated):
    """The needless retunes (as follow_and_needless counts them) made while each chord is held:
    from HELD_AFTER after it is stated in full to its segment's end. Those before are the strings
    answering a chord still being stated (an arpeggio's triad before its seventh comes)."""
    return sum(1 for index, _, _, inside, taken in segment_retunes(segments, decisions)
               for t, _ in inside if t >= stated[index] + HELD_AFTER and t != taken)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("render_tool")
    parser.add_argument("chord_set")
    parser.add_argument("out_dir")
    parser.add_argument("--source", default="Input chord")
    parser.add_argument("--cases", default="")
    parser.add_argument("--check-judge", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)

    with open(os.path.join(args.chord_set, "chord-set.tsv")) as f:
        cases = [line.split() for line in f if line.strip()]
    if args.cases:
        wanted = args.cases.split(",")
        cases = [c for c in cases if c[0] in wanted]

    variations = [  # name, held keys, block size, judged right?
        ("same", held_keys, "37", True), ("inverted", inverted_keys, "512", True),
        ("other-third", lambda chord: held_keys(wrong_chord(chord)), "512", False),
        ("added-tone", added_tone_keys, "512", False)]
    rows = []
    for name, instrument, texture in cases:
        source = os.path.join(args.chord_set, name + ".wav")
        segments = read_segments(os.path.join(args.chord_set, name + ".chords.tsv"))
        base = os.path.join(args.out_dir, name)

        if args.check_judge:
            row = [name, len(segments)]
            for variation, voicing, block_size, _ in variations:
                write_held_chords(f"{base}.{variation}.mid", segments, voicing)
                x, rate, _ = probe(args.render_tool, ["--block-size", block_size, "--midi", f"{base}.{variation}.mid"],
                                   source, segments, f"{base}.{variation}")
                row.append(sum(segment_right(x, rate, s, e, chord) for s, e, chord in segments))
            rows.append(row)
            continue

        settings = ["--set", f"tuningSource={args.source}", "--print-chords"]
        x, rate, printed = probe(args.render_tool, settings, source, segments, base)
        with open(base + ".decisions.txt", "w") as f:
            f.write(printed)
        late = sum(segment_right(x, rate, s, e, chord, late=True) for s, e, chord in segments)
        stated_segments = read_stated_segments(os.path.join(args.chord_set, name + ".chords.tsv"))
        if any(full > start + 0.1 for start, _, _, full in stated_segments):
            xs, _ = stated_probe(args.render_tool, settings, source, stated_segments, base)
        else:
            xs = None  # every chord is stated as it starts: the same windows
        right, right_stated = judge_segments(base + ".segments.tsv", x, xs, rate, stated_segments)
        decisions = read_decisions(printed)
        follows, needless = follow_and_needless(segments, decisions)
        follows_stated, _ = follow_and_needless(segments, decisions, [full for *_, full in stated_segments])
        held = needless_while_held(segments, decisions, [full for *_, full in stated_segments])
        minutes = (segments[-1][1] - segments[0][0]) / 60.0
        rows.append((name, instrument, texture, len(segments), right, late, right_stated,
                     statistics.median(follows) if follows else float("nan"),
                     statistics.median(follows_stated) if follows_stated else float("nan"), needless / minutes,
                     held / minutes))

    if args.check_judge:
        print("| File | Segments | " + " | ".join(f"{v} (judged right)" for v, *_ in variations) + " |")
        print("|---|---|" + "---|" * len(variations))
        for name, count, *counts in rows:
            print(f"| {name} | {count} | " + " | ".join(str(c) for c in counts) + " |")
        total = sum(row[1] for row in rows)
        for column, (variation, _, _, expected) in enumerate(variations):
            judged = sum(row[2 + column] for row in rows)
            agreeing = judged if expected else total - judged
            print(f"{variation}: the judge agrees with the truth in {agreeing}/{total} segments "
                  f"({100.0 * agreeing / total:.1f} %)")
        return

    def share(right, count):
        return f"{right}/{count} ({100.0 * right / count:.0f} %)"

    print("| File | Instrument | Texture | Segments right | Right in their second half | "
          "Right from the chord stated | Median follow | Median follow from the chord stated | "
          "Needless retunes/min | Needless retunes/min while held |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name, instrument, texture, count, right, late, stated, follow, follow_stated, needless, held in rows:
        print(f"| {name} | {instrument} | {texture} | {share(right, count)} | {share(late, count)} | "
              f"{share(stated, count)} | {follow * 1000:.0f} ms | {follow_stated * 1000:.0f} ms | {needless:.1f} | "
              f"{held:.1f} |")

    # By instrument and texture, then by texture: segments summed, follow times the median of the
    # files' medians, needless retunes the mean of the files'.
    groups = {}
    for row in rows:
        for key in ((row[1], row[2]), ("both", row[2])):
            groups.setdefault(key, []).append(row)
    print()
    print("| Instrument | Texture | Files | Segments right | Right in their second half | Right from the chord stated | "
          "Median follow | Median follow from the chord stated | Needless retunes/min | "
          "Needless retunes/min while held |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for (instrument, texture), members in sorted(groups.items(), key=lambda g: (g[0][0] == "both", g[0])):
        count = sum(m[3] for m in members)
        print(f"| {instrument} | {texture} | {len(members)} | {share(sum(m[4] for m in members), count)} | "
              f"{share(sum(m[5] for m in members), count)} | {share(sum(m[6] for m in members), count)} | "
              f"{statistics.median(m[7] for m in members) * 1000:.0f} ms | "
              f"{statistics.median(m[8] for m in members) * 1000:.0f} ms | "
              f"{statistics.mean(m[9] for m in members):.1f} | {statistics.mean(m[10] for m in members):.1f} |")


if __name__ == "__main__":
    main()
