/*
 * Holds the table of playing situations and the player that drives a processor through one of
 * them. A scenario is plain data: its phrase becomes notes in seconds, and the player's
 * constructor turns those into note events at sample positions, sorted once. Each render call then
 * cuts the block where a later setting falls due, fills in the events of each piece and hands it
 * to the processor. One running sample position, never wrapped, drives the events, settings, input
 * signal and play head, so the result follows from the number of samples played and not from the
 * clock.
 */
#include "tools/scenarios/RenderScenario.h"

#include "voice/VornVoice.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double legatoNoteSeconds = 0.125; // a 16th note at 120 bpm
// This makes neighbouring notes overlap: the next note-on comes 10 ms before the note-off of the
// note it follows, so a key is held at each change.
constexpr double lateNoteOffSeconds = 0.010;
constexpr int lowestNote = 48;              // C3
constexpr int octaves = 3;

constexpr double inputFrequencyHz = 220.0;
constexpr float inputLevel = 0.4f;
constexpr double secondsPerMinute = 60.0;

// Times count from the start of the phrase. An end may lie past the phrase's length; the player
// wraps it into the next pass.
struct Note
{
    int number;
    double start, end; // seconds
    juce::uint8 velocity;
};

// Three octaves of seven steps and the top C make 22 notes up, and 20 more lead back down, so the
// line has 42 notes and lasts 42 * 0.125 = 5.25 s.
std::vector<Note> legatoLine()
{
    static constexpr int majorScale[] { 0, 2, 4, 5, 7, 9, 11 };
    std::vector<int> numbers;

    for (int octave = 0; octave < octaves; ++octave)
        for (auto step : majorScale)
            numbers.push_back (lowestNote + 12 * octave + step);

    numbers.push_back (lowestNote + 12 * octaves);

    // Starts below the top note and stops above the lowest, so that neither sounds twice in a row:
    // the repeat of the phrase supplies the lowest note again. The start index is taken once,
    // before the list grows.
    for (auto n = (int) numbers.size() - 2; n > 0; --n)
        numbers.push_back (numbers[(size_t) n]);

    std::vector<Note> notes;

    for (size_t i = 0; i < numbers.size(); ++i)
    {
        const auto start = (double) i * legatoNoteSeconds;
        // The last note starts at 5.125 s and ends at 5.26 s, 10 ms into the next pass, which
        // keeps the line legato across the repeat.
        notes.push_back ({ numbers[i], start, start + legatoNoteSeconds + lateNoteOffSeconds, 100 });
    }

    return notes;
}

// Notes are listed by start time, and each start has to lie within lengthOf() for the same phrase,
// or the player would wrap it to an earlier place. Phrase::none gives an empty list, hence no
// events.
std::vector<Note> notesOf (RenderScenario::Phrase phrase)
{
    switch (phrase)
    {
        case RenderScenario::Phrase::legatoLine:
            return legatoLine();

        case RenderScenario::Phrase::shortLine:
            return { { 48, 0.0, 0.11, 100 }, { 55, 0.1, 0.21, 64 }, { 52, 0.2, 0.31, 127 },
                     { 60, 0.3, 0.41, 90 }, { 59, 0.4, 0.5, 110 } };

        case RenderScenario::Phrase::leaps:
            return { { 36, 0.0, 0.17, 100 }, { 60, 0.15, 0.32, 80 }, { 43, 0.3, 0.47, 127 }, { 67, 0.45, 0.6, 60 } };

        case RenderScenario::Phrase::rests:
            return { { 45, 0.0, 0.25, 100 }, { 45, 0.55, 0.8, 100 }, { 45, 1.8, 2.05, 100 } };

        case RenderScenario::Phrase::staccato:
            return { { 48, 0.0, 0.1, 100 }, { 55, 0.7, 0.8, 100 }, { 52, 1.4, 1.5, 100 }, { 60, 2.1, 2.2, 100 },
                     { 48, 2.8, 2.9, 100 } };

        case RenderScenario::Phrase::none:
            break;
    }

    return {};
}

double lengthOf (RenderScenario::Phrase phrase)
{
    // Each phrase repeats after its last note-on's step; the others leave a silence.
    switch (phrase)
    {
        case RenderScenario::Phrase::legatoLine: return (double) legatoLine().size() * legatoNoteSeconds;
        case RenderScenario::Phrase::shortLine:  return 1.0;
        case RenderScenario::Phrase::leaps:      return 1.0;
        case RenderScenario::Phrase::rests:      return 2.3;
        case RenderScenario::Phrase::staccato:   return 3.5;
        case RenderScenario::Phrase::none:       break;
    }

    return 1.0;
}
} // namespace

//==============================================================================
double RenderScenario::phraseSeconds() const noexcept
{
    return lengthOf (phrase);
}

// An empty settings list changes no parameter. The player sets what a scenario lists and does not
// reset the rest itself, so a processor that has played another scenario may still carry its
// settings.
RenderScenario RenderScenario::defaultPatch()
{
    return { "default", {}, Phrase::legatoLine, false };
}

RenderScenario RenderScenario::cleanDefaultPatch()
{
    return { "default-clean", { { "osc_quality", 1 } }, Phrase::legatoLine, false };
}

RenderScenario RenderScenario::lfoDefaultPatch()
{
    return { "default-lfo", { { "filter_modulation_enabler", 1 }, { "modulation_wheel", 0.3f }, { "lfo_rate", 4 } },
             Phrase::legatoLine, false };
}

RenderScenario RenderScenario::syncedLfoDefaultPatch()
{
    auto scenario = lfoDefaultPatch();
    scenario.name = "default-lfo-sync";
    scenario.settings.push_back ({ "lfo_sync", 1 });
    scenario.settings.push_back ({ "lfo_sync_rate", 10 }); // 1/8
    // A tempo above 0 makes the player install a play head, which gives the processor a song
    // position to sync to.
    scenario.songTempoBpm = 120.0;
    return scenario;
}

RenderScenario RenderScenario::heavyPatch()
{
    // Three oscillators and noise, a screaming filter swept by its contour, and
    // oscillator 3 moving pitch and cutoff at audio rate, with glide.
    return { "heavy",
             { { "osc2_mute", 1 }, { "osc3_mute", 1 }, { "noise_mute", 1 }, { "osc2_detune", 0.12f },
               { "filter_resonance", 8 }, { "filter_contour", 1 }, { "filter_cutoff_rate", 400 },
               { "sustain_filter", 0.3f }, { "decay_filter", 0.3f },
               { "modSx", 0 }, { "modulation_mix", 0 }, { "modulation_wheel", 0.1f },
               { "osc_modulation_enabler", 1 }, { "filter_modulation_enabler", 1 },
               { "glide_enabler", 1 }, { "glide_rate", 0.05f } },
             Phrase::legatoLine, false };
}

RenderScenario RenderScenario::idle()
{
    return { "idle", {}, Phrase::none, false };
}

// The first two entries keep the names "default" and "heavy" although their phrase is the short
// one, so a search by name in this set finds other scenarios than the factory functions return.
std::vector<RenderScenario> RenderScenario::goldenSet()
{
    // Takes the scenario by value, so the change of phrase stays in this copy.
    auto withPhrase = [] (RenderScenario scenario, Phrase phrase)
    {
        scenario.phrase = phrase;
        return scenario;
    };

    // Later settings are timed against the notes of the rests phrase, which sound at 0 to 0.25 s,
    // 0.55 to 0.8 s and 1.8 to 2.05 s. Changes at 0.4, 0.9 and 1.2 s therefore fall into silence,
    // and the one at 1.9 s into the third note.
    return {
        withPhrase (defaultPatch(), Phrase::shortLine),
        withPhrase (heavyPatch(), Phrase::shortLine),
        idle(),
        { "glide",
          { { "glide_enabler", 1 }, { "glide_rate", 0.12f }, { "osc2_mute", 1 }, { "osc2_detune", -0.2f },
            { "osc2_waveform", 3 }, { "osc1_waveform", 0 }, { "release_enabler", 1 }, { "decay_loudness", 0.08f },
            { "keyboard_control_1", 1 }, { "filter_cutoff_rate", 2000 } },
          Phrase::leaps, false },
        { "modulation-osc3-noise",
          { { "osc3_mute", 1 }, { "osc3_waveform", 0 }, { "osc3_control_enabler", 0 }, { "osc3_octave", 2 },
            { "modSx", 0 }, { "modRx", 0 }, { "noise_type", 0 }, { "modulation_mix", 0.5f },
            { "modulation_wheel", 0.2f }, { "osc_modulation_enabler", 1 }, { "filter_modulation_enabler", 1 },
            { "filter_resonance", 1.5f }, { "filter_cutoff_rate", 3000 } },
          Phrase::shortLine, false },
        { "modulation-contour-lfo",
          { { "osc1_waveform", 4 }, { "lfo_waveform", 1 }, { "lfo_rate", 9 }, { "modulation_mix", 0.7f },
            { "modulation_wheel", 0.15f }, { "osc_modulation_enabler", 1 }, { "filter_modulation_enabler", 1 },
            { "filter_contour", 0.4f }, { "attack_filter", 0.05f }, { "sustain_filter", 0.2f },
            { "filter_cutoff_rate", 800 }, { "noise_mute", 1 }, { "noise_gain", 0.1f } },
          Phrase::shortLine, false },
        { "external-input",
          { { "ext_input_mute", 1 }, { "ext_input_gain", 0.6f }, { "osc1_gain", 0.2f },
            { "filter_cutoff_rate", 1500 }, { "filter_resonance", 2 } },
          Phrase::shortLine, true },
        { "resonant",
          { { "filter_cutoff_rate", 15000 }, { "filter_resonance", 4 }, { "osc1_waveform", 3 } },
          Phrase::shortLine, false },
        { "clean",
          { { "osc_quality", 1 }, { "osc2_mute", 1 }, { "osc2_waveform", 5 }, { "osc2_detune", 0.07f },
            { "osc3_mute", 1 }, { "osc3_waveform", 0 }, { "osc3_octave", 4 }, { "filter_cutoff_rate", 3000 },
            { "filter_resonance", 1.5f }, { "filter_contour", 0.3f }, { "decay_filter", 0.2f } },
          Phrase::shortLine, false },
        { "rests-triangle", { { "osc1_waveform", 0 }, { "attack_loudness", 0.001f } }, Phrase::rests, false },
        { "rests-saw", { { "attack_loudness", 0.001f } }, Phrase::rests, false },
        // Two saws a little apart beat; after the 1 s rest they beat on where they would have.
        { "rests-detuned", { { "osc2_mute", 1 }, { "osc2_detune", 0.15f }, { "attack_loudness", 0.001f } }, Phrase::rests, false },
        { "lfo-staccato",
          { { "lfo_rate", 0.7f }, { "modulation_wheel", 0.5f }, { "filter_modulation_enabler", 1 },
            { "filter_cutoff_rate", 600 }, { "filter_resonance", 2 }, { "attack_loudness", 0.005f } },
          Phrase::staccato, false },
        { "oscillator-on-after-rest",
          { { "osc2_waveform", 0 }, { "osc2_octave", 2 }, { "attack_loudness", 0.001f } },
          Phrase::rests, false, { { 1.2, { "osc2_mute", 1 } } } },
        { "lfo-routed-later",
          { { "lfo_waveform", 1 }, { "lfo_rate", 4.7f }, { "modulation_wheel", 0.4f }, { "modulation_mix", 0.8f },
            { "filter_cutoff_rate", 1500 }, { "filter_resonance", 1 }, { "attack_loudness", 0.001f } },
          Phrase::rests, false,
          { { 0.4, { "filter_modulation_enabler", 1 } },
            { 0.9, { "modulation_mix", 0 } }, { 0.9, { "osc_modulation_enabler", 1 } },
            { 1.9, { "modulation_mix", 0.8f } } } },
    };
}

// Returns the first match, or null when no name fits. The pointer leads into the caller's vector,
// so that vector must outlive it and must not be a temporary.
const RenderScenario* RenderScenario::find (const std::vector<RenderScenario>& scenarios, const juce::String& name)
{
    for (auto& scenario : scenarios)
        if (name == scenario.name)
            return &scenario;

    return nullptr;
}

//==============================================================================
ScenarioPlayer::ScenarioPlayer (VornAudioProcessor& processorToUse, const RenderScenario& scenario,
                                double rate, int maximumBlockSize)
    : processor (processorToUse),
      sampleRate (rate),
      blockSize (maximumBlockSize),
      externalInput (scenario.externalInput)
{
    // One input and two outputs share a buffer of two channels: channel 0 brings the external
    // input in and takes output back.
    processor.setPlayConfigDetails (1, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // Applied in list order, so if an ID appears twice the last value stands.
    for (const auto& setting : scenario.settings)
        apply (setting);

    laterSettings = scenario.laterSettings;
    // applyLaterSettings() walks this list forwards only and so needs it in time order. Entries
    // with equal times may change places, which is harmless while they set different parameters,
    // as they are applied together before the same sample.
    std::sort (laterSettings.begin(), laterSettings.end(),
               [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });

    if (auto* voice = dynamic_cast<VornVoice*> (processor.getSynthesiser().getVoice (0)))
        voice->setNoiseSeed (noiseSeed);

    if (scenario.songTempoBpm > 0.0)
    {
        // The tempo map takes seconds per beat: 60 / 120 bpm gives 0.5.
        songTempo.addTempo (0.0, secondsPerMinute / scenario.songTempoBpm);
        // The processor now holds a pointer into this object, which the destructor has to take
        // back.
        processor.setPlayHead (&playHead.emplace (songTempo, sampleRate));
    }

    // At least 1, because positions are taken modulo this length. At 48 kHz the legato line's 5.25
    // s give 252000 samples.
    phraseLength = std::max<juce::int64> (1, (juce::int64) std::llround (lengthOf (scenario.phrase) * sampleRate));

    for (const auto& note : notesOf (scenario.phrase))
    {
        // Wraps an end that lies past the phrase: the legato line's last note-off, at 5.26 s or
        // sample 252480 at 48 kHz, lands on sample 480. On the first pass it comes before its note
        // has ever been on.
        const auto at = [this] (double seconds) { return (juce::int64) std::llround (seconds * sampleRate) % phraseLength; };
        events.push_back ({ at (note.start), juce::MidiMessage::noteOn (1, note.number, note.velocity) });
        events.push_back ({ at (note.end), juce::MidiMessage::noteOff (1, note.number) });
    }

    // Note-offs before note-ons at the same position.
    std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b)
                      { return a.position < b.position || (a.position == b.position && a.message.isNoteOff() && ! b.message.isNoteOff()); });

    midi.ensureSize (events.size() * 8 + 64);
}

// Withdraws the play head only if it is still this player's, so one that was set in the meantime
// stays. The processor must outlive the player.
ScenarioPlayer::~ScenarioPlayer()
{
    if (playHead.has_value() && processor.getPlayHead() == &*playHead)
        processor.setPlayHead (nullptr);
}

// Scenarios give plain values, while the parameter takes its value scaled to 0 to 1, hence the
// conversion. An unknown ID stops a debug build at the assertion and is skipped otherwise.
void ScenarioPlayer::apply (const RenderScenario::Setting& setting)
{
    auto* parameter = processor.getParameterTree().getParameter (setting.id);
    jassert (parameter != nullptr);

    if (parameter != nullptr)
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
}

void ScenarioPlayer::applyLaterSettings (juce::int64 upTo)
{
    // Once, on the first pass of the phrase: a loop of it keeps the last settings.
    while (laterSettingsApplied < laterSettings.size() && positionOf (laterSettings[laterSettingsApplied]) <= upTo)
        apply (laterSettings[laterSettingsApplied++].setting);
}

// Not wrapped to the phrase, unlike note positions: it is compared with the running position, so a
// time beyond the phrase's length would fall due in a later pass.
juce::int64 ScenarioPlayer::positionOf (const RenderScenario::LaterSetting& later) const noexcept
{
    return (juce::int64) std::llround (later.seconds * sampleRate);
}

// Collects the events for the numSamples from the current position, with offsets counted from the
// start of that piece, so position must not advance until the piece has been processed.
void ScenarioPlayer::fillMidi (int numSamples)
{
    midi.clear();

    // Events are sorted by position; the window may wrap to the phrase's start.
    for (int offset = 0; offset < numSamples;)
    {
        // With a phrase of 48000 samples, position 47900 and 256 samples to fill, the first span
        // covers 100 samples to the phrase's end and the second 156 from its start. Each span has
        // at least one sample, so the loop ends.
        const auto phrasePosition = (position + offset) % phraseLength;
        const auto span = (int) std::min<juce::int64> (numSamples - offset, phraseLength - phrasePosition);

        // Found by bisection, so the player's own cost stays out of the small-block figures.
        auto event = std::lower_bound (events.begin(), events.end(), phrasePosition,
                                       [] (const Event& e, juce::int64 at) { return e.position < at; });

        for (; event != events.end() && event->position < phrasePosition + span; ++event)
            midi.addEvent (event->message, offset + (int) (event->position - phrasePosition));

        offset += span;
    }
}

// Phase comes from the running position and not from the place in the phrase, so the signal runs
// on without a jump over block borders and repeats. The weights 0.7 and 0.3 add up to 1, which
// keeps the peak within inputLevel.
void ScenarioPlayer::fillInput (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    auto* input = buffer.getWritePointer (0);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) (position + i) / sampleRate;
        const auto phase = juce::MathConstants<double>::twoPi * inputFrequencyHz * t;
        input[i] = inputLevel * (float) (0.7 * std::sin (phase) + 0.3 * std::sin (1.5 * phase));
    }
}

void ScenarioPlayer::renderNextBlock (juce::AudioBuffer<float>& buffer)
{
    const auto numSamples = buffer.getNumSamples();
    jassert (numSamples <= blockSize);

    // The processor reads channel 0 as its input, so samples left from an earlier block would
    // otherwise be played into it.
    buffer.clear();

    // Has to come before the loop, which advances position: the input is written once for the
    // whole block, and each piece then finds its own part in place.
    if (externalInput)
        fillInput (buffer, numSamples);

    // A later setting lands on its own sample: the block is played in two
    // calls there, so that the render does not depend on where blocks fall.
    for (int done = 0; done < numSamples;)
    {
        // Applies what is due now, so the next setting in the list lies at least one sample ahead
        // when the piece is measured.
        applyLaterSettings (position);

        auto count = numSamples - done;
        // Ends the piece just before the next setting. At 48 kHz a setting at 0.4 s is sample
        // 19200; a block of 512 starting at 18944 is played as 256 samples, then the setting, then
        // the other 256.
        if (laterSettingsApplied < laterSettings.size())
            count = (int) std::clamp<juce::int64> (positionOf (laterSettings[laterSettingsApplied]) - position, 1, count);

        fillMidi (count);
        // Moved before the processor runs, so that the song position it asks for is that of the
        // piece's first sample.
        if (playHead.has_value())
            playHead->moveTo (position);

        if (count == numSamples)
        {
            processor.processBlock (buffer, midi);
        }
        else
        {
            // Refers to the samples of the caller's buffer from done onwards, so the processor
            // writes its output straight into place.
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), done, count);
            processor.processBlock (piece, midi);
        }

        position += count;
        done += count;
    }
}
