#include "voice/ControlPath.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace
{
// The single-precision 1 ms that every "1 ms" ramp of the voice is counted from.
constexpr float oneMillisecond = 0.001f;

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

ControlPath::ControlPath()
    : cutoffNote (noteOfFrequency (10000.0))
{
}

void ControlPath::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    resetGlideRamp();
    awaitingFirstNote = true;

    const auto size = juce::jmax (1, maximumBlockSize);
    for (auto& b : oscFrequency)
        b.setSize (1, size);
    cutoffFrequency.setSize (1, size);
    modulationRate.setSize (1, size);
}

void ControlPath::setOscillatorOctave (int oscillator, int octave) noexcept
{
    octaveFactor[(size_t) oscillator].store (octaveFactorOf (octave), std::memory_order_relaxed);
}

void ControlPath::setOscillatorDetune (int oscillator, double semitones) noexcept
{
    jassert (oscillator == 1 || oscillator == 2);
    (oscillator == 1 ? osc2Detune : osc3Detune).store (semitones, std::memory_order_relaxed);
}

void ControlPath::setCutoff (double hz) noexcept
{
    cutoffNote.store (noteOfFrequency (hz), std::memory_order_relaxed);
}

void ControlPath::setGlideOn (bool on) noexcept
{
    glideEnabled.store (on, std::memory_order_relaxed);
    glideChanged.store (true, std::memory_order_release);
}

void ControlPath::setGlideTime (float seconds) noexcept
{
    glideTime.store (seconds, std::memory_order_relaxed);
    glideChanged.store (true, std::memory_order_release);
}

//==============================================================================
void ControlPath::applyPendingChanges() noexcept
{
    if (glideChanged.exchange (false, std::memory_order_acq_rel))
        resetGlideRamp();
}

void ControlPath::resetGlideRamp() noexcept
{
    // Glide off still slides between notes, over 1 ms. A reset ends any glide in progress.
    const auto seconds = glideEnabled.load (std::memory_order_relaxed) ? glideTime.load (std::memory_order_relaxed)
                                                                       : oneMillisecond;
    glide.reset (static_cast<int> (std::floor ((double) seconds * sampleRate)));
}

void ControlPath::startNote (int midiNoteNumber, float velocity, int currentPitchWheelPosition) noexcept
{
    // The note starts where its channel's wheel stands, though it moved while
    // nothing sounded. An untouched wheel leaves the voice as it is.
    if (currentPitchWheelPosition != wheelCentre || pitchWheelPosition != wheelUntouched)
        pitchWheelPosition = currentPitchWheelPosition;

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
}

void ControlPath::startBlock (int soundingKey) noexcept
{
    // A sounding key retuned at once moves its note as a new key would: through
    // the glide. A retune meant for the next note leaves it where it is.
    if (keyTuning != nullptr && soundingKey >= 0 && keyTuning->getMovesOf (soundingKey) != tuningSeen)
        glide.setTargetValue (noteOfKey (soundingKey));

    glidingFromLastNote = false;
}

double ControlPath::noteOfKey (int key) noexcept
{
    if (keyTuning == nullptr)
        return (double) key;

    tuningSeen = keyTuning->getMovesOf (key);
    const auto note = keyTuning->noteOf (key);

    // The synthesiser plays no unmapped key; one unmapped while it sounds stays where it was.
    return std::isnan (note) ? glide.getTargetValue() : note;
}

void ControlPath::noteExpressionChanged (const NoteExpression& newExpression) noexcept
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

double ControlPath::pitchBend() const noexcept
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

void ControlPath::controllerMoved (int controllerNumber, int newControllerValue) noexcept
{
    if (controllerNumber == 1)
        wheelController = newControllerValue / wheelControllerDivisor;
}

void ControlPath::channelPressureChanged (int newChannelPressureValue) noexcept
{
    channelPressure = newChannelPressureValue / pressureDivisor;
}

void ControlPath::aftertouchChanged (int newAftertouchValue) noexcept
{
    // The framework passes on only the sounding key's pressure.
    notePressure = newAftertouchValue / pressureDivisor;
}

double ControlPath::timbreSemitones() const noexcept
{
    // Both halves of the controller's travel reach the full swing: 0 down, 127 up.
    const auto fromCentre = expression.timbre - NoteExpression::timbreCentre;
    const auto halfTravel = fromCentre < 0 ? (double) NoteExpression::timbreCentre : 127.0 - NoteExpression::timbreCentre;
    return timbreToCutoff.load (std::memory_order_relaxed) * fromCentre / halfTravel * timbreCutoffSemitones;
}

double ControlPath::modulationDepth() const noexcept
{
    // The knob, the wheel and the harder of the two pressures add up; at no
    // aftertouch amount the pressure term is an exact zero.
    const auto pressure = std::max (channelPressure, notePressure);
    return wheelController + modulationAmount.load (std::memory_order_relaxed)
         + aftertouchAmount.load (std::memory_order_relaxed) * pressure;
}

//==============================================================================
std::array<double, 3> ControlPath::skip (int numSamples) noexcept
{
    const auto pitchBefore = glide.getCurrentValue();
    glide.skip (numSamples);
    return restingFrequencies (0.5 * (pitchBefore + glide.getCurrentValue()));
}

std::array<double, 3> ControlPath::restingFrequencies (double pitch) noexcept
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

void ControlPath::render (int numSamples, const Sources& sources, float* osc3Out)
{
    // Nothing to compute; a held block's copies of its first sample would run on past the buffers.
    if (numSamples <= 0)
        return;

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
    const auto osc3Plays = ! leftIsContour || sources.osc3Heard;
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
    auto& lfo = sources.lfo;
    if (rightIsLfo && ! lfoHeard)
    {
        if (sources.lfoLocked)
            lfo.skip (numSamples);
        else
            lfo.advance (numSamples);
    }

    // The modulation rate drives the oscillators' droop: how fast the routed sources move.
    const auto osc3RateWeight = (toPitch && ! leftIsContour) ? std::sqrt (1.0 - mix) : 0.0;
    const auto lfoRateTerm = (toPitch && rightIsLfo) ? std::sqrt (mix) * sources.lfoFrequency : 0.0;

    auto* f1 = oscFrequency[0].getWritePointer (0);
    auto* f2 = oscFrequency[1].getWritePointer (0);
    auto* f3 = oscFrequency[2].getWritePointer (0);
    auto* cutoff = cutoffFrequency.getWritePointer (0);
    auto* rate = modulationRate.getWritePointer (0);
    auto& osc3 = sources.osc3;
    auto& filterContour = sources.filterContour;
    auto& noise = sources.noise;

    if (osc3Plays)
        osc3.holdDroop (wheel, mix);

    // What a muted oscillator moves on by: the mean of its frequency over the range.
    auto baseSum = 0.0;

    // The loop in two builds: while the modulation reaches neither pitch nor
    // cutoff, it is not computed at all (its sources still advance).
    const auto renderLoop = [&] (auto routed, int count)
    {
        for (int i = 0; i < count; ++i)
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
                osc3.updateHeldDroop (osc3FollowsKeyboard ? rate[i] : 0.0);
                const auto y = osc3.nextSample (osc3Frequency);
                lastOsc3Output = (double) y;
                osc3Out[i] = y;
            }
            else
            {
                osc3Out[i] = 0.0f;
            }

            if (i == count - 1)
            {
                lastPitch = pitch;
                lastOscillatorFrequency = { f1[i], f2[i], osc3Frequency };
                lastCutoffFrequency = cutoff[i];
            }
        }
    };

    // Nothing moves within the block: the glide has settled, nothing is routed,
    // oscillator 3 waits and the contour either holds its level or does not
    // reach the cutoff (a zero depth). The first sample's values then hold
    // for all of them; the contour still steps and the mean still sums
    // sample by sample, so everything is what the loop would leave.
    const auto held = rightIsLfo && ! osc3Plays && ! glide.isSmoothing()
                   && (contourDepth == 0.0 || filterContour.holdsLevel());

    lastRenderHeld = held && ! (toPitch || toCutoff);

    if (toPitch || toCutoff)
    {
        renderLoop (std::true_type {}, numSamples);
    }
    else
    {
        renderLoop (std::false_type {}, held ? 1 : numSamples);

        if (held)
        {
            if (! filterContour.holdsLevel())
                for (int i = 1; i < numSamples; ++i)
                    filterContour.getNextSample();

            const auto base = noteFrequencies[0].frequency;
            for (int i = 1; i < numSamples; ++i)
                baseSum += base;

            for (auto* values : { f1, f2, f3, cutoff, rate })
                std::fill (values + 1, values + numSamples, values[0]);
            std::fill (osc3Out + 1, osc3Out + numSamples, osc3Out[0]);
        }
    }

    const auto meanBase = baseSum / (double) numSamples;
    meanFrequency = { meanBase * octave[0], meanBase * ratio2, osc3FollowsKeyboard ? meanBase * ratio3 : freeOsc3Frequency };

    if (! osc3Plays)
        osc3.skip (numSamples, meanFrequency[2]);
}

double ControlPath::NoteFrequency::of (double newNote) noexcept
{
    if (! (newNote == note))
    {
        note = newNote;
        frequency = frequencyOfNote (newNote);
    }

    return frequency;
}

double ControlPath::IntervalRatio::of (double newSemitones) noexcept
{
    if (! (newSemitones == semitones))
    {
        semitones = newSemitones;
        ratio = std::exp2 (newSemitones / 12.0);
    }

    return ratio;
}
