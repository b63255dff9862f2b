/*
 * Pins down how a lower and an upper MPE zone divide the sixteen channels, what happens to a
 * zone's member bend range, and how both survive a trip through XML. A helper flattens a set of
 * zones into a string of sixteen letters, so the tables can state a whole channel layout at a
 * glance. Zones are built by calls made in sequence, and the order matters: a later configuration
 * can take channels from an earlier one.
 */
#include "control/MpeZones.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Zone = MpeZones::Zone;
using Role = MpeZones::Role;

// Each channel's part, 1 to 16: '-' in no zone, 'L' and 'U' the lower and
// upper zone's master, 'l' and 'u' their members.
std::string rolesOf (const MpeZones& zones)
{
    std::string roles;
    for (int channel = 1; channel <= 16; ++channel)
    {
        const auto role = zones.roleOf (channel);
        const auto lower = zones.zoneOf (channel) == Zone::lower;
        // The role decides first, so the zone reported for a channel in no zone never shows in the
        // string.
        roles += role == Role::master ? (lower ? 'L' : 'U') : role == Role::member ? (lower ? 'l' : 'u') : '-';
    }
    return roles;
}
} // namespace

// Configuration messages one after another, as a controller sends them: a
// zone takes the channels it asks for, and the other zone gives them up.
TEST (MpeZones, ConfigurationTakesChannelsFromTheOtherZone)
{
    const struct
    {
        const char* name;
        // The number counts members without the master: 15 on the lower zone is master 1 plus
        // channels 2 to 16. Lower 7 then upper 10 leaves the upper zone channels 6 to 16, so the
        // lower one shrinks to master 1 and members 2 to 5.
        std::vector<std::pair<Zone, int>> messages;
        std::string roles; // channels 1 to 16
    } cases[] {
        { "none", {}, "----------------" },
        { "the lower zone, every channel", { { Zone::lower, 15 } }, "Llllllllllllllll" },
        { "the upper zone, every channel", { { Zone::upper, 15 } }, "uuuuuuuuuuuuuuuU" },
        { "a small lower zone", { { Zone::lower, 3 } }, "Llll------------" },
        { "both zones, sharing nothing", { { Zone::lower, 7 }, { Zone::upper, 7 } }, "LllllllluuuuuuuU" },
        { "an upper zone reaching into the lower shrinks it", { { Zone::lower, 7 }, { Zone::upper, 10 } }, "LlllluuuuuuuuuuU" },
        { "a lower zone of fourteen leaves no room above it", { { Zone::upper, 5 }, { Zone::lower, 14 } }, "Lllllllllllllll-" },
        { "a whole zone takes the other's master", { { Zone::upper, 3 }, { Zone::lower, 15 } }, "Llllllllllllllll" },
        { "no members switch a zone off", { { Zone::lower, 15 }, { Zone::lower, 0 } }, "----------------" },
        { "switching one zone off leaves the other", { { Zone::lower, 4 }, { Zone::upper, 4 }, { Zone::lower, 0 } },
          "-----------uuuuU" },
        { "more members than channels", { { Zone::lower, 127 } }, "Llllllllllllllll" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Fresh zones for each case, as configurations build on what came before.
        MpeZones zones;
        for (const auto& [zone, members] : c.messages)
            zones.configure (zone, members);

        EXPECT_EQ (rolesOf (zones), c.roles);
        // Looks for members, not masters: a zone without members is off and has no master either.
        EXPECT_EQ (zones.isOn(), c.roles.find_first_of ("lu") != std::string::npos);

        for (int channel = 1; channel <= 16; ++channel)
            if (zones.roleOf (channel) != Role::none)
                EXPECT_EQ (zones.masterOf (channel), zones.zoneOf (channel) == Zone::lower ? 1 : 16) << channel;
            else
                EXPECT_EQ (zones.masterOf (channel), 0) << channel;
    }

    // Channels count from 1, so 0 and 17 are the nearest numbers outside the range.
    EXPECT_EQ (MpeZones().roleOf (0), Role::none);
    EXPECT_EQ (MpeZones().roleOf (17), Role::none);
}

// A configuration message gives the zone MPE's member bend range; the
// panel's switch keeps the one chosen.
TEST (MpeZones, ConfigurationSetsTheDefaultMemberBendRange)
{
    MpeZones zones;
    zones.setMemberBendRange (Zone::lower, 12.0f);
    zones.setMemberBendRange (Zone::upper, 24.0f);

    zones.setMembers (Zone::lower, 15);
    EXPECT_EQ (zones.getMemberBendRange (Zone::lower), 12.0f);

    // The count is 15 already, yet the range still returns to 48: the message itself resets it,
    // not a change of size.
    zones.configure (Zone::lower, 15);
    EXPECT_EQ (zones.getMemberBendRange (Zone::lower), 48.0f);
    EXPECT_EQ (zones.getMemberBendRange (Zone::upper), 24.0f) << "the other zone keeps its own";

    zones.setMemberBendRange (Zone::lower, 12.0f);
    zones.configure (Zone::lower, 0);
    EXPECT_EQ (zones.getMemberBendRange (Zone::lower), 12.0f) << "switching off leaves it";

    // Ranges are held between 0 and 96.
    zones.setMemberBendRange (Zone::lower, 500.0f);
    EXPECT_EQ (zones.getMemberBendRange (Zone::lower), 96.0f);
    zones.setMemberBendRange (Zone::lower, -1.0f);
    EXPECT_EQ (zones.getMemberBendRange (Zone::lower), 0.0f);
}

// The zones in the state: nothing for the defaults; what an element holds,
// brought within range, whatever was written by hand.
TEST (MpeZones, ElementRoundTripAndDamagedValues)
{
    EXPECT_EQ (MpeZones().createXml(), nullptr);
    EXPECT_EQ (MpeZones::fromXml (nullptr), MpeZones());

    MpeZones zones;
    zones.configure (Zone::lower, 5);
    zones.configure (Zone::upper, 6);
    // A fraction, so a range rounded to a whole number on its way through the XML would fail the
    // comparison.
    zones.setMemberBendRange (Zone::upper, 24.5f);
    const auto xml = zones.createXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (MpeZones::fromXml (xml.get()), zones);

    MpeZones rangeOnly;
    rangeOnly.setMemberBendRange (Zone::lower, 12.0f);
    ASSERT_NE (rangeOnly.createXml(), nullptr) << "a range chosen with MPE off is kept too";
    EXPECT_EQ (MpeZones::fromXml (rangeOnly.createXml().get()), rangeOnly);

    // Counts are clamped to 0 to 15, and text or a NaN falls back to the default. When both zones
    // ask for 10, the lower keeps channels 1 to 11 and the upper gets the remaining members, 12 to
    // 15.
    const struct
    {
        const char* text;
        std::string roles;
        float lowerRange;
    } damaged[] {
        { "<MPE/>", "----------------", 48.0f },
        { "<MPE lowerMembers=\"99\" lowerBendRange=\"1000\"/>", "Llllllllllllllll", 96.0f },
        { "<MPE lowerMembers=\"-4\" upperMembers=\"2\" lowerBendRange=\"nan\"/>", "-------------uuU", 48.0f },
        { "<MPE lowerMembers=\"10\" upperMembers=\"10\"/>", "LlllllllllluuuuU", 48.0f },
        { "<MPE lowerMembers=\"two\" upperMembers=\"\"/>", "----------------", 48.0f },
    };

    for (const auto& d : damaged)
    {
        SCOPED_TRACE (d.text);
        const auto element = juce::parseXML (d.text);
        // Needed because a null element reads as the defaults, which some rows expect: text that
        // failed to parse would pass there unnoticed.
        ASSERT_NE (element, nullptr);
        const auto read = MpeZones::fromXml (element.get());
        EXPECT_EQ (rolesOf (read), d.roles);
        EXPECT_EQ (read.getMemberBendRange (Zone::lower), d.lowerRange);
    }
}
