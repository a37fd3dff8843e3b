#include "processor/TuningInput.h"

#include "engine/listening/ListeningTuning.h"
#include "engine/tuning/Tuning.h"

#include <algorithm>
#include <limits>

namespace halvorin
{
namespace
{
// A chord and a key as one word each, 0 for none.
std::uint32_t packChord (const Chord& chord) noexcept
{
    if (! chord.valid())
        return 0;
    // Root plus one sits in bits 0 to 3, quality in bits 4 to 7 and bass plus one from bit 8. Root
    // 0, quality 1 and bass 7 give 0x811. Adding one keeps a valid chord's word from ever being 0.
    return (std::uint32_t) (chord.root + 1) | ((std::uint32_t) chord.quality << 4)
        | ((std::uint32_t) (chord.bass + 1) << 8);
}

Chord unpackChord (std::uint32_t word) noexcept
{
    Chord chord;
    const int root = (int) (word & 0xfu) - 1;
    const int quality = (int) ((word >> 4) & 0xfu);
    // The word 0 gives root -1 and so returns the default chord. The upper bounds keep the cast
    // below within the known qualities.
    if (root < 0 || root >= kNumPitchClasses || quality >= kNumChordQualities)
        return chord;
    chord.root = root;
    chord.quality = static_cast<ChordQuality> (quality);
    // A bass field of 0 comes back as -1.
    chord.bass = juce::jlimit (-1, kNumPitchClasses - 1, (int) ((word >> 8) & 0xfu) - 1);
    return chord;
}

std::uint32_t packKey (const MusicalKey& key) noexcept
{
    // Tonic 9 in minor packs to 10 | 0x10, which is 0x1a.
    return key.valid() ? (std::uint32_t) (key.tonic + 1) | (key.minor ? 0x10u : 0u) : 0u;
}

MusicalKey unpackKey (std::uint32_t word) noexcept
{
    const int tonic = (int) (word & 0xfu) - 1;
    if (tonic < 0 || tonic >= kNumPitchClasses)
        return {};
    return { tonic, (word & 0x10u) != 0 };
}
} // namespace

void TuningInput::useTuning (const juce::String& scala, const juce::String& mapping)
{
    const auto read = readTuning (scala.toStdString(), mapping.toStdString());
    // Texts that fail to read publish a default table, so the previous tuning does not linger.
    exchange.publish (read.ok() ? read.value : TuningTable {});
}

std::array<float, kNumStrings> TuningInput::shownNotes (const Controls& controls) const
{
    const auto latest = exchange.latest();
    std::array<float, kNumStrings> shown {};

    // The parameters' own rule, as it always read, when nothing else tunes.
    if (latest.numDegrees == 0 && controls.source == TuningSource::scale)
    {
        for (int i = 0; i < kNumStrings; ++i)
            shown[(size_t) i] = stringMidiNote (i, controls.root, controls.scale, controls.pitchOffsets[(size_t) i]);
        return shown;
    }

    // Pairs with the release store in endBlock: the keys read below are at least as new as this
    // size.
    const int chordSize = shownChordSize.load (std::memory_order_acquire);
    std::array<int, kNumStrings> chord {};
    for (int i = 0; i < juce::jlimit (0, kNumStrings, chordSize); ++i)
        chord[(size_t) i] = shownChord[(size_t) i].load (std::memory_order_relaxed);

    const auto shownMidi = shownMidiTuning (shownRoot.load (std::memory_order_relaxed), chord, chordSize);
    return notesWith (controls, latest, shownMidi, heardChord(), heardKey());
}

std::array<float, kNumStrings> TuningInput::notesFor (const Controls& controls, const ListeningDecision& decision) const
{
    // An empty MidiTuning stands in here, so held keys have no say in these notes.
    return notesWith (controls, exchange.latest(), MidiTuning(), decision.chord, decision.key);
}

Chord TuningInput::heardChord() const noexcept
{
    return unpackChord (shownHeardChord.load (std::memory_order_relaxed));
}

MusicalKey TuningInput::heardKey() const noexcept { return unpackKey (shownHeardKey.load (std::memory_order_relaxed)); }

void TuningInput::prepare (double sampleRate)
{
    midi.allNotesOff();
    midi.sustainPedal (false);
    listener.prepare (sampleRate);
    listening = false;
    forgetHeard();
}

void TuningInput::forgetHeard() noexcept
{
    applied = 0;
    chordNow = {};
    keyNow = {};
}

void TuningInput::beginBlock (const juce::MidiBuffer& buffer, TuningSource source) noexcept
{
    table = &exchange.acquire();
    nextEvent = buffer.cbegin();
    lastEvent = buffer.cend();
    readMidiUpTo (0);

    // Chosen anew, a listening source starts from nothing heard: the strings
    // keep the parameters' tuning (what "Scale" plays) until the first chord
    // or key is heard, rather than jump to one heard long ago. Between the two
    // listening sources the listener runs on, so the key keeps its history.
    const bool listens = listensToInput (source);
    if (listens && ! listening)
    {
        listener.reset();
        forgetHeard();
    }
    listening = listens;
    heardTo = 0;
    blockStart = listener.samplesHeard();
}

int TuningInput::framesUntilListened (int frame) const noexcept
{
    if (! listening)
        return std::numeric_limits<int>::max();
    if (applied < listener.decisionCount())
        return (int) (listener.decision (applied).sample - blockStart) - frame;
    return heardTo - frame;
}

bool TuningInput::listen (const float* left, const float* right, int frame, int numFrames) noexcept
{
    if (! listening)
        return false;

    // First what was heard before: a decision at the last frame heard takes effect here.
    bool changed = false;
    for (; applied < listener.decisionCount(); ++applied)
    {
        const auto& d = listener.decision (applied);
        if (d.sample - blockStart > frame)
            break;
        chordNow = d.chord;
        keyNow = d.key;
        changed = true;
    }

    // At most one decision a hop, and every one before has been read: the log holds them all.
    if (frame == heardTo && frame < numFrames)
    {
        const std::int64_t ahead = listener.samplesUntilNextHop()
            + (std::int64_t) (InputListener::kDecisionLogSize - 1) * listener.hopSamples();
        const int count = (int) std::min<std::int64_t> (numFrames - frame, ahead);
        listener.process (left + frame, right != nullptr ? right + frame : nullptr, count);
        heardTo = frame + count;
    }
    return changed;
}

bool TuningInput::readMidiUpTo (int frame) noexcept
{
    bool notesChanged = false;

    // applyMidi stands left of the || so that it runs for every event; the other way round, the
    // first change would skip the rest. With events at 0, 32 and 64, frame 32 reads two and leaves
    // the cursor on the third.
    for (; nextEvent != lastEvent && (*nextEvent).samplePosition <= frame; ++nextEvent)
        notesChanged = applyMidi ((*nextEvent).data, (*nextEvent).numBytes) || notesChanged;

    return notesChanged;
}

int TuningInput::nextMidiFrame() const noexcept
{
    return nextEvent != lastEvent ? (*nextEvent).samplePosition : std::numeric_limits<int>::max();
}

void TuningInput::endBlock() noexcept
{
    for (; nextEvent != lastEvent; ++nextEvent)
        applyMidi ((*nextEvent).data, (*nextEvent).numBytes);

    shownRoot.store (midi.rootPitchClass(), std::memory_order_relaxed);
    const int size = midi.chordSize();
    for (int i = 0; i < size; ++i)
        shownChord[(size_t) i].store (midi.chordKey (i), std::memory_order_relaxed);
    shownChordSize.store (size, std::memory_order_release);

    // What the strings sound, not what the listener, a little ahead of them, has heard by now.
    shownHeardChord.store (packChord (chordNow), std::memory_order_relaxed);
    shownHeardKey.store (packKey (keyNow), std::memory_order_relaxed);
}

std::array<float, kNumStrings> TuningInput::notes (const Controls& controls) const noexcept
{
    static const TuningTable equalSteps {};
    return notesWith (controls, table != nullptr ? *table : equalSteps, midi, chordNow, keyNow);
}

// Works from its arguments alone and reads no member, which is why both the audio thread and the
// panel may call it.
std::array<float, kNumStrings> TuningInput::notesWith (const Controls& controls, const TuningTable& tuning,
                                                       const MidiTuning& midiNotes, const Chord& chord,
                                                       const MusicalKey& key) const noexcept
{
    if (controls.source == TuningSource::inputChord)
        return inputChordNotes (chord, controls.root, controls.scale, controls.pitchOffsets, controls.locked, tuning);
    if (controls.source == TuningSource::inputKey)
        return inputKeyNotes (key, controls.root, controls.scale, controls.pitchOffsets, controls.locked, tuning);
    return tunedNotes (controls.source, controls.root, controls.scale, controls.pitchOffsets, controls.locked, tuning,
                       midiNotes);
}

bool TuningInput::applyMidi (const juce::uint8* data, int numBytes) noexcept
{
    // Read from the raw bytes: building a MidiMessage may allocate. A data
    // byte above 127 is no key or velocity: the message is damaged, not a
    // note to be wrapped into range.
    if (data == nullptr || numBytes < 3 || data[1] >= 0x80 || data[2] >= 0x80)
        return false;

    // Drops the channel, so 0x93 counts as 0x90 and all channels play alike.
    const int status = data[0] & 0xf0;
    const int key = data[1];
    const int value = data[2];

    // A note-on with velocity 0 falls through to the release below, as MIDI defines it.
    if (status == 0x90 && value > 0)
    {
        midi.noteOn (key);
        return true;
    }

    if (status == 0x80 || status == 0x90)
    {
        midi.noteOff (key);
        return true;
    }

    // The sustain pedal decides what the next note-on's chord holds; it
    // retunes nothing itself.
    if (status == 0xb0 && key == 64)
    {
        // 64 and above is pedal down, 63 and below is up.
        midi.sustainPedal (value >= 64);
        return false;
    }

    // All sound off and all notes off release every key.
    if (status == 0xb0 && (key == 120 || key == 123))
    {
        midi.allNotesOff();
        return true;
    }

    return false;
}
} // namespace halvorin
