#pragma once

#include "editor/FlatLook.h"
#include "editor/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace halvorin
{
// The about card drawn over the whole panel, in the panel's 1200 x 800 design
// space. It only asks to be closed (onClose); the panel hides it, and keeps it
// for the next opening so the logo is prepared once.
class AboutOverlay final : public juce::Component
{
public:
    explicit AboutOverlay (std::function<void()> onClose);
    ~AboutOverlay() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

    // Recolours the overlay and lays the body text out again in the new colour.
    void setPalette (const Palette& newPalette);

    const Palette& getPalette() const noexcept { return palette; }
    const juce::Image& getLogoMask() const noexcept { return logoMask; }

    // The card; presses inside it do not close the overlay.
    static inline const juce::Rectangle<int> cardBounds { 65, 52, 1070, 696 };

    // The logo's dark parts as a white alpha mask cropped to their bounds, or
    // a null image when no dark area spans more than one row and one column.
    static juce::Image makeLogoMask (const juce::Image& logo);

    // Colours that depend on whether the card is light or dark.
    static bool isLightCard (const Palette& p);
    static juce::Colour tipLinkColour (const Palette& p);
    static juce::Colour secondaryTextColour (const Palette& p);
    // The QR code's light and dark colours: always dark modules on light.
    static std::pair<juce::Colour, juce::Colour> qrColours (const Palette& p);

    static const juce::String bodyText;

private:
    Palette palette;
    FlatLook look;
    juce::Image logoMask;
    juce::TextButton closeButton { "Close" };
    juce::TextButton xButton { "X" };
    juce::HyperlinkButton tipLink;
    juce::TextLayout bodyLayout;
    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
};
} // namespace halvorin
