#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace halvorin
{
// The preset box: a combo box that can rebuild its item list just before the
// popup opens, so files added to the user presets folder meanwhile are listed.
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
