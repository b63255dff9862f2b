#include "voice/VornVoice.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// The Clean quality's ladder runs at twice the host rate: one half-band stage.
constexpr int cleanFilterStages = 1;

// The single-precision 1 ms that every "1 ms" ramp of the voice is counted from.
constexpr float oneMillisecond = 0.001f;

// Without release, a note dies away this quickly after its key is let go.
constexpr float shortRelease = 0.005f;

constexpr double secondsPerMinute = 60.0;
} // namespace

VornVoice::VornVoice()
{
    filter.setResonance (0.2f);
    filter.setCutoff (10000.0); // settles at its lower limit until prepare gives it a sample rate

    const Contour::Parameters initialContour { 0.1f, 0.1f, 1.0f, 0.1f };
    loudnessContour.setParameters (initialContour);
    filterContour.setParameters (initialContour);

    outputGain.setCurrentAndTargetValue (0.3f);

    setReleaseOn (false);
    applyPendingChanges();
}

VornVoice::~VornVoice() = default;

void VornVoice::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    const auto millisecondSteps = static_cast<int> (std::floor (sampleRate * (double) oneMillisecond));

    controls.prepare (sampleRate, maximumBlockSize);
    outputGain.reset (millisecondSteps);
    rests.prepare (sampleRate);

    workBufferSize = juce::jmax (1, maximumBlockSize);
    for (auto& b : oscOutput)
        b.setSize (1, workBufferSize);
    noiseOutput.setSize (1, workBufferSize);

    for (auto& osc : oscillators)
        osc.prepare (sampleRate);
    followTempo (0); // the LFO starts at the rate it will run at
    lfo.prepare (sampleRate);
    noise.prepare (sampleRate);
    mixer.prepare (sampleRate);
    filterOversampler.prepare (cleanFilterStages, workBufferSize);
    filter.prepare (sampleRate);

    loudnessContour.setSampleRate (sampleRate);
    filterContour.setSampleRate (sampleRate);
    applyContourSettings (loudnessContour, loudnessSettings);
    applyContourSettings (filterContour, filterSettings);
}

int VornVoice::getCleanDelayInSamples() const noexcept
{
    // The oscillators write their edges earlier by as much as their impulses
    // are longer, so their waveforms keep their place; the ladder's
    // oversampler delays everything after it.
    return static_cast<int> (std::nearbyint (filterOversampler.getLatencyInSamples()));
}

std::uint64_t VornVoice::getOscillatorTicks() const noexcept
{
    std::uint64_t ticks = 0;

    for (const auto& osc : oscillators)
        ticks += osc.getTickCount();

    return ticks;
}

bool VornVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return sound != nullptr;
}

//==============================================================================
void VornVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    applyPendingChanges();

    // Velocity spans 9 dB: a full-strength key plays at the set gain.
    velocityGain = juce::Decibels::decibelsToGain (9.0f * velocity - 9.0f);
    controls.startNote (midiNoteNumber, velocity, currentPitchWheelPosition);

    // Neither contour restarts from zero: a legato change carries on from where it is.
    loudnessContour.noteOn();
    filterContour.noteOn();
    updateOutputGain();
}

void VornVoice::stopNote (float, bool)
{
    // Always a release, even when asked to stop at once: only the end-of-note test
    // in the render call (or a panic) ends a note.
    applyPendingChanges();
    loudnessContour.noteOff();
    filterContour.noteOff();
}

void VornVoice::pitchWheelMoved (int newPitchWheelValue)
{
    controls.pitchWheelMoved (newPitchWheelValue);
}

void VornVoice::controllerMoved (int controllerNumber, int newControllerValue)
{
    controls.controllerMoved (controllerNumber, newControllerValue);
}

void VornVoice::channelPressureChanged (int newChannelPressureValue)
{
    controls.channelPressureChanged (newChannelPressureValue);
}

void VornVoice::aftertouchChanged (int newAftertouchValue)
{
    controls.aftertouchChanged (newAftertouchValue);
}

void VornVoice::noteExpressionChanged (const NoteExpression& newExpression) noexcept
{
    controls.noteExpressionChanged (newExpression);
}

void VornVoice::killNote()
{
    for (auto& osc : oscillators)
        osc.reset();

    loudnessContour.reset();
    filterContour.reset();
    clearCurrentNote();
}

//==============================================================================
void VornVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    applyPendingChanges();
    controls.startBlock (getCurrentlyPlayingNote());
    followTempo (startSample);

    // Unprepared there are no work buffers to render with: silence.
    if (workBufferSize == 0)
    {
        clearOutput (outputBuffer, startSample, numSamples);
        return;
    }

    // The work buffers hold one prepared block; a longer range is rendered in
    // pieces. A piece also ends where the note does and where the wait begins,
    // so that both fall on their own sample wherever the blocks fall.
    while (numSamples > 0)
    {
        auto count = juce::jmin (numSamples, workBufferSize);

        if (isQuiet())
        {
            if (rests.isWaiting())
            {
                clearOutput (outputBuffer, startSample, numSamples);
                skip (numSamples);
                return;
            }

            count = rests.takeQuiet (count);
        }
        else
        {
            rests.sounding();
            count = std::max (loudnessContour.samplesUntilIdle (count), filterContour.samplesUntilIdle (count));
        }

        if (count > 0)
        {
            juce::AudioBuffer<float> range (outputBuffer.getArrayOfWritePointers(), outputBuffer.getNumChannels(),
                                            startSample, count);
            renderRange (range, count);
            startSample += count;
            numSamples -= count;
        }

        if (! filterContour.isActive() && ! loudnessContour.isActive() && isVoiceActive())
            killNote();
    }
}

void VornVoice::renderRange (juce::AudioBuffer<float>& output, int numSamples)
{
    controls.render (numSamples,
                     { filterContour, lfo, noise, oscillators[2], ! mixer.isOscillatorSilent (2), lfoFrequency, lfoLocked },
                     oscOutput[2].getWritePointer (0));
    oscOutput[2].setNotClear();

    const auto wheel = controls.modulationDepth();
    const auto mix = controls.getModulationMix();

    // A source the mixer leaves out is not rendered: a muted oscillator moves
    // on at its mean frequency in one step, to come in where it would be had
    // it played; muted noise waits where it stopped unless it is the
    // modulation's right-hand source (whose draws it shares).
    for (size_t n = 0; n < 2; ++n)
    {
        if (mixer.isOscillatorSilent ((int) n))
        {
            oscOutput[n].clear();
            oscillators[n].skip (numSamples, controls.getMeanFrequency ((int) n));
        }
        else
        {
            oscillators[n].render (oscOutput[n], controls.getOscillatorFrequencies ((int) n), controls.getModulationRates(), wheel, mix,
                                   channelCount, 0, numSamples, controls.frequenciesHeld());
        }
    }

    if (mixer.isNoiseSilent() && controls.rightSourceIsLfo())
        noiseOutput.clear();
    else
        noise.render (noiseOutput, channelCount, 0, numSamples);

    // Channel 0 arrives holding the external input; the mixer scales it and adds the sources.
    mixer.process (output, oscOutput[0], oscOutput[1], oscOutput[2], noiseOutput, channelCount, 0, numSamples);

    auto* samples = output.getWritePointer (0);
    renderFilter (samples, numSamples);

    loudnessContour.applyTo (samples, numSamples);
    outputGain.applyGain (samples, numSamples);
}

void VornVoice::renderFilter (float* samples, int numSamples) noexcept
{
    const auto* cutoff = controls.getCutoffFrequencies().getReadPointer (0);

    const auto oversample = cleanFilter.load (std::memory_order_relaxed);
    if (oversample != filterOversampled)
    {
        // The ladder's state carries over to the other rate; the oversampler
        // starts empty, so a switch while a note sounds drops its few samples of delay.
        filterOversampled = oversample;
        filter.setOversampling (oversample ? filterOversampler.getOversamplingFactor() : 1);
        filter.setFineTanh (oversample);
        filterOversampler.reset();
    }

    const auto held = controls.frequenciesHeld();

    if (! filterOversampled)
    {
        filter.process (samples, cutoff, numSamples, held);
        return;
    }

    // Each cutoff holds for the sample's every sub-sample.
    auto* over = filterOversampler.processSamplesUp (samples, numSamples);
    filter.process (over, cutoff, numSamples, held);
    filterOversampler.processSamplesDown (samples, numSamples);
}

void VornVoice::clearOutput (juce::AudioBuffer<float>& output, int startSample, int numSamples) noexcept
{
    if (output.getNumChannels() > 0 && numSamples > 0)
        output.clear (0, startSample, numSamples);
}

bool VornVoice::isQuiet() const noexcept
{
    // No note and both contours at rest: the loudness contour silences whatever the sources do.
    return ! isVoiceActive() && ! loudnessContour.isActive() && ! filterContour.isActive();
}

void VornVoice::skip (int numSamples) noexcept
{
    // The mixer's shelves, the filter and the noise wait where they are, so the
    // next note finds them as they were. The ramps, the oscillators and the
    // selected free-running source move on as they would have while playing:
    // the oscillators at their pitch without the modulation, which is not heard.
    const auto frequencies = controls.skip (numSamples);
    outputGain.skip (numSamples);
    mixer.skip (numSamples);

    if (controls.rightSourceIsLfo())
        lfo.skip (numSamples);

    for (size_t n = 0; n < oscillators.size(); ++n)
        oscillators[n].skip (numSamples, frequencies[n]);
}

//==============================================================================
void VornVoice::startPhrase() noexcept
{
    if (! lfoRetrigger.load (std::memory_order_relaxed))
        return;

    lfo.restart();
    lfoCycleStartPending = true;
}

void VornVoice::followTempo (int startSample) noexcept
{
    const auto synced = lfoSync.load (std::memory_order_relaxed);
    const auto cycleQuarterNotes = NoteValues::quarterNotesAt (lfoSyncRate.load (std::memory_order_relaxed));
    lfoFrequency = synced ? song.tempoBpm / secondsPerMinute / cycleQuarterNotes : lfoRate.load (std::memory_order_relaxed);

    const auto wasLocked = lfoLocked;
    lfoLocked = synced && song.playing;

    if (! lfoLocked)
    {
        // Running free, at the set rate or the tempo's. A retrigger has put the
        // phase at 0 already; the song's start will put it on the song's grid.
        lfoCycleStartPending = false;
        lfo.setFrequency (static_cast<float> (lfoFrequency));
        return;
    }

    // Locked, the phase is a function of the song's position: computed, not
    // stepped, so it follows tempo changes, loops and jumps. The cycles count
    // from the song's start, or from the note that retriggered them since the
    // song started playing.
    const auto position = song.quarterNotes + startSample * song.tempoBpm / (secondsPerMinute * sampleRate);

    if (! wasLocked)
        lfoCycleStart = 0.0;

    if (std::exchange (lfoCycleStartPending, false))
        lfoCycleStart = position;

    lfo.lockTo ((position - lfoCycleStart) / cycleQuarterNotes, lfoFrequency);
}

//==============================================================================
void VornVoice::applyPendingChanges() noexcept
{
    controls.applyPendingChanges();

    const auto changes = pendingChanges.exchange (0, std::memory_order_acq_rel);

    if (changes == 0)
        return;

    if ((changes & loudnessContourChanged) != 0)
        applyContourSettings (loudnessContour, loudnessSettings);

    if ((changes & filterContourChanged) != 0)
        applyContourSettings (filterContour, filterSettings);

    if ((changes & outputGainChanged) != 0)
        updateOutputGain();
}

float VornVoice::releaseTime (float decaySeconds) const noexcept
{
    // Without release a contour lets go in 5 ms; with it, it releases over its decay time.
    return releaseEnabled.load (std::memory_order_relaxed) ? decaySeconds : shortRelease;
}

// Each contour takes only its own settings, so a knob of one never disturbs the other's tail.
void VornVoice::applyContourSettings (Contour& contour, const ContourSettings& settings) noexcept
{
    const auto decay = settings[(size_t) ContourStage::decay].load (std::memory_order_relaxed);
    contour.setParameters ({ settings[(size_t) ContourStage::attack].load (std::memory_order_relaxed), decay,
                             settings[(size_t) ContourStage::sustain].load (std::memory_order_relaxed), releaseTime (decay) });
}

void VornVoice::updateOutputGain() noexcept
{
    const auto enabled = gainEnabled.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
    outputGain.setTargetValue (gain.load (std::memory_order_relaxed) * velocityGain * enabled);
}

void VornVoice::updateOscillatorDroopSwitches() noexcept
{
    // Every oscillator's integrators droop with pitch modulation, and more with noise as the source.
    const auto modulationDroop = controls.modulatesPitch();
    const auto mixDroop = ! controls.rightSourceIsLfo();

    for (auto& osc : oscillators)
    {
        osc.setModulationDroopEnabled (modulationDroop);
        osc.setMixDroopEnabled (mixDroop);
    }
}

//==============================================================================
void VornVoice::setOscillatorQuality (int quality) noexcept
{
    for (auto& osc : oscillators)
        osc.setQuality (quality);
    cleanFilter.store (quality == BandLimitedOscillator::clean, std::memory_order_relaxed);
}

void VornVoice::setLfoSquare (bool square) noexcept
{
    lfo.setWaveform (square ? Square : Triangular);
}

void VornVoice::setReleaseOn (bool on) noexcept
{
    releaseEnabled.store (on, std::memory_order_relaxed);
    request (loudnessContourChanged);
    request (filterContourChanged);
}

void VornVoice::setOscillatorModulation (bool on) noexcept
{
    controls.setOscillatorModulation (on);
    updateOscillatorDroopSwitches();
}

void VornVoice::setModulationRightIsLfo (bool lfoSource) noexcept
{
    controls.setModulationRightIsLfo (lfoSource);
    updateOscillatorDroopSwitches();
}

void VornVoice::setGainOn (bool on) noexcept
{
    gainEnabled.store (on, std::memory_order_relaxed);
    request (outputGainChanged);
}

void VornVoice::setGain (float newGain) noexcept
{
    gain.store (newGain, std::memory_order_relaxed);
    request (outputGainChanged);
}
