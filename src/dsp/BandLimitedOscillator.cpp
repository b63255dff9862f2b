#include "dsp/BandLimitedOscillator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int stepCentreTap = 16;           // the band-limited path's latency, in samples
constexpr double sincScale = 2.827433388230814; // 0.9 pi: impulses stop at 0.9 of the Nyquist frequency
constexpr double windowBase = 0.51;
constexpr double windowDepth = 0.49;
constexpr double windowRate = 0.03125;       // 1 / 32 taps
constexpr double rowsPerSample = 1000.0;

// The Clean impulses: a sinc cut at the same 0.9 of the Nyquist frequency under
// a Kaiser window 62 samples wide. With beta 12 everything above 0.546 of the
// sample rate, all that can fold back below 20 kHz at 44.1 kHz, stays more than
// 125 dB down (100 dB from 0.51 up), and the passband is as flat as the classic
// one to 0.4 of the rate. The window spans taps 0 to 62 for every offset up to a whole
// sample, so no row cuts off a tail of it.
constexpr int cleanCentreTap = 31;           // the Clean path's latency, in samples
constexpr double cleanWindowHalfWidth = 31.0; // samples
constexpr double cleanKaiserBeta = 12.0;
constexpr double cleanCutoff = 0.9;          // of the Nyquist frequency
constexpr double cleanRowsPerSample = BandLimitedOscillator::cleanStepTableRows;

// Switching quality moves the edges still to be written by the difference in
// latency, so that the period in progress keeps its length.
constexpr int latencyChange = cleanCentreTap - stepCentreTap;

constexpr double leakFrequencyHz = 8.0;      // with no modulation the integrators are 8 Hz low-passes
constexpr double sawSquareRateDroopHz = 200.0;
constexpr double sawSquareMixDroopHz = 350.0;
constexpr double triangleRateDroopHz = 120.0;
constexpr double triangleMixDroopHz = 120.0;
constexpr double droopRateScale = 0.004;     // 250 Hz of modulation rate gives the full rate droop
constexpr double mixDroopExponent = 1.5;

// A tick writes at most one edge of each kind, so at or above the sample rate the
// steps fall behind the integrators' ramp and the output settles on an offset.
// Frequencies are held just below it; everything lower plays as asked.
constexpr double highestFrequencyRatio = 0.999;

constexpr double triangleSlopeScale = 8.0;
constexpr float blendSawLevel = 0.3f;
constexpr float blendTriangleLevel = 0.7f;

static_assert (std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
               "the audio thread reads these without locking");
static_assert (BandLimitedOscillator::ringSize == 256, "the ring index is a byte that wraps by itself");

// Truncation toward zero into int, pinned to the int range so that an absurdly
// long period cannot overflow the conversion.
int truncateToInt (double value) noexcept
{
    constexpr auto highest = static_cast<double> (std::numeric_limits<int>::max());
    constexpr auto lowest = static_cast<double> (std::numeric_limits<int>::min());
    return static_cast<int> (std::clamp (value, lowest, highest));
}

// The modified Bessel function of the first kind, order 0, by its power series:
// the terms shrink fast enough for the window's arguments (at most beta).
double besselI0 (double x) noexcept
{
    const auto quarterSquare = 0.25 * x * x;
    auto term = 1.0;
    auto sum = 1.0;

    for (int k = 1; term > 1.0e-17 * sum; ++k)
    {
        term *= quarterSquare / (static_cast<double> (k) * k);
        sum += term;
    }

    return sum;
}

// One Clean impulse of unit area, centred `delay` samples after tap 31.
std::array<double, BandLimitedOscillator::cleanStepTableTaps> cleanImpulse (double delay)
{
    std::array<double, BandLimitedOscillator::cleanStepTableTaps> taps {};
    const auto windowScale = 1.0 / besselI0 (cleanKaiserBeta);
    auto sum = 0.0;

    for (size_t j = 0; j < taps.size(); ++j)
    {
        const auto x = static_cast<double> (j) - cleanCentreTap - delay;
        const auto t = x / cleanWindowHalfWidth;

        if (std::abs (t) > 1.0)
            continue;

        const auto window = besselI0 (cleanKaiserBeta * std::sqrt (1.0 - t * t)) * windowScale;
        const auto phase = juce::MathConstants<double>::pi * cleanCutoff * x;
        taps[j] = window * (x == 0.0 ? 1.0 : std::sin (phase) / phase);
        sum += taps[j];
    }

    for (auto& tap : taps)
        tap /= sum;

    return taps;
}
} // namespace

BandLimitedOscillator::StepTable::StepTable()
{
    for (int r = 0; r < stepTableRows; ++r)
    {
        const auto b = r * 0.001;
        auto& row = rows[static_cast<size_t> (r)];
        auto sum = 0.0;

        for (int j = 0; j < stepTableTaps; ++j)
        {
            const auto x = static_cast<double> (j - stepCentreTap) - b;
            const auto sinc = x == 0.0 ? sincScale : std::sin (sincScale * x) / x;
            const auto window = windowBase - windowDepth * std::cos (juce::MathConstants<double>::twoPi * (j - b) * windowRate);
            row[static_cast<size_t> (j)] = window * sinc;
            sum += row[static_cast<size_t> (j)];
        }

        for (auto& entry : row)
            entry /= sum;
    }
}

const BandLimitedOscillator::StepTable& BandLimitedOscillator::getSharedStepTable()
{
    static const StepTable table;
    return table;
}

BandLimitedOscillator::CleanStepTable::CleanStepTable()
{
    // Every row reaches the next by its change; the last one reaches the impulse
    // a whole sample later.
    auto next = cleanImpulse (0.0);

    for (int r = 0; r < cleanStepTableRows; ++r)
    {
        auto& row = rows[static_cast<size_t> (r)];
        row.impulse = next;
        next = cleanImpulse ((r + 1) / cleanRowsPerSample);

        for (size_t j = 0; j < row.change.size(); ++j)
            row.change[j] = next[j] - row.impulse[j];
    }
}

const BandLimitedOscillator::CleanStepTable& BandLimitedOscillator::getSharedCleanStepTable()
{
    static const CleanStepTable table;
    return table;
}

BandLimitedOscillator::BandLimitedOscillator (int reverseSawToUse)
    : controlOscillator (reverseSawToUse != 0),
      reverseSaw (reverseSawToUse)
{
}

void BandLimitedOscillator::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    sampleInterval = 1.0 / newSampleRate;
    highestFrequency = highestFrequencyRatio * newSampleRate;

    const auto pole = [newSampleRate] (double frequencyHz)
    {
        return std::exp (-juce::MathConstants<double>::twoPi * frequencyHz / newSampleRate);
    };

    leakBase = pole (leakFrequencyHz);
    sawSquareRateSpan = pole (leakFrequencyHz) - pole (sawSquareRateDroopHz);
    sawSquareMixSpan = pole (leakFrequencyHz) - pole (sawSquareMixDroopHz);
    triangleRateSpan = pole (leakFrequencyHz) - pole (triangleRateDroopHz);
    triangleMixSpan = pole (leakFrequencyHz) - pole (triangleMixDroopHz);

    stepTable = &getSharedStepTable();
    cleanStepTable = &getSharedCleanStepTable();
    controlOscillator.prepare (newSampleRate);
    settleTicks = static_cast<int> (std::ceil (settleSeconds * newSampleRate));
}

void BandLimitedOscillator::updateDroop (double modulationRate, double modulationAmount, double modulationMix) noexcept
{
    // The mix rarely moves: its power is only taken again when it does.
    if (! (modulationMix == droopMix))
    {
        droopMix = modulationMix;
        droopMixPower = std::pow (modulationMix, mixDroopExponent);
    }

    setDroop (modulationRate, modulationAmount, droopMixPower,
              modulationDroopEnabled.load (std::memory_order_relaxed),
              mixDroopEnabled.load (std::memory_order_relaxed));
}

void BandLimitedOscillator::setDroop (double modulationRate, double modulationAmount, double mixPower,
                                      bool modulationDroop, bool mixDroop) noexcept
{
    const auto g = std::min (modulationRate * droopRateScale, 1.0);
    const auto m = mixDroop ? mixPower : 0.0;
    const auto a = modulationDroop ? modulationAmount : 0.0;

    sawSquareDroop = (g * g * sawSquareRateSpan + m * sawSquareMixSpan) * a;
    triangleDroop = (g * g * triangleRateSpan + m * triangleMixSpan) * a;
}

int BandLimitedOscillator::getLatencyInSamples() const noexcept
{
    return cleanSteps ? cleanCentreTap : stepCentreTap;
}

void BandLimitedOscillator::takeUpQuality (double frequencyHz) noexcept
{
    const auto wanted = quality.load (std::memory_order_relaxed) == clean;

    if (wanted == cleanSteps)
        return;

    // Edges already in the rings play out as written, and the next ones must be
    // heard when they would have been, so that the period in progress neither
    // stretches nor shrinks. Back to Classic, they are simply written later by
    // the change in latency.
    if (! wanted)
    {
        cleanSteps = false;
        sampleCounter -= latencyChange;
        return;
    }

    // To Clean they are written that much earlier, but the edges due within the
    // change in latency can no longer be reached by a Clean impulse: the classic
    // schedule writes them now, each into the slots its own tick would have used.
    const auto playable = frequencyHz > controlOscillatorLimitHz && frequencyHz <= std::numeric_limits<double>::max()
                          && stepTable != nullptr;
    const auto shape = waveform.load (std::memory_order_relaxed);
    const auto firstIndex = ringIndex;

    for (int t = 0; t < latencyChange; ++t)
    {
        if (playable)
        {
            const auto period = sampleRate / std::min (frequencyHz, highestFrequency);

            switch (shape)
            {
                case SawUp:        fallingSawSchedule (period); break;
                case SawTri:       if (reverseSaw != 0) risingSchedule (period); else pulseSchedule (period, Duty::half); break;
                case Square:       pulseSchedule (period, Duty::half); break;
                case WideSquare:   pulseSchedule (period, Duty::wide); break;
                case NarrowSquare: pulseSchedule (period, Duty::narrow); break;
                case Triangular:   pulseSchedule (period, Duty::half); break;
                default:           break;
            }
        }

        if (sampleCounter < std::numeric_limits<int>::max())
            ++sampleCounter;

        ringIndex = static_cast<std::uint8_t> (ringIndex + 1);
    }

    ringIndex = firstIndex;
    cleanSteps = true;
}

bool BandLimitedOscillator::isDue (double edgePosition) const noexcept
{
    return sampleCounter >= truncateToInt (edgePosition);
}

void BandLimitedOscillator::writeStep (double edgePosition, double& fraction, Ring& ring, bool rising) noexcept
{
    if (cleanSteps)
    {
        writeCleanStep (edgePosition, fraction, ring, rising);
        return;
    }

    fraction = edgePosition - std::trunc (edgePosition);
    const auto row = std::clamp (static_cast<int> (fraction * rowsPerSample), 0, stepTableRows - 1);
    const auto& taps = stepTable->rows[static_cast<size_t> (row)];

    for (int i = 0; i < stepTableTaps; ++i)
    {
        auto& slot = ring[static_cast<size_t> ((ringIndex + i) & (ringSize - 1))];

        if (rising)
            slot += taps[static_cast<size_t> (i)];
        else
            slot -= taps[static_cast<size_t> (i)];
    }
}

void BandLimitedOscillator::writeCleanStep (double edgePosition, double& fraction, Ring& ring, bool rising) noexcept
{
    // The edge's offset falls between two rows: the impulse is read between them,
    // so that its time is exact rather than rounded to a row. Rounded, a 1/1000
    // sample of jitter would alone leave spurious tones near -73 dB on a C7 saw.
    fraction = edgePosition - std::trunc (edgePosition);
    const auto position = fraction * cleanRowsPerSample;
    const auto row = std::clamp (static_cast<int> (position), 0, cleanStepTableRows - 1);
    const auto along = std::clamp (position - row, 0.0, 1.0);
    const auto& taps = cleanStepTable->rows[static_cast<size_t> (row)];
    const auto sign = rising ? 1.0 : -1.0;

    for (int i = 0; i < cleanStepTableTaps; ++i)
    {
        const auto tap = static_cast<size_t> (i);
        ring[static_cast<size_t> ((ringIndex + i) & (ringSize - 1))] += sign * (taps.impulse[tap] + along * taps.change[tap]);
    }
}

void BandLimitedOscillator::risingSchedule (double period) noexcept
{
    risingEdgePosition = period + risingEdgeFraction;

    if (isDue (risingEdgePosition))
    {
        sampleCounter = 0;
        writeStep (risingEdgePosition, risingEdgeFraction, risingRing, true);
    }
}

void BandLimitedOscillator::fallingSawSchedule (double period) noexcept
{
    fallingEdgePosition = period + fallingEdgeFraction;

    if (isDue (fallingEdgePosition))
    {
        sampleCounter = 0;
        writeStep (fallingEdgePosition, fallingEdgeFraction, fallingRing, false);
    }
}

void BandLimitedOscillator::pulseSchedule (double period, Duty duty) noexcept
{
    // The falling edge sits at the duty fraction of the way from the last rising
    // edge to the next one.
    const auto previousFraction = risingEdgeFraction;
    risingEdgePosition = period + previousFraction;

    switch (duty)
    {
        case Duty::half:   fallingEdgePosition = (risingEdgePosition + previousFraction) * 0.5; break;
        case Duty::wide:   fallingEdgePosition = risingEdgePosition * 0.65 + previousFraction * 0.35; break;
        case Duty::narrow: fallingEdgePosition = risingEdgePosition * 0.8 + previousFraction * 0.2; break;
    }

    if (isDue (risingEdgePosition))
    {
        // A period that ends in the tick of its own falling edge (a narrow pulse at
        // high pitch, or a period cut short by modulation) still gets that edge,
        // first: every rising step needs its falling step, or the square's
        // integrator climbs away from zero.
        if (! fallingStepDone)
            writeStep (fallingEdgePosition, fallingEdgeFraction, fallingRing, false);

        fallingStepDone = false;
        sampleCounter = 0;
        writeStep (risingEdgePosition, risingEdgeFraction, risingRing, true);
    }

    if (! fallingStepDone && isDue (fallingEdgePosition))
    {
        fallingStepDone = true;
        writeStep (fallingEdgePosition, fallingEdgeFraction, fallingRing, false);
    }
}

void BandLimitedOscillator::squareStep() noexcept
{
    squareIntegrator = (leakBase - sawSquareDroop) * squareIntegrator
                     + risingRing[ringIndex] + fallingRing[ringIndex];
}

void BandLimitedOscillator::triangleStep (double frequencyHz) noexcept
{
    // The square, integrated once more; its single-precision value is what the
    // triangle has always been built from.
    const auto square = static_cast<float> (squareIntegrator);
    triangleIntegrator = (leakBase - triangleDroop) * triangleIntegrator
                       + static_cast<double> (square) * triangleSlopeScale * frequencyHz * sampleInterval;
}

void BandLimitedOscillator::fallingSawStep (double period) noexcept
{
    risingSchedule (period);
    sawIntegrator = (leakBase - sawSquareDroop) * sawIntegrator + risingRing[ringIndex] - increment;
}

float BandLimitedOscillator::tick (double frequencyHz, int shape, int reverse) noexcept
{
    if (stepTable == nullptr)
        return 0.0f;

    const auto playable = frequencyHz > 0.0 && frequencyHz <= std::numeric_limits<double>::max();
    if (playable)
        frequencyHz = std::min (frequencyHz, highestFrequency);

    increment = frequencyHz * sampleInterval;
    auto result = 0.0f;

    if (playable)
    {
        const auto period = sampleRate / frequencyHz;

        switch (shape)
        {
            case SawUp:
                fallingSawSchedule (period);
                sawIntegrator = (leakBase - sawSquareDroop) * sawIntegrator + fallingRing[ringIndex] + increment;
                result = static_cast<float> (sawIntegrator);
                break;

            case SawTri:
                if (reverse != 0)
                {
                    fallingSawStep (period);
                    result = static_cast<float> (sawIntegrator);
                    break;
                }

                // The pulse schedule has already written this period's rising
                // step, so the saw's own schedule finds nothing due.
                pulseSchedule (period, Duty::half);
                squareStep();
                triangleStep (frequencyHz);
                fallingSawStep (period);
                result = blendSawLevel * static_cast<float> (sawIntegrator)
                       - blendTriangleLevel * static_cast<float> (triangleIntegrator);
                break;

            case Square:
                pulseSchedule (period, Duty::half);
                squareStep();
                result = static_cast<float> (squareIntegrator);
                break;

            case WideSquare:
                pulseSchedule (period, Duty::wide);
                squareStep();
                result = static_cast<float> (squareIntegrator - wideSquareOffset);
                break;

            case NarrowSquare:
                pulseSchedule (period, Duty::narrow);
                squareStep();
                result = static_cast<float> (squareIntegrator - narrowSquareOffset);
                break;

            case Triangular:
                pulseSchedule (period, Duty::half);
                squareStep();
                triangleStep (frequencyHz);
                result = static_cast<float> (triangleIntegrator);
                break;

            default:
                break;
        }
    }

    risingRing[ringIndex] = 0.0;
    fallingRing[ringIndex] = 0.0;

    if (sampleCounter < std::numeric_limits<int>::max())
        ++sampleCounter;

    ringIndex = static_cast<std::uint8_t> (ringIndex + 1);
    return result;
}

float BandLimitedOscillator::produceSample (double frequencyHz, int shape) noexcept
{
    if (frequencyHz <= controlOscillatorLimitHz)
    {
        controlOscillator.setFrequency (static_cast<float> (frequencyHz));
        return static_cast<float> (controlOscillator.nextSample());
    }

    return tick (frequencyHz, shape, reverseSaw);
}

float BandLimitedOscillator::nextSample (double frequencyHz) noexcept
{
    takeUpQuality (frequencyHz);
    lastOutput = produceSample (frequencyHz, waveform.load (std::memory_order_relaxed));
    countTicks (1);
    return lastOutput;
}

void BandLimitedOscillator::settle (double frequencyHz) noexcept
{
    const auto shape = waveform.load (std::memory_order_relaxed);
    takeUpQuality (frequencyHz);

    while (! isSettled())
    {
        lastOutput = produceSample (frequencyHz, shape);
        ++ticksSinceReset;
    }
}

void BandLimitedOscillator::render (juce::AudioBuffer<float>& output, const juce::AudioBuffer<double>& frequency,
                                    const juce::AudioBuffer<double>& modulationRate, double modulationAmount,
                                    double modulationMix, int numChannels, int startSample, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    jassert (numChannels <= output.getNumChannels());
    jassert (startSample + numSamples <= output.getNumSamples());

    takeUpQuality (frequency.getSample (0, startSample));
    const auto mixPower = std::pow (modulationMix, mixDroopExponent);
    const auto shape = waveform.load (std::memory_order_relaxed);
    const auto modulationDroop = modulationDroopEnabled.load (std::memory_order_relaxed);
    const auto mixDroop = mixDroopEnabled.load (std::memory_order_relaxed);

    const auto* frequencies = frequency.getReadPointer (0);
    const auto* rates = modulationRate.getReadPointer (0);
    auto* const* channels = output.getArrayOfWritePointers();

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        setDroop (rates[i], modulationAmount, mixPower, modulationDroop, mixDroop);
        lastOutput = produceSample (frequencies[i], shape);

        for (int channel = numChannels - 1; channel >= 0; --channel)
            channels[channel][i] = lastOutput;
    }

    countTicks (numSamples);
}

void BandLimitedOscillator::reset() noexcept
{
    sawIntegrator = 0.0;
    squareIntegrator = 0.0;
    triangleIntegrator = 0.0;
    sampleCounter = 0;
    ticksSinceReset = 0;
}

void BandLimitedOscillator::setWaveform (int newWaveform) noexcept
{
    waveform.store (newWaveform, std::memory_order_relaxed);
    controlOscillator.setWaveform (newWaveform);
}
