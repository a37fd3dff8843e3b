#pragma once

#include "editor/HalvorinEditor.h"
#include "editor/HalvorinPanel.h"
#include "processor/HalvorinProcessor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Stands in for the audio thread's published readings, so the editor's
// response to them is checked without running audio.
struct ProcessorTestAccess
{
    static void setStringActivity (HalvorinProcessor& processor, int stringIndex, float value)
    {
        processor.stringActivity[(size_t) stringIndex].store (value);
    }

    static void setMeterLevel (HalvorinProcessor& processor, int channel, float value)
    {
        processor.meterLevel[(size_t) channel].store (value);
    }

    static void setPeakHold (HalvorinProcessor& processor, float value) { processor.peakHold.store (value); }
    static void setClipped (HalvorinProcessor& processor, bool value) { processor.clipped.store (value); }
};

namespace editortest
{
// The first component below root (depth first) of type T that matches.
template <typename T>
T* findChild (juce::Component& root, const std::function<bool (T&)>& matches)
{
    for (auto* child : root.getChildren())
    {
        if (auto* typed = dynamic_cast<T*> (child); typed != nullptr && matches (*typed))
            return typed;
        if (auto* found = findChild<T> (*child, matches))
            return found;
    }
    return nullptr;
}

// A mouse event as the component would receive it, in its own coordinates.
inline juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position,
                                    juce::Point<float> downPosition, juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             mods,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             downPosition,
             now,
             clicks,
             position != downPosition };
}

// A press and release inside the button, as the mouse does it.
inline void click (juce::Button& button)
{
    const auto centre = button.getLocalBounds().getCentre().toFloat();
    const auto event = mouseEvent (button, centre, centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    // Through Component, where the mouse callbacks are public.
    auto& component = static_cast<juce::Component&> (button);
    component.mouseDown (event);
    component.mouseUp (event);
}

// One audio block carrying note-ons for these keys, as a host sends MIDI.
inline void playNotes (HalvorinProcessor& processor, std::initializer_list<int> keys)
{
    constexpr int blockSize = 64;
    processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    for (const auto key : keys)
        midi.addEvent (juce::MidiMessage::noteOn (1, key, 0.8f), 0);
    processor.processBlock (buffer, midi);
}

// A processor with its editor open, as a host shows it.
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override { openEditor(); }

    void TearDown() override { editor.reset(); }

    void openEditor()
    {
        editor.reset (dynamic_cast<HalvorinEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
        panel = editor->getPanel();
        ASSERT_NE (panel, nullptr);
    }

    juce::Slider& slider (const juce::String& name)
    {
        auto* found = findChild<juce::Slider> (*panel, [&] (juce::Slider& s) { return s.getName() == name; });
        if (found == nullptr)
            throw std::runtime_error (("no slider " + name).toStdString());
        return *found;
    }

    juce::TextButton& button (const juce::String& text)
    {
        auto* found =
            findChild<juce::TextButton> (*panel, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
        if (found == nullptr)
            throw std::runtime_error (("no button " + text).toStdString());
        return *found;
    }

    juce::ComboBox& box (const juce::String& name)
    {
        auto* found = findChild<juce::ComboBox> (*panel, [&] (juce::ComboBox& b) { return b.getName() == name; });
        if (found == nullptr)
            throw std::runtime_error (("no combo box " + name).toStdString());
        return *found;
    }

    // What a host does when it automates a parameter: no sound edit involved.
    void setBehindEditorsBack (const juce::String& id, float plainValue)
    {
        auto* parameter = processor.getValueTreeState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    float value (const juce::String& id) const { return processor.getParameterValue (id); }
    size_t steps() const { return processor.getSoundHistory().undoSteps(); }

    HalvorinProcessor processor;
    std::unique_ptr<HalvorinEditor> editor;
    HalvorinPanel* panel = nullptr;
};
} // namespace editortest
