#include "editor/VornEditor.h"

#include "editor/PanelZoom.h"
#include "editor/ValueText.h"
#include "state/DocumentsFolder.h"

#include "state/FileWriting.h"
#include "host/VornAudioProcessor.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int choiceKnobTicks = 6;     // one per entry of a six-way choice
constexpr int continuousKnobTicks = 11; // tenths of the travel
constexpr int semitoneKnobTicks = 17;   // every semitone of ±8, every 1.5 of ±12

const juce::String presetPattern { PresetLibrary::presetPattern };

// How long the value pop-up stays after the pointer stops over a control.
constexpr int valueHoverTimeoutMs = 2000;

// The zoom grip fills the corner right of the Save button, below its row.
const juce::Rectangle<int> zoomCornerArea { 1388, 438, 12, 12 };

// The bottom strip's gradient runs up from near the lower edge, placed as
// fractions of the panel so it would follow a different size.
constexpr float stripGradientX = 0.4857f;
constexpr float stripGradientBottomY = 0.9956f;
constexpr float stripGradientTopY = 0.9067f;

const juce::Point<float> panelGradientTop { 592.0f, 64.0f }, panelGradientBottom { 592.0f, 232.0f };
const juce::Rectangle<int> panelArea { -96, -8, 1520, 424 };

constexpr float productNameHeight = 27.0f;
constexpr float creditLineHeight = 10.0f;
const juce::Rectangle<int> productNameArea { 8, 405, 184, 26 };
const juce::Rectangle<int> creditLineArea { 10, 432, 462, 11 };

juce::Font panelFont (float height, bool bold)
{
    return juce::Font (height).withTypefaceStyle (bold ? "Bold" : "Regular");
}

// The label boxes are cut close to the lettering. Where the platform's sans
// serif runs wider, the box grows about its anchor (its centre, or the edge the
// text is justified to) instead of the label losing letters to an ellipsis.
juce::Rectangle<float> roomFor (const juce::String& text, const juce::Font& font, juce::Rectangle<int> box,
                                juce::Justification justification)
{
    auto area = box.toFloat();
    const auto needed = std::ceil (font.getStringWidthFloat (text)) + 1.0f;

    if (needed <= area.getWidth())
        return area;

    if (justification.testFlags (juce::Justification::left))
        return area.withWidth (needed);

    if (justification.testFlags (juce::Justification::right))
        return area.withLeft (area.getRight() - needed);

    return area.withSizeKeepingCentre (needed, area.getHeight());
}

juce::Slider::SliderStyle styleOf (PanelLayout::ControlKind kind)
{
    switch (kind)
    {
        case PanelLayout::ControlKind::knob:             return juce::Slider::RotaryVerticalDrag;
        case PanelLayout::ControlKind::verticalSwitch:   return juce::Slider::LinearVertical;
        case PanelLayout::ControlKind::horizontalSwitch:
        default:                                         return juce::Slider::LinearHorizontal;
    }
}
} // namespace

VornEditor::VornEditor (VornAudioProcessor& processorToEdit, juce::AudioProcessorValueTreeState& tree)
    : AudioProcessorEditor (processorToEdit),
      processor (processorToEdit),
      parameterTree (tree),
      computerKeyboard ([this] (int noteNumber, bool isDown) { processor.playKeyboardNote (noteNumber, isDown); }),
      presetStrip (processorToEdit,
                   findFactoryPresetsFolder (juce::File::getSpecialLocation (juce::File::currentExecutableFile))),
      askWhereToSave ([this] (const juce::File& folder) { return askInADialogWhereToSave (folder); }),
      zoomCorner ([this] { return zoom; }, [this] (float z) { setZoom (z); }, [this] { showZoomMenu(); })
{
    knobLooks[PanelLayout::choiceKnob].setTickCount (choiceKnobTicks);
    knobLooks[PanelLayout::continuousKnob].setTickCount (continuousKnobTicks);
    knobLooks[PanelLayout::semitoneKnob].setTickCount (semitoneKnobTicks);

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        const auto& c = PanelLayout::controls[i];
        auto& slider = sliders[i];
        slider = std::make_unique<PanelSlider> (c.componentName);
        slider->onContextMenu = [this, i] { showControllerMenu ((int) i); };
        addAndMakeVisible (*slider);
        slider->setSliderStyle (styleOf (c.kind));
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider->setBounds (c.x, c.y, c.w, c.h);
    }

    for (size_t i = 0; i < buttons.size(); ++i)
    {
        const auto& b = PanelLayout::buttons[i];
        auto& button = buttons[i];
        button = std::make_unique<juce::TextButton> (b.text);
        addAndMakeVisible (*button);
        button->addListener (this);
        button->setColour (juce::TextButton::buttonColourId, PanelLayout::buttonColour);
        button->setBounds (b.x, b.y, b.w, b.h);
        button->setTitle (b.text);
    }

    size_t segment = 0;
    for (const auto& line : PanelLayout::glyphPolylines())
        for (size_t p = 1; p < line.size() && segment < glyphSegments.size(); ++p)
        {
            auto& path = glyphSegments[segment++];
            path.startNewSubPath (line[p - 1]);
            path.lineTo (line[p]);
            path.closeSubPath();
        }
    jassert (segment == glyphSegments.size());

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        const auto parameter = PanelLayout::controls[i].parameter;
        attach (i, ParameterTable::idOf (parameter));

        if (parameter == Parameter::lfoRate)
            lfoRateControl = (int) i;
    }

    // Told on the message thread, whoever switches sync, and once now.
    if (auto* sync = parameterTree.getParameter (ParameterTable::idOf (Parameter::lfoSync)); sync != nullptr && lfoRateControl >= 0)
    {
        lfoSyncFollower = std::make_unique<juce::ParameterAttachment> (*sync, [this] (float on) { showLfoRateAs (on >= 0.5f); });
        lfoSyncFollower->sendInitialUpdate();
    }

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        const auto& c = PanelLayout::controls[i];

        if (c.kind == PanelLayout::ControlKind::knob)
            sliders[i]->setLookAndFeel (&knobLooks[(size_t) c.look]);
        else
            sliders[i]->setLookAndFeel (&switchLooks[(size_t) c.look]);
    }

    addAndMakeVisible (presetStrip);
    presetStrip.setBounds (PanelLayout::presetStripArea);

    // Above whatever else comes to sit near the corner.
    addAndMakeVisible (zoomCorner);
    zoomCorner.setAlwaysOnTop (true);
    zoomCorner.setBounds (zoomCornerArea);

    // A window edge dragged (or a host resizing the panel) asks for a size;
    // the panel keeps its shape, within the zoom range, and resized() turns
    // the size into a zoom. The limits are the zoomed panel's sizes on screen.
    const auto smallest = PanelZoom::sizeAt (PanelZoom::smallest), largest = PanelZoom::sizeAt (PanelZoom::largest);
    zoomLimits.setSizeLimits (smallest.getWidth(), smallest.getHeight(), largest.getWidth(), largest.getHeight());
    zoomLimits.setFixedAspectRatio ((double) PanelLayout::width / (double) PanelLayout::height);
    setConstrainer (&zoomLimits);
    setResizable (true, false);

    // What a wrapper paints around the panel when its window is larger.
    setColour (juce::ResizableWindow::backgroundColourId, PanelLayout::surround);
    setSize (PanelLayout::width, PanelLayout::height);
    setWantsKeyboardFocus (true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

VornEditor::~VornEditor()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    computerKeyboard.releaseAll();
    lfoSyncFollower.reset();

    // An attachment talks to its slider until it goes: release them all while
    // every slider still exists.
    for (auto& attachment : attachments)
        attachment.reset();

    for (auto& slider : sliders)
        slider->setLookAndFeel (nullptr);
}

//==============================================================================
void VornEditor::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (PanelLayout::panelTop, panelGradientTop,
                                             PanelLayout::panelBottom, panelGradientBottom, false));
    g.fillRect (panelArea);

    g.setColour (PanelLayout::ink);

    for (const auto& line : PanelLayout::lines())
        g.fillRect (line);

    for (const auto& text : PanelLayout::texts())
    {
        const auto font = panelFont (text.fontHeight, text.bold);
        g.setFont (font);
        g.drawText (text.text, roomFor (text.text, font, text.area, text.justification), text.justification, true);
    }

    const juce::PathStrokeType glyphStroke (PanelLayout::glyphThickness, juce::PathStrokeType::curved,
                                            juce::PathStrokeType::rounded);
    for (const auto& segment : glyphSegments)
        g.strokePath (segment, glyphStroke);

    const auto w = getWidth(), h = getHeight();
    g.fillRect (0, PanelLayout::separatorY, w, 1);

    const auto stripX = (float) juce::roundToInt (stripGradientX * (float) w);
    g.setGradientFill (juce::ColourGradient (PanelLayout::stripBottom, stripX, (float) juce::roundToInt (stripGradientBottomY * (float) h),
                                             PanelLayout::stripTop, stripX, (float) juce::roundToInt (stripGradientTopY * (float) h),
                                             false));
    g.fillRect (0, PanelLayout::separatorY + 1, w, 50);

    g.setColour (PanelLayout::ink);
    g.setFont (panelFont (productNameHeight, false));
    g.drawText (PanelLayout::productName, productNameArea, juce::Justification::topLeft, true);
    g.setFont (panelFont (creditLineHeight, false));
    g.drawText (PanelLayout::creditLine, creditLineArea, juce::Justification::topLeft, true);
}

void VornEditor::resized()
{
    if (getWidth() == PanelLayout::width && getHeight() == PanelLayout::height)
        return;

    if (getWidth() <= 0 || getHeight() <= 0)
        return; // a host's passing state, not a request

    // Any other size is the panel's size on screen asked for at the present
    // zoom: keep the layout and draw it at the zoom that fits.
    const auto fit = PanelZoom::toFit (getLocalBounds());
    setSize (PanelLayout::width, PanelLayout::height);
    setZoom (zoom * fit);
}

//==============================================================================
void VornEditor::setZoom (float newZoom)
{
    const auto limited = PanelZoom::limited (newZoom, zoom);

    if (limited == zoom && getTransform() == juce::AffineTransform::scale (zoom))
        return;

    zoom = limited;
    AudioProcessorEditor::setScaleFactor (zoom);

    if (onZoomChanged != nullptr)
        onZoomChanged (zoom);
}

void VornEditor::setScaleFactor (float newScale)
{
    setZoom (newScale);
}

juce::PopupMenu VornEditor::zoomMenu() const
{
    const auto current = juce::roundToInt (zoom * 100.0f);

    juce::PopupMenu menu;
    menu.addSectionHeader ("Zoom");

    for (const auto percent : PanelZoom::menuPercents)
        menu.addItem (percent, juce::String (percent) + " %", true, percent == current);

    return menu;
}

void VornEditor::chooseZoomMenuItem (int item)
{
    for (const auto percent : PanelZoom::menuPercents)
        if (item == percent)
            setZoom ((float) percent / 100.0f);
}

void VornEditor::showZoomMenu()
{
    juce::Component::SafePointer<VornEditor> editor (this);

    zoomMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&zoomCorner).withMousePosition(),
                              [editor] (int item)
                              {
                                  if (editor != nullptr)
                                      editor->chooseZoomMenuItem (item);
                              });
}

void VornEditor::mouseDown (const juce::MouseEvent& e)
{
    // Only the panel's background reaches here: every control takes its own clicks.
    if (e.mods.isPopupMenu())
        showZoomMenu();
}

//==============================================================================
void VornEditor::buttonClicked (juce::Button* button)
{
    if (button == buttons[saveButton].get())
        choosePresetToSave();
    else if (button == buttons[loadButton].get())
        choosePresetToLoad();
    else if (button == buttons[redoButton].get())
        redo();
    else if (button == buttons[undoButton].get())
        undo();
    else if (button == buttons[panicButton].get())
        processor.panic();
}

void VornEditor::undo()
{
    processor.getUndoManager().undo();
}

void VornEditor::redo()
{
    processor.getUndoManager().redo();
}

void VornEditor::choosePresetToSave()
{
    if (const auto file = askWhereToSave (processor.getDocumentsFolder()); file != juce::File())
        savePresetTo (file);
}

juce::File VornEditor::askInADialogWhereToSave (const juce::File& startingFolder)
{
    juce::FileChooser chooser ("Select save position...", startingFolder, presetPattern, true);

    if (! chooser.browseForFileToSave (true))
        return {};

    // The dialog asked about the name as typed; with ".xml" added it may be
    // another file that is already there.
    const auto chosen = chooser.getResult();
    const auto file = PresetLibrary::fileFor (chosen);

    if (file != chosen && file.existsAsFile()
        && ! juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Replace preset?",
                                                 file.getFileName() + " already exists. Replace it?", "Replace",
                                                 "Cancel", this))
        return {};

    return file;
}

void VornEditor::choosePresetToLoad()
{
    juce::FileChooser chooser ("Select preset to load...", processor.getLoadFolder(), presetPattern, true);

    if (chooser.browseForFileToOpen())
        loadPresetFrom (chooser.getResult());
}

bool VornEditor::savePresetTo (const juce::File& chosen)
{
    const auto file = PresetLibrary::fileFor (chosen);
    processor.setDocumentsFolder (file.getParentDirectory());

    juce::MemoryBlock block;
    processor.getPresetInformation (block, file.getFileNameWithoutExtension());

    // The old preset is only replaced once the new one is complete.
    if (! writeFileAtomically (file, block))
        return false;

    presetStrip.presetSaved (file);
    return true;
}

void VornEditor::loadPresetFrom (const juce::File& file)
{
    processor.setDocumentsFolder (file.getParentDirectory());
    presetStrip.loadPreset (file);
}

//==============================================================================
void VornEditor::attach (size_t control, const char* parameterID)
{
    auto& slider = *sliders[control];
    attachments[control].reset();
    attachments[control] = std::make_unique<SliderAttachment> (parameterTree, parameterID, slider);

    // Screen readers announce the parameter, not the component's name.
    if (auto* parameter = parameterTree.getParameter (parameterID))
    {
        slider.setTitle (parameter->getName (std::numeric_limits<int>::max()));

        // The value in its unit, in the pop-up and for screen readers. The
        // pop-up lives in the panel, so it scales with it.
        slider.textFromValueFunction = [parameter] (double value) { return ValueText::of (*parameter, (float) value); };
        slider.setPopupDisplayEnabled (true, true, this, valueHoverTimeoutMs);
    }
}

void VornEditor::showLfoRateAs (bool synced)
{
    if (synced == lfoRateSynced && attachments[(size_t) lfoRateControl] != nullptr)
        return;

    // The knob steps through the note values while synced, and turns in hertz otherwise.
    lfoRateSynced = synced;
    attach ((size_t) lfoRateControl, parameterIdOf (lfoRateControl));
}

const char* VornEditor::parameterIdOf (int control) const
{
    return ParameterTable::idOf (control == lfoRateControl && lfoRateSynced ? Parameter::lfoSyncRate
                                                                             : PanelLayout::controls[(size_t) control].parameter);
}

int VornEditor::parameterIndexOf (int control) const
{
    const auto* parameter = parameterTree.getParameter (parameterIdOf (control));
    return parameter != nullptr ? parameter->getParameterIndex() : ControllerBindings::none;
}

void VornEditor::toggle (Parameter which)
{
    // One gesture, which the panel's undo history and the host record.
    if (auto* parameter = parameterTree.getParameter (ParameterTable::idOf (which)))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->getValue() >= 0.5f ? 0.0f : 1.0f);
        parameter->endChangeGesture();
    }
}

juce::PopupMenu VornEditor::controllerMenu (int control) const
{
    const auto& bindings = processor.getControllerBindings();
    const auto parameter = parameterIndexOf (control);
    const auto controller = bindings.controllerFor (parameter);
    const auto learning = bindings.isLearning (parameter);

    juce::PopupMenu menu;

    if (control == lfoRateControl)
    {
        const auto isOn = [this] (Parameter p)
        {
            return parameterTree.getRawParameterValue (ParameterTable::idOf (p))->load() >= 0.5f;
        };
        menu.addItem (lfoSyncItem, "Sync to tempo", true, isOn (Parameter::lfoSync));
        menu.addItem (lfoRetriggerItem, "Retrigger on each new note", true, isOn (Parameter::lfoRetrigger));
        menu.addSeparator();
    }

    menu.addSectionHeader (learning ? juce::String ("Move a MIDI controller...")
                           : controller == ControllerBindings::none ? juce::String ("No MIDI controller")
                                                                    : "MIDI controller " + juce::String (controller));

    if (learning)
        menu.addItem (cancelLearningItem, "Stop learning");
    else
        menu.addItem (learnItem, "Learn MIDI controller");

    menu.addItem (forgetItem, "Forget MIDI controller", controller != ControllerBindings::none);
    menu.addSeparator();
    menu.addItem (resetItem, "Reset all MIDI controllers");
    return menu;
}

void VornEditor::chooseControllerMenuItem (int control, int item)
{
    const auto parameter = parameterIndexOf (control);

    switch (item)
    {
        case learnItem:          processor.learnController (parameter); break;
        case cancelLearningItem: processor.cancelControllerLearning(); break;
        case forgetItem:         processor.forgetController (parameter); break;
        case resetItem:          processor.resetControllers(); break;
        case lfoSyncItem:        toggle (Parameter::lfoSync); break;
        case lfoRetriggerItem:   toggle (Parameter::lfoRetrigger); break;
        default:                 break; // dismissed
    }
}

void VornEditor::showControllerMenu (int control)
{
    juce::Component::SafePointer<VornEditor> editor (this);

    controllerMenu (control).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (sliders[(size_t) control].get()),
                                            [editor, control] (int item)
                                            {
                                                if (editor != nullptr)
                                                    editor->chooseControllerMenuItem (control, item);
                                            });
}

//==============================================================================
VornEditor::Shortcut VornEditor::shortcutOf (const juce::KeyPress& key)
{
    // Ctrl on Linux and Windows, Cmd on a Mac; Alt makes another shortcut.
    const auto mods = key.getModifiers();

    if (! mods.isCommandDown() || mods.isAltDown())
        return Shortcut::none;

    // With Ctrl held the key's character is a control code: the key code says which letter.
    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());

    if (letter == 'z')
        return mods.isShiftDown() ? Shortcut::redo : Shortcut::undo;

    if (letter == 'y' && ! mods.isShiftDown())
        return Shortcut::redo;

    if (letter == 's' && ! mods.isShiftDown())
        return Shortcut::save;

    return Shortcut::none;
}

bool VornEditor::keyPressed (const juce::KeyPress& key)
{
    switch (shortcutOf (key))
    {
        case Shortcut::undo: undo(); return true;
        case Shortcut::redo: redo(); return true;
        case Shortcut::save: choosePresetToSave(); return true;
        case Shortcut::none: break;
    }

    return computerKeyboard.keyPressed (key);
}

bool VornEditor::keyStateChanged (bool)
{
    return computerKeyboard.keyStateChanged();
}

void VornEditor::focusLost (FocusChangeType)
{
    // Keys let go elsewhere would never be seen: stop their notes now.
    computerKeyboard.releaseAll();
}

void VornEditor::globalFocusChanged (juce::Component* focusedComponent)
{
    // A window that takes the focus for itself (the stand-alone one does when
    // it is activated) hands it to the panel, so the keys play without a click.
    if (focusedComponent != nullptr && focusedComponent != this && focusedComponent == getTopLevelComponent())
        grabKeyboardFocus();
}

//==============================================================================
juce::AudioProcessorEditor* VornAudioProcessor::createEditor()
{
    return new VornEditor (*this, getParameterTree());
}
