/*
 * Checks that loading a preset file or applying a factory preset changes a HalvorinProcessor as
 * one undoable step, and that a refused file or a failed save changes nothing. The tests of
 * refused and accepted files build a valid document in code, alter it with a small tweak, write it
 * to the test's own folder and load it. Where nothing may change, the observable state is captured
 * before the call and compared after it, and a HostDisplayRecorder made just before the call
 * collects what the host is told. The remaining tests cover the factory rows, the fallback for the
 * preset name, and the stored reference that decides whether a sound counts as modified.
 */
#include "SoundTestTools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_tools;

namespace
{
// The messages are compared word for word, so a change of wording in the processor has to be made
// here too. The first belongs to saving; the other four tell at which stage a load gave up:
// reading the file, recognising the format, checking the entries, and finding all of them present.
const char* const cannotSave = "Could not save this preset. Choose a writable folder.";
const char* const notReadable = "This is not a readable Halvorin preset.";
const char* const notSupported = "This file is not a supported Halvorin preset.";
const char* const invalidData = "The preset contains invalid parameter data.";
const char* const incomplete = "The preset is incomplete.";

// A complete, valid preset as the first format wrote it: the 55 preset
// parameters of that version, each at a value of its own, none of them the
// default.
std::unique_ptr<juce::XmlElement> presetDocument()
{
    auto root = std::make_unique<juce::XmlElement> ("HalvorinPreset");
    root->setAttribute ("formatVersion", 1);
    root->setAttribute ("name", "Fixture");

    // Counts the parameters written, not the rows of the table, so skipped rows leave no gap in
    // the values. They run 0.05, 0.0665, 0.083 and so on up to 0.05 + 0.0165 * 54 = 0.941 for the
    // 55th, which keeps them all inside the accepted range of 0 to 1.
    int n = 0;
    for (const auto& info : halvorin::parameterTable())
    {
        // tuningSource is a preset parameter too, but version 1 files do not have it, and one that
        // carries it is refused as invalid data. Another parameter added to the presets later
        // needs the same exclusion, or this document stops being a valid version 1 file.
        if (! halvorin::isPresetParameter (info.id) || info.id == "tuningSource")
            continue;

        auto* element = root->createNewChildElement ("PARAM");
        element->setAttribute ("id", info.id);
        element->setAttribute ("value", 0.05 + 0.0165 * n++);
    }

    return root;
}

// Gives null when no child has the id. The tweaks use the result unchecked, so they must name an
// id that the document contains at that point.
juce::XmlElement* child (juce::XmlElement& root, const juce::String& id) { return root.getChildByAttribute ("id", id); }

// Appends without looking for an existing entry, which is how the cases get a repeated ID as well
// as an unknown one.
void addParam (juce::XmlElement& root, const juce::String& id, const juce::String& value)
{
    auto* element = root.createNewChildElement ("PARAM");
    element->setAttribute ("id", id);
    element->setAttribute ("value", value);
}

using Tweak = std::function<void (juce::XmlElement&)>;

// Builds a new document on each call, so a tweak made for one case cannot leak into another.
juce::String documentText (const Tweak& tweak)
{
    auto root = presetDocument();
    tweak (*root);
    return root->toString();
}

// Fills up with spaces after the closing tag, where XML allows white space, so only the size
// changes and not the content. A space is one byte in UTF-8, so the result has exactly the wanted
// size, provided the text is not longer already.
juce::String paddedTo (juce::String text, int bytes)
{
    return text + juce::String::repeatedString (" ", bytes - (int) text.getNumBytesAsUTF8());
}

Tweak setValue (const juce::String& id, const juce::String& value)
{
    // Captures by value because the tweak may run after the caller's strings are gone.
    return [=] (juce::XmlElement& root) { child (root, id)->setAttribute ("value", value); };
}

// A folder of its own for each test's preset files.
struct PresetFiles : ::testing::Test
{
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // folder; TearDown is still called.
    void SetUp() override
    {
        folder = testing_tools::freshTempChild ("halvorin-presets");
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Writes UTF-8 without a byte-order mark and with \r\n line ends, and replaces a file of the
    // same name. The check is an EXPECT because the ASSERT macros return without a value and do
    // not compile in a function that returns one.
    juce::File write (const juce::String& name, const juce::String& text)
    {
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text, false, false, "\r\n"));
        return file;
    }

    juce::File folder;
};

// One row of the refusal table. The file is made by a function, not in advance, because the rows
// share the name case.halvorin: each must be written just before its own load, and it replaces the
// one before.
struct RefusedFile
{
    const char* label;
    std::function<juce::File (PresetFiles&)> make;
    const char* message;
};

// Writes the bytes untouched, for content that a juce::String cannot carry, such as embedded zero
// bytes or a cut-off UTF-8 sequence. The length comes from the std::string, so zeros inside it are
// written as well.
std::function<juce::File (PresetFiles&)> withBytes (const std::string& bytes)
{
    return [bytes] (PresetFiles& files)
    {
        auto file = files.folder.getChildFile ("case.halvorin");
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    };
}

std::function<juce::File (PresetFiles&)> withText (const juce::String& text)
{
    return [text] (PresetFiles& files) { return files.write ("case.halvorin", text); };
}

// The tweak runs at once, while the table is being built; only the writing of the finished text
// waits until the row is used.
std::function<juce::File (PresetFiles&)> withDocument (const Tweak& tweak) { return withText (documentText (tweak)); }
} // namespace

// One processor goes through all the rows. That works because each refusal must leave it as it
// was, and the state to compare with is taken anew for each row, so one failing row does not make
// the later ones fail.
TEST_F (PresetFiles, RefusedFilesChangeNothing)
{
    // The untouched document, for rows that edit the text itself because the XML classes would not
    // produce such a file.
    const auto complete = documentText ([] (juce::XmlElement&) {});

    // Each row breaks one rule, and the expected message shows which check must catch it. Several
    // sit right at a limit: 262145 bytes is one more than the largest accepted file, and 1.0000001
    // is just above the largest accepted value. A version 1 file with tuningSource is invalid,
    // while a version 2 file without it is incomplete.
    const RefusedFile cases[] = {
        { "missing file", [] (PresetFiles& f) { return f.folder.getChildFile ("absent.halvorin"); }, notReadable },
        { "a folder",
          [] (PresetFiles& f)
          {
              // The folder is really created and has the preset extension, so this row tests the
              // refusal of a directory and not that of a missing path.
              auto dir = f.folder.getChildFile ("folder.halvorin");
              dir.createDirectory();
              return dir;
          },
          notReadable },
        { "262145 bytes", withText (paddedTo (complete, 262145)), notReadable },
        { "empty file", withText (""), notSupported },
        { "not XML", withText ("spread = 0.5\r\n"), notSupported },
        { "wrong root", withDocument ([] (juce::XmlElement& r) { r.setTagName ("HalvorinState"); }), notSupported },
        { "formatVersion 3", withDocument ([] (juce::XmlElement& r) { r.setAttribute ("formatVersion", 3); }),
          notSupported },
        { "tuningSource in a version 1 file",
          withDocument ([] (juce::XmlElement& r) { addParam (r, "tuningSource", "1"); }), invalidData },
        { "version 2 without tuningSource",
          withDocument ([] (juce::XmlElement& r) { r.setAttribute ("formatVersion", 2); }), incomplete },
        { "TUNING in a version 1 file",
          withDocument ([] (juce::XmlElement& r)
                        { r.createNewChildElement ("TUNING")->setAttribute ("scala", "x\n1\n2/1"); }),
          invalidData },
        { "formatVersion missing", withDocument ([] (juce::XmlElement& r) { r.removeAttribute ("formatVersion"); }),
          notSupported },
        { "document type with entities",
          withText (
              "<?xml version=\"1.0\"?>\r\n<!DOCTYPE HalvorinPreset [\r\n<!ENTITY a \"aa\" >\r\n<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\" >\r\n]>\r\n"
              + complete.fromFirstOccurrenceOf ("<HalvorinPreset", true, false)
                    .replace ("</HalvorinPreset>", "&b;</HalvorinPreset>")),
          notSupported },
        { "text ending inside a UTF-8 character",
          withBytes (complete.upToFirstOccurrenceOf ("<PARAM", false, false).toStdString()
                     + std::string ("text \xe1\0\0", 8)),
          notSupported },
        { "a processing instruction inside an element", withText (complete.replace ("<PARAM", "<?x?>text<PARAM")),
          notSupported },
        { "elements nested 40000 deep",
          withText (complete.replace ("</HalvorinPreset>",
                                      juce::String::repeatedString ("<a>", 40000) + "</HalvorinPreset>")),
          notSupported },
        { "a child that is not PARAM",
          withDocument ([] (juce::XmlElement& r) { r.insertChildElement (new juce::XmlElement ("NOTE"), 10); }),
          invalidData },
        { "unknown ID", withDocument ([] (juce::XmlElement& r) { child (r, "drive")->setAttribute ("id", "sparkle"); }),
          invalidData },
        { "ID in other letter case",
          withDocument ([] (juce::XmlElement& r) { child (r, "drive")->setAttribute ("id", "Drive"); }), invalidData },
        { "repeated ID, 56 elements", withDocument ([] (juce::XmlElement& r) { addParam (r, "spread", "0.5"); }),
          invalidData },
        { "bypass", withDocument ([] (juce::XmlElement& r) { addParam (r, "bypass", "1"); }), invalidData },
        { "keepTails", withDocument ([] (juce::XmlElement& r) { addParam (r, "keepTails", "0"); }), invalidData },
        { "value missing", withDocument ([] (juce::XmlElement& r) { child (r, "mix")->removeAttribute ("value"); }),
          invalidData },
        { "value NaN", withDocument (setValue ("mix", "nan")), invalidData },
        { "value inf", withDocument (setValue ("mix", "inf")), invalidData },
        { "value -0.1", withDocument (setValue ("mix", "-0.1")), invalidData },
        { "value 1.0000001", withDocument (setValue ("mix", "1.0000001")), invalidData },
        { "value empty", withDocument (setValue ("mix", "")), invalidData },
        { "value with trailing text", withDocument (setValue ("mix", "0.5x")), invalidData },
        // Numbers beyond a double, which an int-summed exponent would wrap to 0.5.
        { "value with a long exponent", withDocument (setValue ("mix", "0.5e4294967296")), invalidData },
        { "value with a long negative exponent", withDocument (setValue ("mix", "0.5e-4294967296")), invalidData },
        { "value 1e99999999999", withDocument (setValue ("mix", "1e99999999999")), invalidData },
        { "value with a huge mantissa", withDocument (setValue ("mix", "1" + juce::String::repeatedString ("0", 400))),
          invalidData },
        { "formatVersion with a long exponent",
          withDocument ([] (juce::XmlElement& r) { r.setAttribute ("formatVersion", "1e4294967296"); }), notSupported },
        { "formatVersion INT_MIN",
          withDocument ([] (juce::XmlElement& r) { r.setAttribute ("formatVersion", "-2147483648"); }), notSupported },
        { "formatVersion with trailing text",
          withDocument ([] (juce::XmlElement& r) { r.setAttribute ("formatVersion", "1x"); }), notSupported },
        { "54 elements",
          withDocument ([] (juce::XmlElement& r) { r.removeChildElement (child (r, "string8_pan"), true); }),
          incomplete },
        { "54 elements and an unknown one",
          withDocument (
              [] (juce::XmlElement& r)
              {
                  // Taking one element away and adding another brings the count back to 55, so
                  // counting alone would let the file through. The unknown ID must be reported
                  // before the missing string8_pan, hence invalid data and not incomplete.
                  r.removeChildElement (child (r, "string8_pan"), true);
                  addParam (r, "string9_pan", "0.5");
              }),
          invalidData },
    };

    HalvorinProcessor processor;
    // The edits, the undo and the two properties move the processor away from its initial state
    // and leave a step to redo. On an untouched processor, a load that wrongly reset something
    // could look the same as one that changed nothing.
    processor.setParameterValueWithUndo ("coupling", 0.4f);
    processor.setParameterValueWithUndo ("coupling", 0.5f);
    processor.undo();
    processor.getValueTreeState().state.setProperty ("palette", 3, nullptr);
    processor.getValueTreeState().state.setProperty ("lastPreset", 2, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = c.make (*this);
        const auto before = Observable::of (processor);
        // Made anew for each row and after the capture, so its calls come from this load alone.
        HostDisplayRecorder host (processor);

        const auto result = processor.loadPresetFile (file);

        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), c.message);
        expectSame (before, Observable::of (processor));
        EXPECT_TRUE (host.calls.empty());
    }
}

// A named pipe passes juce::File::existsAsFile, and opening it to read waits
// for a writer. Should the load wait, a writer is opened to release it, so
// the test fails instead of hanging.
TEST_F (PresetFiles, ANamedPipeIsRefusedWithoutWaiting)
{
    const auto pipe = folder.getChildFile ("pipe.halvorin");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    HalvorinProcessor processor;
    const auto before = Observable::of (processor);
    // The load runs on another thread so that this one can limit the wait. Until get() returns,
    // the processor belongs to that thread and is not touched here.
    auto load = std::async (std::launch::async, [&] { return processor.loadPresetFile (pipe); });

    if (load.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
    {
        ADD_FAILURE() << "loading a named pipe waited for a writer";
        // O_NONBLOCK makes this open fail at once if no reader is waiting, where a plain open
        // would block in turn. If the load is stuck in its open, this one succeeds and releases
        // it, and closing the writer gives the reader an end of file.
        const int writer = open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close (writer);
    }

    // Waits for the load to finish, so it has to come after the release above. It also makes the
    // comparison below free of races.
    const auto result = load.get();
    EXPECT_EQ (result.getErrorMessage(), notReadable);
    expectSame (before, Observable::of (processor));
}

namespace
{
// One file that must load. The file name matters because it provides the preset name when the
// document has none; expectedName holds UTF-8 bytes and must be decoded before it is compared.
struct AcceptedFile
{
    const char* label;
    const char* fileName;
    juce::String text;
    const char* expectedName;
};
} // namespace

TEST_F (PresetFiles, AcceptedFilesLoadEveryValueAsOneStep)
{
    // Turns children A, B, C into C, B, A. The pointers are collected first because removing
    // children while iterating over them would break the iteration. Removing with false detaches a
    // child without deleting it, and addChildElement hands it back to the root.
    const auto reversed = [] (juce::XmlElement& r)
    {
        juce::Array<juce::XmlElement*> children;
        for (auto* c : r.getChildIterator())
            children.add (c);
        for (auto* c : children)
            r.removeChildElement (c, false);
        for (int i = children.size(); --i >= 0;)
            r.addChildElement (children[i]);
    };

    // The counterpart of the refusal table, with rows on the accepted side of the same limits:
    // exactly 0, exactly 1 and exactly 262144 bytes.
    const AcceptedFile cases[] = {
        { "as written", "case.halvorin", documentText ([] (juce::XmlElement&) {}), "Fixture" },
        { "values of exactly 0 and 1", "case.halvorin",
          documentText (
              [] (juce::XmlElement& r)
              {
                  // setValue only builds the tweak; the second pair of parentheses applies it to
                  // this document.
                  setValue ("spread", "0") (r);
                  setValue ("mix", "1") (r);
              }),
          "Fixture" },
        { "reverse order", "case.halvorin", documentText (reversed), "Fixture" },
        { "tags in other letter case", "case.halvorin",
          documentText (
              [] (juce::XmlElement& r)
              {
                  // Tag names match in any letter case. IDs do not: "Drive" in place of "drive" is
                  // refused.
                  r.setTagName ("halvorinpreset");
                  for (auto* c : r.getChildIterator())
                      c->setTagName ("param");
              }),
          "Fixture" },
        { "exactly 262144 bytes", "case.halvorin", paddedTo (documentText ([] (juce::XmlElement&) {}), 262144),
          "Fixture" },
        { "the name attribute wins", "File Name.halvorin",
          documentText ([] (juce::XmlElement& r) { r.setAttribute ("name", "Attribute Name"); }), "Attribute Name" },
        { "the file name serves without one", "File Name.halvorin",
          documentText ([] (juce::XmlElement& r) { r.removeAttribute ("name"); }), "File Name" },
        { "a name outside ASCII", "case.halvorin",
          documentText (
              [] (juce::XmlElement& r)
              { r.setAttribute ("name", juce::CharPointer_UTF8 ("Saiten \xc3\xbc\xe2\x9c\x93\xf0\x9f\x8e\xbb")); }),
          "Saiten \xc3\xbc\xe2\x9c\x93\xf0\x9f\x8e\xbb" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        HalvorinProcessor processor;
        // Neither switch belongs to a preset, so both must still be on after the load. They are
        // set before the steps are counted, so that only the load adds to the count.
        processor.setParameterValueWithUndo ("bypass", 1.0f);
        processor.setParameterValueWithUndo ("keepTails", 1.0f);
        const auto stepsBefore = processor.getSoundHistory().undoSteps();
        HostDisplayRecorder host (processor);

        const auto file = write (c.fileName, c.text);
        const auto result = processor.loadPresetFile (file);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        const auto document = juce::parseXML (c.text);
        // Goes through the children without naming their tag, so it also covers the row whose tags
        // are in lower case.
        for (auto* element : document->getChildIterator())
        {
            auto* parameter = processor.getValueTreeState().getParameter (element->getStringAttribute ("id"));
            const auto stored = (float) element->getDoubleAttribute ("value");
            // A parameter with steps cannot hold any stored value, so the expectation is rounded
            // in the same way by converting to the plain value and back. In a range of 0 to 1 with
            // a step of 1, a stored 0.3 becomes 0 and 0 is expected.
            EXPECT_NEAR (parameter->getValue(), parameter->convertTo0to1 (parameter->convertFrom0to1 (stored)), 1.0e-6f)
                << parameter->paramID;
        }

        EXPECT_EQ (normalisedValue (processor, "bypass"), 1.0f);
        EXPECT_EQ (normalisedValue (processor, "keepTails"), 1.0f);
        EXPECT_EQ (processor.getPresetName(), juce::String (juce::CharPointer_UTF8 (c.expectedName)));
        EXPECT_FALSE (processor.isPresetModified());
        // All 55 values together make one undo step and one call to the host, which is told of a
        // state change and not of single parameters.
        EXPECT_EQ (processor.getSoundHistory().undoSteps(), stepsBefore + 1);
        EXPECT_EQ (host.calls.size(), 1u);
        EXPECT_TRUE (host.onlyNonParameterStateChanges());
    }
}

// A round trip through a file, with every control moved in between so that a value missing from
// the file or skipped by the load shows up.
TEST_F (PresetFiles, SaveMoveEveryControlLoadAndUndo)
{
    HalvorinProcessor processor;
    processor.applyFactoryPreset (3);
    // A factory preset leaves output and root alone, and keeps the pitch of a locked string. These
    // values therefore come back only if the file carries them.
    processor.setParameterValueWithUndo ("output", -9.0f);
    processor.setParameterValueWithUndo ("root", 9.0f);
    processor.setParameterValueWithUndo ("string6_pitch", -3.5f);
    processor.setParameterValueWithUndo ("string6_lock", 1.0f);

    const auto file = folder.getChildFile ("Dark Room.halvorin");
    ASSERT_TRUE (processor.savePresetFile (file).wasOk());
    EXPECT_EQ (processor.getPresetName(), "Dark Room");
    EXPECT_FALSE (processor.isPresetModified());
    const auto saved = normalisedValues (processor);

    // Move every control, the switches included, under another name.
    processor.applyFactoryPreset (2);
    auto& all = processor.getParameters();
    for (int i = 0; i < all.size(); ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        // Moves each control by at least 0.4 of its range: 0.3 goes to 0.9 and 0.5 to 0.1. A
        // switch at 0 is given 0.9, which rounds to 1, and one at 1 is given 0.1, which rounds to
        // 0.
        const auto moved = parameter->getValue() < 0.5f ? 0.9f : 0.1f;
        // The setter takes plain values, so the normalised target is converted first.
        processor.setParameterValueWithUndo (parameter->paramID, parameter->convertFrom0to1 (moved));
    }
    const auto moved = normalisedValues (processor);
    EXPECT_TRUE (processor.isPresetModified());

    ASSERT_TRUE (processor.loadPresetFile (file).wasOk());

    const auto loaded = normalisedValues (processor);
    for (int i = 0; i < all.size(); ++i)
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (all[i])->paramID;
        // Preset parameters return to the saved values, while the others stay where the loop above
        // put them. The index i stands for the same parameter in all three lists.
        const auto expected = halvorin::isPresetParameter (id) ? saved[(size_t) i] : moved[(size_t) i];
        EXPECT_NEAR (loaded[(size_t) i], expected, 1.0e-6f) << id;
    }
    EXPECT_EQ (processor.getPresetName(), "Dark Room");
    EXPECT_FALSE (processor.isPresetModified());

    // One undo takes back the whole load, the name included: it returns to that of factory preset
    // 2, which was applied before the controls were moved.
    processor.undo();
    EXPECT_EQ (normalisedValues (processor), moved);
    EXPECT_EQ (processor.getPresetName(), "Wooden Choir");
}

TEST_F (PresetFiles, SaveWritesTheDocumentWholeAndNamesTheSound)
{
    HalvorinProcessor processor;
    processor.setParameterValueWithUndo ("decay", 9.0f);
    processor.setParameterValueWithUndo ("bypass", 1.0f);
    // The target already holds 52000 bytes, so remains of the old content after the end of the new
    // document would be found below.
    const auto file = write ("Night Bells.halvorin", juce::String::repeatedString ("old contents ", 4000));
    const auto steps = processor.getSoundHistory().undoSteps();
    HostDisplayRecorder host (processor);

    ASSERT_TRUE (processor.savePresetFile (file).wasOk());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")); // no byte-order mark
    EXPECT_TRUE (text.contains ("\r\n"));
    // With the \r\n pairs taken out, any \r or \n still there is a line end of another kind.
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "every line ends in \\r\\n";
    EXPECT_FALSE (text.contains ("old contents"));

    const auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "HalvorinPreset");
    // Version 2 carries the tuning; a version 1 reader refuses it as unsupported.
    EXPECT_EQ (root->getStringAttribute ("formatVersion"), "2");
    EXPECT_EQ (root->getStringAttribute ("name"), "Night Bells");

    juce::StringArray ids;
    for (auto* element : root->getChildIterator())
    {
        EXPECT_EQ (element->getTagName(), "PARAM");
        const auto id = element->getStringAttribute ("id");
        // Compared without a tolerance: the text must have enough digits to read back as the very
        // same float.
        EXPECT_EQ ((float) element->getDoubleAttribute ("value"), normalisedValue (processor, id)) << id;
        ids.add (id);
    }

    // The two left out are named here and not found through isPresetParameter, so a mistake in
    // that function would show. The comparison includes the order, which must be that of the
    // parameter table.
    juce::StringArray expectedIds;
    for (const auto& info : halvorin::parameterTable())
        if (info.id != "bypass" && info.id != "keepTails")
            expectedIds.add (info.id);
    EXPECT_EQ (ids, expectedIds);

    EXPECT_EQ (processor.getPresetName(), "Night Bells");
    EXPECT_FALSE (processor.isPresetModified());
    // Saving adds no undo step, although it gives the sound a new name; the host gets one call for
    // that.
    EXPECT_EQ (processor.getSoundHistory().undoSteps(), steps);
    EXPECT_EQ (host.calls.size(), 1u);
    EXPECT_TRUE (host.onlyNonParameterStateChanges());

    // Nothing is left beside the target.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (PresetFiles, AFailedSaveChangesNothing)
{
    HalvorinProcessor processor;
    processor.setParameterValueWithUndo ("drive", 0.7f);
    const auto existingFolder = folder.getChildFile ("Taken.halvorin");
    ASSERT_TRUE (existingFolder.createDirectory().wasOk());

    // Two ways to fail: the parent folder does not exist, or a folder already has the target's
    // name. The checks at the end require that the first is not created and the second is not
    // replaced.
    const juce::File targets[] = { folder.getChildFile ("no such folder").getChildFile ("Lost.halvorin"),
                                   existingFolder };

    for (const auto& target : targets)
    {
        SCOPED_TRACE (target.getFullPathName());
        const auto before = Observable::of (processor);
        HostDisplayRecorder host (processor);

        const auto result = processor.savePresetFile (target);

        EXPECT_EQ (result.getErrorMessage(), cannotSave);
        expectSame (before, Observable::of (processor));
        EXPECT_TRUE (host.calls.empty());
    }

    EXPECT_TRUE (existingFolder.isDirectory());
    EXPECT_FALSE (folder.getChildFile ("no such folder").exists());
}

TEST (FactoryPresets, ApplyTheirRowAsOneStepAndLeaveTheRestAlone)
{
    // The position of a row is the index given to applyFactoryPreset. The numbers are plain
    // values, not normalised ones, and scale is the index of the choice.
    struct Row
    {
        const char* name;
        float spread, detune, decay, damping, material, coupling, drive, instability, feedback, trouble, mix, scale;
    };

    const Row rows[] = {
        // The first preset is the default sound.
        { "Beautiful / Unstable", defaultPlainValue ("spread"), defaultPlainValue ("detune"),
          defaultPlainValue ("decay"), defaultPlainValue ("damping"), defaultPlainValue ("material"),
          defaultPlainValue ("coupling"), defaultPlainValue ("drive"), defaultPlainValue ("instability"),
          defaultPlainValue ("feedback"), defaultPlainValue ("trouble"), defaultPlainValue ("mix"),
          defaultPlainValue ("scale") },
        { "Glass Garden", 0.8f, 3.0f, 12.0f, 0.12f, 0.05f, 0.25f, 0.03f, 0.03f, 0.08f, 0.0f, 0.48f, 1 },
        { "Wooden Choir", 0.5f, 12.0f, 3.2f, 0.68f, 0.8f, 0.3f, 0.18f, 0.05f, 0.15f, 0.0f, 0.42f, 0 },
        { "Bad Wiring", 0.7f, 40.0f, 17.0f, 0.18f, 0.25f, 0.75f, 0.65f, 0.65f, 0.7f, 0.45f, 0.55f, 4 },
        { "Nobody Home", 1.0f, 75.0f, 30.0f, 0.25f, 0.65f, 0.9f, 0.8f, 0.85f, 0.8f, 0.8f, 0.65f, 3 },
    };

    for (int index = 0; index < 5; ++index)
    {
        SCOPED_TRACE (index);
        HalvorinProcessor p;
        // Sets up the things a factory preset treats differently. Output, root, bypass and
        // keepTails stay; freeze goes off; locked string 3 keeps its pitch of 4 while unlocked
        // string 5 goes from 7 back to 0; level, damp and pan of string 2 return to their
        // defaults.
        p.setParameterValueWithUndo ("output", -20.0f);
        p.setParameterValueWithUndo ("root", 2.0f);
        p.setParameterValueWithUndo ("bypass", 1.0f);
        p.setParameterValueWithUndo ("keepTails", 1.0f);
        p.setParameterValueWithUndo ("freeze", 1.0f);
        p.setParameterValueWithUndo ("string3_pitch", 4.0f);
        p.setParameterValueWithUndo ("string3_lock", 1.0f);
        p.setParameterValueWithUndo ("string5_pitch", 7.0f);
        p.setParameterValueWithUndo ("string2_level", 0.3f);
        p.setParameterValueWithUndo ("string2_damp", 0.2f);
        p.setParameterValueWithUndo ("string2_pan", 0.9f);
        const auto steps = p.getSoundHistory().undoSteps();

        p.applyFactoryPreset (index);

        const auto& r = rows[index];
        const std::pair<const char*, float> expected[] = {
            { "spread", r.spread },
            { "detune", r.detune },
            { "decay", r.decay },
            { "damping", r.damping },
            { "material", r.material },
            { "coupling", r.coupling },
            { "drive", r.drive },
            { "instability", r.instability },
            { "feedback", r.feedback },
            { "trouble", r.trouble },
            { "mix", r.mix },
            { "scale", r.scale },
            { "freeze", 0.0f },
            { "output", -20.0f },
            { "root", 2.0f },
            { "bypass", 1.0f },
            { "keepTails", 1.0f },
            { "string3_pitch", 4.0f },
            { "string3_lock", 1.0f },
            { "string5_pitch", 0.0f },
            { "string2_level", defaultPlainValue ("string2_level") },
            { "string2_damp", defaultPlainValue ("string2_damp") },
            { "string2_pan", defaultPlainValue ("string2_pan") },
        };
        for (const auto& [id, value] : expected)
            EXPECT_NEAR (p.getParameterValue (id), value, 1.0e-5f) << id;

        EXPECT_EQ (p.getPresetName(), r.name);
        EXPECT_EQ ((int) p.getValueTreeState().state.getProperty ("lastPreset"), index);
        EXPECT_FALSE (p.isPresetModified());
        // Holds for index 0 too. Its row equals the default values, but freeze and strings 2 and 5
        // were changed above, so there is something to put back and a step to record.
        EXPECT_EQ (p.getSoundHistory().undoSteps(), steps + 1);

        p.undo();
        EXPECT_FLOAT_EQ (p.getParameterValue ("string5_pitch"), 7.0f);
        EXPECT_EQ (p.getPresetName(), "Beautiful / Unstable");
    }
}

// Applying the same preset again changes nothing and so adds no step. An index beyond either end
// picks the nearest preset, and lastPreset stores the index after clamping: 0 for -2.
TEST (FactoryPresets, TheSamePresetTwiceIsOneStepAndIndicesAreClamped)
{
    HalvorinProcessor p;
    p.applyFactoryPreset (3);
    p.applyFactoryPreset (3);
    EXPECT_EQ (p.getSoundHistory().undoSteps(), 1u);

    p.applyFactoryPreset (999);
    EXPECT_EQ (p.getPresetName(), factoryPresetNames[factoryPresetNames.size() - 1]);
    p.applyFactoryPreset (-2);
    EXPECT_EQ (p.getPresetName(), "Beautiful / Unstable");
    EXPECT_EQ ((int) p.getValueTreeState().state.getProperty ("lastPreset"), 0);
}

TEST (PresetName, FallsBackToTheLastFactoryPreset)
{
    // The void entry stands for leaving lastPreset as a new processor has it. Indices out of range
    // are clamped: 999 gives the last preset and -3 the first.
    const std::pair<juce::var, const char*> cases[] = {
        { juce::var(), "Beautiful / Unstable" },
        { 2, "Wooden Choir" },
        { 9, "Electric Piano Glow" },
        { 999, "Key Follower" },
        { -3, "Beautiful / Unstable" },
    };

    for (const auto& [lastPreset, name] : cases)
    {
        SCOPED_TRACE (name);
        HalvorinProcessor p;
        // The stored name comes first, so it has to go before the fallback can be seen.
        p.getValueTreeState().state.removeProperty ("presetName", nullptr);
        if (! lastPreset.isVoid())
            p.getValueTreeState().state.setProperty ("lastPreset", lastPreset, nullptr);

        EXPECT_EQ (p.getPresetName(), name);
        EXPECT_EQ (p.captureSnapshot().presetName, name);
    }
}

// The flag results from comparing the current values with a stored reference, not from a mark set
// by edits. Hence returning spread to 0.6 clears it again.
TEST (PresetReference, OnlyPresetParametersMakeTheSoundModified)
{
    HalvorinProcessor p;
    EXPECT_FALSE (p.isPresetModified());

    p.setParameterValueWithUndo ("bypass", 1.0f);
    p.setParameterValueWithUndo ("keepTails", 1.0f);
    EXPECT_FALSE (p.isPresetModified());

    // The tolerance lies between 4.0e-7 and 3.0e-6. Floats near 0.6 are about 6.0e-8 apart, so the
    // smaller offset survives as a real difference of some seven steps.
    p.setParameterValueWithUndo ("spread", 0.6f + 4.0e-7f); // within the tolerance
    EXPECT_FALSE (p.isPresetModified());
    p.setParameterValueWithUndo ("spread", 0.6f + 3.0e-6f);
    EXPECT_TRUE (p.isPresetModified());
    p.setParameterValueWithUndo ("spread", 0.6f);
    EXPECT_FALSE (p.isPresetModified());

    // A list with too few values counts as modified, even though its first entry equals the
    // current spread.
    p.getValueTreeState().state.setProperty ("presetReference", "0.6,0.075", nullptr);
    EXPECT_TRUE (p.isPresetModified());

    // The stored reference comes from the host: a token beyond a double,
    // which an int-summed exponent would wrap back to the current value,
    // matches nothing.
    p.setPresetName ("Mine");
    // Giving the sound a name also stores the current values as the new reference, which replaces
    // the short list. The damaged lists below are made from this complete one.
    ASSERT_FALSE (p.isPresetModified());
    const auto reference = p.getValueTreeState().state.getProperty ("presetReference").toString();
    auto tokens = juce::StringArray::fromTokens (reference, ",", {});
    // The tails below only form one number with the token if it is spread's plain decimal value.
    ASSERT_TRUE (tokens[0].startsWith ("0.6")) << tokens[0];
    // 4294967296 is 2 to the power of 32, which wraps to 0 in a 32-bit int, so 0.6e4294967296
    // would be read as 0.6 and seem to match. -2147483648 is the smallest such int, and its
    // negation does not fit in one.
    for (const auto* tail : { "e4294967296", "e-4294967296", "e99999999999", "e-2147483648" })
    {
        // Starts from the intact list each time, so only the first value is damaged and the others
        // cannot be the cause of the result.
        auto damaged = tokens;
        damaged.set (0, tokens[0] + tail);
        p.getValueTreeState().state.setProperty ("presetReference", damaged.joinIntoString (","), nullptr);
        EXPECT_TRUE (p.isPresetModified()) << tail;
    }
    // Putting the intact text back clears the flag, which shows that the damaged token alone had
    // set it. With no reference at all, the sound counts as modified.
    p.getValueTreeState().state.setProperty ("presetReference", reference, nullptr);
    EXPECT_FALSE (p.isPresetModified());
    p.getValueTreeState().state.removeProperty ("presetReference", nullptr);
    EXPECT_TRUE (p.isPresetModified());
}
