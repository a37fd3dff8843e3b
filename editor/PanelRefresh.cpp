#include "editor/HalvorinPanel.h"

#include "editor/AboutOverlay.h"
#include "editor/PanelLabel.h"
#include "editor/PanelText.h"
#include "engine/dsp/TroubleMacro.h"
#include "processor/HalvorinProcessor.h"

// The panel polls: every tick copies the processor's values into the controls
// without notification, so host automation, undo, presets and state restores
// all reach the screen within 33 ms and the refresh never records an edit.
// A tick repaints only what it changed.

namespace
{
// The waves' phase wraps here: both lines (speeds 1 and 1.3) complete whole
// cycles over 20 pi, so the wrap is invisible, and the phase keeps its float
// precision in an editor left open for days.
constexpr float wavePhaseWrap = 20.0f * juce::MathConstants<float>::pi;
} // namespace

void HalvorinPanel::timerCallback()
{
    wavePhase += 0.075f;
    if (wavePhase >= wavePhaseWrap)
        wavePhase -= wavePhaseWrap;
    syncFromProcessor();

    if (const auto stored = storedPaletteIndex(); stored != paletteIndex)
        applyPalette (stored);

    // What the Trouble macro makes of the four controls it raises; the ring
    // stays within the knob's 0..1 travel.
    using halvorin::ParamId;
    const auto effective = halvorin::applyTrouble (
        processor.getParameterValue (ParamId::coupling), processor.getParameterValue (ParamId::instability),
        processor.getParameterValue (ParamId::feedback), processor.getParameterValue (ParamId::drive),
        processor.getParameterValue (ParamId::trouble));
    const std::pair<ParamId, float> raised[] {
        { ParamId::coupling, effective.coupling },
        { ParamId::drive, effective.drive },
        { ParamId::instability, effective.instability },
        { ParamId::feedback, effective.feedback },
    };

    // A ring that did not move needs no repaint.
    for (auto* knob : knobs)
        for (const auto& [parameter, value] : raised)
            if (knob->slider.getName() == halvorin::idOf (parameter)
                && knob->slider.getProperties().set ("effective", (double) juce::jlimit (0.0f, 1.0f, value)))
                knob->slider.repaint();

    updateMovingParts();
}

void HalvorinPanel::updateMovingParts()
{
    // Read once for both views: they may move while no parameter does (MIDI
    // sets them), and each read works them out anew.
    const auto notes = processor.getStringMidiNotes();
    stringView.update (wavePhase, notes);
    levelMeter.update();
    updateTableNames (notes);
}

void HalvorinPanel::updateTableNames (const std::array<float, halvorin::kNumStrings>& notes)
{
    // Shown only with the table open, and brought up to date as it opens.
    if (! tuningOpen)
        return;

    for (int i = 0; i < halvorin::kNumStrings; ++i)
    {
        auto note = halvorin::panelText::noteText (notes[(size_t) i]);
        auto& shown = tableNames[(size_t) i];
        auto name = juce::String (i + 1) + "  " + note.name;
        if (name != shown.name || note.cents != shown.cents)
        {
            shown.nameWidth = halvorin::boldLabelWidth (name, tableNameHeight);
            shown.name = std::move (name);
            shown.cents = std::move (note.cents);
            repaint (tableNameArea (i).expanded (2));
        }
    }
}

juce::String HalvorinPanel::tableNameText (int string) const
{
    const auto& t = tableNames[(size_t) juce::jlimit (0, halvorin::kNumStrings - 1, string)];
    return t.cents.isEmpty() ? t.name : t.name + " " + t.cents;
}

void HalvorinPanel::syncFromProcessor()
{
    for (const auto& binding : sliderBindings)
        binding.slider->setValue (processor.getParameterValue (binding.parameter), juce::dontSendNotification);

    for (const auto& binding : toggleBindings)
        binding.button->setToggleState (processor.getParameterValue (binding.parameter) > 0.5f,
                                        juce::dontSendNotification);

    const auto root = (int) processor.getParameterValue (halvorin::ParamId::root);
    const auto scale = (int) processor.getParameterValue (halvorin::ParamId::scale);

    if (root != shownRootIndex)
    {
        shownRootIndex = root;
        rootBox.setSelectedItemIndex (root, juce::dontSendNotification);
    }

    if (scale != shownScaleIndex)
    {
        shownScaleIndex = scale;
        scaleBox.setSelectedItemIndex (scale, juce::dontSendNotification);
    }

    if (const auto source = (int) processor.getParameterValue (halvorin::ParamId::tuningSource);
        source != shownTuningSourceIndex)
    {
        shownTuningSourceIndex = source;
        tuningSourceBox.setSelectedItemIndex (source, juce::dontSendNotification);
    }

    if (const auto heard = heardText (shownTuningSourceIndex); heard != shownHeardText)
    {
        shownHeardText = heard;
        heardLabel.setText (heard, juce::dontSendNotification);
        heardLabel.setVisible (heard.isNotEmpty());
    }

    // A tuning restored with the project or loaded with a preset shows too.
    if (const auto text = tuningText(); ! tuningBox.isPopupActive() && text != shownTuningText)
    {
        shownTuningText = text;
        tuningBox.setText (text, juce::dontSendNotification);
    }

    // An open preset menu is left alone; the next tick after it closes catches up.
    const auto presetText = processor.getPresetName() + (processor.isPresetModified() ? " *" : "");
    if (! presetBox.isPopupActive() && presetText != shownPresetText)
    {
        shownPresetText = presetText;
        presetBox.setText (presetText, juce::dontSendNotification);
    }

    buttons[undoButton].setEnabled (processor.canUndo());
    buttons[redoButton].setEnabled (processor.canRedo());
    buttons[clipButton].setToggleState (processor.isClipped(), juce::dontSendNotification);
}

void HalvorinPanel::applyPalette (int index)
{
    paletteIndex = juce::jlimit (0, halvorin::numCuratedPalettes - 1, index);
    palette = halvorin::curatedPalette (paletteIndex);
    look.setPalette (palette);

    for (auto* knob : knobs)
        knob->slider.setColour (
            juce::Slider::rotarySliderFillColourId,
            halvorin::accentColour (palette, knob->slider.getProperties().getWithDefault ("accentIndex", 0)));

    for (size_t i = 0; i < stringSliders.size(); ++i)
        for (auto& slider : stringSliders[i])
            slider.setColour (juce::Slider::trackColourId, halvorin::accentColour (palette, (int) i));

    buttons[pluckButton].setColour (juce::TextButton::buttonColourId, palette.accentWarm);
    studioLink.setColour (juce::HyperlinkButton::textColourId, palette.text);
    stringView.setPalette (palette);
    levelMeter.setPalette (palette);
    if (aboutOverlay != nullptr)
        aboutOverlay->setPalette (palette);

    fixedLayer = {};
    sendLookAndFeelChange();
    repaint();
}

void HalvorinPanel::setTuningOpen (bool open)
{
    tuningOpen = open;
    buttons[tuningButton].setButtonText (open ? "Close tuning" : "Tuning");

    for (auto& row : stringSliders)
        for (auto& slider : row)
            slider.setVisible (open);

    for (auto& lock : lockButtons)
        lock.setVisible (open);

    buttons[resetOffsetsButton].setVisible (open);
    stringView.setVisible (! open);
    updateTableNames (processor.getStringMidiNotes());
    fixedLayer = {};
    repaint();
}
