#pragma once

#include "host/VornAudioProcessor.h"
#include "midifile/TempoMapPlayHead.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

// Reproducible playing situations for the benchmarks, the instruction counter
// and the golden renders: a patch, a phrase of notes at fixed sample
// positions, optionally a signal on the external input, and a fixed noise seed.
struct RenderScenario
{
    struct Setting
    {
        const char* id;
        float value; // plain value, as the parameter shows it
    };

    // A setting changed while the phrase plays, at its own sample.
    struct LaterSetting
    {
        double seconds;
        Setting setting;
    };

    enum class Phrase
    {
        none,        // no note at all
        legatoLine,  // 16ths at 120 bpm up and down three octaves of C major from C3, each note-off 10 ms late
        shortLine,   // five notes of 100 ms, legato, then silence from 0.5 s
        leaps,       // four overlapping notes an octave and more apart, then silence from 0.6 s
        rests,       // A2 three times, 0.25 s each, after a rest of 0.3 s and one of 1 s; 2.3 s in all
        staccato     // five notes of 0.1 s, 0.7 s apart: each rest longer than the voice stays awake; 3.5 s
    };

    const char* name;
    std::vector<Setting> settings;
    Phrase phrase = Phrase::legatoLine;
    bool externalInput = false; // a 220 Hz sine and its fifth on the input bus
    std::vector<LaterSetting> laterSettings {};

    // Above 0, a host's transport plays the song from its start at this tempo
    // (beats a minute), as the play head; otherwise there is no play head.
    double songTempoBpm = 0.0;

    // One pass of the phrase, in seconds.
    double phraseSeconds() const noexcept;

    // The three patches the costs are reported for, and the default patch with
    // the oscillators' Clean quality, to set its cost beside the default's.
    static RenderScenario defaultPatch();
    static RenderScenario cleanDefaultPatch();

    // The default patch with the LFO moving the cutoff at 4 Hz, and the same
    // synced to an eighth note of a song playing at 120 bpm (4 Hz again).
    static RenderScenario lfoDefaultPatch();
    static RenderScenario syncedLfoDefaultPatch();
    static RenderScenario heavyPatch();
    static RenderScenario idle();

    // The situations the golden renders keep: the three patches on a short
    // phrase, then glide, both modulation mixes, the external input, a
    // filter close to self-oscillation, and notes after short and long rests
    // (two detuned oscillators beating through them, an LFO sweeping through
    // them, an oscillator switched on in one, an LFO that runs unheard until
    // it is routed, and unheard again at a mix of 0).
    static std::vector<RenderScenario> goldenSet();

    static const RenderScenario* find (const std::vector<RenderScenario>& scenarios, const juce::String& name);
};

// Plays a scenario through a processor block by block, looping its phrase.
// Allocates only in the constructor.
class ScenarioPlayer
{
public:
    static constexpr juce::int64 noiseSeed = 0x7a5e;

    // Prepares the processor, applies the patch, seeds the noise and gives
    // the processor the scenario's play head, if any, until destroyed.
    ScenarioPlayer (VornAudioProcessor& processor, const RenderScenario& scenario, double sampleRate, int blockSize);
    ~ScenarioPlayer();

    // Renders the next block; the buffer must have blockSize samples and two channels.
    void renderNextBlock (juce::AudioBuffer<float>& buffer);

    // One pass of the phrase in samples; the phrase repeats after it.
    juce::int64 getPhraseLength() const noexcept { return phraseLength; }

private:
    struct Event
    {
        juce::int64 position;
        juce::MidiMessage message;
    };

    void fillMidi (int numSamples);
    void applyLaterSettings (juce::int64 upTo);
    juce::int64 positionOf (const RenderScenario::LaterSetting&) const noexcept;
    void apply (const RenderScenario::Setting&);
    void fillInput (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    VornAudioProcessor& processor;

    // A song playing from its start at the scenario's steady tempo, if it has one.
    TempoMap songTempo;
    std::optional<TempoMapPlayHead> playHead;
    std::vector<Event> events;
    std::vector<RenderScenario::LaterSetting> laterSettings;
    size_t laterSettingsApplied = 0;
    juce::MidiBuffer midi;
    juce::int64 phraseLength = 1;
    juce::int64 position = 0;
    double sampleRate;
    int blockSize;
    bool externalInput;
};
