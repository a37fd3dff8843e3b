/*
 * Runs an optional callback, then opens JUCE's popup.
 */
#include "editor/PresetComboBox.h"

namespace halvorin
{
PresetComboBox::~PresetComboBox() = default;

void PresetComboBox::showPopup()
{
    // Calling an empty std::function would throw.
    if (onBeforePopup)
        onBeforePopup();
    juce::ComboBox::showPopup();
}
} // namespace halvorin
