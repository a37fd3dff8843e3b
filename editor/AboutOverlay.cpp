/*
 * Draws a card over a dimmed backdrop, with a logo, text, a tip link and a QR code, and reports
 * when the user wants it closed. The constructor prepares the logo mask and places the child
 * components once; setPalette derives the colours and lays out the body text, and paint uses those
 * stored results. Both buttons, Escape and a press outside the card all run the one callback
 * handed to the constructor, and the overlay does not hide itself. Painting and child bounds share
 * one set of fixed coordinates, so moving an item means checking its neighbours in both places.
 */
#include "editor/AboutOverlay.h"

#include "editor/EditorSettings.h"
#include "editor/TipQrCode.h"

#include <BinaryData.h>

#include <cmath>

namespace halvorin
{
namespace
{
using J = juce::Justification;

// A palette whose background is brighter than this is a light card.
constexpr float lightCardThreshold = 0.65f;
// Pixels darker than this belong to the logo's ink ...
constexpr float inkBrightness = 0.5f;
// ... and the mask ignores the paper's near-white noise above this.
constexpr float paperBrightness = 0.96f;

constexpr int qrX = 875, qrY = 620, qrModule = 3;

const juce::String closeTooltip { "Close About (Escape)" };

void drawLine (juce::Graphics& g, const juce::String& text, juce::Colour colour, float height, bool bold, int x, int y,
               int w, int h, J justification)
{
    g.setColour (colour);
    g.setFont (juce::FontOptions ({}, height, bold ? juce::Font::bold : juce::Font::plain));
    // The last argument lets text too wide for its box end in an ellipsis.
    g.drawText (text, x, y, w, h, justification, true);
}
} // namespace

const juce::String AboutOverlay::bodyText {
    "Halvorin adds eight virtual strings to whatever you send through it. Incoming audio sets them ringing, "
    "adding harmonies, lingering overtones, and the sense of another instrument responding to your own.\n\n"
    "Tune the strings, shape their character, and adjust how strongly they influence one another. Turn up "
    "Trouble to introduce instability and distortion, or press Pluck to hear the strings on their own.\n\n"
    "Every string's tuning, level, damping, and pan can be automated independently, along with all the main "
    "sound controls, including Trouble. Write moving harmonies, let individual strings drift, or bring the "
    "whole thing to the edge over the course of a song.\n\n"
    "Built for finding something unexpected in a sound you already know."
};

// The callback must hold a function, since every way of closing calls it without a check and an
// empty std::function throws.
AboutOverlay::AboutOverlay (std::function<void()> closeCallback)
    : palette (curatedPalette (0)),
      tipLink ("leave a tip on Venmo", juce::URL (tipLinkUrl)),
      onClose (std::move (closeCallback))
{
    jassert (onClose != nullptr);

    setName ("about-overlay");
    setLookAndFeel (&look);
    setWantsKeyboardFocus (true);
    // Tab moves focus among the overlay's own children instead of wandering into components behind
    // it.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    const auto logo =
        juce::ImageFileFormat::loadFrom (BinaryData::TollbeckLogo_jpg, (size_t) BinaryData::TollbeckLogo_jpgSize);
    logoMask = makeLogoMask (logo);

    closeButton.setName ("about-close");
    xButton.setName ("about-x");
    tipLink.setName ("venmo-link");
    closeButton.onClick = [this] { onClose(); };
    xButton.onClick = [this] { onClose(); };

    closeButton.setBounds (1003, 690, 105, 35);
    xButton.setBounds (1074, 69, 34, 30);
    tipLink.setBounds (410, 670, 190, 24);

    // The false keeps the font at 16 rather than resizing it to the link's 24-unit height.
    tipLink.setFont (juce::Font (juce::FontOptions ({}, 16.0f, juce::Font::plain)).withStyle (juce::Font::underlined),
                     false, J::centredLeft);

    tipLink.setTooltip (tipLinkUrl);
    closeButton.setTooltip (closeTooltip);
    xButton.setTooltip (closeTooltip);

    addAndMakeVisible (closeButton);
    addAndMakeVisible (xButton);
    addAndMakeVisible (tipLink);

    // The initialiser only stored the palette. This call gives the look and the link their colours
    // and creates the body layout, and comes after the children are added so that they hear of the
    // change.
    setPalette (curatedPalette (0));
}

// Detaches the look while it still exists; JUCE asserts when a LookAndFeel is destroyed with
// components still using it.
AboutOverlay::~AboutOverlay() { setLookAndFeel (nullptr); }

// Crops the logo to its ink and turns darkness into opacity, so that paint can tint it with any
// palette colour. An image that failed to load gives a null mask, which paint skips.
juce::Image AboutOverlay::makeLogoMask (const juce::Image& logo)
{
    if (! logo.isValid())
        return {};

    const juce::Image::BitmapData source (logo, juce::Image::BitmapData::readOnly);
    // The bounds start inside out, so an image without ink leaves each maximum at or below its
    // minimum and is caught after the scan.
    int minX = logo.getWidth(), minY = logo.getHeight(), maxX = 0, maxY = 0;

    for (int y = 0; y < logo.getHeight(); ++y)
        for (int x = 0; x < logo.getWidth(); ++x)
            if (source.getPixelColour (x, y).getBrightness() < inkBrightness)
            {
                minX = std::min (minX, x);
                minY = std::min (minY, y);
                maxX = std::max (maxX, x);
                maxY = std::max (maxY, y);
            }

    // No ink, or ink on a single row or column: nothing worth drawing.
    if (maxX <= minX || maxY <= minY)
        return {};

    // The bounds are inclusive, hence the + 1: ink from column 10 to 19 makes a mask 10 wide.
    juce::Image mask (juce::Image::ARGB, maxX - minX + 1, maxY - minY + 1, true);
    juce::Image::BitmapData target (mask, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < mask.getHeight(); ++y)
        for (int x = 0; x < mask.getWidth(); ++x)
        {
            const auto v = source.getPixelColour (minX + x, minY + y).getBrightness();
            // Brightness 0.2 becomes alpha 0.8, and 0.9 becomes 0.1, which keeps soft edges; 0.97
            // becomes fully transparent. The white itself never shows, because paint uses only the
            // alpha.
            target.setPixelColour (x, y, juce::Colours::white.withAlpha (v > paperBrightness ? 0.0f : 1.0f - v));
        }

    return mask;
}

bool AboutOverlay::isLightCard (const Palette& p) { return p.background.getPerceivedBrightness() > lightCardThreshold; }

juce::Colour AboutOverlay::tipLinkColour (const Palette& p) { return isLightCard (p) ? p.text : p.accentWarm; }

juce::Colour AboutOverlay::secondaryTextColour (const Palette& p)
{
    // On a light card the text colour moves a quarter of the way to the background: black on a
    // grey of 200 gives about 50.
    return isLightCard (p) ? p.text.interpolatedWith (p.background, 0.25f) : p.primary;
}

// Returns the brighter colour first, so the code is drawn dark on light under dark palettes too,
// as scanners expect. Equal brightness takes the second return.
std::pair<juce::Colour, juce::Colour> AboutOverlay::qrColours (const Palette& p)
{
    const auto backgroundBrightness = p.background.getPerceivedBrightness();
    const auto textBrightness = p.text.getPerceivedBrightness();

    if (backgroundBrightness > textBrightness)
        return { p.background, p.text };
    return { p.text, p.background };
}

void AboutOverlay::setPalette (const Palette& newPalette)
{
    palette = newPalette;
    look.setPalette (palette);
    tipLink.setColour (juce::HyperlinkButton::textColourId, tipLinkColour (palette));

    juce::AttributedString body;
    body.setWordWrap (juce::AttributedString::byWord);
    body.setJustification (J::left);
    body.setReadingDirection (juce::AttributedString::natural);
    body.setLineSpacing (3.0f);
    body.append (bodyText, juce::Font (juce::FontOptions ({}, 20.0f, juce::Font::plain)), palette.text);
    // The text colour is baked into the layout, so it is rebuilt for each palette. The width must
    // match the 685 of the area paint draws it in.
    bodyLayout.createLayout (body, 685.0f);

    // Sent after the look has its new palette, so that children reading colours from it in
    // response get the new ones.
    sendLookAndFeelChange();
    repaint();
}

// Paints back to front: backdrop, shadow, card, then contents. The buttons and the link are child
// components and draw themselves on top.
void AboutOverlay::paint (juce::Graphics& g)
{
    const auto secondary = secondaryTextColour (palette);
    const auto [qrLight, qrDark] = qrColours (palette);
    const auto card = cardBounds.toFloat();

    g.fillAll (juce::Colours::black.withAlpha (0.55f));

    g.setColour (juce::Colours::black.withAlpha (0.2f));
    g.fillRoundedRectangle (card.translated (5.0f, 7.0f), 16.0f);
    g.setColour (palette.background);
    g.fillRoundedRectangle (card, 16.0f);
    g.setColour (palette.primary);
    g.drawRoundedRectangle (card, 16.0f, 2.0f);

    drawLine (g, "About Halvorin", palette.text, 25.0f, true, 92, 68, 500, 37, J::centredLeft);

    g.setColour (palette.line);
    g.drawLine (92.0f, 120.0f, 1108.0f, 120.0f, 1.0f);
    g.drawLine (385.0f, 145.0f, 385.0f, 718.0f, 1.0f);

    if (logoMask.isValid())
    {
        g.setColour (palette.text);
        // The final true fills the mask's alpha with the current colour instead of drawing its own
        // pixels.
        g.drawImage (logoMask, { 100.0f, 183.0f, 250.0f, 349.0f }, juce::RectanglePlacement::centred, true);
    }

    drawLine (g, juce::String ("Version ") + HALVORIN_VERSION, palette.text, 17.0f, false, 100, 573, 250, 30,
              J::centred);
    drawLine (g, "halvorin", palette.text, 42.0f, true, 410, 134, 400, 48, J::centredLeft);

    juce::Path wave;
    wave.startNewSubPath (697.0f, 160.0f);
    // One-unit steps at 0.11 radians each: 84 steps cover 9.24 radians, about one and a half
    // waves.
    for (int i = 1; i < 85; ++i)
        wave.lineTo (697.0f + (float) i, 160.0f + 10.0f * std::sin (0.11f * (float) i));
    g.setColour (palette.accentWarm);
    g.strokePath (wave, juce::PathStrokeType (3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    drawLine (g, "A sympathetic string resonator by Tollbeck.", secondary, 17.0f, false, 410, 187, 685, 27,
              J::centredLeft);
    bodyLayout.draw (g, { 410.0f, 230.0f, 685.0f, 365.0f });

    g.setColour (palette.line);
    g.drawLine (410.0f, 610.0f, 1108.0f, 610.0f, 1.0f);

    drawLine (g, "Enjoying Halvorin? If you'd like to support its", palette.text, 15.0f, false, 410, 625, 470, 24,
              J::centredLeft);
    drawLine (g, "development, you can", palette.text, 15.0f, false, 410, 645, 470, 22, J::centredLeft);
    drawLine (g, tipHandle, secondary, 13.0f, false, 410, 699, 350, 22, J::centredLeft);

    g.setColour (qrLight);
    // The light square goes down first and only the '1' modules are painted over it. Row 0, column
    // 2 lands at x = 875 + 3 * 2 = 881, y = 620.
    g.fillRect (qrX, qrY, tipQrSize * qrModule, tipQrSize * qrModule);
    g.setColour (qrDark);
    for (int r = 0; r < tipQrSize; ++r)
        for (int c = 0; c < tipQrSize; ++c)
            if (tipQrRows[(size_t) r][c] == '1')
                g.fillRect (qrX + qrModule * c, qrY + qrModule * r, qrModule, qrModule);

    drawLine (g, "Esc to close", secondary, 12.0f, false, 1003, 667, 105, 21, J::centred);
}

// Presses on the buttons and the link go to those children; one on a bare part of the card does
// nothing.
void AboutOverlay::mouseDown (const juce::MouseEvent& event)
{
    if (! cardBounds.contains (event.getPosition()))
        onClose();
}

// Returning false for other keys lets JUCE offer them to the parent components. Escape arrives
// only while the overlay or one of its children has keyboard focus.
bool AboutOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;

    onClose();
    return true;
}
} // namespace halvorin
