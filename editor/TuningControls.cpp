#include "editor/HalvorinPanel.h"

#include "processor/HalvorinProcessor.h"

// The tuning controls beside the drag hint: where the strings' notes come
// from (the "tuningSource" parameter), and the Scala tuning, whose box shows
// its name and offers the dialogs that load or clear it.

namespace
{
const juce::Rectangle<int> tuningSourceBoxBounds { 222, 397, 106, 27 };
const juce::Rectangle<int> tuningBoxBounds { 336, 397, 143, 27 };
// Under the source box's right end, on the Strings title's line.
const juce::Rectangle<int> heardLabelBounds { 150, 426, 150, 28 };

// The tuning box's items are actions, never a selection.
enum TuningAction
{
    loadScalaItem = 1,
    loadMappingItem,
    clearTuningItem
};

const juce::String equalTemperament { "12-TET" };
} // namespace

void HalvorinPanel::buildTuningControls()
{
    // The parameter's own choices, so the box and hosts name them alike.
    using halvorin::ParamId;
    if (auto* source = dynamic_cast<juce::AudioParameterChoice*> (
            processor.getValueTreeState().getParameter (halvorin::idOf (ParamId::tuningSource))))
        tuningSourceBox.addItemList (source->choices, 1);
    tuningSourceBox.setName (halvorin::idOf (ParamId::tuningSource));
    tuningSourceBox.setBounds (tuningSourceBoxBounds);
    tuningSourceBox.setTooltip ("Where the strings' notes come from: Root and Scale, the root of the last MIDI note, "
                                "the held MIDI chord, one note per string, or the chord or key heard in the input.");
    tuningSourceBox.onChange = [this]
    {
        if (const auto index = tuningSourceBox.getSelectedItemIndex(); index >= 0)
            processor.setParameterValueWithUndo (ParamId::tuningSource, (float) index);
    };
    addAndMakeVisible (tuningSourceBox);

    heardLabel.setName ("heard");
    heardLabel.setBounds (heardLabelBounds);
    heardLabel.setFont (juce::FontOptions ({}, 17.0f, juce::Font::bold));
    heardLabel.setJustificationType (juce::Justification::centredRight);
    heardLabel.setTooltip ("The chord or key heard in the input, which the strings follow.");
    heardLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (heardLabel);

    tuningBox.addItem ("Load Scala file...", loadScalaItem);
    tuningBox.addItem ("Load keyboard mapping...", loadMappingItem);
    tuningBox.addItem ("Clear tuning", clearTuningItem);
    tuningBox.setName ("tuning");
    tuningBox.setBounds (tuningBoxBounds);
    tuningBox.setTooltip ("Tune the scale's steps from a Scala .scl file, with an optional .kbm keyboard mapping. "
                          "Clear it to return to 12-TET.");
    tuningBox.onBeforePopup = [this]
    {
        tuningBox.setItemEnabled (loadMappingItem, canLoadMapping());
        tuningBox.setItemEnabled (clearTuningItem, processor.hasTuning());
    };
    tuningBox.onChange = [this] { tuningActionChosen(); };
    addAndMakeVisible (tuningBox);
}

juce::String HalvorinPanel::heardText (int sourceIndex) const
{
    using halvorin::TuningSource;
    const auto source = halvorin::tuningSourceFromValue ((float) sourceIndex);
    if (! halvorin::listensToInput (source))
        return {};
    // Until the first chord or key is heard the strings keep Root and Scale.
    const juce::String heard = source == TuningSource::inputChord
        ? juce::String (halvorin::slashChordName (processor.getHeardChord()).c_str())
        : juce::String (halvorin::keyName (processor.getHeardKey()));
    return heard.isNotEmpty() ? heard : juce::String ("listening");
}

juce::String HalvorinPanel::tuningText() const
{
    if (! processor.hasTuning())
        return equalTemperament;
    const auto name = processor.getTuningName();
    return name.isNotEmpty() ? name : "Scala";
}

bool HalvorinPanel::canLoadMapping() const { return processor.hasTuning(); }

void HalvorinPanel::tuningActionChosen()
{
    const auto action = tuningBox.getSelectedId();
    // Back to the name at once: the items are actions, and choosing the same
    // one again must be a change too.
    shownTuningText = tuningText();
    tuningBox.setText (shownTuningText, juce::dontSendNotification);

    if (action == loadScalaItem)
        chooseTuningFile (false);
    else if (action == loadMappingItem && canLoadMapping())
        chooseTuningFile (true);
    else if (action == clearTuningItem)
    {
        processor.clearTuning();
        syncFromProcessor();
    }
}

void HalvorinPanel::chooseTuningFile (bool mapping)
{
    launchFileDialog (tuningChooser,
                      mapping ? "Load keyboard mapping for " + tuningText() : juce::String ("Load Scala tuning"),
                      lastTuningFile.getParentDirectory(), mapping ? "*.kbm" : "*.scl",
                      juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                      [mapping] (juce::Component::SafePointer<HalvorinPanel> panel, const juce::File& chosen)
                      { finishTuningDialog (panel, mapping, chosen); });
}

void HalvorinPanel::finishTuningDialog (juce::Component::SafePointer<HalvorinPanel> panel, bool mapping,
                                        const juce::File& chosen)
{
    if (auto* p = panel.getComponent())
        p->tuningDialogFinished (mapping, chosen);
}

void HalvorinPanel::tuningDialogFinished (bool mapping, const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    // A mapping joins the scale the processor holds, wherever that came
    // from; a failed load changes nothing.
    const auto result =
        mapping ? processor.loadKeyboardMappingFile (chosen) : processor.loadTuningFiles (chosen, juce::File());

    if (result.failed())
        showWarning (result.getErrorMessage());
    else
        lastTuningFile = chosen;

    syncFromProcessor();
}
