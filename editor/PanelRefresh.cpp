#include "editor/HalvorinPanel.h"

#include "editor/AboutOverlay.h"
#include "editor/PanelText.h"
#include "engine/TroubleMacro.h"
#include "processor/HalvorinProcessor.h"

// The panel polls: every tick copies the processor's values into the controls
// without notification, so host automation, undo, presets and state restores
// all reach the screen within 33 ms and the refresh never records an edit.

namespace
{
const juce::Rectangle<int> stringsArea { 0, 90, 1200, 305 };
const juce::Rectangle<int> meterArea { 1080, 684, 100, 116 };

// The string view's drag band, and its string lines at 116 + 34 i.
constexpr float bandTop = 99.0f, bandBottom = 377.0f, bandLeft = 150.0f, bandRight = 1105.0f;
constexpr float firstLine = 116.0f, linePitch = 34.0f;

// The waves' phase wraps here: both lines (speeds 1 and 1.3) complete whole
// cycles over 20 pi, so the wrap is invisible, and the phase keeps its float
// precision in an editor left open for days.
constexpr float wavePhaseWrap = 20.0f * juce::MathConstants<float>::pi;

// Semitones per design unit of horizontal drag.
constexpr float coarseStep = 0.08f;
constexpr float fineStep = 0.01f;
constexpr float maximumOffset = 36.0f;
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
    const auto effective = halvorin::applyTrouble (processor.getParameterValue ("coupling"),
                                                   processor.getParameterValue ("instability"),
                                                   processor.getParameterValue ("feedback"),
                                                   processor.getParameterValue ("drive"),
                                                   processor.getParameterValue ("trouble"));
    const std::pair<const char*, float> raised[] {
        { "coupling", effective.coupling },
        { "drive", effective.drive },
        { "instability", effective.instability },
        { "feedback", effective.feedback },
    };

    for (auto* knob : knobs)
        for (const auto& [name, value] : raised)
            if (knob->slider.getName() == name)
            {
                knob->slider.getProperties().set ("effective", (double) juce::jlimit (0.0f, 1.0f, value));
                knob->slider.repaint();
            }

    repaint (stringsArea);
    repaint (meterArea);
}

void HalvorinPanel::syncFromProcessor()
{
    for (const auto& binding : sliderBindings)
        binding.slider->setValue (processor.getParameterValue (binding.parameterID), juce::dontSendNotification);

    for (const auto& binding : toggleBindings)
        binding.button->setToggleState (processor.getParameterValue (binding.parameterID) > 0.5f,
                                        juce::dontSendNotification);

    const auto root = (int) processor.getParameterValue ("root");
    const auto scale = (int) processor.getParameterValue ("scale");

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

    // An open preset menu is left alone; the next tick after it closes catches up.
    const auto presetText = processor.getPresetName() + (processor.isPresetModified() ? " *" : "");
    if (! presetBox.isPopupActive() && presetText != shownPresetText)
    {
        shownPresetText = presetText;
        presetBox.setText (presetText, juce::dontSendNotification);
    }

    buttons[undoButton].setEnabled (processor.canUndo());
    buttons[redoButton].setEnabled (processor.canRedo());
    buttons[clipButton].setToggleState (processor.clipped.load(), juce::dontSendNotification);
}

void HalvorinPanel::applyPalette (int index)
{
    paletteIndex = juce::jlimit (0, halvorin::numCuratedPalettes - 1, index);
    palette = halvorin::curatedPalette (paletteIndex);
    look.setPalette (palette);

    for (auto* knob : knobs)
        knob->slider.setColour (juce::Slider::rotarySliderFillColourId,
                                halvorin::accentColour (palette, knob->slider.getProperties().getWithDefault ("accentIndex", 0)));

    for (size_t i = 0; i < stringSliders.size(); ++i)
        for (auto& slider : stringSliders[i])
            slider.setColour (juce::Slider::trackColourId, halvorin::accentColour (palette, (int) i));

    buttons[pluckButton].setColour (juce::TextButton::buttonColourId, palette.accentWarm);
    studioLink.setColour (juce::HyperlinkButton::textColourId, palette.text);
    if (aboutOverlay != nullptr)
        aboutOverlay->setPalette (palette);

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
    repaint();
}

void HalvorinPanel::mouseDown (const juce::MouseEvent& event)
{
    // A second press (another finger) during a drag would open a second
    // gesture that no release ever closes.
    if (tuningOpen || dragString >= 0)
        return;

    const auto x = event.position.x;
    const auto y = event.position.y;

    if (y < bandTop || y > bandBottom || x < bandLeft || x > bandRight)
        return;

    // The nearest string line; exactly between two, the even row.
    dragString = juce::jlimit (0, halvorin::kNumStrings - 1,
                               halvorin::panelText::roundHalfEven ((y - firstLine) / linePitch));
    const auto id = HalvorinProcessor::stringParameterId (dragString, "pitch");
    dragStartOffset = processor.getParameterValue (id);
    processor.beginParameterGesture (id);
}

void HalvorinPanel::mouseDrag (const juce::MouseEvent& event)
{
    if (dragString < 0)
        return;

    // The step scales the whole distance from the press, so Shift mid-drag
    // rescales the movement; vertical movement is ignored.
    const auto step = event.mods.isShiftDown() ? fineStep : coarseStep;
    const auto offset = juce::jlimit (-maximumOffset, maximumOffset,
                                      dragStartOffset + (float) event.getDistanceFromDragStartX() * step);
    processor.setParameterValueWithUndo (HalvorinProcessor::stringParameterId (dragString, "pitch"), offset);
}

void HalvorinPanel::mouseUp (const juce::MouseEvent&)
{
    if (dragString < 0)
        return;

    processor.endParameterGesture (HalvorinProcessor::stringParameterId (dragString, "pitch"));
    dragString = -1;
}
