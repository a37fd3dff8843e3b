#!/usr/bin/env python3
"""The factory library's sounds as designed, written as .halvorin files by the render tool.

Usage: design.py RENDER_TOOL OUT_DIR
Writes OUT_DIR/NN Name.halvorin for each sound and prints NAME=FILE lines for measure.py.
A tuning source the render tool does not know yet is written as "Scale" (said on stderr).
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
COLUMNS = ["spread", "detune", "decay", "damping", "material", "coupling", "drive", "instability", "feedback",
           "trouble", "mix", "scale"]
SCALES = {"Minor": 0, "Major": 1, "Pentatonic": 2, "Whole tone": 3, "Chromatic": 4}


def sound(group, name, values, source="Scale", tuning=None, pitch=None, level=None, damp=None, pan=None):
    return {"group": group, "name": name, "values": dict(zip(COLUMNS, values)), "source": source, "tuning": tuning,
            "pitch": pitch or {}, "level": level or {}, "damp": damp or {}, "pan": pan or {}}


# spread, detune ct, decay s, damping, material, coupling, drive, instability, feedback, trouble, mix, scale
LIBRARY = [
    sound("Guitar", "Guitar Shimmer", [0.6, 4, 9, 0.18, 0.08, 0.22, 0.04, 0.04, 0.15, 0, 0.42, "Major"],
          pitch={1: 12, 2: 12}),
    sound("Guitar", "Acoustic Body", [0.6, 6, 2.2, 0.55, 0.6, 0.28, 0.08, 0.03, 0.08, 0, 0.4, "Major"]),
    sound("Guitar", "Buzzing Bridge", [0.6, 3, 6, 0.12, 0.15, 0.3, 0.5, 0.02, 0.12, 0, 0.35, "Minor"]),
    sound("Keys", "Piano Sympathy", [0.6, 2, 7, 0.45, 0.3, 0.12, 0.02, 0, 0.05, 0, 0.28, "Major"]),
    sound("Keys", "Electric Piano Glow", [0.6, 14, 5, 0.6, 0.5, 0.2, 0.15, 0.12, 0.1, 0, 0.35, "Pentatonic"]),
    sound("Keys", "Harpsichord Meantone", [0.6, 3, 4, 0.1, 0.05, 0.15, 0.05, 0, 0.06, 0, 0.35, "Major"],
          tuning=("meantone.scl", None)),
    sound("Voice", "Vocal Halo", [0.6, 12, 6, 0.35, 0.2, 0.2, 0.03, 0.1, 0.12, 0, 0.3, "Pentatonic"],
          pitch={1: 12, 2: 12}),
    sound("Voice", "Choir Shadow", [0.6, 20, 9, 0.72, 0.7, 0.32, 0.06, 0.06, 0.15, 0, 0.42, "Minor"],
          pitch={6: -12, 7: -12, 8: -12}),
    sound("Voice", "Whisper Air", [0.6, 35, 5, 0.05, 0, 0.2, 0, 0.2, 0.08, 0, 0.55, "Whole tone"]),
    sound("Drums", "Drum Bus In Key", [0.6, 5, 1.2, 0.45, 0.4, 0.1, 0.25, 0.02, 0.04, 0, 0.3, "Pentatonic"],
          level={6: 0.5, 7: 0.5, 8: 0.5}),
    sound("Drums", "Snare Wires", [0.6, 30, 0.8, 0.05, 0, 0.15, 0.55, 0.05, 0.05, 0, 0.25, "Chromatic"],
          pitch={1: 24, 2: 24}),
    sound("Drums", "Toms and Kick", [0.6, 4, 2.5, 0.75, 0.6, 0.15, 0.15, 0, 0.06, 0, 0.35, "Minor"],
          pitch={5: -12, 6: -12, 7: -12, 8: -12}),
    sound("Drones", "Tanpura Drone", [0.6, 3, 20, 0.25, 0.2, 0.4, 0.3, 0.03, 0.3, 0, 0.55, "Minor"],
          pitch={4: -3, 6: 2, 7: -2, 8: 4}),
    sound("Drones", "Frozen Pad", [0.6, 18, 30, 0.3, 0.3, 0.5, 0.05, 0.15, 0.4, 0, 0.6, "Major"]),
    sound("Drones", "Harmonic Seventh Drone", [0.6, 2, 25, 0.35, 0.25, 0.35, 0.1, 0.02, 0.35, 0, 0.55, "Minor"],
          tuning=("septimal.scl", None)),
    sound("Tunings", "Just Major", [0.6, 0, 14, 0.3, 0.2, 0.15, 0.03, 0, 0.1, 0, 0.42, "Major"],
          tuning=("just-major.scl", None)),
    sound("Tunings", "Pelog Gamelan", [0.6, 15, 10, 0.1, 0, 0.25, 0.1, 0.02, 0.1, 0, 0.42, "Major"],
          tuning=("pelog.scl", "pelog-on-major.kbm")),
    sound("Tunings", "Slendro Bells", [0.6, 8, 7, 0.08, 0.02, 0.12, 0.02, 0, 0.05, 0, 0.38, "Pentatonic"],
          tuning=("slendro.scl", "slendro-on-pentatonic.kbm")),
    sound("Follow", "MIDI Chord Harp", [0.6, 5, 6, 0.08, 0.02, 0.1, 0.05, 0.03, 0.1, 0, 0.42, "Major"],
          source="MIDI chord"),
    sound("Follow", "MIDI Root Pad", [0.6, 10, 14, 0.5, 0.45, 0.35, 0.08, 0.06, 0.2, 0, 0.5, "Minor"],
          source="MIDI root"),
    sound("Follow", "Listening Strings", [0.6, 8, 12, 0.45, 0.35, 0.3, 0.06, 0.03, 0.15, 0, 0.45, "Major"],
          source="Input chord"),
    sound("Follow", "Key Follower", [0.6, 10, 12, 0.65, 0.55, 0.35, 0.08, 0.04, 0.2, 0, 0.45, "Minor"],
          source="Input key", pitch={1: 12, 2: 12}),
]

KNOWN_SOURCES = ["Scale", "MIDI root", "MIDI chord"]


def render_args(s):
    args = []
    for column, value in s["values"].items():
        args += ["--set", "%s=%s" % (column, SCALES[value] if column == "scale" else value)]
    source = s["source"]
    if source not in KNOWN_SOURCES:
        print("%s: \"%s\" is written as \"Scale\" here" % (s["name"], source), file=sys.stderr)
        source = "Scale"
    args += ["--set", "tuningSource=%s" % source]
    for key, suffix in (("pitch", "pitch"), ("level", "level"), ("damp", "damp"), ("pan", "pan")):
        for string, value in s[key].items():
            args += ["--set", "string%d_%s=%s" % (string, suffix, value)]
    if s["tuning"]:
        scala, mapping = s["tuning"]
        args += ["--scala", os.path.join(HERE, "..", "..", "resources", "tunings", scala)]
        if mapping:
            args += ["--kbm", os.path.join(HERE, "..", "..", "resources", "tunings", mapping)]
    return args


def main():
    if sys.argv[1:] == ["--cpp"]:
        cpp_rows()
        return
    tool, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for index, s in enumerate(LIBRARY, start=5):
            path = os.path.join(out, "%02d %s.halvorin" % (index, s["name"]))
            command = [tool] + render_args(s) + ["--save-preset", path, os.path.join(work, "discard.wav")]
            result = subprocess.run(command, capture_output=True, text=True)
            if result.returncode != 0:
                sys.exit("%s\n%s" % (" ".join(command), result.stderr))
            print("%s=%s" % (s["name"], path))


def cpp_rows():
    """The library as rows of the factory table in processor/FactorySounds.cpp."""
    def number(v):
        text = ("%.4f" % float(v)).rstrip("0").rstrip(".")
        return text + (".0f" if "." not in text else "f")

    def strings(values, default):
        return "{ " + ", ".join(number(values.get(i, default)) for i in range(1, 9)) + " }"

    for s in LIBRARY:
        values = [SCALES[v] if c == "scale" else v for c, v in s["values"].items()]
        fields = ['"%s"' % s["group"], '"%s"' % s["name"], "{ " + ", ".join(number(v) for v in values) + " }",
                  '.tuningSource = "%s"' % s["source"]]
        if s["tuning"]:
            fields.append('.scala = "%s"' % s["tuning"][0])
            if s["tuning"][1]:
                fields.append('.mapping = "%s"' % s["tuning"][1])
        if s["pitch"]:
            fields.append(".pitch = " + strings(s["pitch"], 0))
        if s["level"]:
            fields.append(".level = " + strings(s["level"], 1))
        if s["damp"]:
            fields.append(".damp = " + strings(s["damp"], 0))
        if s["pan"]:
            fields.append(".pan = std::array<float, kNumStrings> " + strings(s["pan"], 0))
        print("    { " + ", ".join(fields) + " },")


if __name__ == "__main__":
    main()
