#include "editor/EditorTestSupport.h"
#include "support/ScratchFolder.h"

#include <thread>

namespace
{
constexpr float valueTolerance = 1.0e-3f;

// A factory folder with three presets of known kinds and sounds, and a user
// folder with one, each test with folders of its own.
class PresetStripTest : public EditorFixture
{
protected:
    PresetStripTest()
        : root (scratch.folder),
          factory (root.getChildFile ("factory")),
          user (root.getChildFile ("user"))
    {
        factory.createDirectory();
        user.createDirectory();

        writePreset (factory, "Low Bass", 200.0f);
        writePreset (factory, "Bright Lead", 8000.0f);
        writePreset (factory, "Odd One", 1000.0f);
        factory.getChildFile (PresetLibrary::kindsFileName).replaceWithText ("Low Bass = bass\nBright Lead = lead\n");
        writePreset (user, "My Pad", 600.0f);

        strip().setFactoryFolder (factory);
        processor.setDocumentsFolder (user);
    }

    // Asks the editor afresh on every call, so it stays valid after a test replaces the editor.
    PresetStrip& strip() { return editor->getPresetStrip(); }

    // The name button also carries error messages, so this returns either a preset name or the
    // reason a load failed.
    juce::String shownName() { return strip().getButton (PresetStrip::nameButton).getButtonText(); }

    // A preset that differs from the defaults in its cutoff, saved by a
    // processor of its own with its own MIDI controller bindings.
    static juce::File writePreset (const juce::File& folder, const juce::String& name, float cutoff)
    {
        // A separate processor leaves the one under test untouched while the files are made.
        VornAudioProcessor maker;
        auto* p = maker.getParameterTree().getParameter ("filter_cutoff_rate");
        // The host call takes a value from 0 to 1, so the plain cutoff is converted through the
        // parameter's own range first.
        p->setValueNotifyingHost (p->convertTo0to1 (cutoff));
        maker.resetControllers();
        // Done after the reset, so that the reset cannot undo it: the file is saved with no
        // controller on the cutoff.
        maker.forgetController (p->getParameterIndex());

        juce::MemoryBlock block;
        maker.getStateInformation (block);
        const auto file = folder.getChildFile (name + ".xml");
        file.replaceWithData (block.getData(), block.getSize());
        return file;
    }

    // The parameter tree follows on its own timer, and with it the mark.
    static void letTheTreeCatchUp()
    {
        // Timers fire on the message thread, which the test itself occupies, so sleeping here
        // would not help; the loop has to run.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (treeCatchUpMs);
    }

    // Has to outlast the interval of the tree's timer, or the mark is read before it is updated.
    static constexpr int treeCatchUpMs = 700;

    // Every item of a menu and its submenus: its text, submenu names joined with " / ".
    struct Item
    {
        juce::String path;
        int id;
        bool ticked;
    };

    // Recurses by hand to build the paths: a submenu "Bass" passes "Bass / " down as the prefix,
    // and its item becomes "Bass / Low Bass". A submenu gives no entry of its own, and items with
    // id 0, such as separators, are left out because they cannot be chosen.
    static std::vector<Item> itemsOf (const juce::PopupMenu& menu, const juce::String& prefix = {})
    {
        std::vector<Item> items;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            const auto path = prefix + item.text;

            if (item.subMenu != nullptr)
                for (const auto& inner : itemsOf (*item.subMenu, path + " / "))
                    items.push_back (inner);
            else if (item.itemID != 0)
                items.push_back ({ path, item.itemID, item.isTicked });
        }

        return items;
    }

    // Returns the first match. A missing path fails the test but lets it go on with 0, the id that
    // stands for a dismissed menu.
    static int idOf (const std::vector<Item>& items, const juce::String& path)
    {
        for (const auto& item : items)
            if (item.path == path)
                return item.id;

        ADD_FAILURE() << "no menu item " << path;
        return 0;
    }

    static juce::StringArray tickedIn (const std::vector<Item>& items)
    {
        juce::StringArray ticked;
        for (const auto& item : items)
            if (item.ticked)
                ticked.add (item.path);
        return ticked;
    }

    ScratchFolder scratch { "tavrix-strip-test" };
    juce::File root, factory, user;
};
} // namespace

TEST_F (PresetStripTest, TheMenuOffersFactoryPresetsByKindAndTheUsersOwn)
{
    const auto items = itemsOf (strip().presetMenu());

    juce::StringArray paths;
    for (const auto& item : items)
        paths.add (item.path);

    EXPECT_EQ (paths, (juce::StringArray { "Bass / Low Bass", "Lead / Bright Lead", "Other / Odd One", "My Pad" }));
    // No preset has been loaded yet, so there is nothing to tick.
    EXPECT_TRUE (tickedIn (items).isEmpty());

    strip().choosePresetMenuItem (idOf (items, "Lead / Bright Lead"));
    EXPECT_NEAR (plain ("filter_cutoff_rate"), 8000.0f, 0.1f);
    EXPECT_EQ (shownName(), "Bright Lead");
    EXPECT_EQ (tickedIn (itemsOf (strip().presetMenu())), juce::StringArray { "Lead / Bright Lead" });

    strip().choosePresetMenuItem (idOf (items, "My Pad"));
    EXPECT_NEAR (plain ("filter_cutoff_rate"), 600.0f, 0.1f);
    EXPECT_EQ (shownName(), "My Pad");

    // A folder changed between opening the menu and choosing: the menu's own
    // list is used, and a preset since deleted is reported, not loaded.
    const auto menuItems = itemsOf (strip().presetMenu());
    // The ids in menuItems were handed out while this file still existed. The old id must still
    // mean Low Bass, not whatever a new scan would put in its place, so the cutoff stays at My
    // Pad's 600.
    factory.getChildFile ("Low Bass.xml").deleteFile();
    strip().choosePresetMenuItem (idOf (menuItems, "Bass / Low Bass"));
    EXPECT_NEAR (plain ("filter_cutoff_rate"), 600.0f, 0.1f);
    // The message names the missing preset, but must not look as if it had been loaded.
    EXPECT_TRUE (shownName().contains ("Low Bass")) << shownName();
    EXPECT_NE (shownName(), "Low Bass");

    strip().choosePresetMenuItem (0); // dismissed
    EXPECT_NEAR (plain ("filter_cutoff_rate"), 600.0f, 0.1f);
}

TEST_F (PresetStripTest, PreviousAndNextStepThroughTheMenuOrder)
{
    EXPECT_EQ (shownName(), "Default");

    const auto expectNext = [this] (int direction, const char* name)
    {
        // triggerClick only posts the click; without the loop on the next line the name would be
        // read before the button acts.
        strip().getButton (direction > 0 ? PresetStrip::nextButton : PresetStrip::previousButton).triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (clickDeliveryMs);
        EXPECT_EQ (shownName(), name);
    };

    // With no preset loaded, forward starts at the first item. The fourth step wraps from Odd One
    // to Low Bass without passing through My Pad, since stepping stays within the factory list,
    // and the step back wraps the other way.
    expectNext (1, "Low Bass");
    EXPECT_NEAR (plain ("filter_cutoff_rate"), 200.0f, 0.1f);
    expectNext (1, "Bright Lead");
    expectNext (1, "Odd One");
    expectNext (1, "Low Bass");
    expectNext (-1, "Odd One");
    EXPECT_NEAR (plain ("filter_cutoff_rate"), 1000.0f, 0.1f);
}

TEST_F (PresetStripTest, TheNameIsMarkedOnceTheSoundMovesAwayFromThePreset)
{
    ASSERT_TRUE (strip().loadPreset (factory.getChildFile ("Low Bass.xml")));
    // Lets the load's own parameter changes settle, to show that they do not count as edits.
    letTheTreeCatchUp();
    EXPECT_EQ (shownName(), "Low Bass");

    // A knob turned on the panel, as a hand turns it.
    drag (slider ("resonance_filter_slider"), 0.0f, -40.0f);
    letTheTreeCatchUp();
    EXPECT_EQ (shownName(), juce::String ("Low Bass") + PresetStrip::editedMark);

    // Undone, the sound is the preset's again.
    click (editor->getButton (VornEditor::undoButton));
    letTheTreeCatchUp();
    EXPECT_EQ (shownName(), "Low Bass");

    // A change from a host, off the message thread.
    std::thread host ([this] { setPlain ("osc2_detune", 2.0f); });
    // Joining at once means the change is complete before the loop runs. It also blocks the
    // message thread, so setPlain must not wait for that thread.
    host.join();
    letTheTreeCatchUp();
    EXPECT_EQ (shownName(), juce::String ("Low Bass") + PresetStrip::editedMark);

    // The processor keeps the name and the reference, so a reopened panel
    // shows the same; loading again clears the mark.
    editor.reset (dynamic_cast<VornEditor*> (processor.createEditor()));
    strip().setFactoryFolder (factory);
    EXPECT_EQ (shownName(), juce::String ("Low Bass") + PresetStrip::editedMark);

    ASSERT_TRUE (strip().loadPreset (factory.getChildFile ("Low Bass.xml")));
    // Checked both straight after loading and after the timer: the mark goes at once, and a late
    // update of the tree does not bring it back.
    EXPECT_EQ (shownName(), "Low Bass");
    letTheTreeCatchUp();
    EXPECT_EQ (shownName(), "Low Bass");
}

// A step away from an edited sound is one step to undo: Undo brings the
// edit back with the old name and its mark, Redo the preset again.
TEST_F (PresetStripTest, AStepAwayFromAnEditedSoundIsOneStepToUndo)
{
    ASSERT_TRUE (strip().loadPreset (factory.getChildFile ("Low Bass.xml")));
    drag (slider ("resonance_filter_slider"), 0.0f, -40.0f);
    const auto edited = plain ("filter_resonance");
    letTheTreeCatchUp();
    EXPECT_EQ (shownName(), juce::String ("Low Bass") + PresetStrip::editedMark);

    const auto expectSound = [this] (float cutoff, float resonance, const juce::String& name)
    {
        letTheTreeCatchUp();
        EXPECT_NEAR (plain ("filter_cutoff_rate"), cutoff, 0.1f);
        EXPECT_NEAR (plain ("filter_resonance"), resonance, valueTolerance);
        EXPECT_EQ (shownName(), name);
    };

    click (strip().getButton (PresetStrip::nextButton));
    expectSound (8000.0f, 0.2f, "Bright Lead");

    click (editor->getButton (VornEditor::undoButton));
    expectSound (200.0f, edited, juce::String ("Low Bass") + PresetStrip::editedMark);

    click (editor->getButton (VornEditor::redoButton));
    expectSound (8000.0f, 0.2f, "Bright Lead");

    click (editor->getButton (VornEditor::undoButton));
    click (editor->getButton (VornEditor::undoButton));
    expectSound (200.0f, 0.2f, "Low Bass");

    // Stepping goes on from the preset the undo came back to.
    click (strip().getButton (PresetStrip::nextButton));
    expectSound (8000.0f, 0.2f, "Bright Lead");
}

// The name comes back with a restart's or a session's state, marked when the
// sound was edited, and the strip steps on from the preset's file; a host's
// preset names itself, and steps on from the factory preset of its name.
TEST_F (PresetStripTest, TheNameComesBackWithTheStateAndSteppingGoesOnFromIt)
{
    ASSERT_TRUE (strip().loadPreset (factory.getChildFile ("Low Bass.xml")));
    setPlain ("osc2_detune", 2.0f);
    juce::MemoryBlock session;
    processor.getStateInformation (session);

    {
        VornAudioProcessor restarted;
        restarted.setDocumentsFolder (user);
        restarted.setStateInformation (session.getData(), (int) session.getSize());
        std::unique_ptr<VornEditor> panel (dynamic_cast<VornEditor*> (restarted.createEditor()));
        auto& restartedStrip = panel->getPresetStrip();
        restartedStrip.setFactoryFolder (factory);
        EXPECT_EQ (restartedStrip.getButton (PresetStrip::nameButton).getButtonText(),
                   juce::String ("Low Bass") + PresetStrip::editedMark);

        restartedStrip.step (1);
        EXPECT_EQ (restartedStrip.getButton (PresetStrip::nameButton).getButtonText(), "Bright Lead");
    }

    // A host's preset load while the panel is open, from a thread of the host's.
    VornAudioProcessor maker;
    auto* cutoff = maker.getParameterTree().getParameter ("filter_cutoff_rate");
    cutoff->setValueNotifyingHost (cutoff->convertTo0to1 (8000.0f));
    juce::MemoryBlock hostPreset;
    maker.getPresetInformation (hostPreset, "Bright Lead");

    std::thread host ([&] { processor.setStateInformation (hostPreset.getData(), (int) hostPreset.getSize()); });
    host.join();
    letTheTreeCatchUp();
    EXPECT_EQ (shownName(), "Bright Lead");
    EXPECT_EQ (tickedIn (itemsOf (strip().presetMenu())), juce::StringArray { "Lead / Bright Lead" });

    strip().step (1);
    EXPECT_EQ (shownName(), "Odd One");
}

TEST_F (PresetStripTest, LoadingThroughTheStripKeepsTheMidiControllerBindings)
{
    // The preset files were saved with the cutoff's controller forgotten; here
    // the resonance's is.
    const auto cutoff = parameter ("filter_cutoff_rate").getParameterIndex();
    const auto resonance = parameter ("filter_resonance").getParameterIndex();
    processor.forgetController (resonance);
    const auto cutoffController = processor.getControllerBindings().controllerFor (cutoff);
    // Guards the comparisons below: if the cutoff had no controller to begin with, they would pass
    // even when a load wiped the bindings.
    ASSERT_NE (cutoffController, ControllerBindings::none);

    for (const auto* name : { "Low Bass", "My Pad" })
    {
        SCOPED_TRACE (name);
        const auto folder = juce::String (name) == "My Pad" ? user : factory;
        ASSERT_TRUE (strip().loadPreset (folder.getChildFile (juce::String (name) + ".xml")));
        EXPECT_EQ (processor.getControllerBindings().controllerFor (cutoff), cutoffController);
        // Stays unbound, so the load has not brought in the bindings stored in the file.
        EXPECT_EQ (processor.getControllerBindings().controllerFor (resonance), ControllerBindings::none);
    }

    // My Pad is alone in its folder, so the step wraps round to it and loads it again, this time
    // by way of stepping.
    strip().step (1);
    EXPECT_EQ (processor.getControllerBindings().controllerFor (cutoff), cutoffController);
}

TEST_F (PresetStripTest, ABadFileChangesNothingAndIsReportedInPlaceOfTheName)
{
    ASSERT_TRUE (strip().loadPreset (factory.getChildFile ("Odd One.xml")));
    // Moves the sound away from the preset, so that a failed load which reset the state or
    // reloaded Odd One would show up in the comparison.
    setPlain ("osc1_gain", 0.7f);
    // copyState first writes pending parameter values into the tree, so the new gain is included
    // without waiting for the timer.
    const auto before = processor.getParameterTree().copyState().toXmlString();

    const auto garbage = user.getChildFile ("garbage.xml");
    garbage.replaceWithText ("not a preset at all");

    struct Case
    {
        juce::File file;
        const char* saying;
    };

    // A file that exists but cannot be read as a preset, and one that does not exist, get
    // different messages. Both name the file without its extension.
    const Case cases[] = {
        { garbage, "\"garbage\" is not a Tavrix preset" },
        { user.getChildFile ("missing.xml"), "\"missing\" is not there any more" },
    };

    for (const auto& c : cases)
    {
        EXPECT_FALSE (strip().loadPreset (c.file));
        EXPECT_EQ (processor.getParameterTree().copyState().toXmlString(), before);
        EXPECT_EQ (shownName(), c.saying);
        // The message replaces only the text on the button; the processor still refers to the last
        // preset that loaded.
        EXPECT_EQ (processor.getCurrentPreset().getFile(), factory.getChildFile ("Odd One.xml"));
    }

    // The same path serves the Load button.
    editor->loadPresetFrom (garbage);
    EXPECT_EQ (shownName(), "\"garbage\" is not a Tavrix preset");

    // The next good load puts the name back.
    ASSERT_TRUE (strip().loadPreset (factory.getChildFile ("Low Bass.xml")));
    EXPECT_EQ (shownName(), "Low Bass");
}

TEST_F (PresetStripTest, SavingNamesThePresetAndListsItAmongTheUsersOwn)
{
    setPlain ("filter_cutoff_rate", 444.0f);
    // The name is given without an extension, and the preset is still listed and shown as Fresh.
    ASSERT_TRUE (editor->savePresetTo (user.getChildFile ("Fresh")));
    EXPECT_EQ (shownName(), "Fresh");

    // This menu is built after the save, and the new file appears in it without a separate call to
    // rescan.
    const auto items = itemsOf (strip().presetMenu());
    EXPECT_EQ (tickedIn (items), juce::StringArray { "Fresh" });

    strip().step (1); // the user's presets by name: Fresh, My Pad
    EXPECT_EQ (shownName(), "My Pad");
    strip().step (1);
    EXPECT_EQ (shownName(), "Fresh");
    // My Pad had set the cutoff to 600 in between, so 444 must have come back from the saved file.
    EXPECT_NEAR (plain ("filter_cutoff_rate"), 444.0f, 0.1f);
}

TEST_F (PresetStripTest, SitsOnTheBottomStripClearOfTheButtonsAndTheLettering)
{
    const auto area = strip().getBounds();
    EXPECT_TRUE (editor->getLocalBounds().withTop (401).contains (area)) << area.toString();
    // Bounds are relative to the parent, so comparing the strip with the editor's buttons is
    // meaningful only because they share the editor's coordinates.
    EXPECT_EQ (strip().getParentComponent(), editor.get());

    for (auto which : { VornEditor::saveButton, VornEditor::loadButton, VornEditor::redoButton,
                        VornEditor::undoButton, VornEditor::panicButton })
        EXPECT_FALSE (area.intersects (editor->getButton (which).getBounds())) << which;

    // The product name and the credit line's words.
    const auto productName = juce::Rectangle<int> (8, 405, 184, 26);
    const auto creditWords = juce::Rectangle<int> (10, 432, 200, 11);
    EXPECT_FALSE (area.intersects (productName));
    EXPECT_FALSE (area.intersects (creditWords));

    for (int i = 0; i < PresetStrip::numParts; ++i)
    {
        auto& button = strip().getButton ((PresetStrip::Part) i);
        EXPECT_TRUE (button.isVisible());
        EXPECT_GE (button.getWidth(), 20);
        // The parts are children of the strip, so they are measured against its local bounds and
        // not against area.
        EXPECT_TRUE (strip().getLocalBounds().contains (button.getBounds()));
        EXPECT_FALSE (button.getWantsKeyboardFocus()) << "the panel keeps the keys for playing";
    }
}

TEST_F (PresetStripTest, TheTuningButtonNamesTheTuningAndItsMenuLoadsAndResets)
{
    const auto tuningText = [this] { return strip().getButton (PresetStrip::tuningButton).getButtonText(); };
    EXPECT_EQ (tuningText(), "12-tone equal");

    // Beside the preset folders, not in them: tuning files are no presets.
    const auto tunings = root.getChildFile ("tunings");
    tunings.createDirectory();
    const auto scale = tunings.getChildFile ("tritave13.scl");
    // A Scala scale: a description, the number of steps, then one pitch per line, in cents when it
    // has a decimal point and otherwise as a ratio. The 3/1 at the end is about 1901.955 cents,
    // and a thirteenth of that is the first step, 146.304.
    scale.replaceWithText ("Thirteen steps of the tritave\n13\n"
                           "146.304\n292.608\n438.913\n585.217\n731.521\n877.825\n1024.130\n"
                           "1170.434\n1316.738\n1463.042\n1609.347\n1755.651\n3/1\n");
    const auto map = tunings.getChildFile ("a432.kbm");
    // A Scala keyboard map with an empty mapping, covering keys 0 to 127, with the scale starting
    // on key 60 and key 69 tuned to 432 Hz.
    map.replaceWithText ("0\n0\n127\n60\n69\n432.0\n0\n");
    const auto broken = tunings.getChildFile ("broken.scl");
    broken.replaceWithText ("! comment\nbroken\n2\n100.0\nfifth\n");

    EXPECT_EQ (idOf (itemsOf (strip().tuningMenu()), "Load scale (.scl)..."), (int) PresetStrip::loadScaleItem);
    EXPECT_EQ (idOf (itemsOf (strip().tuningMenu()), "Load keyboard map (.kbm)..."), (int) PresetStrip::loadKeyboardMapItem);
    EXPECT_EQ (idOf (itemsOf (strip().tuningMenu()), "Reset to 12-tone equal"), (int) PresetStrip::resetTuningItem);

    ASSERT_TRUE (strip().loadScale (scale));
    EXPECT_EQ (tuningText(), "tritave13");
    ASSERT_TRUE (strip().loadKeyboardMap (map));
    EXPECT_EQ (tuningText(), "tritave13 / a432");
    const auto loaded = processor.getSynthesiser().getKeyTuning().noteOf (69);
    // The map fixes the reference key whatever the scale is, so key 69 sounds 12 * log2 (432 /
    // 440), about 0.318 of a semitone, below its usual pitch: roughly 68.682.
    EXPECT_NEAR (loaded, 69.0 + 12.0 * std::log2 (432.0 / 440.0), 1.0e-9);

    // A bad scale: said where and why in place of the preset's name; the tuning stays.
    EXPECT_FALSE (strip().loadScale (broken));
    EXPECT_EQ (shownName(), "broken.scl: line 5: cannot read \"fifth\" as a ratio (such as 3/2) or as cents (such as 701.955)");
    EXPECT_EQ (tuningText(), "tritave13 / a432");
    // Compared exactly, since a rejected scale must leave the tuning as it was and not recompute
    // it.
    EXPECT_EQ (processor.getSynthesiser().getKeyTuning().noteOf (69), loaded);

    EXPECT_FALSE (strip().loadKeyboardMap (tunings.getChildFile ("gone.kbm")));
    EXPECT_EQ (shownName(), "gone.kbm: no such file");

    // Reset, through the menu's own item.
    strip().chooseTuningMenuItem (PresetStrip::resetTuningItem);
    // One item clears the scale and the keyboard map together, in the stored tuning and in the
    // synthesiser.
    EXPECT_EQ (tuningText(), "12-tone equal");
    EXPECT_TRUE (processor.getTuning().isDefault());
    EXPECT_TRUE (processor.getSynthesiser().getKeyTuning().isTwelveToneEqual());

    // A state restored by the host brings its tuning to the button.
    VornAudioProcessor other;
    // The result is dereferenced without a check, which relies on this scale file having loaded
    // earlier in the test.
    other.setTuning (*Tuning().withScaleFile (scale).tuning);
    juce::MemoryBlock state;
    other.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    letTheTreeCatchUp();
    EXPECT_EQ (tuningText(), "tritave13");
}
