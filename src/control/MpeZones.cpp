/*
 * Splits the sixteen MIDI channels between two MPE zones and answers which zone, role and master a
 * channel has. Both configure and fromXml go through setMembers, which keeps the zones from
 * overlapping, and the channel lookups rely on that. Member counts and bend ranges are brought
 * into range as they are stored, so the lookups need no checks of their own.
 */
#include "control/MpeZones.h"

#include <cmath>

const juce::String MpeZones::elementTag { "MPE" };

namespace
{
// Two masters and the members of both zones fit in sixteen channels.
constexpr int channelsForMembers = 14;

float memberBendRangeWithin (float semitones) noexcept
{
    // A NaN would pass through jlimit, since every comparison with it is false, and would then
    // make the zones unequal to themselves.
    return std::isnan (semitones) ? MpeZones::defaultMemberBendRange
                                  : juce::jlimit (0.0f, MpeZones::maxMemberBendRange, semitones);
}
} // namespace

void MpeZones::setMembers (Zone zone, int members) noexcept
{
    members = juce::jlimit (0, maxMembers, members);
    auto& own = zone == Zone::lower ? lowerMembers : upperMembers;
    auto& other = zone == Zone::lower ? upperMembers : lowerMembers;

    own = members;

    // The zone set last wins: 10 members leave the other at most 4, and 14 or 15 switch it off.
    // Setting 0 leaves the other as it is.
    if (members > 0)
        other = juce::jlimit (0, juce::jmax (0, channelsForMembers - members), other);
}

void MpeZones::configure (Zone zone, int members) noexcept
{
    setMembers (zone, members);

    // Asks for the stored count, so a negative one, limited to 0, leaves the bend range alone.
    if (getMembers (zone) > 0)
        setMemberBendRange (zone, defaultMemberBendRange);
}

void MpeZones::setMemberBendRange (Zone zone, float semitones) noexcept
{
    (zone == Zone::lower ? lowerBendRange : upperBendRange) = memberBendRangeWithin (semitones);
}

MpeZones::Role MpeZones::roleOf (int channel) const noexcept
{
    if (lowerMembers > 0)
    {
        if (channel == lowerMaster)
            return Role::master;
        if (channel > lowerMaster && channel <= lowerMaster + lowerMembers)
            return Role::member;
    }

    if (upperMembers > 0)
    {
        if (channel == upperMaster)
            return Role::master;
        // With 4 upper members these are channels 12 to 15.
        if (channel < upperMaster && channel >= upperMaster - upperMembers)
            return Role::member;
    }

    return Role::none;
}

MpeZones::Zone MpeZones::zoneOf (int channel) const noexcept
{
    return lowerMembers > 0 && channel <= lowerMaster + lowerMembers ? Zone::lower : Zone::upper;
}

int MpeZones::masterOf (int channel) const noexcept
{
    // Must come first, as zoneOf answers upper for any channel outside the lower zone.
    if (roleOf (channel) == Role::none)
        return 0;

    return zoneOf (channel) == Zone::lower ? lowerMaster : upperMaster;
}

bool MpeZones::operator== (const MpeZones& other) const noexcept
{
    return lowerMembers == other.lowerMembers && upperMembers == other.upperMembers
        && lowerBendRange == other.lowerBendRange && upperBendRange == other.upperBendRange;
}

std::unique_ptr<juce::XmlElement> MpeZones::createXml() const
{
    // A changed bend range is written even while both zones are off.
    if (*this == MpeZones())
        return nullptr;

    auto element = std::make_unique<juce::XmlElement> (elementTag);
    element->setAttribute ("lowerMembers", lowerMembers);
    element->setAttribute ("upperMembers", upperMembers);
    element->setAttribute ("lowerBendRange", (double) lowerBendRange);
    element->setAttribute ("upperBendRange", (double) upperBendRange);
    return element;
}

MpeZones MpeZones::fromXml (const juce::XmlElement* element)
{
    MpeZones zones;

    if (element == nullptr)
        return zones;

    // The upper zone first, so that the lower one keeps its channels.
    zones.setMembers (Zone::upper, element->getIntAttribute ("upperMembers"));
    // If the element holds 10 upper and 8 lower members, this cuts the upper zone to 6.
    zones.setMembers (Zone::lower, element->getIntAttribute ("lowerMembers"));
    zones.setMemberBendRange (Zone::lower, (float) element->getDoubleAttribute ("lowerBendRange", defaultMemberBendRange));
    zones.setMemberBendRange (Zone::upper, (float) element->getDoubleAttribute ("upperBendRange", defaultMemberBendRange));
    return zones;
}
