#pragma once

#include "editor/ComputerKeyboard.h"
#include "editor/LinearSliderLookAndFeel.h"
#include "editor/PanelLayout.h"
#include "editor/PanelSlider.h"
#include "editor/PresetStrip.h"
#include "editor/RotarySliderLookAndFeel.h"
#include "editor/ZoomCorner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

class VornAudioProcessor;

// The front panel: 28 knobs and 17 switches bound to the parameters (the LFO
// rate knob to the note value while the LFO is synced), five
// command buttons and the preset strip along the bottom, and painted artwork
// around them. Fixed layout; everything is placed once, in the constructor,
// in 100 % pixels, and the whole panel with every child is drawn at its zoom
// (50 to 200 %) as one picture. Dragging or hovering over a control shows its
// value; each control's context menu binds it to a MIDI controller, the panel
// background's and the corner grip's menu sets the zoom, and while the panel
// has the keyboard focus the computer keyboard plays.
class VornEditor : public juce::AudioProcessorEditor,
                   public juce::Button::Listener,
                   private juce::FocusChangeListener
{
public:
    enum CommandButton
    {
        saveButton = 0,
        loadButton,
        redoButton,
        undoButton,
        panicButton
    };

    VornEditor (VornAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~VornEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    // The zoom the panel is drawn at: 1 is 100 %, kept within PanelZoom's range.
    // The panel keeps its 1400 x 450 layout; the editor's transform draws it
    // larger or smaller, so a window or host sizes itself to the zoomed panel.
    // A host's scale (LV2's ui:scaleFactor) arrives through setScaleFactor and
    // is the same zoom.
    void setZoom (float);
    float getZoom() const noexcept { return zoom; }
    void setScaleFactor (float) override;

    // Told of every change of zoom, whoever made it.
    std::function<void (float)> onZoomChanged;

    // The zoom menu and what choosing one of its items does; items are
    // percentages.
    juce::PopupMenu zoomMenu() const;
    void chooseZoomMenuItem (int item);

    void buttonClicked (juce::Button*) override;

    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;

    // A control's context menu (the one its context gesture opens): its MIDI
    // controller, and for the LFO rate knob tempo sync and retrigger above
    // that. What choosing each of its items does. `control` indexes
    // PanelLayout::controls.
    enum ControllerMenuItem
    {
        learnItem = 1,
        cancelLearningItem,
        forgetItem,
        resetItem,
        lfoSyncItem,
        lfoRetriggerItem
    };

    juce::PopupMenu controllerMenu (int control) const;
    void chooseControllerMenuItem (int control, int item);

    ComputerKeyboard& getComputerKeyboard() noexcept { return computerKeyboard; }

    // The file side of Save and Load, without the dialogs. Both remember the
    // file's folder for the next dialog. Save writes the sound as a preset
    // named after the file, to the file with ".xml" added unless it already
    // ends so (PresetLibrary::fileFor), beside the target and moving over it
    // only once the whole preset is on disk, so a failed save keeps the old
    // preset; it returns false when nothing was replaced. Load hands the
    // file's bytes to the processor, which refuses anything that is not one
    // of its state blocks. The preset strip names the file either way.
    bool savePresetTo (const juce::File&);
    void loadPresetFrom (const juce::File&);

    // What Save asks for a file with: the platform's dialog unless a test
    // answers instead. An empty File when the question was dismissed.
    using SaveQuestion = std::function<juce::File (const juce::File& startingFolder)>;
    void setSaveQuestion (SaveQuestion question) { askWhereToSave = std::move (question); }

    PresetStrip& getPresetStrip() noexcept { return presetStrip; }

    juce::TextButton& getButton (CommandButton which) const noexcept { return *buttons[(size_t) which]; }

private:
    // The panel's shortcuts while it has the keyboard focus.
    enum class Shortcut { none, undo, redo, save };
    static Shortcut shortcutOf (const juce::KeyPress&);

    void undo();
    void redo();
    void choosePresetToSave();
    juce::File askInADialogWhereToSave (const juce::File& startingFolder);
    void choosePresetToLoad();
    void showControllerMenu (int control);
    void showZoomMenu();
    int parameterIndexOf (int control) const;
    const char* parameterIdOf (int control) const;
    void attach (size_t control, const char* parameterID);
    void showLfoRateAs (bool synced);
    void toggle (Parameter);
    void globalFocusChanged (juce::Component* focusedComponent) override;

    VornAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameterTree;

    // Before every slider, so they outlive the components drawn with them.
    std::array<RotarySliderLookAndFeel, 3> knobLooks { { RotarySliderLookAndFeel (0), RotarySliderLookAndFeel (1),
                                                         RotarySliderLookAndFeel (2) } };
    std::array<LinearSliderLookAndFeel, 4> switchLooks { { LinearSliderLookAndFeel (juce::Colour (0xfff05b2c)),
                                                           LinearSliderLookAndFeel (juce::Colour (0xff42a2c8)),
                                                           LinearSliderLookAndFeel (juce::Colour (0xff8e8686)),
                                                           LinearSliderLookAndFeel (juce::Colour (0xefffffff)) } };

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    std::array<std::unique_ptr<SliderAttachment>, PanelLayout::numControls> attachments;

    // The LFO rate knob sets the rate in hertz, or while synced the note value.
    int lfoRateControl = -1;
    bool lfoRateSynced = false;
    std::unique_ptr<juce::ParameterAttachment> lfoSyncFollower;
    std::array<std::unique_ptr<PanelSlider>, PanelLayout::numControls> sliders;
    std::array<std::unique_ptr<juce::TextButton>, PanelLayout::numButtons> buttons;
    std::array<juce::Path, PanelLayout::numGlyphSegments> glyphSegments;
    ComputerKeyboard computerKeyboard;
    PresetStrip presetStrip;
    SaveQuestion askWhereToSave;

    float zoom = 1.0f;
    juce::ComponentBoundsConstrainer zoomLimits;
    ZoomCorner zoomCorner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornEditor)
};
