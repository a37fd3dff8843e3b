#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: well-formed inputs and the
near misses that the readers must refuse. Run from this folder; the output is
committed, so run it only to change the seeds."""

import os
import struct

FLOATS = [("spread", 0.6), ("detune", 7.5), ("decay", 4.8), ("damping", 0.42), ("material", 0.35),
          ("coupling", 0.18), ("drive", 0.12), ("instability", 0.08), ("feedback", 0.12), ("trouble", 0.0),
          ("mix", 0.35), ("output", -6.0)]
PARAMS = FLOATS + [("freeze", 0), ("bypass", 0), ("root", 6), ("scale", 0)]
for n in range(1, 9):
    PARAMS += [(f"string{n}_pitch", 0.0), (f"string{n}_level", 1.0), (f"string{n}_damp", 0.0),
               (f"string{n}_pan", (n - 1 - 3.5) / 4.4), (f"string{n}_lock", 0)]
PARAMS.append(("keepTails", 0))
OPERATING = {"bypass", "keepTails"}


def state_xml(params=PARAMS, tag="HalvorinState", extra='presetName="Beautiful / Unstable" palette="2" '
              'editorWidth="1500" editorHeight="400"', doctype=""):
    children = "".join(f'<PARAM id="{i}" value="{v}"/>' for i, v in params)
    return f'<?xml version="1.0" encoding="UTF-8"?>{doctype}<{tag} {extra}>{children}</{tag}>'


def binary(xml):
    """The block form that juce::AudioProcessor::copyXmlToBinary writes."""
    data = xml.encode("utf-8") + b"\0"
    return struct.pack("<II", 0x21324356, len(data) - 1) + data


def preset_xml(params, version="1", name=' name="Seed"', doctype=""):
    children = "".join(f'  <PARAM id="{i}" value="{v}"/>\r\n' for i, v in params)
    return (f'<?xml version="1.0" encoding="UTF-8"?>\r\n{doctype}\r\n'
            f'<HalvorinPreset formatVersion="{version}"{name}>\r\n{children}</HalvorinPreset>\r\n')


LAUGHS = '<!DOCTYPE x [<!ENTITY a "aa"><!ENTITY b "&a;&a;">]>'


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


full = binary(state_xml())
write("corpus/state", "valid", full)
write("corpus/state", "truncated", full[: len(full) // 2])
write("corpus/state", "missing-params", binary(state_xml(PARAMS[:20])))
write("corpus/state", "odd-values", binary(state_xml([("decay", "nan"), ("spread", "1e30"), ("root", "-4"),
                                                      ("scale", "x"), ("string1_pitch", "inf")])))
write("corpus/state", "odd-size", binary(state_xml(extra='editorWidth="abc" lastPreset="99" palette="-3"')))
write("corpus/state", "lower-case-tag", binary(state_xml(tag="halvorinstate")))
write("corpus/state", "foreign-tag", binary(state_xml(tag="OtherState")))
write("corpus/state", "document-type", binary(state_xml(doctype=LAUGHS)))
write("corpus/state", "plain-xml", state_xml())

# Preset files hold normalised values of the 55 sound parameters.
RANGES = {"detune": (0, 100), "decay": (0.1, 40), "output": (-36, 6), "root": (0, 11), "scale": (0, 4)}
sound = []
for i, v in PARAMS:
    if i in OPERATING:
        continue
    lo, hi = RANGES.get(i, (-36, 36) if i.endswith("_pitch") else (-0.5, 0.5) if i.endswith("_damp")
                        else (-1, 1) if i.endswith("_pan") else (0, 1))
    sound.append((i, round((v - lo) / (hi - lo), 6)))

write("corpus/preset", "valid", preset_xml(sound))
write("corpus/preset", "reversed", preset_xml(sound[::-1]))
write("corpus/preset", "unnamed", preset_xml(sound, name=""))
write("corpus/preset", "incomplete", preset_xml(sound[:-1]))
write("corpus/preset", "repeated", preset_xml(sound + sound[:1]))
write("corpus/preset", "out-of-range", preset_xml(sound[:-1] + [(sound[-1][0], "1.0000001")]))
write("corpus/preset", "operating-switch", preset_xml(sound + [("bypass", 1)]))
write("corpus/preset", "not-a-number", preset_xml(sound[:-1] + [(sound[-1][0], "0.5x")]))
write("corpus/preset", "version-two", preset_xml(sound, version="2"))
write("corpus/preset", "document-type", preset_xml(sound, doctype=LAUGHS))
write("corpus/preset", "not-xml", "HalvorinPreset formatVersion=1")

# Numbers that JUCE's text conversions would add up in a signed int: long
# exponents either way, INT_MIN, and mantissas longer than any double.
HUGE_MANTISSA = "9" * 400
TINY_MANTISSA = "0." + "0" * 400 + "1"
write("corpus/state", "number-edges", binary(state_xml(
    [("spread", "0.5e4294967296"), ("detune", "1e99999999999"), ("decay", "-2147483648"),
     ("damping", "0.5e-4294967296"), ("material", HUGE_MANTISSA), ("coupling", TINY_MANTISSA),
     ("root", "2147483648"), ("scale", "-9223372036854775808")] + PARAMS[8:],
    extra='editorWidth="1e99999999999" palette="-2147483648" lastPreset="4294967297"')))
reference = ",".join(["0.5e4294967296", "1e99999999999", "-2147483648", HUGE_MANTISSA, TINY_MANTISSA,
                      "0.5e-4294967296"] + ["0.5"] * 49)
write("corpus/state", "preset-reference-edges", binary(state_xml(extra=f'presetName="Edges" presetReference="{reference}"')))
write("corpus/preset", "value-long-exponent", preset_xml(sound[:-1] + [(sound[-1][0], "0.5e4294967296")]))
write("corpus/preset", "value-int-min-exponent", preset_xml(sound[:-1] + [(sound[-1][0], "0.5e-2147483648")]))
write("corpus/preset", "value-huge-mantissa", preset_xml(sound[:-1] + [(sound[-1][0], HUGE_MANTISSA)]))
write("corpus/preset", "version-long-exponent", preset_xml(sound, version="1e4294967296"))
write("corpus/preset", "version-int-min", preset_xml(sound, version="-2147483648"))

# Scala scales and keyboard mappings: the same target reads each input as both.
TUNING = "../fixtures/tuning"
for name in ("12-equal.scl", "just-intonation.scl", "pentatonic.kbm"):
    with open(os.path.join(TUNING, name), "rb") as f:
        write("corpus/scala", name.replace(".", "-"), f.read())
write("corpus/scala", "crlf-and-remarks", "! crlf\r\n\r\n 3 notes\r\n\t100.0 a remark\r\n 81/64\r\n 2\r\n")
write("corpus/scala", "non-octave", "fifths\n3\n100.0\n250.0\n700.0\n")
write("corpus/scala", "count-above-lines", "d\n5\n100.0\n200.0\n")
write("corpus/scala", "number-edges", "d\n6\n1e999.\n" + "1" * 400 + ".0\n0/0\n-3/2\nnan\n" + "9" * 30 + "/1\n")
write("corpus/scala", "seven-keys-with-gap",
      "! seven.kbm\n7\n40\n100\n60\n69\n440.0\n12\n0\n2\n4\nx\n7\n9\n11\n")
write("corpus/scala", "mapping-edges", "128\n-1\n128\n60\n69\ninf\n-12\n" + "x\n1025\n" * 64)

# Standard MIDI files: the kinds a reader meets, well-formed and damaged. One
# target reads each as a file and also plays its bytes as raw MIDI events.
def vlq(n):
    out = [n & 0x7f]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7f))
        n >>= 7
    return bytes(out)


def smf(tracks, fmt=1, division=480, count=None):
    count = len(tracks) if count is None else count
    data = b"MThd" + struct.pack(">IHHH", 6, fmt, count, division & 0xffff)
    for t in tracks:
        data += b"MTrk" + struct.pack(">I", len(t)) + t
    return data


END = b"\x00\xff\x2f\x00"
CHORD = b"\x00\x90\x30\x60\x00\x34\x60\x00\x37\x60" + vlq(480) + b"\x80\x30\x00\x00\x34\x00\x00\x37\x00"
with open(os.path.join(TUNING, "progression.mid"), "rb") as f:
    write("corpus/midi", "progression", f.read())
write("corpus/midi", "single-track", smf([CHORD + END], fmt=0))
write("corpus/midi", "tempo-map", smf([b"\x00\xff\x51\x03\x07\xa1\x20" + vlq(960) + b"\xff\x51\x03\x0f\x42\x40" + END,
                                       CHORD + END]))
write("corpus/midi", "velocity-zero-releases",
      smf([b"\x00\x90\x3c\x64\x00\x40\x64" + vlq(240) + b"\x3c\x00\x00\x40\x00" + END]))
write("corpus/midi", "sysex-and-meta", smf([b"\x00\xf0\x05\x7e\x7f\x09\x01\xf7\x00\xff\x03\x04Lead"
                                            b"\x00\xf7\x02\x01\x02\x00\xff\x7f\x03\x00\x00\x41" + CHORD + END]))
write("corpus/midi", "huge-delta", smf([b"\x00\x90\x3c\x64" + vlq(0x0fffffff) + b"\x80\x3c\x00"
                                        + vlq(0x0fffffff) + b"\x90\x3e\x64" + END]))
write("corpus/midi", "smpte", smf([CHORD + END], division=(0xe7 << 8) | 40))
write("corpus/midi", "all-notes-off", smf([b"\x00\x90\x3c\x64\x00\xb0\x7b\x00\x00\xb0\x78\x00" + END]))
write("corpus/midi", "truncated-track", smf([CHORD + END])[:-6])
write("corpus/midi", "event-cut-short", smf([b"\x00\x90\x3c"]))
write("corpus/midi", "no-status", smf([b"\x00\x3c\x64" + END]))
write("corpus/midi", "data-above-127", smf([b"\x00\x90\xbc\x64" + END]))
write("corpus/midi", "system-message", smf([b"\x00\xf8" + END]))
write("corpus/midi", "zero-division", smf([CHORD + END], division=0))
write("corpus/midi", "tracks-missing", smf([CHORD + END], count=3))
write("corpus/midi", "five-byte-delta", smf([b"\x8f\xff\xff\xff\x7f\x90\x3c\x64" + END]))
write("corpus/midi", "thousands-at-once", smf([b"".join(bytes([0, 0x90 | (k % 16), k % 128, (k * 7) % 128])
                                                        for k in range(3000)) + END]))
