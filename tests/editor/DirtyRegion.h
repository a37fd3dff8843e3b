#pragma once

// Gathers what the editor's components mark for repainting, in the editor's coordinates: what a
// window's peer would be asked to repaint. Set it as the editor's cached image; the editor owns it.
// Shared by the repaint tests and the editor's tick benchmark.

#include <juce_gui_basics/juce_gui_basics.h>

class DirtyRegion final : public juce::CachedComponentImage
{
public:
    explicit DirtyRegion (juce::Component& editorToWatch) : editor (editorToWatch) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        region.add (editor.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        region.add (area);
        return true;
    }
    void releaseResources() override {}

    juce::RectangleList<int> region;

private:
    juce::Component& editor;
};
