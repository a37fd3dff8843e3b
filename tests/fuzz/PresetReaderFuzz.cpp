// Feeds arbitrary bytes to the preset file reader, as a user loading a damaged
// or foreign file would.
//
// A refused file must change nothing: no parameter, no property, no history.
// A file that loads must change the sound as one undo step, keep "bypass" and
// "keepTails" as they were, leave every parameter in range, and name the sound.

#include "tests/fuzz/FuzzHarness.h"

namespace
{
using namespace halvorin::fuzz;

constexpr const char* fallbackName = "Fuzzed";

float valueOf (HalvorinProcessor& processor, const char* id)
{
    return processor.getValueTreeState().getParameter (id)->getValue();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& shared = instance();
    auto& processor = shared.get();
    // Every run starts from the baseline: a refused input leaves it, and a
    // taken one is undone at the end. It is observed again only then, so most
    // runs observe once. (A restore may leave a value a rounding step from
    // where an earlier one did, so the baseline's values are taken afresh.)
    static auto before = observe (processor);
    const auto bypass = valueOf (processor, "bypass");
    const auto keepTails = valueOf (processor, "keepTails");

    const auto result = processor.loadPresetData (data, size, fallbackName);

    if (result.failed())
    {
        HALVORIN_FUZZ_CHECK (result.getErrorMessage().isNotEmpty());
        HALVORIN_FUZZ_CHECK (unchanged (before, observe (processor)));
        return 0;
    }

    checkParametersSound (processor);
    HALVORIN_FUZZ_CHECK (valueOf (processor, "bypass") == bypass);
    HALVORIN_FUZZ_CHECK (valueOf (processor, "keepTails") == keepTails);
    HALVORIN_FUZZ_CHECK (processor.getSoundHistory().openEdits() == 0);

    // One new step that ends the redo history, unless the file held exactly
    // the sound already there, when neither history moves.
    if (processor.getSoundHistory().undoSteps() == before.undo.size() + 1)
        HALVORIN_FUZZ_CHECK (! processor.getSoundHistory().canRedo());
    else
    {
        const auto steps = processor.getSoundHistory().copySteps();
        HALVORIN_FUZZ_CHECK (sameHistory (steps.undo, before.undo) && sameHistory (steps.redo, before.redo));
    }

    shared.reset();
    before = observe (processor);
    HALVORIN_FUZZ_CHECK (before.state == shared.baseline());
    HALVORIN_FUZZ_CHECK (sameHistory (before.undo, shared.baselineUndo())
                         && sameHistory (before.redo, shared.baselineRedo()));
    return 0;
}
