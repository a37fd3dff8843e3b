#!/usr/bin/env python3
"""Writes the chord test set: progressions as standard MIDI files, rendered to WAV by fluidsynth
with a General MIDI soundfont, each beside its ground truth.

    tools/make-chord-set.py OUT_DIR [--soundfont FILE.sf2] [--fluidsynth PROGRAM] [--held-out SEED]

For every case NAME it writes NAME.mid, NAME.wav (48 kHz) and NAME.chords.tsv, one line per chord
segment: start and end in seconds, the chord's name as the listener spells it ("Am7", "E5"), and
when the chord is stated in full, the first time every one of its pitch classes has sounded in the
segment (the start for a block chord; later for an arpeggio, whose third or seventh comes last).
OUT_DIR/chord-set.tsv lists the cases: name, instrument, texture. Standard library only; the set
takes a few seconds to render.
"""

import argparse
import os
import struct
import subprocess
import sys

DEFAULT_SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
TICKS = 480  # per quarter note

NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
SUFFIXES = {"": "major", "m": "minor", "7": "dominant7", "m7": "minor7", "maj7": "major7",
            "sus2": "sus2", "sus4": "sus4", "5": "fifth", "dim": "diminished"}
INTERVALS = {"major": [0, 4, 7], "minor": [0, 3, 7], "dominant7": [0, 4, 7, 10], "minor7": [0, 3, 7, 10],
             "major7": [0, 4, 7, 11], "sus2": [0, 2, 7], "sus4": [0, 5, 7], "fifth": [0, 7],
             "diminished": [0, 3, 6]}
# Guitar shapes, semitones above the lowest string played: barre shapes on the E string.
GUITAR_SHAPES = {"major": [0, 7, 12, 16, 19, 24], "minor": [0, 7, 12, 15, 19, 24],
                 "dominant7": [0, 7, 10, 16, 19, 24], "minor7": [0, 7, 10, 15, 19, 24],
                 "major7": [0, 7, 11, 16, 19], "sus2": [0, 7, 12, 14, 19, 24], "sus4": [0, 7, 12, 17, 19, 24],
                 "fifth": [0, 7, 12], "diminished": [0, 6, 12, 15]}

TRIADS = ["C", "G", "Am", "F", "Dsus4", "D", "Bdim", "E5", "Esus2", "Em"]
SEVENTHS = ["Cmaj7", "Am7", "Dm7", "G7", "Em7", "A7", "Fmaj7", "E7"]

PIANO, GUITAR, BASS = 0, 25, 33  # General MIDI programs: acoustic grand, steel-string, finger bass
DRUM_CHANNEL = 9
KICK, SNARE, HAT = 36, 38, 42


def parse(name):
    for length in (2, 1):
        root, suffix = name[:length], name[length:]
        if root in NAMES and suffix in SUFFIXES:
            return NAMES.index(root), SUFFIXES[suffix]
    raise ValueError(name)


def piano_voicing(name):
    root, quality = parse(name)
    # Right hand close above middle C, left hand the root below it.
    return [48 + root] + [60 + root + i for i in INTERVALS[quality]]


def guitar_voicing(name):
    root, quality = parse(name)
    low = 36 + root if root >= 4 else 48 + root  # E2 to D#3: the lowest string of a barre shape
    return [low + i for i in GUITAR_SHAPES[quality]]


class Song:
    def __init__(self, bpm):
        self.bpm = bpm
        self.events = []  # (tick, order, bytes): note-offs before note-ons at one tick

    def seconds(self, tick):
        return tick / TICKS * 60.0 / self.bpm

    def program(self, channel, program):
        self.events.append((0, 0, bytes([0xC0 | channel, program])))

    def note(self, channel, key, start, end, velocity):
        self.events.append((int(start), 2, bytes([0x90 | channel, key, velocity])))
        self.events.append((int(end), 1, bytes([0x80 | channel, key, 0])))

    def midi(self):
        def vlq(n):
            out = [n & 0x7F]
            n >>= 7
            while n:
                out.append(0x80 | (n & 0x7F))
                n >>= 7
            return bytes(reversed(out))

        tempo = int(round(60_000_000 / self.bpm))
        track = vlq(0) + bytes([0xFF, 0x51, 0x03]) + tempo.to_bytes(3, "big")
        last = 0
        for tick, _, data in sorted(self.events, key=lambda e: (e[0], e[1])):
            track += vlq(tick - last) + data
            last = tick
        track += vlq(TICKS) + bytes([0xFF, 0x2F, 0x00])
        return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS) + b"MTrk" + struct.pack(">I", len(track)) + track)


def stated(song, first_event, name):
    """The tick at which the chord's last pitch class first sounds among the notes written since
    first_event (the chord instrument's alone: they are written before the bass and drums)."""
    root, quality = parse(name)
    wanted = {(root + i) % 12 for i in INTERVALS[quality]}
    for tick, order, data in sorted(song.events[first_event:], key=lambda e: (e[0], e[1])):
        if order == 2 and data[0] & 0x0F == 0:
            wanted.discard(data[1] % 12)
            if not wanted:
                return tick
    raise ValueError(f"{name} is never stated in full")


def make_case(instrument, texture, chords, bpm, beats_per_chord):
    """A progression played twice through; returns the song and its truth segments."""
    song = Song(bpm)
    program = PIANO if instrument == "piano" else GUITAR
    song.program(0, program)
    song.program(1, BASS)
    voicing = piano_voicing if instrument == "piano" else guitar_voicing
    beat = TICKS
    length = beats_per_chord * beat
    truth = []
    lead_in = beat  # one beat of silence before the first chord
    sequence = chords + chords
    for index, name in enumerate(sequence):
        start = lead_in + index * length
        end = start + length
        keys = voicing(name)
        onsets_before = len(song.events)
        if "arpeggio" in texture:
            # One note each sixteenth, up and back down, every note left ringing to the chord's end.
            order = keys + keys[-2:0:-1]
            for step in range(beats_per_chord * 4):
                key = order[step % len(order)]
                at = start + step * beat // 4
                if key not in order[:step % len(order)]:  # a string already ringing is not struck again
                    song.note(0, key, at, end - 10, 72 + (8 if step % 4 == 0 else 0))
        else:
            # Struck on every beat; a guitar strums down, 12 ms a string.
            for b in range(beats_per_chord):
                at = start + b * beat
                for i, key in enumerate(keys):
                    offset = int(i * 0.012 / song.seconds(1)) if instrument == "guitar" else 0
                    song.note(0, key, at + offset, at + beat - 20, 84 if b == 0 else 70)
        truth.append((song.seconds(start), song.seconds(end), name, song.seconds(stated(song, onsets_before, name))))
        if "bass" in texture:
            root, quality = parse(name)
            low = 24 + root if root >= 4 else 36 + root  # E1 to D#2, as a bass guitar plays them
            fifth = low + 7
            line = [low, low, fifth, low + 12] if quality != "diminished" else [low, low, low + 6, low + 12]
            for b in range(beats_per_chord):
                at = start + b * beat
                song.note(1, line[b % 4], at, at + beat - 40, 96)
        if "drums" in texture:
            for b in range(beats_per_chord):
                at = start + b * beat
                song.note(DRUM_CHANNEL, KICK if b % 2 == 0 else SNARE, at, at + beat // 2, 100)
                song.note(DRUM_CHANNEL, HAT, at, at + beat // 4, 70)
                song.note(DRUM_CHANNEL, HAT, at + beat // 2, at + 3 * beat // 4, 60)
    return song, truth


# The set make test scores: two tempos, the triads at 90 and 140, the sevenths at 140 and 90.
CASES = [
    # name, instrument, texture, chords, bpm, beats per chord
    ("piano-block-triads-90", "piano", "block", TRIADS, 90, 4),
    ("piano-block-sevenths-140", "piano", "block", SEVENTHS, 140, 4),
    ("piano-arpeggio-triads-90", "piano", "arpeggio", TRIADS, 90, 4),
    ("piano-arpeggio-sevenths-140", "piano", "arpeggio", SEVENTHS, 140, 4),
    ("piano-block-triads-bass-140", "piano", "block+bass", TRIADS, 140, 4),
    ("piano-block-sevenths-drums-90", "piano", "block+drums", SEVENTHS, 90, 4),
    ("piano-arpeggio-triads-bass-drums-140", "piano", "arpeggio+bass+drums", TRIADS, 140, 4),
    ("guitar-block-triads-90", "guitar", "block", TRIADS, 90, 4),
    ("guitar-block-sevenths-140", "guitar", "block", SEVENTHS, 140, 4),
    ("guitar-arpeggio-triads-90", "guitar", "arpeggio", TRIADS, 90, 4),
    ("guitar-arpeggio-sevenths-140", "guitar", "arpeggio", SEVENTHS, 140, 4),
    ("guitar-block-triads-bass-140", "guitar", "block+bass", TRIADS, 140, 4),
    ("guitar-block-sevenths-drums-90", "guitar", "block+drums", SEVENTHS, 90, 4),
    ("guitar-arpeggio-sevenths-bass-drums-140", "guitar", "arpeggio+bass+drums", SEVENTHS, 140, 4),
]

# A check kept apart from the set above, so the listener is not tuned to its fourteen files:
# other progressions in other keys, other tempos, every texture on both instruments.
HELD_OUT_TRIADS = ["A", "E", "F#m", "D", "Bsus4", "B", "G#dim", "C#m", "F#5", "Asus2", "Dm", "G"]
HELD_OUT_SEVENTHS = ["Dmaj7", "Bm7", "Em7", "A7", "F#m7", "B7", "Gmaj7", "C#m7", "D7", "Gm7"]


def held_out_cases(seed):
    import random

    rng = random.Random(seed)
    cases = []
    for instrument in ("piano", "guitar"):
        for texture in ("block", "arpeggio", "block+bass", "block+drums", "arpeggio+bass+drums"):
            for chords, kind in ((HELD_OUT_TRIADS, "triads"), (HELD_OUT_SEVENTHS, "sevenths")):
                bpm = rng.choice([76, 100, 120, 132])
                order = chords[:]
                rng.shuffle(order)
                name = f"{instrument}-{texture.replace('+', '-')}-{kind}-{bpm}"
                cases.append((name, instrument, texture, order, bpm, rng.choice([2, 4])))
    return cases


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir")
    parser.add_argument("--soundfont", default=DEFAULT_SOUNDFONT)
    parser.add_argument("--fluidsynth", default="fluidsynth")
    parser.add_argument("--held-out", type=int, metavar="SEED",
                        help="write the held-out check instead, its progressions shuffled by SEED")
    args = parser.parse_args()
    cases = CASES if args.held_out is None else held_out_cases(args.held_out)
    if not os.path.isfile(args.soundfont):
        sys.exit(f"make-chord-set: no soundfont at {args.soundfont} (tools/install-deps.sh installs one)")
    os.makedirs(args.out_dir, exist_ok=True)

    renders = []
    manifest = []
    for name, instrument, texture, chords, bpm, beats in cases:
        song, truth = make_case(instrument, texture, chords, bpm, beats)
        base = os.path.join(args.out_dir, name)
        with open(base + ".mid", "wb") as f:
            f.write(song.midi())
        with open(base + ".chords.tsv", "w") as f:
            for start, end, chord, full in truth:
                f.write(f"{start:.4f}\t{end:.4f}\t{chord}\t{full:.4f}\n")
        manifest.append(f"{name}\t{instrument}\t{texture}\n")
        command = [args.fluidsynth, "-ni", "-q", "-F", base + ".wav", "-r", "48000", "-O", "s16", "-o", "audio.period-size=4096",
                   args.soundfont, base + ".mid"]
        renders.append(subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE))
        if len(renders) >= (os.cpu_count() or 1):
            _, err = renders.pop(0).communicate()
    failed = False
    for render in renders:
        _, err = render.communicate()
        if render.returncode != 0:
            sys.stderr.write(err.decode(errors="replace"))
            failed = True
    with open(os.path.join(args.out_dir, "chord-set.tsv"), "w") as f:
        f.writelines(manifest)
    missing = [n for n, *_ in cases if not os.path.isfile(os.path.join(args.out_dir, n + ".wav"))]
    if failed or missing:
        sys.exit(f"make-chord-set: fluidsynth did not render {', '.join(missing) or 'every file'}")
    print(f"make-chord-set: {len(cases)} files in {args.out_dir}")


if __name__ == "__main__":
    main()
