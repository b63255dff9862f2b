#pragma once

// What the synthesiser tells of the MIDI controllers it hears: on the audio
// thread under the synthesiser's lock, at the message's place in the block,
// whether or not the voice is playing.
class ControllerListener
{
public:
    virtual ~ControllerListener() = default;

    // Every controller heard, but those of MPE member channels: the
    // bindings answer a zone's master channel alone.
    virtual void controllerMoved (int channel, int controllerNumber, int value) noexcept = 0;

    // The bend range (registered parameter 0) sent on a channel that is no
    // MPE member, or the master channel's default that an MPE
    // configuration message sets; in semitones, not yet limited to the
    // parameter's range.
    virtual void bendRangeReceived (float semitones) noexcept = 0;
};
