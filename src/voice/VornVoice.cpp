#include "voice/VornVoice.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace
{
// The Clean quality's ladder runs at twice the host rate: one half-band stage.
constexpr int cleanFilterStages = 1;

// The single-precision 1 ms that every "1 ms" ramp of the voice is counted from.
constexpr float oneMillisecond = 0.001f;

// Without release, a note dies away this quickly after its key is let go.
constexpr float shortRelease = 0.005f;

// At a modulation amount of 1, a full-scale source moves pitch or cutoff two octaves.
constexpr double modulationRangeSemitones = 24.0;

// Oscillator 3 without keyboard control sits at A3, moved only by its own detune and octave.
constexpr double freeRunningOsc3Note = 57.0;

// The MIDI modulation wheel alone reaches at most a semitone (127 / 3048 = 1/24 of the range).
constexpr double wheelControllerDivisor = 3048.0;

// Full pressure at an aftertouch amount of 1 adds as much modulation as the
// Modulation Amount knob turned fully up.
constexpr double pressureDivisor = 127.0;

// At a velocity-to-cutoff amount of 1, the hardest key opens the filter two octaves.
constexpr double velocityCutoffSemitones = 24.0;

// At a timbre-to-cutoff amount of 1, MPE's timbre (controller 74) from 0 to 127
// moves the cutoff two octaves down and up from its centre at 64.
constexpr double timbreCutoffSemitones = 24.0;

// An MPE wheel's travel either side of its centre, 8192: 0 bends the whole
// range down and 16383 one step short of it up, so a controller's bend of a
// whole number of semitones lands exactly.
constexpr double wheelHalfTravel = 8192.0;

constexpr double secondsPerMinute = 60.0;

double frequencyOfNote (double note) noexcept
{
    return 440.0 * std::exp2 ((note - 69.0) / 12.0);
}

double noteOfFrequency (double hz) noexcept
{
    return 12.0 * std::log2 (hz / 440.0) + 69.0;
}

double octaveFactorOf (int choice) noexcept
{
    // "LO" sits seven octaves below "8"; the others step by octaves from 32' down to 2'.
    return choice > 0 ? std::pow (2.0, (double) choice - 3.0) : 0.0078125;
}
} // namespace

VornVoice::VornVoice()
    : cutoffNote (noteOfFrequency (10000.0))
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

    resetGlideRamp();
    awaitingFirstNote = true;
    outputGain.reset (millisecondSteps);
    suspendAfterSamples = static_cast<juce::int64> (std::min (std::ceil (suspendAfterSeconds * sampleRate), 1.0e15));

    workBufferSize = juce::jmax (1, maximumBlockSize);
    for (auto& b : oscOutput)
        b.setSize (1, workBufferSize);
    noiseOutput.setSize (1, workBufferSize);
    for (auto& b : oscFrequency)
        b.setSize (1, workBufferSize);
    cutoffFrequency.setSize (1, workBufferSize);
    modulationRate.setSize (1, workBufferSize);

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
    applyLoudnessContourSettings();
    applyFilterContourSettings();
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

    // The note starts where its channel's wheel stands, though it moved while
    // nothing sounded. An untouched wheel leaves the voice as it is.
    if (currentPitchWheelPosition != wheelCentre || pitchWheelPosition != wheelUntouched)
        pitchWheelPosition = currentPitchWheelPosition;

    // Velocity spans 9 dB: a full-strength key plays at the set gain.
    velocityGain = juce::Decibels::decibelsToGain (9.0f * velocity - 9.0f);
    noteVelocity = (double) velocity;

    // A key's own pressure starts afresh with it; the channel's carries on.
    notePressure = 0.0;

    // The first note after construction or a rate change has no note to glide from.
    const auto note = noteOfKey (midiNoteNumber);

    if (std::exchange (awaitingFirstNote, false) && glideEnabled.load (std::memory_order_relaxed))
        glide.setCurrentAndTargetValue (note);
    else
        glide.setTargetValue (note);
    glidingFromLastNote = glide.isSmoothing();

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
    pitchWheelPosition = newPitchWheelValue;
}

void VornVoice::noteExpressionChanged (const NoteExpression& newExpression) noexcept
{
    const auto bendBefore = pitchBend();
    const auto wasActive = expression.active;
    expression = newExpression;

    // A note that takes over from another finger's glides from the pitch that
    // sounded, that finger's bend and all; a bend within a note moves at once.
    if (glidingFromLastNote && wasActive && expression.active)
    {
        if (const auto shift = bendBefore - pitchBend(); shift != 0.0)
        {
            const auto target = glide.getTargetValue();
            glide.setCurrentAndTargetValue (glide.getCurrentValue() + shift);
            glide.setTargetValue (target);
        }
    }
}

double VornVoice::pitchBend() const noexcept
{
    const auto range = (double) bendRange.load (std::memory_order_relaxed);

    // MPE: the master channel's wheel over the bend range, plus the note's own over its range.
    if (expression.active)
        return (expression.masterWheel - NoteExpression::wheelCentre) / wheelHalfTravel * range
             + (expression.noteWheel - NoteExpression::wheelCentre) / wheelHalfTravel * (double) expression.noteBendRange;

    if (pitchWheelPosition == wheelUntouched)
        return 0.0;

    // ± the bend range; the wheel's centre, 8192, lands just above zero (+0.000732 at 12 semitones).
    return pitchWheelPosition * (2.0 * range) / 16383.0 - range;
}

void VornVoice::controllerMoved (int controllerNumber, int newControllerValue)
{
    if (controllerNumber == 1)
        wheelController = newControllerValue / wheelControllerDivisor;
}

void VornVoice::channelPressureChanged (int newChannelPressureValue)
{
    channelPressure = newChannelPressureValue / pressureDivisor;
}

void VornVoice::aftertouchChanged (int newAftertouchValue)
{
    // The framework passes on only the sounding key's pressure.
    notePressure = newAftertouchValue / pressureDivisor;
}

double VornVoice::timbreSemitones() const noexcept
{
    // Both halves of the controller's travel reach the full swing: 0 down, 127 up.
    const auto fromCentre = expression.timbre - NoteExpression::timbreCentre;
    const auto halfTravel = fromCentre < 0 ? (double) NoteExpression::timbreCentre : 127.0 - NoteExpression::timbreCentre;
    return timbreToCutoff.load (std::memory_order_relaxed) * fromCentre / halfTravel * timbreCutoffSemitones;
}

double VornVoice::modulationDepth() const noexcept
{
    // The knob, the wheel and the harder of the two pressures add up; at no
    // aftertouch amount the pressure term is an exact zero.
    const auto pressure = std::max (channelPressure, notePressure);
    return wheelController + modulationAmount.load (std::memory_order_relaxed)
         + aftertouchAmount.load (std::memory_order_relaxed) * pressure;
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
    followTuning();
    glidingFromLastNote = false;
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
            if (quietSamples >= suspendAfterSamples)
            {
                clearOutput (outputBuffer, startSample, numSamples);
                skip (numSamples);
                return;
            }

            count = static_cast<int> (std::min<juce::int64> (count, suspendAfterSamples - quietSamples));
            quietSamples += count;
        }
        else
        {
            quietSamples = 0;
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

void VornVoice::clearOutput (juce::AudioBuffer<float>& output, int startSample, int numSamples) noexcept
{
    if (output.getNumChannels() > 0 && numSamples > 0)
        output.clear (0, startSample, numSamples);
}

double VornVoice::noteOfKey (int key) noexcept
{
    if (keyTuning == nullptr)
        return (double) key;

    tuningSeen = keyTuning->getMovesOf (key);
    const auto note = keyTuning->noteOf (key);

    // The synthesiser plays no unmapped key; one unmapped while it sounds stays where it was.
    return std::isnan (note) ? glide.getTargetValue() : note;
}

void VornVoice::followTuning() noexcept
{
    // A sounding key retuned at once moves its note as a new key would: through
    // the glide. A retune meant for the next note leaves it where it is.
    const auto key = getCurrentlyPlayingNote();

    if (keyTuning != nullptr && key >= 0 && keyTuning->getMovesOf (key) != tuningSeen)
        glide.setTargetValue (noteOfKey (key));
}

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
    const auto pitchBefore = glide.getCurrentValue();
    glide.skip (numSamples);
    outputGain.skip (numSamples);
    mixer.skip (numSamples);

    if (modSourceIsLfo.load (std::memory_order_relaxed))
        lfo.skip (numSamples);

    const auto frequencies = restingFrequencies (0.5 * (pitchBefore + glide.getCurrentValue()));

    for (size_t n = 0; n < oscillators.size(); ++n)
        oscillators[n].skip (numSamples, frequencies[n]);
}

std::array<double, 3> VornVoice::restingFrequencies (double pitch) noexcept
{
    const auto base = frequencyOfNote (pitch + pitchBend() + tune.load (std::memory_order_relaxed));
    const auto detune3 = osc3Detune.load (std::memory_order_relaxed);
    const auto octave3 = octaveFactor[2].load (std::memory_order_relaxed);
    const auto osc3 = osc3KeyboardControl.load (std::memory_order_relaxed)
                          ? base * intervalRatios[1].of (detune3) * octave3
                          : freeOsc3Note.of (detune3 + freeRunningOsc3Note) * octave3;

    return { base * octaveFactor[0].load (std::memory_order_relaxed),
             base * intervalRatios[0].of (osc2Detune.load (std::memory_order_relaxed)) * octaveFactor[1].load (std::memory_order_relaxed),
             osc3 };
}

void VornVoice::renderRange (juce::AudioBuffer<float>& output, int numSamples)
{
    renderControlPath (numSamples);

    const auto wheel = modulationDepth();
    const auto mix = modulationMix.load (std::memory_order_relaxed);

    // A source the mixer leaves out is not rendered: a muted oscillator moves
    // on at its mean frequency in one step, to come in where it would be had
    // it played; muted noise waits where it stopped unless it is the
    // modulation's right-hand source (whose draws it shares).
    for (size_t n = 0; n < 2; ++n)
    {
        if (mixer.isOscillatorSilent ((int) n))
        {
            oscOutput[n].clear();
            oscillators[n].skip (numSamples, meanFrequency[n]);
        }
        else
        {
            oscillators[n].render (oscOutput[n], oscFrequency[n], modulationRate, wheel, mix, channelCount, 0, numSamples);
        }
    }

    if (mixer.isNoiseSilent() && modSourceIsLfo.load (std::memory_order_relaxed))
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
    const auto* cutoff = cutoffFrequency.getReadPointer (0);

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

    if (! filterOversampled)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            filter.setCutoff (cutoff[i]);
            samples[i] = filter.processSample (samples[i]);
        }
        return;
    }

    // Each cutoff holds for the sample's every sub-sample.
    auto* over = filterOversampler.processSamplesUp (samples, numSamples);
    const auto factor = filterOversampler.getOversamplingFactor();

    for (int i = 0; i < numSamples; ++i)
    {
        filter.setCutoff (cutoff[i]);
        for (int j = 0; j < factor; ++j, ++over)
            *over = filter.processSample (*over);
    }

    filterOversampler.processSamplesDown (samples, numSamples);
}

void VornVoice::renderControlPath (int numSamples)
{
    // The contour's full swing: from the cutoff setting up to the note of 10 kHz above it.
    const double contourRange = 12.0 * std::log2 (20000.0 / 440.0) + 69.0 - 12.0;

    const auto keyTracking = (keyboardControl1.load (std::memory_order_relaxed) ? keyTrack1Weight : 0.0)
                           + (keyboardControl2.load (std::memory_order_relaxed) ? keyTrack2Weight : 0.0);
    auto cutoffSetting = cutoffNote.load (std::memory_order_relaxed)
                       + velocityToCutoff.load (std::memory_order_relaxed) * noteVelocity * velocityCutoffSemitones;

    if (expression.active)
        cutoffSetting += timbreSemitones();
    const auto contourDepth = contourRange * contourAmount.load (std::memory_order_relaxed);
    const auto mix = modulationMix.load (std::memory_order_relaxed);
    const auto wheel = modulationDepth();
    const auto leftIsContour = modSourceIsContour.load (std::memory_order_relaxed);
    const auto rightIsLfo = modSourceIsLfo.load (std::memory_order_relaxed);
    const auto toPitch = oscModulation.load (std::memory_order_relaxed);
    const auto toCutoff = filterModulation.load (std::memory_order_relaxed);
    const auto pitchOffset = pitchBend() + tune.load (std::memory_order_relaxed);
    const auto detune2 = osc2Detune.load (std::memory_order_relaxed);
    const auto detune3 = osc3Detune.load (std::memory_order_relaxed);
    const std::array<double, 3> octave { octaveFactor[0].load (std::memory_order_relaxed),
                                         octaveFactor[1].load (std::memory_order_relaxed),
                                         octaveFactor[2].load (std::memory_order_relaxed) };
    const auto osc3FollowsKeyboard = osc3KeyboardControl.load (std::memory_order_relaxed);

    // Oscillator 3 plays while it is heard or is the left-hand source; otherwise it waits.
    const auto osc3Plays = ! leftIsContour || ! mixer.isOscillatorSilent (2);
    const auto freeOsc3Frequency = freeOsc3Note.of (detune3 + freeRunningOsc3Note) * octave[2];

    // Oscillators 2 and 3 sit a fixed interval from oscillator 1: one exponential
    // a sample serves all three.
    const auto ratio2 = intervalRatios[0].of (detune2) * octave[1];
    const auto ratio3 = intervalRatios[1].of (detune3) * octave[2];

    // The LFO is heard only while the modulation reaches pitch or cutoff with some of
    // the right-hand source in the mix; otherwise it just runs on, a block at a
    // time: stepped to the bit while free, moved in one step while locked to
    // the song (the next block puts its phase where the song says anyway).
    const auto lfoHeard = rightIsLfo && (toPitch || toCutoff) && mix != 0.0;
    if (rightIsLfo && ! lfoHeard)
    {
        if (lfoLocked)
            lfo.skip (numSamples);
        else
            lfo.advance (numSamples);
    }

    // The modulation rate drives the oscillators' droop: how fast the routed sources move.
    const auto osc3RateWeight = (toPitch && ! leftIsContour) ? std::sqrt (1.0 - mix) : 0.0;
    const auto lfoRateTerm = (toPitch && rightIsLfo) ? std::sqrt (mix) * lfoFrequency : 0.0;

    auto* f1 = oscFrequency[0].getWritePointer (0);
    auto* f2 = oscFrequency[1].getWritePointer (0);
    auto* f3 = oscFrequency[2].getWritePointer (0);
    auto* cutoff = cutoffFrequency.getWritePointer (0);
    auto* rate = modulationRate.getWritePointer (0);
    auto* osc3Out = oscOutput[2].getWritePointer (0);
    auto& osc3 = oscillators[2];

    // What a muted oscillator moves on by: the mean of its frequency over the range.
    auto baseSum = 0.0;

    // The loop in two builds: while the modulation reaches neither pitch nor
    // cutoff, it is not computed at all (its sources still advance).
    const auto renderLoop = [&] (auto routed)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto pitch = glide.getNextValue();
            const auto contour = (double) filterContour.getNextSample();
            const auto cutoffNoteNow = keyTracking * pitch + cutoffSetting + contour * contourDepth;

            // The right-hand source only advances while it is selected.
            [[maybe_unused]] const auto right = lfoHeard ? (double) lfo.nextSample() : rightIsLfo ? 0.0 : (double) noise.nextValue();
            auto modulation = 0.0;

            if constexpr (decltype (routed)::value)
            {
                const auto left = leftIsContour ? contour : juce::jlimit (-1.0, 1.0, lastOsc3Output);
                modulation = ((1.0 - mix) * left + mix * right) * wheel * modulationRangeSemitones;
            }

            const auto p1 = pitch + pitchOffset + (toPitch ? modulation : 0.0);
            const auto base = noteFrequencies[0].of (p1);
            baseSum += base;

            f1[i] = base * octave[0];
            f2[i] = base * ratio2;
            f3[i] = base * ratio3;
            cutoff[i] = noteFrequencies[1].of (cutoffNoteNow + (toCutoff ? modulation : 0.0));
            rate[i] = osc3RateWeight * f3[i] + lfoRateTerm;

            // Oscillator 3 is rendered here, a sample at a time, because its last output is
            // the next sample's modulation source.
            const auto osc3Frequency = osc3FollowsKeyboard ? f3[i] : freeOsc3Frequency;

            if (osc3Plays)
            {
                // A free oscillator keeps only the mix droop.
                osc3.updateDroop (osc3FollowsKeyboard ? rate[i] : 0.0, wheel, mix);
                const auto y = osc3.nextSample (osc3Frequency);
                lastOsc3Output = (double) y;
                osc3Out[i] = y;
            }
            else
            {
                osc3Out[i] = 0.0f;
            }

            if (i == numSamples - 1)
            {
                lastPitch = pitch;
                lastOscillatorFrequency = { f1[i], f2[i], osc3Frequency };
                lastCutoffFrequency = cutoff[i];
            }
        }
    };

    if (toPitch || toCutoff)
        renderLoop (std::true_type {});
    else
        renderLoop (std::false_type {});

    const auto meanBase = baseSum / (double) numSamples;
    meanFrequency = { meanBase * octave[0], meanBase * ratio2, osc3FollowsKeyboard ? meanBase * ratio3 : freeOsc3Frequency };

    if (! osc3Plays)
        osc3.skip (numSamples, meanFrequency[2]);

    oscOutput[2].setNotClear();
}

double VornVoice::NoteFrequency::of (double newNote) noexcept
{
    if (! (newNote == note))
    {
        note = newNote;
        frequency = frequencyOfNote (newNote);
    }

    return frequency;
}

double VornVoice::IntervalRatio::of (double newSemitones) noexcept
{
    if (! (newSemitones == semitones))
    {
        semitones = newSemitones;
        ratio = std::exp2 (newSemitones / 12.0);
    }

    return ratio;
}

//==============================================================================
void VornVoice::applyPendingChanges() noexcept
{
    const auto changes = pendingChanges.exchange (0, std::memory_order_acq_rel);

    if (changes == 0)
        return;

    if ((changes & loudnessContourChanged) != 0)
        applyLoudnessContourSettings();

    if ((changes & filterContourChanged) != 0)
        applyFilterContourSettings();

    if ((changes & glideChanged) != 0)
        resetGlideRamp();

    if ((changes & outputGainChanged) != 0)
        updateOutputGain();
}

float VornVoice::releaseTime (float decaySeconds) const noexcept
{
    // Without release a contour lets go in 5 ms; with it, it releases over its decay time.
    return releaseEnabled.load (std::memory_order_relaxed) ? decaySeconds : shortRelease;
}

// Each contour takes only its own settings, so a knob of one never disturbs the other's tail.
void VornVoice::applyLoudnessContourSettings() noexcept
{
    const auto decay = loudnessDecay.load (std::memory_order_relaxed);
    loudnessContour.setParameters ({ loudnessAttack.load (std::memory_order_relaxed), decay,
                                     loudnessSustain.load (std::memory_order_relaxed), releaseTime (decay) });
}

void VornVoice::applyFilterContourSettings() noexcept
{
    const auto decay = filterDecay.load (std::memory_order_relaxed);
    filterContour.setParameters ({ filterAttack.load (std::memory_order_relaxed), decay,
                                   filterSustain.load (std::memory_order_relaxed), releaseTime (decay) });
}

void VornVoice::setGlideTime (float seconds) noexcept
{
    glideTime.store (seconds, std::memory_order_relaxed);
    request (glideChanged);
}

void VornVoice::resetGlideRamp() noexcept
{
    // Glide off still slides between notes, over 1 ms. A reset ends any glide in progress.
    const auto seconds = glideEnabled.load (std::memory_order_relaxed) ? glideTime.load (std::memory_order_relaxed)
                                                                       : oneMillisecond;
    glide.reset (static_cast<int> (std::floor ((double) seconds * sampleRate)));
}

void VornVoice::updateOutputGain() noexcept
{
    const auto enabled = gainEnabled.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
    outputGain.setTargetValue (gain.load (std::memory_order_relaxed) * velocityGain * enabled);
}

void VornVoice::updateOscillatorDroopSwitches() noexcept
{
    // Every oscillator's integrators droop with pitch modulation, and more with noise as the source.
    const auto modulationDroop = oscModulation.load (std::memory_order_relaxed);
    const auto mixDroop = ! modSourceIsLfo.load (std::memory_order_relaxed);

    for (auto& osc : oscillators)
    {
        osc.setModulationDroopEnabled (modulationDroop);
        osc.setMixDroopEnabled (mixDroop);
    }
}

//==============================================================================
void VornVoice::setOscillatorOctave (int oscillator, int octave) noexcept
{
    octaveFactor[(size_t) oscillator].store (octaveFactorOf (octave), std::memory_order_relaxed);
}

void VornVoice::setOscillatorDetune (int oscillator, double semitones) noexcept
{
    jassert (oscillator == 1 || oscillator == 2);
    (oscillator == 1 ? osc2Detune : osc3Detune).store (semitones, std::memory_order_relaxed);
}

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

void VornVoice::setCutoff (double hz) noexcept
{
    cutoffNote.store (noteOfFrequency (hz), std::memory_order_relaxed);
}

void VornVoice::setFilterAttack (float seconds) noexcept
{
    filterAttack.store (seconds, std::memory_order_relaxed);
    request (filterContourChanged);
}

void VornVoice::setFilterDecay (float seconds) noexcept
{
    filterDecay.store (seconds, std::memory_order_relaxed);
    request (filterContourChanged);
}

void VornVoice::setFilterSustain (float level) noexcept
{
    filterSustain.store (level, std::memory_order_relaxed);
    request (filterContourChanged);
}

void VornVoice::setLoudnessAttack (float seconds) noexcept
{
    loudnessAttack.store (seconds, std::memory_order_relaxed);
    request (loudnessContourChanged);
}

void VornVoice::setLoudnessDecay (float seconds) noexcept
{
    loudnessDecay.store (seconds, std::memory_order_relaxed);
    request (loudnessContourChanged);
}

void VornVoice::setLoudnessSustain (float level) noexcept
{
    loudnessSustain.store (level, std::memory_order_relaxed);
    request (loudnessContourChanged);
}

void VornVoice::setReleaseOn (bool on) noexcept
{
    releaseEnabled.store (on, std::memory_order_relaxed);
    request (loudnessContourChanged);
    request (filterContourChanged);
}

void VornVoice::setGlideOn (bool on) noexcept
{
    glideEnabled.store (on, std::memory_order_relaxed);
    request (glideChanged);
}

void VornVoice::setOscillatorModulation (bool on) noexcept
{
    oscModulation.store (on, std::memory_order_relaxed);
    updateOscillatorDroopSwitches();
}

void VornVoice::setModulationRightIsLfo (bool lfoSource) noexcept
{
    modSourceIsLfo.store (lfoSource, std::memory_order_relaxed);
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
