#include "editor/EditorTestSupport.h"

namespace
{
class LfoSyncPanel : public EditorFixture
{
protected:
    static int lfoRateControl()
    {
        for (size_t i = 0; i < PanelLayout::controls.size(); ++i)
            if (juce::String (ParameterTable::idOf (PanelLayout::controls[i].parameter)) == "lfo_rate")
                return (int) i;

        ADD_FAILURE() << "no LFO rate knob";
        return 0;
    }

    juce::Slider& knob() const { return slider ("rate_lfo_slider"); }

    // The knob's context menu: each item's text, ticked or not.
    juce::StringArray menuItems() const
    {
        juce::StringArray items;
        const auto menu = editor->controllerMenu (lfoRateControl());
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                items.add (it.getItem().text + (it.getItem().isTicked ? " [x]" : ""));
        return items;
    }

    // Messages a host's change from another thread leaves for the panel.
    static void deliver() { juce::MessageManager::getInstance()->runDispatchLoopUntil (clickDeliveryMs); }

    void undo() { click (editor->getButton (VornEditor::undoButton)); }
};
} // namespace

// Synced, the rate knob steps through the note values and its bubble names
// them; unsynced again, it turns in hertz, where it was.
TEST_F (LfoSyncPanel, TheRateKnobStepsThroughNoteValuesWhileSynced)
{
    setPlain ("lfo_rate", 7.0f);
    EXPECT_EQ (knob().getTextFromValue (knob().getValue()), "7.00 Hz");

    setPlain ("lfo_sync", 1.0f);
    deliver();
    EXPECT_EQ (knob().getMinimum(), 0.0);
    EXPECT_EQ (knob().getMaximum(), 17.0);
    EXPECT_EQ (knob().getInterval(), 1.0);
    EXPECT_EQ (knob().getTextFromValue (knob().getValue()), "1/4");
    EXPECT_EQ (knob().getTitle(), "LFO Sync Rate");

    // Turning the knob moves the note value, and the rate in hertz stays.
    knob().setValue (12.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plain ("lfo_sync_rate"), 12.0f);
    EXPECT_EQ (knob().getTextFromValue (knob().getValue()), "1/8T");
    EXPECT_FLOAT_EQ (plain ("lfo_rate"), 7.0f);

    // A MIDI controller learnt now binds the note value.
    editor->chooseControllerMenuItem (lfoRateControl(), VornEditor::learnItem);
    EXPECT_TRUE (processor.getControllerBindings().isLearning (parameter ("lfo_sync_rate").getParameterIndex()));
    editor->chooseControllerMenuItem (lfoRateControl(), VornEditor::cancelLearningItem);

    setPlain ("lfo_sync", 0.0f);
    deliver();
    EXPECT_EQ (knob().getTextFromValue (knob().getValue()), "7.00 Hz");
    EXPECT_EQ (knob().getTitle(), "Freq. LFO");
}

// Sync and retrigger are reached from the rate knob's context menu, each
// choice a step the panel undoes.
TEST_F (LfoSyncPanel, TheKnobsMenuSwitchesSyncAndRetrigger)
{
    EXPECT_EQ (menuItems()[0], "Sync to tempo");
    EXPECT_EQ (menuItems()[1], "Retrigger on each new note");

    editor->chooseControllerMenuItem (lfoRateControl(), VornEditor::lfoSyncItem);
    editor->chooseControllerMenuItem (lfoRateControl(), VornEditor::lfoRetriggerItem);
    EXPECT_FLOAT_EQ (plain ("lfo_sync"), 1.0f);
    EXPECT_FLOAT_EQ (plain ("lfo_retrigger"), 1.0f);
    EXPECT_EQ (menuItems()[0], "Sync to tempo [x]");
    EXPECT_EQ (menuItems()[1], "Retrigger on each new note [x]");
    deliver();
    EXPECT_EQ (knob().getTextFromValue (knob().getValue()), "1/4");

    undo();
    EXPECT_FLOAT_EQ (plain ("lfo_retrigger"), 0.0f);
    undo();
    EXPECT_FLOAT_EQ (plain ("lfo_sync"), 0.0f);
    deliver();
    EXPECT_EQ (knob().getTextFromValue (knob().getValue()), "3.00 Hz");

    // Other controls' menus are about MIDI controllers alone.
    const auto other = editor->controllerMenu (lfoRateControl() + 1);
    for (juce::PopupMenu::MenuItemIterator it (other); it.next();)
        EXPECT_LT (it.getItem().itemID, (int) VornEditor::lfoSyncItem) << it.getItem().text;
}

// A panel opened on a synced sound shows the note value from the start.
TEST_F (LfoSyncPanel, APanelOpenedWhileSyncedShowsTheNoteValue)
{
    setPlain ("lfo_sync", 1.0f);
    setPlain ("lfo_sync_rate", 3.0f);
    editor.reset (dynamic_cast<VornEditor*> (processor.createEditor()));
    EXPECT_EQ (knob().getTextFromValue (knob().getValue()), "1/2.");
}
