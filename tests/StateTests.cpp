#include "SoundTestTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <string>
#include <thread>

using namespace testing_tools;

namespace
{
// A processor with something to lose: steps in both histories, a palette,
// a last preset and a window size of its own.
void giveItHistory (HalvorinProcessor& p)
{
    p.applyFactoryPreset (1);
    p.setParameterValueWithUndo ("coupling", 0.9f);
    p.setParameterValueWithUndo ("coupling", 0.8f);
    p.undo();
    p.getValueTreeState().state.setProperty ("palette", 3, nullptr);
    p.setEditorSize (1650, 1100);
}

juce::MemoryBlock blockFromXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// Text in the binary wrapping that copyXmlToBinary writes, byte for byte.
juce::MemoryBlock wrapped (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356); // the wrapping's magic number
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return block;
}

// A default instance's saved state, changed by tweak.
juce::MemoryBlock tweakedState (const std::function<void (juce::XmlElement&)>& tweak)
{
    HalvorinProcessor source;
    const auto block = savedState (source);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    tweak (*xml);
    return blockFromXml (*xml);
}
} // namespace

TEST (State, RoundTripRestoresParametersAndProperties)
{
    HalvorinProcessor source;
    source.applyFactoryPreset (4);
    source.setParameterValueWithUndo ("root", 11.0f);
    source.setParameterValueWithUndo ("string7_pitch", -12.5f);
    source.setParameterValueWithUndo ("bypass", 1.0f);
    source.setPresetName ("Round Trip");
    source.setParameterValueWithUndo ("mix", 0.2f); // so the sound is modified
    source.getValueTreeState().state.setProperty ("palette", 5, nullptr);
    source.setEditorSize (1350, 900);

    const auto block = savedState (source);
    EXPECT_FALSE (source.getValueTreeState().state.hasProperty ("editorWidth")); // only the saved copy has it

    HalvorinProcessor target;
    giveItHistory (target);
    restore (target, block);

    EXPECT_EQ (normalisedValues (target), normalisedValues (source));
    for (const auto* property : { "presetName", "presetReference", "lastPreset", "palette" })
        EXPECT_EQ (target.getValueTreeState().state.getProperty (property).toString(),
                   source.getValueTreeState().state.getProperty (property).toString())
            << property;
    EXPECT_EQ (target.getPresetName(), "Round Trip");
    EXPECT_TRUE (target.isPresetModified());
    EXPECT_EQ (target.getEditorWidth(), 1350);
    EXPECT_EQ (target.getEditorHeight(), 900);
    EXPECT_FALSE (target.canUndo());
    EXPECT_FALSE (target.canRedo());
    EXPECT_EQ (target.getSoundHistory().undoSteps(), 0u);
    EXPECT_EQ (target.getSoundHistory().redoSteps(), 0u);
}

TEST (State, EditorSizeComesFromTheSavedWidthAlone)
{
    struct Case
    {
        const char* label;
        const char* width; // nullptr: attribute absent
        const char* height;
        int expectedWidth, expectedHeight;
    };

    const Case cases[] = {
        { "1500 with height 400", "1500", "400", 1500, 1000 },
        { "below 900", "640", "427", 900, 600 },
        { "above 1800", "2400", "1600", 1800, 1200 },
        { "not a number", "wide", "800", 900, 600 },
        { "absent", nullptr, nullptr, 1200, 800 },
        { "height rounded", "1201", "800", 1201, 801 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto block = tweakedState (
            [&c] (juce::XmlElement& xml)
            {
                if (c.width != nullptr)
                {
                    xml.setAttribute ("editorWidth", c.width);
                    xml.setAttribute ("editorHeight", c.height);
                }
                else
                {
                    xml.removeAttribute ("editorWidth");
                    xml.removeAttribute ("editorHeight");
                }
            });

        HalvorinProcessor p;
        p.setEditorSize (1650, 1100);
        restore (p, block);
        EXPECT_EQ (p.getEditorWidth(), c.expectedWidth);
        EXPECT_EQ (p.getEditorHeight(), c.expectedHeight);
    }
}

TEST (State, BlocksThatAreNotOursChangeNothing)
{
    HalvorinProcessor other;
    other.setParameterValueWithUndo ("drive", 0.9f);
    const auto valid = savedState (other);

    auto foreign = juce::AudioProcessor::getXmlFromBinary (valid.getData(), (int) valid.getSize());
    foreign->setTagName ("SomeOtherEffect");

    juce::MemoryBlock garbage (600);
    juce::Random random (42);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);

    const auto xmlText = juce::AudioProcessor::getXmlFromBinary (valid.getData(), (int) valid.getSize())->toString();

    // Parsing this would never return.
    const auto entities =
        xmlText
            .replace (
                "<HalvorinState",
                "<!DOCTYPE HalvorinState [\n<!ENTITY a \"aa\" >\n<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\" >\n]>\n<HalvorinState")
            .replace ("</HalvorinState>", "&b;</HalvorinState>");
    const auto withEntities = wrapped (entities.toStdString());

    // Each of these broke JUCE's parser: a read past the end of the text, a
    // loop that never ends, a stack overflow.
    const auto head = xmlText.upToFirstOccurrenceOf ("<PARAM", false, false).toStdString();
    const auto cutInsideACharacter = wrapped (head + "text \xe1");
    const auto instructionInAnElement = wrapped (head + "<?x?>text</HalvorinState>");
    std::string deep = head;
    for (int i = 0; i < 40000; ++i)
        deep += "<a>";
    const auto nestedDeep = wrapped (deep);

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "foreign root tag", blockFromXml (*foreign) },
        { "garbage bytes", garbage },
        { "empty block", juce::MemoryBlock() },
        { "XML without the binary wrapping", juce::MemoryBlock (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8()) },
        { "cut short", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) },
        { "a document type declaring entities", withEntities },
        { "text ending inside a UTF-8 character", cutInsideACharacter },
        { "a processing instruction inside an element", instructionInAnElement },
        { "elements nested 40000 deep", nestedDeep },
    };

    HalvorinProcessor p;
    giveItHistory (p);

    for (const auto& [label, block] : cases)
    {
        SCOPED_TRACE (label);
        const auto before = Observable::of (p);
        restore (p, block);
        expectSame (before, Observable::of (p));
    }

    p.setStateInformation (nullptr, 0);
    EXPECT_TRUE (p.canUndo());
}

TEST (State, AcceptsTheRootTagInAnyLetterCase)
{
    const auto block = tweakedState (
        [] (juce::XmlElement& xml)
        {
            xml.setTagName ("halvorinstate");
            xml.setAttribute ("presetName", "Lower Case");
        });

    HalvorinProcessor p;
    restore (p, block);
    EXPECT_EQ (p.getPresetName(), "Lower Case");
}

TEST (State, ADragOpenAcrossARestoreRecordsFromTheRestoredSound)
{
    HalvorinProcessor saved;
    saved.setParameterValueWithUndo ("coupling", 0.3f);
    saved.setPresetName ("Saved");
    const auto block = savedState (saved);

    HalvorinProcessor p;
    GestureCounter host (*p.getValueTreeState().getParameter ("coupling"));
    p.setParameterValueWithUndo ("mix", 0.9f);
    p.beginParameterGesture ("coupling");
    p.setParameterValueWithUndo ("coupling", 0.6f);

    restore (p, block);
    EXPECT_FALSE (p.canUndo());
    EXPECT_FLOAT_EQ (p.getParameterValue ("coupling"), 0.3f);
    EXPECT_FLOAT_EQ (p.getParameterValue ("mix"), 0.35f);

    p.setParameterValueWithUndo ("coupling", 0.7f);
    p.endParameterGesture ("coupling");

    // The host saw the drag's gesture closed, and the drag is one step that
    // leads back to the restored sound, not to the sound the restore replaced.
    EXPECT_EQ (host.begins, host.ends);
    EXPECT_EQ (p.getSoundHistory().undoSteps(), 1u);
    p.undo();
    EXPECT_FLOAT_EQ (p.getParameterValue ("coupling"), 0.3f);
    EXPECT_FLOAT_EQ (p.getParameterValue ("mix"), 0.35f);
    EXPECT_EQ (p.getPresetName(), "Saved");
}

namespace
{
// Plays a host whose parameter listener, called on the host's thread in the
// middle of a restore, waits for the message thread to make a sound edit. That
// is where a lock held across replaceState would deadlock, and it makes the
// edit overlap the restore every time rather than by chance. It waits only
// while the message thread is ready to serve it, because JUCE itself holds
// the parameter's listener lock during the callback.
struct HostWaitingForTheMessageThread final : juce::AudioProcessorParameter::Listener
{
    void parameterGestureChanged (int, bool) override {}

    void parameterValueChanged (int, float) override
    {
        if (std::this_thread::get_id() != hostThread.load())
            return;

        std::unique_lock lock (mutex);

        // After one stall the point is made; waiting again would only slow the run.
        if (! messageThreadServing || stalls > 0)
            return;

        editWanted = true;
        changed.notify_all();

        if (! changed.wait_for (lock, std::chrono::seconds (10), [this] { return editDone; }))
            ++stalls;

        editWanted = editDone = false;
    }

    // On the message thread: makes the edit if the host asks for one in time.
    void serve (const std::function<void()>& edit)
    {
        std::unique_lock lock (mutex);
        messageThreadServing = true;
        const auto asked = changed.wait_for (lock, std::chrono::milliseconds (500), [this] { return editWanted; });
        messageThreadServing = false;

        if (! asked)
            return;

        lock.unlock();
        edit();
        lock.lock();
        editDone = true;
        ++editsDuringRestores;
        changed.notify_all();
    }

    std::atomic<std::thread::id> hostThread {};
    std::mutex mutex;
    std::condition_variable changed;
    bool messageThreadServing = false, editWanted = false, editDone = false;
    int stalls = 0, editsDuringRestores = 0;
};
} // namespace

// A host restoring and saving state on its own thread while the user edits the
// sound on the message thread. `make tsan` runs it under ThreadSanitizer; on
// its own it checks that neither side waits for the other and that the last
// restore wins whole.
TEST (StateConcurrency, RestoreOnAHostThreadWhileEditing)
{
    // The blocks differ in "keepTails", which the edits below never touch, so
    // every restore calls the host's listener on it.
    HalvorinProcessor first, second;
    first.applyFactoryPreset (2);
    first.setPresetName ("Saved A");
    second.applyFactoryPreset (4);
    second.setParameterValueWithUndo ("keepTails", 1.0f);
    second.setPresetName ("Saved B");
    const juce::MemoryBlock blocks[] = { savedState (first), savedState (second) };

    HalvorinProcessor p;
    HostWaitingForTheMessageThread listener;
    p.getValueTreeState().getParameter ("keepTails")->addListener (&listener);

    std::atomic<bool> editing { true };
    std::atomic<int> restores { 0 };

    std::thread host (
        [&]
        {
            listener.hostThread = std::this_thread::get_id();

            for (int i = 0; editing.load() || i < 20; ++i)
            {
                restore (p, blocks[i % 2]);
                juce::MemoryBlock saved;
                p.getStateInformation (saved);
                restores.fetch_add (1);
            }
        });

    const juce::StringArray knownNames { "Saved A",      "Saved B",    "Beautiful / Unstable", "Glass Garden",
                                         "Wooden Choir", "Bad Wiring", "Nobody Home" };
    int unknownNames = 0;
    constexpr int rounds = 60;

    for (int round = 0; round < rounds; ++round)
    {
        const auto edit = [&]
        {
            p.beginParameterGesture ("coupling");
            for (int i = 0; i < 5; ++i)
                p.setParameterValueWithUndo ("coupling", 0.1f * (float) i + 0.05f * (float) (round % 3));
            p.endParameterGesture ("coupling");

            p.applyFactoryPreset (round % 5);
            p.shuffleSound (round % 2 == 0);
            p.resetPitchOffsets();
            p.undo();
            p.redo();
            p.setParameterValueWithUndo ("mix", (float) (round % 10) / 10.0f);
            p.closeOpenEdits();

            if (! knownNames.contains (p.getPresetName()))
                ++unknownNames;

            [[maybe_unused]] const auto modified = p.isPresetModified();
            [[maybe_unused]] const auto canUndo = p.canUndo() || p.canRedo();
            [[maybe_unused]] const auto snapshot = p.captureSnapshot();
        };

        // Once in the middle of a restore, where the handshake orders the two
        // threads; then a few times unsynchronised, for the sanitizer to judge.
        listener.serve (edit);
        for (int i = 0; i < 5; ++i)
            edit();

        if (round % 10 == 0)
        {
            juce::MemoryBlock saved;
            p.getStateInformation (saved);
            restore (p, saved);
        }
    }

    editing = false;
    host.join();
    p.getValueTreeState().getParameter ("keepTails")->removeListener (&listener);

    EXPECT_EQ (listener.stalls, 0);
    EXPECT_GE (listener.editsDuringRestores, rounds / 2);
    EXPECT_GE (restores.load(), 20);
    EXPECT_EQ (unknownNames, 0);
    EXPECT_EQ (p.getSoundHistory().openEdits(), 0);
    EXPECT_LE (p.getSoundHistory().undoSteps(), 128u);
    const auto steps = p.getSoundHistory().copySteps();
    for (const auto* history : { &steps.undo, &steps.redo })
        for (const auto& step : *history)
        {
            EXPECT_EQ (step.before.values.size(), (size_t) halvorin::numParameters);
            EXPECT_EQ (step.after.values.size(), (size_t) halvorin::numParameters);
        }

    // The last restore wins whole: its sound, its name and no history.
    restore (p, blocks[1]);
    EXPECT_EQ (normalisedValues (p), normalisedValues (second));
    EXPECT_EQ (p.getPresetName(), "Saved B");
    EXPECT_FALSE (p.canUndo());
}

namespace
{
// Plays a host that restores state on its own thread at the worst moment for
// a sound edit: when the edit opens the host gesture of the first parameter
// it writes, which is after the edit has decided to write and before the
// value is stored. The whole restore runs there, so the interleaving is the
// same every run. (JUCE holds the parameter's listener lock during the
// callback, so the restored state leaves that parameter's value alone.)
struct RestoreAsTheFirstGestureBegins final : juce::AudioProcessorParameter::Listener
{
    RestoreAsTheFirstGestureBegins (HalvorinProcessor& p, juce::MemoryBlock b) : processor (p), block (std::move (b))
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    ~RestoreAsTheFirstGestureBegins() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int, float) override {}

    void parameterGestureChanged (int, bool starting) override
    {
        if (! starting || restored)
            return;

        restored = true;
        std::thread host ([this] { restore (processor, block); });
        host.join();
    }

    HalvorinProcessor& processor;
    juce::MemoryBlock block;
    bool restored = false;
};
} // namespace

// An undo, a redo, a preset or a shuffle that a restore overtakes stores
// nothing more: the restored sound and name win whole, with no step left
// that would undo part of them.
TEST (StateConcurrency, AnEditOvertakenByARestoreStoresNothingMore)
{
    const auto presetFile = juce::File::createTempFile (".halvorin");
    {
        HalvorinProcessor author;
        author.applyFactoryPreset (3);
        ASSERT_TRUE (author.savePresetFile (presetFile).wasOk());
    }

    const auto editCouplingAndDrive = [] (HalvorinProcessor& p)
    {
        p.beginSoundEdit();
        p.setParameterValueWithUndo ("coupling", 0.9f);
        p.setParameterValueWithUndo ("drive", 0.1f);
        p.endSoundEdit();
    };

    struct Case
    {
        const char* label;
        std::function<void (HalvorinProcessor&)> prepare, edit;
    };
    const Case cases[] {
        { "undo", editCouplingAndDrive, [] (HalvorinProcessor& p) { p.undo(); } },
        { "redo",
          [&] (HalvorinProcessor& p)
          {
              editCouplingAndDrive (p);
              p.undo();
          },
          [] (HalvorinProcessor& p) { p.redo(); } },
        { "preset file", [] (HalvorinProcessor&) {},
          [&] (HalvorinProcessor& p) { EXPECT_TRUE (p.loadPresetFile (presetFile).wasOk()); } },
        { "factory preset", [] (HalvorinProcessor&) {}, [] (HalvorinProcessor& p) { p.applyFactoryPreset (4); } },
        { "shuffle", [] (HalvorinProcessor&) {}, [] (HalvorinProcessor& p) { p.shuffleSound (false); } },
        { "reset offsets", [] (HalvorinProcessor& p) { p.setParameterValueWithUndo ("string2_pitch", 5.0f); },
          [] (HalvorinProcessor& p) { p.resetPitchOffsets(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        HalvorinProcessor p;
        c.prepare (p);

        // The host's state differs from the current sound in controls that
        // every edit here writes after its first.
        HalvorinProcessor hostSide;
        restore (hostSide, savedState (p));
        hostSide.setParameterValueWithUndo ("mix", 0.8f);
        hostSide.setParameterValueWithUndo ("string8_pitch", -7.0f);
        hostSide.setParameterValueWithUndo ("drive", 0.6f);
        hostSide.setPresetName ("Saved");
        const auto block = savedState (hostSide);
        HalvorinProcessor expected;
        restore (expected, block);

        {
            RestoreAsTheFirstGestureBegins host (p, block);
            c.edit (p);
            ASSERT_TRUE (host.restored);
        }

        EXPECT_EQ (normalisedValues (p), normalisedValues (expected));
        EXPECT_EQ (p.getPresetName(), "Saved");
        EXPECT_FALSE (p.isPresetModified());
        EXPECT_FALSE (p.canUndo());
        EXPECT_FALSE (p.canRedo());
    }

    presetFile.deleteFile();
}

namespace
{
// Makes a write from inside a restore: once the restore has replaced the
// tree and every parameter has taken its restored value, before the restore
// has finished. The parameter tree hears of the new tree first, so this
// listener, added after it, hears of it last.
struct WriteInsideTheRestore final : juce::ValueTree::Listener
{
    WriteInsideTheRestore (HalvorinProcessor& p, std::function<void()> w) : processor (p), write (std::move (w))
    {
        processor.getValueTreeState().state.addListener (this);
    }

    ~WriteInsideTheRestore() override { processor.getValueTreeState().state.removeListener (this); }

    void valueTreeRedirected (juce::ValueTree&) override
    {
        write();
        ++writes;
    }

    HalvorinProcessor& processor;
    std::function<void()> write;
    int writes = 0;
};
} // namespace

// Every kind of state, written while a restore runs, is dropped: the restored
// sound, name, palette and tuning win whole, with no history.
TEST (State, EveryWriterInsideARestoreIsDroppedAndTheRestoredStateWinsWhole)
{
    const juce::String justScala =
        "! just.scl\nJust\n 12\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n";
    const juce::String stretchedScala = "! stretched.scl\nstretched\n 2\n 350.0\n 1210.0\n";

    const auto presetFile = juce::File::createTempFile (".halvorin");
    {
        HalvorinProcessor author;
        author.applyFactoryPreset (3);
        ASSERT_TRUE (author.setTuningText (stretchedScala, {}, "From the preset").wasOk());
        ASSERT_TRUE (author.savePresetFile (presetFile).wasOk());
    }

    HalvorinProcessor saved;
    saved.applyFactoryPreset (2);
    saved.setParameterValueWithUndo ("drive", 0.6f);
    saved.setParameterValueWithUndo ("string8_pitch", -7.0f);
    ASSERT_TRUE (saved.setTuningText (justScala, {}, "Saved tuning").wasOk());
    saved.setPresetName ("Saved");
    saved.setPaletteIndex (2);
    const auto block = savedState (saved);

    struct Case
    {
        const char* label;
        std::function<void (HalvorinProcessor&)> write;
    };
    const Case cases[] {
        { "a parameter", [] (HalvorinProcessor& p) { p.setParameterValueWithUndo ("drive", 0.95f); } },
        { "the palette", [] (HalvorinProcessor& p) { p.setPaletteIndex (5); } },
        { "the preset name", [] (HalvorinProcessor& p) { p.setPresetName ("Written inside"); } },
        { "the last factory preset", [] (HalvorinProcessor& p) { p.setLastFactoryPreset (4); } },
        { "a tuning", [&] (HalvorinProcessor& p) { p.setTuningText (stretchedScala, {}, "Written inside"); } },
        { "no tuning", [] (HalvorinProcessor& p) { p.clearTuning(); } },
        { "a factory preset", [] (HalvorinProcessor& p) { p.applyFactoryPreset (4); } },
        { "a preset file with a tuning", [&] (HalvorinProcessor& p) { p.loadPresetFile (presetFile); } },
        { "an undo", [] (HalvorinProcessor& p) { p.undo(); } },
    };

    HalvorinProcessor expected;
    restore (expected, block);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        HalvorinProcessor p;
        giveItHistory (p);

        {
            WriteInsideTheRestore inside (p, [&] { c.write (p); });
            restore (p, block);
            ASSERT_EQ (inside.writes, 1);
        }

        expectSame (Observable::of (expected), Observable::of (p));
        EXPECT_EQ (p.getPresetName(), "Saved");
        EXPECT_FALSE (p.isPresetModified());
        EXPECT_FALSE (p.canRedo());
        EXPECT_EQ (p.getTuningTexts().scala, justScala);
        EXPECT_EQ (p.getTuningName(), "Saved tuning");
        EXPECT_EQ (p.getStringMidiNotes(), expected.getStringMidiNotes());
    }

    presetFile.deleteFile();
}

TEST (State, NonFiniteStoredValuesRestoreTheDefault)
{
    const auto block = tweakedState (
        [] (juce::XmlElement& xml)
        {
            xml.getChildByAttribute ("id", "spread")->setAttribute ("value", "nan");
            xml.getChildByAttribute ("id", "decay")->setAttribute ("value", "-inf");
            xml.getChildByAttribute ("id", "mix")->setAttribute ("value", "0.5");
            // The parameter tree binds a parameter to any child with its ID, not
            // only to a "PARAM" one.
            xml.getChildByAttribute ("id", "drive")->setTagName ("OTHER");
            xml.getChildByAttribute ("id", "drive")->setAttribute ("value", "nan");
        });

    HalvorinProcessor p;
    p.setParameterValueWithUndo ("spread", 0.1f);
    p.setParameterValueWithUndo ("decay", 20.0f);
    p.setParameterValueWithUndo ("drive", 0.7f);
    restore (p, block);

    EXPECT_FLOAT_EQ (p.getParameterValue ("spread"), defaultPlainValue ("spread"));
    EXPECT_FLOAT_EQ (p.getParameterValue ("decay"), defaultPlainValue ("decay"));
    EXPECT_FLOAT_EQ (p.getParameterValue ("mix"), 0.5f);
    EXPECT_FLOAT_EQ (p.getParameterValue ("drive"), defaultPlainValue ("drive"));
    for (auto value : normalisedValues (p))
        EXPECT_TRUE (std::isfinite (value));
}

// The parser keeps a repeated attribute twice; the parameter takes the first,
// and the next save must say so rather than carry the second.
TEST (State, ARepeatedAttributeSavesTheValueThatWasApplied)
{
    const auto block = tweakedState ([] (juce::XmlElement& root)
                                     { root.getChildByAttribute ("id", "decay")->setAttribute ("value", "20"); });
    const auto text = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize())
                          ->toString (juce::XmlElement::TextFormat().singleLine())
                          .replace ("id=\"decay\" value=\"20\"", "id=\"decay\" value=\"20\" value=\"2\"")
                          .replace ("<HalvorinState ", "<HalvorinState palette=\"4\" palette=\"1\" ");
    ASSERT_TRUE (text.contains ("value=\"20\" value=\"2\"") && text.contains ("palette=\"4\" palette=\"1\""));

    HalvorinProcessor target;
    restore (target, wrapped (text.toStdString()));
    EXPECT_NEAR (target.getParameterValue ("decay"), 20.0f, 1.0e-4f);
    EXPECT_EQ (target.getPaletteIndex(), 4);

    HalvorinProcessor reopened;
    restore (reopened, savedState (target));
    EXPECT_NEAR (reopened.getParameterValue ("decay"), 20.0f, 1.0e-4f);
    EXPECT_EQ (reopened.getPaletteIndex(), 4);
}

// Names outside ASCII are ordinary UTF-8 and must pass the checks on outside text.
TEST (State, PresetNamesOutsideAsciiRoundTrip)
{
    const auto name = juce::String (juce::CharPointer_UTF8 ("Nacht \xc3\xbc"
                                                            "ber den Saiten \xe2\x9c\x93 \xf0\x9f\x8e\xbb"));
    HalvorinProcessor source;
    source.setPresetName (name);

    HalvorinProcessor target;
    restore (target, savedState (source));
    EXPECT_EQ (target.getPresetName(), name);
}

// JUCE's own text-to-number conversions overflow a signed int on long digit
// strings; stored numbers are read without them.
TEST (State, NumbersTooLongForAnIntReadSafely)
{
    const auto block = tweakedState (
        [] (juce::XmlElement& xml)
        {
            xml.getChildByAttribute ("id", "decay")->setAttribute ("value", "1e99999999999");
            xml.getChildByAttribute ("id", "mix")->setAttribute ("value", " +0.25");
            xml.getChildByAttribute ("id", "drive")->setAttribute ("value", "0.5x");
            xml.setAttribute ("editorWidth", "-2147483648");
            xml.setAttribute ("palette", "99999999999999999999999");
        });

    HalvorinProcessor p;
    p.setParameterValueWithUndo ("decay", 20.0f);
    restore (p, block);

    EXPECT_FLOAT_EQ (p.getParameterValue ("decay"), defaultPlainValue ("decay")); // not finite: the default
    EXPECT_FLOAT_EQ (p.getParameterValue ("mix"), 0.25f);
    EXPECT_FLOAT_EQ (p.getParameterValue ("drive"), 0.5f); // as many characters as form a number
    EXPECT_EQ (p.getEditorWidth(), 900);
    EXPECT_EQ (p.getPaletteIndex(), 1000000000);
}
