/*
 * Drives the settings menu without opening it: the helpers build the menu, walk its items and
 * return texts or item IDs, the IDs go to choose(), and the result is read back from the
 * parameters, the MPE zones or the tempo. Each helper builds the menu again when called, so it
 * shows the state at that moment. Undo goes through the panel's own button. The tests rely on the
 * order of their steps, as the number of undos has to match the choices made before them.
 */
#include "editor/EditorTestSupport.h"

namespace
{
// Records what a host would see of one parameter.
class HostView : private juce::AudioProcessorParameter::Listener
{
public:
    // Listens from construction to destruction, so the parameter must outlive it. The tests hold
    // it in a block of its own to limit what it records to a single choice.
    explicit HostView (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostView() override { parameter.removeListener (this); }

    // In order of arrival. A value change is noted without its number. There is no lock, so the
    // changes have to come from the test's own thread.
    juce::StringArray events;

private:
    void parameterValueChanged (int, float) override { events.add ("value"); }
    void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }

    juce::AudioProcessorParameter& parameter;
};

class SettingsMenuTest : public EditorFixture
{
protected:
    // Fetched from the panel on each call, not kept.
    SettingsMenu& settings() { return editor->getPresetStrip().getSettingsMenu(); }

    // The ticked item of each submenu, by the submenu's name.
    juce::StringArray ticked()
    {
        juce::StringArray found;
        // Held in a local because the iterators refer to the menu while they walk it; a temporary
        // would be gone after the loop's first statement.
        const auto menu = settings().menu();
        // Goes one submenu deep only, so the note bend range ticked inside the MPE submenu is not
        // in the result. The texts come in menu order, which is why tests can ask for ticked()[0]
        // or ticked()[7].
        for (juce::PopupMenu::MenuItemIterator outer (menu); outer.next();)
            if (auto* sub = outer.getItem().subMenu.get())
                for (juce::PopupMenu::MenuItemIterator inner (*sub); inner.next();)
                    if (inner.getItem().isTicked)
                        found.add (outer.getItem().text + ": " + inner.getItem().text);
        return found;
    }

    // Both texts must match exactly and the first match wins. A miss fails the test and gives 0,
    // the ID of a dismissed menu, so the choose() that follows has nothing to pick.
    int itemNamed (const juce::String& submenu, const juce::String& text)
    {
        const auto menu = settings().menu();
        for (juce::PopupMenu::MenuItemIterator outer (menu); outer.next();)
            if (outer.getItem().text == submenu && outer.getItem().subMenu != nullptr)
                for (juce::PopupMenu::MenuItemIterator inner (*outer.getItem().subMenu); inner.next();)
                    if (inner.getItem().text == text)
                        return inner.getItem().itemID;

        ADD_FAILURE() << "no item " << text << " in " << submenu;
        return 0;
    }

    // The MPE submenu's own submenu of the notes' bend ranges: its items, the ticked one marked with a star.
    juce::StringArray noteBendRanges()
    {
        juce::StringArray found;
        const auto menu = settings().menu();
        // Three levels: the menu, MPE, then "Note bend range". If one of the names is missing the
        // list stays empty and the comparison in the test fails.
        for (juce::PopupMenu::MenuItemIterator outer (menu); outer.next();)
            if (outer.getItem().text == "MPE" && outer.getItem().subMenu != nullptr)
                for (juce::PopupMenu::MenuItemIterator inner (*outer.getItem().subMenu); inner.next();)
                    if (inner.getItem().text == "Note bend range" && inner.getItem().subMenu != nullptr)
                        for (juce::PopupMenu::MenuItemIterator item (*inner.getItem().subMenu); item.next();)
                            found.add (item.getItem().text + (item.getItem().isTicked ? "*" : ""));
        return found;
    }

    MpeZones zones (int lowerMembers, int upperMembers, float memberBendRange = MpeZones::defaultMemberBendRange)
    {
        MpeZones z;
        z.setMembers (MpeZones::Zone::lower, lowerMembers);
        z.setMembers (MpeZones::Zone::upper, upperMembers);
        // Both zones get the range, even one without members. Two zones of seven members with a
        // range of 24 thus match the processor's only if the menu changed both.
        z.setMemberBendRange (MpeZones::Zone::lower, memberBendRange);
        z.setMemberBendRange (MpeZones::Zone::upper, memberBendRange);
        return z;
    }

    juce::StringArray offeredBendRanges()
    {
        juce::StringArray offered;
        const auto menu = settings().menu();
        // Takes the items ticked or not, in the order shown, so comparing the list also checks the
        // sorting.
        for (juce::PopupMenu::MenuItemIterator outer (menu); outer.next();)
            if (outer.getItem().text == "Pitch bend range" && outer.getItem().subMenu != nullptr)
                for (juce::PopupMenu::MenuItemIterator inner (*outer.getItem().subMenu); inner.next();)
                    offered.add (inner.getItem().text);
        return offered;
    }

    void undo()
    {
        click (editor->getButton (VornEditor::undoButton));
    }
};
} // namespace

TEST_F (SettingsMenuTest, ShowsTheCurrentBendRangeAndChannel)
{
    // The whole list is compared, so this also fixes the order of the submenus that other tests
    // index: bend range 0, channel 1, tempo 7.
    EXPECT_EQ (ticked(), (juce::StringArray { "Pitch bend range: 12 semitones", "MIDI channel: All channels", "MPE: Off",
                                              "Oscillator quality: Classic", "Aftertouch to modulation: 0%",
                                              "Velocity to cutoff (100% = 2 octaves): 0%",
                                              "MPE timbre to cutoff (100% = 2 octaves each way): 0%",
                                              "Tempo without a host: 120 BPM" }));

    EXPECT_EQ (offeredBendRanges(), (juce::StringArray { "1 semitone", "2 semitones", "3 semitones", "5 semitones", "7 semitones",
                                             "12 semitones", "24 semitones" }));

    // Set elsewhere, a range the menu does not offer takes its place, ticked.
    setPlain ("pitch_bend_range", 2.5f);
    setPlain ("midi_channel", 10.0f);
    EXPECT_EQ (ticked()[0], "Pitch bend range: 2.5 semitones");
    EXPECT_EQ (ticked()[1], "MIDI channel: Channel 10");
    // Put in by value, not at the end: 2.5 goes between 2 and 3, and the seven offered ranges
    // become eight.
    EXPECT_EQ (offeredBendRanges(), (juce::StringArray { "1 semitone", "2 semitones", "2.5 semitones", "3 semitones",
                                                         "5 semitones", "7 semitones", "12 semitones", "24 semitones" }));

    // Below the smallest offered range, so it has to come first. Only exactly 1 reads "semitone";
    // 0.5 takes the plural.
    setPlain ("pitch_bend_range", 0.5f);
    EXPECT_EQ (offeredBendRanges()[0], "0.5 semitones");
    EXPECT_EQ (ticked()[0], "Pitch bend range: 0.5 semitones");
}

TEST_F (SettingsMenuTest, AChoiceIsOneGestureTheHostSeesAndUndoTakesBack)
{
    auto& bend = parameter ("pitch_bend_range");
    auto& channel = parameter ("midi_channel");

    {
        HostView host (bend);
        settings().choose (itemNamed ("Pitch bend range", "2 semitones"));
        // Exactly one of each, in this order: a second value or a missing end would make the lists
        // differ.
        EXPECT_EQ (host.events, (juce::StringArray { "begin", "value", "end" }));
    }
    EXPECT_FLOAT_EQ (plain ("pitch_bend_range"), 2.0f);

    settings().choose (itemNamed ("MIDI channel", "Channel 16"));
    EXPECT_FLOAT_EQ (plain ("midi_channel"), 16.0f);
    EXPECT_EQ (ticked()[0], "Pitch bend range: 2 semitones");
    EXPECT_EQ (ticked()[1], "MIDI channel: Channel 16");

    // Choosing what is already set makes no gesture at all.
    {
        HostView host (channel);
        settings().choose (itemNamed ("MIDI channel", "Channel 16"));
        EXPECT_TRUE (host.events.isEmpty()) << host.events.joinIntoString (" ").toStdString();
    }

    // Each choice is a step of its own.
    undo();
    // Latest first: the channel goes from 16 back to 0, "All channels", while the bend range stays
    // at 2. Had the repeated choice of channel 16 left an empty step, this undo would have used it
    // up and the channel would still be 16.
    EXPECT_FLOAT_EQ (plain ("midi_channel"), 0.0f);
    EXPECT_FLOAT_EQ (plain ("pitch_bend_range"), 2.0f);
    undo();
    EXPECT_FLOAT_EQ (plain ("pitch_bend_range"), 12.0f);

    // Nothing for a dismissed menu or an item it does not have.
    for (const int item : { 0, (int) SettingsMenu::currentBendRangeItem, 12345 })
    {
        settings().choose (item);
        EXPECT_FLOAT_EQ (plain ("pitch_bend_range"), 12.0f) << item;
        EXPECT_FLOAT_EQ (plain ("midi_channel"), 0.0f) << item;
    }
}

// The oscillators' quality and the touch amounts, chosen and undone like the others.
TEST_F (SettingsMenuTest, QualityAndTouchAmountsAreChosenFromTheMenu)
{
    // The percentages are held as fractions, so "75%" is expected as 0.75; of the two qualities,
    // Classic is 0 and Clean is 1.
    const struct
    {
        const char* submenu;
        const char* item;
        const char* id;
        float expected;
    } cases[] {
        { "Oscillator quality", "Clean", "osc_quality", 1.0f },
        { "Aftertouch to modulation", "50%", "aftertouch_amount", 0.5f },
        { "Velocity to cutoff (100% = 2 octaves)", "100%", "velocity_to_cutoff", 1.0f },
        { "MPE timbre to cutoff (100% = 2 octaves each way)", "75%", "mpe_timbre_to_cutoff", 0.75f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        settings().choose (itemNamed (c.submenu, c.item));
        EXPECT_FLOAT_EQ (plain (c.id), c.expected);
        EXPECT_TRUE (ticked().contains (juce::String (c.submenu) + ": " + c.item));
    }

    // An amount set elsewhere shows among the offered ones, ticked.
    setPlain ("aftertouch_amount", 0.33f);
    EXPECT_TRUE (ticked().contains ("Aftertouch to modulation: 33%"));

    // One undo for each choice, back to the quality, which was chosen first. The 0.33 set outside
    // the menu must not count as a step, or the last undo would stop short of the quality.
    for (size_t step = 0; step < std::size (cases); ++step)
        undo();
    EXPECT_FLOAT_EQ (plain ("osc_quality"), 0.0f);
    EXPECT_FLOAT_EQ (plain ("velocity_to_cutoff"), 0.0f);
    EXPECT_FLOAT_EQ (plain ("mpe_timbre_to_cutoff"), 0.0f);
}

// MPE is switched in the menu, which shows zones a controller set up too;
// each choice is a step to undo.
TEST_F (SettingsMenuTest, MpeIsSwitchedAndShown)
{
    // In MPE each zone has a master channel besides its members: channel 1 for the lower zone, 16
    // for the upper. Fifteen members therefore fill 2-16 or 1-15 and leave no room for the other
    // zone.
    const juce::String lower = "Lower zone, notes on channels 2-16", upper = "Upper zone, notes on channels 1-15";
    EXPECT_TRUE (ticked().contains ("MPE: Off"));
    EXPECT_EQ (noteBendRanges(), (juce::StringArray { "12 semitones", "24 semitones", "48 semitones*", "96 semitones" }));

    settings().choose (itemNamed ("MPE", lower));
    EXPECT_EQ (processor.getMpeZones(), zones (15, 0));
    EXPECT_TRUE (ticked().contains ("MPE: " + lower));
    EXPECT_FLOAT_EQ (plain ("pitch_bend_range"), 12.0f) << "the menu leaves the bend range as it is";

    settings().choose (itemNamed ("MPE", upper));
    // The choice replaces the lower zone instead of adding to it.
    EXPECT_EQ (processor.getMpeZones(), zones (0, 15));

    // Set up by a controller: shown as it is, ticked, besides the three offered.
    processor.setMpeZones (zones (7, 7, 30.0f));
    EXPECT_TRUE (ticked().contains ("MPE: Lower zone on channels 2-8, upper zone on channels 9-15"));
    EXPECT_EQ (noteBendRanges(), (juce::StringArray { "12 semitones", "24 semitones", "30 semitones*", "48 semitones",
                                                      "96 semitones" }));

    // The second offered range, 24 semitones. It is chosen by ID because itemNamed() does not look
    // into a submenu's own submenu.
    settings().choose (SettingsMenu::firstMpeNoteBendItem + 1);
    EXPECT_EQ (processor.getMpeZones(), zones (7, 7, 24.0f));

    undo();
    // Three choices, three undos. Each brings back the zones its choice found: 24 returns to the
    // controller's 30, the upper zone to the lower one, and the lower zone to none. The
    // controller's own setup is no step, so the second undo passes from 30 straight to the lower
    // zone.
    EXPECT_EQ (processor.getMpeZones(), zones (7, 7, 30.0f));
    undo();
    EXPECT_EQ (processor.getMpeZones(), zones (15, 0)) << "what the choice of the upper zone found";
    undo();
    EXPECT_EQ (processor.getMpeZones(), MpeZones());

    // Choosing what is set, or the item that only shows the zones, changes nothing.
    settings().choose (itemNamed ("MPE", "Off"));
    settings().choose (SettingsMenu::currentMpeItem);
    // The three steps are already undone, so a step here could only come from the two choices just
    // made.
    EXPECT_FALSE (processor.getUndoManager().canUndo());
    EXPECT_EQ (processor.getMpeZones(), MpeZones());
}

// The tempo without a host is the app's, not a parameter: chosen from the
// list or typed in, shown ticked among the offered ones, never undone with
// the sound.
TEST_F (SettingsMenuTest, TheTempoWithoutAHostIsChosenOrTypedIn)
{
    settings().choose (itemNamed ("Tempo without a host", "140 BPM"));
    EXPECT_EQ (processor.getTempoWithoutHost(), 140.0);
    EXPECT_EQ (ticked()[7], "Tempo without a host: 140 BPM");
    // Nothing was chosen before the tempo in this test, so a single step in the history would have
    // to be the tempo's.
    EXPECT_FALSE (processor.getUndoManager().canUndo());

    // Typed in: a number of beats a minute, kept within the range; anything
    // else changes nothing.
    struct Case { const char* text; std::optional<double> bpm; };
    // Numbers out of range are clamped, so "12" gives the lowest tempo and "999" the highest, but
    // "-90" is refused like text that is no number. Spaces in front and the unit behind are
    // accepted.
    const Case cases[] { { "97", 97.0 }, { " 128.5 BPM", 128.5 }, { "12", VornAudioProcessor::lowestTempoWithoutHost },
                         { "999", VornAudioProcessor::highestTempoWithoutHost }, { "", std::nullopt },
                         { "fast", std::nullopt }, { "-90", std::nullopt }, { "1.2.3", std::nullopt } };

    for (const auto& c : cases)
        EXPECT_EQ (SettingsMenu::tempoFromText (c.text), c.bpm) << c.text;

    processor.setTempoWithoutHost (97.5);
    // Two decimals when the tempo is not whole, none when it is, as with 140 above.
    EXPECT_EQ (ticked()[7], "Tempo without a host: 97.50 BPM");

    juce::StringArray offered;
    const auto menu = settings().menu();
    for (juce::PopupMenu::MenuItemIterator outer (menu); outer.next();)
        if (outer.getItem().text == "Tempo without a host")
            for (juce::PopupMenu::MenuItemIterator inner (*outer.getItem().subMenu); inner.next();)
                offered.add (inner.getItem().text);

    // Sorted in by value: 97.5 comes directly after 90, while "Other..." stays last whatever tempo
    // is set.
    EXPECT_EQ (offered.indexOf ("97.50 BPM"), offered.indexOf ("90 BPM") + 1);
    EXPECT_EQ (offered[offered.size() - 1], "Other...");
}
