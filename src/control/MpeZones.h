#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The MPE zones the synthesiser plays: the lower zone's master channel is 1
// and its member channels count up from 2, the upper zone's master is 16 and
// its members count down from 15. A zone of no members is no zone. Each
// member channel carries one note at a time with its own bend, pressure and
// timbre; the master channel carries what applies to the whole zone.
//
// A plain value: the synthesiser keeps one under its lock.
class MpeZones
{
public:
    enum class Zone { lower, upper };
    enum class Role { none, master, member };

    static constexpr int lowerMaster = 1, upperMaster = 16;
    static constexpr int maxMembers = 15;

    // MPE's defaults, which a configuration message sets: each member's
    // bend reaches four octaves, the master's two semitones.
    static constexpr float defaultMemberBendRange = 48.0f;
    static constexpr float defaultMasterBendRange = 2.0f;
    static constexpr float maxMemberBendRange = 96.0f;

    // As a configuration message sets them (registered parameter 6 on the
    // zone's master channel): the zone's members, 0 to switch it off. The
    // other zone gives up the channels the new one takes, and is gone when
    // none are left. A zone switched on takes the default member bend range.
    void configure (Zone, int members) noexcept;

    // Switches the zones as the panel does: the member bend ranges stay.
    void setMembers (Zone, int members) noexcept;

    int getMembers (Zone zone) const noexcept { return zone == Zone::lower ? lowerMembers : upperMembers; }
    float getMemberBendRange (Zone zone) const noexcept { return zone == Zone::lower ? lowerBendRange : upperBendRange; }
    void setMemberBendRange (Zone, float semitones) noexcept;

    bool isOn() const noexcept { return lowerMembers > 0 || upperMembers > 0; }

    // Channels 1 to 16; anything else is in no zone.
    Role roleOf (int channel) const noexcept;
    // The zone a master or member channel is in; meaningless for the rest.
    Zone zoneOf (int channel) const noexcept;
    // The master channel of the zone a channel is in, or 0.
    int masterOf (int channel) const noexcept;

    bool operator== (const MpeZones&) const noexcept;
    bool operator!= (const MpeZones& other) const noexcept { return ! operator== (other); }

    // An element of the state document, or nullptr for the defaults (no
    // zone, default ranges), so a state without MPE is written as before.
    std::unique_ptr<juce::XmlElement> createXml() const;
    // The zones an element describes, or the defaults without one. Values out
    // of range are brought within it; zones that overlap give way to the lower.
    static MpeZones fromXml (const juce::XmlElement*);

    static const juce::String elementTag;

private:
    int lowerMembers = 0, upperMembers = 0;
    float lowerBendRange = defaultMemberBendRange, upperBendRange = defaultMemberBendRange;
};
