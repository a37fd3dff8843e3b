#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace halvorin
{
// A combo box that can bring its items up to date just before the popup
// opens: the preset box lists files added to the user presets folder
// meanwhile, and the tuning box enables the actions that apply now.
class PresetComboBox final : public juce::ComboBox
{
public:
    PresetComboBox() = default;
    ~PresetComboBox() override;

    void showPopup() override;

    // Runs first in showPopup; may be empty.
    std::function<void()> onBeforePopup;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetComboBox)
};
} // namespace halvorin
