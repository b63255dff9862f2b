/*
 * Checks how the preset library lists the presets of a factory and a user folder and how it steps
 * from one preset to the next. Each test fills scratch folders with small files, writes a kinds
 * file if it needs one, and only then constructs the library on those folders. Listings are
 * compared as ordered pairs of kind and name, so grouping and sorting are checked at once.
 * Stepping uses that same menu order and wraps within one folder.
 */
#include "editor/PresetLibrary.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace
{
// Two folders of presets of their own for each test, removed afterwards. The
// library only looks at names, so a preset file's content does not matter here.
class PresetLibraryTest : public ::testing::Test
{
protected:
    PresetLibraryTest()
        : root (scratch.folder),
          factory (root.getChildFile ("factory")),
          user (root.getChildFile ("user"))
    {
        // Both folders exist but are empty at the start, so a test that adds nothing to one of
        // them gets an empty list from it.
        factory.createDirectory();
        user.createDirectory();
    }

    static void add (const juce::File& folder, std::initializer_list<const char*> names)
    {
        for (const auto* name : names)
            folder.getChildFile (juce::String (name) + ".xml").replaceWithText ("x");
    }

    void writeKinds (const juce::String& text) const
    {
        factory.getChildFile (PresetLibrary::kindsFileName).replaceWithText (text);
    }

    // Keeps the library's order and turns its strings into standard ones, which GoogleTest can
    // compare and print when a listing differs.
    static std::vector<std::pair<std::string, std::string>> kindsAndNames (const std::vector<PresetLibrary::Preset>& presets)
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& p : presets)
            out.emplace_back (p.kind.toStdString(), p.name.toStdString());
        return out;
    }

    // Declared before the folders because members are initialised in this order and root is taken
    // from scratch.folder.
    ScratchFolder scratch { "tavrix-library-test" };
    juce::File root, factory, user;
};

using Listing = std::vector<std::pair<std::string, std::string>>;
} // namespace

TEST_F (PresetLibraryTest, FactoryPresetsGroupByKindInMenuOrderThenByName)
{
    // Added out of order on purpose, so the order below has to come from the library. Pluck 9 and
    // Pluck 10 tell number-aware sorting from plain text sorting, which would put 10 first.
    add (factory, { "Zap Drum", "Acid Line", "Sub Bass", "Brass", "Siren", "Pluck 10", "Pluck 9", "Mystery" });
    add (user, { "mine" });
    writeKinds ("# made by the build\n"
                "Zap Drum = drums\n"
                "Acid Line = bass\n"
                "  Sub Bass=BASS   # case and spacing do not matter\n"
                "Siren = effects\n"
                "Brass = lead\n"
                "Pluck 9 = keys\n"
                "Pluck 10 = keys\n"
                "Mystery = wobbly\n"      // not a kind the menu knows
                "Not There = pad\n"       // names no preset
                "no equals sign here\n");

    const PresetLibrary library (factory, user);

    // Eight files give eight rows: the unknown kind "wobbly" puts Mystery under Other at the end,
    // "Not There" adds no row, and "BASS" is listed as "Bass".
    EXPECT_EQ (kindsAndNames (library.getFactoryPresets()),
               (Listing { { "Bass", "Acid Line" }, { "Bass", "Sub Bass" }, { "Lead", "Brass" },
                          { "Keys", "Pluck 9" }, { "Keys", "Pluck 10" }, { "Effects", "Siren" },
                          { "Drums", "Zap Drum" }, { "Other", "Mystery" } }));
    EXPECT_EQ (kindsAndNames (library.getUserPresets()), (Listing { { "Other", "mine" } }));
}

TEST_F (PresetLibraryTest, WithoutAKindsFileEveryPresetIsOther)
{
    add (factory, { "B", "A" });
    const PresetLibrary library (factory, user);
    EXPECT_EQ (kindsAndNames (library.getFactoryPresets()), (Listing { { "Other", "A" }, { "Other", "B" } }));
}

TEST_F (PresetLibraryTest, MissingFoldersAndAUserFolderThatIsTheFactoryFolderGiveNothing)
{
    add (factory, { "A" });

    // One folder is a path that does not exist and the other is no path at all; both must give an
    // empty list.
    const PresetLibrary nowhere (root.getChildFile ("absent"), juce::File());
    EXPECT_TRUE (nowhere.getFactoryPresets().empty());
    EXPECT_TRUE (nowhere.getUserPresets().empty());

    // Chosen in the Load dialog, the factory folder would otherwise be listed twice.
    const PresetLibrary same (factory, factory);
    EXPECT_EQ (same.getFactoryPresets().size(), 1u);
    EXPECT_TRUE (same.getUserPresets().empty());
    // The user folder is dropped altogether, not just listed as empty.
    EXPECT_EQ (same.getUserFolder(), juce::File());
}

TEST_F (PresetLibraryTest, SteppingGoesRoundItsOwnList)
{
    add (factory, { "F1", "F2", "F3" });
    add (user, { "u1", "u2" });
    const auto elsewhere = root.getChildFile ("elsewhere");
    elsewhere.createDirectory();
    add (elsewhere, { "e1", "e2" });
    // Menu order becomes F3, F1, F2, since Bass comes before Other, so stepping by file name alone
    // would fail the cases below.
    writeKinds ("F3 = bass\n"); // F3 comes first in menu order

    const PresetLibrary library (factory, user);
    const auto f = [&] (const char* name) { return factory.getChildFile (juce::String (name) + ".xml"); };
    const auto u = [&] (const char* name) { return user.getChildFile (juce::String (name) + ".xml"); };
    const auto e = [&] (const char* name) { return elsewhere.getChildFile (juce::String (name) + ".xml"); };

    struct Case
    {
        const char* what;
        juce::File from;
        int step;
        juce::File expected;
    };

    // With no current preset, forward starts at the first factory preset and back at the last. A
    // deleted user preset still points to its folder, so forward gives u1. The root holds only
    // subfolders, so a path in it falls back to the factory list.
    const Case cases[] = {
        { "no preset yet, forward", {}, 1, f ("F3") },
        { "no preset yet, back", {}, -1, f ("F2") },
        { "factory, in menu order", f ("F3"), 1, f ("F1") },
        { "factory, round the end", f ("F2"), 1, f ("F3") },
        { "factory, round the start", f ("F3"), -1, f ("F2") },
        { "user", u ("u1"), 1, u ("u2") },
        { "user, round", u ("u2"), 1, u ("u1") },
        { "another folder", e ("e2"), -1, e ("e1") },
        { "a user preset since deleted", u ("gone"), 1, u ("u1") },
        { "a folder with no presets", root.getChildFile ("x.xml"), 1, f ("F3") },
    };

    for (const auto& c : cases)
        EXPECT_EQ (library.neighbour (c.from, c.step), c.expected) << c.what;

    // With no presets anywhere there is nothing to step to, and the result is an empty File.
    EXPECT_EQ (PresetLibrary (root.getChildFile ("absent"), {}).neighbour ({}, 1), juce::File());
}
