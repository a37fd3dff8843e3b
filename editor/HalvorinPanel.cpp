/*
 * Builds the plug-in's main panel from tables of positions, captions and tooltips, and connects
 * its controls to the processor. Sliders and toggles go through bindSlider and bindToggle, which
 * load the parameter's current value, install the callbacks that write edits back with undo, and
 * record the pair in a binding list. Other buttons call the processor or the panel directly. The
 * constructor creates all these controls before it applies the stored palette, synchronises the
 * values and starts the timer; the destructor takes the connections down again. File dialogs and
 * the about card are created on demand.
 */
#include "editor/HalvorinPanel.h"

#include "editor/AboutOverlay.h"
#include "editor/EditorSettings.h"
#include "editor/PanelText.h"
#include "processor/HalvorinProcessor.h"

// Construction and layout of the panel. Every child gets fixed bounds in the
// 1200 x 800 design space here, once; the editor's transform does the scaling.

namespace
{
using halvorin::ParamId;

// One knob with its caption. The box x, y, w, h covers both, and addKnob divides it.
struct KnobRow
{
    ParamId parameter;
    const char* caption;
    int x, y, w, h;
    // An index handed to accentColour, not a colour, so the same row works with whichever palette
    // is current.
    int accent;
    const char* tooltip;
};

// The label takes the top 26 units of each box, the knob and its text box the rest.
const KnobRow knobTable[] {
    { ParamId::spread, "Spread", 33, 519, 112, 126, 0,
      "Octave span of the string bank. 60% preserves the displayed tuning." },
    { ParamId::detune, "Detune", 169, 519, 112, 126, 1,
      "Spread the strings apart by a few cents, or let them disagree." },
    { ParamId::decay, "Decay", 327, 470, 88, 166, 2, "Time for uncoupled string energy to fade. Feedback extends it." },
    { ParamId::damping, "Damping", 422, 470, 88, 166, 1, "Absorb high frequencies on every trip around each string." },
    { ParamId::material, "Material", 517, 470, 88, 166, 0,
      "Change the reflection filter from bright wire to a softer body." },
    { ParamId::coupling, "Coupling", 612, 470, 88, 166, 1, "Allow each string to excite the others." },
    { ParamId::drive, "Drive", 730, 470, 85, 166, 0, "Nonlinear saturation inside the strings and at their output." },
    { ParamId::instability, "Instability", 820, 470, 85, 166, 1,
      "Slow independent pitch wandering. High values become seasick." },
    { ParamId::feedback, "Feedback", 910, 470, 85, 166, 2,
      "Extend the ringing without creating a perpetual oscillator. Freeze deliberately holds it." },
    { ParamId::trouble, "Trouble", 1014, 444, 157, 202, 1,
      "Macro: raises coupling, drive, instability and feedback together. Individual controls remain your starting point." },
    // Their titles are drawn by the panel.
    { ParamId::mix, "", 761, 685, 97, 104, 0, "Dry / wet balance." },
    { ParamId::output, "", 1001, 685, 97, 104, 2, "Output level after the dry/wet mix." },
};

// One column of the strings table. It has no y because the rows supply it through tableRowTop.
struct StringColumn
{
    halvorin::StringParam control;
    int x, w, h;
    const char* tooltip;
};

// The order here is the column index into stringSliders. Columns lie 18 units apart: 130 + 201 =
// 331, and the next starts at 349.
const StringColumn stringColumns[] {
    { halvorin::StringParam::pitch, 130, 201, 26, "Pitch offset in semitones relative to root and scale." },
    { halvorin::StringParam::level, 349, 201, 26, "String level." },
    { halvorin::StringParam::damp, 568, 201, 26, "Damping offset relative to the Body setting." },
    { halvorin::StringParam::pan, 787, 201, 26, "Stereo position: -1 left, +1 right." },
};

// The y of 0 is a placeholder; buildStringRows replaces it with the top of each row.
const juce::Rectangle<int> lockColumn { 1031, 0, 72, 25 };

const juce::Rectangle<int> rootBoxBounds { 34, 471, 112, 32 };
const juce::Rectangle<int> scaleBoxBounds { 160, 471, 126, 32 };
const juce::Rectangle<int> presetBoxBounds { 419, 25, 298, 38 };
const juce::Rectangle<int> studioLinkBounds { 35, 773, 132, 19 };
const juce::Rectangle<int> aboutButtonBounds { 228, 773, 51, 19 };

// 270 degrees from lower left to lower right through the top.
constexpr float rotaryStart = 1.25f * juce::MathConstants<float>::pi;
// The end runs past 2 pi so that it stays greater than the start; the midpoint, 2 pi, points
// straight up.
constexpr float rotaryEnd = 2.75f * juce::MathConstants<float>::pi;

// This only composes the path; it does not create the folder.
juce::File defaultUserPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tollbeck")
        .getChildFile ("Halvorin")
        .getChildFile ("User Presets");
}
} // namespace

// The first curated palette is a starting value, needed because addKnob and buildStringRows look
// up accent colours before the stored palette is applied at the end of the constructor. An empty
// folder argument selects the default preset folder.
HalvorinPanel::HalvorinPanel (HalvorinProcessor& p, const juce::File& folder)
    : palette (halvorin::curatedPalette (0)),
      processor (p),
      stringView (p),
      levelMeter (p),
      tooltipWindow (this, 500),
      userPresetFolder (folder == juce::File() ? defaultUserPresetFolder() : folder)
{
    aboutButton.setButtonText ("about");

    setLookAndFeel (&look);
    setSize (designWidth, designHeight);
    addAndMakeVisible (stringView);
    addAndMakeVisible (levelMeter);

    // The boxes list the parameters' own choices, so they cannot disagree with the host.
    rootBox.addItemList (halvorin::info (ParamId::root).choices, 1);
    // Item ids start at 1 because JUCE reserves 0 for no selection. The callbacks below therefore
    // use the item index, which starts at 0, as the parameter value.
    scaleBox.addItemList (halvorin::info (ParamId::scale).choices, 1);
    rootBox.setName (halvorin::idOf (ParamId::root));
    scaleBox.setName (halvorin::idOf (ParamId::scale));
    presetBox.setName ("presets");

    // The cast gives all three pairs the same type, which the braced list needs; presetBox is of a
    // class derived from ComboBox.
    for (auto [box, bounds] : { std::pair { &rootBox, rootBoxBounds }, std::pair { &scaleBox, scaleBoxBounds },
                                std::pair { static_cast<juce::ComboBox*> (&presetBox), presetBoxBounds } })
    {
        box->setBounds (bounds);
        addAndMakeVisible (*box);
    }

    // The list is rebuilt whenever the box opens, so it never goes stale.
    presetBox.onBeforePopup = [this] { refreshPresetList(); };
    presetBox.onChange = [this] { presetChosen(); };
    showWarning = [] (const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Halvorin", message, {}, nullptr,
                                                nullptr);
    };
    // The call returns before the user has answered, so whatever depends on the reply belongs in
    // the callback. Button 1 is Replace; Cancel arrives as 0 and gives false.
    askToReplace = [] (const juce::File& file, std::function<void (bool)> answer)
    {
        const auto options = juce::MessageBoxOptions::makeOptionsOkCancel (
            juce::MessageBoxIconType::QuestionIcon, "Halvorin",
            "A preset named \"" + file.getFileNameWithoutExtension() + "\" already exists. Replace it?", "Replace",
            "Cancel");
        juce::AlertWindow::showAsync (options, [answer = std::move (answer)] (int button) { answer (button == 1); });
    };

    rootBox.onChange = [this]
    {
        // The index is -1 when nothing is selected, and that must not reach the parameter.
        if (const auto index = rootBox.getSelectedItemIndex(); index >= 0)
            processor.setParameterValueWithUndo (ParamId::root, (float) index);
    };
    scaleBox.onChange = [this]
    {
        if (const auto index = scaleBox.getSelectedItemIndex(); index >= 0)
            processor.setParameterValueWithUndo (ParamId::scale, (float) index);
    };

    studioLink.setButtonText ("tollbeck");
    studioLink.setURL (juce::URL (halvorin::makerWebAddress));
    studioLink.setName ("studio-link");
    studioLink.setBounds (studioLinkBounds);
    studioLink.setFont (halvorin::FlatLook::plainFont (12.0f), false, juce::Justification::centred);
    studioLink.setTooltip (halvorin::makerWebAddress);
    addAndMakeVisible (studioLink);

    aboutButton.setName ("about-link");
    aboutButton.setBounds (aboutButtonBounds);
    aboutButton.setTooltip ("About Halvorin");
    aboutButton.onClick = [this] { showAbout(); };
    addAndMakeVisible (aboutButton);

    for (const auto& k : knobTable)
        addKnob (k.parameter, k.caption, k.x, k.y, k.w, k.h, k.accent, k.tooltip);

    buildButtons();
    buildTuningControls();
    buildStringRows();

    // These calls need the finished controls: the palette recolours them, the synchronisation
    // fills in their values, and setTuningOpen settles which of them are visible. The timer starts
    // last so that its first tick meets a complete panel.
    applyPalette (storedPaletteIndex());
    refreshPresetList();
    syncFromProcessor();
    updateMovingParts();
    setTuningOpen (false);
    startTimerHz (30);
}

HalvorinPanel::~HalvorinPanel()
{
    // The timer stops first, so no tick can reach the controls while they are being taken apart.
    stopTimer();
    // A drag still in progress ends its host gesture and its sound edit here.
    processor.closeOpenEdits();
    // A dialog still open finds the panel gone (its callback holds a SafePointer).
    presetChooser.reset();
    tuningChooser.reset();
    aboutOverlay.reset();
    // The look is a member of this panel, and JUCE requires that no component still uses a
    // look-and-feel when it is destroyed.
    setLookAndFeel (nullptr);
    // The bindings hold plain pointers to the controls, so they are emptied before the controls
    // go.
    sliderBindings.clear();
    toggleBindings.clear();
}

// Creates a knob and its label inside the given box, then hands the slider to bindSlider. For the
// Spread row, with y 519 and h 126, the label fills 519 to 545 and the slider the remaining 100
// units.
void HalvorinPanel::addKnob (halvorin::ParamId parameter, const juce::String& caption, int x, int y, int w, int h,
                             int accent, const juce::String& tooltip)
{
    const auto& parameterId = halvorin::idOf (parameter);
    auto knob = std::make_unique<Knob>();
    auto& slider = knob->slider;
    // The name is more than a label: FlatLook compares it with the Trouble parameter's id to
    // choose the warm knob face.
    slider.setName (parameterId);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setRotaryParameters (rotaryStart, rotaryEnd, true);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, w, 23);
    slider.setColour (juce::Slider::rotarySliderFillColourId, halvorin::accentColour (palette, accent));
    // The index stays with the slider because the colour set above belongs to one palette and is
    // out of date once another is chosen.
    slider.getProperties().set ("accentIndex", accent);
    slider.setBounds (x, y + 26, w, h - 26);
    slider.setTooltip (tooltip);
    // Both text functions copy the id, since they outlive this call. They convert in opposite
    // directions, so a change to the format of one has to be matched in the other.
    slider.textFromValueFunction = [parameterId] (double value)
    { return halvorin::panelText::knobTextFromValue (parameterId, value); };
    slider.valueFromTextFunction = [parameterId] (const juce::String& text)
    { return halvorin::panelText::knobValueFromText (parameterId, text); };

    auto& label = knob->label;
    label.setText (caption, juce::dontSendNotification);
    label.setFont (juce::FontOptions ({}, 17.0f, juce::Font::plain));
    label.setJustificationType (juce::Justification::centred);
    label.setBounds (x, y, w, 26);

    addAndMakeVisible (slider);
    addAndMakeVisible (label);
    bindSlider (slider, parameter);

    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    // Setting a value equal to the slider's present one does not refresh its text, so the text is
    // rebuilt here with the function installed above.
    slider.updateText();
    // The list takes over ownership. The knob stays at the same heap address, so the pointer
    // bindSlider has stored remains valid.
    knobs.add (std::move (knob));
}

// Used for the knobs and for the sliders in the strings table. The slider must stay at its address
// for as long as the binding list refers to it.
void HalvorinPanel::bindSlider (juce::Slider& slider, halvorin::ParamId parameter)
{
    const auto& object = processor.getParameterObject (parameter);
    const auto& range = object.getNormalisableRange();

    // The range comes before the value, because a slider clamps what it is given to its current
    // range. Copying interval and skew as well makes the slider snap and curve like the parameter.
    slider.setNormalisableRange ({ range.start, range.end, range.interval, range.skew, range.symmetricSkew });
    slider.setValue (processor.getParameterValue (parameter), juce::dontSendNotification);
    // The parameter's default is normalised, while the slider works in real units. On a linear
    // range of -1 to 1, a default of 0.5 becomes 0.
    slider.setDoubleClickReturnValue (true, object.convertFrom0to1 (object.getDefaultValue()));

    slider.onValueChange = [this, &slider, parameter]
    { processor.setParameterValueWithUndo (parameter, (float) slider.getValue()); };
    // Start and end bracket the value changes of one drag, so the processor receives them as a
    // single gesture. Every begin needs its end; a drag cut short by closing the panel is ended by
    // closeOpenEdits in the destructor.
    slider.onDragStart = [this, parameter] { processor.beginParameterGesture (parameter); };
    slider.onDragEnd = [this, parameter] { processor.endParameterGesture (parameter); };

    sliderBindings.push_back ({ &slider, parameter });
}

void HalvorinPanel::bindToggle (juce::Button& button, halvorin::ParamId parameter)
{
    button.setClickingTogglesState (true);
    // Without dontSendNotification, a changed toggle state would count as a click and run the
    // button's onClick.
    button.setToggleState (processor.getParameterValue (parameter) > 0.5f, juce::dontSendNotification);
    // JUCE flips the toggle before it calls onClick, so getToggleState already returns the new
    // state here.
    button.onClick = [this, &button, parameter]
    { processor.setParameterValueWithUndo (parameter, button.getToggleState() ? 1.0f : 0.0f); };

    toggleBindings.push_back ({ &button, parameter });
}

void HalvorinPanel::buildButtons()
{
    // One button of the panel. The index, not the row's place in the table, decides which button
    // it describes, and a null tooltip means that none is set.
    struct ButtonRow
    {
        ButtonIndex index;
        const char* text;
        int x, y, w, h;
        const char* tooltip;
    };

    static const ButtonRow table[] {
        { saveButton, "Save", 733, 25, 72, 38, "Save this sound as a portable .halvorin preset." },
        { loadButton, "Load", 813, 25, 72, 38, "Load a .halvorin preset without changing your colors or window size." },
        { undoButton, "Undo", 901, 25, 72, 38, "Undo a sound edit. Each shuffle is one step. Colors are separate." },
        { redoButton, "Redo", 981, 25, 72, 38, "Redo the last undone sound edit." },
        { bypassButton, "Bypass", 1069, 25, 103, 38, nullptr },
        { resetOffsetsButton, "Reset offsets", 1005, 92, 156, 25, nullptr },
        { shuffleTuningButton, "Shuffle tuning", 487, 397, 163, 27,
          "Randomize pitch offsets. Locked strings keep their offsets." },
        { shuffleTextureButton, "Shuffle texture", 658, 397, 163, 27,
          "Randomize body and trouble controls, preserving mix and output." },
        { shuffleColorsButton, "Shuffle colors", 829, 397, 163, 27,
          "Try a different curated palette. Colors are saved with this instance in your project." },
        { resetColorsButton, "Reset colors", 1000, 397, 163, 27,
          "Return to the original purple, pink, blue and white palette." },
        { freezeButton, "Freeze", 34, 715, 132, 42,
          "Stop incoming excitation and keep existing sound circulating. Tuning and texture still affect it; "
          "it can slowly evolve and fade." },
        { pluckButton, "Pluck", 178, 715, 132, 42,
          "Excite the strings with a short burst, even without incoming audio." },
        { clearButton, "Clear", 322, 715, 132, 42,
          "Fade and clear the current resonance without changing any sound settings." },
        { tuningButton, "Tuning", 466, 715, 132, 42, nullptr },
        { keepTailsButton, "Keep tails", 610, 715, 132, 42,
          "Off: fade and clear existing resonance when the DAW stops. On: let it ring. "
          "Standalone Pluck works either way." },
        { clipButton, "CLIP", 1125, 685, 47, 19,
          "Peak level and clip memory. Click to reset. This is a meter, not an output limiter." },
    };
    // A new ButtonIndex entry without a row stops the build here. Only the count is compared, so
    // each index has to appear exactly once.
    static_assert (std::size (table) == numButtons);

    for (const auto& row : table)
    {
        auto& button = buttons[(size_t) row.index];
        button.setButtonText (row.text);
        button.setBounds (row.x, row.y, row.w, row.h);
        if (row.tooltip != nullptr)
            button.setTooltip (row.tooltip);
        // Reset offsets is shown only with the strings table.
        if (row.index == resetOffsetsButton)
            addChildComponent (button);
        else
            addAndMakeVisible (button);
    }

    // FlatLook draws the warm outline for this name.
    buttons[clearButton].setName ("clear");

    // bindToggle installs onClick itself, so these three must not be given another handler below.
    // Tuning is not bound, since it only opens or closes a part of the panel.
    bindToggle (buttons[keepTailsButton], ParamId::keepTails);
    bindToggle (buttons[freezeButton], ParamId::freeze);
    bindToggle (buttons[bypassButton], ParamId::bypass);

    buttons[pluckButton].onClick = [this] { processor.requestPluck(); };
    buttons[clearButton].onClick = [this] { processor.requestClear(); };
    buttons[clipButton].onClick = [this] { processor.requestMeterReset(); };
    buttons[tuningButton].onClick = [this] { setTuningOpen (! tuningOpen); };
    // The argument selects the target: true shuffles the pitch offsets, false the texture
    // controls.
    buttons[shuffleTuningButton].onClick = [this] { processor.shuffleSound (true); };
    buttons[shuffleTextureButton].onClick = [this] { processor.shuffleSound (false); };
    buttons[resetOffsetsButton].onClick = [this] { processor.resetPitchOffsets(); };
    buttons[saveButton].onClick = [this] { choosePresetFile (true); };
    buttons[loadButton].onClick = [this] { choosePresetFile (false); };
    // Undo changes parameters without going through the controls, so the controls have to be read
    // back afterwards; redo below does the same.
    buttons[undoButton].onClick = [this]
    {
        processor.undo();
        syncFromProcessor();
    };
    buttons[redoButton].onClick = [this]
    {
        processor.redo();
        syncFromProcessor();
    };
    buttons[shuffleColorsButton].onClick = [this]
    {
        // Any of the other five palettes, never the current one.
        const auto step = 1 + juce::Random::getSystemRandom().nextInt (halvorin::numCuratedPalettes - 1);
        // With six palettes the step is 1 to 5, so the sum never wraps round to the same index:
        // from 4, a step of 3 gives 7 and then 1.
        storePalette ((paletteIndex + step) % halvorin::numCuratedPalettes);
    };
    buttons[resetColorsButton].onClick = [this] { storePalette (0); };
}

// Creates four sliders and a lock button for each string. They are added hidden, because the table
// is shown only while tuning is open.
void HalvorinPanel::buildStringRows()
{
    for (int i = 0; i < halvorin::kNumStrings; ++i)
    {
        const auto top = tableRowTop (i);

        for (int column = 0; column < numStringColumns; ++column)
        {
            const auto& spec = stringColumns[column];
            auto& slider = stringSliders[(size_t) i][(size_t) column];
            const auto parameter = halvorin::stringParam (i, spec.control);

            slider.setName (halvorin::idOf (parameter));
            slider.setSliderStyle (juce::Slider::LinearHorizontal);
            slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 57, 22);
            slider.setNumDecimalPlacesToDisplay (2);
            slider.textFromValueFunction = halvorin::panelText::rowSliderText;
            // The parser needs the parameter to interpret the typed text, so it captures it by
            // value; the loop variable is gone by the time the user types.
            slider.valueFromTextFunction = [parameter] (const juce::String& text)
            { return halvorin::panelText::rowSliderValueFromText (halvorin::idOf (parameter), text); };
            // The accent follows the string, not the column, so the four sliders of a row share
            // one colour.
            slider.setColour (juce::Slider::trackColourId, halvorin::accentColour (palette, i));
            slider.setBounds (spec.x, top, spec.w, spec.h);
            slider.setTooltip (spec.tooltip);
            bindSlider (slider, parameter);
            addChildComponent (slider);
        }

        auto& lock = lockButtons[(size_t) i];
        const auto lockParameter = halvorin::stringParam (i, halvorin::StringParam::lock);
        lock.setButtonText ("Lock");
        lock.setName (halvorin::idOf (lockParameter));
        lock.setBounds (lockColumn.withY (top));
        bindToggle (lock, lockParameter);
        addChildComponent (lock);
    }
}

// Limits whatever number the processor holds to a valid palette: with six palettes, 9 becomes 5
// and -1 becomes 0.
int HalvorinPanel::storedPaletteIndex() const
{
    const int stored = processor.getPaletteIndex();
    return juce::jlimit (0, halvorin::numCuratedPalettes - 1, stored);
}

// The index is passed on without a range check, so callers must supply a valid one, as the two
// colour buttons do.
void HalvorinPanel::storePalette (int index)
{
    // The palette belongs to this instance, not to the sound: no undo step,
    // but the host should save the project again.
    processor.setPaletteIndex (index);
    // The index is stored before the host is told, so a host that saves at once gets the new
    // palette.
    processor.notifyNonParameterStateChanged();
    applyPalette (index);
}

// Opens a file dialog without waiting for it. The chooser reference has to be a member that
// outlives the dialog, since destroying a FileChooser closes it; assigning a new one here also
// ends an earlier dialog.
void HalvorinPanel::launchFileDialog (std::unique_ptr<juce::FileChooser>& chooser, const juce::String& title,
                                      const juce::File& start, const juce::String& patterns, int browserFlags,
                                      DialogFinished finished)
{
    chooser = std::make_unique<juce::FileChooser> (title, start, patterns, true, false, nullptr);
    // The safe pointer turns null if the panel is deleted first, so the finished callback must
    // test it before use. A cancelled dialog delivers an empty File.
    chooser->launchAsync (browserFlags,
                          [safePanel = juce::Component::SafePointer<HalvorinPanel> (this),
                           finished = std::move (finished)] (const juce::FileChooser& closed)
                          { finished (safePanel, closed.getResult()); });
}

void HalvorinPanel::showAbout()
{
    if (aboutOverlay == nullptr)
    {
        // The callback hides the card instead of deleting it, because it is called from the card's
        // own code. Focus then returns to the about button so that the keyboard does not stay with
        // a hidden component.
        aboutOverlay = std::make_unique<halvorin::AboutOverlay> (
            [this]
            {
                aboutOverlay->setVisible (false);
                aboutButton.grabKeyboardFocus();
            });
        aboutOverlay->setBounds (0, 0, designWidth, designHeight);
        addChildComponent (*aboutOverlay);
    }

    // The palette is passed on at every opening, as it may have changed while the card was hidden.
    aboutOverlay->setPalette (palette);
    aboutOverlay->setVisible (true);
    aboutOverlay->toFront (true);
    // Focus can only go to a component that is showing, so this follows setVisible. The card needs
    // it to receive key presses.
    aboutOverlay->grabKeyboardFocus();
}
