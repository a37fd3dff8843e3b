// Feeds arbitrary bytes to setStateInformation, as a host restoring a damaged
// or foreign project would.
//
// A block that is not a state of this effect must change nothing at all. A
// block that is taken must leave every parameter in range, the editor size
// within its limits and 3 : 2, empty histories, and a state that saves the
// same bytes twice and brings back the same sound when restored.

#include "tests/fuzz/FuzzHarness.h"
#include "processor/XmlScreening.h"

namespace
{
using namespace halvorin::fuzz;

// Whether the block is a state of this effect: what copyXmlToBinary writes,
// around an XML document whose root is "HalvorinState" in any letter case.
// Text that JUCE's parser cannot take safely is refused unparsed.
bool isStateOfThisEffect (const uint8_t* data, size_t size)
{
    if (size > 8)
    {
        const auto length = (int) juce::ByteOrder::littleEndianInt (data + 4);

        if (length > 0
            && ! halvorin::isSafeXmlText (reinterpret_cast<const char*> (data) + 8,
                                          (size_t) juce::jmin ((int) size - 8, length)))
            return false;
    }

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int) size);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase ("HalvorinState");
}

juce::ValueTree treeOf (const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    HALVORIN_FUZZ_CHECK (xml != nullptr);
    return juce::ValueTree::fromXml (*xml);
}

juce::MemoryBlock save (HalvorinProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Hosts pass the size as an int.
    if (size > (size_t) std::numeric_limits<int>::max())
        return -1;

    auto& shared = instance();
    auto& processor = shared.get();
    // Every run starts from the baseline: a refused input leaves it, and a
    // taken one is undone at the end. It is observed again only then, so most
    // runs observe once. (A restore may leave a value a rounding step from
    // where an earlier one did, so the baseline's values are taken afresh.)
    static auto before = observe (processor);

    processor.setStateInformation (data, (int) size);

    if (! isStateOfThisEffect (data, size))
    {
        HALVORIN_FUZZ_CHECK (unchanged (before, observe (processor)));
        return 0;
    }

    checkParametersSound (processor);

    // The stored preset reference comes from the host unchecked, and the
    // editor reads it on every refresh tick.
    const auto modified = processor.isPresetModified();
    HALVORIN_FUZZ_CHECK (modified == processor.isPresetModified());
    HALVORIN_FUZZ_CHECK (! processor.getSoundHistory().canUndo() && ! processor.getSoundHistory().canRedo());

    const int width = processor.getEditorWidth(), height = processor.getEditorHeight();
    HALVORIN_FUZZ_CHECK (width >= 900 && width <= 1800);
    HALVORIN_FUZZ_CHECK (height == juce::roundToInt (width / 1.5));

    const auto taken = observe (processor);
    HALVORIN_FUZZ_CHECK (save (processor) == taken.state);

    // Its own saved state brings back the same sound and properties. Values
    // are stored plain and normalised again on the way back, which may move
    // them by a rounding step; and a stored value that is not one of a
    // switch's own (0.3 for a switch) is written back the way the parameter
    // holds it, so the bytes themselves may differ.
    processor.setStateInformation (taken.state.getData(), (int) taken.state.getSize());
    const auto again = observe (processor);

    for (size_t i = 0; i < taken.values.size(); ++i)
    {
        if (std::abs (again.values[i] - taken.values[i]) > 1.0e-6f)
        {
            std::fprintf (stderr, "parameter %zu: %.9g restored as %.9g\n", i, (double) taken.values[i],
                          (double) again.values[i]);
            HALVORIN_FUZZ_CHECK (false);
        }
    }

    const auto takenTree = treeOf (taken.state), againTree = treeOf (again.state);

    for (const auto* property : { "presetName", "presetReference", "lastPreset", "palette" })
        HALVORIN_FUZZ_CHECK (takenTree.getProperty (property) == againTree.getProperty (property));

    shared.reset();
    before = observe (processor);
    HALVORIN_FUZZ_CHECK (before.state == shared.baseline());
    return 0;
}
