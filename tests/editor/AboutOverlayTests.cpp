/*
 * Drives the overlay in two ways. The fixture tests click the panel's button in a live editor,
 * take the overlay from the panel and send it mouse, key and palette changes by hand, then read
 * back its visibility, mask and colours. The plain tests need no panel: they call the static
 * colour and mask functions, read the QR table, or draw an overlay built on the spot. Closing
 * hides the overlay instead of deleting it, so a reference from the first opening stays good for
 * later ones.
 */
#include "EditorTestTools.h"

#include "editor/AboutOverlay.h"
#include "editor/EditorSettings.h"
#include "editor/TipQrCode.h"

// The about overlay opened from the panel's about button, its closing rules,
// its palette-dependent colours, the logo mask and the QR code.

using editortest::click;
using editortest::EditorFixture;
using editortest::mouseEvent;
using halvorin::AboutOverlay;

namespace
{
// The palette whose background is brighter than its text, so its background becomes the QR code's
// light colour and its text the dark one.
constexpr int lightPalette = 2;

// Tries the PATH directories in order and returns the first match, or an empty File, which the
// caller takes as not installed. Entries without a leading slash are passed over, so a relative
// one is not resolved against the working directory.
juce::File findOnPath (const juce::String& program)
{
    for (const auto& dir :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (const auto file = juce::File::createFileWithoutCheckingPath (dir).getChildFile (program);
            dir.startsWithChar ('/') && file.existsAsFile())
            return file;
    return {};
}

class AboutOverlayTest : public EditorFixture
{
protected:
    // Throws on failure because the ASSERT macros need a function returning void; GoogleTest
    // reports the exception as a failed test.
    AboutOverlay& open()
    {
        click (button ("about"));
        auto* overlay = panel->getAboutOverlay();
        if (overlay == nullptr)
            throw std::runtime_error ("the about button opened no overlay");
        return *overlay;
    }

    juce::TextButton& overlayButton (AboutOverlay& overlay, const juce::String& name)
    {
        auto* found = editortest::findChild<juce::TextButton> (
            overlay, [&] (juce::TextButton& b) { return b.getName() == name; });
        if (found == nullptr)
            throw std::runtime_error (("no overlay button " + name).toStdString());
        return *found;
    }
};
} // namespace

TEST_F (AboutOverlayTest, TheAboutButtonOpensTheOverlayOverTheWholePanel)
{
    EXPECT_EQ (panel->getAboutOverlay(), nullptr);
    auto& overlay = open();
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getParentComponent(), panel);
    EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (0, 0, 1200, 800));
    EXPECT_EQ (overlay.getName(), "about-overlay");
    // Above every other child but the always-on-top tooltip window.
    const auto& children = panel->getChildren();
    // Later children are drawn in front, so the check starts just after the overlay's own index
    // and does nothing if the overlay comes last.
    for (auto i = children.indexOf (&overlay) + 1; i < children.size(); ++i)
        EXPECT_TRUE (children[i]->isAlwaysOnTop()) << children[i]->getName();
}

TEST_F (AboutOverlayTest, ClicksOutsideTheCardCloseItClicksOnTheCardDoNot)
{
    struct Case
    {
        float x, y;
        bool closes;
    };
    // The points straddle the card's edges by one unit: x 65 is on the card and 64 is off, 1134 is
    // on and 1135 off, y 747 is on and 748 off. The right and bottom edges are therefore
    // exclusive.
    const Case cases[] { { 65, 52, false },   { 1134, 747, false }, { 600, 400, false }, { 64, 52, true },
                         { 1135, 400, true }, { 600, 748, true },   { 5, 5, true } };

    for (const auto& c : cases)
    {
        // Opened anew each round because a closing case hides it. After a case that leaves it open
        // this still works, since click() calls the button's handlers directly and the overlay in
        // front can't catch the press.
        auto& overlay = open();
        const juce::Point<float> at { c.x, c.y };
        overlay.mouseDown (mouseEvent (overlay, at, at));
        EXPECT_EQ (overlay.isVisible(), ! c.closes) << c.x << ", " << c.y;
    }
}

TEST_F (AboutOverlayTest, EscapeAndBothButtonsCloseOtherKeysPassOn)
{
    auto& overlay = open();
    // Returning false tells JUCE the key was not used, so it is offered to the parent components.
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (overlay.isVisible());

    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (overlay.isVisible());

    for (const auto* name : { "about-close", "about-x" })
    {
        open();
        auto& b = overlayButton (overlay, name);
        EXPECT_EQ (b.getTooltip(), "Close About (Escape)");
        click (b);
        EXPECT_FALSE (overlay.isVisible()) << name;
    }
}

TEST_F (AboutOverlayTest, ASecondOpeningReusesTheOverlayAndItsLogo)
{
    auto& first = open();
    // An Image is a handle to shared pixel data, so an equal pointer after the second opening
    // proves the mask was kept, not just rebuilt with the same content.
    const auto* maskPixels = first.getLogoMask().getPixelData().get();
    ASSERT_NE (maskPixels, nullptr) << "the embedded logo gives a mask";
    first.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));

    auto& second = open();
    EXPECT_EQ (&second, &first);
    EXPECT_EQ (second.getLogoMask().getPixelData().get(), maskPixels);
    EXPECT_TRUE (second.isVisible());
}

TEST_F (AboutOverlayTest, ColoursFollowThePalettesLightnessAndItsChanges)
{
    auto& overlay = open();
    auto* link =
        editortest::findChild<juce::HyperlinkButton> (overlay, [] (auto& b) { return b.getName() == "venmo-link"; });
    ASSERT_NE (link, nullptr);
    EXPECT_EQ (link->getURL().toString (false), juce::String (halvorin::tipLinkUrl));

    for (int index = 0; index < halvorin::numCuratedPalettes; ++index)
    {
        const auto p = halvorin::curatedPalette (index);
        // A palette change reaches the open overlay at once.
        panel->applyPalette (index);
        EXPECT_EQ (overlay.getPalette().background, p.background) << index;

        // The pair comes back lighter colour first, chosen by brightness and not by role, so that
        // the code is drawn as dark modules on a light ground with either kind of palette.
        const auto [qrLight, qrDark] = AboutOverlay::qrColours (p);
        const auto linkColour = link->findColour (juce::HyperlinkButton::textColourId);

        if (index == lightPalette)
        {
            EXPECT_EQ (linkColour, p.text);
            EXPECT_EQ (AboutOverlay::secondaryTextColour (p), p.text.interpolatedWith (p.background, 0.25f));
            EXPECT_EQ (qrLight, p.background);
            EXPECT_EQ (qrDark, p.text);
        }
        else
        {
            EXPECT_EQ (linkColour, p.accentWarm) << index;
            EXPECT_EQ (AboutOverlay::secondaryTextColour (p), p.primary) << index;
            EXPECT_EQ (qrLight, p.text) << index;
            EXPECT_EQ (qrDark, p.background) << index;
        }
    }
}

TEST (AboutOverlayColours, EqualBrightnessPutsTheTextLight)
{
    auto p = halvorin::curatedPalette (0);
    p.background = juce::Colour::fromRGB (0x80, 0x80, 0x80);
    // Half alpha makes the two greys unequal as colours but leaves their perceived brightness the
    // same, so the expectations can tell which one was returned first.
    p.text = juce::Colour::fromRGB (0x80, 0x80, 0x80).withAlpha (0.5f);
    ASSERT_EQ (p.background.getPerceivedBrightness(), p.text.getPerceivedBrightness());

    const auto [light, dark] = AboutOverlay::qrColours (p);
    EXPECT_EQ (light, p.text);
    EXPECT_EQ (dark, p.background);
}

// --- The logo mask -----------------------------------------------------------------

TEST (AboutOverlayLogo, OnlyInkSpanningRowsAndColumnsMakesAMask)
{
    struct Case
    {
        const char* label;
        std::vector<juce::Rectangle<int>> ink; // dark areas on a white 6 x 6 image
        bool hasMask;
        int width, height;
    };
    // The mask is cropped to the box around the ink, and a box one pixel wide or high gives none.
    // The two corners at (1, 1) and (3, 4) span x 1 to 3 and y 1 to 4, hence 3 x 4.
    const Case cases[] {
        { "no dark pixels", {}, false, 0, 0 },
        { "one dark pixel", { { 2, 2, 1, 1 } }, false, 0, 0 },
        { "one dark row", { { 1, 3, 4, 1 } }, false, 0, 0 },
        { "one dark column", { { 4, 0, 1, 6 } }, false, 0, 0 },
        { "two corners", { { 1, 1, 1, 1 }, { 3, 4, 1, 1 } }, true, 3, 4 },
    };

    for (const auto& c : cases)
    {
        // The last argument leaves the pixels uninitialised, so the fill with white must come
        // before the ink.
        juce::Image logo (juce::Image::RGB, 6, 6, false);
        logo.clear (logo.getBounds(), juce::Colours::white);
        for (const auto& r : c.ink)
            logo.clear (r, juce::Colours::black);

        const auto mask = AboutOverlay::makeLogoMask (logo);
        EXPECT_EQ (mask.isValid(), c.hasMask) << c.label;
        if (c.hasMask)
        {
            EXPECT_EQ (mask.getWidth(), c.width) << c.label;
            EXPECT_EQ (mask.getHeight(), c.height) << c.label;
        }
    }

    EXPECT_FALSE (AboutOverlay::makeLogoMask ({}).isValid()) << "an undecodable logo";
}

TEST (AboutOverlayLogo, TheMaskIsWhiteWithAlphaFromDarkness)
{
    juce::Image logo (juce::Image::RGB, 3, 2, false);
    logo.clear (logo.getBounds(), juce::Colours::white);
    // Black in two opposite corners makes the ink box cover the whole image, so mask and logo
    // coordinates agree below.
    logo.setPixelAt (0, 0, juce::Colours::black);
    logo.setPixelAt (2, 1, juce::Colours::black);
    logo.setPixelAt (1, 0, juce::Colour::fromRGB (77, 77, 77)); // brightness 0.3
    logo.setPixelAt (1, 1, juce::Colour::fromRGB (250, 250, 250)); // paper noise above 0.96

    const auto mask = AboutOverlay::makeLogoMask (logo);
    ASSERT_TRUE (mask.isValid());
    ASSERT_EQ (mask.getBounds(), juce::Rectangle<int> (0, 0, 3, 2));

    EXPECT_NEAR (mask.getPixelAt (0, 0).getFloatAlpha(), 1.0f, 0.01f);
    // 77 / 255 is about 0.30, and alpha is one minus brightness, about 0.70.
    EXPECT_NEAR (mask.getPixelAt (1, 0).getFloatAlpha(), 0.7f, 0.01f);
    // Exactly zero: 250 / 255 is about 0.98, and without the cutoff at 0.96 a faint alpha of about
    // 0.02 would remain.
    EXPECT_EQ (mask.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_NEAR (mask.getPixelAt (2, 0).getFloatAlpha(), 0.0f, 0.01f) << "white paper";
    EXPECT_EQ (mask.getPixelAt (0, 0).withAlpha (1.0f), juce::Colours::white);
}

// --- The QR code -------------------------------------------------------------------

TEST (AboutOverlayQr, TheMatrixIsAVersionThreeSymbolInItsQuietZone)
{
    for (int r = 0; r < halvorin::tipQrSize; ++r)
    {
        const juce::String row (halvorin::tipQrRows[(size_t) r]);
        ASSERT_EQ (row.length(), halvorin::tipQrSize) << "row " << r;
        EXPECT_TRUE (row.containsOnly ("01")) << "row " << r;
        for (int c = 0; c < halvorin::tipQrSize; ++c)
        {
            // A version 3 symbol is 29 modules wide and the quiet zone four, so the symbol fills
            // indices 4 to 32.
            if (r < 4 || r >= 33 || c < 4 || c >= 33)
            {
                EXPECT_EQ (row[c], '0') << r << ", " << c << " lies in the quiet zone";
            }
        }
    }

    // The finder pattern's dark outer ring at the top left.
    EXPECT_EQ (juce::String (halvorin::tipQrRows[4]).substring (4, 11), "1111111");
}

TEST (AboutOverlayQr, TheDrawnCodeDecodesToTheTipAddressWithEveryPalette)
{
    const auto zbarimg = findOnPath ("zbarimg");
    if (zbarimg == juce::File())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";

    AboutOverlay overlay ([] {});
    // Must match the panel's 1200 x 800 units, because the snapshot area below is given in that
    // layout.
    overlay.setBounds (0, 0, 1200, 800);
    const juce::TemporaryFile png (".png");

    for (const auto index : { 0, lightPalette, 5 })
    {
        overlay.setPalette (halvorin::curatedPalette (index));
        // Only the code with its quiet zone, at 2 pixels per unit.
        const auto image = overlay.createComponentSnapshot ({ 875, 620, 111, 111 }, true, 2.0f);
        {
            // The inner scope closes the stream, so the whole image is on disk before the decoder
            // opens the file.
            juce::FileOutputStream stream (png.getFile());
            ASSERT_TRUE (stream.openedOk());
            // A FileOutputStream appends to an existing file. Without going back and truncating,
            // the second and third images would land behind the first.
            stream.setPosition (0);
            stream.truncate();
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
        }

        juce::ChildProcess decoder;
        ASSERT_TRUE (decoder.start (
            juce::StringArray { zbarimg.getFullPathName(), "--quiet", "--raw", png.getFile().getFullPathName() },
            juce::ChildProcess::wantStdOut));
        const auto decoded = decoder.readAllProcessOutput().trim();
        EXPECT_EQ (decoded, juce::String (halvorin::tipLinkUrl)) << "palette " << index;
    }
}
