/*
 * Runs the panel's preset strip: stepping through presets, choosing one from a menu, choosing a
 * tuning and opening the settings menu. User actions go to the processor, and refresh() then reads
 * the preset name, edited state and tuning name back from it, so the strip keeps no copy of them.
 * Changes in the parameter tree lead to the same kind of update, but asynchronously. A problem
 * message takes over the name button for a while, and clearProblem() ends that and refreshes.
 */
#include "editor/PresetStrip.h"

#include "editor/PanelLayout.h"
#include "host/VornAudioProcessor.h"
#include "state/PresetFile.h"

namespace
{
// Within the strip, left to right: previous, name, next, the tuning, then a gap and Settings.
constexpr int arrowWidth = 26;
// In a strip 470 pixels wide, the fixed widths and gaps take 250 and leave 220 for the preset
// name.
constexpr int tuningWidth = 96;
constexpr int settingsWidth = 80;
constexpr int gap = 4;
constexpr int settingsGap = 10;

// How long a problem stands in for the name.
constexpr int problemShownMs = 5000;
const juce::Colour problemColour { 0xffff8a65 };
} // namespace

// menuLibrary starts out empty and is filled each time the preset menu is opened, so creating the
// strip scans no folders.
PresetStrip::PresetStrip (VornAudioProcessor& processorToUse, const juce::File& factoryPresets)
    : processor (processorToUse),
      factoryFolder (factoryPresets),
      menuLibrary ({}, {}),
      settings (processorToUse)
{
    // Both arrays are indexed by Part, so their order must follow that enum. The two empty texts,
    // for the name and the tuning, are filled in by the refresh() at the end of the constructor.
    static constexpr std::array<const char*, numParts> texts { { "<", "", ">", "Settings", "" } };
    static constexpr std::array<const char*, numParts> titles { { "Previous preset", "Preset", "Next preset",
                                                                  "Settings", "Tuning" } };

    for (size_t i = 0; i < buttons.size(); ++i)
    {
        auto& button = buttons[i];
        button.setButtonText (texts[i]);
        button.setTitle (titles[i]);
        button.setColour (juce::TextButton::buttonColourId, PanelLayout::buttonColour);
        button.setWantsKeyboardFocus (false); // the panel keeps the keys for playing
        addAndMakeVisible (button);
    }

    buttons[previousButton].onClick = [this] { step (-1); };
    buttons[nextButton].onClick = [this] { step (1); };
    buttons[nameButton].onClick = [this]
    {
        showMenu (presetMenu(), nameButton, [] (PresetStrip& strip, int item) { strip.choosePresetMenuItem (item); });
    };
    buttons[settingsButton].onClick = [this]
    {
        showMenu (settings.menu(), settingsButton, [] (PresetStrip& strip, int item) { strip.settings.choose (item); });
    };
    buttons[tuningButton].onClick = [this]
    {
        showMenu (tuningMenu(), tuningButton, [] (PresetStrip& strip, int item) { strip.chooseTuningMenuItem (item); });
    };

    // The parameters' own tree: it catches up with every change, from any
    // thread, on the message thread, and is reassigned (so keeps its
    // listeners) when a state loads.
    processor.getParameterTree().state.addListener (this);
    refresh();
}

// Listening stops before the pending update is cancelled; the other way round, a change arriving
// in between could queue a new one.
PresetStrip::~PresetStrip()
{
    processor.getParameterTree().state.removeListener (this);
    cancelPendingUpdate();
}

// Pieces are cut from the ends inwards, each call shrinking the area, so the order of the calls
// sets the order on screen and the name button gets what is left.
void PresetStrip::resized()
{
    auto area = getLocalBounds();
    buttons[settingsButton].setBounds (area.removeFromRight (settingsWidth));
    area.removeFromRight (settingsGap);
    buttons[tuningButton].setBounds (area.removeFromRight (tuningWidth));
    area.removeFromRight (gap);
    buttons[previousButton].setBounds (area.removeFromLeft (arrowWidth));
    area.removeFromLeft (gap);
    buttons[nextButton].setBounds (area.removeFromRight (arrowWidth));
    area.removeFromRight (gap);
    buttons[nameButton].setBounds (area);
}

//==============================================================================
bool PresetStrip::loadPreset (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();

    // Checked before reading so that a deleted file gets a message of its own instead of being
    // called an invalid preset.
    if (! file.existsAsFile())
    {
        showProblem ("\"" + name + "\" is not there any more");
        return false;
    }

    juce::MemoryBlock block;

    // The processor is asked only once the file has been read, and a refusal by either one gives
    // the same message.
    if (PresetFile::read (file, block) != PresetFile::Outcome::read
        || ! processor.loadPreset (block.getData(), (int) block.getSize(), file))
    {
        showProblem ("\"" + name + "\" is not a Tavrix preset");
        return false;
    }

    clearProblem();
    return true;
}

// The processor hears of the file first, because clearProblem() refreshes the name button from the
// processor's current preset.
void PresetStrip::presetSaved (const juce::File& file)
{
    processor.presetSaved (file);
    clearProblem();
}

juce::File PresetStrip::currentFile() const
{
    const auto current = processor.getCurrentPreset();

    // The default preset returns here whatever its name, so it is not matched to a factory file.
    // With an empty file, step() begins at the first or last factory preset.
    if (current.getFile() != juce::File() || current.isDefault())
        return current.getFile();

    // A host's preset comes without its file: a factory preset of its name stands for it.
    const auto factoryFile = factoryFolder.getChildFile (current.getName() + ".xml");
    return factoryFile.existsAsFile() ? factoryFile : juce::File();
}

void PresetStrip::step (int direction)
{
    // A fresh scan for each step picks up files added or removed since the last one. It is a
    // separate library, so the item numbers of a menu that is still open keep their meaning in
    // menuLibrary.
    const PresetLibrary library (factoryFolder, processor.getDocumentsFolder());
    const auto next = library.neighbour (currentFile(), direction);

    if (next == juce::File())
        showProblem ("No presets found");
    else
        loadPreset (next);
}

//==============================================================================
juce::PopupMenu PresetStrip::presetMenu()
{
    // Kept as a member because choosePresetMenuItem() turns item numbers back into entries of
    // these same lists. Scanning again at that point could shift the indexes.
    menuLibrary = PresetLibrary (factoryFolder, processor.getDocumentsFolder());
    const auto current = currentFile();

    juce::PopupMenu menu;
    menu.addSectionHeader ("Factory presets");

    const auto& factory = menuLibrary.getFactoryPresets();
    juce::String currentKind;
    for (const auto& p : factory)
        if (p.file == current)
            currentKind = p.kind;

    for (const auto& kind : PresetLibrary::kinds)
    {
        juce::PopupMenu ofKind;

        // Runs over the whole factory list for each kind, so the item number carries the index in
        // that list and not the position in the submenu.
        for (size_t i = 0; i < factory.size(); ++i)
            if (factory[i].kind == kind)
                ofKind.addItem (firstFactoryItem + (int) i, factory[i].name, true, factory[i].file == current);

        if (ofKind.getNumItems() > 0)
            menu.addSubMenu (kind, ofKind, true, juce::Image(), kind == currentKind);
    }

    if (factory.empty())
        menu.addItem ("None found beside the program", false, false, [] {});

    // Empty when no user folder is set or when it is the factory folder, and then the menu has no
    // section for it.
    const auto userFolder = menuLibrary.getUserFolder();
    if (userFolder != juce::File())
    {
        menu.addSeparator();
        menu.addSectionHeader ("Your presets in " + userFolder.getFileName());

        const auto& user = menuLibrary.getUserPresets();
        for (size_t i = 0; i < user.size(); ++i)
            menu.addItem (firstUserItem + (int) i, user[i].name, true, user[i].file == current);

        if (user.empty())
            menu.addItem ("None saved here yet", false, false, [] {});
    }

    return menu;
}

// The user range is tested first, so a factory number that reached firstUserItem could be taken
// for a user preset. Numbers outside both lists do nothing.
void PresetStrip::choosePresetMenuItem (int item)
{
    const auto& factory = menuLibrary.getFactoryPresets();
    const auto& user = menuLibrary.getUserPresets();

    if (item >= firstUserItem && item - firstUserItem < (int) user.size())
        loadPreset (user[(size_t) (item - firstUserItem)].file);
    else if (item >= firstFactoryItem && item - firstFactoryItem < (int) factory.size())
        loadPreset (factory[(size_t) (item - firstFactoryItem)].file);
}

// Returns before anything is chosen; `choose` runs later, with 0 if the menu was dismissed. It is
// a plain function pointer, so the callers' lambdas cannot capture `this` and must use the strip
// they are handed.
void PresetStrip::showMenu (juce::PopupMenu menu, Part below, void (*choose) (PresetStrip&, int))
{
    juce::Component::SafePointer<PresetStrip> strip (this);

    // The strip may be gone (the panel closed) by the time an item is chosen.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&buttons[(size_t) below]),
                        [strip, choose] (int item)
                        {
                            if (strip != nullptr)
                                choose (*strip, item);
                        });
}

//==============================================================================
juce::PopupMenu PresetStrip::tuningMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (processor.getTuning().getName());
    menu.addItem (loadScaleItem, "Load scale (.scl)...");
    menu.addItem (loadKeyboardMapItem, "Load keyboard map (.kbm)...");
    menu.addItem (resetTuningItem, "Reset to 12-tone equal", ! processor.getTuning().isDefault());
    return menu;
}

void PresetStrip::chooseTuningMenuItem (int item)
{
    // Handled first because it needs no file.
    if (item == resetTuningItem)
    {
        resetTuning();
        return;
    }

    if (item != loadScaleItem && item != loadKeyboardMapItem)
        return;

    const auto scale = item == loadScaleItem;
    juce::FileChooser chooser (scale ? "Select a Scala scale..." : "Select a keyboard map...",
                               processor.getDocumentsFolder(), scale ? "*.scl" : "*.kbm", true);

    // Waits for the user's answer; cancelling leaves the tuning as it was.
    if (chooser.browseForFileToOpen())
        scale ? loadScale (chooser.getResult()) : loadKeyboardMap (chooser.getResult());
}

// Derives a candidate from the current tuning and leaves it to applyTuning() to install it or
// report why it could not be made.
bool PresetStrip::loadScale (const juce::File& file)
{
    return applyTuning (processor.getTuning().withScaleFile (file), file);
}

bool PresetStrip::loadKeyboardMap (const juce::File& file)
{
    return applyTuning (processor.getTuning().withMappingFile (file), file);
}

void PresetStrip::resetTuning()
{
    processor.setTuning (Tuning());
    clearProblem();
}

// Without a tuning in the result, the processor keeps its present one and the strip shows the
// problem. Otherwise clearProblem() also brings the new name onto the tuning button.
bool PresetStrip::applyTuning (const Tuning::Result& result, const juce::File& file)
{
    if (! result.tuning.has_value())
    {
        // The panel has no room for the whole path: the file's name does.
        showProblem (result.problem.replace (file.getFullPathName(), file.getFileName()));
        return false;
    }

    processor.setTuning (*result.tuning);
    clearProblem();
    return true;
}


// The tooltip repeats the name in full, as the button is just 96 pixels wide.
void PresetStrip::showTuningName()
{
    const auto name = processor.getTuning().getName();
    auto& button = buttons[tuningButton];
    button.setButtonText (name);
    button.setTooltip ("Tuning: " + name);
}

//==============================================================================
void PresetStrip::parametersChanged()
{
    // Later, not now: the tree may tell this strip before it tells the
    // parameters (an undo), and a host may restore a state on a thread of its
    // own. A burst of changes makes one look.
    triggerAsyncUpdate();
}

void PresetStrip::refresh()
{
    // A state the host restores may bring a tuning of its own.
    showTuningName();

    // Keeps a message readable while parameters change. The tuning name above is updated
    // regardless, and the preset name catches up when clearProblem() runs.
    if (showingProblem)
        return;

    const auto current = processor.getCurrentPreset();
    const auto edited = current.isEdited (processor.getParameters());
    auto& name = buttons[nameButton];

    name.setButtonText (current.getName() + (edited ? editedMark : ""));
    name.setDescription (edited ? "edited" : "");
    // Takes back the colour set by showProblem(), so the button returns to its normal text colour.
    name.removeColour (juce::TextButton::textColourOffId);
}

void PresetStrip::showProblem (const juce::String& problem)
{
    auto& name = buttons[nameButton];
    name.setButtonText (problem);
    name.setColour (juce::TextButton::textColourOffId, problemColour);
    showingProblem = true;
    // Starting a running timer restarts it, so a second problem gets its full five seconds.
    startTimer (problemShownMs);
}

void PresetStrip::clearProblem()
{
    stopTimer();
    // Must be reset before refresh(), which otherwise returns without restoring the name.
    showingProblem = false;
    refresh();
}

// A JUCE timer repeats until stopped; clearProblem() stops it, so each message ends with a single
// call.
void PresetStrip::timerCallback()
{
    clearProblem();
}
